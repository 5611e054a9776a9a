// Motion: the mode of operation, a target, and a move that waits for it.
// (Bringing the axis to rest is commands/axis.h.)
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"

namespace tarvel::tool {

bool RunMode(Context& ctx, const std::vector<std::string>& args);
bool RunTarget(Context& ctx, const std::vector<std::string>& args);
bool RunMove(Context& ctx, const std::vector<std::string>& args);

}  // namespace tarvel::tool
