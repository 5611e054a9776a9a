// The end-to-end cases every link kind shares, written once and run on each:
// the C API, the link client, the driver and the simulated drive behind it.
// What only one kind of link does is tested beside its own end-to-end suite.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "links/link_under_test.h"
#include "objects.h"
#include "support/envelopes.h"
#include "tarvel/tarvel.h"

namespace tarvel::links {
namespace {

using namespace std::chrono_literals;
namespace objects = sim::objects;

using namespace tarvel::testing;  // the envelopes a call returns

constexpr int Od(uint32_t od) { return static_cast<int>(od); }
constexpr int64_t kReadOnlyValue = 0x12345678;  // the drive's value of objects::kTestReadOnly
const char* const kNoAnswer = "no acknowledge from device";
const char* const kNeedsTheDrive = "needs the drive in this process";

// These four helpers reduce an exported call to the text of its envelope, so the cases compare
// whole replies and not single fields.
std::string ReadInt(int node, uint32_t od, const char* type) { return Take(read_int(node, Od(od), C(type))); }
std::string WriteInt(int node, uint32_t od, const char* type, int value) {
    return Take(write_int(node, Od(od), C(type), value));
}
std::string ReadText(int node, uint32_t od) { return Take(read_string(node, Od(od))); }
std::string WriteText(int node, uint32_t od, const std::string& text) {
    return Take(write_string(node, Od(od), C(text)));
}

// Gives an abort code the form the API reports it in: eight capital hex digits with leading zeros,
// so 0x05030000 becomes "0x05030000". That is ten characters and a terminator, within the 16 of
// the buffer.
std::string Hex(uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", code);
    return hex;
}

// No session open at the start; whatever a case opens is closed after it.
class EveryLink : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        link_ = LinkOf(GetParam());
        // A fatal failure here keeps googletest from running the case, which is why link() and
        // node() can use the pointer without a check.
        ASSERT_NE(link_, nullptr) << "the " << NameOf(GetParam()) << " link was not set up";
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when the link may be null. Faults are taken off
        // here because a case that stops at an ASSERT doesn't get to its own cleanup.
        if (link_) link_->ClearFaults();
        // Ok is expected here whatever the case did with its session, even if SetUp failed before
        // one was opened.
        EXPECT_EQ(Take(close_session()), Ok());
    }

    LinkUnderTest& link() { return *link_; }
    int node() const { return link_->AnsweringNode(); }

    // The drive's own value of the read-only test object, as the check that the
    // session reaches the answering drive.
    void ExpectTheAnsweringDrive() { EXPECT_EQ(ReadInt(node(), objects::kTestReadOnly, "U32"), OkInt(kReadOnlyValue)); }

private:
    // Borrowed from LinkOf and not deleted here; null until SetUp has run.
    LinkUnderTest* link_ = nullptr;
};

// A session on the answering drive for the whole case.
class OnEveryLink : public EveryLink {
protected:
    void SetUp() override {
        EveryLink::SetUp();
        // The ASSERT in the base SetUp leaves only that function. Without this check link() would
        // go through a null pointer on the next line.
        if (HasFatalFailure()) return;
        ASSERT_EQ(link().OpenAnswering(), Ok()) << LastError();
    }
};

TEST_P(OnEveryLink, EveryIntegerTypeAndAlias) {
    // Values above the range of int are written through their bit pattern: -1 as U16 reads back as
    // 65535 and as U32 as 4294967295. This is why read_back is 64 bits wide while written is an
    // int.
    const struct Row {
        uint32_t od;
        const char* type;
        int written;
        int64_t read_back;
    } rows[] = {
        {objects::kTestI8, "I8", -5, -5},
        {objects::kTestI8, "Int8", 127, 127},
        {objects::kTestI8, "I8", -128, -128},
        {objects::kTestI16, "I16", -32768, -32768},
        {objects::kTestI16, "Int16", 1234, 1234},
        {objects::kTestI32, "I32", -1000, -1000},
        {objects::kTestI32, "Int32", 2147483647, 2147483647},
        {objects::kTestU8, "U8", 255, 255},
        {objects::kTestU8, "Uint8", 7, 7},
        {objects::kTestU16, "U16", 65535, 65535},
        {objects::kTestU16, "Uint16", -1, 65535},
        {objects::kTestU32, "U32", -1, 4294967295LL},
        {objects::kTestU32, "Uint32", 123456789, 123456789},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + std::to_string(row.written));
        EXPECT_EQ(WriteInt(node(), row.od, row.type, row.written), Ok()) << LastError();
        EXPECT_EQ(ReadInt(node(), row.od, row.type), OkInt(row.read_back));
        EXPECT_EQ(LastError(), "");
        // Direct() is null when the drives run in other processes, which leaves only the read-back
        // to go by. Where the drive can be reached, its own value is compared too, so that a write
        // and a read with the same mistake can't cancel out.
        if (link().Direct()) {
            EXPECT_EQ(link().HeldInt(row.od), row.read_back);
        }
    }
}

