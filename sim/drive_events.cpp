#include "drive_events.h"

namespace tarvel::sim {

void DriveEvents::Push(const DriveEvent& event) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() == kCapacity) queue_.pop_front();
        queue_.push_back(event);
    }
    wake_.notify_all();
}

std::vector<DriveEvent> DriveEvents::Take() {
    std::lock_guard lock(mutex_);
    std::vector<DriveEvent> out(queue_.begin(), queue_.end());
    queue_.clear();
    return out;
}

bool DriveEvents::Wait(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, until, [this] { return closed_ || !queue_.empty(); });
    return !closed_;
}

void DriveEvents::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_all();
}

}  // namespace tarvel::sim
