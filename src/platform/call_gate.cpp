#include "platform/call_gate.h"

namespace tarvel::platform {

bool CallGate::Enter() {
    uint32_t s = state_.load(std::memory_order_acquire);
    do {
        if (s & kClosing) return false;
    } while (!state_.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_acquire));
    return true;
}

void CallGate::Leave() {
    const uint32_t s = state_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (s != kClosing) return;
    // The last call out of a closing gate.
    std::lock_guard lock(mu_);
    IgnoreError(ReleaseLocked(), "the Close that asked for it has returned; nobody is left to tell");
    changed_.notify_all();
}

// Needs mu_ held. released_ is set before release_ runs, so a later caller gets success and the
// handle is not freed twice.
Error CallGate::ReleaseLocked() {
    if (released_) return {};
    released_ = true;
    return release_();
}

Error CallGate::Close(const std::function<void()>& wake, std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    const uint32_t s = state_.fetch_or(kClosing, std::memory_order_acq_rel);
    if (s & kClosing) return {};
    if (Inside(s) == 0) return ReleaseLocked();
    // Under the lock: the last call out can't release the handle before it is woken.
    wake();
    changed_.wait_for(lock, wait, [&] { return Inside(state_.load(std::memory_order_acquire)) == 0; });
    if (Inside(state_.load(std::memory_order_acquire)) == 0) return ReleaseLocked();
    return {};
}

bool CallGate::Closing() { return (state_.load(std::memory_order_acquire) & kClosing) != 0; }

void CallGate::WaitReleased() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return released_ || !Closing(); });
}

}  // namespace tarvel::platform
