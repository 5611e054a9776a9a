// The cxcan binding over a scripted VCI library.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "driver/cxcan/binding.h"
#include "fake_vci.h"
#include "driver/errors.h"
#include "log_capture.h"

namespace tarvel::testing {
namespace {

using namespace std::chrono_literals;

// Drives a CXCanLibStatic against a FakeVci that records library calls and returns scripted
// results, so a test can check both the error a caller gets and the calls that led to it. Open
// brings the adapter up, joins one that already runs at the same rate, or refuses; CloseDevice
// gives one user back and reaches the library's close when no user is left. The user count, the
// started flag and the running timing carry over between calls, so the order of opens and closes
// decides what the next Open does. Where a case must start from an adapter at rest, the test
// builds a fresh fake and binding for it.
struct CxcanBinding : ::testing::Test {
    std::shared_ptr<FakeVci> vci = std::make_shared<FakeVci>();
    std::shared_ptr<CXCanLibStatic> lib = std::make_shared<CXCanLibStatic>(vci, "/tmp/x/ControlCAN.dll");

    // Type, index and port are fixed, so tests vary the rate and the timeout. The default of zero
    // is the value that turns the retry on bus errors off.
    static std::shared_ptr<const Config> config(int64_t baud, std::chrono::nanoseconds timeout = 0ns) {
        return std::make_shared<const Config>(Config{4, 0, "CAN1", baud, timeout});
    }
};

TEST(CxcanTiming, EveryRateHasABitPerSecondAndAKilobitKey) {
    // Pins the size of the table, so a key added or dropped fails here even when no row below
    // names it.
    EXPECT_EQ(TimingTable().size(), 34u);
    // Both spellings of a rate must give the same registers: 500000 and 500 both yield 0x00 and
    // 0x1C. The match is exact, with no rounding to a neighbour: 666000 and 666 are known but
    // 666666 is not, and 83000 is known but 83333 is not. Zero and negative rates simply have no
    // timing.
    const struct {
        int64_t baud;
        bool known;
        uint8_t t0, t1;
    } rows[] = {
        {1000000, true, 0x00, 0x14},
        {1000, true, 0x00, 0x14},
        {500000, true, 0x00, 0x1C},
        {500, true, 0x00, 0x1C},
        {666000, true, 0x80, 0xB6},
        {666, true, 0x80, 0xB6},
        {83000, true, 0x03, 0x6F},
        {33, true, 0x09, 0x6F},
        {10000, true, 0x31, 0x1C},
        {80, true, 0x83, 0xFF},
        {666666, false, 0, 0},
        {83333, false, 0, 0},
        {0, false, 0, 0},
        {-500, false, 0, 0},
        {5000, false, 0, 0},
    };
    for (const auto& row : rows) {
        auto t = LookupTiming(row.baud);
        // Has to stop the test on a mismatch, because the checks below dereference the optional.
        ASSERT_EQ(t.has_value(), row.known) << row.baud;
        if (row.known) {
            EXPECT_EQ(t->Timing0, row.t0) << row.baud;
            EXPECT_EQ(t->Timing1, row.t1) << row.baud;
        }
    }
}

TEST_F(CxcanBinding, BringsBothChannelsUpWithTheTimingOfTheRate) {
    // Each spelling gets its own fake and binding; on a shared one the second Open would join the
    // running adapter and make no calls.
    for (int64_t baud : {int64_t{500000}, int64_t{500}}) {
        auto v = std::make_shared<FakeVci>();
        auto l = std::make_shared<CXCanLibStatic>(v, "p");
        auto opened = l->Open(config(baud));
        ASSERT_TRUE(opened.ok()) << opened.error().Message();
        // Both channels are initialised before either is started. The config names CAN1, yet
        // channel 1 comes up as well.
        EXPECT_EQ(v->calls, (std::vector<std::string>{"Open 4 0 0", "Init 0", "Init 1", "Start 0", "Start 1"}));
        ASSERT_EQ(v->inits.size(), 2u);
        for (const auto& init : v->inits) {
            EXPECT_EQ(init.AccCode, 0x80000008u);
            EXPECT_EQ(init.AccMask, 0xFFFFFFFFu);
            EXPECT_EQ(init.Reserved, 0u);
            EXPECT_EQ(init.Filter, 1);
            EXPECT_EQ(init.Timing0, 0x00);
            EXPECT_EQ(init.Timing1, 0x1C);
            EXPECT_EQ(init.Mode, 0);
        }
        EXPECT_TRUE(l->Started());
    }
}

TEST_F(CxcanBinding, UnknownRateIsRefusedAfterTheOpenAndLeavesTheAdapterNotStarted) {
    LogCapture logs;
    auto opened = lib->Open(config(83333));
    ASSERT_FALSE(opened.ok());
    // The shared error itself comes back, with no detail added; the refused rate is found in the
    // log entry instead.
    EXPECT_EQ(opened.error(), driver::Errors().UnknownBaudRate);
    auto logged = logs.WithMessage("unknown baudrate used for cxcan");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, log::Level::Error);
    EXPECT_EQ(AttrOf(logged[0], "baudrate"), "83333");
    // The rate is looked up after the device open, so the open is recorded but no init or start
    // follows.
    EXPECT_EQ(vci->calls, (std::vector<std::string>{"Open 4 0 0"}));
    EXPECT_FALSE(lib->Started());
    // The next attempt begins again with another open.
    ASSERT_TRUE(lib->Open(config(83000)).ok());
    EXPECT_EQ(vci->opens, 2);
}

TEST_F(CxcanBinding, BringUpFailuresNameTheirStep) {
    // Each row makes the fake answer 0 at one step, which the binding takes as failure. The
    // message carries the detail of that step, and the Is check shows that it still matches the
    // shared error callers compare with.
    const struct {
        const char* name;
        void (*arrange)(FakeVci&);
        const Error& shared;
        const char* text;
    } rows[] = {
        {"open", [](FakeVci& v) { v.open_result = 0; }, driver::Errors().FailedToOpenDevice,
         "failed to open device: type=4, index=0"},
        {"init 1", [](FakeVci& v) { v.init_result[1] = 0; }, driver::Errors().FailedToInitChannel,
         "failed to initialize channel: channel=1"},
        {"start 0", [](FakeVci& v) { v.start_result[0] = 0; }, driver::Errors().FailedToStartChannel,
         "failed to start channel: channel=0"},
        {"start 1", [](FakeVci& v) { v.start_result[1] = 0; }, driver::Errors().FailedToStartChannel,
         "failed to start channel: channel=1"},
    };
    for (const auto& row : rows) {
        auto v = std::make_shared<FakeVci>();
        row.arrange(*v);
        auto l = std::make_shared<CXCanLibStatic>(v, "p");
        auto opened = l->Open(config(250000));
        ASSERT_FALSE(opened.ok()) << row.name;
        EXPECT_EQ(opened.error().Message(), row.text) << row.name;
        EXPECT_TRUE(Is(opened.error(), row.shared)) << row.name;
        EXPECT_FALSE(l->Started()) << row.name;
        // A failed bring-up must not count as a user, or a later last close would find one user
        // too many and leave the adapter running.
        EXPECT_EQ(l->Users(), 0) << row.name;
    }
}

TEST_F(CxcanBinding, ARunningAdapterIsSharedAndClosedByItsLastUser) {
    ASSERT_TRUE(lib->Open(config(500000)).ok());
    // A second link at the same rate, given in kbit/s, gets the running adapter unchanged.
    LogCapture logs;
    ASSERT_TRUE(lib->Open(config(500)).ok());
    // Joining is silent and makes no library calls: the two inits are those of the first bring-up,
    // one per channel.
    EXPECT_EQ(logs.Total(), 0u);
    EXPECT_EQ(vci->opens, 1);
    EXPECT_EQ(vci->inits.size(), 2u);
    EXPECT_EQ(lib->Users(), 2);

    // The older link closes first, as when a session is replaced: the adapter stays up.
    EXPECT_FALSE(lib->CloseDevice(4, 0));
    // Two users less one leaves one, so the library's close is not reached yet.
    EXPECT_EQ(vci->closes, 0);
    EXPECT_TRUE(lib->Started());
    EXPECT_FALSE(lib->CloseDevice(4, 0));
    EXPECT_EQ(vci->closes, 1);
    EXPECT_FALSE(lib->Started());

    // Closed for good: the next link starts it again at its own rate.
    ASSERT_TRUE(lib->Open(config(125)).ok());
    EXPECT_EQ(vci->opens, 2);
    // The last recorded init is channel 1 of the second bring-up, now with the timing of 125
    // kbit/s.
    EXPECT_EQ(vci->inits.back().Timing0, 0x03);
    EXPECT_EQ(vci->inits.back().Timing1, 0x1C);
}

TEST_F(CxcanBinding, ALinkAtAnotherRateIsRefusedWhileTheAdapterRunsForAnother) {
    ASSERT_TRUE(lib->Open(config(500000)).ok());
    // Compared after each row: a refused Open must not add a single library call, since another
    // link depends on the adapter.
    const auto callsBefore = vci->calls;
    // The message gives rates in bit/s whatever the config used, so 125 is reported as 125000. A
    // rate missing from the table, such as 12345, keeps its own error and log entry even while the
    // adapter runs for another link.
    const struct {
        int64_t baud;
        const char* text;
        const Error& shared;
        size_t logged;  // "unknown baudrate used for cxcan"
    } rows[] = {
        {250000,
         "failed to initialize channel: the adapter runs at 500000 bit/s for another link, not at 250000 bit/s;"
         " close that link first",
         driver::Errors().FailedToInitChannel, 0},
        {125,
         "failed to initialize channel: the adapter runs at 500000 bit/s for another link, not at 125000 bit/s;"
         " close that link first",
         driver::Errors().FailedToInitChannel, 0},
        {12345, "unknown baud rate", driver::Errors().UnknownBaudRate, 1},
    };
    for (const auto& row : rows) {
        // A new capture for each row keeps the log count from including earlier rows.
        LogCapture logs;
        auto opened = lib->Open(config(row.baud));
        ASSERT_FALSE(opened.ok()) << row.baud;
        EXPECT_EQ(opened.error().Message(), row.text);
        EXPECT_TRUE(Is(opened.error(), row.shared)) << row.baud;
        EXPECT_EQ(logs.Count("unknown baudrate used for cxcan"), row.logged) << row.baud;
        // The running link keeps its adapter as it was.
        EXPECT_EQ(lib->Users(), 1);
        EXPECT_EQ(vci->calls, callsBefore);
        ASSERT_TRUE(lib->RunningTiming());
        EXPECT_EQ(lib->RunningTiming()->Timing1, 0x1C);
        EXPECT_EQ(lib->RunningTiming()->Timing0, 0x00);
    }
}

TEST_F(CxcanBinding, FailedCloseKeepsTheAdapterStarted) {
    ASSERT_TRUE(lib->Open(config(500000)).ok());
    vci->close_result = 0;
    // The refused close still gives up the user, while the started flag stays set because the
    // library did not close the device.
    Error err = lib->CloseDevice(4, 0);
    EXPECT_EQ(err.Message(), "failed to close device: type=4, index=0");
    EXPECT_TRUE(Is(err, driver::Errors().FailedToCloseDevice));
    EXPECT_TRUE(lib->Started());
    // Still running with nobody on it: the next link at the same rate uses it unchanged.
    ASSERT_TRUE(lib->Open(config(500)).ok());
    EXPECT_EQ(vci->opens, 1);
    EXPECT_EQ(vci->inits.size(), 2u);
}

TEST_F(CxcanBinding, AnAdapterNobodyUsesIsReconfiguredForANewRate) {
    ASSERT_TRUE(lib->Open(config(500000)).ok());
    // A refused close is the way to get an adapter that is started but has no users.
    vci->close_result = 0;
    // True means an error came back here, which is the expected result.
    ASSERT_TRUE(lib->CloseDevice(4, 0));
    ASSERT_EQ(lib->Users(), 0);
    // Emptied so that the list below holds the reconfiguration alone; inits is not emptied.
    vci->calls.clear();
    ASSERT_TRUE(lib->Open(config(250000)).ok());
    // The device is still open, so no second open is made. Each channel is reset before its new
    // init, and both are configured before either starts.
    EXPECT_EQ(vci->calls, (std::vector<std::string>{"Reset 0", "Init 0", "Reset 1", "Init 1", "Start 0", "Start 1"}));
    EXPECT_EQ(vci->opens, 1);
    // Two inits from the first bring-up and two from the reconfiguration.
    ASSERT_EQ(vci->inits.size(), 4u);
    EXPECT_EQ(vci->inits.back().Timing0, 0x01);
    EXPECT_EQ(vci->inits.back().Timing1, 0x1C);
    EXPECT_EQ(lib->RunningTiming()->Timing0, 0x01);
    EXPECT_EQ(lib->Users(), 1);

    // A reconfiguration that fails leaves the adapter not started: the next link brings it up from the open.
    ASSERT_TRUE(lib->CloseDevice(4, 0));
    // The close result is still 0, so the adapter again runs without users, and moving from 250000
    // to 125000 needs a reset, which now fails on channel 0.
    vci->reset_result = 0;
    auto failed = lib->Open(config(125000));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().Message(), "VCI_ResetCAN failed: channel=0");
    EXPECT_FALSE(lib->Started());
    EXPECT_EQ(lib->Users(), 0);
    vci->reset_result = 1;
    ASSERT_TRUE(lib->Open(config(125000)).ok());
    // One open for the first bring-up and one for this recovery; the reconfigurations in between
    // added none.
    EXPECT_EQ(vci->opens, 2);
}

