// A vendor library's receive signal on Windows: an event of our own, handed
// to the library, which sets it when a frame arrives, and taken back (a null
// event) when released.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "can/timing.h"
#include "platform/library_signal.h"

namespace tarvel::platform {
namespace {

using namespace std::chrono_literals;
using testing::TimeOf;

TEST(LibrarySignalWin32, AnEventOfOursIsHandedInSetByTheLibraryAndTakenBack) {
    std::vector<HANDLE> handed;
    auto signal = ObtainLibrarySignal([&](SignalHandover how, void* buffer, uint32_t length) {
        EXPECT_EQ(how, SignalHandover::ToLibrary);
        if (length != sizeof(HANDLE)) return false;
        HANDLE h = nullptr;
        std::memcpy(&h, buffer, sizeof h);
        handed.push_back(h);
        return true;
    });
    ASSERT_TRUE(signal);
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_NE(handed[0], nullptr);
    LibrarySignal::Wait wait{};
    auto took = TimeOf([&] { wait = signal->WaitFor(50ms); });
    EXPECT_EQ(wait, LibrarySignal::Wait::TimedOut);
    EXPECT_ABOUT(took, 50ms);
    // The library sets it when a frame arrives; a wait takes the signal.
    ASSERT_TRUE(SetEvent(handed[0]));
    EXPECT_EQ(signal->WaitFor(1s), LibrarySignal::Wait::Signalled);
    EXPECT_EQ(signal->WaitFor(0ns), LibrarySignal::Wait::TimedOut);
    signal->Release();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1], nullptr);
    // Released once: the end of the signal tells the library nothing more.
    signal.reset();
    EXPECT_EQ(handed.size(), 2u);
}

TEST(LibrarySignalWin32, AnEventNotReleasedIsTakenBackAtTheEnd) {
    std::vector<HANDLE> handed;
    auto signal = ObtainLibrarySignal([&](SignalHandover, void* buffer, uint32_t) {
        HANDLE h = nullptr;
        std::memcpy(&h, buffer, sizeof h);
        handed.push_back(h);
        return true;
    });
    ASSERT_TRUE(signal);
    signal.reset();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1], nullptr);
}

TEST(LibrarySignalWin32, ALibraryThatRefusesTheEventGivesNoSignal) {
    EXPECT_FALSE(ObtainLibrarySignal([](SignalHandover, void*, uint32_t) { return false; }));
}

}  // namespace
}  // namespace tarvel::platform
