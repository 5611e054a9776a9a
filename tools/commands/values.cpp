#include "commands/values.h"

#include "cli/args.h"
#include "description.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

struct TypeRow {
    const char* aliases[2];
    Range range;
};

// The library's aliases (exact, case-sensitive) and the ranges of their types.
constexpr TypeRow kTypes[] = {
    {{"I8", "Int8"}, {-128, 127}}, {{"I16", "Int16"}, {-32768, 32767}}, {{"I32", "Int32"}, {-2147483648LL, 2147483647}},
    {{"U8", "Uint8"}, {0, 255}},   {{"U16", "Uint16"}, {0, 65535}},     {{"U32", "Uint32"}, {0, 4294967295LL}},
};

char* ReadErrorCode(int node) {
    char type[] = "U16";
    return read_int(node, 0x603F00, type);
}

struct Named {
    const char* name;
    const char* unit;
    bool hex;
    char* (*read)(int);
};

constexpr Named kNamed[] = {
    {"position", "deg", false, read_pos_actual}, {"speed", "deg/s", false, read_speed_real},
    {"torque", "Nm", false, read_torque},        {"iq", "Arms", false, read_iq},
    {"statusword", "", true, read_statusword},   {"mode", "", false, read_operation_mode_buffer},
    {"error-code", "", true, ReadErrorCode},
};

}  // namespace

std::optional<Range> RangeOfType(const std::string& alias) {
    for (const TypeRow& t : kTypes)
        if (alias == t.aliases[0] || alias == t.aliases[1]) return t.range;
    return std::nullopt;
}

std::string CheckValueForType(const std::string& alias, int64_t value) {
    const auto range = RangeOfType(alias);
    if (!range || (value >= range->min && value <= range->max)) return {};
    return "VALUE for " + alias + " must be " + std::to_string(range->min) + " .. " + std::to_string(range->max) +
           ": " + std::to_string(value);
}

std::string NamedValues() {
    std::string out;
    for (const Named& n : kNamed) out += (out.empty() ? "" : ", ") + std::string(n.name);
    return out;
}

namespace {

const Named* FindNamed(const std::string& word) {
    for (const Named& n : kNamed)
        if (word == n.name) return &n;
    return nullptr;
}

}  // namespace

bool ParseColumns(const std::vector<std::string>& words, int node, std::vector<Column>& columns, std::string& error) {
    columns.clear();
    for (size_t i = 0; i < words.size(); ++i) {
        if (const Named* named = FindNamed(words[i])) {
            columns.push_back({named->name, named->unit, named->hex, node, 0, {}, named->read});
            continue;
        }
        // OBJECT TYPE, or an OBJECT of the description in its own type.
        const bool typed = i + 1 < words.size() && RangeOfType(words[i + 1]);
        std::string why;
        const std::optional<ObjectWord> o = FindObject(words[i], typed, why);
        if (!o) {
            error = "not a value to read: " + words[i] + " (" + why + "; give " + NamedValues() +
                    ", an object of the description, or INDEX TYPE)";
            return false;
        }
        const int od = static_cast<int>(o->od);
        if (typed) {
            columns.push_back({IndexText(od), "", false, node, od, words[i + 1], nullptr});
            ++i;
            continue;
        }
        const std::string_view type = eds::HostIntegerType(o->entry->sub->type);
        if (type.empty()) {
            error = EntryLabel(*o->entry) + " is " + eds::DataTypeName(o->entry->sub->type.code) +
                    ": watch and record read integers";
            return false;
        }
        columns.push_back({o->entry->FullName(), UnitOf(o->od), false, node, od, std::string(type), nullptr});
    }
    if (columns.empty()) {
        error = "name at least one value to read: " + NamedValues() + ", an object of the description, or INDEX TYPE";
        return false;
    }
    return true;
}

Envelope ReadColumn(const Column& c) {
    if (c.read) return TakeResult(c.read(c.node));
    std::string type = c.type;
    return TakeResult(read_int(c.node, c.od, type.data()));
}

std::string ColumnHeader(const Column& c) { return c.unit.empty() ? c.name : c.name + " [" + c.unit + "]"; }

}  // namespace tarvel::tool
