#include "platform/device_list.h"

namespace tarvel::platform {

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool LikeMatch(std::string_view name, std::string_view pattern) {
    // Greedy matching with one backtrack point: the last '%' seen, and where
    // in the name its run would end if it took one more character.
    size_t n = 0, p = 0;
    size_t star = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() && (pattern[p] == '_' || Lower(pattern[p]) == Lower(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    return p == pattern.size();
}

}  // namespace tarvel::platform
