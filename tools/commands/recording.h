// Recording and plotting: watch prints values round after round, record
// writes them to a CSV while commands run, plot draws such a CSV.
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"

namespace tarvel::tool {

bool RunWatch(Context& ctx, const std::vector<std::string>& args);
std::string CheckWatch(const std::vector<std::string>& args);

bool RunRecord(Context& ctx, const std::vector<std::string>& args);
std::string CheckRecord(const std::vector<std::string>& args);
// The commands after record's --.
std::vector<std::string> RecordedCommands(const std::vector<std::string>& args);

bool RunPlot(Context& ctx, const std::vector<std::string>& args);

}  // namespace tarvel::tool
