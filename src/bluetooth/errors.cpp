#include "bluetooth/errors.h"

namespace tarvel::bluetooth {

const BluetoothErrors& Errors() { return BluetoothErrors::Instance(); }

}  // namespace tarvel::bluetooth
