// The signal a vendor library raises when a received frame is waiting, in
// the form the OS has for it: on Linux a descriptor that the library owns and
// hands out, readable while frames wait; on Windows an event that the caller
// makes and hands in, set when a frame arrives. A driver waits on it instead
// of polling the library.
//
// PCAN-Basic passes either through one parameter of CAN_GetValue and
// CAN_SetValue; the caller supplies that exchange, this layer picks the
// direction and the value's form for the OS.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tarvel::platform {

// Which way the value crosses the library boundary.
enum class SignalHandover {
    FromLibrary,  // the library writes its value into the buffer (Linux)
    ToLibrary,    // the buffer holds our value for the library (Windows)
};

// Moves the value through `buffer` of `length` bytes; false when the library
// refuses (an older library without the notification).
using SignalExchange = std::function<bool(SignalHandover how, void* buffer, uint32_t length)>;

class LibrarySignal {
public:
    enum class Wait { Signalled, TimedOut, Failed };

    virtual ~LibrarySignal() = default;

    // Waits at most `wait` for the signal. A signal says that a frame may be
    // waiting; the caller reads the library to know.
    virtual Wait WaitFor(std::chrono::nanoseconds wait) = 0;

    // Tells the library to signal no more (Windows: hands it a null event),
    // before its channel is released; once only, nothing where the OS needs
    // nothing. The signal is not waited on afterwards.
    virtual void Release() = 0;
};

// The library's signal through `exchange`, or null when it offers none.
// `exchange` is kept for Release and must stay usable as long as the signal.
std::unique_ptr<LibrarySignal> ObtainLibrarySignal(SignalExchange exchange);

}  // namespace tarvel::platform
