#include "driver/can/poll_pacer.h"

#include <algorithm>
#include <thread>

namespace tarvel::driver::can {

PollPacer::PollPacer(Clock::time_point deadline) : deadline_(deadline), spin_until_(Clock::now() + kSpinFor) {}

PollResult PollPacer::Poll(Channel& channel) {
    const auto start = Clock::now();
    const auto wait = std::max(std::chrono::nanoseconds(deadline_ - start), std::chrono::nanoseconds::zero());
    PollResult read = channel.Poll(wait);
    if (read.frame || read.error) return read;
    const auto now = Clock::now();
    // A channel that spent the wait (or most of it) waited for a frame itself.
    if (now - start >= wait / 2) return read;
    if (now < spin_until_) return read;
    std::this_thread::sleep_for(std::min<Clock::duration>(sleep_, deadline_ - now));
    sleep_ = std::min(sleep_ * 2, kLongestSleep);
    return read;
}

}  // namespace tarvel::driver::can
