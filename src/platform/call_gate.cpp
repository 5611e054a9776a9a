/*
 * Counts the calls inside a handle and puts off its release until that count is zero. Enter and
 * Leave bracket each call; Close sets closing_, which turns new calls away. One mutex guards the
 * count and both flags.
 */
#include "platform/call_gate.h"

namespace tarvel::platform {

bool CallGate::Enter() {
    std::lock_guard lock(mu_);
    if (closing_) return false;
    ++inside_;
    return true;
}

void CallGate::Leave() {
    std::lock_guard lock(mu_);
    --inside_;
    if (inside_ == 0 && closing_) {
        IgnoreError(ReleaseLocked(), "the Close that asked for it has returned; nobody is left to tell");
        changed_.notify_all();
    }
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
    if (closing_) return {};
    closing_ = true;
    if (inside_ == 0) return ReleaseLocked();
    // Under the lock: the last call out can't release the handle before it is woken.
    wake();
    changed_.wait_for(lock, wait, [&] { return inside_ == 0; });
    if (inside_ == 0) return ReleaseLocked();
    return {};
}

bool CallGate::Closing() {
    std::lock_guard lock(mu_);
    return closing_;
}

void CallGate::WaitReleased() {
    std::unique_lock lock(mu_);
    // An open gate returns at once: without a Close there is nothing to wait for.
    changed_.wait(lock, [&] { return released_ || !closing_; });
}

}  // namespace tarvel::platform