TEST_F(CxcanBinding, TransmitSendsOneFrameAndReportsTheCountItGot) {
    VCI_CAN_OBJ frame{};
    frame.ID = 0x601;
    frame.DataLen = 8;
    frame.Data[0] = 0x40;
    // No Open came before: Transmit goes straight to the library without asking whether the
    // adapter is started.
    EXPECT_FALSE(lib->Transmit(4, 0, 1, frame));
    ASSERT_EQ(vci->transmitted.size(), 1u);
    EXPECT_EQ(vci->transmitted[0].ID, 0x601u);
    EXPECT_EQ(vci->transmitted[0].Data[0], 0x40);
    EXPECT_EQ(vci->calls.back(), "Transmit 1 1");
    // One frame is handed over, so a count of exactly 1 is success. Counts of 0 and 2 fail, and so
    // does 0xFFFFFFFF, which the message prints unsigned as 4294967295.
    for (uint32_t sent : {0u, 2u, 0xFFFFFFFFu}) {
        vci->transmit_result = sent;
        Error err = lib->Transmit(4, 0, 0, frame);
        EXPECT_EQ(err.Message(), "failed to transmit data: sent=" + std::to_string(sent));
        EXPECT_TRUE(Is(err, driver::Errors().FailedToTransmit));
    }
}

