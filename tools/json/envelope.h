// The library's result envelope {"ok","data","unit","error"}, read back.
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

}  // namespace tarvel::tool
