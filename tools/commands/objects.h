// Objects by number: read, write, read-text, write-text, and the device name.
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"

namespace tarvel::tool {

bool RunRead(Context& ctx, const std::vector<std::string>& args);
bool RunWrite(Context& ctx, const std::vector<std::string>& args);
// VALUE must fit TYPE before anything is sent.
std::string CheckWrite(const std::vector<std::string>& args);
bool RunReadText(Context& ctx, const std::vector<std::string>& args);
bool RunWriteText(Context& ctx, const std::vector<std::string>& args);
bool RunName(Context& ctx, const std::vector<std::string>& args);

}  // namespace tarvel::tool
