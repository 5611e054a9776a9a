#include <gtest/gtest.h>

#include "drive.h"
#include "objects.h"
#include "sim/sdo_frames.h"

namespace tarvel::sim::test {
namespace {

using namespace objects;

// The answer's command byte tells the object's size: 0x4F for one byte, 0x4B for two, 0x43 for
// four. Values go out low byte first, and data bytes beyond the object's size stay zero even for
// negative numbers: the I16 value -2 is 0xFFFE and is sent as FE FF 00 00, not sign-extended to
// four bytes.
TEST(SimSdo, ExpeditedUploadAnswersByTheObjectsSize) {
    Drive drive;
    ASSERT_TRUE(drive.WriteInt(kTestI8, -1));
    ASSERT_TRUE(drive.WriteInt(kTestU8, 0xFF));
    ASSERT_TRUE(drive.WriteInt(kTestI16, -2));
    ASSERT_TRUE(drive.WriteInt(kTestU16, 0x0237));
    ASSERT_TRUE(drive.WriteInt(kTestI32, -1000));
    ASSERT_TRUE(drive.WriteInt(kTestU32, 0xFFFFFFFF));
    const struct {
        // Command, index low byte, index high byte, sub-index, then four data bytes: 10 21 01 is
        // object 0x2110, sub-index 1.
        uint32_t od;
        const char* answer;
    } rows[] = {
        {kTestI8, "4F 10 21 01 FF 00 00 00"},
        {kTestU8, "4F 10 21 04 FF 00 00 00"},
        {kTestI16, "4B 10 21 02 FE FF 00 00"},
        {kTestU16, "4B 10 21 05 37 02 00 00"},
        {kTestI32, "43 10 21 03 18 FC FF FF"},
        {kTestU32, "43 10 21 06 FF FF FF FF"},
        {kTestReadOnly, "43 20 21 00 78 56 34 12"},
        {kModeOfOperation, "4F 60 60 00 01 00 00 00"},
        {kEncoderResolution, "43 10 64 03 10 27 00 00"},
    };
    for (const auto& row : rows) {
        const auto answer = drive.HandleSdo(Request(0x40, row.od));
        ASSERT_TRUE(answer) << std::hex << row.od;
        EXPECT_EQ(Hex(*answer), row.answer) << std::hex << row.od;
    }
}

// The host writes with 0x2F/0x2B/0x23 by its data type and always fills all four
// data bytes with the value's low 32 bits.
TEST(SimSdo, ExpeditedDownloadJudgesTheIndicatedSizeAgainstTheObject) {
    const struct {
        const char* what;
        uint32_t od;
        uint8_t command;
        uint32_t data;
        const char* outcome;
        int64_t stored;  // value afterwards (0 = unchanged default)
    } rows[] = {
        {"U16 with 0x2B, all four bytes set", kTestU16, 0x2B, 0xFFFFFFFF, "ok", 0xFFFF},
        {"I16 -1 with 0x2B", kTestI16, 0x2B, 0xFFFFFFFF, "ok", -1},
        {"U16 low 16 bits of 70000", kTestU16, 0x2B, 70000, "ok", 70000 & 0xFFFF},
        {"I8 with 0x2F", kTestI8, 0x2F, 0xFFFFFF80, "ok", -128},
        {"U8 with 0x2F", kTestU8, 0x2F, 0x000000C8, "ok", 200},
        {"I32 with 0x23", kTestI32, 0x23, 0xFFFFFC18, "ok", -1000},
        {"U32 with 0x23", kTestU32, 0x23, 0xDEADBEEF, "ok", 0xDEADBEEF},
        {"three bytes (0x27) to U32", kTestU32, 0x27, 0x00123456, "abort 0x06070013", 0},
        {"U16 with 0x23", kTestU16, 0x23, 1, "abort 0x06070012", 0},
        {"U16 with 0x2F", kTestU16, 0x2F, 1, "abort 0x06070013", 0},
        {"I8 with 0x2B", kTestI8, 0x2B, 1, "abort 0x06070012", 0},
        {"I32 with 0x2B", kTestI32, 0x2B, 1, "abort 0x06070013", 0},
        {"size not indicated (0x22): the object's size", kTestI16, 0x22, 0x0001FFFE, "ok", -2},
        {"write-only object", kTestWriteOnly, 0x23, 7, "ok", 7},
        {"read-only object", kTestReadOnly, 0x23, 7, "abort 0x06010002", 0x12345678},
        {"statusword is read-only", kStatusword, 0x2B, 7, "abort 0x06010002", 0x0240},
    };
    for (const auto& row : rows) {
        Drive drive;
        const auto answer = drive.HandleSdo(Request(row.command, row.od, row.data));
        EXPECT_EQ(Outcome(answer), row.outcome) << row.what;
        if (Outcome(answer) == "ok") {
            EXPECT_EQ(Hex(*answer).substr(2, 9), Hex(Request(0x60, row.od)).substr(2, 9)) << row.what;
        }
        EXPECT_EQ(drive.ReadInt(row.od).value_or(-999), row.stored) << row.what;
    }
}

TEST(SimSdo, EveryAbortKind) {
    const struct {
        const char* what;
        std::vector<SdoFrame> requests;  // the last one is judged
        const char* outcome;
        uint32_t abort_od;  // object named in the abort frame
    } rows[] = {
        {"read of an object that does not exist", {Request(0x40, Od(0x5000, 0))}, "abort 0x06020000", Od(0x5000, 0)},
        {"write to an object that does not exist", {Request(0x2B, Od(0x5000, 0))}, "abort 0x06020000", Od(0x5000, 0)},
        {"text write to an object that does not exist",
         {Request(0x21, Od(0x5000, 0), 3)},
         "abort 0x06020000",
         Od(0x5000, 0)},
        {"sub-index that does not exist", {Request(0x40, Od(0x2110, 7))}, "abort 0x06090011", Od(0x2110, 7)},
        {"write to a sub-index that does not exist", {Request(0x23, Od(0x6410, 1))}, "abort 0x06090011", Od(0x6410, 1)},
        {"write to a read-only object", {Request(0x23, kTestReadOnly)}, "abort 0x06010002", kTestReadOnly},
        {"text write to a read-only text", {Request(0x21, kHardwareVersion, 2)}, "abort 0x06010002", kHardwareVersion},
        {"read of a write-only object", {Request(0x40, kTestWriteOnly)}, "abort 0x06010001", kTestWriteOnly},
        {"read of a write-only text", {Request(0x40, kTestTextWriteOnly)}, "abort 0x06010001", kTestTextWriteOnly},
        {"upload segment with toggle 1 first",
         {Request(0x40, kDeviceName), Request(0x70, kDeviceName)},
         "abort 0x05030000",
         kDeviceName},
        {"upload segment toggle repeated",
         {Request(0x40, kDeviceName), Request(0x60, kDeviceName), Request(0x60, kDeviceName)},
         "abort 0x05030000",
         kDeviceName},
        {"download segment with toggle 1 first",
         {Request(0x21, kTestText, 14), SdoFrame{0x10}},
         "abort 0x05030000",
         kTestText},
        {"download segment toggle repeated",
         {Request(0x21, kTestText, 21), SdoFrame{0x00}, SdoFrame{0x00}},
         "abort 0x05030000",
         kTestText},
        {"upload segment without a transfer", {Request(0x60, kDeviceName)}, "abort 0x05040001", 0},
        {"download segment without a transfer", {SdoFrame{0x00}}, "abort 0x05040001", 0},
        {"upload segment after the last one",
         {Request(0x40, kSoftwareVersion), Request(0x60, kSoftwareVersion), Request(0x70, kSoftwareVersion),
          Request(0x60, kSoftwareVersion)},
         "abort 0x05040001",
         0},
        {"segment after a toggle abort",
         {Request(0x40, kDeviceName), Request(0x70, kDeviceName), Request(0x60, kDeviceName)},
         "abort 0x05040001",
         0},
        {"block download", {Request(0xC6, kTestText, 3)}, "abort 0x05040001", kTestText},
        {"block upload", {Request(0xA0, kTestText)}, "abort 0x05040001", kTestText},
        {"reserved specifier", {Request(0xE0, kTestText)}, "abort 0x05040001", kTestText},
        {"segmented download of 3 bytes to a U32", {Request(0x21, kTestU32, 3)}, "abort 0x06070013", kTestU32},
        {"segmented download of 5 bytes to a U32", {Request(0x21, kTestU32, 5)}, "abort 0x06070012", kTestU32},
        {"more text than announced",
         {Request(0x21, kTestText, 3), SdoFrame{0x07, 'a', 'b', 'c', 'd'}},
         "abort 0x06070010",
         kTestText},
        {"less text than announced",
         {Request(0x21, kTestText, 9), SdoFrame{0x0B, 'a', 'b'}},
         "abort 0x06070010",
         kTestText},
        {"less text than announced, over segments",
         {Request(0x21, kTestText, 15), SdoFrame{0x00, 1, 2, 3, 4, 5, 6, 7}, SdoFrame{0x11, 1, 2, 3, 4, 5, 6, 7}},
         "abort 0x06070010",
         kTestText},
    };
    for (const auto& row : rows) {
        Drive drive;
        std::optional<SdoFrame> answer;
        for (const SdoFrame& r : row.requests) answer = drive.HandleSdo(r);
        EXPECT_EQ(Outcome(answer), row.outcome) << row.what;
        if (answer && (*answer)[0] == 0x80) {
            EXPECT_EQ(Hex(*answer).substr(0, 11), Hex(Request(0x80, row.abort_od)).substr(0, 11)) << row.what;
        }
    }
}

TEST(SimSdo, AnAbortedDownloadLeavesTheObjectUnchanged) {
    Drive drive;
    ASSERT_TRUE(drive.WriteText(kTestText, "before"));
    // Nine bytes are announced, but the segment below is flagged last after two. The mismatch
    // shows only once data has arrived, so received bytes must not reach the object before the
    // final length check.
    drive.HandleSdo(Request(0x21, kTestText, 9));
    EXPECT_EQ(Outcome(drive.HandleSdo(SdoFrame{0x0B, 'a', 'b'})), "abort 0x06070010");
    EXPECT_EQ(drive.ReadText(kTestText), "before");
}

// Index 0 gives a zero byte, so even a one-byte sample exposes code that treats the text as a C
// string. The sequence goes on 0x81, 0x82, 0, 0x84; its highest value is 0x80 + 99 = 0xE3, which
// still fits a byte.
std::string Sample(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(i % 3 == 0 ? 0 : 0x80 + i % 100);  // zero and non-ASCII bytes
    return s;
}

TEST(SimSdo, SegmentedUploadOfTexts) {
    const struct {
        size_t length;
        // Eight bytes take a full segment, 0x00, then 0x1D: toggle 1, 6 free bytes, last. An empty
        // text needs no segment, so its list is empty.
        std::vector<uint8_t> commands;  // every segment answer's command byte
    } rows[] = {
        {0, {}},   {1, {0x0D}}, {7, {0x01}}, {8, {0x00, 0x1D}}, {14, {0x00, 0x11}}, {21, {0x00, 0x10, 0x01}},
        {300, {}},  // commands checked below: 42 full segments, then 6 bytes
    };
    for (const auto& row : rows) {
        Drive drive;
        const std::string text = Sample(row.length);
        ASSERT_TRUE(drive.WriteText(kTestText, text));
        // Opened by hand to compare the announced length. Upload then opens the same object again,
        // which must restart the transfer at the first byte with toggle 0.
        const auto open = drive.HandleSdo(Request(0x40, kTestText));
        ASSERT_TRUE(open);
        EXPECT_EQ(Hex(*open), Hex(Request(0x41, kTestText, static_cast<uint32_t>(row.length)))) << row.length;
        const UploadResult r = Upload(drive, kTestText);
        EXPECT_EQ(r.error, "") << row.length;
        EXPECT_EQ(r.text, text) << row.length;
        if (row.length == 300) {
            // Must be fatal, since the lines below index up to 42. Segment 41 is a full one with
            // toggle 1 and no last flag, hence 0x10.
            ASSERT_EQ(r.commands.size(), 43u);
            EXPECT_EQ(r.commands[41], 0x10);
            EXPECT_EQ(r.commands[42], 0x03);  // toggle 0, 1 free byte, last
        } else {
            EXPECT_EQ(Hex(r.commands), Hex(row.commands)) << row.length;
        }
    }
}

// Two bytes would fit into an expedited answer, yet the drive announces the length with 0x41 and
// sends the text in a segment of its own.
TEST(SimSdo, ShortTextsAreStillSentSegmented) {
    Drive drive;
    ASSERT_TRUE(drive.WriteText(kTestText, "ab"));
    EXPECT_EQ(Hex(*drive.HandleSdo(Request(0x40, kTestText))), "41 00 21 00 02 00 00 00");
    EXPECT_EQ(Hex(*drive.HandleSdo(Request(0x60, kTestText))), "0B 61 62 00 00 00 00 00");
}

TEST(SimSdo, SegmentedDownloadOfTexts) {
    // At length 0 Download sends no segment, so the opening request alone must replace "old" with
    // an empty text. Lengths 7 and 21 end on a full segment, while 8 needs a second one for a
    // single byte.
    for (size_t length : {0, 1, 7, 8, 21, 300}) {
        Drive drive;
        ASSERT_TRUE(drive.WriteText(kTestText, "old"));
        const std::string text = Sample(length);
        const DownloadResult r = Download(drive, kTestText, text);
        EXPECT_EQ(r.error, "") << length;
        ASSERT_EQ(r.acks.size(), (length + 6) / 7) << length;
        // The acknowledgement repeats the toggle of its segment.
        for (size_t j = 0; j < r.acks.size(); ++j) EXPECT_EQ(r.acks[j], j % 2 ? 0x30 : 0x20) << length;
        EXPECT_EQ(drive.ReadText(kTestText), text) << length;
        EXPECT_EQ(Upload(drive, kTestText).text, text) << length;
    }
}

// The empty text is stored with or without the closing segment (no data,
// last flag) that CiA 301 ends a segmented download with.
TEST(SimSdo, EmptySegmentedDownloadWithOrWithoutItsClosingSegment) {
    for (bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "with the closing segment" : "without it");
        Drive drive;
        ASSERT_TRUE(drive.WriteText(kTestText, "old"));
        EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x21, kTestText, 0))), "ok");
        if (closing) {
            EXPECT_EQ(Hex(*drive.HandleSdo(SdoFrame{0x0F})), "20 00 00 00 00 00 00 00");
        }
        EXPECT_EQ(drive.ReadText(kTestText), "");
        EXPECT_EQ(Upload(drive, kTestText).text, "");
    }
}

