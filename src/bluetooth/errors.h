// The fixed errors of the Bluetooth LE access layer. Each is created once, so
// callers may test for one with Is() as well as by its text.
#pragma once

#include "base/error.h"
#include "base/error_registry.h"

namespace tarvel::bluetooth {

struct BluetoothErrors : ErrorRegistry<BluetoothErrors> {
    using ErrorRegistry::ErrorRegistry;
    // Addresses and UUIDs.
    Error ParseMAC = Error::New("bluetooth: failed to parse MAC address");
    Error UnmarshalMAC = Error::New("bluetooth: failed to unmarshal the binary MAC address");
    Error UnmarshalUUID = Error::New("bluetooth: failed to unmarshal the given binary UUID");
    Error ParseUUID = Error::New("bluetooth: failed to parse UUID");
    // Adapter.
    Error ScanInProgress = Error::New("bluetooth: a scan is already in progress");
    Error DeviceNotFound = Error::New("device with the given address was not found");
    // GATT client.
    Error WriteNotSupported = Error::New("bluetooth: write not supported");
    Error WriteWithoutResponseNotSupported = Error::New("bluetooth: write without response not supported");
    Error WriteFailed = Error::New("bluetooth: write failed");
    Error ReadNotSupported = Error::New("bluetooth: read not supported");
    Error NotifyOrIndicateNotSupported = Error::New("bluetooth: notify or indicate not supported");
    Error IndicateNotSupported = Error::New("bluetooth: indicate not supported");
    Error NotifyNotSupported = Error::New("bluetooth: notify not supported");
    Error InvalidNotificationMode = Error::New("bluetooth: invalid notification mode");
    Error EnableNotificationsFailed = Error::New("bluetooth: enable notifications failed");
};

const BluetoothErrors& Errors();

}  // namespace tarvel::bluetooth
