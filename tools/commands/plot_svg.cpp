#include "commands/plot_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "base/utf8.h"
#include "interrupt.h"

namespace tarvel::tool {

namespace {

// Text as XML character data: the markup characters escaped, and whatever
// an XML document cannot carry (bytes that are no UTF-8, control
// characters) as U+FFFD. Headers are checked before; this covers the title.
std::string Xml(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = DecodeUtf8(text, i, cp);
        if (n == 0 || cp < 0x20 || cp == 0x7F || cp == 0xFFFE || cp == 0xFFFF) {
            out += "\xEF\xBF\xBD";
            i += n == 0 ? 1 : n;
            continue;
        }
        switch (cp) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.append(text, i, n);
        }
        i += n;
    }
    return out;
}

std::string Num(double v, int digits = 6) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

// A pixel position to two places.
std::string PxText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about five.
double NiceStep(double span) {
    const double raw = span / 5;
    const double power = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * power) return m * power;
    return 10 * power;
}

// One axis of a panel: the range shown, and its ticks with their labels.
struct Axis {
    double lo = 0, hi = 1;
    std::vector<double> ticks;
    std::vector<std::string> labels;
};

// The labels of `ticks` with as few digits (from 6) as tell them apart; false
// when even all of a double's digits do not.
bool Label(Axis& a) {
    for (int digits = 6; digits <= 17; ++digits) {
        a.labels.clear();
        for (double t : a.ticks) a.labels.push_back(Num(t, digits));
        bool distinct = true;
        for (size_t i = 1; i < a.labels.size(); ++i) distinct = distinct && a.labels[i] != a.labels[i - 1];
        if (distinct) return true;
    }
    return false;
}

// The axis over values lo .. hi: widened by a twentieth on each side
// (`pad`), or around a single value; ticks at the steps of NiceStep. Empty
// `why` when it can be drawn, else why not.
Axis MakeAxis(double lo, double hi, bool pad, std::string& why) {
    Axis a;
    if (hi - lo <= 0) {
        const double around = std::max(1.0, std::abs(lo) * 0.05);
        a.lo = pad ? lo - around : lo;
        a.hi = lo + around;
    } else {
        const double margin = pad ? (hi - lo) * 0.05 : 0;
        a.lo = lo - margin;
        a.hi = hi + margin;
    }
    const double span = a.hi - a.lo;
    if (!std::isfinite(a.lo) || !std::isfinite(a.hi) || !std::isfinite(span) || !(span > 0)) {
        why = "span more than a number holds";
        return a;
    }
    const double step = NiceStep(span);
    const double first = std::ceil(a.lo / step) * step;
    // Ticks by count, never by adding a step that may be lost in the value's size.
    for (int k = 0; k < 16; ++k) {
        const double t = first + k * step;
        if (t > a.hi + step / 1e6) break;
        a.ticks.push_back(std::abs(t) < step / 1e6 ? 0 : t);
    }
    bool rising = a.ticks.size() >= 2 && std::isfinite(step) && step > 0;
    for (size_t i = 1; i < a.ticks.size(); ++i) rising = rising && a.ticks[i] > a.ticks[i - 1];
    // A range so narrow for its size that its ticks coincide, or cannot be
    // told apart in writing (1e17 and 1e17 + 16).
    if (!rising || !Label(a)) why = "lie too close together for their size to be told apart on a scale";
    return a;
}

constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2"};

constexpr double kWidth = 900, kLeft = 80, kPlotWidth = 620, kPanelHeight = 200, kPanelGap = 70, kTop = 50;

// The panels: one per unit, in the order the units first appear.
std::vector<std::string> Units(const Table& t) {
    std::vector<std::string> units;
    for (const Series& s : t.series) {
        bool seen = false;
        for (const std::string& u : units) seen = seen || u == s.unit;
        if (!seen) units.push_back(s.unit);
    }
    return units;
}

// The smallest and largest of `values`.
std::pair<double, double> Extent(const std::vector<double>& values) {
    double lo = values.front(), hi = values.front();
    for (double v : values) lo = std::min(lo, v), hi = std::max(hi, v);
    return {lo, hi};
}

// One panel: the columns of one unit, in pixels from the axes.
class Panel {
public:
    Panel(const Table& t, const std::string& unit, size_t index, const Axis& xs)
        : t_(t), unit_(unit), xs_(xs), top_(kTop + index * (kPanelHeight + kPanelGap)) {
        std::vector<double> values;
        for (const Series& s : t.series) {
            if (s.unit != unit) continue;
            values.insert(values.end(), s.values.begin(), s.values.end());
            names_ += (names_.empty() ? "" : ", ") + s.name;
        }
        const auto [lo, hi] = Extent(values);
        ys_ = MakeAxis(lo, hi, true, why_);
        if (!why_.empty())
            why_ = "the values of " + Label() + " (" + Num(lo, 17) + " .. " + Num(hi, 17) + ") " + why_;
        sx_ = kPlotWidth / (xs.hi - xs.lo);
        sy_ = kPanelHeight / (ys_.hi - ys_.lo);
    }

    // Why the panel cannot be drawn; empty when it can.
    const std::string& Why() const { return why_; }

