// Serial ports: open by name with fixed line settings, timed reads, writes,
// waiting for transmission, closing, and listing the ports present.
//
// One implementation per OS family lives in posix/ and win32/; listing the
// ports present needs the OS itself (linux/tty_listing.cpp). The port is
// never inherited by a child process (close-on-exec descriptors, handles that
// are not inheritable), and on POSIX its descriptors are never 0, 1 or 2.
//
// Threads: one Read and one Write may run at the same time on different
// threads, beside Drain and SetReadTimeout on the reading thread. Close may
// come from any thread at any time: a Read or Write blocked inside the port
// ends and fails with the port's error (at once on POSIX and Windows; under
// Wine, which cannot cancel serial I/O, within the read timeout or one write
// slice of 100 ms), and the OS handle is released only once no call is inside
// it, so no call ever touches a released or reused handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "base/result.h"

namespace tarvel::platform {

// The fixed failures of a port; each value is created once, so a caller can
// test for it with Is().
struct SerialErrors {
    Error Busy;      // "Serial port busy": another program (or handle) holds the port
    Error NotFound;  // "Serial port not found"
    Error Invalid;   // "Invalid serial port": line settings can't be read or applied
    // "Port has been closed: device hung up": the device went away (unplugged,
    // or the far end of a pseudo-terminal closed); every later read says so too.
    Error HungUp;
};

const SerialErrors& SerialPortErrors();

// "Port has been closed: " + cause: every failure of a port that was closed.
Error PortClosedError(const Error& cause);
// "Error while enumerating serial ports: " + cause.
Error EnumerationError(const Error& cause);

struct SerialIo {
    size_t count = 0;  // bytes moved, also when error is set
    Error error;
    // Reads only: the device hung up (it vanished or its far end closed);
    // error is then SerialPortErrors().HungUp.
    bool end_of_stream = false;
};

class SerialPort {
public:
    static constexpr int64_t kDefaultBaud = 9600;

    // Opens the port `name` exclusively at `baud` bits per second (0 selects
    // kDefaultBaud), 8 data bits, no parity, 1 stop bit, no flow control,
    // DTR and RTS asserted. The read timeout starts at 0 (a read returns
    // what is waiting at once).
    //
    // Failures: SerialPortErrors().NotFound when there is no such port,
    // .Busy when it is held, .Invalid when it is no serial device or its line
    // settings can't be read or applied, which includes a negative baud and
    // one the OS can't set (on Linux only the standard rates 50 to 4000000 of
    // termios are offered); anything else carries the OS's text.
    static Result<std::unique_ptr<SerialPort>> Open(const std::string& name, int64_t baud);

    // Closes the port if still open; no call may be inside it any more.
    ~SerialPort();

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Returns as soon as at least one byte is there, with as many as are
    // waiting (at most buffer.size()), or after the read timeout with count 0
    // and no error. On a closed port: PortClosedError(OS text); on a port
    // whose device hung up: SerialPortErrors().HungUp and end_of_stream.
    SerialIo Read(std::span<uint8_t> buffer);
    // Writes every byte; blocks while the OS can't take more, until Close.
    SerialIo Write(std::span<const uint8_t> bytes);
    // Writes what the OS takes without blocking and returns at once; count
    // says how much. Only where HasWriteAtOnce(): Windows has no such write
    // (a synchronous port handle has no non-blocking mode, and its write
    // timeout can't change without changing the read side's under a
    // running read).
    static bool HasWriteAtOnce();
    SerialIo WriteAtOnce(std::span<const uint8_t> bytes);
    // Drops every received byte not yet read. On a port whose device hung
    // up: SerialPortErrors().HungUp.
    Error DiscardInput();
    // Waits until every written byte has been transmitted. On a closed port:
    // PortClosedError(OS text).
    Error Drain();
    // The longest a Read waits for a first byte; negative values are refused.
    // On a closed port: PortClosedError(OS text).
    Error SetReadTimeout(int64_t timeout_ms);
    // Releases the port; a second Close succeeds without doing anything.
    Error Close();

    struct Impl;

private:
    explicit SerialPort(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The serial ports present: port name -> description (empty when the device
// has none).
//   Windows: the present devices of the Ports class whose port name begins
//     with "COM", described by their friendly name ("USB Serial Port (COM3)").
//   Linux: the devices of /sys/class/tty backed by real hardware, named by
//     their /dev path ("/dev/ttyUSB0"); legacy 8250 placeholders without a
//     UART are left out. The description is the USB manufacturer and product
//     strings ("FTDI FT232R USB UART") or else the name of the device's
//     driver ("serial", "pl011").
// A failed listing gives EnumerationError(cause).
Result<std::map<std::string, std::string>> ListSerialPorts();

}  // namespace tarvel::platform