TEST(SimSdo, SegmentedDownloadToAnIntegerOfTheRightLength) {
    Drive drive;
    EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x21, kTestI16, 2))), "ok");
    // The two bytes 0x18 and 0xFC make 0xFC18, which is -1000 as a signed 16-bit value. Segments
    // are acknowledged with 0x20, not with the 0x60 that Outcome expects by default.
    EXPECT_EQ(Outcome(drive.HandleSdo(SdoFrame{0x0B, 0x18, 0xFC}), 0x20), "ok");
    EXPECT_EQ(drive.ReadInt(kTestI16), -1000);
}

TEST(SimSdo, ANewRequestEndsTheTransferInProgress) {
    Drive drive;
    ASSERT_TRUE(drive.WriteText(kTestText, "0123456789"));
    drive.HandleSdo(Request(0x40, kDeviceName));
    // The device name has 28 bytes, or four segments, so this transfer stays open with toggle 1
    // expected next. Upload starts with toggle 0, so the new request has to reset the toggle as
    // well as the object.
    drive.HandleSdo(Request(0x60, kDeviceName));
    const UploadResult r = Upload(drive, kTestText);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.text, "0123456789");
}

TEST(SimSdo, AClientAbortEndsTheTransferUnanswered) {
    Drive drive;
    drive.HandleSdo(Request(0x40, kDeviceName));
    // An abort from the client closes the exchange, so the returned optional is empty. The segment
    // request after it finds no open transfer.
    EXPECT_FALSE(drive.HandleSdo(Request(0x80, kDeviceName, 0x08000000)));
    EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x60, kDeviceName))), "abort 0x05040001");
}

