#include "eds/description.h"

#include "base/wildcard.h"
#include "eds/text.h"

namespace tarvel::eds {

namespace {

bool HasOneValue(ObjectType type) {
    return type == ObjectType::Var || type == ObjectType::Domain || type == ObjectType::DefType;
}

// Whether a value's form is one a value of the type can have.
bool FormSuits(const DataType& type, const Value& value) {
    switch (type.kind) {
        case Kind::Boolean:
        case Kind::Signed:
        case Kind::Unsigned:
        case Kind::Time: return value.form == ValueForm::Integer;
        case Kind::Real: return value.form == ValueForm::Real;
        case Kind::VisibleString:
        case Kind::OctetString:
        case Kind::UnicodeString: return value.form == ValueForm::Bytes;
        case Kind::Domain: return value.form == ValueForm::Bytes || value.form == ValueForm::None;
        case Kind::Opaque: return value.form == ValueForm::None;
    }
    return false;
}

Error CheckValue(const std::string& where, const char* key, const DataType& type, const std::optional<Value>& value) {
    if (value && !FormSuits(type, *value))
        return Error::New(where + " " + key + ": " + Shown(value->text) + " is not a value of " +
                          DataTypeName(type.code));
    return {};
}

std::string Listed(const std::vector<Entry>& entries) {
    std::string text;
    for (size_t i = 0; i < entries.size() && i < 5; ++i) {
        if (i) text += ", ";
        text += AddressText(entries[i].Index(), entries[i].SubIndex()) + " " + entries[i].FullName();
    }
    if (entries.size() > 5) text += " and " + std::to_string(entries.size() - 5) + " more";
    return text;
}

}  // namespace

std::string_view ObjectTypeName(ObjectType type) {
    switch (type) {
        case ObjectType::Domain: return "DOMAIN";
        case ObjectType::DefType: return "DEFTYPE";
        case ObjectType::DefStruct: return "DEFSTRUCT";
        case ObjectType::Var: return "VAR";
        case ObjectType::Array: return "ARRAY";
        case ObjectType::Record: return "RECORD";
    }
    return "?";
}

std::string_view AccessName(Access access) {
    switch (access) {
        case Access::ReadOnly: return "ro";
        case Access::WriteOnly: return "wo";
        case Access::ReadWrite: return "rw";
        case Access::ReadWriteRead: return "rwr";
        case Access::ReadWriteWrite: return "rww";
        case Access::Const: return "const";
    }
    return "?";
}

bool IsReadable(Access access) { return access != Access::WriteOnly; }
bool IsWritable(Access access) { return access != Access::ReadOnly && access != Access::Const; }

const SubObject* Object::Sub(uint8_t sub) const {
    for (const SubObject& s : subs)
        if (s.sub == sub) return &s;
    return nullptr;
}

std::string Entry::FullName() const {
    if (HasOneValue(object->object_type)) return object->name;
    return object->name + "." + sub->name;
}

std::string ToString(const Warning& warning) {
    return warning.line > 0 ? "line " + std::to_string(warning.line) + ": " + warning.text : warning.text;
}

std::string FileInfo::Get(std::string_view key) const {
    for (const auto& [k, v] : keys)
        if (EqualsIgnoreCase(k, key)) return v;
    return {};
}

void FileInfo::Set(std::string key, std::string value) {
    for (auto& [k, v] : keys) {
        if (EqualsIgnoreCase(k, key)) {
            v = std::move(value);
            return;
        }
    }
    keys.emplace_back(std::move(key), std::move(value));
}

std::string FoldName(std::string_view name) {
    std::string folded = AsciiLower(name);
    for (char& c : folded)
        if (c == '_') c = ' ';
    return folded;
}

Error Description::AddObject(Object object) {
    const std::string where = IndexText(object.index);
    if (object.index == 0 || (object.index >= 0x0260 && object.index < 0x1000))
        return Error::New(where + " is a reserved index");
    if (by_index_.count(object.index)) return Error::New(where + " is described twice");
    if (HasOneValue(object.object_type) && (object.subs.size() != 1 || object.subs[0].sub != 0))
        return Error::New(where + " is a " + std::string(ObjectTypeName(object.object_type)) +
                          ": it has one value, at sub-index 0");
    for (size_t i = 0; i < object.subs.size(); ++i) {
        const SubObject& s = object.subs[i];
        const std::string at = AddressText(object.index, s.sub);
        if (i > 0 && s.sub <= object.subs[i - 1].sub)
            return Error::New(at + " comes after " + AddressText(object.index, object.subs[i - 1].sub) +
                              ": sub-indices must rise");
        if (s.object_type != ObjectType::Var && s.object_type != ObjectType::Domain)
            return Error::New(at + " is a " + std::string(ObjectTypeName(s.object_type)) +
                              ": a sub-object is a VAR or a DOMAIN");
        for (auto [key, value] : {std::pair{"DefaultValue", &s.default_value},
                                  {"ParameterValue", &s.parameter_value},
                                  {"LowLimit", &s.low_limit},
                                  {"HighLimit", &s.high_limit}})
            if (Error err = CheckValue(at, key, s.type, *value)) return err;
    }
    by_index_.emplace(object.index, objects_.size());
    objects_.push_back(std::move(object));
    IndexNames(objects_.size() - 1);
    return {};
}

void Description::IndexNames(size_t object_at) {
    const Object& object = objects_[object_at];
    for (size_t i = 0; i < object.subs.size(); ++i) {
        const Entry entry{&object, &object.subs[i]};
        by_full_name_[FoldName(entry.FullName())].emplace_back(object_at, i);
        if (!HasOneValue(object.object_type)) by_sub_name_[FoldName(object.subs[i].name)].emplace_back(object_at, i);
    }
}

std::vector<Entry> Description::Entries() const {
    std::vector<Entry> entries;
    for (const Object& object : objects_)
        for (const SubObject& sub : object.subs) entries.push_back(Entry{&object, &sub});
    return entries;
}

const Object* Description::FindObject(uint16_t index) const {
    auto it = by_index_.find(index);
    return it == by_index_.end() ? nullptr : &objects_[it->second];
}

std::optional<Entry> Description::Find(uint16_t index, uint8_t sub) const {
    const Object* object = FindObject(index);
    if (!object) return std::nullopt;
    const SubObject* s = object->Sub(sub);
    if (!s) return std::nullopt;
    return Entry{object, s};
}

Result<Entry> Description::FindIndex(uint16_t index) const {
    const Object* object = FindObject(index);
    if (!object) return Error::New(IndexText(index) + " is not in the description");
    if (HasOneValue(object->object_type)) return Entry{object, &object->subs[0]};
    std::string text = IndexText(index) + " " + object->name + " is a " +
                       std::string(ObjectTypeName(object->object_type)) + ": give a sub-index";
    if (!object->subs.empty()) {
        const SubObject& example = object->subs.size() > 1 ? object->subs[1] : object->subs[0];
        text += ", e.g. " + AddressText(index, example.sub);
    }
    return Error::New(text);
}

Result<Entry> Description::FindName(std::string_view name) const {
    const std::string folded = FoldName(Trim(name));
    for (const auto* map : {&by_full_name_, &by_sub_name_}) {
        auto it = map->find(folded);
        if (it == map->end()) continue;
        std::vector<Entry> found;
        for (auto [o, s] : it->second) found.push_back(Entry{&objects_[o], &objects_[o].subs[s]});
        if (found.size() == 1) return found[0];
        return Error::New(Shown(name) + " names " + std::to_string(found.size()) + " objects: " + Listed(found) +
                          "; give the full name or the index");
    }
    for (const Object& object : objects_) {
        if (!HasOneValue(object.object_type) && FoldName(object.name) == folded) {
            std::string text = Shown(name) + " is " + IndexText(object.index) + ", a " +
                               std::string(ObjectTypeName(object.object_type)) + ": name one of its sub-objects";
            if (!object.subs.empty())
                text += ", e.g. " + Entry{&object, &object.subs[object.subs.size() > 1 ? 1 : 0]}.FullName();
            return Error::New(text);
        }
    }
    return Error::New("no object named " + Shown(name));
}

std::vector<Entry> Description::List(std::string_view pattern) const {
    pattern = Trim(pattern);
    std::vector<Entry> picked;
    const bool by_address = StartsWithIgnoreCase(pattern, "0x");
    // An address pattern matches from the start: "0x60" is every 0x60xx.
    const std::string folded = by_address ? std::string(pattern) + "*" : FoldName(pattern);
    const bool wildcard = folded.find_first_of("*?") != std::string::npos;
    for (const Entry& entry : Entries()) {
        bool match;
        if (pattern.empty()) {
            match = true;
        } else if (by_address) {
            match = MatchesWildcard(AddressText(entry.Index(), entry.SubIndex()), folded, '*', '?');
        } else {
            const std::string full = FoldName(entry.FullName());
            match = wildcard ? MatchesWildcard(full, folded, '*', '?') ||
                                   MatchesWildcard(FoldName(entry.sub->name), folded, '*', '?')
                             : full.find(folded) != std::string::npos;
        }
        if (match) picked.push_back(entry);
    }
    return picked;
}

Error Description::SetParameterValue(uint16_t index, uint8_t sub, Value value) {
    auto it = by_index_.find(index);
    if (it == by_index_.end()) return Error::New(AddressText(index, sub) + " is not in the description");
    for (SubObject& s : objects_[it->second].subs) {
        if (s.sub != sub) continue;
        std::optional<Value> v = std::move(value);
        if (Error err = CheckValue(AddressText(index, sub), "ParameterValue", s.type, v)) return err;
        s.parameter_value = std::move(v);
        return {};
    }
    return Error::New(AddressText(index, sub) + " is not in the description");
}

}  // namespace tarvel::eds