TEST_P(OnEveryLink, TextsOfManyLengths) {
    // Expedited (up to 4 bytes), one segment (7), two segments (8), and many.
    for (size_t length : {0, 1, 4, 7, 8, 21, 300}) {
        std::string text;
        // The letters repeat every 26 characters, out of step with the seven-byte segments, so a
        // lost, repeated or swapped segment changes the text.
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
        SCOPED_TRACE(length);
        EXPECT_EQ(WriteText(node(), objects::kTestText, text), Ok()) << LastError();
        EXPECT_EQ(ReadText(node(), objects::kTestText), OkText(text));
        if (link().Direct()) {
            EXPECT_EQ(link().HeldText(objects::kTestText), text);
        }
    }
    // UTF-8 characters of two and three bytes, and quotes that the JSON envelope has to escape.
    // The literal is split before the "e" because \x9f would otherwise take it as one more hex
    // digit.
    const std::string accented =
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe2\x82\xac <\"&\">";
    EXPECT_EQ(WriteText(node(), objects::kDeviceName, accented), Ok()) << LastError();
    EXPECT_EQ(ReadText(node(), objects::kDeviceName), OkText(accented));
}

TEST_P(OnEveryLink, TextWithZeroAndInvalidBytesReadBack) {
    if (!link().Direct()) GTEST_SKIP() << kNeedsTheDrive;
    // The length 6 is given because the string would otherwise end at the zero byte.
    ASSERT_TRUE(link().HoldText(objects::kTestText, std::string("a\0b\xff\xc3\xa9", 6)));
    // The zero byte comes back as an escape, the lone 0xFF as the replacement character U+FFFD,
    // and the valid pair C3 A9 as é.
    EXPECT_EQ(ReadText(node(), objects::kTestText), R"({"ok":true,"data":"a\u0000b\ufffdé","unit":null,"error":null})");
}

