/*
 * Checks how a command becomes the bytes of a frame and how the fields of a frame are located.
 * Command() splits a packed object number and builds a CMD, GetBytes encodes it under a driver
 * rule, and Hex() makes the result comparable with a text row. Encoding one command under both
 * kSerial and kCan shows what the rule alone changes. The later tests take the checksum, the field
 * positions and the byte helpers separately.
 */
#include <gtest/gtest.h>

#include "link/handler/chk.h"
#include "link/handler/cmd.h"
#include "link/util/bytes.h"
#include "link/util/index.h"

namespace tarvel::link::handler {
namespace {

using util::Bytes;

// The first flag puts the node number in front and the second appends the checksum, so the same
// eight bytes grow to ten here and stay eight under kCan.
const driver::DriverRule kSerial{true, true};
const driver::DriverRule kCan{false, false};

std::string Hex(const Bytes& b) {
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        // Four chars hold the longest piece exactly: a space, two digits and the terminating NUL.
        char buf[4];
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
        out += buf;
    }
    return out;
}

// Give data most significant byte first, because GetBytes reverses it: {0, 0, 0, 0x0F} is sent as
// 0F 00 00 00. Shorter data is first filled with zeros at its front, so {0x07} is sent as 07 00 00
// 00.
CMD Command(uint8_t no, uint8_t fn, int64_t od, Bytes data) {
    const auto a = util::SplitIndex(od);
    return NewCMD(no, fn, a.index_bytes, a.sub_index, std::move(data));
}

TEST(CommandFrame, EncodesUnderBothRules) {
    const struct {
        const char* what;
        CMD cmd;
        const char* serial;
        const char* can;
    } rows[] = {
        {"read 0x6041:00", Command(1, 0x40, 0x604100, {}), "01 40 41 60 00 00 00 00 00 1E", "40 41 60 00 00 00 00 00"},
        {"write U16 0x000F", Command(1, 0x2B, 0x604000, {0, 0, 0, 0x0F}), "01 2B 40 60 00 0F 00 00 00 25",
         "2B 40 60 00 0F 00 00 00"},
        {"write I32 -1000 node 2", Command(2, 0x23, 0x607A00, {0xFF, 0xFF, 0xFC, 0x18}),
         "02 23 7A 60 00 18 FC FF FF EF", "23 7A 60 00 18 FC FF FF"},
        {"restart", Command(1, 0x2B, 0x2FFF00, util::Uint32BigEndian(0xAA55)), "01 2B FF 2F 00 55 AA 00 00 A7",
         "2B FF 2F 00 55 AA 00 00"},
        {"open text write", Command(1, 0x21, 0x100800, {0, 0, 0, 8}), "01 21 08 10 00 08 00 00 00 BE",
         "21 08 10 00 08 00 00 00"},
        {"text segment", NewWTxtCMD(1, {0x1D, 0x31, 0, 0, 0, 0, 0, 0}), "01 1D 31 00 00 00 00 00 00 B1",
         "1D 31 00 00 00 00 00 00"},
        {"one-byte DATA padded at its front", Command(1, 0x2F, 0x606000, {0x07}), "01 2F 60 60 00 07 00 00 00 09",
         "2F 60 60 00 07 00 00 00"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Hex(row.cmd.GetBytes(kSerial)), row.serial) << row.what;
        EXPECT_EQ(Hex(row.cmd.GetBytes(kCan)), row.can) << row.what;
    }
}

// The checksum covers only bytes present in the frame: without the leading 01 the sum is 0xE1
// instead of 0xE2, so the last byte is 1F instead of 1E.
TEST(CommandFrame, OneExtraByteRules) {
    CMD cmd = Command(1, 0x40, 0x604100, {});
    EXPECT_EQ(Hex(cmd.GetBytes({true, false})), "01 40 41 60 00 00 00 00 00");
    EXPECT_EQ(Hex(cmd.GetBytes({false, true})), "40 41 60 00 00 00 00 00 1F");
}

// Five data bytes make a nine-byte frame under kCan, so a caller that needs eight must limit the
// data itself.
TEST(CommandFrame, LongDataIsReversedWholeAndNeverCut) {
    CMD cmd = Command(1, 0x23, 0x100000, {1, 2, 3, 4, 5});
    EXPECT_EQ(Hex(cmd.GetBytes(kCan)), "23 00 10 00 05 04 03 02 01");
}

TEST(CommandFrame, AnswerFramesCarryValidChecksums) {
    const Bytes answers[] = {
        {0x01, 0x4B, 0x41, 0x60, 0x00, 0x37, 0x02, 0x00, 0x00, 0xDA},
        {0x01, 0x60, 0x40, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},
        {0x01, 0x80, 0x41, 0x60, 0x00, 0x00, 0x00, 0x02, 0x06, 0xD6},
    };
    for (const Bytes& a : answers) {
        EXPECT_EQ(getCHK(std::span(a).first(9)), a[9]) << Hex(a);
        EXPECT_EQ(getCHK(a), 0) << "a frame with its checksum sums to zero";
    }
}

// The checksum is the two's complement of the sum's low byte: 0x61 + 0x62 + 0x63 = 0x126, and
// 0x100 - 0x26 = 0xDA. For 256 times 0xFF the sum is 0xFF00, whose low byte is already zero.
TEST(Checksum, Examples) {
    EXPECT_EQ(getCHK(Bytes{}), 0);
    EXPECT_EQ(getCHK(Bytes{0x61, 0x62, 0x63}), 0xDA);
    EXPECT_EQ(getCHK(Bytes{0x00}), 0);
    EXPECT_EQ(getCHK(Bytes{0x01}), 0xFF);
    EXPECT_EQ(getCHK(Bytes(256, 0xFF)), 0);
}

// ChkIndex equals the length minus one in these rows even when the rule has no checksum. Under
// {false, false} index 7 is therefore the last data byte, and the rule must be consulted before
// reading it as a checksum.
TEST(KeyFrame, IndicesAndLengthPerRule) {
    const struct {
        driver::DriverRule rule;
        int64_t fn, main, sub, data, chk, len;
    } rows[] = {
        {{true, true}, 1, 2, 4, 5, 9, 10},
        {{false, false}, 0, 1, 3, 4, 7, 8},
        {{true, false}, 1, 2, 4, 5, 8, 9},
        {{false, true}, 0, 1, 3, 4, 8, 9},
    };
    for (const auto& row : rows) {
        const auto k = KeyframeIndexFor(row.rule);
        EXPECT_EQ(k.FnIndex, row.fn);
        EXPECT_EQ(k.MainIndex, row.main);
        EXPECT_EQ(k.SubIndex, row.sub);
        EXPECT_EQ(k.DataIndex, row.data);
        EXPECT_EQ(k.ChkIndex, row.chk);
        EXPECT_EQ(DataLength(row.rule), row.len);
    }
}

// The low 8 bits are the sub-index and the next 16 the index; higher bits are dropped, so
// 0x1234567890 gives 0x5678 and 0x90. index_bytes holds the high byte first, the reverse of the
// order in a frame.
TEST(SplitIndex, PacksIndexAndSubIndex) {
    const struct {
        int64_t od;
        uint16_t index;
        uint8_t sub;
    } rows[] = {{0x607A00, 0x607A, 0x00},
                {0x60F907, 0x60F9, 0x07},
                {0x2FF018, 0x2FF0, 0x18},
                {-1, 0xFFFF, 0xFF},
                {0x1234567890, 0x5678, 0x90}};
    for (const auto& row : rows) {
        const auto a = util::SplitIndex(row.od);
        EXPECT_EQ(a.index, row.index);
        EXPECT_EQ(a.sub_index, row.sub);
        EXPECT_EQ(a.index_bytes[0], row.index >> 8);
        EXPECT_EQ(a.index_bytes[1], row.index & 0xFF);
    }
}

TEST(Bytes, Helpers) {
    EXPECT_EQ(util::ToHex(Bytes{0x01, 0xAB, 0x00}), "01ab00");
    EXPECT_EQ(util::UpperHex(0x607A00), "607A00");
    EXPECT_EQ(util::UpperHex(0), "0");
    EXPECT_EQ(util::PadEnd(Bytes{1}, 3), (Bytes{1, 0, 0}));
    EXPECT_EQ(util::PadStart(Bytes{1, 2, 3, 4, 5}, 4), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(util::LittleEndian32(Bytes{0x2C, 0x01, 0, 0}, 0), 300u);
}

}  // namespace
}  // namespace tarvel::link::handler
