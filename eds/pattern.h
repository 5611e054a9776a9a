// Wildcard patterns for listing objects: '*' matches any text, '?' one
// character, everything else itself.
#pragma once

#include <string_view>

namespace tarvel::eds {

bool HasWildcard(std::string_view pattern);
// True when the pattern matches the whole text.
bool MatchesWildcard(std::string_view pattern, std::string_view text);

}  // namespace tarvel::eds
