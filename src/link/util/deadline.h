// A transfer's deadline: a steady-clock time point that can also be cancelled.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace tarvel::link::util {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    static Deadline After(Clock::duration d) { return Deadline(Clock::now() + d); }
    static Deadline At(Clock::time_point t) { return Deadline(t); }
    // For waits that belong to no caller's deadline.
    static Deadline Never() { return Deadline(Clock::time_point::max()); }

    // Passed or cancelled.
    bool Done() const { return cancelled_->load(std::memory_order_acquire) || Clock::now() >= when_; }
    // Copies share the cancellation.
    void Cancel() const { cancelled_->store(true, std::memory_order_release); }
    Clock::time_point When() const { return when_; }

private:
    explicit Deadline(Clock::time_point when) : when_(when), cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

    Clock::time_point when_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace tarvel::link::util
