// plot CSV -o SVG: a recorded CSV (commands/plot_table.h) drawn as an SVG
// file (commands/plot_svg.h).
#include <filesystem>
#include <system_error>

#include "commands/plot_svg.h"
#include "commands/plot_table.h"
#include "commands/recording.h"
#include "commands/report.h"
#include "interrupt.h"
#include "output_file.h"

namespace tarvel::tool {

namespace {

// The two names are one file (the same name, a link, another way to it).
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

bool RunPlot(Context& ctx, const std::vector<std::string>& args) {
    const std::string& csv = args[0];
    const std::string& svg = args[2];
    if (SameFile(csv, svg)) {
        PrintError(ctx, "plot: " + svg + " is the recording " + csv + " itself; give the picture another name");
        return false;
    }
    Table table;
    std::string picture, error;
    const bool drawn = ReadTable(csv, table, error) && (Svg(table, csv, picture, error) || (error = csv + ": " + error, false));
    if (!drawn) {
        // A stop request ends the plot with nothing written; the run says why it ends.
        if (!Interrupted()) PrintError(ctx, "plot: " + error);
        return false;
    }
    OutputFile out;
    if (out.Open(svg)) out.Write(picture);
    if (!out.Close()) {
        PrintError(ctx, "plot: " + out.Error());
        return false;
    }
    PrintResult(ctx, "plot: " + std::to_string(table.series.size()) + " columns of " +
                         std::to_string(table.times.size()) + " rows in " + svg);
    return true;
}

}  // namespace tarvel::tool
