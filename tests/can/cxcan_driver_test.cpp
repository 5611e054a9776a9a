// The cxcan driver's exchange over a scripted binding.
#include <gtest/gtest.h>

#include <memory>

#include "driver/cxcan/driver.h"
#include "fake_libs.h"
#include "driver/errors.h"
#include "log_capture.h"
#include "timing.h"

namespace tarvel::testing {
namespace {

using namespace std::chrono_literals;
using driver::ReceiveResult;
using driver::WriteResult;
using driver::cxcan::Config;
using driver::cxcan::Driver;

// Runs the driver's request and answer exchange against a FakeCxcanLib whose incoming frames and
// errors are queued by the test. Write clears the channel's buffer, sends one frame of 8 bytes and
// reads until the node's answer arrives, an error ends it or the deadline passes; Receive then
// hands out what Write kept. The answer is therefore queued in the fake before Write is called,
// and a Receive with nothing kept waits out its own time.
const std::vector<uint8_t> kRequest = {0x40, 0x41, 0x60, 0x00, 0, 0, 0, 0};
// Differs from kRequest in bytes 0, 4 and 5, so handing back the request by mistake would fail the
// comparisons.
const std::vector<uint8_t> kAnswer = {0x4B, 0x41, 0x60, 0x00, 0x37, 0x02, 0, 0};

struct CxcanDriver : ::testing::Test {
    std::shared_ptr<FakeCxcanLib> lib = std::make_shared<FakeCxcanLib>();

    // The driver shares the fixture's lib, so a test can still script it after the driver is
    // built. A timeout of zero selects the default wait of 300 ms.
    std::unique_ptr<Driver> make(std::string port = "CAN1", std::chrono::nanoseconds timeout = 0ns) {
        return std::make_unique<Driver>(lib, std::make_shared<const Config>(Config{4, 0, port, 500000, timeout}));
    }
};

TEST_F(CxcanDriver, FramesOfOtherLengthsAreRefusedUnsent) {
    auto d = make();
    // The sizes on either side of 8, the one length that is accepted.
    for (size_t n : {7u, 9u}) {
        auto w = d->Write(1, std::vector<uint8_t>(n, 0));
        EXPECT_EQ(w.error, driver::Errors().InvalidDataLength) << n;
    }
    EXPECT_TRUE(lib->Transmitted().empty());
}

TEST_F(CxcanDriver, OnlyCan1AndCan2AreChannels) {
    // Port names are compared exactly: lower case, a trailing blank and an empty name are all
    // refused.
    const struct {
        const char* port;
        int channel;  // -1: refused
    } rows[] = {{"CAN1", 0}, {"CAN2", 1}, {"can1", -1}, {"CAN3", -1}, {"CAN1 ", -1}, {"", -1}};
    for (const auto& row : rows) {
        auto l = std::make_shared<FakeCxcanLib>();
        // Building a driver with a bad port works; the refusal comes from Write.
        Driver d(l, std::make_shared<const Config>(Config{4, 0, row.port, 500000, 0ns}));
        // Queued for the refused ports too, so their error cannot come from a missing answer.
        l->QueueFrame(0x581, kAnswer);
        auto w = d.Write(1, kRequest);
        if (row.channel < 0) {
            EXPECT_EQ(w.error.Message(), "invalid can port") << row.port;
            EXPECT_TRUE(l->Transmitted().empty()) << row.port;
        } else {
            ASSERT_FALSE(w.error) << row.port;
            EXPECT_EQ(l->transmit_channel, static_cast<uint32_t>(row.channel));
            EXPECT_EQ(l->receive_channel, static_cast<uint32_t>(row.channel));
        }
    }
}

TEST_F(CxcanDriver, RequestFrameAndAnswerIdentifiersFollowTheNode) {
    // The request goes out at 0x600 plus the node and the answer is expected at 0x580 plus the
    // node: node 0x7F gives 0x67F and 0x5FF.
    const struct {
        int64_t node;
        uint32_t request, answer;
    } rows[] = {{1, 0x601, 0x581}, {0x7F, 0x67F, 0x5FF}};
    for (const auto& row : rows) {
        auto l = std::make_shared<FakeCxcanLib>();
        // Type 3 and index 2 differ from each other and from the values used elsewhere, so swapped
        // or fixed arguments would show.
        Driver d(l, std::make_shared<const Config>(Config{3, 2, "CAN1", 500000, 0ns}));
        l->QueueFrame(row.answer, kAnswer);
        auto w = d.Write(row.node, kRequest);
        ASSERT_FALSE(w.error);
        // Counts the bytes of the answer, not of the request; here both are 8.
        EXPECT_EQ(w.count, 8);
        auto sent = l->Transmitted();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].ID, row.request);
        EXPECT_EQ(sent[0].DataLen, 8);
        EXPECT_EQ(sent[0].SendType, 0);
        EXPECT_EQ(sent[0].RemoteFlag, 0);
        EXPECT_EQ(sent[0].ExternFlag, 0);
        EXPECT_EQ(sent[0].TimeStamp, 0u);
        EXPECT_EQ(sent[0].TimeFlag, 0);
        EXPECT_EQ(std::vector<uint8_t>(sent[0].Data, sent[0].Data + 8), kRequest);
        EXPECT_EQ(l->transmit_type, 3u);
        EXPECT_EQ(l->transmit_index, 2u);
        // A single read waits 10 ms, far less than the whole deadline, so the loop regains control
        // often enough to check the time.
        EXPECT_EQ(l->last_wait_ms, 10);
        EXPECT_EQ(d.Receive(row.node).buffer, kAnswer);
    }
}

