// The CAN frame driver's exchange, over the scripted bindings of both
// vendors: every case runs on PCAN and on cxcan, with what differs between
// them (record fields, waits, log texts) taken from the vendor at hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "driver/cxcan/driver.h"
#include "driver/pcan/driver.h"
#include "fake_libs.h"
#include "driver/errors.h"
#include "link/handler/adapter.h"
#include "log_capture.h"
#include "timing.h"

namespace tarvel::testing {
namespace {

using namespace std::chrono_literals;
using driver::DriverProto;
using driver::ReceiveResult;
using driver::WriteResult;

// Runs a driver's request and answer exchange against a scripted binding: a case queues frames or
// errors, calls Write and then Receive, and inspects what the binding recorded. Write clears the
// channel, sends the request and reads until the node's answer comes or the deadline passes;
// Receive then hands out the answer that Write kept. Vendor hides which binding is in use, so the
// parameterised cases are written once, and the plain tests at the end reach into one binding
// directly. A driver and its Vendor share the binding, so a case can change the script after the
// driver is made.
const std::vector<uint8_t> kRequest = {0x40, 0x41, 0x60, 0x00, 0, 0, 0, 0};
const std::vector<uint8_t> kAnswer = {0x4B, 0x41, 0x60, 0x00, 0x37, 0x02, 0, 0};

// A frame as it went out, whichever vendor record carried it.
struct Sent {
    uint32_t id;
    uint8_t length;
    std::vector<uint8_t> data;
};

// One vendor's scripted binding and a driver over it, seen the same way.
class Vendor {
public:
    virtual ~Vendor() = default;
    virtual std::unique_ptr<DriverProto> Make(std::chrono::nanoseconds timeout = 0ns) = 0;
    virtual void QueueFrame(uint32_t id, std::vector<uint8_t> data, uint8_t length = 8) = 0;
    // A frame of 8 bytes as the vendor's record marks an extended or a remote one.
    virtual void QueueFrameOfKind(uint32_t id, std::vector<uint8_t> data, bool extended, bool remote) = 0;
    virtual void QueueError(Error err) = 0;
    virtual void FailEveryRead(Error err) = 0;
    virtual void SetRetry(bool retry) = 0;
    virtual void RefuseSend(Error err) = 0;
    // The next `n` sends are refused, as by a full transmit queue.
    virtual void RefuseNextSends(int n) = 0;
    // Every send blocks this long, until Unblock.
    virtual void BlockSends(std::chrono::milliseconds block) = 0;
    virtual void Unblock() = 0;
    // The threads the last read and the last send ran on.
    virtual std::thread::id ReadThread() = 0;
    virtual std::thread::id SendThread() = 0;
    // Whether the library tells of a frame (PCAN's receive event, the VCI
    // receive wait) or answers every read at once.
    virtual void OfferNotification(bool offer) = 0;
    // The clearing of what waits before a request fails.
    virtual void FailFlush(Error err) = 0;
    virtual std::vector<Sent> Written() = 0;
    // "Flush" and "Send" in the order they came.
    virtual std::vector<std::string> Order() = 0;
    virtual int Reads() = 0;
    virtual size_t PendingReads() = 0;
    // Sent and read on the channel of the link's configuration.
    virtual bool UsedTheLinksChannel() = 0;

    // What differs.
    virtual std::chrono::milliseconds ReceiveWait() const = 0;
    virtual std::string ReadErrorLog() const = 0;
    virtual std::string NotInitializedText() const = 0;
    // An identifier as the foreign-frame log line gives it.
    virtual std::string LoggedId(uint32_t id) const = 0;
};

class Pcan final : public Vendor {
public:
    // Each driver made here holds the same binding, so a case may make several drivers in turn and
    // still inspect them in one place.
    std::shared_ptr<FakePcanLib> lib = std::make_shared<FakePcanLib>();
    static constexpr driver::pcan::TPCANHandle kChannel = 0x52;

