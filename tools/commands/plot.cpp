// plot CSV -o SVG: a recorded CSV (commands/plot_table.h) drawn as an SVG
// file (commands/plot_svg.h).
#include <fstream>
#include <iostream>

#include "commands/plot_svg.h"
#include "commands/plot_table.h"
#include "commands/recording.h"
#include "commands/report.h"

namespace tarvel::tool {

bool RunPlot(Context&, const std::vector<std::string>& args) {
    const std::string& csv = args[0];
    const std::string& svg = args[2];
    Table table;
    std::string error;
    if (!ReadTable(csv, table, error)) {
        PrintError("plot: " + error);
        return false;
    }
    std::ofstream out(svg, std::ios::binary | std::ios::trunc);
    out << Svg(table, csv);
    out.close();
    if (!out) {
        PrintError("plot: cannot write " + svg);
        return false;
    }
    std::cout << "plot: " << table.series.size() << " columns of " << table.times.size() << " rows in " << svg << '\n';
    return true;
}

}  // namespace tarvel::tool
