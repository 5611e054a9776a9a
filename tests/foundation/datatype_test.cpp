/*
 * Checks how a DataType, chosen by its name, turns answer bytes into an integer and which size and
 * function code it supplies for a command. Decoding first depends on a known name and then on the
 * exact byte count, and each failure has its own error. The tables pin the results at the edges of
 * the signed and unsigned ranges.
 */
#include <gtest/gtest.h>

#include "driver/errors.h"
#include "link/types/datatype.h"

namespace tarvel::link::types {
namespace {

// bytes are least significant first. want is 64 bits wide so that -2147483648 and 4294967295 both
// fit.
struct DecodeRow {
    const char* type;
    std::vector<uint8_t> bytes;
    int64_t want;
};

// Integer8 takes two bytes but uses only the first, so {0x05, 0xFF} is 5. Unsigned8 uses both:
// {0x34, 0x12} is 0x1234, or 4660.
TEST(DataType, Decodes) {
    const DecodeRow rows[] = {
        {"Integer8", {0xFF, 0x00}, -1},
        {"Integer8", {0x80, 0xFF}, -128},
        {"Integer8", {0x05, 0xFF}, 5},
        {"Unsigned8", {0xFF, 0x00}, 255},
        {"Unsigned8", {0x34, 0x12}, 4660},
        {"Integer16", {0xFE, 0xFF}, -2},
        {"Unsigned16", {0xFE, 0xFF}, 65534},
        {"Integer32", {0x00, 0x00, 0x00, 0x80}, -2147483648LL},
        {"Unsigned32", {0x00, 0x00, 0x00, 0x80}, 2147483648LL},
        {"Unsigned32", {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295LL},
        {"Integer32", {0x18, 0xFC, 0xFF, 0xFF}, -1000},
    };
    for (const DecodeRow& row : rows) {
        auto got = DataType(row.type).ToInt(row.bytes);
        // This must stop the test on failure, because the next line dereferences the result.
        ASSERT_TRUE(got.ok()) << row.type;
        EXPECT_EQ(*got, row.want) << row.type;
    }
}

// The length must match exactly; extra bytes are not ignored. Names are case-sensitive, and the
// bad names come with two bytes, a length valid for Integer8, so only the name can cause their
// error.
TEST(DataType, WrongLengthOrUnknownName) {
    const struct {
        const char* type;
        size_t n;
        const Error* want;
    } rows[] = {
        {"Integer8", 1, &driver::Errors().InvalidDataLength},
        {"Integer8", 4, &driver::Errors().InvalidDataLength},
        {"Unsigned16", 1, &driver::Errors().InvalidDataLength},
        {"Unsigned16", 4, &driver::Errors().InvalidDataLength},
        {"Integer32", 2, &driver::Errors().InvalidDataLength},
        {"Integer32", 0, &driver::Errors().InvalidDataLength},
        {"integer8", 2, &driver::Errors().InvalidDataType},
        {"Int8", 2, &driver::Errors().InvalidDataType},
        {"", 2, &driver::Errors().InvalidDataType},
    };
    for (const auto& row : rows) {
        std::vector<uint8_t> bytes(row.n, 0);
        auto got = DataType(row.type).ToInt(bytes);
        ASSERT_FALSE(got.ok()) << row.type << " " << row.n;
        EXPECT_TRUE(Is(got.error(), *row.want)) << row.type << " " << row.n;
    }
}

// Size is the byte count ToInt demands, hence 2 for the 8-bit types. An unknown name yields 0 for
// both values instead of an error, so callers have to test for it.
TEST(DataType, SizeAndFunctionCode) {
    const struct {
        const char* type;
        int size;
        uint8_t fn;
    } rows[] = {
        {"Integer8", 2, 0x2F},   {"Integer16", 2, 0x2B},  {"Integer32", 4, 0x23}, {"Unsigned8", 2, 0x2F},
        {"Unsigned16", 2, 0x2B}, {"Unsigned32", 4, 0x23}, {"integer8", 0, 0},     {"", 0, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DataType(row.type).Size(), row.size) << row.type;
        EXPECT_EQ(DataType(row.type).GetFn(), row.fn) << row.type;
        EXPECT_EQ(DataType(row.type).String(), row.type);
    }
}

}  // namespace
}  // namespace tarvel::link::types