    std::unique_ptr<DriverProto> Make(std::chrono::nanoseconds timeout) override {
        return std::make_unique<driver::pcan::Driver>(
            lib, std::make_shared<const driver::pcan::Config>(driver::pcan::Config{kChannel, 500000, timeout}));
    }
    void QueueFrame(uint32_t id, std::vector<uint8_t> data, uint8_t length) override {
        lib->QueueFrame(id, std::move(data), length);
    }
    void QueueFrameOfKind(uint32_t id, std::vector<uint8_t> data, bool extended, bool remote) override {
        using namespace driver::pcan;
        lib->QueueFrame(
            id, std::move(data), 8,
            static_cast<TPCANMessageType>((extended ? PCAN_MESSAGE_EXTENDED : 0) | (remote ? PCAN_MESSAGE_RTR : 0)));
    }
    void QueueError(Error err) override { lib->QueueError(err); }
    void FailEveryRead(Error err) override { lib->FailEveryRead(err); }
    void SetRetry(bool retry) override { lib->retry = retry; }
    void RefuseSend(Error err) override { lib->write_error = err; }
    void RefuseNextSends(int n) override { lib->refused_writes = n; }
    void BlockSends(std::chrono::milliseconds block) override { lib->send_block = block; }
    void Unblock() override { lib->Unblock(); }
    std::thread::id ReadThread() override { return lib->read_thread; }
    std::thread::id SendThread() override { return lib->send_thread; }
    void OfferNotification(bool offer) override { lib->offers_event = offer; }
    void FailFlush(Error err) override { lib->reset_error = err; }
    std::vector<Sent> Written() override {
        std::vector<Sent> out;
        for (const auto& m : lib->Written()) out.push_back({m.ID, m.LEN, {m.DATA, m.DATA + 8}});
        return out;
    }
    std::vector<std::string> Order() override {
        std::vector<std::string> out;
        for (const auto& step : lib->Order()) out.push_back(step == "Reset" ? "Flush" : "Send");
        return out;
    }
    int Reads() override { return lib->read_calls; }
    size_t PendingReads() override { return lib->PendingReads(); }
    bool UsedTheLinksChannel() override { return lib->write_channel == kChannel && lib->read_channel == kChannel; }

    std::chrono::milliseconds ReceiveWait() const override { return 1000ms; }
    std::string ReadErrorLog() const override { return "read pcan error"; }
    std::string NotInitializedText() const override {
        return "CAN_Read failed: A PCAN Channel has not been initialized yet";
    }
    // Decimal here, so 0x581 is logged as 1409, where the other vendor's log gives 0x581.
    std::string LoggedId(uint32_t id) const override { return std::to_string(id); }
};

class Cxcan final : public Vendor {
public:
    std::shared_ptr<FakeCxcanLib> lib = std::make_shared<FakeCxcanLib>();

    std::unique_ptr<DriverProto> Make(std::chrono::nanoseconds timeout) override {
        return std::make_unique<driver::cxcan::Driver>(
            lib, std::make_shared<const driver::cxcan::Config>(driver::cxcan::Config{3, 2, "CAN2", 500000, timeout}));
    }
    void QueueFrame(uint32_t id, std::vector<uint8_t> data, uint8_t length) override {
        lib->QueueFrame(id, std::move(data), length);
    }
    void QueueFrameOfKind(uint32_t id, std::vector<uint8_t> data, bool extended, bool remote) override {
        lib->QueueFrame(id, std::move(data), 8, extended, remote);
    }
    void QueueError(Error err) override { lib->QueueError(err); }
    void FailEveryRead(Error err) override { lib->FailEveryRead(err); }
    void SetRetry(bool retry) override { lib->retry = retry; }
    void RefuseSend(Error err) override { lib->transmit_error = err; }
    void RefuseNextSends(int n) override { lib->refused_transmits = n; }
    void BlockSends(std::chrono::milliseconds block) override { lib->send_block = block; }
    void Unblock() override { lib->Unblock(); }
    std::thread::id ReadThread() override { return lib->read_thread; }
    std::thread::id SendThread() override { return lib->send_thread; }
    void OfferNotification(bool offer) override { lib->ignores_wait = !offer; }
    void FailFlush(Error err) override { lib->clear_error = err; }
    std::vector<Sent> Written() override {
        std::vector<Sent> out;
        for (const auto& f : lib->Transmitted()) out.push_back({f.ID, f.DataLen, {f.Data, f.Data + 8}});
        return out;
    }
    std::vector<std::string> Order() override {
        std::vector<std::string> out;
        for (const auto& step : lib->Order()) out.push_back(step.rfind("ClearBuffer", 0) == 0 ? "Flush" : "Send");
        return out;
    }
    int Reads() override { return lib->receive_calls; }
    size_t PendingReads() override { return lib->PendingFrames(); }
    bool UsedTheLinksChannel() override {
        return lib->transmit_type == 3 && lib->transmit_index == 2 && lib->transmit_channel == 1 &&
               lib->receive_channel == 1;
    }

