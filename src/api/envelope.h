// The response envelope {"ok","data","unit","error"} and its JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace tarvel::api {

using Data = std::variant<std::monostate, int64_t, std::string, std::vector<std::string>>;

struct APIResponse {
    bool OK = false;
    Data data;
    std::optional<std::string> Unit;
    std::optional<std::string> Error;
};

// Appends `text` as a JSON string literal: quotes, backslash and control
// characters escaped, < > & as \u003c \u003e \u0026, U+2028/U+2029 escaped,
// and each byte outside a valid UTF-8 sequence as \ufffd.
void AppendJsonString(std::string& out, std::string_view text);

std::string jsonResponseString(bool ok, const Data& data, const std::optional<std::string>& unit,
                               const std::optional<std::string>& error);
std::string jsonOKString(const Data& data, const std::optional<std::string>& unit);
// Stores `message` as the last error, then builds the failure envelope.
std::string jsonErrorStringForResponse(const std::string& message);

// The same as texts from the C allocator, owned by the host until free_string.
char* jsonOK(const Data& data, const std::optional<std::string>& unit);
char* jsonErrorString(const std::string& message);
// The error's text, or "unknown error" for the empty error.
char* jsonError(const tarvel::Error& error);

// A malloc'ed copy of `text` with its NUL; stops the process if memory is exhausted.
char* ToCString(std::string_view text);

}  // namespace tarvel::api
