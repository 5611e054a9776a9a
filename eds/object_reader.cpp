// The objects of a description file: [XXXX] sections, their [XXXXsubY]
// sub-objects, and the sub-objects of CompactSubObj with [XXXXName] and
// [XXXXValue].
#include <algorithm>
#include <cstdio>

#include "eds/reader_context.h"
#include "eds/text.h"

namespace tarvel::eds::reader {

namespace {

constexpr uint8_t kMaxCompactSubObjects = 0xFE;

std::string SectionName(uint16_t index) { return IndexText(index).substr(2); }

Result<ObjectType> ReadObjectType(const Keys& keys, bool sub_object) {
    const IniEntry* e = keys.Get("ObjectType");
    if (!e) return ObjectType::Var;  // CiA 306: no ObjectType is a VAR
    Result<uint64_t> n = ParseNumber(e->value, 0xFF);
    if (!n) return keys.Fault(*e, "ObjectType", n.error());
    switch (*n) {
        case 0x2: return ObjectType::Domain;
        case 0x7: return ObjectType::Var;
        case 0x5:
            if (!sub_object) return ObjectType::DefType;
            break;
        case 0x6:
            if (!sub_object) return ObjectType::DefStruct;
            break;
        case 0x8:
            if (!sub_object) return ObjectType::Array;
            break;
        case 0x9:
            if (!sub_object) return ObjectType::Record;
            break;
    }
    if (sub_object)
        return keys.Fault(*e, "ObjectType", Shown(e->value) + " is not a type of sub-object (0x7 VAR, 0x2 DOMAIN)");
    return keys.Fault(
        *e, "ObjectType",
        Shown(e->value) +
            " is not an object type (0x2 DOMAIN, 0x5 DEFTYPE, 0x6 DEFSTRUCT, 0x7 VAR, 0x8 ARRAY, 0x9 RECORD)");
}

Result<Access> ReadAccess(const Keys& keys) {
    const IniEntry* e = keys.Get("AccessType");
    if (!e) return keys.Missing("AccessType");
    const std::string word = AsciiLower(e->value);
    for (Access a : {Access::ReadOnly, Access::WriteOnly, Access::ReadWrite, Access::ReadWriteRead,
                     Access::ReadWriteWrite, Access::Const})
        if (word == AccessName(a)) return a;
    return keys.Fault(*e, "AccessType", Shown(e->value) + " is not an access type (ro, wo, rw, rwr, rww, const)");
}

Result<DataType> ReadDataType(Context& context, const Keys& keys, ObjectType object_type) {
    const IniEntry* e = keys.Get("DataType");
    DataType type;
    if (!e) {
        // A DOMAIN says what it is by its object type.
        if (object_type == ObjectType::Domain && StandardDataType(types::kDomain, type)) return type;
        return keys.Missing("DataType");
    }
    Result<uint64_t> n = ParseNumber(e->value, 0xFFFF);
    if (!n) return keys.Fault(*e, "DataType", n.error());
    const auto code = static_cast<uint16_t>(*n);
    if (StandardDataType(code, type)) return type;
    if (!IsDefinableDataType(code)) return keys.Fault(*e, "DataType", Shown(e->value) + " is not a known data type");
    if (!context.defined_types.count(code)) {
        const char* kind = code < 0x0040 ? "complex" : code < 0x0060 ? "manufacturer" : "profile";
        context.Warn(e->line, "[" + Shown(keys.Section().name) + "] DataType: " + DataTypeName(code) + " is a " + kind +
                                  " data type the file does not describe: its values are kept as text");
    }
    return DataType{code, Kind::Opaque, 0};
}

bool Comparable(const std::optional<Value>& v) {
    return v && !v->node_relative && (v->form == ValueForm::Integer || v->form == ValueForm::Real);
}

// A value against the limits of its sub-object.
Error CheckLimits(const Keys& keys, const IniEntry& entry, std::string_view key, const SubObject& sub,
                  const Value& value) {
    const std::optional<Value> v = value;
    if (!Comparable(v)) return {};
    if (Comparable(sub.low_limit) && CompareValues(sub.type, value, *sub.low_limit) < 0)
        return keys.Fault(entry, key, Shown(value.text) + " is below LowLimit " + Shown(sub.low_limit->text));
    if (Comparable(sub.high_limit) && CompareValues(sub.type, value, *sub.high_limit) > 0)
        return keys.Fault(entry, key, Shown(value.text) + " is above HighLimit " + Shown(sub.high_limit->text));
    return {};
}

// LowLimit, HighLimit, DefaultValue and ParameterValue of a sub-object whose type is known.
Error ReadValues(Context& context, const Keys& keys, SubObject& sub) {
    struct Field {
        const char* key;
        std::optional<Value>* value;
        bool limit;
    };
    const Field fields[] = {{"LowLimit", &sub.low_limit, true},
                            {"HighLimit", &sub.high_limit, true},
                            {"DefaultValue", &sub.default_value, false},
                            {"ParameterValue", &sub.parameter_value, false}};
    for (const Field& f : fields) {
        const IniEntry* e = keys.Get(f.key);
        if (!e) continue;
        if (sub.type.IsNumber() && e->value.empty()) continue;  // "DefaultValue=" gives a number no value
        if (f.limit && !sub.type.IsNumber()) {
            context.Warn(e->line, "[" + Shown(keys.Section().name) + "] " + f.key + ": values of " +
                                      DataTypeName(sub.type.code) +
                                      " are not numbers, so they have no limits: passed over");
            continue;
        }
        Result<Value> v = ParseValue(sub.type, e->value);
        if (!v) return keys.Fault(*e, f.key, v.error());
        if (sub.type.kind == Kind::Domain && v->form == ValueForm::None)
            context.Warn(e->line, "[" + Shown(keys.Section().name) + "] " + f.key +
                                      ": not hexadecimal bytes: the DOMAIN's value is kept as text");
        *f.value = std::move(*v);
        if (f.limit && Comparable(sub.low_limit) && Comparable(sub.high_limit) &&
            CompareValues(sub.type, *sub.low_limit, *sub.high_limit) > 0)
            return keys.Fault(
                *e, f.key,
                "LowLimit " + Shown(sub.low_limit->text) + " is above HighLimit " + Shown(sub.high_limit->text));
        if (!f.limit)
            if (Error err = CheckLimits(keys, *e, f.key, sub, **f.value)) return err;
    }
    return {};
}

// The description of one value: in a VAR's or DOMAIN's own section, in a
// sub-object's section, or in a compact object's section for all its sub-objects.
Result<SubObject> ReadSubObject(Context& context, const Keys& keys, uint8_t sub, ObjectType object_type) {
    SubObject s;
    s.sub = sub;
    s.object_type = object_type == ObjectType::Domain ? ObjectType::Domain : ObjectType::Var;
    s.line = keys.Section().line;
    Result<DataType> type = ReadDataType(context, keys, object_type);
    if (!type) return type.error();
    s.type = *type;
    Result<Access> access = ReadAccess(keys);
    if (!access) return access.error();
    s.access = *access;
    Result<bool> pdo = keys.Flag("PDOMapping");
    if (!pdo) return pdo.error();
    s.pdo_mapping = *pdo;
    if (Error err = ReadValues(context, keys, s)) return err;
    return s;
}

Result<std::string> ReadName(const Keys& keys) {
    const IniEntry* e = keys.Get("ParameterName");
    if (!e) return keys.Missing("ParameterName");
    return e->value;
}

Error ReadSubSections(Context& context, Object& object) {
    auto it = context.sections.subs.find(object.index);
    if (it == context.sections.subs.end()) return {};
    auto subs = it->second;
    std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [sub, section] : subs) {
        if (Error err = context.CountSubObject(section->line)) return err;
        const Keys keys(*section);
        Result<std::string> name = ReadName(keys);
        if (!name) return name.error();
        Result<ObjectType> type = ReadObjectType(keys, true);
        if (!type) return type.error();
        Result<SubObject> s = ReadSubObject(context, keys, sub, *type);
        if (!s) return s.error();
        s->name = std::move(*name);
        object.subs.push_back(std::move(*s));
    }
    return {};
}

// [XXXXName] or [XXXXValue]: NrOfEntries and one key per sub-index 1 .. N.
template <typename Apply>
Error ReadCompactTable(Context& context, const IniSection& section, const Object& object, Apply apply) {
    const Keys keys(section);
    size_t given = 0;
    for (const IniEntry& e : section.entries) {
        if (EqualsIgnoreCase(e.key, "NrOfEntries")) continue;
        Result<uint64_t> sub = ParseNumber(e.key, 0xFF);
        if (!sub) return keys.Fault(e, e.key, "not a sub-index");
        if (*sub == 0 || *sub > object.compact_sub_objects)
            return keys.Fault(
                e, e.key,
                IndexText(object.index) + " has the sub-objects 1 .. " + std::to_string(object.compact_sub_objects));
        if (Error err = apply(keys, e, static_cast<uint8_t>(*sub))) return err;
        ++given;
    }
    Result<uint64_t> count = keys.Number("NrOfEntries", 0xFF, given);
    if (!count) return count.error();
    if (*count != given)
        context.Warn(section.line, "[" + Shown(section.name) + "] has NrOfEntries=" + std::to_string(*count) + " but " +
                                       std::to_string(given) + " entries");
    return {};
}

Error ReadCompact(Context& context, const Keys& keys, Object& object) {
    Result<SubObject> tmpl = ReadSubObject(context, keys, 1, ObjectType::Var);
    if (!tmpl) return tmpl.error();
    SubObject count;
    count.sub = 0;
    count.name = "Number of entries";
    count.line = object.line;
    StandardDataType(types::kUnsigned8, count.type);
    count.access = Access::ReadOnly;
    count.default_value = *IntegerValue(count.type, object.compact_sub_objects);
    if (Error err = context.CountSubObject(object.line)) return err;
    object.subs.push_back(std::move(count));
    for (unsigned sub = 1; sub <= object.compact_sub_objects; ++sub) {
        if (Error err = context.CountSubObject(object.line)) return err;
        SubObject s = *tmpl;
        s.sub = static_cast<uint8_t>(sub);
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "_%x", sub);
        s.name = sub == 1 ? object.name : object.name + suffix;
        object.subs.push_back(std::move(s));
    }
    if (auto it = context.sections.names.find(object.index); it != context.sections.names.end()) {
        Error err = ReadCompactTable(context, *it->second, object, [&](const Keys&, const IniEntry& e, uint8_t sub) {
            object.subs[sub].name = e.value;
            return Error{};
        });
        if (err) return err;
    }
    if (auto it = context.sections.values.find(object.index); it != context.sections.values.end()) {
        Error err = ReadCompactTable(context, *it->second, object, [&](const Keys& k, const IniEntry& e, uint8_t sub) {
            SubObject& s = object.subs[sub];
            if (s.type.IsNumber() && e.value.empty()) return Error{};
            Result<Value> v = ParseValue(s.type, e.value);
            if (!v) return k.Fault(e, e.key, v.error());
            if (Error limit = CheckLimits(k, e, e.key, s, *v)) return limit;
            s.parameter_value = std::move(*v);
            return Error{};
        });
        if (err) return err;
    }
    return {};
}

