// The PCAN driver's exchange over a scripted binding.
#include <gtest/gtest.h>

#include <memory>

#include "driver/pcan/driver.h"
#include "fake_libs.h"
#include "driver/errors.h"
#include "log_capture.h"
#include "timing.h"

namespace tarvel::testing {
namespace {

using namespace std::chrono_literals;
using driver::pcan::Config;
using driver::pcan::Driver;
using driver::ReceiveResult;
using driver::WriteResult;

// Checks the request and answer exchange of the driver against a scripted binding. Write sends a
// request, polls for the answer and queues it inside the driver; Receive then hands it out. Tests
// therefore queue the answer before calling Write, which works because the fake's reset keeps
// scripted reads. Timing tests measure real time, so they take as long as the deadlines they
// check.
const std::vector<uint8_t> kRequest = {0x40, 0x41, 0x60, 0x00, 0, 0, 0, 0};
const std::vector<uint8_t> kAnswer = {0x4B, 0x41, 0x60, 0x00, 0x37, 0x02, 0, 0};

struct PcanDriver : ::testing::Test {
    std::shared_ptr<FakePcanLib> lib = std::make_shared<FakePcanLib>();

    // The driver shares the fixture's binding, so a test can go on scripting it after the driver
    // exists. A timeout of zero selects the driver's own deadline.
    std::unique_ptr<Driver> make(std::chrono::nanoseconds timeout = 0ns) {
        return std::make_unique<Driver>(lib, std::make_shared<const Config>(Config{0x51, 500000, timeout}));
    }
};

TEST_F(PcanDriver, FramesOfOtherLengthsAreRefusedUnsent) {
    auto d = make();
    // Lengths just below and just above 8 are tried along with empty, so only exactly eight bytes
    // can pass.
    for (size_t n : {0u, 7u, 9u}) {
        std::vector<uint8_t> frame(n, 0x11);
        auto w = d->Write(1, frame);
        EXPECT_EQ(w.count, 0);
        EXPECT_EQ(w.error, driver::Errors().InvalidDataLength) << n;
    }
    EXPECT_TRUE(lib->Written().empty());
}

TEST_F(PcanDriver, RequestAndAnswerIdentifiersFollowTheNode) {
    // The node is added to 0x600 for the request and to 0x580 for the answer: node 0x7F gives
    // 0x67F and 0x5FF. Node 0 is not refused.
    const struct {
        int64_t node;
        uint32_t request, answer;
    } rows[] = {{1, 0x601, 0x581}, {0x7F, 0x67F, 0x5FF}, {0, 0x600, 0x580}};
    for (const auto& row : rows) {
        auto l = std::make_shared<FakePcanLib>();
        // Channel 0x52 differs from the fixture's 0x51, so the checks below show that the channel
        // comes from the configuration.
        Driver d(l, std::make_shared<const Config>(Config{0x52, 500000, 0ns}));
        l->QueueFrame(row.answer, kAnswer);
        auto w = d.Write(row.node, kRequest);
        ASSERT_FALSE(w.error) << w.error.Message();
        EXPECT_EQ(w.count, 8);
        auto sent = l->Written();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].ID, row.request);
        EXPECT_EQ(sent[0].MSGTYPE, 0);
        EXPECT_EQ(sent[0].LEN, 8);
        EXPECT_EQ(std::vector<uint8_t>(sent[0].DATA, sent[0].DATA + 8), kRequest);
        EXPECT_EQ(l->write_channel, 0x52);
        EXPECT_EQ(l->read_channel, 0x52);
        // The answer was already read during Write; this call takes it from the driver's queue.
        auto r = d.Receive(row.node);
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.count, 8);
        EXPECT_EQ(r.buffer, kAnswer);
    }
}

TEST_F(PcanDriver, AForeignFrameEndsTheExchangeAtOnce) {
    auto d = make();
    lib->QueueFrame(0x181, {1, 2, 3});
    lib->QueueFrame(0x581, kAnswer);
    LogCapture logs;
    auto w = d->Write(1, kRequest);
    EXPECT_EQ(w.error, driver::Errors().InvalidId);
    EXPECT_EQ(w.count, 0);
    EXPECT_EQ(lib->PendingReads(), 1u);  // the real answer was not even read
    auto logged = logs.WithMessage("received message with different ID");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, log::Level::Debug);
    // Identifiers are logged in decimal: 1409 is 0x581 and 385 is 0x181.
    EXPECT_EQ(AttrOf(logged[0], "expected"), "1409");
    EXPECT_EQ(AttrOf(logged[0], "got"), "385");
    // Nothing was queued for Receive.
    EXPECT_EQ(d->Receive(1).error, driver::Errors().NoAcknowledge);
}

