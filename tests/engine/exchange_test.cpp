#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "support/fake_driver.h"
#include "driver/errors.h"
#include "link/handler/adapter.h"

namespace tarvel::link::handler {
namespace {

using namespace std::chrono_literals;
using tarvel::testing::FakeDriver;
using tarvel::testing::Frame;
using tarvel::testing::Hex;
using tarvel::testing::LogCapture;

// Node, function code, index with its low byte first, sub-index, four data bytes, checksum. The
// checksum brings the sum of all ten bytes to 0 modulo 256: 01+40+41+60 is E2, and 100-E2 is 1E.
const Frame kReadStatusword = Hex("01 40 41 60 00 00 00 00 00 1E");
const Frame kStatuswordAnswer = Hex("01 4B 41 60 00 37 02 00 00 DA");

// The adapter is handed the driver itself; fake is only a borrowed pointer to it and must not be
// used once the adapter is gone.
struct Fixture {
    FakeDriver* fake;
    std::unique_ptr<Adapter> adapter;
};

Fixture Make(driver::DriverRule rule = {true, true}) {
    auto fake = std::make_unique<FakeDriver>(rule);
    FakeDriver* raw = fake.get();
    return {raw, NewAdapter(std::move(fake))};
}

TEST(Exchange, AnswerInPiecesIsJoined) {
    auto f = Make();
    f.fake->Answer({Hex("01 4B 41 60"), Hex("00 37 02 00 00 DA")});
    Exchange ex = f.adapter->wBytesAndCheck(1, kReadStatusword);
    EXPECT_TRUE(Is(ex.error, driver::Errors().InvalidStatus));  // a read code; the read transfer clears this
    EXPECT_EQ(ex.answer, kStatuswordAnswer);
    EXPECT_EQ(ex.Send(),
              "014041600000000000"
              "1e");
    EXPECT_EQ(ex.Recv(),
              "014b416000370200"
              "00da");
}

TEST(Exchange, BadAnswers) {
    const struct Row {
        const char* what;
        std::vector<Frame> pieces;
        std::string want;
        bool flushed;
    } rows[] = {
        {"12 bytes in 8 + 4", {Hex("01 4B 41 60 00 37 02 00"), Hex("00 DA 00 00")}, "invalid data length", true},
        {"9 bytes then silence", {Hex("01 4B 41 60 00 37 02 00 00")}, "invalid data length", true},
        {"silence", {}, "no acknowledge from device", false},
        // Every answer that fails a check may be out of step with the
        // requests (a late answer, noise, a duplicate): the link is flushed.
        {"wrong checksum 05", {Hex("01 4B 41 60 00 37 02 00 00 05")}, "invalid checksum\n5", true},
        {"wrong checksum 5A", {Hex("01 4B 41 60 00 37 02 00 00 5A")}, "invalid checksum\n5A", true},
        {"other node", {tarvel::testing::WithChecksum(Hex("02 4B 41 60 00 37 02 00 00"))}, "invalid id", true},
        {"other index", {tarvel::testing::WithChecksum(Hex("01 4B 40 60 00 37 02 00 00"))}, "invalid address", true},
        {"other sub-index",
         {tarvel::testing::WithChecksum(Hex("01 4B 41 60 01 37 02 00 00"))},
         "invalid sub index",
         true},
        {"read code to the default check", {kStatuswordAnswer}, "invalid status", true},
        {"abort", {Hex("01 80 41 60 00 00 00 02 06 D6")}, "0x06020000", false},
        {"write accepted", {tarvel::testing::WithChecksum(Hex("01 60 41 60 00 00 00 00 00"))}, "", false},
    };
    // A new capture and a new adapter for each row keep leftover bytes and flush lines of one row
    // out of the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture logs;
        auto f = Make();
        f.fake->Answer(row.pieces);
        Exchange ex = f.adapter->wBytesAndCheck(1, kReadStatusword);
        // A checksum error carries the received byte in hex without a leading zero, so 05 gives
        // "5" on its second line; the right byte here would be DA.
        EXPECT_EQ(ex.error.Message(), row.want);
        // Silence leaves nothing to drop, and an abort or an acceptance is a well-formed answer to
        // this very request, so those rows expect no flush.
        EXPECT_EQ(logs.With("flush buffer....").size(), row.flushed ? 1u : 0u);
    }
}

TEST(Exchange, TooLongAnswerIsLoggedWithItsBytes) {
    LogCapture logs;
    auto f = Make();
    f.fake->Answer({Hex("01 4B 41 60 00 37 02 00"), Hex("00 DA 00 00")});
    Exchange ex = f.adapter->wBytesAndCheck(1, kReadStatusword);
    ASSERT_TRUE(Is(ex.error, driver::Errors().InvalidDataLength));
    auto lines = logs.With("wBytesAndCheck");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, log::Level::Error);
    EXPECT_EQ(lines[0].attrs.at(0).key, "ack");
    EXPECT_EQ(lines[0].attrs.at(0).value, "014b41600037020000da0000");
    EXPECT_EQ(lines[0].attrs.at(1).key, "dataLength");
    // This is the length a frame must have, not the length received: ack shows twelve bytes.
    EXPECT_EQ(lines[0].attrs.at(1).value, "10");
    auto flush = logs.With("flush buffer....");
    ASSERT_EQ(flush.size(), 1u);
    EXPECT_EQ(flush[0].attrs.at(0).value, "invalid data length");
    // The flush reads with 100 ms and restores 300 ms.
    const auto timeouts = f.fake->Timeouts();
    ASSERT_EQ(timeouts.size(), 2u);
    EXPECT_EQ(timeouts[0], std::chrono::nanoseconds(100ms));
    EXPECT_EQ(timeouts[1], std::chrono::nanoseconds(300ms));
}

