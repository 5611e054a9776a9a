// Runs parsed commands in order on the open link.
#pragma once

#include <vector>

#include "cli.h"

namespace tarvel::tool {

// Runs `commands` until one fails or the user asks to stop; false then.
bool RunInvocations(Context& ctx, const std::vector<Invocation>& commands);

}  // namespace tarvel::tool