TEST_F(PcanDriver, NoAnswerEndsAtTheDeadline) {
    // A timeout of zero means 300 ms here, while a configured one is used as it stands.
    const struct {
        std::chrono::nanoseconds timeout;
        std::chrono::milliseconds expected;
    } rows[] = {{0ns, 300ms}, {1s, 1000ms}};
    for (const auto& row : rows) {
        auto d = make(row.timeout);
        WriteResult w;
        auto took = TimeOf([&] { w = d->Write(1, kRequest); });
        EXPECT_EQ(w.error, driver::Errors().NoAcknowledge);
        EXPECT_ABOUT(took, row.expected);
    }
}

TEST_F(PcanDriver, TheWholeDataFieldIsQueuedWhateverLenSays) {
    auto d = make();
    // LEN is 4, but the frame carries all eight bytes of the answer, and all eight must come back.
    lib->QueueFrame(0x581, kAnswer, 4);
    auto w = d->Write(1, kRequest);
    ASSERT_FALSE(w.error);
    EXPECT_EQ(w.count, 8);
    auto r = d->Receive(1);
    EXPECT_EQ(r.count, 8);
    EXPECT_EQ(r.buffer, kAnswer);
}

TEST_F(PcanDriver, ReceiveWaitsOneSecondWhateverTheReadTimeout) {
    auto d = make();
    // The setter reports success, yet the wait below still lasts one second and not 100 ms.
    EXPECT_FALSE(d->SetReadTimeout(100ms));
    ReceiveResult r;
    auto took = TimeOf([&] { r = d->Receive(1); });
    EXPECT_EQ(r.error, driver::Errors().NoAcknowledge);
    EXPECT_EQ(r.count, 0);
    EXPECT_ABOUT(took, 1000ms);
}

TEST_F(PcanDriver, AnUninitialisedChannelIsReportedAsNotInitialized) {
    // This error ends the exchange even with retries allowed, because polling cannot initialise
    // the channel. The single read shows that there was no second try.
    for (bool retry : {false, true}) {
        auto l = std::make_shared<FakePcanLib>();
        l->retry = retry;
        Driver d(l, std::make_shared<const Config>(Config{0x51, 500000, 50ms}));
        // The error is made from plain text, so its message is what identifies the case; changing
        // this wording would change the outcome.
        l->QueueError(Error::New("CAN_Read failed: A PCAN Channel has not been initialized yet"));
        auto w = d.Write(1, kRequest);
        EXPECT_EQ(w.error, driver::Errors().NotInitialized) << retry;
        EXPECT_EQ(l->read_calls, 1);
    }
}

TEST_F(PcanDriver, OtherReadErrorsEndTheExchangeWithoutRetry) {
    auto d = make();
    Error bad = Error::New("CAN_Read failed: something");
    lib->QueueError(bad);
    lib->QueueFrame(0x581, kAnswer);
    auto w = d->Write(1, kRequest);
    EXPECT_EQ(w.error, bad);
    // The valid answer queued behind the error stays unread.
    EXPECT_EQ(lib->read_calls, 1);
}

TEST_F(PcanDriver, WithRetryReadErrorsAreLoggedAndPolledUntilTheDeadline) {
    auto d = make(50ms);
    lib->retry = true;
    // The fake returns this at once on each read, so the pause between the logged errors has to
    // come from the driver.
    lib->FailEveryRead(Error::New("CAN_Read failed: overrun"));
    LogCapture logs;
    WriteResult w;
    auto took = TimeOf([&] { w = d->Write(3, kRequest); });
    // The deadline decides the result: the caller gets the missing answer, and the read errors
    // appear only in the log.
    EXPECT_EQ(w.error, driver::Errors().NoAcknowledge);
    EXPECT_ABOUT(took, 50ms);
    auto logged = logs.WithMessage("read pcan error");
    // One about every 10 ms.
    EXPECT_GE(logged.size(), 2u);
    // At one read per 10 ms, 50 ms gives about five, and six with one at the very start. The loose
    // lower bound allows for a slow machine.
    EXPECT_LE(logged.size(), 6u);
    EXPECT_EQ(logged[0].level, log::Level::Warn);
    EXPECT_EQ(AttrOf(logged[0], "err"), "CAN_Read failed: overrun");
    EXPECT_EQ(AttrOf(logged[0], "no"), "3");
}

