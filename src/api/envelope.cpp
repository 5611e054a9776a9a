#include "api/envelope.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/error_store.h"
#include "base/utf8.h"

namespace tarvel::api {

namespace {

// Picks the JSON form by the type the variant holds. An empty list fails the third test and ends
// as null, the same text as no data at all, while a list of two gives ["a","b"].
void AppendData(std::string& out, const Data& data) {
    if (const auto* n = std::get_if<int64_t>(&data)) {
        out += std::to_string(*n);
    } else if (const auto* s = std::get_if<std::string>(&data)) {
        AppendJsonString(out, *s);
    } else if (const auto* list = std::get_if<std::vector<std::string>>(&data); list && !list->empty()) {
        out += '[';
        for (size_t i = 0; i < list->size(); ++i) {
            if (i) out += ',';
            AppendJsonString(out, (*list)[i]);
        }
        out += ']';
    } else {
        out += "null";
    }
}

void AppendOptional(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        AppendJsonString(out, *text);
    } else {
        out += "null";
    }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        const size_t len = DecodeUtf8(text, i, cp);
        // Length 0 marks a byte that starts no valid sequence. Only that byte is skipped, so a
        // valid character right behind it is still decoded and kept.
        if (len == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (len > 1) {
            // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
            if (cp == 0x2028 || cp == 0x2029) {
                out += cp == 0x2028 ? "\\u2028" : "\\u2029";
            } else {
                // Other multi-byte characters are copied unescaped, so the envelope is UTF-8 and
                // not pure ASCII.
                out.append(text.substr(i, len));
            }
            i += len;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0F];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

std::string jsonResponseString(bool ok, const Data& data, const std::optional<std::string>& unit,
                               const std::optional<std::string>& error) {
    std::string out;
    out.reserve(64);  // an integer's envelope, in one allocation
    out += ok ? "{\"ok\":true,\"data\":" : "{\"ok\":false,\"data\":";
    AppendData(out, data);
    out += ",\"unit\":";
    AppendOptional(out, unit);
    out += ",\"error\":";
    AppendOptional(out, error);
    out += '}';
    return out;
}

std::string jsonOKString(const Data& data, const std::optional<std::string>& unit) {
    return jsonResponseString(true, data, unit, std::nullopt);
}

std::string jsonErrorStringForResponse(const std::string& message) {
    errorManager().SetErrorString(message);
    return jsonResponseString(false, std::monostate{}, std::nullopt, message);
}

char* ToCString(std::string_view text) {
    // This must come from malloc because free_string releases it with std::free; the extra byte is
    // for the NUL.
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out == nullptr) {
        // A null result would break every host; the library has no way left to report.
        std::fputs("tarvel: out of memory for a result text\n", stderr);
        std::abort();
    }
    // An empty view may hold a null data pointer, which memcpy must not get even for zero bytes.
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

char* jsonOK(const Data& data, const std::optional<std::string>& unit) { return ToCString(jsonOKString(data, unit)); }

char* jsonErrorString(const std::string& message) { return ToCString(jsonErrorStringForResponse(message)); }

char* jsonError(const tarvel::Error& error) { return jsonErrorString(error ? error.Message() : "unknown error"); }

}  // namespace tarvel::api
