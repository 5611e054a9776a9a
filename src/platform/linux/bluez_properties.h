// BlueZ's properties read with the D-Bus types BlueZ documents for them. A
// property of another type is an error that names it, its object and both
// types ("BlueZ property RSSI of /org/bluez/hci0/dev_... has D-Bus type i,
// not n"), never a converted value. An absent property is no error; each
// reader says what it gives for one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/ble.h"
#include "platform/linux/bus_value.h"

namespace tarvel::platform::bluez {

class PropertyReader {
public:
    // `props` are those of one interface of the object at `path`; both outlive the reader.
    PropertyReader(const Properties& props, const std::string& path) : props_(props), path_(path) {}

    bool Has(const std::string& name) const { return props_.count(name) != 0; }
    Result<bool> Bool(const std::string& name) const;         // b; absent: false
    Result<std::string> Text(const std::string& name) const;  // s; absent: empty
    // An integer of D-Bus type `type` ('n', 'q', ...); absent: none.
    Result<std::optional<int64_t>> Integer(const std::string& name, char type) const;
    Result<std::vector<std::string>> Texts(const std::string& name) const;  // as; absent: empty
    Result<std::vector<uint8_t>> Bytes(const std::string& name) const;      // ay; absent: empty
    // a{qv}, each value an ay; absent: empty.
    Result<std::vector<ble::ManufacturerDataSection>> ManufacturerData(const std::string& name) const;

private:
    // The value when it has `signature`; null when absent.
    Result<const BusValue*> Typed(const std::string& name, const std::string& signature) const;

    const Properties& props_;
    const std::string& path_;
};

}  // namespace tarvel::platform::bluez
