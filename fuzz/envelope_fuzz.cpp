// Arbitrary bytes through the envelope's string encoder and the tool's JSON
// reader (tools/json): the encoder's output must be a valid JSON string
// literal that the reader decodes to the input with each byte outside a
// valid UTF-8 sequence replaced by U+FFFD; and whatever the reader accepts,
// as a literal or as an envelope, must come back the same through the
// library's writer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "api/envelope.h"
#include "json/envelope.h"
#include "json/reader.h"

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

bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        const size_t n = ValidAt(s, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The library's encoder, read back by the tool's reader.
void EncodedAndRead(const std::string& in) {
    std::string lit;
    tarvel::api::AppendJsonString(lit, in);
    // The literal itself is valid UTF-8, with < > & U+2028 U+2029 escaped.
    for (size_t i = 0; i < lit.size();) {
        uint32_t cp;
        const size_t n = ValidAt(lit, i, cp);
        if (n == 0) Fail("invalid UTF-8 in the output");
        if (cp == 0x2028 || cp == 0x2029 || cp == '<' || cp == '>' || cp == '&') Fail("unescaped character");
        i += n;
    }
    std::string decoded;
    if (!tarvel::tool::json::ReadString(lit, decoded)) Fail("the reader refuses the encoder's literal");
    if (decoded != Expected(in)) Fail("decoded text differs");
}

// Any text the reader takes as a string literal holds valid UTF-8 and
// survives the encoder.
void ReadAsLiteral(const std::string& in) {
    std::string text;
    if (!tarvel::tool::json::ReadString(in, text)) return;
    if (!ValidUtf8(text)) Fail("the reader gave invalid UTF-8");
    std::string lit, again;
    tarvel::api::AppendJsonString(lit, text);
    if (!tarvel::tool::json::ReadString(lit, again) || again != text) Fail("a read literal does not survive the encoder");
}

bool SameData(const tarvel::tool::Envelope& a, const tarvel::tool::Envelope& b) {
    using List = std::vector<std::string>;
    // The library writes a list without entries as null.
    const auto* la = std::get_if<List>(&a.data);
    const auto* lb = std::get_if<List>(&b.data);
    if (la && la->empty() && std::holds_alternative<std::monostate>(b.data)) return true;
    if (lb && lb->empty() && std::holds_alternative<std::monostate>(a.data)) return true;
    return a.data == b.data;
}

// Any text the reader takes as an envelope reads the same once written
// again by the library's envelope writer.
void ReadAsEnvelope(const std::string& in) {
    const tarvel::tool::Envelope env = tarvel::tool::ParseEnvelope(in);
    if (env.error && env.error->rfind("unreadable result from the library: ", 0) == 0) return;
    const std::string text = tarvel::api::jsonResponseString(env.ok, env.data, env.unit, env.error);
    const tarvel::tool::Envelope again = tarvel::tool::ParseEnvelope(text);
    if (again.ok != env.ok || !SameData(env, again) || again.unit != env.unit || again.error != env.error)
        Fail("an envelope read back differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    EncodedAndRead(in);
    ReadAsLiteral(in);
    ReadAsEnvelope(in);
    return 0;
}
