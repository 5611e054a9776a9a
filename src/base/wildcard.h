// Matching a whole text against a pattern with two wildcards, without regard
// to ASCII case: WMI's LIKE ('%', '_') for device names, '*' and '?' for the
// tool's object patterns.
#pragma once

#include <string_view>

namespace tarvel {

// True when `pattern` matches all of `text`: `any_run` stands for any text,
// none included, `any_one` for exactly one character; every other character
// of the pattern for itself.
bool MatchesWildcard(std::string_view text, std::string_view pattern, char any_run, char any_one);

}  // namespace tarvel
