// An object of the description read and written in its own data type,
// through the library's calls: integers with read_int/write_int in the
// type's size, REAL32 as the bits of a U32, strings and domains with
// read_string/write_string. What none of them moves (24-bit and 40- to
// 64-bit numbers, REAL64, TIME, types of a manufacturer) is refused,
// never read as an integer it is not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "commands/command.h"
#include "eds/description.h"
#include "envelope.h"

namespace tarvel::tool {

// A value as the library moves it: an integer, a REAL32, or the bytes of a
// string or domain (a UNICODE_STRING's as UTF-16, as on the bus).
using EntryValue = std::variant<int64_t, float, std::string>;

// Why no call of the library moves the entry's type; empty when one does.
std::string WhyNotMoved(const eds::Entry& entry);

// Reads the entry from ctx.node; false with `error` in words (an abort with
// its meaning, what came instead of what was asked), without the entry's name.
bool ReadEntry(const Context& ctx, const eds::Entry& entry, EntryValue& value, std::string& error,
               Envelope* envelope = nullptr);
// Writes it; false with `error` in words.
bool WriteEntry(const Context& ctx, const eds::Entry& entry, const EntryValue& value, std::string& error,
                Envelope* envelope = nullptr);

// A value written on the command line, for the entry's type: a whole number
// (decimal, 0x hexadecimal, a sign) in the type's range, or a number for a
// REAL32. Empty with `error` otherwise.
std::optional<EntryValue> ParseEntryValue(const eds::Entry& entry, const std::string& text, std::string& error);

// The value as a person reads it: "576 (0x0240)" for an unsigned number
// above 9, "1000 ms" where the object has a unit, "-12", "1.5", a text in
// quotes, bytes in hexadecimal; with `hex` integers in hexadecimal alone.
std::string EntryValueText(const eds::Entry& entry, const EntryValue& value, bool hex);

// The value as a DCF holds it, and back (a ParameterValue for the drive at
// `node`); the conversions fail for a value that does not fit the type.
Result<eds::Value> FileValue(const eds::Entry& entry, const EntryValue& value);
std::optional<EntryValue> FromFileValue(const eds::Entry& entry, const eds::Value& value, int node);

// The same value, for the entry's type (REAL32 by its bits).
bool SameValue(const EntryValue& a, const EntryValue& b);

}  // namespace tarvel::tool
