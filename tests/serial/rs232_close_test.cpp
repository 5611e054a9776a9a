// Close from another thread while a Receive or Write is blocked in the port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "driver/rs232/driver.h"
#include "pty.h"

namespace tarvel::driver::rs232 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Bytes;
using testing::Pty;
using testing::Valid;

// A failed open is recorded without stopping the test, because gtest's ASSERT macros cannot be
// used in a function that returns a value. Callers must therefore check for nullptr before using
// the driver.
std::unique_ptr<DriverProto> OpenOrFail(const std::string& name) {
    Result<std::unique_ptr<DriverProto>> driver = NewDriver({name, 115200});
    EXPECT_TRUE(driver.ok()) << driver.error().Message();
    return driver.ok() ? std::move(driver).value() : nullptr;
}

TEST(Rs232Close, WakesABlockedReceiveWithThePortsError) {
    Pty pty;
    std::unique_ptr<DriverProto> driver = OpenOrFail(pty.SlaveName());
    ASSERT_NE(driver, nullptr);
    // The 20 s timeout is far beyond the 5 s wait below, so a Receive that ends in time was ended
    // by Close and not by its own timeout.
    ASSERT_FALSE(driver->SetReadTimeout(20s));

    Clock::time_point start = Clock::now();
    auto receive = std::async(std::launch::async, [&] { return driver->Receive(1); });
    // Gives the other thread time to enter Receive and block there before the port is closed.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(driver->Close());
    ASSERT_EQ(receive.wait_for(5s), std::future_status::ready) << "Receive kept waiting after Close";
    ReceiveResult r = receive.get();
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.error.Message(), "Port has been closed: Bad file descriptor");
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
}

TEST(Rs232Close, WakesAWriteBlockedOnAFullLine) {
    Pty pty;  // nobody reads the master, so the line fills up
    std::unique_ptr<DriverProto> driver = OpenOrFail(pty.SlaveName());
    ASSERT_NE(driver, nullptr);

    // 1 << 20 is 1,048,576 bytes, meant to be far more than the line can buffer.
    const std::vector<uint8_t> flood(1 << 20, 0x55);
    auto write = std::async(std::launch::async, [&] { return driver->Write(1, flood); });
    // Still running after 300 ms means that Write is blocked; had it finished, the Close below
    // would have nothing to wake.
    ASSERT_EQ(write.wait_for(300ms), std::future_status::timeout) << "the pty took a whole MiB";
    EXPECT_FALSE(driver->Close());
    ASSERT_EQ(write.wait_for(5s), std::future_status::ready) << "Write kept waiting after Close";
    WriteResult w = write.get();
    EXPECT_EQ(w.error.Message(), "Port has been closed: Bad file descriptor");
    // Part of the flood may have gone out before the close, so any count short of the full size is
    // accepted.
    EXPECT_LT(w.count, static_cast<int64_t>(flood.size()));
}

// A descriptor closed under a blocked read could be reused by the next open;
// the old read must then neither see the new port's bytes nor disturb it.
TEST(Rs232Close, BlockedReceiveNeverReadsFromTheNextPort) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        Pty old_pty;
        std::unique_ptr<DriverProto> old_driver = OpenOrFail(old_pty.SlaveName());
        ASSERT_NE(old_driver, nullptr);
        ASSERT_FALSE(old_driver->SetReadTimeout(20s));
        auto stale = std::async(std::launch::async, [&] { return old_driver->Receive(1); });
        std::this_thread::sleep_for(20ms);
        ASSERT_FALSE(old_driver->Close());

        // Opened before the stale result is collected, so the old Receive may still be on its way
        // out while descriptor numbers are being handed out again.
        Pty new_pty;
        std::unique_ptr<DriverProto> new_driver = OpenOrFail(new_pty.SlaveName());
        ASSERT_NE(new_driver, nullptr);
        // Sent only after the open, since opening a port discards the bytes already waiting on it.
        new_pty.Send(Bytes(10, 0x30));

        ASSERT_EQ(stale.wait_for(5s), std::future_status::ready);
        ReceiveResult old_result = stale.get();
        EXPECT_TRUE(old_result.error);
        EXPECT_EQ(old_result.count, 0);

        std::vector<uint8_t> got;
        // The ten bytes may arrive in pieces; five tries keep the loop finite if some were lost to
        // the old reader.
        for (int i = 0; i < 5 && got.size() < 10; ++i) {
            ReceiveResult r = new_driver->Receive(1);
            ASSERT_FALSE(r.error) << r.error.Message();
            std::vector<uint8_t> piece = Valid(r);
            got.insert(got.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(got, Bytes(10, 0x30));
    }
}

// Close racing with a reader and a writer at arbitrary moments: every call
// ends, with data or an error, and nothing touches a released descriptor.
TEST(Rs232Close, RacesWithReadsAndWritesEndCleanly) {
    for (int round = 0; round < 30; ++round) {
        Pty pty;
        std::unique_ptr<DriverProto> driver = OpenOrFail(pty.SlaveName());
        ASSERT_NE(driver, nullptr);
        // A short timeout makes the reader leave and re-enter Receive often, so Close can land
        // between calls as well as inside one.
        ASSERT_FALSE(driver->SetReadTimeout(10ms));
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            while (!stop) {
                if (driver->Receive(1).error) break;
            }
        });
        std::thread writer([&] {
            const std::vector<uint8_t> frame = Bytes(10, 0);
            while (!stop) {
                if (driver->Write(1, frame).error) break;
                if (driver->Drain()) break;
            }
        });
        // The delay runs from 0 to 1800 microseconds in steps of 200 and repeats every ten rounds;
        // round 13 waits 600.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 10)));
        // Must not be an ASSERT: returning here would destroy two joinable threads, which
        // terminates the process.
        EXPECT_FALSE(driver->Close());
        // Set after Close, so the threads can meet the closed port's error first; the flag ends a
        // loop that has not seen one. Both joins must come before the driver they use is
        // destroyed.
        stop = true;
        reader.join();
        writer.join();
    }
}

}  // namespace
}  // namespace tarvel::driver::rs232
