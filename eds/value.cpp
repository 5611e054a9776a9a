#include "eds/value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "eds/text.h"

namespace tarvel::eds {

namespace {

// A number as written: sign, magnitude, and whether it was decimal.
struct Literal {
    bool negative = false;
    uint64_t magnitude = 0;
    bool decimal = true;
};

enum class LiteralStatus { Ok, NotNumber, TooBig };

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

LiteralStatus ReadLiteral(std::string_view s, Literal& out) {
    out = Literal{};
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        out.negative = s[0] == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        base = 8;
        s.remove_prefix(1);
    }
    if (s.empty()) return LiteralStatus::NotNumber;
    out.decimal = base == 10;
    bool too_big = false;
    for (char c : s) {
        const int d = DigitValue(c);
        if (d >= static_cast<int>(base)) return LiteralStatus::NotNumber;
        if (out.magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / base) too_big = true;
        out.magnitude = out.magnitude * base + static_cast<uint64_t>(d);
    }
    return too_big ? LiteralStatus::TooBig : LiteralStatus::Ok;
}

uint64_t UnsignedMax(int bits) { return bits >= 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1; }
uint64_t SignedMax(int bits) { return UnsignedMax(bits - 1); }
int64_t SignedMin(int bits) { return bits >= 64 ? std::numeric_limits<int64_t>::min() : -(int64_t{1} << (bits - 1)); }

Error OutOfRange(std::string_view text, const DataType& type) {
    return Error::New(Shown(text) + " is out of range for " + DataTypeName(type.code) + " (" + RangeText(type) + ")");
}

Error NotNumber(std::string_view text) {
    std::string message = Shown(text) + " is not a number";
    if (text.size() >= 2 && text[0] == '0' && DigitValue(text[1]) < 10) message += " (a leading 0 makes it octal)";
    return Error::New(message);
}

// The literal as a value of the integer type: in range, or for a signed
// type its bits in hexadecimal or octal.
Result<uint64_t> FitInteger(const DataType& type, const Literal& lit, std::string_view text) {
    const int bits = type.bits;
    if (type.kind == Kind::Signed) {
        if (lit.negative) {
            if (lit.magnitude > SignedMax(bits) + 1) return OutOfRange(text, type);
            return uint64_t{0} - lit.magnitude;
        }
        if (lit.magnitude <= SignedMax(bits)) return lit.magnitude;
        if (!lit.decimal && lit.magnitude <= UnsignedMax(bits))
            return bits >= 64 ? lit.magnitude : lit.magnitude | ~UnsignedMax(bits);
        return OutOfRange(text, type);
    }
    if ((lit.negative && lit.magnitude != 0) || lit.magnitude > UnsignedMax(bits)) return OutOfRange(text, type);
    return lit.magnitude;
}

bool InRange(const DataType& type, int64_t signed_value, uint64_t unsigned_value, bool is_signed) {
    if (type.kind == Kind::Signed) {
        if (!is_signed && unsigned_value > SignedMax(type.bits)) return false;
        const int64_t v = is_signed ? signed_value : static_cast<int64_t>(unsigned_value);
        return v >= SignedMin(type.bits) && (v < 0 || static_cast<uint64_t>(v) <= SignedMax(type.bits));
    }
    if (is_signed && signed_value < 0) return false;
    const uint64_t v = is_signed ? static_cast<uint64_t>(signed_value) : unsigned_value;
    return v <= UnsignedMax(type.bits);
}

// "$NODEID+0x180", "0x180 + $NODEID", "$NODEID": the number beside the node-ID.
Result<Value> ParseNodeRelative(const DataType& type, std::string_view text) {
    if (!type.IsInteger()) return Error::New(Shown(text) + ": $NODEID is for integer values only");
    bool seen_node = false, seen_number = false;
    Literal offset;
    std::string_view rest = text;
    while (true) {
        const size_t plus = rest.find('+');
        const std::string_view term = Trim(rest.substr(0, plus));
        if (EqualsIgnoreCase(term, "$NODEID")) {
            if (seen_node) return Error::New(Shown(text) + " names $NODEID twice");
            seen_node = true;
        } else {
            if (seen_number || term.empty() || term[0] == '-' || term[0] == '+')
                return Error::New(Shown(text) + " is not $NODEID plus a number");
            const LiteralStatus status = ReadLiteral(term, offset);
            if (status == LiteralStatus::NotNumber) return Error::New(Shown(text) + " is not $NODEID plus a number");
            if (status == LiteralStatus::TooBig) return OutOfRange(text, type);
            seen_number = true;
        }
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    if (!seen_node) return Error::New(Shown(text) + " is not $NODEID plus a number");
    Value v;
    v.text = std::string(text);
    v.form = ValueForm::Integer;
    v.node_relative = true;
    if (seen_number) {
        Result<uint64_t> bits = FitInteger(type, offset, text);
        if (!bits) return bits.error();
        v.bits = *bits;
    }
    // Every node-ID must give a number of the type.
    for (uint8_t node : {kMinNodeId, kMaxNodeId}) {
        const Value at = AtNode(v, node);
        const bool is_signed = type.kind == Kind::Signed;
        if (!InRange(type, at.Signed(), at.Unsigned(), is_signed) || (!is_signed && at.Unsigned() < v.Unsigned()) ||
            (is_signed && at.Signed() < v.Signed()))
            return Error::New(Shown(text) + " is out of range for " + DataTypeName(type.code) + " (" + RangeText(type) +
                              ") with node-ID " + std::to_string(node));
    }
    return v;
}

Result<Value> ParseInteger(const DataType& type, std::string_view text) {
    if (text.find('$') != std::string_view::npos) return ParseNodeRelative(type, text);
    Literal lit;
    const LiteralStatus status = ReadLiteral(text, lit);
    if (status == LiteralStatus::NotNumber) return NotNumber(text);
    if (status == LiteralStatus::TooBig) return OutOfRange(text, type);
    Result<uint64_t> bits = FitInteger(type, lit, text);
    if (!bits) return bits.error();
    Value v;
    v.text = std::string(text);
    v.form = ValueForm::Integer;
    v.bits = *bits;
    return v;
}

bool FitsReal(const DataType& type, double x) {
    return std::isfinite(x) && (type.bits != 32 || std::fabs(x) <= std::numeric_limits<float>::max());
}

Result<Value> ParseReal(const DataType& type, std::string_view text) {
    // from_chars takes a '-' but no '+'.
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) return NotNumber(text);
    }
    double x = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), x);
    if (ec == std::errc::invalid_argument || end != digits.data() + digits.size()) return NotNumber(text);
    if (ec == std::errc::result_out_of_range)
        return Error::New(Shown(text) + " is out of range for " + DataTypeName(type.code));
    if (!std::isfinite(x)) return Error::New(Shown(text) + " is not a finite number");
    if (!FitsReal(type, x)) return Error::New(Shown(text) + " is out of range for " + DataTypeName(type.code));
    Value v;
    v.text = std::string(text);
    v.form = ValueForm::Real;
    v.real = x;
    return v;
}

