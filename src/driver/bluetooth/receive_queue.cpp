/*
 * Hands values from Put to Get through a single entry; both sides wait on one condition variable,
 * hence notify_all after each change.
 */
#include "driver/bluetooth/receive_queue.h"

namespace tarvel::driver::bluetooth {

bool ReceiveQueue::Put(std::vector<uint8_t> value, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    // If the counter goes from 3 to 4 during the wait, the value is dropped even though the entry
    // is free.
    const uint64_t discards = discards_;
    if (!changed_.wait_for(lock, limit, [&] { return closed_ || discards_ != discards || !entry_; })) return false;
    if (closed_ || discards_ != discards) return false;
    entry_ = std::move(value);
    lock.unlock();
    changed_.notify_all();
    return true;
}

std::optional<std::vector<uint8_t>> ReceiveQueue::Get(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, limit, [this] { return entry_.has_value(); })) return std::nullopt;
    std::optional<std::vector<uint8_t>> value = std::move(entry_);
    // A moved-from optional still has a value; without the reset the next Get would return at
    // once.
    entry_.reset();
    lock.unlock();
    changed_.notify_all();
    return value;
}

void ReceiveQueue::Discard() {
    {
        std::lock_guard lock(mu_);
        entry_.reset();
        ++discards_;
    }
    changed_.notify_all();
}

void ReceiveQueue::Close() {
    {
        std::lock_guard lock(mu_);
        closed_ = true;
    }
    changed_.notify_all();
}

}  // namespace tarvel::driver::bluetooth
