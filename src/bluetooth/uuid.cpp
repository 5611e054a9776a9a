/*
 * Converts a UUID between four 32-bit words, text and 16 binary bytes, and tests for the short
 * forms. words[3] is the most significant: text starts with it, while the binary form starts with
 * words[0], low byte first. Text is written in lower case, but parsing takes either case.
 */
#include "bluetooth/uuid.h"

#include "bluetooth/errors.h"

namespace tarvel::bluetooth {

namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
// Text positions of the four dashes of the 8-4-4-4-12 grouping.
constexpr std::array<size_t, 4> kDashAt = {8, 13, 18, 23};
constexpr size_t kTextLength = 36;
constexpr size_t kBinaryLength = 16;

// Appends the lowest `digits` nibbles of `word`, highest first, and ignores the bits above them,
// so a caller can pass a whole word to print its low half. For 0x0000180D and 4 digits the shifts
// are 12, 8, 4 and 0, giving "180d".
void AppendDigits(std::vector<uint8_t>& out, uint32_t word, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kLowerDigits[(word >> shift) & 0xF]);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<uint8_t> UUID::AppendText(std::vector<uint8_t> buffer) const {
    buffer.reserve(buffer.size() + kTextLength);
    AppendDigits(buffer, words[3], 8);
    buffer.push_back('-');
    AppendDigits(buffer, words[2] >> 16, 4);
    buffer.push_back('-');
    AppendDigits(buffer, words[2], 4);
    buffer.push_back('-');
    AppendDigits(buffer, words[1] >> 16, 4);
    buffer.push_back('-');
    AppendDigits(buffer, words[1], 4);
    AppendDigits(buffer, words[0], 8);
    return buffer;
}

std::string UUID::String() const {
    const std::vector<uint8_t> text = MarshalText();
    return std::string(text.begin(), text.end());
}

std::vector<uint8_t> UUID::AppendBinary(std::vector<uint8_t> buffer) const {
    buffer.reserve(buffer.size() + kBinaryLength);
    for (uint32_t word : words) {
        for (int i = 0; i < 4; ++i) buffer.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    return buffer;
}

Error UUID::UnmarshalBinary(std::span<const uint8_t> data) {
    if (data.size() != kBinaryLength) return Errors().UnmarshalUUID;
    for (size_t w = 0; w < words.size(); ++w) {
        uint32_t word = 0;
        // The first byte of a group is the lowest: 0D 18 00 00 becomes 0x0000180D.
        for (size_t i = 0; i < 4; ++i) word |= static_cast<uint32_t>(data[w * 4 + i]) << (8 * i);
        words[w] = word;
    }
    return {};
}

// With the other three words equal to the base UUID, only words[3] tells such UUIDs apart.
bool UUID::Is32Bit() const {
    return words[0] == kBaseUUIDWord0 && words[1] == kBaseUUIDWord1 && words[2] == kBaseUUIDWord2;
}

bool UUID::Is16Bit() const { return Is32Bit() && words[3] <= 0xFFFF; }

Result<UUID> ParseUUID(std::string_view text) {
    if (text.size() != kTextLength) return Errors().ParseUUID;
    std::array<uint8_t, 16> bytes{};
    size_t digit = 0;
    size_t dash = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        // The bound is tested first because `dash` reaches 4 after the last dash, one past the end
        // of kDashAt.
        if (dash < kDashAt.size() && at == kDashAt[dash]) {
            if (text[at] != '-') return Errors().ParseUUID;
            ++dash;
            continue;
        }
        const int value = HexValue(text[at]);
        if (value < 0) return Errors().ParseUUID;
        // Even digits fill the high half of a byte, odd ones the low half. The length check leaves
        // 36 - 4 = 32 digits, so the index never passes 15.
        bytes[digit / 2] = static_cast<uint8_t>(bytes[digit / 2] | value << (digit % 2 == 0 ? 4 : 0));
        ++digit;
    }
    return NewUUID(bytes);
}

}  // namespace tarvel::bluetooth