    std::chrono::milliseconds ReceiveWait() const override { return 300ms; }
    std::string ReadErrorLog() const override { return "read cxcan error"; }
    std::string NotInitializedText() const override { return "device not initialized"; }
    std::string LoggedId(uint32_t id) const override {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(id));
        return buf;
    }
};

enum class Kind { Pcan, Cxcan };

std::unique_ptr<Vendor> NewVendor(Kind kind) {
    if (kind == Kind::Pcan) return std::make_unique<Pcan>();
    return std::make_unique<Cxcan>();
}

class CanDriver : public ::testing::TestWithParam<Kind> {
protected:
    // Must be declared before v: members are initialised in order of declaration, and v is bound
    // to what this pointer owns.
    std::unique_ptr<Vendor> vendor = NewVendor(GetParam());
    Vendor& v = *vendor;
};

TEST_P(CanDriver, FramesOfOtherLengthsAreRefusedUnsent) {
    auto d = v.Make();
    // Only eight bytes make a request; 7 and 9 are the nearest lengths on either side, and 0 is
    // the empty request.
    for (size_t n : {0u, 7u, 9u}) {
        auto w = d->Write(1, std::vector<uint8_t>(n, 0x11));
        EXPECT_EQ(w.count, 0);
        EXPECT_EQ(w.error, driver::Errors().InvalidDataLength) << n;
    }
    EXPECT_TRUE(v.Written().empty());
}

TEST_P(CanDriver, RequestAndAnswerIdentifiersFollowTheNode) {
    const struct {
        int64_t node;
        // The request goes out on 0x600 plus the node and the answer comes on 0x580 plus the node:
        // node 0x7F gives 0x67F and 0x5FF.
        uint32_t request, answer;
    } rows[] = {{1, 0x601, 0x581}, {0x7F, 0x67F, 0x5FF}, {0, 0x600, 0x580}};
    for (const auto& row : rows) {
        auto fresh = NewVendor(GetParam());
        auto d = fresh->Make();
        // The answer is queued before the request is sent, and Write clears the channel first, so
        // these cases rely on the scripted bindings keeping queued frames through a clear.
        fresh->QueueFrame(row.answer, kAnswer);
        auto w = d->Write(row.node, kRequest);
        ASSERT_FALSE(w.error) << w.error.Message();
        EXPECT_EQ(w.count, 8);
        auto sent = fresh->Written();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, row.request);
        EXPECT_EQ(sent[0].length, 8);
        EXPECT_EQ(sent[0].data, kRequest);
        EXPECT_TRUE(fresh->UsedTheLinksChannel());
        auto r = d->Receive(row.node);
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.count, 8);
        EXPECT_EQ(r.buffer, kAnswer);
    }
}

TEST_P(CanDriver, OtherTrafficIsLoggedAndTheAnswerStillTaken) {
    auto d = v.Make();
    // A CANopen bus carries heartbeats, PDOs, SYNC and EMCY beside the SDO
    // answers, and answers of other nodes.
    const uint32_t traffic[] = {0x701, 0x181, 0x080, 0x081, 0x582};
    // 0x582 is an answer as well, but from node 2, so an exchange with node 1 has to pass over it
    // like the rest.
    for (uint32_t id : traffic) v.QueueFrame(id, {5}, 1);
    v.QueueFrame(0x581, kAnswer);
    LogCapture logs;
    auto w = d->Write(1, kRequest);
    ASSERT_FALSE(w.error) << w.error.Message();
    EXPECT_EQ(w.count, 8);
    EXPECT_EQ(d->Receive(1).buffer, kAnswer);
    auto logged = logs.WithMessage("received message with different ID");
    // One log line for each foreign frame, in the order of arrival; the answer itself is not
    // logged. The assertion also keeps the index into traffic within range in the loop below.
    ASSERT_EQ(logged.size(), std::size(traffic));
    for (size_t i = 0; i < logged.size(); ++i) {
        EXPECT_EQ(logged[i].level, log::Level::Debug);
        EXPECT_EQ(AttrOf(logged[i], "expected"), v.LoggedId(0x581));
        EXPECT_EQ(AttrOf(logged[i], "got"), v.LoggedId(traffic[i]));
    }
}

TEST_P(CanDriver, OnlyAStandardDataFrameIsTheAnswer) {
    // Frames with the answer's identifier that are no 11-bit data frame: a
    // 29-bit identifier 0x581 is another message altogether, and a remote
    // frame asks for data instead of carrying it.
    const struct {
        const char* what;
        bool extended, remote;
    } kinds[] = {{"extended", true, false}, {"remote", false, true}, {"extended remote", true, true}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        auto fresh = NewVendor(GetParam());
        auto d = fresh->Make();
        fresh->QueueFrameOfKind(0x581, {0x4B, 0x41, 0x60, 0x00, 0xEF, 0xBE, 0, 0}, kind.extended, kind.remote);
        LogCapture logs;
        EXPECT_EQ(d->Write(1, kRequest).error, driver::Errors().NoAcknowledge);
        EXPECT_EQ(logs.WithMessage("received frame of another kind").size(), 1u);
        // With the answer after it, the answer is taken.
        fresh->QueueFrameOfKind(0x581, {0x4B, 0x41, 0x60, 0x00, 0xEF, 0xBE, 0, 0}, kind.extended, kind.remote);
        fresh->QueueFrame(0x581, kAnswer);
        ASSERT_FALSE(d->Write(1, kRequest).error);
        EXPECT_EQ(d->Receive(1).buffer, kAnswer);
    }
}

