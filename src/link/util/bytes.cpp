#include "link/util/bytes.h"

#include <algorithm>

namespace tarvel::link::util {

Bytes Reverse(std::span<const uint8_t> in) { return Bytes(in.rbegin(), in.rend()); }

Bytes PadStart(std::span<const uint8_t> in, size_t size) {
    Bytes out;
    // The comparison must come first, since size - in.size() is unsigned and would wrap for an
    // input longer than size.
    if (in.size() < size) out.assign(size - in.size(), 0);
    out.insert(out.end(), in.begin(), in.end());
    return out;
}

Bytes PadEnd(std::span<const uint8_t> in, size_t size) {
    Bytes out(in.begin(), in.end());
    if (out.size() < size) out.resize(size, 0);
    return out;
}

std::string ToHex(std::span<const uint8_t> in) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(in.size() * 2, '\0');
    for (size_t i = 0; i < in.size(); ++i) {
        out[2 * i] = kDigits[in[i] >> 4];
        out[2 * i + 1] = kDigits[in[i] & 0x0F];
    }
    return out;
}

Bytes Uint32BigEndian(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// Bytes 78 56 34 12 give 0x12345678. A zero result can mean either a short buffer or four zero
// bytes. Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never
// reaches a sign bit.
uint32_t LittleEndian32(std::span<const uint8_t> in, size_t at) {
    if (at + 4 > in.size()) return 0;
    return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
           static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

std::string UpperHex(uint64_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The loop below would leave an empty string for zero.
    if (v == 0) return "0";
    std::string out;
    while (v != 0) {
        out += kDigits[v & 0x0F];
        v >>= 4;
    }
    // Digits were collected lowest first: 0x607A00 arrives as "00A706".
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace tarvel::link::util
