// Runs the tool: a whole command line (RunTool, what main does), or parsed
// commands in order on the open link (RunInvocations, also record's).
#pragma once

#include <string>
#include <vector>

#include "cli/parse.h"

namespace tarvel::tool {

// Parses `args` (the words after the program's name), opens the link before
// the first command that needs one, runs the commands and closes everything
// it started. The exit status: 0, 1 a call failed, 2 usage, 130 stopped.
int RunTool(const std::vector<std::string>& args);

// Runs `commands` until one fails or the user asks to stop; false then.
bool RunInvocations(Context& ctx, const std::vector<Invocation>& commands);

}  // namespace tarvel::tool