// Hexadecimal digits, two per byte, blanks allowed between bytes.
bool ReadHexBytes(std::string_view text, std::string& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return false;
        const int hi = DigitValue(text[i]), lo = DigitValue(text[i + 1]);
        if (hi > 15 || lo > 15) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

const char kHex[] = "0123456789ABCDEF";

std::string HexOf(uint64_t bits, int digits) {
    std::string out(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, bits >>= 4) out[static_cast<size_t>(i)] = kHex[bits & 0xF];
    return "0x" + out;
}

}  // namespace

std::string RangeText(const DataType& type) {
    if (type.kind == Kind::Signed)
        return std::to_string(SignedMin(type.bits)) + " .. " + std::to_string(SignedMax(type.bits));
    return "0 .. " + std::to_string(UnsignedMax(type.bits));
}

Result<Value> ParseValue(const DataType& type, std::string_view text) {
    text = Trim(text);
    switch (type.kind) {
        case Kind::Boolean:
        case Kind::Signed:
        case Kind::Unsigned:
        case Kind::Time:
            if (text.empty()) return Error::New("no number given");
            return ParseInteger(type, text);
        case Kind::Real:
            if (text.empty()) return Error::New("no number given");
            if (text.find('$') != std::string_view::npos) return ParseNodeRelative(type, text);
            return ParseReal(type, text);
        case Kind::VisibleString:
        case Kind::UnicodeString: {
            Value v;
            v.text = std::string(text);
            v.form = ValueForm::Bytes;
            v.bytes = v.text;
            return v;
        }
        case Kind::OctetString:
        case Kind::Domain: {
            Value v;
            v.text = std::string(text);
            if (ReadHexBytes(text, v.bytes)) {
                v.form = ValueForm::Bytes;
            } else if (type.kind == Kind::OctetString) {
                return Error::New(Shown(text) + " is not hexadecimal bytes (two digits per byte)");
            } else {
                v.bytes.clear();  // a domain's content is the device's affair: keep the text
            }
            return v;
        }
        case Kind::Opaque: {
            Value v;
            v.text = std::string(text);
            return v;
        }
    }
    return Error::New("unknown kind of data type");
}

