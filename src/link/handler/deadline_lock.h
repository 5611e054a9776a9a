// A lock whose waiters give up at their own deadline.
//
// The link's locks are held for whole exchanges and transfers, which can take
// seconds on a slow line; a caller behind them must not wait past the time it
// was given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "link/util/deadline.h"

namespace tarvel::link::handler {

class DeadlineLock {
public:
    // Takes the lock, waiting until it is free or `ctx` is done (passed or
    // cancelled). A free lock is taken whatever the time: only waiting is
    // bounded, so a caller that finds the link free is never refused.
    bool LockBefore(const util::Deadline& ctx);
    void Unlock();

    // Holds the lock for its lifetime if it got it.
    class Guard {
    public:
        Guard(DeadlineLock& lock, const util::Deadline& ctx) : lock_(lock), held_(lock.LockBefore(ctx)) {}
        ~Guard() {
            if (held_) lock_.Unlock();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        explicit operator bool() const { return held_; }

    private:
        DeadlineLock& lock_;
        bool held_;
    };

private:
    std::mutex mu_;
    std::condition_variable freed_;
    bool held_ = false;
};

}  // namespace tarvel::link::handler
