// plot CSV -o SVG: each column of a recorded CSV against time, one panel per
// unit, as a self-contained SVG file. Each polyline carries the recorded
// points twice: scaled into its panel (points) and exactly as the CSV has
// them (data-points), so that the picture can be checked against the file.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools.h"

namespace tarvel::tool {

namespace {

// texts and values run in parallel, one entry per row, and entry i belongs to entry i of the
// table's times.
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

// Splits at each comma; quotes have no special meaning.
std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) out.push_back(cell);
    // getline reports no empty cell after a final comma, so "1,2," would give two cells; this adds
    // the third and keeps the column count right.
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

// "position [deg]" -> name and unit.
void SplitHeader(const std::string& header, std::string& name, std::string& unit) {
    // Searches from the right, so a name may itself contain " [". For "position [deg]" open is 8
    // and the size 14, so the unit starts at 10 and is 14 - 8 - 3 = 3 characters long.
    const auto open = header.rfind(" [");
    if (open != std::string::npos && !header.empty() && header.back() == ']') {
        name = header.substr(0, open);
        unit = header.substr(open + 2, header.size() - open - 3);
    } else {
        name = header;
        unit.clear();
    }
}

// The whole text must be a number: "1.5x" fails because strtod stops early. Infinities and NaN are
// refused as well, since they would spoil the minimum, maximum and scale of a panel.
bool ToNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

// Fills the table row by row and stops at the first bad cell. The table may then hold part of the
// file, so its contents count only when the result is true.
bool ReadTable(const std::string& path, Table& table, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "cannot read " + path, false;
    std::string line;
    if (!std::getline(in, line)) return error = path + " is empty", false;
    // The file is read in binary, so the carriage return of a CRLF line end is still there and
    // would become part of the last cell.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> headers = SplitCsv(line);
    if (headers.size() < 2 || headers[0] != "time [s]")
        return error = path + ": the first row must be the header \"time [s],...\" that record writes", false;
    for (size_t i = 1; i < headers.size(); ++i) {
        Series s;
        SplitHeader(headers[i], s.name, s.unit);
        table.series.push_back(std::move(s));
    }
    // Counts file lines from 2, after the header. Blank lines are skipped but still counted, so
    // the number in an error message matches the file.
    for (int row = 2; std::getline(in, line); ++row) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::vector<std::string> cells = SplitCsv(line);
        double t = 0;
        // Equal cell counts also keep the index into table.series below within bounds.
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
    // Svg takes the first time and each column's extremes, so it relies on at least one row.
    if (table.times.empty()) return error = path + " has no rows to plot", false;
    return true;
}

// Escapes what matters in element text and in double-quoted attributes; an attribute in single
// quotes would need more.
std::string Xml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Six significant digits without trailing zeros, which also hides the small rounding errors that
// build up in tick positions.
std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// A pixel position to two places.
std::string Px(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about five.
double NiceStep(double span) {
    // The span must be above zero for the logarithm. A span of 110 gives raw 22 and power 10; 10
    // and 20 are too small, so the step is 50.
    const double raw = span / 5;
    const double power = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power) return m * power;
    // Reached only if rounding leaves raw just above ten times the power.
    return 10 * power;
}

struct Span {
    double lo, hi;
};

// Adds 5 % at each end, so 0 .. 100 becomes -5 .. 105 and curves stay off the frame. A constant
// column of 3 gets 2 .. 4, which avoids a division by zero in the scale.
Span Widened(double lo, double hi) {
    if (hi - lo < 1e-12) return {lo - 1, hi + 1};
    const double pad = (hi - lo) * 0.05;
    return {lo - pad, hi + pad};
}

constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2"};

// The plot area ends at 80 + 620 = 700, which leaves 200 of the width for the legend.
constexpr double kWidth = 900, kLeft = 80, kPlotWidth = 620, kPanelHeight = 200, kPanelGap = 70, kTop = 50;

// Builds the whole document in memory. The table needs at least one row; columns without a unit
// share a panel, as the empty unit is compared like the others.
std::string Svg(const Table& t, const std::string& title) {
    // The panels: one per unit, in the order the units first appear.
    std::vector<std::string> units;
    for (const Series& s : t.series) {
        bool seen = false;
        for (const std::string& u : units) seen = seen || u == s.unit;
        if (!seen) units.push_back(s.unit);
    }
    double t_lo = t.times.front(), t_hi = t.times.front();
    for (double x : t.times) t_lo = std::min(t_lo, x), t_hi = std::max(t_hi, x);
    // Time gets no margin, so the curves fill the width; a single row still gets an axis one
    // second wide.
    const Span xs = t_hi - t_lo < 1e-12 ? Span{t_lo, t_lo + 1} : Span{t_lo, t_hi};
    // Two panels make 50 + 2 * 270 + 10 = 600.
    const double height = kTop + units.size() * (kPanelHeight + kPanelGap) + 10;

    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Num(kWidth) << "\" height=\"" << Num(height)
      << "\" viewBox=\"0 0 " << Num(kWidth) << ' ' << Num(height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << Num(kLeft) << "\" y=\"24\" font-size=\"15\">" << Xml(title) << "</text>\n";
    const double sx = kPlotWidth / (xs.hi - xs.lo);
    const double x_step = NiceStep(xs.hi - xs.lo);
    // Counts on across the panels, so colours repeat only from the eighth column.
    size_t colour = 0;
    for (size_t p = 0; p < units.size(); ++p) {
        const double top = kTop + p * (kPanelHeight + kPanelGap);
        // The infinities give way to the first value; each unit came from a column, and a column
        // has values.
        double lo = INFINITY, hi = -INFINITY;
        std::string names;
        for (const Series& s : t.series) {
            if (s.unit != units[p]) continue;
            for (double v : s.values) lo = std::min(lo, v), hi = std::max(hi, v);
            names += (names.empty() ? "" : ", ") + s.name;
        }
        const Span ys = Widened(lo, hi);
        const double sy = kPanelHeight / (ys.hi - ys.lo);
        auto px = [&](double x) { return kLeft + (x - xs.lo) * sx; };
        // SVG's y grows downwards, so the offset is subtracted from the bottom edge: ys.lo lands
        // on the bottom and ys.hi on the top.
        auto py = [&](double y) { return top + kPanelHeight - (y - ys.lo) * sy; };
        o << "<g class=\"panel\" data-unit=\"" << Xml(units[p]) << "\">\n"
          << "<rect x=\"" << Num(kLeft) << "\" y=\"" << Num(top) << "\" width=\"" << Num(kPlotWidth) << "\" height=\""
          << Num(kPanelHeight) << "\" fill=\"none\" stroke=\"#444\"/>\n";
        // Grid and tick labels.
        const double y_step = NiceStep(ys.hi - ys.lo);
        // Starts at the first multiple of the step inside the range: -5 with step 50 starts at 0,
        // then 50 and 100. That zero can come out as -0 or as a tiny remainder, so values below a
        // millionth of a step are labelled 0.
        for (double y = std::ceil(ys.lo / y_step) * y_step; y <= ys.hi; y += y_step) {
            o << "<line x1=\"" << Num(kLeft) << "\" x2=\"" << Num(kLeft + kPlotWidth) << "\" y1=\"" << Num(py(y))
              << "\" y2=\"" << Num(py(y)) << "\" stroke=\"#ddd\"/>"
              << "<text x=\"" << Num(kLeft - 6) << "\" y=\"" << Num(py(y) + 4) << "\" text-anchor=\"end\">"
              << Num(std::abs(y) < y_step / 1e6 ? 0 : y) << "</text>\n";
        }
        // The small allowance keeps the last line when repeated addition ends just above xs.hi,
        // which here is the last time itself.
        for (double x = std::ceil(xs.lo / x_step) * x_step; x <= xs.hi + x_step / 1e6; x += x_step) {
            o << "<line x1=\"" << Num(px(x)) << "\" x2=\"" << Num(px(x)) << "\" y1=\"" << Num(top) << "\" y2=\""
              << Num(top + kPanelHeight) << "\" stroke=\"#eee\"/>"
              << "<text x=\"" << Num(px(x)) << "\" y=\"" << Num(top + kPanelHeight + 16) << "\" text-anchor=\"middle\">"
              << Num(x) << "</text>\n";
        }
        o << "<text x=\"" << Num(kLeft + kPlotWidth / 2) << "\" y=\"" << Num(top + kPanelHeight + 34)
          << "\" text-anchor=\"middle\">time [s]</text>\n";
        const std::string label = units[p].empty() ? names : names + " [" + units[p] + "]";
        o << "<text transform=\"translate(" << Num(kLeft - 52) << ' ' << Num(top + kPanelHeight / 2)
          << ") rotate(-90)\" text-anchor=\"middle\">" << Xml(label) << "</text>\n";
        // The data: points in data coordinates, placed by the transform.
        double legend_y = top + 14;
        for (const Series& s : t.series) {
            if (s.unit != units[p]) continue;
            const char* c = kColours[colour++ % (sizeof kColours / sizeof kColours[0])];
            // Pixel points to draw, and the recorded points as the CSV has them.
            o << "<polyline class=\"data\" data-column=\"" << Xml(s.name) << "\" fill=\"none\" stroke=\"" << c
              << "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" points=\"";
            for (size_t i = 0; i < s.values.size(); ++i)
                o << (i ? " " : "") << Px(px(t.times[i])) << ',' << Px(py(s.values[i]));
            o << "\" data-points=\"";
            // The texts go out unescaped: ToNumber has accepted each one, and a number holds no
            // markup character.
            for (size_t i = 0; i < s.texts.size(); ++i) o << (i ? " " : "") << t.time_texts[i] << ',' << s.texts[i];
            o << "\"/>\n"
              << "<line x1=\"" << Num(kLeft + kPlotWidth + 14) << "\" x2=\"" << Num(kLeft + kPlotWidth + 34)
              << "\" y1=\"" << Num(legend_y - 4) << "\" y2=\"" << Num(legend_y - 4) << "\" stroke=\"" << c
              << "\" stroke-width=\"2\"/><text x=\"" << Num(kLeft + kPlotWidth + 40) << "\" y=\"" << Num(legend_y)
              << "\">" << Xml(s.name) << "</text>\n";
            legend_y += 18;
        }
        o << "</g>\n";
    }
    o << "</svg>\n";
    return o.str();
}

}  // namespace

// Expects the words CSV -o SVG, already checked for their count, as args is indexed without a
// test.
bool RunPlot(Context&, const std::vector<std::string>& args) {
    const std::string& csv = args[0];
    const std::string& svg = args[2];
    Table table;
    std::string error;
    if (!ReadTable(csv, table, error)) {
        PrintError("plot: " + error);
        return false;
    }
    // Opened only after the CSV has been read, so a bad input leaves an existing SVG untouched.
    std::ofstream out(svg, std::ios::binary | std::ios::trunc);
    out << Svg(table, csv);
    // Closing writes out what is still buffered, so the test after it sees a late write error as
    // well as a failed open.
    out.close();
    if (!out) {
        PrintError("plot: cannot write " + svg);
        return false;
    }
    std::cout << "plot: " << table.series.size() << " columns of " << table.times.size() << " rows in " << svg << '\n';
    return true;
}

}  // namespace tarvel::tool
