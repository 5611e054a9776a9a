// How a CAN Write waits between polls of its channel for the answer.
//
// A channel whose vendor library can wait for a frame (PCAN's receive event,
// the VCI receive call's wait time) waits inside Poll for the time the answer
// has left. One that answers at once without a frame (a library without the
// notification, or one that ignores the wait) is polled back to back for a
// short while after the request, as the answer usually comes soon, and then
// with short sleeps: a node that stays silent costs about one poll per
// millisecond instead of a whole core.
#pragma once

#include <chrono>

#include "driver/can/channel.h"

namespace tarvel::driver::can {

class PollPacer {
public:
    using Clock = std::chrono::steady_clock;

    // Back to back this long after the pacer is made (the request was sent):
    // most answers come within it, and a silent node costs it once.
    static constexpr std::chrono::microseconds kSpinFor{1000};
    // Then sleeps from the first, doubling up to the longest.
    static constexpr std::chrono::microseconds kFirstSleep{50};
    static constexpr std::chrono::microseconds kLongestSleep{1000};

    explicit PollPacer(Clock::time_point deadline);

    // One poll of `channel`, waiting for a frame until the deadline where the
    // channel can; paced when it cannot. Never sleeps past the deadline.
    PollResult Poll(Channel& channel);

private:
    const Clock::time_point deadline_;
    const Clock::time_point spin_until_;
    std::chrono::microseconds sleep_ = kFirstSleep;
};

}  // namespace tarvel::driver::can
