#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel {

// Decodes the UTF-8 sequence at text[i] into cp and returns its length, or
// returns 0 when the byte there starts no valid sequence (overlong forms,
// surrogates, code points above U+10FFFF and cut sequences are invalid).
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t& cp);

// Appends the UTF-8 form of a valid code point.
void EncodeUtf8(uint32_t cp, std::string& out);

}  // namespace tarvel
