#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "support/fake_driver.h"
#include "driver/errors.h"
#include "link/handler/adapter.h"
#include "link/util/transfer_log.h"

namespace tarvel::link::handler {
namespace {

using namespace std::chrono_literals;
using tarvel::testing::FakeDriver;
using tarvel::testing::Frame;
using tarvel::testing::Hex;
using tarvel::testing::HexText;
using tarvel::testing::LogCapture;
using tarvel::testing::WithChecksum;
using types::DataType;

// A deadline counts from the moment it is made, so each call gets its own; 5 s also leaves room
// for the two-second wait after a restart command.
util::Deadline Fresh() { return util::Deadline::After(5s); }

// The adapter takes over the driver, so fake is valid only as long as the adapter lives.
struct Fixture {
    FakeDriver* fake;
    std::unique_ptr<Adapter> adapter;
};

Fixture Make() {
    auto fake = std::make_unique<FakeDriver>();
    // Taken before the move, which leaves the unique_ptr empty.
    FakeDriver* raw = fake.get();
    return {raw, NewAdapter(std::move(fake))};
}

// A read answer of node 1 for 0x6041:00 with the given function code and data bytes.
Frame ReadAnswer(uint8_t fn, Frame data) {
    Frame nine = {0x01, fn, 0x41, 0x60, 0x00};
    // Pads short data with zeros to the four data bytes of a frame: {37, 02} becomes 37 02 00 00.
    data.resize(4, 0);
    nine.insert(nine.end(), data.begin(), data.end());
    return WithChecksum(nine);
}

// The answer code gives the number of value bytes (4F one, 4B two, 43 four), and it has to fit the
// type. The type then decides the sign: FF is -1 as Integer8 and 255 as Unsigned8. Bytes are low
// first, so 18 FC FF FF is FFFFFC18, or -1000. With 42 the width comes from the type, and bytes
// beyond it, such as AA BB, are ignored.
TEST(IntegerRead, DecodesByAnswerCode) {
    const struct Row {
        uint8_t fn;
        Frame data;
        const char* type;
        int64_t value;
        const char* error;
    } rows[] = {
        {0x4B, {0x37, 0x02}, "Unsigned16", 567, ""},
        {0x4F, {0xFF}, "Integer8", -1, ""},
        {0x4F, {0xFF}, "Unsigned8", 255, ""},
        {0x4F, {0xFF}, "Integer32", 0, "invalid data length"},
        {0x43, {0x00, 0x01}, "Integer16", 0, "invalid data length"},
        {0x43, {0x18, 0xFC, 0xFF, 0xFF}, "Integer32", -1000, ""},
        {0x43, {0xFF, 0xFF, 0xFF, 0xFF}, "Unsigned32", 4294967295LL, ""},
        // Codes that carry no value of the object fail instead of reading as 0.
        {0x60, {}, "Unsigned16", 0, "invalid function code"},
        {0x41, {0x08}, "Unsigned16", 0, "invalid function code"},
        {0x20, {}, "Integer32", 0, "invalid function code"},
        {0x4A, {0x37, 0x02}, "Unsigned16", 0, "invalid function code"},
        // 0x42: expedited without a size; the type gives it.
        {0x42, {0x12}, "Unsigned16", 18, ""},
        {0x42, {0x37, 0x02, 0xAA, 0xBB}, "Unsigned16", 567, ""},
        {0x42, {0xFE, 0xAA}, "Integer8", -2, ""},
        {0x42, {0x18, 0xFC, 0xFF, 0xFF}, "Integer32", -1000, ""},
        {0x4B, {0x01, 0x00}, "Bogus", 0, "invalid data type"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " fn " + std::to_string(row.fn));
        auto f = Make();
        f.fake->Answer({ReadAnswer(row.fn, row.data)});
        Result<int64_t> got = f.adapter->RInt(Fresh(), 1, DataType(row.type), 0x604100);
        // Holds for the row with the unknown type too: that type is refused only after the
        // exchange.
        ASSERT_EQ(f.fake->Writes().size(), 1u);
        EXPECT_EQ(HexText(f.fake->Writes()[0]), "01 40 41 60 00 00 00 00 00 1E");
        if (*row.error) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().Message(), row.error);
        } else {
            ASSERT_TRUE(got.ok()) << got.error().Message();
            EXPECT_EQ(*got, row.value);
        }
    }
}

