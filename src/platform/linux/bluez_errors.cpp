#include "platform/linux/bluez_errors.h"

namespace tarvel::platform::bluez {

namespace {

constexpr ble::CommunicationStatus kUnreachable = 1;
constexpr ble::CommunicationStatus kProtocolError = 2;
constexpr ble::CommunicationStatus kAccessDenied = 3;

}  // namespace

Error NotAvailable(const std::string& cause) { return Error::New("Bluetooth LE is not available: " + cause); }

bool BusError::Is(const char* short_name) const { return name == std::string("org.bluez.Error.") + short_name; }

bool BusError::IsTimeout() const {
    return name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout" ||
           name == "org.freedesktop.DBus.Error.TimedOut";
}

Error BusError::Cause() const { return Error::New(message.empty() ? name : name + ": " + message); }

std::string BusError::Text() const {
    // Without a message the name stands alone, not as " (name)".
    if (message.empty()) return name;
    return message + " (" + name + ")";
}

ble::CommunicationStatus StatusOf(const BusError& error) {
    if (error.Is("NotPermitted") || error.Is("NotAuthorized") ||
        error.name == "org.freedesktop.DBus.Error.AccessDenied") {
        return kAccessDenied;
    }
    // Full names, because Is() puts org.bluez.Error. in front and most of these are the bus's own
    // errors.
    for (const char* gone : {"org.bluez.Error.NotConnected", "org.freedesktop.DBus.Error.NoReply",
                             "org.freedesktop.DBus.Error.Timeout", "org.freedesktop.DBus.Error.TimedOut",
                             "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.UnknownObject",
                             "org.freedesktop.DBus.Error.NameHasNoOwner", "org.freedesktop.DBus.Error.Disconnected"}) {
        if (error.name == gone) return kUnreachable;
    }
    // Unlisted names end here, org.bluez.Error.Failed and an empty name among them.
    return kProtocolError;
}

Error Failed(const std::string& what, const BusError& error) {
    return Error::New("bluetooth: " + what + " failed: " + error.Text());
}

Error WrongType(const std::string& name, const std::string& path, const std::string& got, const std::string& want) {
    return Error::New("BlueZ property " + name + " of " + path + " has D-Bus type " + got + ", not " + want);
}

}  // namespace tarvel::platform::bluez
