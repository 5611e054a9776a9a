// What the two halves of the reader share: the file's sections, the
// description as it grows, and how a key of a section is read and blamed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "eds/description.h"
#include "eds/ini.h"
#include "eds/reader.h"

namespace tarvel::eds::reader {

// A section with the words to blame it: "line 12: [1018sub1] DataType: ...".
class Keys {
public:
    explicit Keys(const IniSection& section) : section_(section) {}

    const IniSection& Section() const { return section_; }
    const IniEntry* Get(std::string_view key) const { return section_.Find(key); }

    // "line <entry's line>: [<section>] <key>: <what>".
    Error Fault(const IniEntry& entry, std::string_view key, const std::string& what) const;
    Error Fault(const IniEntry& entry, std::string_view key, const Error& what) const {
        return Fault(entry, key, what.Message());
    }
    // "line <section's line>: [<section>] <what>".
    Error Fault(const std::string& what) const;
    Error Missing(std::string_view key) const { return Fault("has no " + std::string(key)); }

    // A number key: absent gives `fallback`.
    Result<uint64_t> Number(std::string_view key, uint64_t max, uint64_t fallback) const;
    Result<bool> Flag(std::string_view key) const;

private:
    const IniSection& section_;
};

// The sections of the file by role.
struct Sections {
    std::vector<const IniSection*> objects;                                       // [XXXX], in file order
    std::map<uint16_t, std::vector<std::pair<uint8_t, const IniSection*>>> subs;  // [XXXXsubY]
    std::map<uint16_t, const IniSection*> names;                                  // [XXXXName]
    std::map<uint16_t, const IniSection*> values;                                 // [XXXXValue]
};

struct Context {
    const IniFile& ini;
    const ReadLimits& limits;
    Sections sections;
    std::set<uint16_t> defined_types;  // indices 0x0001..0x025F the file describes
    size_t sub_objects = 0;
    Description description;

    void Warn(int line, std::string text) { description.warnings.push_back(Warning{line, std::move(text)}); }
    Error CountSubObject(int line);
};

// Sorts the sections by role; fails for a malformed object section name.
Error ClassifySections(Context& context);
// The objects and their sub-objects, added to the description in file order.
Error ReadObjects(Context& context);

}  // namespace tarvel::eds::reader
