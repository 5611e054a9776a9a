// What a Bluetooth LE link is opened with.
#pragma once

#include <chrono>
#include <string>

namespace tarvel::driver::bluetooth {

struct BluetoothParam {
    // The device address in upper-case text form, "01:23:45:67:89:AB".
    std::string Address;
    // How long a device the system does not know yet is looked for; zero:
    // the driver's 10 s.
    std::chrono::milliseconds SightingWait{0};
};

}  // namespace tarvel::driver::bluetooth
