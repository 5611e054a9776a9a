/*
 * Takes a C API result apart by matching fixed text instead of parsing JSON, so it relies on the
 * envelopes' exact member order and spacing. Read fills an Outcome, and IntegerOf and PlainTextOf
 * turn its raw data into a value, or nullopt when it has another form.
 */
#include "soak/envelope_reading.h"

#include <charconv>

#include "tarvel/tarvel.h"

namespace tarvel::soak {

namespace {
constexpr std::string_view kOk = R"({"ok":true,"data":)";
constexpr std::string_view kFailed = R"({"ok":false,"data":null,"unit":)";
constexpr std::string_view kError = R"("error":")";
}  // namespace

Outcome Read(char* result) {
    const std::string text = result ? result : "";
    // Freed only after the copy above; a null result reads as empty text and is reported as
    // unreadable.
    free_string(result);
    Outcome o;
    if (text.rfind(kOk, 0) == 0) {
        o.ok = true;
        // The data ends where the "unit" member begins; the soak's texts hold no such sequence.
        const size_t end = text.rfind(R"(,"unit":)");
        o.data = text.substr(kOk.size(), end == std::string::npos ? std::string::npos : end - kOk.size());
        return o;
    }
    const size_t at = text.find(kError);
    // The error is taken as the last member, so the final 2 drops the closing quote and brace.
    o.error = at == std::string::npos || text.rfind(kFailed, 0) != 0
                  ? "unreadable envelope: " + text
                  : text.substr(at + kError.size(), text.size() - at - kError.size() - 2);
    return o;
}

std::optional<int64_t> IntegerOf(const Outcome& o) {
    int64_t v = 0;
    const char* end = o.data.data() + o.data.size();
    auto [ptr, ec] = std::from_chars(o.data.data(), end, v);
    // For 12.5 the parse stops at the point, so the text is refused instead of read as 12.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return v;
}

std::optional<std::string> PlainTextOf(const Outcome& o) {
    if (o.data.size() < 2 || o.data.front() != '"' || o.data.back() != '"') return std::nullopt;
    std::string text = o.data.substr(1, o.data.size() - 2);
    for (char c : text) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return std::nullopt;
    }
    return text;
}

}  // namespace tarvel::soak
