#include "commands/plot_table.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/utf8.h"
#include "interrupt.h"

namespace tarvel::tool {

namespace {

// Rows read between two looks at a stop request.
constexpr int kRowsPerLook = 4096;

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

// Why a header cannot be a label of the picture: bytes that are no UTF-8,
// or a character that is no text (control characters, U+FFFE and U+FFFF,
// which an XML document cannot carry). Empty when it can.
std::string NotText(const std::string& header) {
    for (size_t i = 0; i < header.size();) {
        uint32_t cp = 0;
        const size_t n = DecodeUtf8(header, i, cp);
        char what[64];
        if (n == 0) {
            std::snprintf(what, sizeof what, "byte 0x%02X, which is no UTF-8",
                          static_cast<unsigned>(static_cast<unsigned char>(header[i])));
            return what;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xFFFE || cp == 0xFFFF) {
            std::snprintf(what, sizeof what, "the control character U+%04X", static_cast<unsigned>(cp));
            return what;
        }
        i += n;
    }
    return {};
}

// A finite decimal number, all of `text` (no blanks, no "inf" or "nan").
bool ToNumber(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty() && std::isfinite(out);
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
        if (const std::string why = NotText(headers[i]); !why.empty())
            return error = path + ": the header of column " + std::to_string(i + 1) + " holds " + why +
                           "; it cannot label a picture",
                   false;
        Series s;
        SplitHeader(headers[i], s.name, s.unit);
        table.series.push_back(std::move(s));
    }
    for (int row = 2; std::getline(in, line); ++row) {
        if (row % kRowsPerLook == 0 && Interrupted()) return error = StopReason(), false;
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
                return error = path + ":" + std::to_string(row) + ": not a finite number: " + cells[i], false;
            table.series[i - 1].texts.push_back(cells[i]);
            table.series[i - 1].values.push_back(v);
        }
    }
    if (in.bad()) return error = "reading " + path + " failed", false;
    if (table.times.empty()) return error = path + " has no rows to plot", false;
    return true;
}

}  // namespace tarvel::tool
