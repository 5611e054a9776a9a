// The library's result envelope {"ok","data","unit","error"}, parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvel::tool {

struct Envelope {
    bool ok = false;
    // null, an integer, a text or a list of texts.
    std::variant<std::monostate, int64_t, std::string, std::vector<std::string>> data;
    std::optional<std::string> unit;
    std::optional<std::string> error;
    std::string text;  // the envelope exactly as the library returned it
};

// Parses one envelope text. A text that is not an envelope gives an envelope
// with ok false and an error saying so.
Envelope ParseEnvelope(const std::string& text);

// Takes a result text of the library: parses it and hands it to free_string.
Envelope TakeResult(char* result);

}  // namespace tarvel::tool
