// A connected peripheral, as the adapter's Connect returns it.
//
// A Device is a value copied into every service and characteristic found on
// it; the copies share its platform objects. A zero Device (no device, no
// session) is what a failed Connect leaves. Disconnect is called once per
// connection; it fires the cancellation signal (closing every service that
// discovery returned), closes the session and the device and gives up both.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "bluetooth/address.h"
#include "bluetooth/cancel_signal.h"
#include "bluetooth/uuid.h"
#include "platform/ble.h"

namespace tarvel::bluetooth {

class DeviceService;

class Device {
public:
    std::shared_ptr<CancelSignal> ctx;
    bluetooth::Address Address;
    std::shared_ptr<platform::ble::BluetoothLEDevice> device;
    std::shared_ptr<platform::ble::GattSession> session;

    Error Disconnect();

    // The services of the device, read from the device (not the system's
    // cache), in the platform's order; with a non-empty `keep` only those
    // whose UUID is in it.
    Result<std::vector<DeviceService>> DiscoverServices(const std::vector<UUID>& keep) const;

    // The largest PDU of the connection's GATT session.
    Result<uint16_t> MaxPduSize() const;
};

}  // namespace tarvel::bluetooth
