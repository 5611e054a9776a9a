// D-Bus values read off an sd-bus message into plain C++ values, so that the
// message can go and the values travel to other threads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/linux/sd_bus_api.h"

namespace tarvel::platform::bluez {

struct BusValue {
    char type =
        0;  // the D-Bus type code: 'b', 'y', 'n', 'q', 'i', 'u', 'x', 't', 'd', 's', 'o', 'g', 'h', 'a', 'v', 'r', 'e'
    int64_t integer = 0;  // every integer and boolean type, 'h' too
    double real = 0;
    std::string text;             // 's', 'o', 'g'; for 'a' the element signature
    std::vector<uint8_t> bytes;   // an array of bytes ('a' of 'y')
    std::vector<BusValue> items;  // array elements, struct fields, the key and value of a dict entry, a variant's value

    // The value inside a variant (or the value itself).
    const BusValue& Unwrapped() const { return type == 'v' && !items.empty() ? items[0] : *this; }
    bool IsText() const { return type == 's' || type == 'o' || type == 'g'; }
    bool IsInteger() const { return type != 0 && std::string("bynqiuxth").find(type) != std::string::npos; }
    bool IsBytes() const { return type == 'a' && text == "y"; }
    // The texts of an array of strings or object paths; empty otherwise.
    std::vector<std::string> Texts() const;
};

// Property name -> value (variants unwrapped), from an a{sv}.
using Properties = std::map<std::string, BusValue>;
// Interface name -> its properties, from an a{sa{sv}}.
using Interfaces = std::map<std::string, Properties>;

// Both take the values out of `dict` (moved, not copied: a signal's arrays can be long).
Properties ToProperties(BusValue&& dict);
Interfaces ToInterfaces(BusValue&& dict);

// Reads the next complete value of `m`; an error at the end of the message.
Result<BusValue> ReadValue(const SdBusApi& api, sd_bus_message* m);
// Reads every value left in `m`.
Result<std::vector<BusValue>> ReadAll(const SdBusApi& api, sd_bus_message* m);

// The D-Bus signature of a value as read: "n", "as", "a{qv}" ...
std::string SignatureOf(const BusValue& value);

const BusValue* Find(const Properties& p, const std::string& name);

}  // namespace tarvel::platform::bluez
