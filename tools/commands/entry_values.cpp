#include "commands/entry_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/utf8.h"
#include "cli/args.h"
#include "commands/read_checks.h"
#include "commands/report.h"
#include "description.h"
#include "eds/value.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

using eds::Kind;

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD, what the library puts for bytes that are not UTF-8

std::string TypeName(const eds::Entry& entry) { return eds::DataTypeName(entry.sub->type.code); }

uint32_t BitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// UTF-16LE bytes (a UNICODE_STRING on the bus) as UTF-8, or none.
std::optional<std::string> Utf16ToUtf8(const std::string& bytes) {
    if (bytes.size() % 2) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t unit = static_cast<uint8_t>(bytes[i]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            const uint32_t low =
                static_cast<uint8_t>(bytes[i + 2]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 3])) << 8;
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        EncodeUtf8(unit, out);
    }
    return out;
}

std::optional<std::string> Utf8ToUtf16(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = DecodeUtf8(text, i, cp);
        if (n == 0) return std::nullopt;
        i += n;
        auto unit = [&](uint32_t u) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        };
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string HexBytes(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned>(c));
        out += (out.empty() ? "" : " ") + std::string(b);
    }
    return out.empty() ? "no bytes" : out;
}

// Printable ASCII as it is, the rest as \xHH, in quotes.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned>(c));
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string HexNumber(uint64_t bits, int width_bits) {
    char b[24];
    const int digits = std::max(1, (width_bits + 3) / 4);
    const uint64_t mask = width_bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << width_bits) - 1;
    std::snprintf(b, sizeof b, "0x%0*llX", digits, static_cast<unsigned long long>(bits & mask));
    return b;
}

std::string Failure(const Context& ctx, const Envelope& env, const eds::Entry& entry, const std::string& type) {
    return CallErrorText(ctx, ExplainReadFailure(env.error.value_or("unknown error"), ctx.node,
                                                 static_cast<int>(entry.Od()), type));
}

// The type read_int and write_int move the entry as: its own size, a REAL32 as the bits of a U32.
std::string CallType(const eds::DataType& t) { return std::string(t.kind == Kind::Real ? "U32" : eds::HostIntegerType(t)); }

}  // namespace

std::string WhyNotMoved(const eds::Entry& entry) {
    if (eds::TransferOf(entry.sub->type) != eds::Transfer::None) return {};
    return EntryLabel(entry) + " is " + TypeName(entry) + ": no call of the library moves it";
}

bool ReadEntry(const Context& ctx, const eds::Entry& entry, EntryValue& value, std::string& error, Envelope* out) {
    const eds::DataType& t = entry.sub->type;
    const int od = static_cast<int>(entry.Od());
    Envelope env;
    switch (eds::TransferOf(t)) {
        case eds::Transfer::None: error = TypeName(entry) + ": no call of the library moves it"; return false;
        case eds::Transfer::Integer:
        case eds::Transfer::Real32: {
            std::string type = CallType(t);
            env = TakeResult(read_int(ctx.node, od, type.data()));
            if (out) *out = env;
            if (!env.ok) {
                error = Failure(ctx, env, entry, type);
                return false;
            }
            const int64_t n = DataInt(env);
            if (std::string why = CheckReadValue(ctx.node, od, type, n); !why.empty()) {
                error = why;
                return false;
            }
            if (t.kind == Kind::Real) value = FloatOf(static_cast<uint32_t>(n));
            else value = n;
            return true;
        }
        case eds::Transfer::Text: break;
    }
    env = TakeResult(read_string(ctx.node, od));
    if (out) *out = env;
    if (!env.ok) {
        error = Failure(ctx, env, entry, "");
        return false;
    }
    std::string text = DataText(env);
    if (text.find(kReplacement) != std::string::npos) {
        error = "the library gives " + TypeName(entry) +
                " bytes as text and has replaced those that are not UTF-8: the value cannot be read exactly";
        return false;
    }
    if (t.kind == Kind::UnicodeString && text.size() % 2) {
        error = std::to_string(text.size()) + " bytes are no UTF-16 text";
        return false;
    }
    value = std::move(text);
    return true;
}

bool WriteEntry(const Context& ctx, const eds::Entry& entry, const EntryValue& value, std::string& error,
                Envelope* out) {
    const eds::DataType& t = entry.sub->type;
    const int od = static_cast<int>(entry.Od());
    Envelope env;
    switch (eds::TransferOf(t)) {
        case eds::Transfer::None: error = TypeName(entry) + ": no call of the library moves it"; return false;
        case eds::Transfer::Integer:
        case eds::Transfer::Real32: {
            std::string type = CallType(t);
            int64_t n = 0;
            if (const auto* f = std::get_if<float>(&value)) n = BitsOf(*f);
            else if (const auto* i = std::get_if<int64_t>(&value)) n = *i;
            // Values above 2^31 - 1 travel as the C int with the same 32 bits.
            env = TakeResult(write_int(ctx.node, od, type.data(), static_cast<int>(static_cast<uint32_t>(n))));
            break;
        }
        case eds::Transfer::Text: {
            const auto* bytes = std::get_if<std::string>(&value);
            if (!bytes) {
                error = TypeName(entry) + " takes bytes, not a number";
                return false;
            }
            if (bytes->find('\0') != std::string::npos) {
                error = "the library's write_string ends at the first zero byte, and the value holds one";
                return false;
            }
            std::string text = *bytes;
            env = TakeResult(write_string(ctx.node, od, text.data()));
            break;
        }
    }
    if (out) *out = env;
    if (!env.ok) error = CallErrorText(ctx, env.error.value_or("unknown error"));
    return env.ok;
}

