/*
 * Builds the layer's fixed errors on the first call and returns a reference to that same object
 * from then on.
 */
#include "bluetooth/errors.h"

namespace tarvel::bluetooth {

const BluetoothErrors& Errors() {
    // Filled by position, so the entries must keep the member order of BluetoothErrors: two
    // swapped lines would still compile, and ScanInProgress would carry the text of
    // DeviceNotFound. Initialization of a local static is thread-safe, so concurrent first calls
    // need no lock.
    static const BluetoothErrors errors{
        Error::New("bluetooth: failed to parse MAC address"),
        Error::New("bluetooth: failed to unmarshal the binary MAC address"),
        Error::New("bluetooth: failed to unmarshal the given binary UUID"),
        Error::New("bluetooth: failed to parse UUID"),
        Error::New("bluetooth: a scan is already in progress"),
        Error::New("device with the given address was not found"),
        Error::New("bluetooth: write not supported"),
        Error::New("bluetooth: write without response not supported"),
        Error::New("bluetooth: write failed"),
        Error::New("bluetooth: read not supported"),
        Error::New("bluetooth: notify or indicate not supported"),
        Error::New("bluetooth: indicate not supported"),
        Error::New("bluetooth: notify not supported"),
        Error::New("bluetooth: invalid notification mode"),
        Error::New("bluetooth: enable notifications failed"),
    };
    return errors;
}

}  // namespace tarvel::bluetooth