TEST_P(OnEveryLink, AbortsFromTheDriveLeaveTheLinkUsable) {
    const int n = node();
    // The calls are stored and run one by one in the loop, so that LastError() is read right after
    // the call it belongs to. Text writes to the read-only object come in two sizes because 1 byte
    // fits an expedited transfer while 30 bytes need segments, and both have to report the same
    // abort.
    const struct Row {
        const char* what;
        std::function<std::string()> call;
        const char* error;
    } rows[] = {
        {"object does not exist", [n] { return ReadInt(n, 0x5FFF00, "U16"); }, "0x06020000"},
        {"sub-index does not exist", [n] { return ReadInt(n, 0x211007, "U16"); }, "0x06090011"},
        {"write to read-only", [n] { return WriteInt(n, objects::kTestReadOnly, "U32", 1); }, "0x06010002"},
        {"read of write-only", [n] { return ReadInt(n, objects::kTestWriteOnly, "U32"); }, "0x06010001"},
        {"text write to read-only", [n] { return WriteText(n, objects::kTestTextReadOnly, "x"); }, "0x06010002"},
        {"long text write to read-only", [n] { return WriteText(n, objects::kTestTextReadOnly, std::string(30, 'x')); },
         "0x06010002"},
        {"text read of write-only", [n] { return ReadText(n, objects::kTestTextWriteOnly); }, "0x06010001"},
        {"text read of missing object", [n] { return ReadText(n, 0x5FFF00); }, "0x06020000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), Failed(row.error));
        EXPECT_EQ(LastError(), row.error);
    }
    // One good read after the eight refusals shows that none of them left the link out of step,
    // and that success empties the last error.
    ExpectTheAnsweringDrive();
    EXPECT_EQ(LastError(), "");
}

TEST_P(OnEveryLink, AbortsTheDriveIsToldToSend) {
    if (!link().Direct()) GTEST_SKIP() << kNeedsTheDrive;
    const int n = node();
    // Known values go in first. The refused calls below try to write 9 and "refused", so a write
    // that got through despite its abort would show against 5 and "before".
    ASSERT_EQ(WriteInt(n, objects::kTestU16, "U16", 5), Ok()) << LastError();
    ASSERT_EQ(WriteText(n, objects::kTestText, "before"), Ok()) << LastError();
    const struct Row {
        const char* what;
        uint32_t od;
        uint32_t code;
        std::function<std::string()> call;
    } rows[] = {
        {"integer read", objects::kTestU16, 0x05030000, [n] { return ReadInt(n, objects::kTestU16, "U16"); }},
        {"integer write", objects::kTestU16, 0x05040001, [n] { return WriteInt(n, objects::kTestU16, "U16", 9); }},
        {"text read", objects::kTestText, 0x06070010, [n] { return ReadText(n, objects::kTestText); }},
        {"text write", objects::kTestText, 0x08000020, [n] { return WriteText(n, objects::kTestText, "refused"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(link().SetAbort(row.od, row.code));
        EXPECT_EQ(row.call(), Failed(Hex(row.code)));
        EXPECT_EQ(LastError(), Hex(row.code));
        // Code 0 takes the abort off again. The closing write and read of kTestU16 depend on the
        // object answering normally.
        ASSERT_TRUE(link().SetAbort(row.od, 0));
    }
    // Nothing of the refused writes reached the objects.
    EXPECT_EQ(link().HeldInt(objects::kTestU16), 5);
    EXPECT_EQ(link().HeldText(objects::kTestText), "before");
    EXPECT_EQ(WriteInt(n, objects::kTestU16, "U16", 42), Ok()) << LastError();
    EXPECT_EQ(ReadInt(n, objects::kTestU16, "U16"), OkInt(42));
    EXPECT_EQ(link().HeldInt(objects::kTestU16), 42);
}

TEST_P(OnEveryLink, AMissedAnswerIsNoAcknowledgeAndTheNextCallIsAnswered) {
    if (!link().Direct()) GTEST_SKIP() << kNeedsTheDrive;
    ASSERT_EQ(WriteInt(node(), objects::kTestU32, "U32", 77), Ok()) << LastError();
    // One answer is dropped, so the first read fails and the second gets 77. A link that quietly
    // repeated the request would return 77 at once and fail the case.
    ASSERT_TRUE(link().MissNextAnswer());
    EXPECT_EQ(ReadInt(node(), objects::kTestU32, "U32"), Failed(kNoAnswer));
    EXPECT_EQ(ReadInt(node(), objects::kTestU32, "U32"), OkInt(77));
    EXPECT_EQ(WriteText(node(), objects::kTestText, "answered again"), Ok()) << LastError();
    EXPECT_EQ(ReadText(node(), objects::kTestText), OkText("answered again"));
}

TEST_P(OnEveryLink, HostMistakesAreReportedInOrder) {
    EXPECT_EQ(Take(read_int(node(), Od(objects::kTestU16), nullptr)), Failed("dataType pointer is null"));
    // Type names have to match exactly, including case: "U16" and "Uint16" are taken, "Integer16"
    // and "u16" are not.
    EXPECT_EQ(ReadInt(node(), objects::kTestU16, "Integer16"), Failed("invalid data type: Integer16"));
    EXPECT_EQ(WriteInt(node(), objects::kTestU16, "u16", 1), Failed("invalid data type: u16"));
    EXPECT_EQ(Take(write_string(node(), Od(objects::kTestText), nullptr)), Failed("data pointer is null"));
    EXPECT_EQ(LastError(), "data pointer is null");
    // Only the first 11 characters are compared, up to the comma after true, because this case
    // never sets the object's value.
    EXPECT_EQ(ReadInt(node(), objects::kTestU16, "U16").substr(0, 11), R"({"ok":true,)");
    EXPECT_EQ(LastError(), "");
}

TEST_P(OnEveryLink, NodesTheLinkCannotAddressAreRefused) {
    const LinkUnderTest::NodeRange nodes = link().Nodes();
    // The link brings the numbers that could do harm if they were cut to size. On the serial
    // framing 257 reduced to one byte would be 1, and the call would go to a node nobody asked
    // for.
    for (int outside : nodes.outside) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(ReadInt(outside, objects::kTestReadOnly, "U32"), Failed(nodes.error));
        EXPECT_EQ(Take(read_statusword(outside)), Failed(nodes.error));
        EXPECT_EQ(Take(set_controlword(outside, 0x80)), Failed(nodes.error));
        EXPECT_EQ(LastError(), nodes.error);
    }
    // The refusals must leave the session open and working.
    ExpectTheAnsweringDrive();
}

TEST_P(OnEveryLink, DriveCalls) {
    EXPECT_EQ(Take(set_operation_mode(node(), 1)), Ok()) << LastError();
    EXPECT_EQ(Take(read_operation_mode_buffer(node())), OkInt(1));
    EXPECT_EQ(Take(read_encoder_ppr(node())), OkInt(10000));
    EXPECT_EQ(Take(read_torque_coefficient(node())), R"({"ok":true,"data":100,"unit":"Nm/Arms*100","error":null})");
    EXPECT_EQ(Take(set_stiffness(node(), 7)), Ok()) << LastError();
    EXPECT_EQ(Take(read_stiffness(node())), R"({"ok":true,"data":7,"unit":"kg*m^2/deg/s^2","error":null})");
    EXPECT_EQ(Take(set_speed_i(node(), 33)), Ok()) << LastError();
    // The effect of set_speed_i is checked through a plain read of an object, not through a call
    // made for it.
    EXPECT_EQ(ReadInt(node(), objects::kSpeedI2, "U16"), OkInt(33));
    const std::string status = Take(read_statusword(node()));
    // rfind with position 0 looks at the start of the text only, so it returns 0 exactly when the
    // envelope begins this way. The status value itself is left open.
    EXPECT_EQ(status.rfind(R"({"ok":true,"data":)", 0), 0u) << status;
}

TEST_P(EveryLink, ASilentDriveIsNoAcknowledgeAfterAboutOneAnswerWait) {
    ASSERT_EQ(link().OpenSilent(), Ok()) << LastError();
    // Only the read is timed; the text write further down would add a wait of its own.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadInt(link().SilentNode(), objects::kTestU16, "U16"), Failed(kNoAnswer));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(LastError(), kNoAnswer);
    // With a wait of 300 ms the read has to take at least 150 ms and less than 3 s. The lower
    // bound shows that the link really waited, the upper one leaves room for a slow machine.
    EXPECT_GE(took, link().AnswerWait() / 2);
    EXPECT_LT(took, link().AnswerWait() * 10);
    EXPECT_EQ(WriteText(link().SilentNode(), objects::kTestText, "lost"), Failed(kNoAnswer));
    // Where the answering drive shares the link, the lost answers leave it undisturbed.
    if (const auto beside = link().AnsweringNodeBesideSilent()) {
        EXPECT_EQ(ReadInt(*beside, objects::kTestReadOnly, "U32"), OkInt(kReadOnlyValue));
    }
}

TEST_P(EveryLink, ReplacingMovesToTheNewLinkAndClosesTheOld) {
    ASSERT_EQ(link().OpenSilent(), Ok()) << LastError();
    EXPECT_EQ(ReadInt(link().SilentNode(), objects::kTestU16, "U16"), Failed(kNoAnswer));
    ASSERT_EQ(link().OpenAnswering(), Ok()) << LastError();
    ExpectTheAnsweringDrive();
    // Empty for a link that can't tell. The Bluetooth link lets its stack come to rest first and
    // answers true if that takes more than five seconds, which fails the case.
    if (const auto connected = link().SilentDriveConnected()) {
        EXPECT_FALSE(*connected);
    }
    // The replaced link was closed: its port, channel or device opens again.
    ASSERT_EQ(link().OpenSilent(), Ok()) << LastError();
    EXPECT_EQ(ReadInt(link().SilentNode(), objects::kTestU16, "U16"), Failed(kNoAnswer));
    ASSERT_EQ(link().OpenAnswering(), Ok()) << LastError();
    ExpectTheAnsweringDrive();
}

TEST_P(EveryLink, AFailedCreateKeepsTheOpenSession) {
    ASSERT_EQ(link().OpenAnswering(), Ok()) << LastError();
    // The create fails while a session is open. The old session may be given up only once the new
    // link stands, so the read below still has to reach the answering drive.
    EXPECT_EQ(link().OpenFailing(), Failed(link().FailingError()));
    EXPECT_EQ(LastError(), link().FailingError());
    ExpectTheAnsweringDrive();
}

TEST_P(EveryLink, CloseEndsTheSession) {
    ASSERT_EQ(link().OpenAnswering(), Ok()) << LastError();
    ExpectTheAnsweringDrive();
    EXPECT_EQ(Take(close_session()), Ok());
    // Integer and text calls both have to stop at the missing session and not use the closed link.
    EXPECT_EQ(ReadInt(node(), objects::kTestReadOnly, "U32"), Failed("no session, create port first"));
    EXPECT_EQ(ReadText(node(), objects::kTestText), Failed("no session, create port first"));
    // Closed for good: the same link opens again.
    ASSERT_EQ(link().OpenAnswering(), Ok()) << LastError();
    ExpectTheAnsweringDrive();
}

// Googletest appends this name to each case, so NameOf has to give every kind a distinct name made
// of characters it accepts there.
auto KindName(const ::testing::TestParamInfo<Kind>& info) { return NameOf(info.param); }

// The cases of EveryLink aren't inherited by OnEveryLink, so each fixture has its own list. A new
// kind has to be added to both, or part of the cases would skip it without notice.
INSTANTIATE_TEST_SUITE_P(Links, OnEveryLink, ::testing::Values(Kind::Serial, Kind::Pcan, Kind::Cxcan, Kind::Ble),
                         KindName);
INSTANTIATE_TEST_SUITE_P(Links, EveryLink, ::testing::Values(Kind::Serial, Kind::Pcan, Kind::Cxcan, Kind::Ble),
                         KindName);

}  // namespace
}  // namespace tarvel::links