TEST_F(CxcanDriver, ForeignFramesAreSkippedWhileWaitingForTheAnswer) {
    auto d = make();
    lib->QueueFrame(0x181, {1, 2});
    lib->QueueFrame(0x1AB, {3});
    lib->QueueFrame(0x581, kAnswer);
    LogCapture logs;
    auto w = d->Write(1, kRequest);
    ASSERT_FALSE(w.error) << w.error.Message();
    // Skipped frames are not kept for Receive: the first thing it returns is the answer.
    EXPECT_EQ(d->Receive(1).buffer, kAnswer);
    auto logged = logs.WithMessage("received message with different ID");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].level, log::Level::Debug);
    EXPECT_EQ(AttrOf(logged[0], "expected"), "0x581");
    EXPECT_EQ(AttrOf(logged[0], "got"), "0x181");
    EXPECT_EQ(AttrOf(logged[1], "got"), "0x1AB");
}

TEST_F(CxcanDriver, DataLenDecidesWhatIsQueuedAndNeverMoreThanEight) {
    // The length is capped at the 8 bytes a frame holds, so 12 and 255 both give 8. A length of 0
    // still counts as an answer: Write succeeds with count 0 and Receive returns an empty buffer
    // without an error.
    const struct {
        uint8_t data_len;
        size_t queued;
    } rows[] = {{4, 4}, {8, 8}, {0, 0}, {12, 8}, {255, 8}};
    for (const auto& row : rows) {
        auto l = std::make_shared<FakeCxcanLib>();
        Driver d(l, std::make_shared<const Config>(Config{4, 0, "CAN1", 500000, 0ns}));
        l->QueueFrame(0x581, kAnswer, row.data_len);
        auto w = d.Write(1, kRequest);
        ASSERT_FALSE(w.error);
        EXPECT_EQ(w.count, static_cast<int64_t>(row.queued)) << int{row.data_len};
        auto r = d.Receive(1);
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.count, static_cast<int64_t>(row.queued));
        EXPECT_EQ(r.buffer, std::vector<uint8_t>(kAnswer.begin(), kAnswer.begin() + row.queued));
    }
}

TEST_F(CxcanDriver, NoAnswerEndsAtTheDeadline) {
    // Zero falls back to 300 ms, while a configured timeout such as 1 s is used as it is.
    const struct {
        std::chrono::nanoseconds timeout;
        std::chrono::milliseconds expected;
    } rows[] = {{0ns, 300ms}, {1s, 1000ms}};
    for (const auto& row : rows) {
        auto d = make("CAN1", row.timeout);
        WriteResult w;
        auto took = TimeOf([&] { w = d->Write(1, kRequest); });
        EXPECT_EQ(w.error, driver::Errors().NoAcknowledge);
        EXPECT_ABOUT(took, row.expected);
    }
}