Error ReadObject(Context& context, const IniSection& section) {
    const Keys keys(section);
    Object object;
    unsigned index = 0;
    std::sscanf(section.name.c_str(), "%4x", &index);
    object.index = static_cast<uint16_t>(index);
    object.line = section.line;
    Result<std::string> name = ReadName(keys);
    if (!name) return name.error();
    object.name = std::move(*name);
    Result<ObjectType> type = ReadObjectType(keys, false);
    if (!type) return type.error();
    object.object_type = *type;
    const bool type_definition = *type == ObjectType::DefType || *type == ObjectType::DefStruct;
    if (type_definition && (object.index == 0 || object.index > 0x025F))
        return keys.Fault(*keys.Get("ObjectType"), "ObjectType",
                          std::string(ObjectTypeName(*type)) + " describes a data type, at an index 0x0001 .. 0x025F");

    const auto subs = context.sections.subs.find(object.index);
    const bool has_sub_sections = subs != context.sections.subs.end();
    if (*type == ObjectType::Var || *type == ObjectType::Domain || *type == ObjectType::DefType) {
        if (has_sub_sections) {
            const IniSection& first = *subs->second.front().second;
            return Error::New("line " + std::to_string(first.line) + ": [" + Shown(first.name) +
                              "]: " + IndexText(object.index) + " is a " + std::string(ObjectTypeName(*type)) +
                              ", which has no sub-objects");
        }
        if (Error err = context.CountSubObject(section.line)) return err;
        Result<SubObject> s = ReadSubObject(context, keys, 0, *type);
        if (!s) return s.error();
        s->name = object.name;
        object.subs.push_back(std::move(*s));
    } else {
        Result<uint64_t> compact = keys.Number("CompactSubObj", kMaxCompactSubObjects, 0);
        if (!compact) return compact.error();
        object.compact_sub_objects = static_cast<uint8_t>(*compact);
        if (object.compact_sub_objects > 0) {
            if (has_sub_sections) {
                const IniSection& first = *subs->second.front().second;
                return Error::New("line " + std::to_string(first.line) + ": [" + Shown(first.name) +
                                  "]: " + IndexText(object.index) +
                                  " gives its sub-objects with CompactSubObj, not in sections of their own");
            }
            if (Error err = ReadCompact(context, keys, object)) return err;
        } else {
            for (const auto* table : {&context.sections.names, &context.sections.values})
                if (auto it = table->find(object.index); it != table->end())
                    return Error::New("line " + std::to_string(it->second->line) + ": [" + Shown(it->second->name) +
                                      "]: " + IndexText(object.index) + " has no CompactSubObj");
            if (Error err = ReadSubSections(context, object)) return err;
        }
        const IniEntry* sub_number = keys.Get("SubNumber");
        if (sub_number) {
            Result<uint64_t> n = ParseNumber(sub_number->value, 0x100);
            if (!n) return keys.Fault(*sub_number, "SubNumber", n.error());
            if (*n != object.subs.size())
                context.Warn(sub_number->line, "[" + SectionName(object.index) + "] SubNumber=" + std::to_string(*n) +
                                                   " but " + std::to_string(object.subs.size()) +
                                                   " sub-objects are described");
        } else if (object.subs.empty()) {
            context.Warn(section.line, "[" + SectionName(object.index) + "] " + std::string(ObjectTypeName(*type)) +
                                           " has no sub-objects");
        }
    }
    if (Error err = context.description.AddObject(std::move(object))) return keys.Fault(err.Message());
    return {};
}

}  // namespace

Error ReadObjects(Context& context) {
    for (const IniSection* section : context.sections.objects)
        if (Error err = ReadObject(context, *section)) return err;
    return {};
}

}  // namespace tarvel::eds::reader
