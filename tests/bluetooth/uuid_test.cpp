// Attribute UUIDs: text, binary and platform forms, and the named tables.
#include <gtest/gtest.h>

#include <set>

#include "bluetooth/errors.h"
#include "bluetooth/uuid.h"
#include "bluetooth/uuid_names.h"

namespace tarvel::bluetooth {
namespace {

// Checks the conversions of a UUID held as four 32-bit words: to and from its 36-character text,
// its 16-byte binary form and the platform's GUID. Most cases start from a known value, convert
// it, compare it with a literal, and where a way back exists also parse or unmarshal it again. The
// last case walks the named service and characteristic tables, looking for empty names and for
// UUIDs given twice. Bytes only shortens the literals, narrowing each int to one byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(Uuid, SixteenBitOnBaseUuid) {
    const UUID battery = New16BitUUID(0x180F);
    EXPECT_EQ(battery.String(), "0000180f-0000-1000-8000-00805f9b34fb");
    // The binary form is the text order reversed: the text ends in fb, so fb comes first, and
    // 0x180F appears low byte first as 0f 18 at offsets 12 and 13.
    const std::vector<uint8_t> binary =
        Bytes({0xfb, 0x34, 0x9b, 0x5f, 0x80, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00, 0x0f, 0x18, 0x00, 0x00});
    EXPECT_EQ(battery.MarshalBinary(), binary);
    UUID back;
    ASSERT_FALSE(back.UnmarshalBinary(binary));
    EXPECT_EQ(back, battery);
    EXPECT_TRUE(battery.Is16Bit());
    EXPECT_TRUE(battery.Is32Bit());
}

TEST(Uuid, TextFormsOfTable) {
    // The row built from raw words pins their order: words[3], 0x76543210, prints first, then
    // 0xfedcba98 as fedc-ba98, and words[0] supplies the last eight digits, 89abcdef.
    const struct Row {
        UUID uuid;
        const char* text;
    } rows[] = {
        {New16BitUUID(0xabf0), "0000abf0-0000-1000-8000-00805f9b34fb"},
        {New16BitUUID(0x0000), "00000000-0000-1000-8000-00805f9b34fb"},
        {New16BitUUID(0xffff), "0000ffff-0000-1000-8000-00805f9b34fb"},
        {UUID{{0x89abcdef, 0x01234567, 0xfedcba98, 0x76543210}}, "76543210-fedc-ba98-0123-456789abcdef"},
        {NewUUID({0x12, 0x34, 0xab, 0xcd, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}),
         "1234abcd-5555-6666-7777-888888888888"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.uuid.String(), row.text);
        const std::string text = row.text;
        EXPECT_EQ(row.uuid.MarshalText(), std::vector<uint8_t>(text.begin(), text.end()));
        Result<UUID> parsed = ParseUUID(row.text);
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(*parsed, row.uuid);
        UUID back;
        ASSERT_FALSE(back.UnmarshalBinary(row.uuid.MarshalBinary()));
        EXPECT_EQ(back, row.uuid);
    }
}

TEST(Uuid, NewUuidTakesTextOrder) {
    const UUID uuid =
        NewUUID({0x00, 0x00, 0xab, 0xf1, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb});
    EXPECT_EQ(uuid, New16BitUUID(0xabf1));
    // NewUUID reads its bytes as the text shows them, so the first four, 00 00 ab f1, end up in
    // words[3] and the last four, 5f 9b 34 fb, in words[0].
    EXPECT_EQ(uuid.words, (std::array<uint32_t, 4>{0x5f9b34fb, 0x80000080, 0x00001000, 0x0000abf1}));
}

TEST(Uuid, AppendKeepsWhatIsThere) {
    // The prefix ends in a zero byte, so an append that treated it as a C string would lose a byte
    // and fail the size check.
    const std::vector<uint8_t> start = Bytes({'x', 'y', 0});
    const std::vector<uint8_t> text = New16BitUUID(0x2a00).AppendText(start);
    ASSERT_EQ(text.size(), start.size() + 36);
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.begin() + 3), start);
    EXPECT_EQ(std::string(text.begin() + 3, text.end()), "00002a00-0000-1000-8000-00805f9b34fb");
    const std::vector<uint8_t> binary = New16BitUUID(0x2a00).AppendBinary(start);
    ASSERT_EQ(binary.size(), start.size() + 16);
    EXPECT_EQ(std::vector<uint8_t>(binary.begin(), binary.begin() + 3), start);
}