TEST_P(CanDriver, ForeignTrafficDoesNotStretchTheDeadline) {
    auto d = v.Make();
    for (int i = 0; i < 1000; ++i) v.QueueFrame(0x181, {});
    WriteResult w;
    auto took = TimeOf([&] { w = d->Write(1, kRequest); });
    EXPECT_EQ(w.error, driver::Errors().NoAcknowledge);
    // Three times the default 300 ms deadline: room for a slow machine, but not for a pause after
    // each foreign frame, as 1000 pauses of even 1 ms would take a second.
    EXPECT_LT(took, 900ms);
    // Nothing was queued for Receive.
    EXPECT_EQ(d->Receive(1).error, driver::Errors().NoAcknowledge);
}

TEST_P(CanDriver, NoAnswerEndsAtTheDeadline) {
    const struct {
        std::chrono::nanoseconds timeout;
        // Zero falls back to 300 ms, while any other timeout is used as given, here a full second.
        std::chrono::milliseconds expected;
    } rows[] = {{0ns, 300ms}, {1s, 1000ms}};
    for (const auto& row : rows) {
        auto d = v.Make(row.timeout);
        WriteResult w;
        auto took = TimeOf([&] { w = d->Write(1, kRequest); });
        EXPECT_EQ(w.error, driver::Errors().NoAcknowledge);
        EXPECT_EQ(w.count, 0);
        EXPECT_ABOUT(took, row.expected);
    }
}

// Waiting for an answer that does not come: on the library's notification
// where it has one, else polled back to back for a moment and then with
// sleeps; never back to back for the whole wait, which burnt a core.
TEST_P(CanDriver, ASilentNodeIsWaitedForWithoutSpinning) {
    const struct {
        bool notification;
        int fewest_reads, most_reads;
    } rows[] = {
        {true, 1, 4},
        // 1 ms back to back (some 20000 reads of the script at most), then
        // about one read per millisecond; back to back for 300 ms would be
        // millions, and at least 300000 under the sanitizers.
        {false, 100, 50000},
    };
    for (const auto& row : rows) {
        auto fresh = NewVendor(GetParam());
        fresh->OfferNotification(row.notification);
        auto d = fresh->Make();
        WriteResult w;
        auto took = TimeOf([&] { w = d->Write(1, kRequest); });
        EXPECT_EQ(w.error, driver::Errors().NoAcknowledge) << row.notification;
        EXPECT_ABOUT(took, 300ms);
        EXPECT_GE(fresh->Reads(), row.fewest_reads) << row.notification;
        EXPECT_LE(fresh->Reads(), row.most_reads) << row.notification;
    }
}

TEST_P(CanDriver, AnAnswerThatComesWhileTheWriteWaitsIsTakenAtOnce) {
    for (bool notification : {true, false}) {
        auto fresh = NewVendor(GetParam());
        fresh->OfferNotification(notification);
        auto d = fresh->Make();
        std::thread drive([&] {
            std::this_thread::sleep_for(50ms);
            fresh->QueueFrame(0x581, kAnswer);
        });
        WriteResult w;
        auto took = TimeOf([&] { w = d->Write(1, kRequest); });
        drive.join();
        ASSERT_FALSE(w.error) << notification << ": " << w.error.Message();
        EXPECT_EQ(d->Receive(1).buffer, kAnswer);
        // Not at the end of the answer wait.
        EXPECT_LT(took, 250ms) << notification;
    }
}

TEST_P(CanDriver, TheLengthOfTheAnswerDecidesWhatIsQueuedAndNeverMoreThanEight) {
    const struct {
        uint8_t length;
        size_t queued;
    } rows[] = {{4, 4}, {8, 8}, {0, 0}, {1, 1}, {12, 8}, {255, 8}};
    for (const auto& row : rows) {
        auto fresh = NewVendor(GetParam());
        auto d = fresh->Make();
        fresh->QueueFrame(0x581, kAnswer, row.length);
        auto w = d->Write(1, kRequest);
        ASSERT_FALSE(w.error);
        EXPECT_EQ(w.count, static_cast<int64_t>(row.queued)) << int{row.length};
        auto r = d->Receive(1);
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.count, static_cast<int64_t>(row.queued));
        EXPECT_EQ(r.buffer, std::vector<uint8_t>(kAnswer.begin(), kAnswer.begin() + row.queued));
    }
}

TEST_P(CanDriver, ReceiveWaitsTheVendorsTimeWhateverTheReadTimeout) {
    auto d = v.Make();
    // The setter reports success, but Receive does not follow it: the wait stays at 1000 ms on
    // PCAN and 300 ms on cxcan.
    EXPECT_FALSE(d->SetReadTimeout(100ms));
    ReceiveResult r;
    // No Write came before, so there is no answer to hand out and the whole wait runs.
    auto took = TimeOf([&] { r = d->Receive(1); });
    EXPECT_EQ(r.error, driver::Errors().NoAcknowledge);
    EXPECT_EQ(r.count, 0);
    EXPECT_ABOUT(took, v.ReceiveWait());
}

