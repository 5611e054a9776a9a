// What a Bluetooth LE link is opened with.
#pragma once

#include <string>

namespace tarvel::driver::bluetooth {

struct BluetoothParam {
    // The device address in upper-case text form, "01:23:45:67:89:AB".
    std::string Address;
};

}  // namespace tarvel::driver::bluetooth