TEST(IntegerRead, AbortAndEngineErrorsPassThrough) {
    auto f = Make();
    // The abort code sits in the data bytes, low byte first: 00 00 02 06 reads as 0x06020000.
    f.fake->Answer({Hex("01 80 41 60 00 00 00 02 06 D6")});
    auto got = f.adapter->RInt(Fresh(), 1, DataType("Unsigned16"), 0x604100);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message(), "0x06020000");
    // The same adapter is used again: an abort ends the transfer, not the link.
    f.fake->Answer({});
    got = f.adapter->RInt(Fresh(), 1, DataType("Unsigned16"), 0x604100);
    EXPECT_TRUE(Is(got.error(), driver::Errors().NoAcknowledge));
}

// The type picks the code (2F, 2B or 23 for one, two or four bytes) but does not cut the value: -1
// as Unsigned16 still fills all four data bytes with FF. Bits above the low 32 are dropped, so
// 0x100000001 goes out as 01 00 00 00.
TEST(IntegerWrite, FramesCarryTheLow32BitsWithTheTypesCode) {
    const struct Row {
        const char* type;
        int64_t od;
        int64_t value;
        const char* frame;
    } rows[] = {
        {"Unsigned16", 0x604000, 0x0F, "01 2B 40 60 00 0F 00 00 00 25"},
        {"Unsigned16", 0x604000, -1, "01 2B 40 60 00 FF FF FF FF 35"},
        {"Integer32", 0x607A00, -1000, "01 23 7A 60 00 18 FC FF FF F0"},
        {"Integer8", 0x606000, 1, "01 2F 60 60 00 01 00 00 00 0F"},
        {"Unsigned32", 0x608100, 0x1'0000'0001LL, "01 23 81 60 00 01 00 00 00 FA"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.frame);
        auto f = Make();
        Frame request = Hex(row.frame);
        // The acceptance is the request with code 60, its data cleared and its old checksum
        // removed, because WithChecksum appends a new one.
        Frame accept = request;
        accept[1] = 0x60;
        for (int i = 5; i < 9; ++i) accept[i] = 0;
        accept.pop_back();
        f.fake->Answer({WithChecksum(accept)});
        auto got = f.adapter->WInt(Fresh(), 1, row.od, row.value, DataType(row.type));
        ASSERT_TRUE(got.ok()) << got.error().Message();
        // The caller gets back the value it passed in, not the 32 bits that were sent.
        EXPECT_EQ(*got, row.value);
        ASSERT_EQ(f.fake->Writes().size(), 1u);
        Frame sent = f.fake->Writes()[0];
        // Compare all but the checksum, then the checksum is recomputed.
        EXPECT_EQ(HexText(Frame(sent.begin(), sent.end() - 1)), HexText(Frame(request.begin(), request.end() - 1)));
        EXPECT_EQ(sent, WithChecksum(Frame(sent.begin(), sent.end() - 1)));
    }
}

TEST(IntegerWrite, ReadCodeInAnswerIsInvalidStatus) {
    auto f = Make();
    // 4B is a good answer to a read, but a write accepts only 60.
    f.fake->Answer({WithChecksum(Hex("01 4B 40 60 00 00 00 00 00"))});
    auto got = f.adapter->WInt(Fresh(), 1, 0x604000, 6, DataType("Unsigned16"));
    EXPECT_TRUE(Is(got.error(), driver::Errors().InvalidStatus));
}

