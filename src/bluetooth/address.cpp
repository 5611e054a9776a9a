#include "bluetooth/address.h"

#include <algorithm>

#include "base/hex.h"
#include "bluetooth/errors.h"

namespace tarvel::bluetooth {

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

}  // namespace

std::string MAC::String() const {
    std::string text;
    text.reserve(17);
    for (int i = 5; i >= 0; --i) {
        if (i != 5) text += ':';
        text += kUpperDigits[bytes[static_cast<size_t>(i)] >> 4];
        text += kUpperDigits[bytes[static_cast<size_t>(i)] & 0x0F];
    }
    return text;
}

std::vector<uint8_t> MAC::MarshalText() const {
    const std::string text = String();
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> MAC::MarshalBinary() const { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }

Error MAC::UnmarshalText(std::span<const uint8_t> text) {
    bytes = {};
    int counter = 11;
    for (uint8_t c : text) {
        if (c == ':') continue;
        // Only 0-9 and upper-case A-F count as address digits.
        const int digit = HexDigitValue(static_cast<char>(c), HexLetters::UpperOnly);
        if (digit < 0 || counter < 0) return Errors().ParseMAC;
        uint8_t& b = bytes[static_cast<size_t>(counter / 2)];
        if (counter % 2 == 1) {
            b = static_cast<uint8_t>((b & 0x0F) | digit << 4);
        } else {
            b = static_cast<uint8_t>((b & 0xF0) | digit);
        }
        --counter;
    }
    if (counter != -1) return Errors().ParseMAC;
    return {};
}

Error MAC::UnmarshalText(std::string_view text) {
    return UnmarshalText(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Error MAC::UnmarshalBinary(std::span<const uint8_t> data) {
    if (data.size() != bytes.size()) return Errors().UnmarshalMAC;
    std::copy(data.begin(), data.end(), bytes.begin());
    return {};
}

uint64_t MAC::Integer() const {
    uint64_t value = 0;
    // Widened before the shift, since byte 5 moves up by 40 bits, more than an int holds.
    for (size_t i = 0; i < bytes.size(); ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

MAC MAC::FromInteger(uint64_t value) {
    MAC mac;
    for (size_t i = 0; i < mac.bytes.size(); ++i) mac.bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return mac;
}

Result<MAC> ParseMAC(std::string_view text) {
    MAC mac;
    if (Error err = mac.UnmarshalText(text)) return err;
    return mac;
}

Address Address::FromInteger(uint64_t value) {
    Address address;
    address.bytes = MAC::FromInteger(value).bytes;
    return address;
}

}  // namespace tarvel::bluetooth
