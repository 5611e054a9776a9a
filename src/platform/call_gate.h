// Keeps an OS handle alive while calls are inside it.
//
// Close may come from any thread while a read or write is blocked in the
// handle. The handle must not be released under that call (it would use a
// released or, worse, reused handle), so the gate counts the calls inside and
// releases the handle when the last one has left.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/error.h"

namespace tarvel::platform {

class CallGate {
public:
    // `release` frees the handle; it runs once, under the gate's lock.
    explicit CallGate(std::function<Error()> release) : release_(std::move(release)) {}

    // One call inside the handle, for the lifetime of the object.
    class Call {
    public:
        explicit Call(CallGate& gate) : gate_(gate), entered_(gate.Enter()) {}
        ~Call() {
            if (entered_) gate_.Leave();
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        // False when the handle is closed (or closing): the call must not touch it.
        explicit operator bool() const { return entered_; }

    private:
        CallGate& gate_;
        bool entered_;
    };

    // Stops new calls, runs `wake` (under the gate's lock) so that blocked
    // calls return, and waits up to `wait` for the calls inside to leave. If
    // they did, the handle is released now and its release error returned;
    // otherwise the last call out releases it. A second Close does nothing
    // and succeeds.
    Error Close(const std::function<void()>& wake, std::chrono::milliseconds wait);

    // After Close: waits until the handle has been released.
    void WaitReleased();

    // True once Close has begun: a call inside that ends now reports the closed port.
    bool Closing();

private:
    bool Enter();
    void Leave();
    Error ReleaseLocked();

    // The calls inside (low bits) and whether Close has begun (kClosing):
    // one word, so that a call enters and leaves without the lock.
    static constexpr uint32_t kClosing = 0x80000000u;
    static uint32_t Inside(uint32_t state) { return state & ~kClosing; }

    std::function<Error()> release_;
    std::atomic<uint32_t> state_{0};
    std::mutex mu_;  // guards released_ and the release, and orders Close with the last call out
    std::condition_variable changed_;
    bool released_ = false;
};

}  // namespace tarvel::platform
