// Device addresses: text, binary and integer forms.
#include <gtest/gtest.h>

#include "bluetooth/address.h"
#include "bluetooth/errors.h"

namespace tarvel::bluetooth {
namespace {

// Checks that an address converts consistently between text, its six stored bytes and an integer,
// and that malformed input is refused. The bytes are stored lowest first, the reverse of the text:
// "01:23:45:67:89:AB" is stored as AB 89 67 45 23 01 and has the integer value 0x0123456789AB. The
// binary form is the stored bytes as they are. Address adds a random flag, which neither the
// binary nor the integer form carries.
const std::array<uint8_t, 6> kExample = {0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};

TEST(MacText, ParsesExampleIntoStoredOrder) {
    MAC mac;
    ASSERT_FALSE(mac.UnmarshalText("01:23:45:67:89:AB"));
    EXPECT_EQ(mac.bytes, kExample);
    EXPECT_EQ(mac.Integer(), 0x0123456789ABu);
    EXPECT_EQ(mac.MarshalBinary(), std::vector<uint8_t>(kExample.begin(), kExample.end()));
    EXPECT_EQ(mac.String(), "01:23:45:67:89:AB");
    const std::string text = "01:23:45:67:89:AB";
    EXPECT_EQ(mac.MarshalText(), std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(MacText, SeparatorsAreSkippedWherever) {
    // Only the twelve hex digits count; colons may lead, trail, repeat or split a byte.
    for (const char* text : {"0123456789AB", "::01:2345:6789AB", "01:23:45:67:89:AB:", "0:1:2:3:4:5:6:7:8:9:A:B"}) {
        SCOPED_TRACE(text);
        Result<MAC> mac = ParseMAC(text);
        ASSERT_TRUE(mac.ok());
        EXPECT_EQ(mac->bytes, kExample);
    }
}

TEST(MacText, InvalidTextsFail) {
    // Covers lower-case digits, too few or too many digits (11 and 13 included), separators other
    // than a colon, a letter beyond F, and no digits at all.
    for (const char* text : {"01:23:45:67:89:ab", "01:23:45:67:89", "01:23:45:67:89:AB:CD", "", "01-23-45-67-89-AB",
                             "01 23 45 67 89 AB", "01:23:45:67:89:AG", "0123456789ABC", "0123456789A", ":::::"}) {
        SCOPED_TRACE(text);
        MAC mac;
        Error err = mac.UnmarshalText(text);
        EXPECT_EQ(err.Message(), "bluetooth: failed to parse MAC address");
        EXPECT_TRUE(Is(err, Errors().ParseMAC));
    }
}

TEST(MacText, OutputIsUpperCaseWithLeadingZeros) {
    MAC mac;
    // The first stored byte, 0x0f, is printed last, as 0F.
    mac.bytes = {0x0f, 0x00, 0xa0, 0x01, 0xff, 0x00};
    EXPECT_EQ(mac.String(), "00:FF:01:A0:00:0F");
    EXPECT_EQ(MAC{}.String(), "00:00:00:00:00:00");
}

TEST(MacBinary, ExactlySixBytes) {
    MAC mac;
    mac.bytes = kExample;
    // Empty input, and one byte either side of the valid size.
    for (size_t size : {0, 5, 7}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data(size, 0x11);
        EXPECT_EQ(mac.UnmarshalBinary(data).Message(), "bluetooth: failed to unmarshal the binary MAC address");
        EXPECT_EQ(mac.bytes, kExample) << "unchanged after a failure";
    }
    const std::vector<uint8_t> six = {1, 2, 3, 4, 5, 6};
    ASSERT_FALSE(mac.UnmarshalBinary(six));
    EXPECT_EQ(mac.MarshalBinary(), six);
    EXPECT_EQ(mac.String(), "06:05:04:03:02:01");
}

TEST(MacBinary, AddressKeepsRandomFlag) {
    Address address;
    address.SetRandom(true);
    const std::vector<uint8_t> six = {1, 2, 3, 4, 5, 6};
    ASSERT_FALSE(address.UnmarshalBinary(six));
    EXPECT_TRUE(address.IsRandom());
    EXPECT_EQ(address.MarshalBinary(), six) << "the binary form carries the six bytes only";
    EXPECT_EQ(address.String(), "06:05:04:03:02:01");
}

TEST(MacInteger, RoundTrip) {
    for (uint64_t value : {0x000000000000ull, 0x0123456789ABull, 0xFFFFFFFFFFFFull, 0x800000000001ull}) {
        SCOPED_TRACE(value);
        Address start;
        start.bytes = MAC::FromInteger(value).bytes;
        // Set so that the check below can show the flag is lost on the way through the integer.
        start.SetRandom(true);
        const Address back = Address::FromInteger(start.Integer());
        EXPECT_EQ(back.bytes, start.bytes);
        EXPECT_FALSE(back.IsRandom());
        EXPECT_EQ(back.Integer(), value);
    }
    // The top 16 bits, 0xFFFF, are dropped and the lower 48 are kept.
    EXPECT_EQ(MAC::FromInteger(0xFFFF0123456789ABull).Integer(), 0x0123456789ABull) << "bits above 48 ignored";
}

}  // namespace
}  // namespace tarvel::bluetooth