TEST_F(CxcanBinding, ReceiveTakesACountAsAFrameAndAllOnesAsTheLibrarysError) {
    VCI_CAN_OBJ frame{};
    frame.ID = 0x581;
    frame.DataLen = 4;
    frame.TimeStamp = 99;
    // The script is used up in order, one entry per Receive. The failing entry carries a frame
    // too, which shows that its content is ignored.
    vci->receives.push_back({1, frame});
    vci->receives.push_back({0xFFFFFFFF, frame});
    vci->receives.push_back({2, frame});
    ReceiveFrame first = lib->Receive(4, 0, 0, 10);
    ASSERT_TRUE(first.frame);
    EXPECT_FALSE(first.error);
    EXPECT_EQ(first.frame->TimeStamp, 99u);
    // One frame is asked for at a time, and the caller's wait is passed on unchanged.
    EXPECT_EQ(vci->last_receive_count, 1u);
    EXPECT_EQ(vci->last_receive_wait_ms, 10);
    // The error return is no frame with identifier 0, nor any other.
    ReceiveFrame failed = lib->Receive(4, 0, 1, 10);
    EXPECT_FALSE(failed.frame);
    EXPECT_EQ(failed.error.Message(), "VCI_Receive failed: channel=1");
    // A count of 2 still yields a frame; the all-ones value is the one treated as an error.
    EXPECT_TRUE(lib->Receive(4, 0, 0, 10).frame);
    // The script is empty now. A quiet bus gives neither a frame nor an error, so callers must
    // test both fields.
    ReceiveFrame none = lib->Receive(4, 0, 0, 10);
    EXPECT_FALSE(none.frame);
    EXPECT_FALSE(none.error);
}

TEST_F(CxcanBinding, RetryFollowsTheLatestConfig) {
    ASSERT_TRUE(lib->Open(config(500000, 50ms)).ok());
    EXPECT_TRUE(lib->NeedRetryOnBusError());
    // This Open joins the running adapter and still replaces the retry setting. The setting
    // belongs to the binding, so it applies to the first link as well.
    ASSERT_TRUE(lib->Open(config(500000, 0ns)).ok());
    EXPECT_FALSE(lib->NeedRetryOnBusError());
}

TEST_F(CxcanBinding, ConcurrentOpensAndClosesBringTheAdapterUpOnceAtATime) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // A failed ASSERT returns from this lambda alone, so that one thread stops while the
        // others carry on.
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_TRUE(lib->Open(config(500000)).ok());
                EXPECT_FALSE(lib->CloseDevice(4, 0));
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(lib->Users(), 0);
    EXPECT_FALSE(lib->Started());
    // Every bring-up was matched by one close.
    EXPECT_EQ(vci->opens.load(), vci->closes.load());
    EXPECT_GE(vci->opens.load(), 1);
}

}  // namespace
}  // namespace tarvel::testing
