// Small text helpers of the description library: keys and names compare
// without regard to ASCII case, and a file's text is quoted in an error
// message at a bounded length.
#pragma once

#include <string>
#include <string_view>

namespace tarvel::eds {

std::string_view Trim(std::string_view text);
std::string AsciiLower(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);

// The text for an error message: as it is up to 60 bytes, longer ones cut
// with "..." after them; control bytes shown as '?'.
std::string Shown(std::string_view text);

// Whether the bytes are UTF-8 throughout.
bool IsUtf8(std::string_view text);
// The text of a file in Windows-1252 (what Windows tools write when they do
// not write UTF-8) in UTF-8. The five bytes Windows-1252 leaves undefined
// become the control characters of the same number.
std::string Windows1252ToUtf8(std::string_view text);

// "16 MiB" for whole MiB, else "1000 bytes".
std::string SizeText(size_t bytes);

// "0x%04X" and "0x%04X:%02X".
std::string IndexText(unsigned index);
std::string AddressText(unsigned index, unsigned sub);

}  // namespace tarvel::eds
