#include "api/envelope.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/error_store.h"

namespace tarvel::api {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when the byte there starts none.
size_t ValidSequenceLength(std::string_view text, size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t len;
    uint32_t min;
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > text.size()) return 0;
    uint32_t cp = b0 & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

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
        const size_t len = ValidSequenceLength(text, i);
        if (len == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (len > 1) {
            // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
            if (len == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            } else {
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
    std::string out = ok ? "{\"ok\":true,\"data\":" : "{\"ok\":false,\"data\":";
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
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out == nullptr) {
        // A null result would break every host; the library has no way left to report.
        std::fputs("tarvel: out of memory for a result text\n", stderr);
        std::abort();
    }
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

char* jsonOK(const Data& data, const std::optional<std::string>& unit) { return ToCString(jsonOKString(data, unit)); }

char* jsonErrorString(const std::string& message) { return ToCString(jsonErrorStringForResponse(message)); }

char* jsonError(const tarvel::Error& error) { return jsonErrorString(error ? error.Message() : "unknown error"); }

}  // namespace tarvel::api
