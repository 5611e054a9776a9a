// A drive's parameters saved into a DCF and loaded back, the everyday job
// after a drive is swapped:
//   backup NODE FILE   every readable object of the description, in its
//                      order, into a DCF with its ParameterValue
//   restore NODE FILE  every writable object of the DCF that has a value,
//                      in file order, each read back and compared
//   diff NODE FILE     the same comparison, writing nothing
// An object that fails is named with its error in words and the run goes on.
// Restore never writes the controlword and refuses a drive in OPERATION
// ENABLED, so that it cannot set an axis moving; Ctrl-C stops it between
// objects and it says what was written. A backup's file is written whole or
// not at all, and not when no object could be read.
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"

namespace tarvel::tool {

bool RunBackup(Context& ctx, const std::vector<std::string>& args);
bool RunRestore(Context& ctx, const std::vector<std::string>& args);
bool RunDiff(Context& ctx, const std::vector<std::string>& args);

}  // namespace tarvel::tool
