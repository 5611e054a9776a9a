// Values as a description file writes them, read for their data type, and
// the values the program makes with the text a file gets for them.
#include <gtest/gtest.h>

#include "eds/value.h"

using namespace tarvel;
using namespace tarvel::eds;

namespace {

DataType Type(uint16_t code) {
    DataType t;
    EXPECT_TRUE(StandardDataType(code, t)) << code;
    return t;
}

struct IntegerCase {
    uint16_t type;
    const char* text;
    int64_t value;  // as the type's signedness reads the bits
};

TEST(EdsValue, IntegersInEveryNotation) {
    const IntegerCase cases[] = {
        {types::kUnsigned8, "255", 255},
        {types::kUnsigned8, "0x10", 16},
        {types::kUnsigned8, "0X1f", 31},
        {types::kUnsigned8, "010", 8},  // octal
        {types::kUnsigned8, "0", 0},
        {types::kUnsigned8, "  42 ", 42},
        {types::kUnsigned8, "+7", 7},
        {types::kBoolean, "1", 1},
        {types::kInteger8, "-128", -128},
        {types::kInteger8, "127", 127},
        // A signed type takes its bits in hexadecimal or octal.
        {types::kInteger8, "0xFF", -1},
        {types::kInteger8, "0x80", -128},
        {types::kInteger8, "0377", -1},
        {types::kInteger16, "0xFFFF", -1},
        {types::kInteger16, "-0x8000", -32768},
        {types::kInteger24, "0xFFFFFF", -1},
        {types::kInteger32, "0x80000000", INT32_MIN},
        {types::kInteger64, "0xFFFFFFFFFFFFFFF6", -10},
        {types::kInteger64, "-9223372036854775808", INT64_MIN},
        {types::kUnsigned32, "4294967295", 4294967295},
        {types::kUnsigned40, "0xFFFFFFFFFF", 0xFFFFFFFFFF},
        {types::kTimeOfDay, "0x123456789ABC", 0x123456789ABC},
    };
    for (const IntegerCase& c : cases) {
        Result<Value> v = ParseValue(Type(c.type), c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().Message();
        EXPECT_EQ(v->form, ValueForm::Integer) << c.text;
        EXPECT_FALSE(v->node_relative) << c.text;
        EXPECT_EQ(v->Signed(), c.value) << DataTypeName(c.type) << " " << c.text;
    }
    Result<Value> max = ParseValue(Type(types::kUnsigned64), "18446744073709551615");
    ASSERT_TRUE(max.ok());
    EXPECT_EQ(max->Unsigned(), UINT64_MAX);
}

struct Refused {
    uint16_t type;
    const char* text;
    const char* error;
};

TEST(EdsValue, RefusesWhatIsNotAValueOfTheType) {
    const Refused cases[] = {
        {types::kUnsigned8, "256", "256 is out of range for UNSIGNED8 (0 .. 255)"},
        {types::kUnsigned8, "-1", "-1 is out of range for UNSIGNED8 (0 .. 255)"},
        {types::kUnsigned8, "0x100", "0x100 is out of range for UNSIGNED8 (0 .. 255)"},
        {types::kBoolean, "2", "2 is out of range for BOOLEAN (0 .. 1)"},
        {types::kInteger8, "-129", "-129 is out of range for INTEGER8 (-128 .. 127)"},
        // Decimal is the number itself: 255 is no INTEGER8.
        {types::kInteger8, "255", "255 is out of range for INTEGER8 (-128 .. 127)"},
        {types::kInteger8, "0x1FF", "0x1FF is out of range for INTEGER8 (-128 .. 127)"},
        {types::kInteger64, "9223372036854775808",
         "9223372036854775808 is out of range for INTEGER64 (-9223372036854775808 .. 9223372036854775807)"},
        {types::kUnsigned64, "18446744073709551616",
         "18446744073709551616 is out of range for UNSIGNED64 (0 .. 18446744073709551615)"},
        {types::kUnsigned24, "16777216", "16777216 is out of range for UNSIGNED24 (0 .. 16777215)"},
        {types::kUnsigned16, "abc", "abc is not a number"},
        {types::kUnsigned16, "0x", "0x is not a number"},
        {types::kUnsigned16, "12abc", "12abc is not a number"},
        {types::kUnsigned16, "1 2", "1 2 is not a number"},
        {types::kUnsigned16, "08", "08 is not a number (a leading 0 makes it octal)"},
        {types::kUnsigned16, "", "no number given"},
        {types::kReal32, "1e39", "1e39 is out of range for REAL32"},
        {types::kReal64, "1e999", "1e999 is out of range for REAL64"},
        {types::kReal32, "nan", "nan is not a finite number"},
        {types::kReal64, "-inf", "-inf is not a finite number"},
        {types::kReal32, "1,5", "1,5 is not a number"},
        {types::kReal32, "0x10", "0x10 is not a number"},
        {types::kReal32, "+-1", "+-1 is not a number"},
        {types::kOctetString, "ABC", "ABC is not hexadecimal bytes (two digits per byte)"},
        {types::kOctetString, "0xAB", "0xAB is not hexadecimal bytes (two digits per byte)"},
        {types::kUnsigned32, "$NODEID+$NODEID", "$NODEID+$NODEID names $NODEID twice"},
        {types::kUnsigned32, "$NODEID-1", "$NODEID-1 is not $NODEID plus a number"},
        {types::kUnsigned32, "$NODEID+1+2", "$NODEID+1+2 is not $NODEID plus a number"},
        {types::kUnsigned32, "0x180+", "0x180+ is not a number"},
        {types::kUnsigned32, "$NODE+1", "$NODE+1 is not $NODEID plus a number"},
        {types::kUnsigned8, "$NODEID+0x81", "$NODEID+0x81 is out of range for UNSIGNED8 (0 .. 255) with node-ID 127"},
        {types::kUnsigned64, "$NODEID+0xFFFFFFFFFFFFFFFF",
         "$NODEID+0xFFFFFFFFFFFFFFFF is out of range for UNSIGNED64 (0 .. 18446744073709551615) with node-ID 1"},
        {types::kReal32, "$NODEID+1", "$NODEID+1: $NODEID is for integer values only"},
    };
    for (const Refused& c : cases) {
        Result<Value> v = ParseValue(Type(c.type), c.text);
        ASSERT_FALSE(v.ok()) << c.text;
        EXPECT_EQ(v.error().Message(), c.error);
    }
}

TEST(EdsValue, NodeRelativeIntegers) {
    const DataType u32 = Type(types::kUnsigned32);
    for (const char* text : {"$NODEID+0x180", "0x180+$NODEID", " $nodeid + 384 ", "$NodeId+0600"}) {
        Result<Value> v = ParseValue(u32, text);
        ASSERT_TRUE(v.ok()) << text << ": " << v.error().Message();
        EXPECT_TRUE(v->node_relative);
        EXPECT_EQ(v->Unsigned(), 0x180u) << text;
        const Value at = AtNode(*v, 5);
        EXPECT_FALSE(at.node_relative);
        EXPECT_EQ(at.Unsigned(), 0x185u) << text;
    }
    Result<Value> alone = ParseValue(u32, "$NODEID");
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(AtNode(*alone, 127).Unsigned(), 127u);
    // The highest offset an UNSIGNED8 takes with every node-ID.
    EXPECT_TRUE(ParseValue(Type(types::kUnsigned8), "$NODEID+0x80").ok());
    // Only integers know the node-ID: a text keeps it as text.
    Result<Value> text = ParseValue(Type(types::kVisibleString), "$NODEID+1");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->bytes, "$NODEID+1");
    EXPECT_FALSE(text->node_relative);
}

TEST(EdsValue, RealsStringsAndBytes) {
    Result<Value> real = ParseValue(Type(types::kReal32), "-2.5e3");
    ASSERT_TRUE(real.ok());
    EXPECT_EQ(real->form, ValueForm::Real);
    EXPECT_EQ(real->real, -2500.0);
    EXPECT_EQ(ParseValue(Type(types::kReal64), "+1.5")->real, 1.5);

    Result<Value> octets = ParseValue(Type(types::kOctetString), "0A 0b\tFF");
    ASSERT_TRUE(octets.ok());
    EXPECT_EQ(octets->bytes, std::string("\x0A\x0B\xFF"));
    EXPECT_EQ(octets->text, "0A 0b\tFF");

    // A DOMAIN's content is the device's: what is not hexadecimal stays text.
    Result<Value> domain = ParseValue(Type(types::kDomain), "@ABCD");
    ASSERT_TRUE(domain.ok());
    EXPECT_EQ(domain->form, ValueForm::None);
    EXPECT_EQ(domain->text, "@ABCD");
    EXPECT_EQ(ParseValue(Type(types::kDomain), "00ff")->bytes, std::string("\x00\xFF", 2));

    Result<Value> empty = ParseValue(Type(types::kVisibleString), "");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->form, ValueForm::Bytes);
    EXPECT_EQ(empty->bytes, "");
    EXPECT_EQ(ParseValue(Type(types::kUnicodeString), "abc\xE2\x9C\x93")->bytes, "abc\xE2\x9C\x93");
}

