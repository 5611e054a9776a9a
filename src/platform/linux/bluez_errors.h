// What the BlueZ backend reports: the "not available" errors, and D-Bus
// errors (org.bluez.Error.*, org.freedesktop.DBus.Error.*) mapped to the
// communication status of the platform interface or to error texts.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/ble.h"

namespace tarvel::platform::bluez {

// "Bluetooth LE is not available: " + cause.
Error NotAvailable(const std::string& cause);

// A D-Bus error reply, copied off the message.
struct BusError {
    std::string name;     // e.g. "org.bluez.Error.Failed"
    std::string message;  // e.g. "le-connection-abort-by-local"

    bool Is(const char* short_name) const;  // "NotConnected" matches org.bluez.Error.NotConnected
    bool IsTimeout() const;                 // the call got no answer in time
    std::string Text() const;               // "message (name)"
    // The error as the cause of a failure whose own text is fixed:
    // "org.bluez.Error.NotPermitted: Not paired".
    Error Cause() const;
};

// The GattCommunicationStatus a failed GATT call ends with: AccessDenied for
// refusals, Unreachable when the device or link is gone or does not answer,
// ProtocolError otherwise.
ble::CommunicationStatus StatusOf(const BusError& error);

// "bluetooth: <what> failed: <message> (<name>)".
Error Failed(const std::string& what, const BusError& error);

// A property BlueZ sent with another D-Bus type than it documents:
// "BlueZ property <name> of <path> has D-Bus type <got>, not <want>".
Error WrongType(const std::string& name, const std::string& path, const std::string& got, const std::string& want);

}  // namespace tarvel::platform::bluez
