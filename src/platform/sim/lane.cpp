/*
 * Runs posted tasks one at a time on a thread of its own. Post files each task under its due time,
 * and Run takes the earliest, sleeping on cv_ until it is due or a post or Stop wakes it. mu_
 * guards the queue and the flags but is free while a task runs, so a task may itself call Post.
 */
#include "platform/sim/lane.h"

namespace tarvel::platform::sim {

Lane::Lane() : thread_([this] { Run(); }) {}

Lane::~Lane() { Stop(); }

bool Lane::Post(std::function<void()> task, std::chrono::milliseconds delay) {
    {
        std::lock_guard lock(mu_);
        if (stopping_) return false;
        // The sequence number breaks ties: of two tasks due at the same instant, numbers 4 and 5,
        // 4 runs first.
        queue_.emplace(std::make_pair(Clock::now() + delay, sequence_++), std::move(task));
    }
    cv_.notify_one();
    return true;
}

void Lane::Stop() {
    {
        std::lock_guard lock(mu_);
        if (stopping_ && !thread_.joinable()) return;
        stopping_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
}

bool Lane::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    // Timed tasks in the future (advertising ticks) do not count as work in hand.
    return idle_cv_.wait_for(lock, limit, [this] {
        return !running_task_ && (queue_.empty() || queue_.begin()->first.first > Clock::now());
    });
}

void Lane::Run() {
    std::unique_lock lock(mu_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) return;
            idle_cv_.notify_all();
            cv_.wait(lock);
            continue;
        }
        auto first = queue_.begin();
        // While stopping, what is queued runs at once.
        if (!stopping_ && first->first.first > Clock::now()) {
            idle_cv_.notify_all();
            cv_.wait_until(lock, first->first.first);
            continue;
        }
        std::function<void()> task = std::move(first->second);
        queue_.erase(first);
        running_task_ = true;
        lock.unlock();
        task();
        // Destroys the task's captures before the lock is retaken, since a destructor among them
        // may call Post, which locks mu_.
        task = nullptr;
        lock.lock();
        running_task_ = false;
    }
}

}  // namespace tarvel::platform::sim