TEST(EdsValue, ValuesTheProgramMakesGetTheirTextAndReadBack) {
    struct Made {
        uint16_t type;
        int64_t number;
        const char* text;
    };
    const Made cases[] = {
        {types::kUnsigned16, 0x240, "0x0240"},
        {types::kUnsigned32, 0x20192, "0x00020192"},
        {types::kUnsigned8, 255, "0xFF"},
        {types::kUnsigned24, 16, "0x000010"},
        {types::kInteger8, -5, "-5"},
        {types::kInteger32, INT32_MIN, "-2147483648"},
        {types::kBoolean, 1, "1"},
        {types::kInteger64, INT64_MIN, "-9223372036854775808"},
    };
    for (const Made& c : cases) {
        Result<Value> v = IntegerValue(Type(c.type), c.number);
        ASSERT_TRUE(v.ok()) << c.text;
        EXPECT_EQ(v->text, c.text);
        Result<Value> back = ParseValue(Type(c.type), v->text);
        ASSERT_TRUE(back.ok()) << c.text;
        EXPECT_EQ(back->bits, v->bits) << c.text;
    }
    EXPECT_EQ(IntegerValue(Type(types::kUnsigned16), 70000).error().Message(),
              "70000 is out of range for UNSIGNED16 (0 .. 65535)");
    EXPECT_EQ(IntegerValue(Type(types::kUnsigned8), -1).error().Message(),
              "-1 is out of range for UNSIGNED8 (0 .. 255)");
    EXPECT_FALSE(IntegerValue(Type(types::kReal32), 1).ok());

    // The shortest text that gives the same REAL32 back, not the double's digits.
    Result<Value> real = RealValue(Type(types::kReal32), 1.2f);
    ASSERT_TRUE(real.ok());
    EXPECT_EQ(real->text, "1.2");
    EXPECT_EQ(static_cast<float>(ParseValue(Type(types::kReal32), real->text)->real), 1.2f);
    EXPECT_EQ(RealValue(Type(types::kReal64), 0.1)->text, "0.1");
    EXPECT_FALSE(RealValue(Type(types::kReal32), 1e39).ok());

    EXPECT_EQ(BytesValue(Type(types::kOctetString), std::string("\x00\xFF", 2))->text, "00FF");
    EXPECT_EQ(BytesValue(Type(types::kVisibleString), "drive")->text, "drive");
    EXPECT_FALSE(BytesValue(Type(types::kUnsigned8), "x").ok());
}

