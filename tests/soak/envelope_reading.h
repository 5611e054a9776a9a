// Reading the C API's envelopes back: the soak needs the value of a success
// and the text of a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvel::soak {

struct Outcome {
    bool ok = false;
    std::string data;   // the raw JSON of "data" (a number, a string with its quotes, or null)
    std::string error;  // the failure's text as the envelope carries it (escapes kept)
};

// Takes the result of a call (and frees it, as a host must).
Outcome Read(char* result);

// The integer in a success's data.
std::optional<int64_t> IntegerOf(const Outcome& o);
// The text in a success's data, for texts of printable ASCII without quotes
// or backslashes (what the soak writes); nullopt for anything else.
std::optional<std::string> PlainTextOf(const Outcome& o);

}  // namespace tarvel::soak
