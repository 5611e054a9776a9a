// The commissioning commands: watch, record, plot and scan.
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace tarvel::tool {

bool RunWatch(Context& ctx, const std::vector<std::string>& args);
// Returns an empty string when the words are acceptable, otherwise the complaint. RunWatch parses
// them again without looking at the result, so this check has to come first.
std::string CheckWatch(const std::vector<std::string>& args);

bool RunRecord(Context& ctx, const std::vector<std::string>& args);
std::string CheckRecord(const std::vector<std::string>& args);

bool RunPlot(Context& ctx, const std::vector<std::string>& args);

bool RunScan(Context& ctx, const std::vector<std::string>& args);

}  // namespace tarvel::tool
