#include "description/data_types.h"

#include <bit>
#include <cstdio>

#include "base/utf8.h"

namespace tarvel::sim::description {

namespace {

namespace t = eds::types;

struct Pair {
    uint16_t code;
    Type type;
};

constexpr Pair kPairs[] = {
    {t::kBoolean, Type::Boolean},
    {t::kInteger8, Type::I8},
    {t::kInteger16, Type::I16},
    {t::kInteger24, Type::I24},
    {t::kInteger32, Type::I32},
    {t::kInteger40, Type::I40},
    {t::kInteger48, Type::I48},
    {t::kInteger56, Type::I56},
    {t::kInteger64, Type::I64},
    {t::kUnsigned8, Type::U8},
    {t::kUnsigned16, Type::U16},
    {t::kUnsigned24, Type::U24},
    {t::kUnsigned32, Type::U32},
    {t::kUnsigned40, Type::U40},
    {t::kUnsigned48, Type::U48},
    {t::kUnsigned56, Type::U56},
    {t::kUnsigned64, Type::U64},
    {t::kReal32, Type::Real32},
    {t::kReal64, Type::Real64},
    {t::kTimeOfDay, Type::TimeOfDay},
    {t::kTimeDifference, Type::TimeDifference},
    {t::kVisibleString, Type::Text},
    {t::kOctetString, Type::OctetString},
    {t::kUnicodeString, Type::UnicodeString},
    {t::kDomain, Type::Domain},
};

std::string Utf8ToUtf16Le(std::string_view text) {
    std::string out;
    const auto unit = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0xFFFD;
        const size_t n = DecodeUtf8(text, i, cp);
        i += n ? n : 1;  // the reader hands over UTF-8 only; a stray byte would become U+FFFD
        if (cp < 0x10000) {
            unit(cp);
        } else {
            unit(0xD800 | ((cp - 0x10000) >> 10));
            unit(0xDC00 | ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t u = static_cast<uint8_t>(bytes[i]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low =
                static_cast<uint8_t>(bytes[i + 2]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 3])) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;  // a lone surrogate
        EncodeUtf8(u, out);
    }
    return out;
}

}  // namespace

Type SimType(const eds::DataType& type) {
    for (const Pair& p : kPairs)
        if (p.code == type.code) return p.type;
    return Type::Domain;
}

eds::DataType EdsType(Type type) {
    eds::DataType out;
    for (const Pair& p : kPairs)
        if (p.type == type) eds::StandardDataType(p.code, out);
    return out;
}

Held HeldValue(Type type, const eds::Value& value) {
    Held held;
    switch (value.form) {
        case eds::ValueForm::None: break;
        case eds::ValueForm::Integer: held.bits = Normalise(type, static_cast<int64_t>(value.bits)); break;
        case eds::ValueForm::Real:
            held.bits = type == Type::Real32 ? int64_t{std::bit_cast<uint32_t>(static_cast<float>(value.real))}
                                             : std::bit_cast<int64_t>(value.real);
            break;
        case eds::ValueForm::Bytes:
            held.bytes = type == Type::UnicodeString ? Utf8ToUtf16Le(value.bytes) : value.bytes;
            break;
    }
    return held;
}

Result<eds::Value> DescribedValue(Type type, int64_t bits, const std::string& bytes) {
    const eds::DataType described = EdsType(type);
    if (type == Type::UnicodeString) return eds::BytesValue(described, Utf16LeToUtf8(bytes));
    if (IsBytes(type)) return eds::BytesValue(described, bytes);
    if (type == Type::Real32) return eds::RealValue(described, std::bit_cast<float>(static_cast<uint32_t>(bits)));
    if (type == Type::Real64) return eds::RealValue(described, std::bit_cast<double>(bits));
    if (bits < 0 && !IsSigned(type)) {  // an unsigned 64-bit number beyond INT64_MAX
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%016llX", static_cast<unsigned long long>(bits));
        return eds::ParseValue(described, hex);
    }
    return eds::IntegerValue(described, bits);
}

}  // namespace tarvel::sim::description
