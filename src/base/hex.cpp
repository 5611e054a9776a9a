#include "base/hex.h"

namespace tarvel {

namespace {

constexpr size_t kUuidTextLength = 36;

constexpr bool DashAt(size_t at) { return at == 8 || at == 13 || at == 18 || at == 23; }

}  // namespace

std::optional<std::array<uint8_t, 16>> ParseUuidText(std::string_view text) {
    if (text.size() != kUuidTextLength) return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    size_t digit = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (DashAt(at)) {
            if (text[at] != '-') return std::nullopt;
            continue;
        }
        const int value = HexDigitValue(text[at]);
        if (value < 0) return std::nullopt;
        bytes[digit / 2] = static_cast<uint8_t>(bytes[digit / 2] | value << (digit % 2 == 0 ? 4 : 0));
        ++digit;
    }
    return bytes;
}

}  // namespace tarvel
