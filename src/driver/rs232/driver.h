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

// Opens the port (8N1, no flow control, DTR and RTS asserted, 300 ms read
// timeout) exclusively. Errors: "Serial port not found", "Serial port busy",
// "Invalid serial port" (no serial device, or line settings that can't be
// applied: a negative baud, or on Linux a rate outside termios' standard
// rates 50..4000000), otherwise the OS's text.
Result<std::unique_ptr<DriverProto>> NewDriver(const Rs232Param& param);

// The serial ports present: port name -> description (empty when the device
// has none); a failure gives "Error while enumerating serial ports: " + cause.
//   Windows: present ports whose name begins with "COM", described by the
//     device's friendly name ("USB Serial Port (COM3)").
//   Linux: there are no COM names; the ports are the ttys of /sys/class/tty
//     backed by real hardware, named by their /dev path ("/dev/ttyUSB0",
//     "/dev/ttyACM0", "/dev/ttyS0"; 8250 placeholders without a UART are left
//     out), described by the USB manufacturer and product strings
//     ("FTDI FT232R USB UART") or else the driver's name ("serial").
Result<std::map<std::string, std::string>> ListCOMs();

}  // namespace tarvel::driver::rs232
