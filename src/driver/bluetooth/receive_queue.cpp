#include "driver/bluetooth/receive_queue.h"

namespace tarvel::driver::bluetooth {

bool ReceiveQueue::Put(std::vector<uint8_t> value) {
    {
        std::lock_guard lock(mu_);
        if (closed_ || values_.size() >= kCapacity) return false;
        values_.push_back(std::move(value));
    }
    arrived_.notify_all();
    return true;
}

std::optional<std::vector<uint8_t>> ReceiveQueue::Get(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    if (!arrived_.wait_for(lock, limit, [this] { return !values_.empty(); })) return std::nullopt;
    std::vector<uint8_t> value = std::move(values_.front());
    values_.pop_front();
    return value;
}

void ReceiveQueue::Discard() {
    std::lock_guard lock(mu_);
    values_.clear();
}

void ReceiveQueue::Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
}

}  // namespace tarvel::driver::bluetooth
