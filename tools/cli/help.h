// The tool's help texts, made from the link kinds, the options table and the
// command table.
#pragma once

#include <string>

#include "commands/command.h"

namespace tarvel::tool {

std::string GeneralHelp();
std::string CommandHelp(const CommandSpec& command);
// "tarvel 0.1.0".
std::string VersionText();
// "tarvel [LINK] [OPTIONS] read NODE INDEX TYPE".
std::string Usage(const CommandSpec& command);

}  // namespace tarvel::tool