std::optional<EntryValue> ParseEntryValue(const eds::Entry& entry, const std::string& text, std::string& error) {
    const eds::DataType& t = entry.sub->type;
    switch (eds::TransferOf(t)) {
        case eds::Transfer::None: error = WhyNotMoved(entry); return std::nullopt;
        case eds::Transfer::Text:
            error = EntryLabel(entry) + " is " + TypeName(entry) + ": write it with write-text";
            return std::nullopt;
        case eds::Transfer::Real32: {
            float f = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), f);
            if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || !std::isfinite(f)) {
                error = "VALUE for " + EntryLabel(entry) + " (REAL32) must be a number such as 1.5: " + text;
                return std::nullopt;
            }
            return EntryValue{f};
        }
        case eds::Transfer::Integer: break;
    }
    int64_t n = 0;
    if (!ParseNumber(text, INT64_MIN / 2, INT64_MAX / 2, n) || !eds::IntegerValue(t, n).ok()) {
        error = "VALUE for " + EntryLabel(entry) + " (" + TypeName(entry) + ") must be " + eds::RangeText(t) + ": " + text;
        return std::nullopt;
    }
    return EntryValue{n};
}

std::string EntryValueText(const eds::Entry& entry, const EntryValue& value, bool hex) {
    const eds::DataType& t = entry.sub->type;
    if (const auto* f = std::get_if<float>(&value)) {
        char b[32];
        const auto r = std::to_chars(b, b + sizeof b, *f);
        return hex ? HexNumber(BitsOf(*f), 32) : std::string(b, r.ptr);
    }
    if (const auto* bytes = std::get_if<std::string>(&value)) {
        if (t.kind == Kind::VisibleString) return Quoted(*bytes);
        if (t.kind == Kind::UnicodeString) {
            if (auto utf8 = Utf16ToUtf8(*bytes)) return Quoted(*utf8);
        }
        return HexBytes(*bytes);
    }
    const int64_t n = std::get<int64_t>(value);
    const std::string unit = UnitOf(entry.Od());
    const std::string hex_text = HexNumber(static_cast<uint64_t>(n), t.bits);
    std::string text = hex ? hex_text : std::to_string(n);
    if (!unit.empty()) text += " " + unit;
    if (!hex && t.kind == Kind::Unsigned && n > 9) text += " (" + hex_text + ")";
    return text;
}

Result<eds::Value> FileValue(const eds::Entry& entry, const EntryValue& value) {
    const eds::DataType& t = entry.sub->type;
    if (const auto* f = std::get_if<float>(&value)) return eds::RealValue(t, *f);
    if (const auto* n = std::get_if<int64_t>(&value)) return eds::IntegerValue(t, *n);
    std::string bytes = std::get<std::string>(value);
    if (t.kind == Kind::UnicodeString) {
        auto utf8 = Utf16ToUtf8(bytes);
        if (!utf8) return Error::New("its bytes are no UTF-16 text");
        bytes = std::move(*utf8);
    }
    return eds::BytesValue(t, std::move(bytes));
}

std::optional<EntryValue> FromFileValue(const eds::Entry& entry, const eds::Value& file, int node) {
    const eds::DataType& t = entry.sub->type;
    if (file.node_relative && (node < eds::kMinNodeId || node > eds::kMaxNodeId)) return std::nullopt;
    const eds::Value v = eds::AtNode(file, static_cast<uint8_t>(node < 1 ? 1 : node));
    switch (v.form) {
        case eds::ValueForm::Integer:
            if (eds::TransferOf(t) != eds::Transfer::Integer || !eds::IntegerValue(t, t.kind == Kind::Signed
                                                                                          ? v.Signed()
                                                                                          : static_cast<int64_t>(v.Unsigned()))
                                                                       .ok())
                return std::nullopt;
            return EntryValue{t.kind == Kind::Signed ? v.Signed() : static_cast<int64_t>(v.Unsigned())};
        case eds::ValueForm::Real:
            if (eds::TransferOf(t) != eds::Transfer::Real32) return std::nullopt;
            return EntryValue{static_cast<float>(v.real)};
        case eds::ValueForm::Bytes:
            if (eds::TransferOf(t) != eds::Transfer::Text) return std::nullopt;
            if (t.kind == Kind::UnicodeString) {
                auto utf16 = Utf8ToUtf16(v.bytes);
                if (!utf16) return std::nullopt;
                return EntryValue{std::move(*utf16)};
            }
            return EntryValue{v.bytes};
        case eds::ValueForm::None: return std::nullopt;
    }
    return std::nullopt;
}

bool SameValue(const EntryValue& a, const EntryValue& b) {
    const auto* fa = std::get_if<float>(&a);
    const auto* fb = std::get_if<float>(&b);
    if (fa && fb) return BitsOf(*fa) == BitsOf(*fb);
    return a == b;
}

}  // namespace tarvel::tool
