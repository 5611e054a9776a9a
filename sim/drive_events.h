// What the simulated drive tells a bus of its own accord, beside its SDO
// answers: that it booted (boot-up message), that an error occurred or was
// reset (EMCY), and that its heartbeat time changed. A transport that carries
// such frames (CAN) subscribes a DriveEvents to the drive and sends what
// arrives; the serial transports carry SDO only and subscribe nothing.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace tarvel::sim {

// One EMCY message (CiA 301): error code, error register (0x1001), five
// manufacturer-specific bytes. Code 0x0000 is "error reset / no error".
struct Emergency {
    uint16_t code = 0;
    uint8_t error_register = 0;
    std::array<uint8_t, 5> manufacturer{};

    friend bool operator==(const Emergency&, const Emergency&) = default;
};

struct DriveEvent {
    enum class Kind {
        BootUp,         // the drive came up (power-on, reset, back from a restart); now pre-operational
        Emergency,      // send `emergency`
        HeartbeatTime,  // 0x1017 was written: the heartbeat starts anew with its value
    };
    Kind kind = Kind::BootUp;
    Emergency emergency{};
    std::chrono::milliseconds heartbeat{0};  // BootUp, HeartbeatTime: the heartbeat time from now on

    friend bool operator==(const DriveEvent&, const DriveEvent&) = default;
};

// The events for one subscriber, in order. Bounded: a subscriber that does not
// keep up loses the oldest events, never blocks the drive.
class DriveEvents {
public:
    static constexpr size_t kCapacity = 64;

    // Called by the drive (under its lock); never blocks.
    void Push(const DriveEvent& event);
    // Everything queued so far, oldest first; empty when nothing is.
    std::vector<DriveEvent> Take();
    // Waits until an event is queued, `until` has passed or Close was called.
    // False once closed.
    bool Wait(std::chrono::steady_clock::time_point until);
    void Close();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<DriveEvent> queue_;
    bool closed_ = false;
};

}  // namespace tarvel::sim
