// What the end-to-end tests expect back from the C API, as envelope texts.
#pragma once

#include <cstdint>
#include <string>

#include "api/envelope.h"
#include "tarvel/tarvel.h"

namespace tarvel::testing {

// The result text of a call, released as a host must.
inline std::string Take(char* result) {
    std::string text = result;
    free_string(result);
    return text;
}

// The C API takes char*; tests pass their strings.
inline char* C(const std::string& s) { return const_cast<char*>(s.c_str()); }

inline std::string Ok() { return R"({"ok":true,"data":null,"unit":null,"error":null})"; }
inline std::string OkInt(int64_t v) {
    return R"({"ok":true,"data":)" + std::to_string(v) + R"(,"unit":null,"error":null})";
}
inline std::string OkText(const std::string& text) { return api::jsonOKString(text, std::nullopt); }
inline std::string Failed(const std::string& error) {
    return api::jsonResponseString(false, std::monostate{}, std::nullopt, error);
}

inline std::string LastError() {
    char buf[512];
    get_last_error_msg(buf, sizeof buf);
    return buf;
}

}  // namespace tarvel::testing
