// 128-bit attribute UUIDs.
//
// A UUID is four 32-bit words, word 0 the least significant. The text form is
// the usual lower-case 8-4-4-4-12 grouping, most significant digit first; the
// binary form is the 128-bit value least significant byte first (words 0..3,
// each little-endian), the reverse of the text order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "platform/ble_guid.h"

namespace tarvel::bluetooth {

struct UUID {
    std::array<uint32_t, 4> words{};

    // 36 characters: "0000abf0-0000-1000-8000-00805f9b34fb".
    std::string String() const;
    // `buffer` with the 36 characters of the text form appended.
    std::vector<uint8_t> AppendText(std::vector<uint8_t> buffer) const;
    std::vector<uint8_t> MarshalText() const { return AppendText({}); }
    // `buffer` with the 16 bytes of the binary form appended.
    std::vector<uint8_t> AppendBinary(std::vector<uint8_t> buffer) const;
    std::vector<uint8_t> MarshalBinary() const { return AppendBinary({}); }
    // Exactly 16 bytes, else "bluetooth: failed to unmarshal the given binary
    // UUID" and the UUID is left unchanged.
    Error UnmarshalBinary(std::span<const uint8_t> data);

    // On the Bluetooth base UUID with a number that fits 16 (or 32) bits.
    bool Is16Bit() const;
    bool Is32Bit() const;

    friend constexpr bool operator==(const UUID&, const UUID&) = default;
};

// The Bluetooth base UUID 00000000-0000-1000-8000-00805f9b34fb, without word 3.
inline constexpr uint32_t kBaseUUIDWord0 = 0x5f9b34fb;
inline constexpr uint32_t kBaseUUIDWord1 = 0x80000080;
inline constexpr uint32_t kBaseUUIDWord2 = 0x00001000;

// From 16 bytes in text order (most significant first).
constexpr UUID NewUUID(const std::array<uint8_t, 16>& b) {
    auto word = [&b](size_t at) {
        return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
               static_cast<uint32_t>(b[at + 2]) << 8 | static_cast<uint32_t>(b[at + 3]);
    };
    return UUID{{word(12), word(8), word(4), word(0)}};
}

// The base UUID with word 3 = n: 0x180F gives 0000180f-0000-1000-8000-00805f9b34fb.
constexpr UUID New16BitUUID(uint16_t n) { return UUID{{kBaseUUIDWord0, kBaseUUIDWord1, kBaseUUIDWord2, n}}; }

// The platform's GUID as a UUID: its fields in text order, then NewUUID.
constexpr UUID winRTUuidToUuid(const platform::ble::Guid& guid) {
    return NewUUID({static_cast<uint8_t>(guid.Data1 >> 24), static_cast<uint8_t>(guid.Data1 >> 16),
                    static_cast<uint8_t>(guid.Data1 >> 8), static_cast<uint8_t>(guid.Data1),
                    static_cast<uint8_t>(guid.Data2 >> 8), static_cast<uint8_t>(guid.Data2),
                    static_cast<uint8_t>(guid.Data3 >> 8), static_cast<uint8_t>(guid.Data3), guid.Data4[0],
                    guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                    guid.Data4[7]});
}

// The text form back into a UUID: 8-4-4-4-12 hexadecimal digits of either
// case; anything else fails with "bluetooth: failed to parse UUID".
Result<UUID> ParseUUID(std::string_view text);

}  // namespace tarvel::bluetooth