TEST_F(CxcanDriver, ForeignTrafficDoesNotStretchTheDeadline) {
    auto d = make();
    // Queued up front, so reads have something to return and the loop is kept busy with frames it
    // must discard.
    for (int i = 0; i < 1000; ++i) lib->QueueFrame(0x181, {});
    WriteResult w;
    auto took = TimeOf([&] { w = d->Write(1, kRequest); });
    EXPECT_EQ(w.error, driver::Errors().NoAcknowledge);
    // The deadline is 300 ms; the wider limit leaves room for scheduling and for working through
    // the frames.
    EXPECT_LT(took, 900ms);
}

TEST_F(CxcanDriver, ReceiveWaits300MillisecondsWhateverTheReadTimeout) {
    auto d = make();
    // The setting is accepted without an error but does not shorten the wait below. No Write came
    // first, so there is nothing for Receive to hand out.
    EXPECT_FALSE(d->SetReadTimeout(100ms));
    ReceiveResult r;
    auto took = TimeOf([&] { r = d->Receive(1); });
    EXPECT_EQ(r.error, driver::Errors().NoAcknowledge);
    EXPECT_ABOUT(took, 300ms);
}

TEST_F(CxcanDriver, ReadErrorsFollowTheSameRulesAsOnPcan) {
    // This binding never reports a read error; another Lib may.
    {
        auto d = make();
        lib->QueueError(Error::New("device not initialized"));
        EXPECT_EQ(d->Write(1, kRequest).error, driver::Errors().NotInitialized);
    }
    {
        auto d = make();
        // With retry off, a read error ends the write at once and reaches the caller unchanged.
        Error bad = Error::New("bus trouble");
        lib->QueueError(bad);
        EXPECT_EQ(d->Write(1, kRequest).error, bad);
    }
    {
        // With retry on, the same error is logged and reading goes on, so the answer queued behind
        // it still completes the write.
        lib->retry = true;
        auto d = make("CAN1", 100ms);
        lib->QueueError(Error::New("bus trouble"));
        lib->QueueFrame(0x581, kAnswer);
        LogCapture logs;
        ASSERT_FALSE(d->Write(1, kRequest).error);
        auto logged = logs.WithMessage("read cxcan error");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(AttrOf(logged[0], "err"), "bus trouble");
    }
}

TEST_F(CxcanDriver, RefusedSendIsReturnedUnchanged) {
    auto d = make();
    lib->transmit_error = Error::New("failed to transmit data: sent=0");
    EXPECT_EQ(d->Write(1, kRequest).error, lib->transmit_error);
    // After a refused send there is no answer to wait for, so no read is made.
    EXPECT_EQ(lib->receive_calls, 0);
}

TEST_F(CxcanDriver, TheChannelsBufferIsClearedBeforeEachRequest) {
    auto d = make("CAN2");
    lib->QueueFrame(0x581, kAnswer);
    ASSERT_FALSE(d->Write(1, kRequest).error);
    // A buffer that cannot be cleared does not stop the request.
    lib->clear_error = Error::New("VCI_ClearBuffer failed: channel=1");
    lib->QueueFrame(0x581, kAnswer);
    ASSERT_FALSE(d->Write(1, kRequest).error);
    // Clearing has to come before the send. A late answer to an earlier request bears the same
    // identifier as the new one and would be taken for it, while clearing after the send could
    // drop the real answer.
    EXPECT_EQ(lib->Order(),
              (std::vector<std::string>{"ClearBuffer 1", "Transmit 1", "ClearBuffer 1", "Transmit 1"}));
}

TEST_F(CxcanDriver, CloseGivesUpTheAdapterOnce) {
    auto d = std::make_unique<Driver>(lib, std::make_shared<const Config>(Config{4, 7, "CAN2", 500000, 0ns}));
    lib->close_error = Error::New("failed to close device: type=4, index=7");
    EXPECT_EQ(d->Close(), lib->close_error);
    // The first Close counts even though it failed; the second returns no error and does not reach
    // the lib. The binding counts users, so a repeated close could give up another link's place.
    EXPECT_FALSE(d->Close());
    EXPECT_EQ(lib->closes, 1);
    EXPECT_EQ(lib->close_type, 4u);
    EXPECT_EQ(lib->close_index, 7u);
    EXPECT_FALSE(d->Drain());
}

}  // namespace
}  // namespace tarvel::testing
