// The values watch and record read: named drive values, or any integer
// object given as INDEX TYPE. And the ranges of the data types, against which
// the tool checks a value before it sends anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "envelope.h"

namespace tarvel::tool {

struct Range {
    int64_t min;
    int64_t max;
};

// The range of a data type alias the library accepts (I8 ... U32, Int8 ...
// Uint32); none for any other text, which the library then refuses itself.
std::optional<Range> RangeOfType(const std::string& alias);
// "VALUE for U16 must be 0 .. 65535: 70000", or empty when the value fits.
std::string CheckValueForType(const std::string& alias, int64_t value);

struct Column {
    std::string name;  // "position", or "0x6041:00"
    std::string unit;  // "deg"; empty for none
    bool hex = false;  // shown in hexadecimal by watch (statusword and the like)
    int node = 1;
    int od = 0;                         // INDEX TYPE columns: the object
    std::string type;                   // and its alias
    char* (*read)(int node) = nullptr;  // named values: the drive call
};

// The columns for `words`, e.g. {"position", "speed", "0x6041:00", "U16"};
// false with `error` naming the word that is neither.
bool ParseColumns(const std::vector<std::string>& words, int node, std::vector<Column>& columns, std::string& error);
// The names watch and record accept, for the help texts.
std::string NamedValues();

// Reads one column.
Envelope ReadColumn(const Column& column);
// The header of a column: "position [deg]", or the name alone without unit.
std::string ColumnHeader(const Column& column);

}  // namespace tarvel::tool
