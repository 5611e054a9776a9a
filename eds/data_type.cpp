#include "eds/data_type.h"

#include <cstdio>

namespace tarvel::eds {

namespace {

struct Standard {
    uint16_t code;
    const char* name;
    Kind kind;
    int bits;
};

constexpr Standard kStandard[] = {
    {types::kBoolean, "BOOLEAN", Kind::Boolean, 1},
    {types::kInteger8, "INTEGER8", Kind::Signed, 8},
    {types::kInteger16, "INTEGER16", Kind::Signed, 16},
    {types::kInteger32, "INTEGER32", Kind::Signed, 32},
    {types::kUnsigned8, "UNSIGNED8", Kind::Unsigned, 8},
    {types::kUnsigned16, "UNSIGNED16", Kind::Unsigned, 16},
    {types::kUnsigned32, "UNSIGNED32", Kind::Unsigned, 32},
    {types::kReal32, "REAL32", Kind::Real, 32},
    {types::kVisibleString, "VISIBLE_STRING", Kind::VisibleString, 0},
    {types::kOctetString, "OCTET_STRING", Kind::OctetString, 0},
    {types::kUnicodeString, "UNICODE_STRING", Kind::UnicodeString, 0},
    {types::kTimeOfDay, "TIME_OF_DAY", Kind::Time, 48},
    {types::kTimeDifference, "TIME_DIFFERENCE", Kind::Time, 48},
    {types::kDomain, "DOMAIN", Kind::Domain, 0},
    {types::kInteger24, "INTEGER24", Kind::Signed, 24},
    {types::kReal64, "REAL64", Kind::Real, 64},
    {types::kInteger40, "INTEGER40", Kind::Signed, 40},
    {types::kInteger48, "INTEGER48", Kind::Signed, 48},
    {types::kInteger56, "INTEGER56", Kind::Signed, 56},
    {types::kInteger64, "INTEGER64", Kind::Signed, 64},
    {types::kUnsigned24, "UNSIGNED24", Kind::Unsigned, 24},
    {types::kUnsigned40, "UNSIGNED40", Kind::Unsigned, 40},
    {types::kUnsigned48, "UNSIGNED48", Kind::Unsigned, 48},
    {types::kUnsigned56, "UNSIGNED56", Kind::Unsigned, 56},
    {types::kUnsigned64, "UNSIGNED64", Kind::Unsigned, 64},
};

// The complex types CiA 301 defines; a file may use them for a record.
constexpr Standard kComplex[] = {
    {0x0020, "PDO_COMMUNICATION_PARAMETER", Kind::Opaque, 0},
    {0x0021, "PDO_MAPPING", Kind::Opaque, 0},
    {0x0022, "SDO_PARAMETER", Kind::Opaque, 0},
    {0x0023, "IDENTITY", Kind::Opaque, 0},
};

const Standard* Find(uint16_t code) {
    for (const Standard& s : kStandard)
        if (s.code == code) return &s;
    return nullptr;
}

}  // namespace

bool StandardDataType(uint16_t code, DataType& out) {
    const Standard* s = Find(code);
    if (!s) return false;
    out = DataType{s->code, s->kind, s->bits};
    return true;
}

bool IsDefinableDataType(uint16_t code) {
    return (code >= 0x0020 && code <= 0x0023) || (code >= 0x0040 && code <= 0x025F);
}

std::string DataTypeName(uint16_t code) {
    if (const Standard* s = Find(code)) return s->name;
    for (const Standard& s : kComplex)
        if (s.code == code) return s.name;
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

Transfer TransferOf(const DataType& type) {
    switch (type.kind) {
        case Kind::Boolean: return Transfer::Integer;
        case Kind::Signed:
        case Kind::Unsigned:
            return type.bits == 8 || type.bits == 16 || type.bits == 32 ? Transfer::Integer : Transfer::None;
        case Kind::Real: return type.bits == 32 ? Transfer::Real32 : Transfer::None;
        case Kind::VisibleString:
        case Kind::OctetString:
        case Kind::UnicodeString:
        case Kind::Domain: return Transfer::Text;
        case Kind::Time:
        case Kind::Opaque: return Transfer::None;
    }
    return Transfer::None;
}

std::string_view HostIntegerType(const DataType& type) {
    if (TransferOf(type) != Transfer::Integer) return {};
    if (type.kind == Kind::Boolean) return "U8";
    const bool is_signed = type.kind == Kind::Signed;
    switch (type.bits) {
        case 8: return is_signed ? "I8" : "U8";
        case 16: return is_signed ? "I16" : "U16";
        default: return is_signed ? "I32" : "U32";
    }
}

}  // namespace tarvel::eds