TEST(EdsValue, ComparesBySignedness) {
    const DataType i16 = Type(types::kInteger16), u16 = Type(types::kUnsigned16);
    EXPECT_LT(CompareValues(i16, *ParseValue(i16, "0xFFFF"), *ParseValue(i16, "1")), 0);
    EXPECT_GT(CompareValues(u16, *ParseValue(u16, "0xFFFF"), *ParseValue(u16, "1")), 0);
    EXPECT_EQ(CompareValues(u16, *ParseValue(u16, "0x10"), *ParseValue(u16, "16")), 0);
    const DataType r = Type(types::kReal32);
    EXPECT_LT(CompareValues(r, *ParseValue(r, "-1.5"), *ParseValue(r, "1")), 0);
}

TEST(EdsValue, NumbersOfTheFilesOwnKeys) {
    EXPECT_EQ(*ParseNumber("0x10", 255), 16u);
    EXPECT_EQ(*ParseNumber(" 9 ", 255), 9u);
    EXPECT_EQ(ParseNumber("256", 255).error().Message(), "256 is out of range (0 .. 255)");
    EXPECT_EQ(ParseNumber("-1", 255).error().Message(), "-1 is out of range (0 .. 255)");
    EXPECT_EQ(ParseNumber("", 255).error().Message(), " is not a number");
}

