// A vendor library's receive signal on Linux: a descriptor of the library's
// own, got from it and waited on until it is readable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "can/timing.h"
#include "platform/library_signal.h"

namespace tarvel::platform {
namespace {

using namespace std::chrono_literals;
using testing::TimeOf;

// A library whose descriptor is the read end of a pipe.
struct PipeLibrary {
    int fds[2] = {-1, -1};
    int exchanges = 0;
    PipeLibrary() { EXPECT_EQ(pipe(fds), 0); }
    ~PipeLibrary() {
        close(fds[0]);
        close(fds[1]);
    }
    SignalExchange Exchange() {
        return [this](SignalHandover how, void* buffer, uint32_t length) {
            ++exchanges;
            EXPECT_EQ(how, SignalHandover::FromLibrary);
            if (length != sizeof(int)) return false;
            std::memcpy(buffer, &fds[0], sizeof(int));
            return true;
        };
    }
};

TEST(LibrarySignalLinux, WaitsUntilTheLibrarysDescriptorIsReadable) {
    PipeLibrary library;
    auto signal = ObtainLibrarySignal(library.Exchange());
    ASSERT_TRUE(signal);
    LibrarySignal::Wait wait{};
    auto took = TimeOf([&] { wait = signal->WaitFor(50ms); });
    EXPECT_EQ(wait, LibrarySignal::Wait::TimedOut);
    EXPECT_ABOUT(took, 50ms);
    ASSERT_EQ(write(library.fds[1], "f", 1), 1);
    EXPECT_EQ(signal->WaitFor(1s), LibrarySignal::Wait::Signalled);
    // Readable until the library's queue is read empty.
    EXPECT_EQ(signal->WaitFor(0ns), LibrarySignal::Wait::Signalled);
    char byte = 0;
    ASSERT_EQ(read(library.fds[0], &byte, 1), 1);
    EXPECT_EQ(signal->WaitFor(0ns), LibrarySignal::Wait::TimedOut);
    // The descriptor stays the library's: nothing goes back to it.
    signal->Release();
    signal.reset();
    EXPECT_EQ(library.exchanges, 1);
    EXPECT_EQ(write(library.fds[1], "g", 1), 1);
}

TEST(LibrarySignalLinux, ALibraryThatRefusesOrGivesNoDescriptorGivesNoSignal) {
    EXPECT_FALSE(ObtainLibrarySignal([](SignalHandover, void*, uint32_t) { return false; }));
    EXPECT_FALSE(ObtainLibrarySignal([](SignalHandover, void* buffer, uint32_t) {
        const int none = -1;
        std::memcpy(buffer, &none, sizeof none);
        return true;
    }));
}

TEST(LibrarySignalLinux, AClosedDescriptorFailsTheWait) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int fd = fds[0];
    auto signal = ObtainLibrarySignal([fd](SignalHandover, void* buffer, uint32_t) {
        std::memcpy(buffer, &fd, sizeof fd);
        return true;
    });
    ASSERT_TRUE(signal);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(signal->WaitFor(1s), LibrarySignal::Wait::Failed);
}

}  // namespace
}  // namespace tarvel::platform
