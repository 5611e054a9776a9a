/*
 * Converts single code points to and from UTF-8 bytes. Decoding takes the length from the lead
 * byte, gathers the payload bits and writes `cp` only on success, while encoding does not check
 * its input.
 */
#include "base/utf8.h"

namespace tarvel {

size_t DecodeUtf8(std::string_view text, size_t i, uint32_t& cp) {
    // `i` must be below text.size(), as this access is unchecked.
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t len;
    uint32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, min = 0x10000;
    } else {
        // Covers stray continuation bytes, 0xC0 and 0xC1, which could only begin overlong forms,
        // and leads above 0xF4.
        return 0;
    }
    if (i + len > text.size()) return 0;
    // Keeps the lead byte's payload bits: for E2 82 AC the mask is 0x0F, and the value grows from
    // 0x2 to 0x82 to 0x20AC.
    uint32_t value = b0 & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        value = (value << 6) | (b & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    cp = value;
    return len;
}

void EncodeUtf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace tarvel
