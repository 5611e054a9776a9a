#include "base/wildcard.h"

namespace tarvel {

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool MatchesWildcard(std::string_view text, std::string_view pattern, char any_run, char any_one) {
    // Greedy matching with one backtrack point: the last run wildcard seen,
    // and where in the text its run would end if it took one more character.
    size_t t = 0, p = 0;
    size_t star = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == any_run) {
            star = p++;
            star_t = t;
        } else if (p < pattern.size() && (pattern[p] == any_one || Lower(pattern[p]) == Lower(text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_t;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == any_run) ++p;
    return p == pattern.size();
}

}  // namespace tarvel
