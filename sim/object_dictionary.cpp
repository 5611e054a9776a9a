#include "object_dictionary.h"

namespace tarvel::sim {

int TypeSize(Type type) {
    switch (type) {
        case Type::I8:
        case Type::U8: return 1;
        case Type::I16:
        case Type::U16: return 2;
        case Type::I32:
        case Type::U32: return 4;
        case Type::Text: return 0;
    }
    return 0;
}

int64_t Normalise(Type type, int64_t value) {
    const auto u = static_cast<uint64_t>(value);
    switch (type) {
        case Type::I8: return static_cast<int8_t>(u);
        case Type::U8: return static_cast<uint8_t>(u);
        case Type::I16: return static_cast<int16_t>(u);
        case Type::U16: return static_cast<uint16_t>(u);
        case Type::I32: return static_cast<int32_t>(u);
        case Type::U32: return static_cast<uint32_t>(u);
        case Type::Text: return value;
    }
    return value;
}

uint32_t ToRaw(Type type, int64_t value) {
    const int size = TypeSize(type);
    const uint64_t mask = size == 0 ? 0xFFFFFFFF : (uint64_t{1} << (8 * size)) - 1;
    return static_cast<uint32_t>(static_cast<uint64_t>(value) & mask);
}

int64_t FromRaw(Type type, uint32_t raw) { return Normalise(type, raw); }

void ObjectDictionary::Define(uint32_t od, Entry entry) {
    entry.value = Normalise(entry.type, entry.value);
    entries_[od] = std::move(entry);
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
    auto it = entries_.lower_bound(Od(index, 0));
    return it != entries_.end() && IndexOf(it->first) == index;
}

void ObjectDictionary::NameObject(uint16_t index, const char* name) { object_names_[index] = name; }

const char* ObjectDictionary::ObjectName(uint16_t index) const {
    if (auto it = object_names_.find(index); it != object_names_.end()) return it->second;
    const Entry* e = Find(Od(index, 0));
    return e ? e->name : "";
}

std::optional<int64_t> ObjectDictionary::Int(uint32_t od) const {
    const Entry* e = Find(od);
    if (!e || e->type == Type::Text) return std::nullopt;
    return e->value;
}

bool ObjectDictionary::SetInt(uint32_t od, int64_t value) {
    Entry* e = Find(od);
    if (!e || e->type == Type::Text) return false;
    e->value = Normalise(e->type, value);
    return true;
}

std::optional<std::string> ObjectDictionary::Text(uint32_t od) const {
    const Entry* e = Find(od);
    if (!e || e->type != Type::Text) return std::nullopt;
    return e->text;
}

bool ObjectDictionary::SetText(uint32_t od, std::string text) {
    Entry* e = Find(od);
    if (!e || e->type != Type::Text) return false;
    e->text = std::move(text);
    return true;
}

}  // namespace tarvel::sim