TEST(IntegerWrite, RestartWaitsTwoSecondsOnlyForTheRestartCommand) {
    const struct Row {
        int64_t value;
        bool waits;
    } rows[] = {{0xAA55, true}, {0x1234, false}};
    // Both rows write to the same object, so only the value 0xAA55 can bring on the wait.
    for (const Row& row : rows) {
        LogCapture logs;
        auto f = Make();
        f.fake->Answer({WithChecksum(Hex("01 60 FF 2F 00 00 00 00 00"))});
        const auto start = std::chrono::steady_clock::now();
        auto got = f.adapter->WInt(Fresh(), 1, 0x2FFF00, row.value, DataType("Unsigned16"));
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(got.ok());
        if (row.waits) {
            // The bounds lie well around the two seconds, to allow for timer slack and a slow
            // machine.
            EXPECT_GE(took, 1500ms);
            EXPECT_LT(took, 4000ms);
            ASSERT_EQ(logs.With("Reboot the MC, wait for 2 seconds, and then get the device number.").size(), 1u);
        } else {
            EXPECT_LT(took, 1000ms);
        }
    }
    // A failed restart write returns without the wait.
    auto f = Make();
    // The drive stays silent, so the restart was not confirmed and there is nothing to wait for.
    f.fake->Answer({});
    const auto start = std::chrono::steady_clock::now();
    auto got = f.adapter->WInt(Fresh(), 1, 0x2FFF00, 0xAA55, DataType("Unsigned16"));
    EXPECT_TRUE(Is(got.error(), driver::Errors().NoAcknowledge));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

TEST(Transfers, PassedDeadlineSendsNothing) {
    auto f = Make();
    const auto past = util::Deadline::After(-1ms);
    auto cancelled = util::Deadline::After(5s);
    cancelled.Cancel();
    // The braces copy both deadlines, so this also relies on a cancelled deadline staying
    // cancelled in its copy.
    for (const auto& ctx : {past, cancelled}) {
        EXPECT_TRUE(Is(f.adapter->RInt(ctx, 1, DataType("Unsigned16"), 0x604100).error(), driver::Errors().CtxDone));
        EXPECT_TRUE(Is(f.adapter->WInt(ctx, 1, 0x604000, 1, DataType("Unsigned16")).error(), driver::Errors().CtxDone));
        EXPECT_TRUE(Is(f.adapter->WTxt(ctx, 1, 0x100800, "x"), driver::Errors().CtxDone));
        EXPECT_TRUE(Is(f.adapter->RTxt(ctx, 1, 0x100800).error(), driver::Errors().CtxDone));
    }
    EXPECT_TRUE(f.fake->Writes().empty());
    EXPECT_TRUE(Is(f.adapter->RInt(Fresh(), 1, DataType(""), 0x604100).error(), driver::Errors().InvalidDataType));
    EXPECT_TRUE(f.fake->Writes().empty());
}

TEST(TextWrite, EightBytesAsTheDriveSeesThem) {
    auto f = Make();
    // The answers are used in order: 60 accepts the opening, then 20 and 30 acknowledge the
    // segments with toggle 0 and 1.
    f.fake->Answer({Hex("01 60 08 10 00 00 00 00 00 87")});
    f.fake->Answer({Hex("01 20 00 00 00 00 00 00 00 DF")});
    f.fake->Answer({Hex("01 30 00 00 00 00 00 00 00 CF")});
    EXPECT_FALSE(f.adapter->WTxt(Fresh(), 1, 0x100800, "ABCDEFGH"));
    const auto w = f.fake->Writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(HexText(w[0]), "01 21 08 10 00 08 00 00 00 BE");
    EXPECT_EQ(HexText(w[1]), "01 00 41 42 43 44 45 46 47 23");
    // 1D is toggle 10, six free bytes shifted left by one (0C) and the last flag 01. Seven less
    // six leaves one byte, 48, the letter H.
    EXPECT_EQ(HexText(w[2]), "01 1D 48 00 00 00 00 00 00 9A");
}

TEST(TextWrite, SegmentCommandBytes) {
    const struct Row {
        size_t length;
        std::vector<uint8_t> commands;
    } rows[] = {
        {0, {0x0F}},  // the closing segment alone
        {1, {0x0D}},
        {7, {0x01}},
        {8, {0x00, 0x1D}},
        {14, {0x00, 0x11}},
        {21, {0x00, 0x10, 0x01}},
        {22, {0x00, 0x10, 0x00, 0x1D}},
    };
    for (const Row& row : rows) {
        auto segments = Adapter::sliceWDATA(std::string(row.length, 'x'));
        ASSERT_EQ(segments.size(), row.commands.size()) << row.length;
        for (size_t i = 0; i < segments.size(); ++i) EXPECT_EQ(segments[i][0], row.commands[i]) << row.length;
    }
    auto last = Adapter::sliceWDATA("ABCDEFGH").back();
    EXPECT_EQ(HexText(Frame(last.begin(), last.end())), "1D 48 00 00 00 00 00 00");
}

TEST(TextWrite, LengthFieldAndEmptyText) {
    auto f = Make();
    f.fake->Answer({WithChecksum(Hex("01 60 08 10 00 00 00 00 00"))});
    f.fake->Answer({WithChecksum(Hex("01 20 00 00 00 00 00 00 00"))});
    EXPECT_FALSE(f.adapter->WTxt(Fresh(), 1, 0x100800, ""));
    ASSERT_EQ(f.fake->Writes().size(), 2u);
    EXPECT_EQ(HexText(f.fake->Writes()[0]), "01 21 08 10 00 00 00 00 00 C6");
    // The closing segment: toggle 0, 7 free bytes, last.
    EXPECT_EQ(HexText(f.fake->Writes()[1]), "01 0F 00 00 00 00 00 00 00 F0");

    auto g = Make();
    g.fake->server = [](const Frame& req) -> std::optional<Frame> {
        Frame ans = {req[0], static_cast<uint8_t>(req[1] == 0x21 ? 0x60 : ((req[1] & 0x10) | 0x20)), 0, 0, 0, 0, 0, 0,
                     0};
        if (req[1] == 0x21) std::copy(req.begin() + 2, req.begin() + 5, ans.begin() + 2);
        return WithChecksum(ans);
    };
    EXPECT_FALSE(g.adapter->WTxt(Fresh(), 1, 0x100800, std::string(300, 'z')));
    const auto w = g.fake->Writes();
    ASSERT_EQ(w.size(), 1u + 43u);
    EXPECT_EQ(HexText(Frame(w[0].begin() + 5, w[0].begin() + 9)), "2C 01 00 00");
}

// Every segment's answer is judged; the first that is not the
// acknowledgement with the segment's toggle ends the write, and no further
// segment is sent.
TEST(TextWrite, EverySegmentAnswerIsChecked) {
    const struct Row {
        const char* what;
        Frame segment_0, segment_1;  // answers; empty: that segment is not reached
        std::string error;
        size_t writes;
    } rows[] = {
        {"abort to the first", WithChecksum(Hex("01 80 08 10 00 20 00 00 08")), {}, "0x08000020", 2},
        {"abort to the last", Hex("01 20 00 00 00 00 00 00 00 DF"), WithChecksum(Hex("01 80 08 10 00 00 00 04 05")),
         "0x05040000", 3},
        {"toggle 1 to toggle 0", Hex("01 30 00 00 00 00 00 00 00 CF"), {}, "invalid function code\nfn 0 h-fn: 3", 2},
        {"toggle 0 to toggle 1", Hex("01 20 00 00 00 00 00 00 00 DF"), Hex("01 20 00 00 00 00 00 00 00 DF"),
         "invalid function code\nfn 1D h-fn: 2", 3},
        {"unknown command",
         WithChecksum(Hex("01 55 00 00 00 00 00 00 00")),
         {},
         "invalid function code\nfn 0 h-fn: 5",
         2},
        {"a write acceptance",
         WithChecksum(Hex("01 60 08 10 00 00 00 00 00")),
         {},
         "invalid function code\nfn 0 h-fn: 6",
         2},
        {"another node", WithChecksum(Hex("02 20 00 00 00 00 00 00 00")), {}, "invalid id", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto f = Make();
        f.fake->Answer({Hex("01 60 08 10 00 00 00 00 00 87")});
        f.fake->Answer({row.segment_0});
        if (!row.segment_1.empty()) f.fake->Answer({row.segment_1});
        Error err = f.adapter->WTxt(Fresh(), 1, 0x100800, "ABCDEFGH");
        EXPECT_EQ(err.Message(), row.error);
        EXPECT_EQ(f.fake->Writes().size(), row.writes);
    }
    // The joined error is both of its parts to a caller that tests for it.
    auto f = Make();
    f.fake->Answer({Hex("01 60 08 10 00 00 00 00 00 87")});
    f.fake->Answer({Hex("01 30 00 00 00 00 00 00 00 CF")});
    EXPECT_TRUE(Is(f.adapter->WTxt(Fresh(), 1, 0x100800, "ABCDEFGH"), driver::Errors().InvalidFunctionCode));
}

TEST(TextWrite, TheEmptyTextsClosingSegmentIsCheckedToo) {
    auto f = Make();
    f.fake->Answer({WithChecksum(Hex("01 60 08 10 00 00 00 00 00"))});
    f.fake->Answer({WithChecksum(Hex("01 80 08 10 00 00 00 07 06"))});
    EXPECT_EQ(f.adapter->WTxt(Fresh(), 1, 0x100800, "").Message(), "0x06070000");
}

TEST(TextWrite, FailedOpeningOrSegmentStops) {
    auto f = Make();
    // The data bytes 02 00 01 06, low byte first, are the abort code 0x06010002.
    f.fake->Answer({WithChecksum(Hex("01 80 08 10 00 02 00 01 06"))});
    EXPECT_EQ(f.adapter->WTxt(Fresh(), 1, 0x100800, "ABCDEFGH").Message(), "0x06010002");
    EXPECT_EQ(f.fake->Writes().size(), 1u);

    auto g = Make();
    g.fake->Answer({Hex("01 60 08 10 00 00 00 00 00 87")});
    g.fake->Answer({});
    EXPECT_TRUE(Is(g.adapter->WTxt(Fresh(), 1, 0x100800, "ABCDEFGH"), driver::Errors().NoAcknowledge));
    // The opening and the first segment went out; after the silence the second segment must not
    // follow.
    EXPECT_EQ(g.fake->Writes().size(), 2u);
}

// The answer 41 announces the length, 8, in its data bytes. Segment requests then alternate 60 and
// 70 and repeat the address, while segment answers use bytes 2 to 8 for text. The last answer, 1D,
// has six free bytes, so only 48 is taken from it.
TEST(TextRead, EightBytesAsTheDriveSendsThem) {
    auto f = Make();
    f.fake->Answer({Hex("01 41 08 10 00 08 00 00 00 9E")});
    f.fake->Answer({Hex("01 00 41 42 43 44 45 46 47 23")});
    f.fake->Answer({Hex("01 1D 48 00 00 00 00 00 00 9A")});
    auto got = f.adapter->RTxt(Fresh(), 1, 0x100800);
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, "ABCDEFGH");
    const auto w = f.fake->Writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(HexText(w[0]), "01 40 08 10 00 00 00 00 00 A7");
    EXPECT_EQ(HexText(w[1]), "01 60 08 10 00 00 00 00 00 87");
    EXPECT_EQ(HexText(w[2]), "01 70 08 10 00 00 00 00 00 77");
}

TEST(TextRead, OpeningAnswers) {
    const struct Row {
        const char* what;
        Frame answer;
        std::string error;
    } rows[] = {
        {"length 0", WithChecksum(Hex("01 41 08 10 00 00 00 00 00")), ""},
        {"expedited 0x43", WithChecksum(Hex("01 43 08 10 00 41 42 43 44")), "invalid function code"},
        {"abort", WithChecksum(Hex("01 80 08 10 00 00 00 02 06")), "0x06020000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto f = Make();
        f.fake->Answer({row.answer});
        auto got = f.adapter->RTxt(Fresh(), 1, 0x100800);
        // One frame in each row: a length of 0 needs no segment request, and the two failures stop
        // before one. The expedited answer is refused even though it carries four bytes of data.
        EXPECT_EQ(f.fake->Writes().size(), 1u);
        if (row.error.empty()) {
            ASSERT_TRUE(got.ok());
            EXPECT_EQ(*got, "");
        } else {
            EXPECT_EQ(got.error().Message(), row.error);
        }
    }
}

TEST(TextRead, LastFlagEndsTheReadAndWrongToggleFails) {
    auto f = Make();
    f.fake->Answer({WithChecksum(Hex("01 41 08 10 00 09 00 00 00"))});  // 9 bytes announced
    f.fake->Answer({WithChecksum(Hex("01 00 61 62 63 64 65 66 67"))});
    f.fake->Answer({WithChecksum(Hex("01 1B 68 69 00 00 00 00 00"))});  // toggle 1, 5 free, last
    auto got = f.adapter->RTxt(Fresh(), 1, 0x100800);
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, "abcdefghi");
    EXPECT_EQ(f.fake->Writes().size(), 3u);

    auto g = Make();
    g.fake->Answer({WithChecksum(Hex("01 41 08 10 00 08 00 00 00"))});
    g.fake->Answer({WithChecksum(Hex("01 80 08 10 00 00 00 02 06"))});
    auto bad = g.adapter->RTxt(Fresh(), 1, 0x100800);
    EXPECT_EQ(bad.error().Message(), "invalid function code\nfn 60 h-fn: 8");
    EXPECT_TRUE(Is(bad.error(), driver::Errors().InvalidFunctionCode));
}

// The opening answer must be this node's, for this object; segment answers
// this node's; and the bytes must be as many as the drive announced.
TEST(TextRead, AnswersThatAreNotThisTextsFail) {
    const Frame kOpen8 = WithChecksum(Hex("01 41 08 10 00 08 00 00 00"));
    const Frame kFirst7 = WithChecksum(Hex("01 00 41 42 43 44 45 46 47"));
    const struct Row {
        const char* what;
        std::vector<Frame> answers;
        std::string error;
        size_t writes;
    } rows[] = {
        {"opening from another node", {WithChecksum(Hex("02 41 08 10 00 08 00 00 00"))}, "invalid id", 1},
        // The late opening answer of a read of 0x1009:00 (10 bytes).
        {"opening for another index", {WithChecksum(Hex("01 41 09 10 00 0A 00 00 00"))}, "invalid address", 1},
        {"opening for another sub-index", {WithChecksum(Hex("01 41 08 10 01 08 00 00 00"))}, "invalid sub index", 1},
        {"abort for another object", {WithChecksum(Hex("01 80 09 10 00 00 00 02 06"))}, "invalid address", 1},
        {"segment from another node", {kOpen8, WithChecksum(Hex("02 00 61 62 63 64 65 66 67"))}, "invalid id", 2},
        {"last flag before the length",
         {kOpen8, WithChecksum(Hex("01 01 41 42 43 44 45 46 47"))},
         "invalid text length",
         2},
        {"more bytes than announced",
         {kOpen8, kFirst7, WithChecksum(Hex("01 1B 48 49 00 00 00 00 00"))},
         "invalid text length",
         3},
        {"no last flag and more bytes",
         {kOpen8, kFirst7, WithChecksum(Hex("01 10 48 49 4A 4B 4C 4D 4E"))},
         "invalid text length",
         3},
        {"an abort to a segment",
         {kOpen8, WithChecksum(Hex("01 80 08 10 00 00 00 02 06"))},
         "invalid function code\nfn 60 h-fn: 8",
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto f = Make();
        for (const Frame& answer : row.answers) f.fake->Answer({answer});
        auto got = f.adapter->RTxt(Fresh(), 1, 0x100800);
        ASSERT_FALSE(got.ok()) << "read as " << *got;
        EXPECT_EQ(got.error().Message(), row.error);
        EXPECT_EQ(f.fake->Writes().size(), row.writes);
    }
}

TEST(TextRead, ALastSegmentWithoutTheFlagThatCompletesTheLengthIsTaken) {
    auto f = Make();
    f.fake->Answer({WithChecksum(Hex("01 41 08 10 00 0E 00 00 00"))});  // 14 bytes
    f.fake->Answer({WithChecksum(Hex("01 00 61 62 63 64 65 66 67"))});
    f.fake->Answer({WithChecksum(Hex("01 10 68 69 6A 6B 6C 6D 6E"))});  // toggle 1, no flag
    auto got = f.adapter->RTxt(Fresh(), 1, 0x100800);
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, "abcdefghijklmn");
    EXPECT_EQ(f.fake->Writes().size(), 3u);
}

TEST(TextRead, ADriveThatNeverEndsTheTextIsStoppedByTheDeadline) {
    auto f = Make();
    // Announces 4 GiB, then answers every segment with seven bytes and no last flag.
    f.fake->server = [](const Frame& req) -> std::optional<Frame> {
        if (req[1] == 0x40) return WithChecksum(Hex("01 41 08 10 00 FF FF FF FF"));
        // The toggle follows the request, 10 for 70 and 00 for 60, so every segment is valid and
        // nothing but the deadline can end the loop.
        Frame ans = {0x01, static_cast<uint8_t>(req[1] == 0x70 ? 0x10 : 0x00), 1, 2, 3, 4, 5, 6, 7};
        return WithChecksum(ans);
    };
    const auto start = std::chrono::steady_clock::now();
    auto got = f.adapter->RTxt(util::Deadline::After(300ms), 1, 0x100800);
    EXPECT_TRUE(Is(got.error(), driver::Errors().CtxDone));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // The opening and at least two segments went out, which shows that the deadline is checked
    // between segments and not just at the start.
    EXPECT_GT(f.fake->Writes().size(), 2u);
}

TEST(TextRead, ZeroAndHighBytesSurvive) {
    auto f = Make();
    f.fake->Answer({WithChecksum(Hex("01 41 08 10 00 03 00 00 00"))});
    f.fake->Answer({WithChecksum(Hex("01 09 00 FF 41 00 00 00 00"))});  // 3 bytes: 4 free, last
    auto got = f.adapter->RTxt(Fresh(), 1, 0x100800);
    ASSERT_TRUE(got.ok());
    // The length is given because a plain C string would end at the first zero byte. The literal
    // is split because A is a hex digit and would otherwise be read as part of the \xFF escape.
    EXPECT_EQ(*got, std::string("\0\xFF"
                                "A",
                                3));
}

// A bus scan on a link that asks one node at a time: node after node, each
// with the shorter answer wait for that transfer only, each answer judged as
// a read's.
TEST(ReadOfEach, OneNodeAfterAnotherWithTheShorterWait) {
    auto f = Make();
    ASSERT_FALSE(f.adapter->SendsToMany());
    f.fake->server = [](const Frame& request) -> std::optional<Frame> {
        if (request[0] == 2) return WithChecksum(Hex("02 43 00 10 00 92 01 02 00"));
        if (request[0] == 3) return WithChecksum(Hex("03 80 00 10 00 00 00 02 06"));
        return std::nullopt;
    };
    const std::vector<int64_t> nodes = {1, 2, 3};
    auto got = f.adapter->RIntOfEach(Fresh(), nodes, DataType("Unsigned32"), 0x100000, 50ms);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].error(), driver::Errors().NoAcknowledge);
    ASSERT_TRUE(got[1].ok()) << got[1].error().Message();
    EXPECT_EQ(*got[1], 0x00020192);
    EXPECT_EQ(got[2].error().Message(), "0x06020000");
    ASSERT_EQ(f.fake->Writes().size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(f.fake->Writes()[i][0], nodes[i]);
    // Each node's transfer has the shorter wait, and every other exchange the usual one.
    EXPECT_EQ(f.fake->Timeouts(), (std::vector<std::chrono::nanoseconds>{50ms, 300ms, 50ms, 300ms, 50ms, 300ms}));
    // A caller whose time is up asks nobody.
    auto late = f.adapter->RIntOfEach(util::Deadline::After(-1s), nodes, DataType("Unsigned32"), 0x100000, 50ms);
    for (const auto& r : late) EXPECT_EQ(r.error(), driver::Errors().CtxDone);
    EXPECT_EQ(f.fake->Writes().size(), 3u);
}

