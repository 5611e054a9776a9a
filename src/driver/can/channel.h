// One CAN channel of a vendor's adapter, as the CAN frame driver uses it:
// the small part of each vendor binding that differs between PCAN and cxcan.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "base/error.h"

namespace tarvel::driver::can {

// A received frame, with what the frame driver looks at.
struct ReceivedFrame {
    uint32_t id = 0;
    // An 11-bit data frame, the only kind an SDO answer comes in. Extended
    // (29-bit) and remote frames, and whatever else an adapter reports
    // (error or status frames), are other traffic whatever their identifier.
    bool standard_data = true;
    bool extended = false;  // a 29-bit identifier
    bool remote = false;    // a remote frame
    // The length the adapter reports; may exceed the 8 bytes of `data`.
    uint8_t length = 0;
    std::array<uint8_t, 8> data{};
};

// At most one frame; neither a frame nor an error: nothing arrived.
struct PollResult {
    std::optional<ReceivedFrame> frame;
    Error error;
};

class Channel {
public:
    virtual ~Channel() = default;

    // The error that keeps every request of this link from going out (a
    // cxcan port naming no channel), or success.
    virtual Error CheckSend() const = 0;
    // Drops what the adapter holds from before the request; a failure is logged, not returned.
    virtual void Flush() = 0;
    // Puts one standard data frame on the bus with the bytes of `data` (at
    // most 8): a request has 8, a frame of a tool's own (NMT) may have fewer.
    virtual Error Send(uint32_t id, std::span<const uint8_t> data) = 0;
    // Reads at most one frame, waiting up to `wait` for one where the vendor
    // library can wait (PCAN's receive event, the VCI receive wait); a
    // library that cannot answers at once.
    virtual PollResult Poll(std::chrono::nanoseconds wait) = 0;
    // Read errors are retried until the deadline (a Timeout above 20 ms).
    virtual bool NeedRetryOnBusError() = 0;
    // Called after every successful Write, before Receive.
    virtual Error Drain() = 0;
    virtual Error Close() = 0;
};

}  // namespace tarvel::driver::can