TEST(Exchange, JoinedChecksumErrorMatchesTheSharedValue) {
    auto f = Make();
    f.fake->Answer({Hex("01 4B 41 60 00 37 02 00 00 05")});
    Exchange ex = f.adapter->wBytesAndCheck(1, kReadStatusword);
    // The message has the received byte joined to it, so callers must match with Is and not by
    // comparing texts.
    EXPECT_TRUE(Is(ex.error, driver::Errors().InvalidChecksum));
}

TEST(Exchange, FlushOnCanLikeDriverEndsInFlushError) {
    LogCapture logs;
    auto f = Make({false, false});
    // CAN drivers report silence as an error of their own.
    f.fake->silence_error = driver::Errors().NoAcknowledge;
    // The second argument is the reason for the flush; it only shows up in the log line, while the
    // returned error wraps what the driver reported.
    Error flushed = f.adapter->flush(1, driver::Errors().InvalidId);
    EXPECT_EQ(flushed.Message(), "flush error: no acknowledge from device");
    EXPECT_TRUE(Is(flushed, driver::Errors().NoAcknowledge));
    auto lines = logs.With("flush error");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, log::Level::Error);
    EXPECT_EQ(lines[0].attrs.at(0).value, "no acknowledge from device");
    EXPECT_EQ(logs.With("flush buffer....").at(0).attrs.at(0).value, "invalid id");
}

TEST(Exchange, SilenceOnCanLikeDriverIsTheDriversError) {
    auto f = Make({false, false});
    f.fake->silence_error = driver::Errors().NoAcknowledge;
    f.fake->Answer({});
    // This frame has eight bytes: kReadStatusword without its leading node byte and without its
    // trailing checksum.
    Exchange ex = f.adapter->wBytesAndCheck(1, Hex("40 41 60 00 00 00 00 00"));
    EXPECT_TRUE(Is(ex.error, driver::Errors().NoAcknowledge));
}

TEST(Exchange, ReceiveErrorFailsTheExchange) {
    auto f = Make();
    // The three bytes arrive together with an error. The error wins, and the partial answer is
    // dropped instead of being judged as too short.
    f.fake->Answer({Hex("01 4B 41")}, Error::New("Port has been closed: bad file descriptor"));
    Exchange ex = f.adapter->wBytesAndCheck(1, kReadStatusword);
    EXPECT_EQ(ex.error.Message(), "Port has been closed: bad file descriptor");
    EXPECT_TRUE(ex.answer.empty());
}

TEST(Exchange, NeverSilentLinkIsBounded) {
    LogCapture logs;
    auto f = Make();
    f.fake->never_silent = true;
    f.fake->never_silent_pause = 1ms;
    Exchange ex = f.adapter->wBytesAndCheck(1, kReadStatusword);
    // The first ten bytes form an answer: 55 55 ... is judged, and its checksum is wrong.
    EXPECT_TRUE(Is(ex.error, driver::Errors().InvalidChecksum));
    Error flushed = f.adapter->flush(1, driver::Errors().InvalidId);
    EXPECT_EQ(flushed.Message(), "flush error: link did not fall silent");
}

