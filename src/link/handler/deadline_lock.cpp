#include "link/handler/deadline_lock.h"

#include <algorithm>

namespace tarvel::link::handler {

namespace {
// A cancelled deadline is noticed within this long.
constexpr std::chrono::milliseconds kCancelCheck{50};
}  // namespace

bool DeadlineLock::LockBefore(const util::Deadline& ctx) {
    std::unique_lock lock(mu_);
    while (held_) {
        if (ctx.Done()) return false;
        const auto slice = util::Deadline::Clock::now() + kCancelCheck;
        freed_.wait_until(lock, std::min(ctx.When(), slice));
    }
    held_ = true;
    return true;
}

void DeadlineLock::Unlock() {
    {
        std::lock_guard lock(mu_);
        held_ = false;
    }
    // All: a waiter whose deadline passed meanwhile must not swallow the wake-up.
    freed_.notify_all();
}

}  // namespace tarvel::link::handler