// Collects the records of the two transfer loggers, each of which can be switched on by itself.
class TransferLog : public ::testing::Test {
protected:
    void Install(bool pack, bool ng) {
        // An empty Sink leaves that logger switched off.
        util::SetTransferLoggers(pack ? log::Sink([this](const log::Record& r) { packs.push_back(r); }) : log::Sink(),
                                 ng ? log::Sink([this](const log::Record& r) { ngs.push_back(r); }) : log::Sink());
    }
    // The sinks hold a pointer to this fixture, so they have to be removed before it is destroyed.
    void TearDown() override { util::SetTransferLoggers({}, {}); }
    std::vector<log::Record> packs, ngs;
};

// For a write, the first logger records success and failure alike. The second gets failures only,
// and only when the first is on as well: the row with ng alone expects nothing.
TEST_F(TransferLog, RecordsPerLoggerAndOutcome) {
    const struct Row {
        bool pack, ng, fails;
        size_t want_packs, want_ngs;
    } rows[] = {
        {false, false, true, 0, 0}, {false, true, true, 0, 0}, {true, false, true, 1, 0},
        {true, true, false, 1, 0},  {true, true, true, 1, 1},
    };
    for (const Row& row : rows) {
        packs.clear();
        ngs.clear();
        Install(row.pack, row.ng);
        auto f = Make();
        if (row.fails) {
            f.fake->Answer({});
        } else {
            f.fake->Answer({WithChecksum(Hex("01 60 40 60 00 00 00 00 00"))});
        }
        (void)f.adapter->WInt(Fresh(), 1, 0x604000, 6, DataType("Unsigned16"));
        EXPECT_EQ(packs.size(), row.want_packs);
        EXPECT_EQ(ngs.size(), row.want_ngs);
    }
    // These records are from the last row, the one with both loggers and a failure; a row added
    // after it would change what is checked below.
    ASSERT_EQ(packs.size(), 1u);
    const log::Record& r = packs[0];
    EXPECT_EQ(r.message, "W int ");
    EXPECT_EQ(r.level, log::Level::Info);
    std::vector<std::string> keys;
    for (const auto& a : r.attrs) keys.push_back(a.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"err", "no", "od", "fn", "data", "packets"}));
    EXPECT_EQ(r.attrs[0].value, "no acknowledge from device");
    EXPECT_EQ(r.attrs[2].value, "604000");
    // The code is written in decimal, 43 for 0x2B, while the object two lines up is in hex.
    EXPECT_EQ(r.attrs[3].value, "43");
    EXPECT_EQ(ngs.at(0).level, log::Level::Error);
}

