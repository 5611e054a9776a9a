#pragma once

#include <string>
#include <string_view>

namespace tarvel::link::util {

// Unicode simple upper-casing of UTF-8 text, independent of any locale.
// Bytes that are not valid UTF-8 are kept as they are.
std::string ToUpperSimple(std::string_view text);

}  // namespace tarvel::link::util
