// A recorded table as a self-contained SVG picture: each column against
// time, one panel per unit. Each polyline carries the recorded points twice:
// scaled into its panel (points) and exactly as the CSV has them
// (data-points), so that the picture can be checked against the file.
#pragma once

#include <string>

#include "commands/plot_table.h"

namespace tarvel::tool {

// The picture in `svg`; false with `error` when a range cannot be drawn (it
// spans more than a double holds, or its values lie too close together for
// their size to be told apart on a scale), or when a stop was requested.
bool Svg(const Table& table, const std::string& title, std::string& svg, std::string& error);

}  // namespace tarvel::tool
