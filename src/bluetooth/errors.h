// The fixed errors of the Bluetooth LE access layer. Each is created once, so
// callers may test for one with Is() as well as by its text.
#pragma once

#include "base/error.h"

namespace tarvel::bluetooth {

struct BluetoothErrors {
    // Addresses and UUIDs.
    Error ParseMAC;       // "bluetooth: failed to parse MAC address"
    Error UnmarshalMAC;   // "bluetooth: failed to unmarshal the binary MAC address"
    Error UnmarshalUUID;  // "bluetooth: failed to unmarshal the given binary UUID"
    Error ParseUUID;      // "bluetooth: failed to parse UUID"
    // Adapter.
    Error ScanInProgress;  // "bluetooth: a scan is already in progress"
    Error DeviceNotFound;  // "device with the given address was not found"
    // GATT client.
    Error WriteNotSupported;                 // "bluetooth: write not supported"
    Error WriteWithoutResponseNotSupported;  // "bluetooth: write without response not supported"
    Error WriteFailed;                       // "bluetooth: write failed"
    Error ReadNotSupported;                  // "bluetooth: read not supported"
    Error NotifyOrIndicateNotSupported;      // "bluetooth: notify or indicate not supported"
    Error IndicateNotSupported;              // "bluetooth: indicate not supported"
    Error NotifyNotSupported;                // "bluetooth: notify not supported"
    Error InvalidNotificationMode;           // "bluetooth: invalid notification mode"
    Error EnableNotificationsFailed;         // "bluetooth: enable notifications failed"
};

const BluetoothErrors& Errors();

}  // namespace tarvel::bluetooth