TEST_F(TransferLog, ReadFailureAndTextRecords) {
    Install(true, true);
    auto f = Make();
    f.fake->Answer({});
    (void)f.adapter->RInt(Fresh(), 1, DataType("Unsigned16"), 0x607A00);
    ASSERT_EQ(ngs.size(), 1u);
    EXPECT_EQ(ngs[0].message, "R int ");
    EXPECT_EQ(ngs[0].attrs[2].value, "607A00");
    EXPECT_TRUE(packs.empty());  // reads write failure records only

    f.fake->Answer({Hex("01 60 08 10 00 00 00 00 00 87")});
    f.fake->Answer({WithChecksum(Hex("01 20 00 00 00 00 00 00 00"))});
    EXPECT_FALSE(f.adapter->WTxt(Fresh(), 1, 0x100800, "abc"));
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].message, "W Txt ");
    EXPECT_EQ(packs[0].attrs[2].value, std::to_string(0x100800));  // decimal for texts
    // In a text record index 4 holds the list of exchanges, where an integer record has its data.
    // The prefix is the opening frame, with length 3 for "abc", up to its checksum.
    EXPECT_EQ(packs[0].attrs[4].value.rfind("[{Send:012108100003000000", 0), 0u) << packs[0].attrs[4].value;
}

// The exchanges' texts are made only for an installed logger: when one is,
// they are the request and the answer as sent and collected.
TEST_F(TransferLog, PacketsAreTheExchangesInHex) {
    Install(true, true);
    auto f = Make();
    f.fake->Answer({Hex("01 4B 41 60 00 37 02 00")});  // 8 of 10 bytes
    (void)f.adapter->RInt(Fresh(), 1, DataType("Unsigned16"), 0x604100);
    f.fake->Answer({WithChecksum(Hex("01 60 40 60 00 00 00 00 00"))});
    (void)f.adapter->WInt(Fresh(), 1, 0x604000, 6, DataType("Unsigned16"));
    f.fake->Answer({Hex("01 41 08 10 00 08 00 00 00 9E")});
    f.fake->Answer({});
    (void)f.adapter->RTxt(Fresh(), 1, 0x100800);
    auto packets = [](const log::Record& r) { return r.attrs.back().value; };
    ASSERT_EQ(ngs.size(), 2u);
    EXPECT_EQ(packets(ngs[0]), "{Send:0140416000000000001e Recv:014b416000370200}");
    EXPECT_EQ(packets(ngs[1]), "[{Send:01600810000000000087 Recv:}]");
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packets(packs[0]), "{Send:012b406000060000002e Recv:016040600000000000ff}");
}

}  // namespace
}  // namespace tarvel::link::handler