Result<uint64_t> ParseNumber(std::string_view text, uint64_t max) {
    text = Trim(text);
    Literal lit;
    const LiteralStatus status = ReadLiteral(text, lit);
    if (text.empty() || status == LiteralStatus::NotNumber) return NotNumber(text);
    if (status == LiteralStatus::TooBig || (lit.negative && lit.magnitude != 0) || lit.magnitude > max)
        return Error::New(Shown(text) + " is out of range (0 .. " + std::to_string(max) + ")");
    return lit.magnitude;
}

Value AtNode(const Value& value, uint8_t node_id) {
    if (value.form != ValueForm::Integer || !value.node_relative) return value;
    Value at = value;
    at.bits = value.bits + node_id;
    at.node_relative = false;
    return at;
}

Result<Value> IntegerValue(const DataType& type, int64_t number) {
    if (!type.IsInteger()) return Error::New(DataTypeName(type.code) + " is not an integer type");
    if (!InRange(type, number, 0, true))
        return Error::New(std::to_string(number) + " is out of range for " + DataTypeName(type.code) + " (" +
                          RangeText(type) + ")");
    Value v;
    v.form = ValueForm::Integer;
    v.bits = static_cast<uint64_t>(number);
    if (type.kind == Kind::Signed || type.kind == Kind::Boolean) v.text = std::to_string(number);
    else v.text = HexOf(v.bits, (type.bits + 3) / 4);
    return v;
}

Result<Value> RealValue(const DataType& type, double number) {
    if (type.kind != Kind::Real) return Error::New(DataTypeName(type.code) + " is not a real type");
    if (!FitsReal(type, number)) return Error::New("the number is out of range for " + DataTypeName(type.code));
    char text[64];
    // The shortest text that reads back as the same REAL32 or REAL64.
    const auto r = type.bits == 32 ? std::to_chars(text, text + sizeof text, static_cast<float>(number))
                                   : std::to_chars(text, text + sizeof text, number);
    Value v;
    v.form = ValueForm::Real;
    v.real = number;
    v.text.assign(text, r.ptr);
    return v;
}

Result<Value> BytesValue(const DataType& type, std::string bytes) {
    Value v;
    v.form = ValueForm::Bytes;
    switch (type.kind) {
        case Kind::VisibleString:
        case Kind::UnicodeString: v.text = bytes; break;
        case Kind::OctetString:
        case Kind::Domain:
            for (char c : bytes) {
                v.text += kHex[static_cast<unsigned char>(c) >> 4];
                v.text += kHex[static_cast<unsigned char>(c) & 0xF];
            }
            break;
        default: return Error::New(DataTypeName(type.code) + " is not a string or domain type");
    }
    v.bytes = std::move(bytes);
    return v;
}

int CompareValues(const DataType& type, const Value& a, const Value& b) {
    if (a.form == ValueForm::Real || b.form == ValueForm::Real) return a.real < b.real ? -1 : a.real > b.real ? 1 : 0;
    if (type.kind == Kind::Signed) return a.Signed() < b.Signed() ? -1 : a.Signed() > b.Signed() ? 1 : 0;
    return a.Unsigned() < b.Unsigned() ? -1 : a.Unsigned() > b.Unsigned() ? 1 : 0;
}

}  // namespace tarvel::eds
