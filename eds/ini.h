// The INI layer of a description file: [sections] of key=value lines, each
// with its line number. Keys and section names compare without regard to
// ASCII case. A UTF-8 byte order mark at the start is skipped; lines end with
// LF, CR LF or CR; a line whose first non-blank character is ';' or '#' is a
// comment, and so is the rest of a value from a ';' that follows a blank
// ("DefaultValue=5 ; five").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"

namespace tarvel::eds {

struct IniEntry {
    std::string key;    // as written
    std::string value;  // without blanks around it and without its comment
    int line = 0;
};

struct IniSection {
    std::string name;  // as written, without blanks around it
    int line = 0;
    std::vector<IniEntry> entries;  // in file order

    // The entry of the key, compared without regard to case; nullptr if absent.
    const IniEntry* Find(std::string_view key) const;

    std::unordered_map<std::string, size_t> by_key;  // lower-case key -> entries index
};

// Bounds on what is read, so that a huge or hostile file ends in an error
// rather than in exhausted memory.
struct IniLimits {
    size_t max_bytes = size_t{16} << 20;
    size_t max_sections = 100000;
    size_t max_entries = 1000000;
};

struct IniFile {
    std::vector<IniSection> sections;                 // in file order
    std::unordered_map<std::string, size_t> by_name;  // lower-case name -> sections index

    const IniSection* Find(std::string_view name) const;
};

// Fails with the line and what is wrong: "line 7: expected [section] or
// key=value", "line 9: [1000] DataType is given twice (first on line 8)",
// "line 40: [1000] appears twice (first on line 12)".
Result<IniFile> ParseIni(std::string_view text, const IniLimits& limits = {});

}  // namespace tarvel::eds
