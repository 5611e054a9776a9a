#include "commands/plot_table.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarvel::tool {

namespace {

std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) out.push_back(cell);
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

// "position [deg]" -> name and unit.
void SplitHeader(const std::string& header, std::string& name, std::string& unit) {
    const auto open = header.rfind(" [");
    if (open != std::string::npos && !header.empty() && header.back() == ']') {
        name = header.substr(0, open);
        unit = header.substr(open + 2, header.size() - open - 3);
    } else {
        name = header;
        unit.clear();
    }
}

bool ToNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

}  // namespace

bool ReadTable(const std::string& path, Table& table, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "cannot read " + path, false;
    std::string line;
    if (!std::getline(in, line)) return error = path + " is empty", false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> headers = SplitCsv(line);
    if (headers.size() < 2 || headers[0] != "time [s]")
        return error = path + ": the first row must be the header \"time [s],...\" that record writes", false;
    for (size_t i = 1; i < headers.size(); ++i) {
        Series s;
        SplitHeader(headers[i], s.name, s.unit);
        table.series.push_back(std::move(s));
    }
    for (int row = 2; std::getline(in, line); ++row) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::string> cells = SplitCsv(line);
        double t = 0;
        if (cells.size() != headers.size() || !ToNumber(cells[0], t))
            return error = path + ":" + std::to_string(row) + ": not a row of " + std::to_string(headers.size()) +
                           " numbers",
                   false;
        table.time_texts.push_back(cells[0]);
        table.times.push_back(t);
        for (size_t i = 1; i < cells.size(); ++i) {
            double v = 0;
            if (!ToNumber(cells[i], v))
                return error = path + ":" + std::to_string(row) + ": not a number: " + cells[i], false;
            table.series[i - 1].texts.push_back(cells[i]);
            table.series[i - 1].values.push_back(v);
        }
    }
    if (table.times.empty()) return error = path + " has no rows to plot", false;
    return true;
}

}  // namespace tarvel::tool