    void Draw(std::ostringstream& o, size_t& colour) const {
        o << "<g class=\"panel\" data-unit=\"" << Xml(unit_) << "\">\n"
          << "<rect x=\"" << Num(kLeft) << "\" y=\"" << Num(top_) << "\" width=\"" << Num(kPlotWidth) << "\" height=\""
          << Num(kPanelHeight) << "\" fill=\"none\" stroke=\"#444\"/>\n";
        Grid(o);
        Labels(o);
        // The data: points in data coordinates, placed by the transform.
        double legend_y = top_ + 14;
        for (const Series& s : t_.series) {
            if (s.unit != unit_) continue;
            Line(o, s, kColours[colour++ % (sizeof kColours / sizeof kColours[0])], legend_y);
            legend_y += 18;
        }
        o << "</g>\n";
    }

private:
    double Px(double x) const { return kLeft + (x - xs_.lo) * sx_; }
    double Py(double y) const { return top_ + kPanelHeight - (y - ys_.lo) * sy_; }
    std::string Label() const { return unit_.empty() ? names_ : names_ + " [" + unit_ + "]"; }

    // Grid and tick labels.
    void Grid(std::ostringstream& o) const {
        for (size_t i = 0; i < ys_.ticks.size(); ++i) {
            const double y = ys_.ticks[i];
            if (y > ys_.hi) continue;
            o << "<line x1=\"" << Num(kLeft) << "\" x2=\"" << Num(kLeft + kPlotWidth) << "\" y1=\"" << Num(Py(y))
              << "\" y2=\"" << Num(Py(y)) << "\" stroke=\"#ddd\"/>"
              << "<text x=\"" << Num(kLeft - 6) << "\" y=\"" << Num(Py(y) + 4) << "\" text-anchor=\"end\">"
              << ys_.labels[i] << "</text>\n";
        }
        for (size_t i = 0; i < xs_.ticks.size(); ++i) {
            const double x = xs_.ticks[i];
            o << "<line x1=\"" << Num(Px(x)) << "\" x2=\"" << Num(Px(x)) << "\" y1=\"" << Num(top_) << "\" y2=\""
              << Num(top_ + kPanelHeight) << "\" stroke=\"#eee\"/>"
              << "<text x=\"" << Num(Px(x)) << "\" y=\"" << Num(top_ + kPanelHeight + 16)
              << "\" text-anchor=\"middle\">" << xs_.labels[i] << "</text>\n";
        }
    }

    // The axis labels: time below, names and unit beside.
    void Labels(std::ostringstream& o) const {
        o << "<text x=\"" << Num(kLeft + kPlotWidth / 2) << "\" y=\"" << Num(top_ + kPanelHeight + 34)
          << "\" text-anchor=\"middle\">time [s]</text>\n";
        o << "<text transform=\"translate(" << Num(kLeft - 52) << ' ' << Num(top_ + kPanelHeight / 2)
          << ") rotate(-90)\" text-anchor=\"middle\">" << Xml(Label()) << "</text>\n";
    }

    // One column: pixel points to draw, the recorded points as the CSV has
    // them, and its legend entry.
    void Line(std::ostringstream& o, const Series& s, const char* c, double legend_y) const {
        o << "<polyline class=\"data\" data-column=\"" << Xml(s.name) << "\" fill=\"none\" stroke=\"" << c
          << "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" points=\"";
        for (size_t i = 0; i < s.values.size(); ++i)
            o << (i ? " " : "") << PxText(Px(t_.times[i])) << ',' << PxText(Py(s.values[i]));
        o << "\" data-points=\"";
        for (size_t i = 0; i < s.texts.size(); ++i) o << (i ? " " : "") << t_.time_texts[i] << ',' << s.texts[i];
        o << "\"/>\n"
          << "<line x1=\"" << Num(kLeft + kPlotWidth + 14) << "\" x2=\"" << Num(kLeft + kPlotWidth + 34)
          << "\" y1=\"" << Num(legend_y - 4) << "\" y2=\"" << Num(legend_y - 4) << "\" stroke=\"" << c
          << "\" stroke-width=\"2\"/><text x=\"" << Num(kLeft + kPlotWidth + 40) << "\" y=\"" << Num(legend_y)
          << "\">" << Xml(s.name) << "</text>\n";
    }

    const Table& t_;
    const std::string& unit_;
    const Axis& xs_;
    const double top_;
    Axis ys_;
    double sx_ = 0, sy_ = 0;
    std::string names_;
    std::string why_;
};

}  // namespace

bool Svg(const Table& t, const std::string& title, std::string& svg, std::string& error) {
    const std::vector<std::string> units = Units(t);
    const auto [t_lo, t_hi] = Extent(t.times);
    const Axis xs = MakeAxis(t_lo, t_hi, false, error);
    if (!error.empty()) {
        error = "the times (" + Num(t_lo, 17) + " .. " + Num(t_hi, 17) + " s) " + error;
        return false;
    }
    std::vector<Panel> panels;
    for (size_t p = 0; p < units.size(); ++p) {
        panels.emplace_back(t, units[p], p, xs);
        if (!panels.back().Why().empty()) return error = panels.back().Why(), false;
    }
    const double height = kTop + units.size() * (kPanelHeight + kPanelGap) + 10;
    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Num(kWidth) << "\" height=\"" << Num(height)
      << "\" viewBox=\"0 0 " << Num(kWidth) << ' ' << Num(height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << Num(kLeft) << "\" y=\"24\" font-size=\"15\">" << Xml(title) << "</text>\n";
    size_t colour = 0;
    for (const Panel& panel : panels) {
        if (Interrupted()) return error = StopReason(), false;
        panel.Draw(o, colour);
    }
    o << "</svg>\n";
    svg = o.str();
    return true;
}

}  // namespace tarvel::tool
