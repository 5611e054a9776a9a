// Arbitrary bytes through the envelope's string encoder: the output must be
// a valid JSON string literal whose decoded text is the input with each
// byte outside a valid UTF-8 sequence replaced by U+FFFD.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/envelope.h"

namespace {

// The trap ends the process so that the fuzzer records the input. The reason is not printed; it
// only documents the call.
[[noreturn]] void Fail(const char* why) {
    __builtin_trap();
    (void)why;
}

// An independent, table-free UTF-8 reader: length of the valid sequence at i, 0 if none.
size_t ValidAt(const std::string& s, size_t i, uint32_t& cp) {
    // The lead byte gives the number of continuation bytes and the top bits of the code point. On
    // a result of 0, cp may be unset or partial and must not be used.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int need;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) {
        need = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        need = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        need = 3, cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is invalid; the last byte needed is at i + need.
    if (i + static_cast<size_t>(need) >= s.size()) return 0;
    for (int k = 1; k <= need; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((b >> 6) != 2) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest code point for each count of continuation bytes, to reject overlong forms: C0 80
    // decodes to 0, below 0x80. Surrogates fail the next test, as ED A0 80 gives 0xD800.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
    return static_cast<size_t>(need) + 1;
}

// A bad byte advances by one only, so each gets its own replacement: E2 82 41 becomes two U+FFFD
// and an "A".
std::string Expected(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size();) {
        uint32_t cp;
        const size_t n = ValidAt(in, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(in, i, n);
            i += n;
        }
    }
    return out;
}

void AppendUtf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes a JSON string literal, checking JSON's rules on the way.
std::string DecodeJson(const std::string& lit) {
    if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') Fail("not a literal");
    std::string out;
    for (size_t i = 1; i + 1 < lit.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(lit[i]);
        if (c < 0x20) Fail("raw control character");
        if (c == '"') Fail("raw quotation mark");
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        // The escaped character must lie before the closing quotation mark: in a literal of quote,
        // backslash, quote, i becomes 2 and 3 > 2 fails.
        if (++i + 1 > lit.size() - 1) Fail("escape at the end");
        switch (lit[i]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (i + 4 >= lit.size()) Fail("short \\u");
                const uint32_t cp = static_cast<uint32_t>(std::strtoul(lit.substr(i + 1, 4).c_str(), nullptr, 16));
                if (cp >= 0xD800 && cp < 0xE000) Fail("lone surrogate");
                AppendUtf8(cp, out);
                // Leaves i on the last digit; the loop's own step moves past it.
                i += 4;
                break;
            }
            default: Fail("unknown escape");
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    std::string lit;
    tarvel::api::AppendJsonString(lit, in);
    // The literal itself is valid UTF-8.
    for (size_t i = 0; i < lit.size();) {
        uint32_t cp;
        const size_t n = ValidAt(lit, i, cp);
        if (n == 0) Fail("invalid UTF-8 in the output");
        // These characters may appear only as escapes. The test runs on the literal, because after
        // decoding both forms look the same.
        if (cp == 0x2028 || cp == 0x2029 || cp == '<' || cp == '>' || cp == '&') Fail("unescaped character");
        i += n;
    }
    // Compares decoded texts, not literals, so the encoder may choose between a raw character and
    // its escape wherever the checks above allow both.
    if (DecodeJson(lit) != Expected(in)) Fail("decoded text differs");
    return 0;
}
