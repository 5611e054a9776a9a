/*
 * Builds the shared error values on the first call and returns a reference to that same object on
 * later ones.
 */
#include "driver/errors.h"

namespace tarvel::driver {

// Texts are matched to the members of SharedErrors by position: the eleventh, "unknown baud rate",
// becomes UnknownBaudRate. Swapping two lines would still compile but give both members the wrong
// text, so change the two lists together.
const SharedErrors& Errors() {
    // Aggregate initialisation runs in declaration order.
    static const SharedErrors errors{
        Error::New("no acknowledge from device"),
        Error::New("operation timeout"),
        Error::New("invalid checksum"),
        Error::New("invalid data length"),
        Error::New("invalid data type"),
        Error::New("invalid address"),
        Error::New("invalid function code"),
        Error::New("invalid sub index"),
        Error::New("invalid status"),
        Error::New("invalid id"),
        Error::New("unknown baud rate"),
        Error::New("not initialized"),
        Error::New("failed to load library"),
        Error::New("failed to open device"),
        Error::New("failed to close device"),
        Error::New("failed to initialize channel"),
        Error::New("failed to start channel"),
        Error::New("failed to transmit data"),
        Error::New("NG_CTX_DONE"),
        Error::New("invalid driver type"),
    };
    return errors;
}

}  // namespace tarvel::driver
