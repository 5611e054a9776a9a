#include "commands/plot_svg.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace tarvel::tool {

namespace {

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

std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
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

struct Span {
    double lo, hi;
};

Span Widened(double lo, double hi) {
    if (hi - lo < 1e-12) return {lo - 1, hi + 1};
    const double pad = (hi - lo) * 0.05;
    return {lo - pad, hi + pad};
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

Span TimeSpan(const Table& t) {
    double t_lo = t.times.front(), t_hi = t.times.front();
    for (double x : t.times) t_lo = std::min(t_lo, x), t_hi = std::max(t_hi, x);
    return t_hi - t_lo < 1e-12 ? Span{t_lo, t_lo + 1} : Span{t_lo, t_hi};
}

// One panel: the columns of one unit, in pixels from the data's spans.
class Panel {
public:
    Panel(const Table& t, const std::string& unit, size_t index, Span xs) : t_(t), unit_(unit), xs_(xs) {
        top_ = kTop + index * (kPanelHeight + kPanelGap);
        double lo = INFINITY, hi = -INFINITY;
        for (const Series& s : t.series) {
            if (s.unit != unit) continue;
            for (double v : s.values) lo = std::min(lo, v), hi = std::max(hi, v);
            names_ += (names_.empty() ? "" : ", ") + s.name;
        }
        ys_ = Widened(lo, hi);
        sx_ = kPlotWidth / (xs.hi - xs.lo);
        sy_ = kPanelHeight / (ys_.hi - ys_.lo);
    }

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

    // Grid and tick labels.
    void Grid(std::ostringstream& o) const {
        const double y_step = NiceStep(ys_.hi - ys_.lo);
        for (double y = std::ceil(ys_.lo / y_step) * y_step; y <= ys_.hi; y += y_step) {
            o << "<line x1=\"" << Num(kLeft) << "\" x2=\"" << Num(kLeft + kPlotWidth) << "\" y1=\"" << Num(Py(y))
              << "\" y2=\"" << Num(Py(y)) << "\" stroke=\"#ddd\"/>"
              << "<text x=\"" << Num(kLeft - 6) << "\" y=\"" << Num(Py(y) + 4) << "\" text-anchor=\"end\">"
              << Num(std::abs(y) < y_step / 1e6 ? 0 : y) << "</text>\n";
        }
        const double x_step = NiceStep(xs_.hi - xs_.lo);
        for (double x = std::ceil(xs_.lo / x_step) * x_step; x <= xs_.hi + x_step / 1e6; x += x_step) {
            o << "<line x1=\"" << Num(Px(x)) << "\" x2=\"" << Num(Px(x)) << "\" y1=\"" << Num(top_) << "\" y2=\""
              << Num(top_ + kPanelHeight) << "\" stroke=\"#eee\"/>"
              << "<text x=\"" << Num(Px(x)) << "\" y=\"" << Num(top_ + kPanelHeight + 16)
              << "\" text-anchor=\"middle\">" << Num(x) << "</text>\n";
        }
    }

    // The axis labels: time below, names and unit beside.
    void Labels(std::ostringstream& o) const {
        o << "<text x=\"" << Num(kLeft + kPlotWidth / 2) << "\" y=\"" << Num(top_ + kPanelHeight + 34)
          << "\" text-anchor=\"middle\">time [s]</text>\n";
        const std::string label = unit_.empty() ? names_ : names_ + " [" + unit_ + "]";
        o << "<text transform=\"translate(" << Num(kLeft - 52) << ' ' << Num(top_ + kPanelHeight / 2)
          << ") rotate(-90)\" text-anchor=\"middle\">" << Xml(label) << "</text>\n";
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
    const Span xs_;
    Span ys_{};
    double top_ = 0, sx_ = 0, sy_ = 0;
    std::string names_;
};

}  // namespace

std::string Svg(const Table& t, const std::string& title) {
    const std::vector<std::string> units = Units(t);
    const Span xs = TimeSpan(t);
    const double height = kTop + units.size() * (kPanelHeight + kPanelGap) + 10;
    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Num(kWidth) << "\" height=\"" << Num(height)
      << "\" viewBox=\"0 0 " << Num(kWidth) << ' ' << Num(height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << Num(kLeft) << "\" y=\"24\" font-size=\"15\">" << Xml(title) << "</text>\n";
    size_t colour = 0;
    for (size_t p = 0; p < units.size(); ++p) Panel(t, units[p], p, xs).Draw(o, colour);
    o << "</svg>\n";
    return o.str();
}

}  // namespace tarvel::tool
