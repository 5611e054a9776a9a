// Small byte-buffer helpers of the drive protocol.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvel::link::util {

using Bytes = std::vector<uint8_t>;

// A reversed copy.
Bytes Reverse(std::span<const uint8_t> in);
// `in` extended at its front with zero bytes to `size`; never cut.
Bytes PadStart(std::span<const uint8_t> in, size_t size);
// `in` filled up at its end with zero bytes to `size`; never cut.
Bytes PadEnd(std::span<const uint8_t> in, size_t size);
// Lower-case hexadecimal, two digits a byte, no separators.
std::string ToHex(std::span<const uint8_t> in);
// The low 32 bits of v, most significant byte first.
Bytes Uint32BigEndian(uint32_t v);
// An unsigned little-endian 32-bit number from the four bytes at `at` (zero if short).
uint32_t LittleEndian32(std::span<const uint8_t> in, size_t at);
// Upper-case hexadecimal without leading zeros ("607A00", "0" for zero).
std::string UpperHex(uint64_t v);

}  // namespace tarvel::link::util
