#include "base/wildcard.h"
#include "platform/device_list.h"

namespace tarvel::platform {

bool LikeMatch(std::string_view name, std::string_view pattern) { return MatchesWildcard(name, pattern, '%', '_'); }

}  // namespace tarvel::platform
