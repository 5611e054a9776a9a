/*
 * Turns numeric codes into words by linear search of two constant tables whose rows come from
 * included .inc files. Abort codes arrive as error text, are parsed back to a number and must
 * match a row exactly. Drive error codes arrive as numbers and may fall back to a wider class.
 */
#include "meanings.h"

#include <cstdio>

namespace tarvel::tool {

namespace {

struct Row {
    uint32_t code;
    const char* meaning;
};

constexpr Row kAbortCodes[] = {
#include "abort_codes.inc"
};

constexpr Row kErrorCodes[] = {
#include "drive_error_codes.inc"
};

template <size_t N>
const char* Find(const Row (&rows)[N], uint32_t code) {
    for (const Row& r : rows)
        if (r.code == code) return r.meaning;
    return nullptr;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string AbortMeaning(uint32_t code) {
    const char* m = Find(kAbortCodes, code);
    return m ? m : "";
}

std::optional<uint32_t> AbortCodeOf(const std::string& error) {
    // Exactly as the library writes an abort: "0x" and eight upper-case digits.
    if (error.size() != 10 || error[0] != '0' || error[1] != 'x') return std::nullopt;
    uint32_t code = 0;
    // Eight digits of four bits fill the 32-bit code exactly, so the shift loses nothing; a
    // lower-case digit ends the parse.
    for (size_t i = 2; i < 10; ++i) {
        const int d = HexDigit(error[i]);
        if (d < 0) return std::nullopt;
        code = code << 4 | static_cast<uint32_t>(d);
    }
    return code;
}

std::string DescribeError(const std::string& error) {
    const auto code = AbortCodeOf(error);
    if (!code) return error;
    const std::string meaning = AbortMeaning(*code);
    return meaning.empty() ? error : error + ": " + meaning;
}

std::string DescribeErrorCode(uint16_t code) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
    const char* m = Find(kErrorCodes, code);
    // Without an exact row the lower digits are cleared in steps: 0x2311 tries 0x2300, then
    // 0x2000. The text still shows the code as given.
    if (!m) m = Find(kErrorCodes, code & 0xFF00u);
    if (!m) m = Find(kErrorCodes, code & 0xF000u);
    return m ? std::string(hex) + " " + m : std::string(hex);
}

}  // namespace tarvel::tool
