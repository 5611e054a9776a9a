// The ports of the link kinds, and the drives on a link: ports and scan.
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"

namespace tarvel::tool {

bool RunPorts(Context& ctx, const std::vector<std::string>& args);
bool RunScan(Context& ctx, const std::vector<std::string>& args);

}  // namespace tarvel::tool
