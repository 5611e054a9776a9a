#include "object_dictionary.h"

#include <bit>
#include <cmath>

namespace tarvel::sim {

namespace {

// Two's complement of the low `bits` bits, or those bits unsigned.
int64_t SignExtend(uint64_t u, int bits) {
    const uint64_t sign = uint64_t{1} << (bits - 1);
    const uint64_t low = u & ((sign << 1) - 1);
    return static_cast<int64_t>((low ^ sign) - sign);
}
int64_t Mask(uint64_t u, int bits) { return static_cast<int64_t>(u & ((uint64_t{1} << bits) - 1)); }

double RealOf(Type type, int64_t value) {
    if (type == Type::Real32) return std::bit_cast<float>(static_cast<uint32_t>(value));
    return std::bit_cast<double>(value);
}

}  // namespace

int TypeSize(Type type) {
    switch (type) {
        case Type::I8:
        case Type::U8:
        case Type::Boolean: return 1;
        case Type::I16:
        case Type::U16: return 2;
        case Type::I24:
        case Type::U24: return 3;
        case Type::I32:
        case Type::U32:
        case Type::Real32: return 4;
        case Type::I40:
        case Type::U40: return 5;
        case Type::I48:
        case Type::U48:
        case Type::TimeOfDay:
        case Type::TimeDifference: return 6;
        case Type::I56:
        case Type::U56: return 7;
        case Type::I64:
        case Type::U64:
        case Type::Real64: return 8;
        case Type::Text:
        case Type::OctetString:
        case Type::UnicodeString:
        case Type::Domain: return 0;
    }
    return 0;
}

bool IsBytes(Type type) { return TypeSize(type) == 0; }

bool IsSigned(Type type) {
    switch (type) {
        case Type::I8:
        case Type::I16:
        case Type::I24:
        case Type::I32:
        case Type::I40:
        case Type::I48:
        case Type::I56:
        case Type::I64: return true;
        default: return false;
    }
}

int64_t Normalise(Type type, int64_t value) {
    const int size = TypeSize(type);
    if (size == 0 || size == 8) return value;
    const auto u = static_cast<uint64_t>(value);
    return IsSigned(type) ? SignExtend(u, 8 * size) : Mask(u, 8 * size);
}

uint32_t ToRaw(Type type, int64_t value) {
    const int size = TypeSize(type);
    const uint64_t mask = size == 0 || size >= 4 ? 0xFFFFFFFF : (uint64_t{1} << (8 * size)) - 1;
    return static_cast<uint32_t>(static_cast<uint64_t>(value) & mask);
}

bool IsNaN(Type type, int64_t value) {
    return (type == Type::Real32 || type == Type::Real64) && std::isnan(RealOf(type, value));
}

int CompareValues(Type type, int64_t a, int64_t b) {
    if (type == Type::Real32 || type == Type::Real64) {
        const double x = RealOf(type, a), y = RealOf(type, b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (IsSigned(type)) return a < b ? -1 : a > b ? 1 : 0;
    const auto x = static_cast<uint64_t>(a), y = static_cast<uint64_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

void ObjectDictionary::Define(uint32_t od, Entry entry) {
    entry.value = Normalise(entry.type, entry.value);
    entries_[od] = std::move(entry);
}

void ObjectDictionary::Remove(uint16_t index) {
    entries_.erase(entries_.lower_bound(Od(index, 0)), entries_.upper_bound(Od(index, 0xFF)));
    objects_.erase(index);
}

Entry* ObjectDictionary::Find(uint32_t od) {
    auto it = entries_.find(od);
    return it == entries_.end() ? nullptr : &it->second;
}

const Entry* ObjectDictionary::Find(uint32_t od) const {
    auto it = entries_.find(od);
    return it == entries_.end() ? nullptr : &it->second;
}

bool ObjectDictionary::HasIndex(uint16_t index) const {
    // The sub-index is the low byte of the key, so an index's entries are neighbours and the first
    // key from sub-index 0 on decides, even when sub-index 0 itself is not defined.
    auto it = entries_.lower_bound(Od(index, 0));
    return it != entries_.end() && IndexOf(it->first) == index;
}

void ObjectDictionary::NameObject(uint16_t index, std::string name, ObjectKind kind) {
    objects_[index] = ObjectInfo{std::move(name), kind};
}

std::string ObjectDictionary::ObjectName(uint16_t index) const {
    if (auto it = objects_.find(index); it != objects_.end()) return it->second.name;
    const Entry* e = Find(Od(index, 0));
    return e ? e->name : "";
}

ObjectKind ObjectDictionary::KindOf(uint16_t index) const {
    auto it = objects_.find(index);
    return it == objects_.end() ? ObjectKind::Record : it->second.kind;
}

std::optional<int64_t> ObjectDictionary::Int(uint32_t od) const {
    const Entry* e = Find(od);
    if (!e || IsBytes(e->type)) return std::nullopt;
    return e->value;
}

bool ObjectDictionary::SetInt(uint32_t od, int64_t value) {
    Entry* e = Find(od);
    if (!e || IsBytes(e->type)) return false;
    e->value = Normalise(e->type, value);
    return true;
}

std::optional<std::string> ObjectDictionary::Text(uint32_t od) const {
    const Entry* e = Find(od);
    if (!e || !IsBytes(e->type)) return std::nullopt;
    return e->text;
}

bool ObjectDictionary::SetText(uint32_t od, std::string text) {
    Entry* e = Find(od);
    if (!e || !IsBytes(e->type)) return false;
    e->text = std::move(text);
    return true;
}

}  // namespace tarvel::sim