TEST(Uuid, BinaryExactlySixteenBytes) {
    // A value other than zero is set beforehand, so that both a partial write and a reset to zero
    // by a failed call would show in the last check.
    UUID uuid = New16BitUUID(0x1234);
    for (size_t size : {0, 15, 17}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data(size, 0x11);
        Error err = uuid.UnmarshalBinary(data);
        EXPECT_EQ(err.Message(), "bluetooth: failed to unmarshal the given binary UUID");
        EXPECT_TRUE(Is(err, Errors().UnmarshalUUID));
        EXPECT_EQ(uuid, New16BitUUID(0x1234)) << "unchanged after a failure";
    }
}

TEST(Uuid, ParserRejects) {
    // The bad texts are, in turn: empty, 35 and 37 characters, a plus sign for a hyphen, the
    // non-hex digit g, 36 characters with the hyphens in the wrong places, and the short form,
    // which the parser does not expand.
    for (const char* text : {"", "0000abf0-0000-1000-8000-00805f9b34f", "0000abf0-0000-1000-8000-00805f9b34fbb",
                             "0000abf0+0000-1000-8000-00805f9b34fb", "0000abf0-0000-1000-8000-00805f9b34fg",
                             "0000abf00000-1000-8000-00805f9b34fb-", "abf0"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseUUID(text).error().Message(), "bluetooth: failed to parse UUID");
    }
    // Upper-case digits are accepted and give the same value as lower-case ones.
    ASSERT_TRUE(ParseUUID("0000ABF0-0000-1000-8000-00805F9B34FB").ok());
    EXPECT_EQ(*ParseUUID("0000ABF0-0000-1000-8000-00805F9B34FB"), New16BitUUID(0xabf0));
}

TEST(Uuid, BitWidthTests) {
    EXPECT_FALSE(ParseUUID("1234abcd-5555-6666-7777-888888888888")->Is32Bit());
    // Three base words make it a 32-bit UUID whatever words[3] holds; it is not a 16-bit one
    // because the upper half of that word, 0x1234, is not zero.
    const UUID thirty_two = UUID{{kBaseUUIDWord0, kBaseUUIDWord1, kBaseUUIDWord2, 0x12345678}};
    EXPECT_TRUE(thirty_two.Is32Bit());
    EXPECT_FALSE(thirty_two.Is16Bit());
}

TEST(Uuid, FromPlatformGuid) {
    const platform::ble::Guid abf1{0x0000ABF1, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    EXPECT_EQ(winRTUuidToUuid(abf1).String(), "0000abf1-0000-1000-8000-00805f9b34fb");
    // The last byte is 0x89 where its neighbours are 0x88, so the trailing eight bytes must keep
    // their order to give a text ending in 889.
    const platform::ble::Guid odd{0x1234ABCD, 0x5555, 0x6666, {0x77, 0x77, 0x88, 0x88, 0x88, 0x88, 0x88, 0x89}};
    EXPECT_EQ(winRTUuidToUuid(odd).String(), "1234abcd-5555-6666-7777-888888888889");
    EXPECT_EQ(winRTUuidToUuid(platform::ble::Guid16(0x180F)), New16BitUUID(0x180F));
}

TEST(UuidNames, TablesHoldDistinctNamedConstants) {
    static_assert(kServiceBatteryService == New16BitUUID(0x180F));
    static_assert(kCharacteristicBatteryLevel == New16BitUUID(0x2A19));
    EXPECT_EQ(kServiceNordicUARTService.String(), "6e400001-b5a3-f393-e0a9-e50e24dcca9e");
    for (const auto& table :
         {std::span<const NamedUUID>(kServiceUUIDs), std::span<const NamedUUID>(kCharacteristicUUIDs)}) {
        std::set<std::string> texts;
        for (const NamedUUID& entry : table) {
            EXPECT_NE(std::string(entry.name), "");
            // insert reports false when the text is already in the set, which is how a duplicate
            // shows.
            EXPECT_TRUE(texts.insert(entry.uuid.String()).second) << entry.name << " twice";
        }
        // Without a lower bound an empty table would pass, since the loop above would check
        // nothing.
        EXPECT_GT(texts.size(), 100u);
    }
    // Generic Access is a service, Device Name a characteristic, and no UUID is in both tables.
    std::set<std::string> services;
    for (const NamedUUID& entry : kServiceUUIDs) services.insert(entry.uuid.String());
    EXPECT_TRUE(services.count(New16BitUUID(0x1800).String()));
    for (const NamedUUID& entry : kCharacteristicUUIDs) EXPECT_FALSE(services.count(entry.uuid.String())) << entry.name;
}

}  // namespace
}  // namespace tarvel::bluetooth
