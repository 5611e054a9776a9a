// Hexadecimal digits and the 8-4-4-4-12 text of a 128-bit UUID: the pieces
// every parser of addresses and UUIDs shares. What a parser accepts beyond
// them (letter case, separators, length) is its own rule.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvel {

enum class HexLetters { Any, UpperOnly };

// The value of a hexadecimal digit, or -1 when `c` is none (or a lower-case
// letter where only upper case counts).
constexpr int HexDigitValue(char c, HexLetters letters = HexLetters::Any) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (letters == HexLetters::Any && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "0000abf0-0000-1000-8000-00805f9b34fb" (digits of either case, dashes at
// 8, 13, 18 and 23, nothing else) as its 16 bytes, most significant first.
std::optional<std::array<uint8_t, 16>> ParseUuidText(std::string_view text);

}  // namespace tarvel