// The engine's collection may end before the vendor's wait: then nothing
// came in the caller's time, which is no failure of the link.
TEST_P(CanDriver, ReceiveBeforeEndsAtTheCallersTime) {
    auto d = v.Make();
    ReceiveResult r;
    auto took = TimeOf([&] { r = d->ReceiveBefore(1, std::chrono::steady_clock::now() + 50ms); });
    EXPECT_EQ(r.count, 0);
    EXPECT_FALSE(r.error) << r.error.Message();
    EXPECT_LT(took, v.ReceiveWait());
    EXPECT_EQ(v.Make()->AnswerWait(), 300ms);
    EXPECT_EQ(v.Make(1s)->AnswerWait(), 1000ms);
}

TEST_P(CanDriver, AnUninitialisedChannelIsReportedAsNotInitialized) {
    // This error ends the exchange whether or not the binding asks for retries; with retry on, 50
    // ms would have left time for several more reads.
    for (bool retry : {false, true}) {
        auto fresh = NewVendor(GetParam());
        fresh->SetRetry(retry);
        auto d = fresh->Make(50ms);
        // The error carries nothing but its text, so the driver has to recognise the condition by
        // the vendor's wording.
        fresh->QueueError(Error::New(fresh->NotInitializedText()));
        auto w = d->Write(1, kRequest);
        EXPECT_EQ(w.error, driver::Errors().NotInitialized) << retry;
        EXPECT_EQ(fresh->Reads(), 1);
    }
}

TEST_P(CanDriver, OtherReadErrorsEndTheExchangeWithoutRetry) {
    auto d = v.Make();
    Error bad = Error::New("read failed: something");
    v.QueueError(bad);
    // A good answer waits right behind the error. A single read shows that the driver stopped
    // without reaching it.
    v.QueueFrame(0x581, kAnswer);
    auto w = d->Write(1, kRequest);
    EXPECT_EQ(w.error, bad);
    EXPECT_EQ(v.Reads(), 1);
}

TEST_P(CanDriver, WithRetryReadErrorsAreLoggedAndPolledUntilTheDeadline) {
    auto d = v.Make(50ms);
    v.SetRetry(true);
    // Every read fails, so only the deadline can end the exchange, and its result is NoAcknowledge
    // rather than the read error.
    v.FailEveryRead(Error::New("read failed: overrun"));
    LogCapture logs;
    WriteResult w;
    auto took = TimeOf([&] { w = d->Write(3, kRequest); });
    EXPECT_EQ(w.error, driver::Errors().NoAcknowledge);
    EXPECT_ABOUT(took, 50ms);
    auto logged = logs.WithMessage(v.ReadErrorLog());
    // One about every 10 ms.
    EXPECT_GE(logged.size(), 2u);
    // With 50 ms and a read about every 10 ms, some five lines are expected; the bounds allow for
    // a slow machine at the low end and for one read more at the high end.
    EXPECT_LE(logged.size(), 6u);
    // The count checks above do not stop the test, so this assertion guards the access to
    // logged[0].
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0].level, log::Level::Warn);
    EXPECT_EQ(AttrOf(logged[0], "err"), "read failed: overrun");
    // The attribute holds the node given to Write, here 3.
    EXPECT_EQ(AttrOf(logged[0], "no"), "3");
}

TEST_P(CanDriver, WithRetryAnAnswerAfterAReadErrorIsTaken) {
    // Long enough for the driver to pause after the failed read and still reach the answer before
    // the deadline.
    auto d = v.Make(200ms);
    v.SetRetry(true);
    v.QueueError(Error::New("bus trouble"));
    v.QueueFrame(0x581, kAnswer);
    LogCapture logs;
    auto w = d->Write(1, kRequest);
    ASSERT_FALSE(w.error) << w.error.Message();
    EXPECT_EQ(d->Receive(1).buffer, kAnswer);
    auto logged = logs.WithMessage(v.ReadErrorLog());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(AttrOf(logged[0], "err"), "bus trouble");
}

TEST_P(CanDriver, RefusedSendIsReturnedUnchanged) {
    auto d = v.Make();
    Error refused = Error::New("send refused: transmit buffer full");
    v.RefuseSend(refused);
    auto w = d->Write(1, kRequest);
    EXPECT_EQ(w.error, refused);
    EXPECT_EQ(w.count, 0);
    // A send that fails ends the exchange at once: the binding's own error comes back and nothing
    // is read.
    EXPECT_EQ(v.Reads(), 0);
}