TEST_F(PcanDriver, WithRetryAnAnswerAfterReadErrorsIsTaken) {
    // The timeout leaves ample room for the pause after the failed read.
    auto d = make(200ms);
    lib->retry = true;
    lib->QueueError(Error::New("CAN_Read failed: overrun"));
    lib->QueueFrame(0x581, kAnswer);
    auto w = d->Write(1, kRequest);
    ASSERT_FALSE(w.error) << w.error.Message();
    EXPECT_EQ(d->Receive(1).buffer, kAnswer);
}

TEST_F(PcanDriver, RefusedSendIsReturnedUnchanged) {
    auto d = make();
    lib->write_error = Error::New("CAN_Write failed: transmit buffer full");
    auto w = d->Write(1, kRequest);
    EXPECT_EQ(w.error, lib->write_error);
    // A failed send must not be followed by a wait for an answer that cannot come.
    EXPECT_EQ(lib->read_calls, 0);
}

TEST_F(PcanDriver, DrainResetsTheChannelAndOnlyWarnsOnFailure) {
    auto d = make();
    // The first drain succeeds and starts before the capture, so the single warning belongs to the
    // second.
    EXPECT_FALSE(d->Drain());
    lib->reset_error = Error::New("CAN_Reset failed: x");
    LogCapture logs;
    EXPECT_FALSE(d->Drain());
    EXPECT_EQ(lib->Order(), (std::vector<std::string>{"Reset", "Reset"}));
    auto logged = logs.WithMessage("failed to reset channel");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(AttrOf(logged[0], "err"), "CAN_Reset failed: x");
}

TEST_F(PcanDriver, CloseUninitialisesTheChannel) {
    auto d = make();
    lib->uninitialize_error = Error::New("CAN_Uninitialize failed: y");
    // Unlike a failed reset in Drain, a failed close is handed back to the caller.
    EXPECT_EQ(d->Close(), lib->uninitialize_error);
    EXPECT_EQ(lib->uninitialized, std::vector<driver::pcan::TPCANHandle>{0x51});
}

TEST_F(PcanDriver, AnUnclaimedAnswerIsNotHandedToALaterExchange) {
    auto d = make();
    lib->QueueFrame(0x581, {0xAA, 0, 0, 0, 0, 0, 0, 0});
    // This leaves the 0xAA answer in the driver's queue, since no Receive takes it.
    ASSERT_FALSE(d->Write(1, kRequest).error);
    // The engine gave up on that exchange and never received its answer.
    lib->QueueFrame(0x581, kAnswer);
    ASSERT_FALSE(d->Write(1, kRequest).error);
    // Without clearing the queue in the second Write, the 0xAA frame would come out here and
    // answer the wrong request.
    EXPECT_EQ(d->Receive(1).buffer, kAnswer);
}

TEST_F(PcanDriver, WhatWaitsBeforeTheRequestIsDroppedFirst) {
    auto d = make();
    lib->QueueFrame(0x581, kAnswer);
    ASSERT_FALSE(d->Write(1, kRequest).error);
    // A channel that cannot be reset still sends.
    lib->reset_error = Error::New("CAN_Reset failed: x");
    lib->QueueFrame(0x581, kAnswer);
    EXPECT_FALSE(d->Write(1, kRequest).error);
    // The reset comes before each send. After the send it could throw away the answer, and without
    // it old frames could be taken for one.
    EXPECT_EQ(lib->Order(), (std::vector<std::string>{"Reset", "Write", "Reset", "Write"}));
}

TEST_F(PcanDriver, RuleHasNeitherNodeByteNorChecksum) {
    auto d = make();
    // The eight bytes of a CAN frame are passed on as they are, while the node travels in the
    // identifier.
    EXPECT_FALSE(d->GetRule().WithNO);
    EXPECT_FALSE(d->GetRule().WithCHK);
}

}  // namespace
}  // namespace tarvel::testing
