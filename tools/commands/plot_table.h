// A CSV as record writes it ("time [s],position [deg],..." and rows of
// numbers), read for plot.
#pragma once

#include <string>
#include <vector>

namespace tarvel::tool {

// One column: "position [deg]".
struct Series {
    std::string name;
    std::string unit;
    std::vector<std::string> texts;  // as in the CSV
    std::vector<double> values;
};

struct Table {
    std::vector<std::string> time_texts;
    std::vector<double> times;
    std::vector<Series> series;
};

// Reads `path`; false with `error` naming the file, and the row where one is wrong.
bool ReadTable(const std::string& path, Table& table, std::string& error);

}  // namespace tarvel::tool