TEST_P(CanDriver, AnUnclaimedAnswerIsNotHandedToALaterExchange) {
    auto d = v.Make();
    // The first byte, 0xAA, tells this answer from kAnswer, so the last check shows which exchange
    // Receive served.
    v.QueueFrame(0x581, {0xAA, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_FALSE(d->Write(1, kRequest).error);
    // The engine gave up on that exchange and never received its answer.
    v.QueueFrame(0x581, kAnswer);
    ASSERT_FALSE(d->Write(1, kRequest).error);
    // Had the second Write left the older answer queued, Receive would return the one starting
    // with 0xAA.
    EXPECT_EQ(d->Receive(1).buffer, kAnswer);
}

TEST_P(CanDriver, WhatWaitsBeforeTheRequestIsDroppedFirst) {
    auto d = v.Make();
    v.QueueFrame(0x581, kAnswer);
    ASSERT_FALSE(d->Write(1, kRequest).error);
    // A channel that cannot be cleared still sends.
    v.FailFlush(Error::New("clearing failed"));
    v.QueueFrame(0x581, kAnswer);
    EXPECT_FALSE(d->Write(1, kRequest).error);
    // Both exchanges clear before they send. The second Flush is recorded although it failed, and
    // the Send still follows it.
    EXPECT_EQ(v.Order(), (std::vector<std::string>{"Flush", "Send", "Flush", "Send"}));
}

TEST_P(CanDriver, RuleHasNeitherNodeByteNorChecksum) {
    auto d = v.Make();
    // Asked twice, because the rule has to stay the same from one call to the next.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(d->GetRule().WithNO);
        EXPECT_FALSE(d->GetRule().WithCHK);
    }
}

// Through the exchange engine: the vendor's send runs on the link's writer
// thread, which bounds it with the write's 2-second limit, and the answer is
// polled on the caller's thread.
TEST_P(CanDriver, TheEngineSendsOnItsWriterAndPollsForTheAnswerOnTheCallersThread) {
    auto adapter = link::handler::NewAdapter(v.Make());
    v.QueueFrame(0x581, kAnswer);
    auto value = adapter->RInt(link::util::Deadline::After(5s), 1, link::types::DataType("Unsigned16"), 0x604100);
    ASSERT_TRUE(value.ok()) << value.error().Message();
    EXPECT_EQ(*value, 0x0237);
    EXPECT_EQ(v.ReadThread(), std::this_thread::get_id());
    EXPECT_NE(v.SendThread(), std::this_thread::get_id());
    EXPECT_NE(v.SendThread(), std::thread::id());

    // A send that does not return: "operation timeout" after the write's limit.
    v.BlockSends(10s);
    Result<int64_t> blocked = int64_t{0};
    auto took = TimeOf([&] {
        blocked = adapter->RInt(link::util::Deadline::After(5s), 1, link::types::DataType("Unsigned16"), 0x604100);
    });
    v.Unblock();
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), driver::Errors().OperationTimeout);
    EXPECT_ABOUT(took, 2000ms);
    EXPECT_FALSE(adapter->Close());
}

// A request to many nodes at once (the tool's bus scan): after one flush, the
// frame once for each node, then the first standard data frame of each of
// those nodes is its answer.
TEST_P(CanDriver, ARequestToManyGoesToEachNodeAndTheFirstAnswerOfEachIsTaken) {
    auto d = v.Make();
    ASSERT_TRUE(d->SendsToMany());
    const std::vector<int64_t> nodes = {1, 5, 9};
    const std::vector<uint8_t> other = {0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x02, 0x00};
    ASSERT_FALSE(d->SendToEach(nodes, kRequest, std::chrono::steady_clock::time_point::max()));
    EXPECT_EQ(v.Order(), (std::vector<std::string>{"Flush", "Send", "Send", "Send"}));
    auto sent = v.Written();
    ASSERT_EQ(sent.size(), 3u);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].id, 0x600u + nodes[i]);
        EXPECT_EQ(sent[i].data, kRequest);
    }
    v.QueueFrame(0x585, kAnswer);
    v.QueueFrame(0x181, {1});                      // other traffic
    v.QueueFrameOfKind(0x589, other, true, false);  // an extended frame is no answer
    v.QueueFrame(0x585, other);                    // a second answer of node 5
    v.QueueFrame(0x581, {0x4F, 0x00, 0x10, 0x00}, 4);
    Result<std::vector<driver::NodeAnswer>> got = Result<std::vector<driver::NodeAnswer>>(Error::New("not run"));
    auto took = TimeOf([&] { got = d->CollectAnswers(nodes, std::chrono::steady_clock::time_point::max()); });
    ASSERT_TRUE(got.ok()) << got.error().Message();
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ((*got)[0].no, 5);
    EXPECT_EQ((*got)[0].answer, kAnswer);
    EXPECT_EQ((*got)[1].no, 1);
    EXPECT_EQ((*got)[1].answer, (std::vector<uint8_t>{0x4F, 0x00, 0x10, 0x00}));
    // Node 9 stayed silent: the whole answer wait.
    EXPECT_ABOUT(took, 300ms);

    // When every node has answered, the collection ends at once.
    ASSERT_FALSE(d->SendToEach(nodes, kRequest, std::chrono::steady_clock::time_point::max()));
    for (int64_t n : nodes) v.QueueFrame(static_cast<uint32_t>(0x580 + n), kAnswer);
    took = TimeOf([&] { got = d->CollectAnswers(nodes, std::chrono::steady_clock::time_point::max()); });
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->size(), 3u);
    EXPECT_LT(took, 150ms);
}

