// A recorded table as a self-contained SVG picture: each column against
// time, one panel per unit. Each polyline carries the recorded points twice:
// scaled into its panel (points) and exactly as the CSV has them
// (data-points), so that the picture can be checked against the file.
#pragma once

#include <string>

#include "commands/plot_table.h"

namespace tarvel::tool {

std::string Svg(const Table& table, const std::string& title);

}  // namespace tarvel::tool
