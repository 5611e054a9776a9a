// What a read was to bring and what came, in words: the library reports a
// text read as an integer and an integer read as a text both as "invalid
// function code", and takes a 16-bit answer for an 8-bit type. The tool
// looks at the drive's answer (the last exchange with the node, from the
// exchange trace) and says what it was and how to read it instead.
#pragma once

#include <cstdint>
#include <string>

namespace tarvel::tool {

// How a failed read failed, the library's text first: "invalid function
// code: the drive answered a text transfer of 28 bytes; use read-text 1
// 0x1008:00". `type` is the type asked for, empty for a text read. Just the
// library's text when the answer tells nothing more.
std::string ExplainReadFailure(const std::string& error, int node, int od, const std::string& type);

// Empty when `value`, read as `type`, lies in the type's range; else why it
// does not and what to read instead ("0x6041:00 answered a 2-byte value,
// 576, more than U8 holds (0 .. 255); read it as U16").
std::string CheckReadValue(int node, int od, const std::string& type, int64_t value);

}  // namespace tarvel::tool