TEST_P(CanDriver, ARefusedSendToManyIsTriedAgainUntilTheAdapterTakesNoneForAWhile) {
    {
        // A transmit queue that is full for a moment.
        auto d = v.Make();
        v.RefuseNextSends(3);
        EXPECT_FALSE(d->SendToEach(std::vector<int64_t>{1, 2, 3}, kRequest, std::chrono::steady_clock::time_point::max()));
        EXPECT_EQ(v.Written().size(), 3u);
    }
    auto fresh = NewVendor(GetParam());
    auto d = fresh->Make();
    const Error refused = Error::New("refused");
    fresh->RefuseSend(refused);
    Error err;
    auto took = TimeOf([&] { err = d->SendToEach(std::vector<int64_t>{1, 2, 3}, kRequest, std::chrono::steady_clock::time_point::max()); });
    EXPECT_EQ(err, refused);
    EXPECT_ABOUT(took, 100ms);
    // And never past the caller's bound.
    took = TimeOf([&] { err = d->SendToEach(std::vector<int64_t>{1, 2, 3}, kRequest, std::chrono::steady_clock::now() + 20ms); });
    EXPECT_EQ(err, refused);
    EXPECT_LT(took, 80ms);
}

TEST_P(CanDriver, AReadErrorEndsTheCollectionOfManyAnswers) {
    auto d = v.Make();
    ASSERT_FALSE(d->SendToEach(std::vector<int64_t>{1, 2}, kRequest, std::chrono::steady_clock::time_point::max()));
    v.QueueFrame(0x581, kAnswer);
    v.QueueError(Error::New(v.NotInitializedText()));
    auto got = d->CollectAnswers(std::vector<int64_t>{1, 2}, std::chrono::steady_clock::time_point::max());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), driver::Errors().NotInitialized);
}

// The lambda names the instances, so a failure reads as Pcan or Cxcan instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(Vendors, CanDriver, ::testing::Values(Kind::Pcan, Kind::Cxcan),
                         [](const auto& info) { return info.param == Kind::Pcan ? "Pcan" : "Cxcan"; });

// What only one vendor's driver does.

TEST(PcanDriver, TheRequestIsAStandardDataFrame) {
    Pcan v;
    // The timeout is spelled out because default arguments belong to the static type, and only the
    // one declared in Vendor has a default.
    auto d = v.Make(0ns);
    v.lib->QueueFrame(0x581, kAnswer);
    ASSERT_FALSE(d->Write(1, kRequest).error);
    auto sent = v.lib->Written();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].MSGTYPE, 0);
}

TEST(PcanDriver, DrainResetsTheChannelAndOnlyWarnsOnFailure) {
    Pcan v;
    auto d = v.Make(0ns);
    EXPECT_FALSE(d->Drain());
    v.lib->reset_error = Error::New("CAN_Reset failed: x");
    // Capturing starts after the successful Drain, so the one line expected below belongs to the
    // failing one.
    LogCapture logs;
    // A failed reset does not reach the caller as an error; the warning is its only trace.
    EXPECT_FALSE(d->Drain());
    EXPECT_EQ(v.lib->Order(), (std::vector<std::string>{"Reset", "Reset"}));
    auto logged = logs.WithMessage("failed to reset channel");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, log::Level::Warn);
    EXPECT_EQ(AttrOf(logged[0], "err"), "CAN_Reset failed: x");
}

TEST(PcanDriver, CloseReleasesTheReceiveEventAndUninitialisesTheChannel) {
    Pcan v;
    auto d = v.Make(0ns);
    v.lib->uninitialize_error = Error::New("CAN_Uninitialize failed: y");
    EXPECT_FALSE(v.lib->event->released);
    EXPECT_EQ(d->Close(), v.lib->uninitialize_error);
    EXPECT_TRUE(v.lib->event->released);
    EXPECT_EQ(v.lib->uninitialized, std::vector<driver::pcan::TPCANHandle>{Pcan::kChannel});
}

