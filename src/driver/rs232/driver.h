// The RS-232 link driver: frames with node byte and checksum over a serial port.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/result.h"
#include "driver/driver.h"

namespace tarvel::driver::rs232 {

struct Rs232Param {
    std::string Com;   // the port's name as the system lists it ("COM3", "/dev/ttyUSB0")
    int64_t Baud = 0;  // bits per second; 0 selects 9600
};

// Opens the port (8N1, no flow control, DTR and RTS asserted, 300 ms read timeout).
Result<std::unique_ptr<DriverProto>> NewDriver(const Rs232Param& param);

// The serial ports present: port name -> description.
Result<std::map<std::string, std::string>> ListCOMs();

}  // namespace tarvel::driver::rs232