TEST(EdsDataType, KindsAndHowTheHostLibraryMovesThem) {
    struct Case {
        uint16_t code;
        const char* name;
        Transfer transfer;
        const char* host;
    };
    const Case cases[] = {
        {types::kBoolean, "BOOLEAN", Transfer::Integer, "U8"},
        {types::kInteger8, "INTEGER8", Transfer::Integer, "I8"},
        {types::kInteger16, "INTEGER16", Transfer::Integer, "I16"},
        {types::kInteger32, "INTEGER32", Transfer::Integer, "I32"},
        {types::kUnsigned8, "UNSIGNED8", Transfer::Integer, "U8"},
        {types::kUnsigned16, "UNSIGNED16", Transfer::Integer, "U16"},
        {types::kUnsigned32, "UNSIGNED32", Transfer::Integer, "U32"},
        {types::kReal32, "REAL32", Transfer::Real32, ""},
        {types::kVisibleString, "VISIBLE_STRING", Transfer::Text, ""},
        {types::kOctetString, "OCTET_STRING", Transfer::Text, ""},
        {types::kUnicodeString, "UNICODE_STRING", Transfer::Text, ""},
        {types::kDomain, "DOMAIN", Transfer::Text, ""},
        {types::kInteger24, "INTEGER24", Transfer::None, ""},
        {types::kInteger64, "INTEGER64", Transfer::None, ""},
        {types::kUnsigned64, "UNSIGNED64", Transfer::None, ""},
        {types::kReal64, "REAL64", Transfer::None, ""},
        {types::kTimeOfDay, "TIME_OF_DAY", Transfer::None, ""},
    };
    for (const Case& c : cases) {
        const DataType t = Type(c.code);
        EXPECT_EQ(DataTypeName(c.code), c.name);
        EXPECT_EQ(TransferOf(t), c.transfer) << c.name;
        EXPECT_EQ(HostIntegerType(t), c.host) << c.name;
    }
    DataType t;
    for (uint16_t reserved : {0x0000, 0x000E, 0x0017, 0x001C, 0x001F, 0x0020, 0x0040, 0x0260, 0xFFFF})
        EXPECT_FALSE(StandardDataType(reserved, t)) << reserved;
    for (uint16_t definable : {0x0020, 0x0023, 0x0040, 0x005F, 0x0060, 0x025F})
        EXPECT_TRUE(IsDefinableDataType(definable));
    for (uint16_t reserved : {0x000E, 0x001C, 0x0024, 0x003F, 0x0260}) EXPECT_FALSE(IsDefinableDataType(reserved));
    EXPECT_EQ(DataTypeName(0x0023), "IDENTITY");
    EXPECT_EQ(DataTypeName(0x0040), "0x0040");
    EXPECT_EQ(TransferOf(DataType{0x0040, Kind::Opaque, 0}), Transfer::None);
}

}  // namespace