// Injected aborts are keyed by object and win over normal handling, for reads and for the opening
// of a text write alike. The code is sent low byte first, so 0x06020000 appears as 00 00 02 06.
TEST(SimSdo, InjectedAbortAnswersEveryTransferOnThatObject) {
    Drive drive;
    Faults f;
    f.aborts[kStatusword] = 0x06020000;
    f.aborts[kDeviceName] = 0x08000020;
    drive.SetFaults(f);
    EXPECT_EQ(Hex(*drive.HandleSdo(Request(0x40, kStatusword))), "80 41 60 00 00 00 02 06");
    EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x40, kDeviceName))), "abort 0x08000020");
    EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x21, kDeviceName, 3))), "abort 0x08000020");
    EXPECT_EQ(Outcome(drive.HandleSdo(Request(0x2B, kControlword, 6))), "ok") << "other objects are served";
    drive.ClearFaults();
    EXPECT_EQ(Upload(drive, kDeviceName).text, "Tarvel simulated servo drive");
}

// These sizes are a contract with the host, which picks its write command by data type: if one
// changed here, a host write in the old size would be refused with 0x06070010.
TEST(SimSdo, DefaultsOfTheObjectsTheDriveCallsUse) {
    Drive drive;
    const struct {
        uint32_t od;
        uint8_t answer;  // expedited upload command: the object's size
    } rows[] = {
        {kControlword, 0x4B},
        {kStatusword, 0x4B},
        {kModeOfOperation, 0x4F},
        {kModeDisplay, 0x4F},
        {kPositionActual, 0x43},
        {kVelocityActual, 0x43},
        {kCurrentLimit, 0x4B},
        {kTargetPosition, 0x43},
        {kDamping, 0x43},
        {kProfileVelocity, 0x43},
        {kProfileAcceleration, 0x43},
        {kProfileDeceleration, 0x43},
        {kSpeedP, 0x4B},
        {kSpeedI, 0x4B},
        {kSpeedI2, 0x4B},
        {kPositionP, 0x4B},
        {kStiffness, 0x43},
        {kIq, 0x4B},
        {kRestart, 0x4B},
        {kEncoderResolution, 0x43},
        {kTorqueCoefficient, 0x4B},
        {kMaxCurrent, 0x4B},
    };
    for (const auto& row : rows) {
        const auto answer = drive.HandleSdo(Request(0x40, row.od));
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)[0], row.answer) << std::hex << row.od;
    }
    EXPECT_EQ(drive.ReadInt(kEncoderResolution), 10000);
    EXPECT_EQ(drive.ReadInt(kTorqueCoefficient), 100);
    EXPECT_EQ(Upload(drive, kHardwareVersion).text, "SIM-HW 1.0");
    EXPECT_EQ(Upload(drive, kSoftwareVersion).text, "SIM-FW 0.1.0");
}

// Faults belong to the simulation and not to the drive's memory, so a restart resets texts and
// integers but leaves the injected abort in place.
TEST(SimSdo, PowerCycleRestoresTheDefaultsButKeepsTheFaults) {
    Drive drive;
    ASSERT_TRUE(drive.WriteText(kDeviceName, "renamed"));
    ASSERT_TRUE(drive.WriteInt(kTestI32, 5));
    Faults f;
    f.aborts[kTestU8] = 0x06020000;
    drive.SetFaults(f);
    drive.PowerCycle();
    EXPECT_EQ(drive.ReadText(kDeviceName), "Tarvel simulated servo drive");
    EXPECT_EQ(drive.ReadInt(kTestI32), 0);
    EXPECT_EQ(drive.GetFaults().aborts.size(), 1u);
}

}  // namespace
}  // namespace tarvel::sim::test
