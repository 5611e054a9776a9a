// watch [--every MS] [--count N] VALUE...: one row of values per round.
#include <iostream>

#include "commands/recording.h"
#include "commands/report.h"
#include "commands/sampling.h"
#include "interrupt.h"

namespace tarvel::tool {

namespace {

constexpr size_t kMinWidth = 10;

std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Prints the header row; the width of each column in `widths`, time first.
void PrintHeader(const Context& ctx, const std::vector<Column>& columns, std::vector<size_t>& widths) {
    widths = {kMinWidth};
    std::string header = Pad("time [s]", widths[0]);
    for (const Column& c : columns) {
        widths.push_back(std::max<size_t>(ColumnHeader(c).size(), kMinWidth));
        header += "  " + Pad(ColumnHeader(c), widths.back());
    }
    PrintResult(ctx, header);
}

std::string RowLine(const std::vector<Column>& columns, const std::vector<int64_t>& row,
                    const std::vector<size_t>& widths, const std::string& time) {
    std::string line = Pad(time, widths[0]);
    for (size_t i = 0; i < columns.size(); ++i) line += "  " + Pad(ValueText(columns[i], row[i], true), widths[i + 1]);
    return line;
}

}  // namespace

std::string CheckWatch(const std::vector<std::string>& args) {
    Sampling s;
    return ParseSampling(args, false, s);
}

bool RunWatch(Context& ctx, const std::vector<std::string>& args) {
    Sampling s;
    ParseSampling(args, false, s);
    std::vector<Column> columns;
    std::string error;
    ParseColumns(s.values, ctx.node, columns, error);
    if (ctx.hex)
        for (Column& c : columns) c.hex = true;
    std::vector<size_t> widths;
    const auto t0 = Clock::now();
    std::vector<int64_t> row;
    for (int64_t round = 0; s.count == 0 || round < s.count; ++round) {
        const auto due = t0 + std::chrono::milliseconds(round * s.every_ms);
        if (round > 0 &&
            SleepUnlessInterrupted(std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now())))
            return false;
        const auto at = Clock::now();
        if (!ReadRow(ctx, columns, row, error)) {
            PrintError(ctx, "watch: " + error);
            return false;
        }
        // The header once the first round has come: values that cannot be
        // read give the error alone.
        if (round == 0) PrintHeader(ctx, columns, widths);
        PrintResult(ctx, RowLine(columns, row, widths, Seconds(t0, at)));
        // A pipe whose reader went away (`watch ... | head -3`) ends the watch
        // as a stop request, where no signal says so.
        if (!std::cout) RequestStop();
    }
    return true;
}

}  // namespace tarvel::tool