TEST(Exchange, NeverSilentLinkInOddPiecesEndsInInvalidDataLength) {
    LogCapture logs;
    auto f = Make();
    f.fake->never_silent = true;
    f.fake->never_silent_piece = 3;  // 3, 6, 9, 12, ... never exactly ten
    f.fake->never_silent_pause = 1ms;
    Exchange ex = f.adapter->wBytesAndCheck(1, kReadStatusword);
    EXPECT_TRUE(Is(ex.error, driver::Errors().InvalidDataLength));
    // What one collection keeps is bounded; the rest was read and dropped.
    EXPECT_EQ(ex.answer.size(), kMaxKeptAnswerBytes);
    // The flush had no time left: the collection's time is the exchange's, flush included.
    EXPECT_EQ(logs.With("flush error").size(), 1u);
}

// How long an exchange collects on a link that never falls silent: its
// answer wait and a second more, or until a second past its caller's
// deadline when that comes sooner; the flush after the bad answer included.
TEST(Exchange, CollectionTimeIsBounded) {
    const struct Row {
        const char* what;
        std::chrono::milliseconds answer_wait;
        std::optional<std::chrono::milliseconds> deadline;
        std::chrono::milliseconds at_least, below;
    } rows[] = {
        {"answer wait 300 ms", 300ms, std::nullopt, 1000ms, 2500ms},
        {"answer wait 2 s", 2000ms, std::nullopt, 2500ms, 5000ms},
        {"answer wait 2 s, deadline in 100 ms", 2000ms, 100ms, 900ms, 2400ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture logs;
        auto f = Make();
        f.fake->answer_wait = row.answer_wait;
        // An answer that dribbles in: 9 bytes, 2 bytes, then one byte every 250 ms.
        f.fake->Answer({Frame(9, 0x01), Frame(2, 0x02)});
        f.fake->never_silent = true;
        f.fake->never_silent_piece = 1;
        f.fake->never_silent_pause = 250ms;
        const util::Deadline ctx = row.deadline ? util::Deadline::After(*row.deadline) : util::Deadline::Never();
        const auto start = std::chrono::steady_clock::now();
        Exchange ex = f.adapter->wBytesAndCheck(1, kReadStatusword, {}, ctx);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(Is(ex.error, driver::Errors().InvalidDataLength)) << ex.error.Message();
        EXPECT_GE(took, row.at_least);
        EXPECT_LT(took, row.below);
    }
}

TEST(Exchange, BlockedWriteTimesOutAndNothingWritesBesideIt) {
    auto f = Make();
    f.fake->write_block = 4500ms;
    f.fake->Answer({kStatuswordAnswer});
    const auto start = std::chrono::steady_clock::now();
    Exchange ex = f.adapter->wBytes(1, kReadStatusword);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(Is(ex.error, driver::Errors().OperationTimeout));
    EXPECT_EQ(ex.Recv(), "");
    EXPECT_GE(waited, 1500ms);
    EXPECT_LT(waited, 4000ms);
    // The first write is still blocked: the next exchange waits its own limit and fails too.
    f.fake->write_block = 0ms;
    Exchange second = f.adapter->wBytes(1, kReadStatusword);
    EXPECT_TRUE(Is(second.error, driver::Errors().OperationTimeout));
    EXPECT_EQ(f.fake->ConcurrentWritesSeen(), 1);
    // Once it has finished, the link works again.
    std::this_thread::sleep_for(1000ms);
    f.fake->Answer({kStatuswordAnswer});
    Exchange third = f.adapter->wBytes(1, kReadStatusword);
    EXPECT_FALSE(third.error) << third.error.Message();
}

TEST(Exchange, CloseEndsAStuckWrite) {
    auto f = Make();
    f.fake->write_block = 10000ms;
    std::thread exchange([&] {
        Exchange ex = f.adapter->wBytes(1, kReadStatusword);
        EXPECT_TRUE(ex.error);
    });
    // Gives the other thread time to get into the blocked write before Close is called.
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(f.adapter->Close());
    // The bound is below the write's own limit of about 2 s, so Close must end the write and not
    // just outwait it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    // The thread uses f by reference, so it has to end before f does.
    exchange.join();
    EXPECT_TRUE(f.fake->Closed());
    // After Close every exchange fails with the driver's error.
    Exchange after = f.adapter->wBytes(1, kReadStatusword);
    EXPECT_EQ(after.error.Message(), "Port has been closed: closed");
}

}  // namespace
}  // namespace tarvel::link::handler