TEST(PcanDriver, AReadThatRecoveredFromABusErrorIsFollowedByAReadNotByAWait) {
    Pcan v;
    v.lib->raise_on_queue = false;
    auto d = v.Make(200ms);
    v.lib->QueueRecovery();
    v.lib->QueueFrame(0x581, kAnswer);
    WriteResult w;
    auto took = TimeOf([&] { w = d->Write(1, kRequest); });
    ASSERT_FALSE(w.error) << w.error.Message();
    EXPECT_EQ(d->Receive(1).buffer, kAnswer);
    EXPECT_LT(took, 150ms);
    EXPECT_EQ(v.lib->event->waits, 0);
}

TEST(PcanDriver, WithoutAReceiveEventOrWhenItFailsTheChannelIsPolled) {
    const struct {
        bool offered, fails;
        const char* logged;
    } rows[] = {
        {false, false, "no PCAN receive event, polling the channel"},
        {true, true, "PCAN receive event failed, polling the channel"},
    };
    for (const auto& row : rows) {
        Pcan v;
        v.lib->offers_event = row.offered;
        v.lib->event->fails = row.fails;
        LogCapture logs;
        auto d = v.Make(0ns);
        WriteResult w;
        auto took = TimeOf([&] { w = d->Write(1, kRequest); });
        EXPECT_EQ(w.error, driver::Errors().NoAcknowledge);
        EXPECT_ABOUT(took, 300ms);
        EXPECT_GE(v.lib->read_calls, 100) << row.logged;
        EXPECT_EQ(logs.Count(row.logged), 1u);
        // A failed event is not waited on again.
        EXPECT_LE(v.lib->event->waits, 1);
    }
}

TEST(CxcanDriver, OnlyCan1AndCan2AreChannels) {
    const struct {
        const char* port;
        int channel;  // -1: refused
    } rows[] = {{"CAN1", 0}, {"CAN2", 1}, {"can1", -1}, {"CAN3", -1}, {"CAN1 ", -1}, {"", -1}};
    // Port names must match exactly: lower case, a trailing space or an empty name is refused.
    for (const auto& row : rows) {
        auto l = std::make_shared<FakeCxcanLib>();
        driver::cxcan::Driver d(
            l, std::make_shared<const driver::cxcan::Config>(driver::cxcan::Config{4, 0, row.port, 500000, 0ns}));
        // Queued for the refused ports too, so their error cannot come from a missing answer.
        l->QueueFrame(0x581, kAnswer);
        // The port is judged here and not in the constructor, which takes any name. A refused one
        // ends Write before the channel is cleared or anything is sent.
        auto w = d.Write(1, kRequest);
        if (row.channel < 0) {
            EXPECT_EQ(w.error.Message(), "invalid can port") << row.port;
            EXPECT_TRUE(l->Transmitted().empty()) << row.port;
            EXPECT_TRUE(l->Order().empty()) << row.port;
        } else {
            ASSERT_FALSE(w.error) << row.port;
            EXPECT_EQ(l->transmit_channel, static_cast<uint32_t>(row.channel));
            EXPECT_EQ(l->receive_channel, static_cast<uint32_t>(row.channel));
        }
    }
}

TEST(CxcanDriver, TheRequestRecordAndTheReadWait) {
    Cxcan v;
    auto d = v.Make(0ns);
    v.lib->QueueFrame(0x581, kAnswer);
    ASSERT_FALSE(d->Write(1, kRequest).error);
    auto sent = v.lib->Transmitted();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].SendType, 0);
    EXPECT_EQ(sent[0].RemoteFlag, 0);
    EXPECT_EQ(sent[0].ExternFlag, 0);
    EXPECT_EQ(sent[0].TimeStamp, 0u);
    EXPECT_EQ(sent[0].TimeFlag, 0);
    // The receive waits for the time the answer has left.
    EXPECT_GT(v.lib->last_wait_ms, 250);
    EXPECT_LE(v.lib->last_wait_ms, 300);
}

TEST(CxcanDriver, CloseGivesUpTheAdapterOnceAndDrainDoesNothing) {
    auto lib = std::make_shared<FakeCxcanLib>();
    driver::cxcan::Driver d(
        lib, std::make_shared<const driver::cxcan::Config>(driver::cxcan::Config{4, 7, "CAN2", 500000, 0ns}));
    EXPECT_FALSE(d.Drain());
    // Unlike the PCAN driver, which resets its channel on Drain, this one leaves the binding
    // untouched.
    EXPECT_TRUE(lib->Order().empty());
    lib->close_error = Error::New("failed to close device: type=4, index=7");
    EXPECT_EQ(d.Close(), lib->close_error);
    // The first Close counts even though it failed: the second reports no error and does not reach
    // the binding, so closes stays at 1.
    EXPECT_FALSE(d.Close());
    EXPECT_EQ(lib->closes, 1);
    EXPECT_EQ(lib->close_type, 4u);
    EXPECT_EQ(lib->close_index, 7u);
}

}  // namespace
}  // namespace tarvel::testing
