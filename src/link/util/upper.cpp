/*
 * Upper-cases text one code point at a time through a sorted table, copying whatever has no
 * mapping.
 */
#include "link/util/upper.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/utf8.h"

namespace tarvel::link::util {

namespace {

struct Mapping {
    uint32_t from;
    uint32_t to;
};

constexpr Mapping kUpper[] = {
#include "link/util/upper_table.inc"
};

uint32_t Upper(uint32_t cp) {
    // Binary search needs the table in ascending order of `from`. It stops at the first entry not
    // below cp, so equality must still be checked.
    const auto* it = std::lower_bound(std::begin(kUpper), std::end(kUpper), cp,
                                      [](const Mapping& m, uint32_t v) { return m.from < v; });
    return (it != std::end(kUpper) && it->from == cp) ? it->to : cp;
}

}  // namespace

std::string ToUpperSimple(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t len = DecodeUtf8(text, i, cp);
        // A length of 0 marks bytes that do not decode; copying a single byte keeps the loop
        // moving and lets decoding resume at the next one.
        if (len == 0) {
            out += text[i++];
            continue;
        }
        EncodeUtf8(Upper(cp), out);
        i += len;
    }
    return out;
}

}  // namespace tarvel::link::util
