// The gate that keeps a port's handle alive while calls are inside it: the
// handle is released exactly once, never while a call is inside, and no
// call enters once Close has begun.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/call_gate.h"

namespace tarvel::platform {
namespace {

using namespace std::chrono_literals;

TEST(CallGate, ReleasesOnceAfterTheLastCallLeftAndAdmitsNoneAfterClose) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> inside{0}, releases{0}, released_with_calls_inside{0};
        std::atomic<bool> closed{false}, entered_after_close{false};
        CallGate gate([&] {
            if (inside.load() != 0) ++released_with_calls_inside;
            ++releases;
            return Error{};
        });
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t) {
            callers.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    const bool after_close = closed.load();
                    CallGate::Call call(gate);
                    if (!call) return;
                    if (after_close) entered_after_close = true;
                    ++inside;
                    std::this_thread::yield();
                    --inside;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::microseconds(round * 20));
        // A short wait: the calls may still be inside, and then the last one out releases.
        EXPECT_FALSE(gate.Close([] {}, round % 2 ? 0ms : 50ms));
        closed = true;
        gate.WaitReleased();
        for (auto& c : callers) c.join();
        EXPECT_TRUE(gate.Closing());
        EXPECT_EQ(releases.load(), 1);
        EXPECT_EQ(released_with_calls_inside.load(), 0);
        EXPECT_FALSE(entered_after_close.load());
        EXPECT_FALSE(CallGate::Call(gate));
        EXPECT_FALSE(gate.Close([] {}, 0ms));  // a second Close does nothing
        EXPECT_EQ(releases.load(), 1);
    }
}

TEST(CallGate, CloseWithNoCallInsideReleasesAtOnceAndReturnsTheReleaseError) {
    const Error refused = Error::New("close refused");
    CallGate gate([&] { return refused; });
    { CallGate::Call call(gate); }
    EXPECT_EQ(gate.Close([] { FAIL() << "nothing to wake"; }, 1s), refused);
}

}  // namespace
}  // namespace tarvel::platform
