/*
 * Builds the errors that serial ports report; the fixed ones sit in one function-local static, so
 * callers on any thread get a reference to the same values.
 */
#include "platform/serial_port.h"

namespace tarvel::platform {

const SerialErrors& SerialPortErrors() {
    static const SerialErrors errors{
        Error::New("Serial port busy"),
        Error::New("Serial port not found"),
        Error::New("Invalid serial port"),
        PortClosedError(Error::New("device hung up")),
    };
    return errors;
}

Error PortClosedError(const Error& cause) { return Error::WrapPrefix("Port has been closed: ", cause); }

Error EnumerationError(const Error& cause) {
    return Error::WrapPrefix("Error while enumerating serial ports: ", cause);
}

}  // namespace tarvel::platform
