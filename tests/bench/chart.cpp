// sup_bench_chart: the two charts of the benchmarks, drawn as SVG from the
// data files that sup_bench --data writes (one tab-separated line per
// figure: key, name, value, floor, unit, target, met, label).
//
//   sup_bench_chart [--logins OUT.svg] [--sizes OUT.svg] FILE...
//
// --logins: the cost of GetDados and load and of a save against the number
// of portal logins (rows "load.N", "save.N"), each beside its floor, both
// axes logarithmic. --sizes: each operator wait against the size of the
// supplier table (the files' labels: supplier counts), one panel a wait,
// each beside its floor. A chart whose rows are missing from every file is
// an error, not an empty picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One measured figure as ReadRows hands it to both charts; the target and met columns of the data
// are not kept. The value is a finite number in each row, since lines without one are skipped,
// while floor stays nullopt when its column is empty or not a number. The label serves LoginsChart
// to keep to a single run and SizesChart as the supplier count on the x axis.
struct Row {
    std::string key, name, unit, label;
    double value = 0;
    std::optional<double> floor;
};

// Keeps empty fields, since columns are found by position: "a\t\tb" gives three fields.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    // getline yields nothing after a final tab, so an empty last column is added here. Without it
    // a line with an empty label would count 7 fields and be refused by ReadRows.
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    return fields;
}

// Takes the text only when the whole of it is a finite number: "12.5" passes, while "12ms", "nan",
// "inf" and the empty text give nullopt. Callers use that nullopt to tell a missing figure or a
// key's wordy suffix from a number.
std::optional<double> Number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Every measured row of the files, in their order (rows not measured and the
// heading lines left out).
std::vector<Row> ReadRows(const std::vector<std::string>& files) {
    std::vector<Row> rows;
    for (const std::string& file : files) {
        std::ifstream in(file);
        if (!in) throw std::runtime_error("cannot read " + file);
        std::string line;
        // Blank and heading lines are counted too, so the number in the error message is the
        // line's place in the file.
        for (int number = 1; std::getline(in, line); ++number) {
            // The heading is looked for on every line, not just the first, so data files joined
            // end to end can be read as one.
            if (line.empty() || line.rfind("key\t", 0) == 0) continue;
            const auto f = SplitTabs(line);
            // Checked before any field is used: the indexes below reach up to f[7].
            if (f.size() != 8)
                throw std::runtime_error(file + ":" + std::to_string(number) + ": " + std::to_string(f.size()) +
                                         " fields, 8 expected");
            const auto value = Number(f[2]);
            if (!value) continue;   // pending: not measured in that run
            rows.push_back(Row{f[0], f[1], f[4], f[7], *value, Number(f[3])});
        }
    }
    return rows;
}

// Makes text fit to stand between SVG tags. Quotes are left as they are, so the result is not
// meant for attribute values.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// The pattern must hold exactly one conversion for a double. The result, fixed text included, is
// cut at 63 characters, so callers build an element from several short pieces.
std::string Format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// A tick's text: few digits, no trailing zeros.
std::string Tick(double value) {
    // The size is judged without the sign. Only whole multiples are shortened: 2000000 gives "2M"
    // and 50000 gives "50k", but 1500 stays "1500".
    const double a = std::abs(value);
    if (a >= 1e6 && std::fmod(a, 1e6) == 0) return Format("%gM", value / 1e6);
    if (a >= 1e3 && std::fmod(a, 1e3) == 0) return Format("%gk", value / 1e3);
    return Format("%g", value);
}

// An axis from lo to hi onto pixels from p0 to p1, linear or logarithmic.
struct Axis {
    // p0 may be the larger pixel: SVG's y grows downwards, so the vertical axes pass the bottom
    // edge as p0 to make larger values stand higher.
    double lo, hi, p0, p1;
    bool log;
    double operator()(double v) const {
        // lo and hi must differ, and on a logarithmic axis lo, hi and v must be above 0. With lo
        // 1, hi 100 and pixels 80 to 520, v = 10 gives t = 0.5 and pixel 300. Values outside lo to
        // hi are not clamped and land outside the frame.
        const double t = log ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo)) : (v - lo) / (hi - lo);
        return p0 + t * (p1 - p0);
    }
};

// Ticks of a logarithmic axis: 1, 2, 5 of each decade within it.
std::vector<double> LogTicks(double lo, double hi) {
    std::vector<double> ticks;
    // Starts at the power of ten at or below lo, which must be positive: from 0 the decade would
    // stay 0 and the loop would not end. For 3 to 40 the ticks are 5, 10 and 20. The 0.1 % slack
    // in the test keeps an end tick that rounding has pushed just past the limit.
    for (double decade = std::pow(10.0, std::floor(std::log10(lo))); decade <= hi; decade *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (m * decade >= lo * 0.999 && m * decade <= hi * 1.001) ticks.push_back(m * decade);
    return ticks;
}

// Ticks of a linear axis from 0: about five steps of 1, 2 or 5 × 10^k.
std::pair<double, std::vector<double>> LinearTicks(double hi) {
    // A panel whose values are all 0 still gets an axis of some length, and the logarithm below a
    // positive argument.
    if (hi <= 0) hi = 1;
    const double raw = hi / 5, power = std::pow(10.0, std::floor(std::log10(raw)));
    // Rounds the raw step up to the next 1, 2, 5 or 10 times the power. For hi = 42, raw is 8.4
    // and power 1, so the step is 10, the top 50 and the ticks 0, 10, ... 50.
    const double step = raw <= power ? power : raw <= 2 * power ? 2 * power : raw <= 5 * power ? 5 * power : 10 * power;
    std::vector<double> ticks;
    // The small subtraction keeps a hi that is already a multiple of the step from being rounded
    // up to one step more.
    const double top = std::ceil(hi / step - 1e-9) * step;
    // Half a step of slack, so that the error gathered by repeated adding cannot drop the top
    // tick.
    for (double t = 0; t <= top + step / 2; t += step) ticks.push_back(t);
    return {top, ticks};
}

// Gathers elements in memory in the order of the calls, which is also the painting order: what is
// drawn later covers what is drawn earlier, so grids go first. Nothing reaches the disk before
// Write. Styles and colours are put in as raw attribute text; only the words given to Text are
// escaped.
class Svg {
public:
    Svg(int width, int height) : width_(width), height_(height) {}
    void Line(double x1, double y1, double x2, double y2, const std::string& style) {
        body_ << Format("<line x1=\"%.1f\"", x1) << Format(" y1=\"%.1f\"", y1) << Format(" x2=\"%.1f\"", x2)
              << Format(" y2=\"%.1f\" ", y2) << style << "/>\n";
    }
    void Text(double x, double y, const std::string& text, const std::string& style = "") {
        body_ << Format("<text x=\"%.1f\"", x) << Format(" y=\"%.1f\" ", y) << style << ">" << Escaped(text) << "</text>\n";
    }
    void Polyline(const std::vector<std::pair<double, double>>& points, const std::string& colour, bool dashed) {
        body_ << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\""
              << (dashed ? " stroke-dasharray=\"6 4\"" : "") << " points=\"";
        for (const auto& [x, y] : points) body_ << Format("%.1f,", x) << Format("%.1f ", y);
        body_ << "\"/>\n";
        // The dots come after the line so that the white middle of a hollow one covers it. They
        // also keep a series of a single point visible, where the line has no length.
        for (const auto& [x, y] : points) Dot(x, y, colour, dashed);
    }
    // A filled dot marks a value, a hollow one a floor.
    void Dot(double x, double y, const std::string& colour, bool hollow) {
        body_ << Format("<circle cx=\"%.1f\"", x) << Format(" cy=\"%.1f\" r=\"3.5\" stroke=\"", y) << colour
              << "\" stroke-width=\"1.5\" fill=\"" << (hollow ? "white" : colour) << "\"/>\n";
    }
    void Write(const std::string& path) const {
        std::ofstream out(path, std::ios::trunc);
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width_ << "\" height=\"" << height_
            << "\" viewBox=\"0 0 " << width_ << " " << height_ << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
            << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
            << body_.str() << "</svg>\n";
        // One check for all failures: a file that could not be opened leaves the stream failed,
        // the writes then do nothing, and the failure still shows after the flush.
        if (!out.flush()) throw std::runtime_error("cannot write " + path);
    }

private:
    int width_, height_;
    std::ostringstream body_;
};

const char* const kGrid = "stroke=\"#dddddd\" stroke-width=\"1\"";
const char* const kFrame = "stroke=\"#444444\" stroke-width=\"1\"";

// The legend of value and floor lines for one colour, at (x, y).
void LegendEntry(Svg& svg, double x, double y, const std::string& colour, bool dashed, const std::string& text) {
    // The sample is a real two-point Polyline, so it carries the same dashes and the same filled
    // or hollow dots as the chart.
    svg.Polyline({{x, y}, {x + 28, y}}, colour, dashed);
    svg.Text(x + 36, y + 4, text);
}

// ---- load and save against the number of logins

void LoginsChart(const std::vector<Row>& rows, const std::string& path) {
    struct Series {
        std::string prefix, title, colour;
        // Ordered by login count, so the line runs from left to right whatever the order of the
        // rows.
        std::map<double, std::pair<double, std::optional<double>>> points;   // logins -> value, floor
    };
    // Both series share one pair of axes. The key's prefix, dot included, decides where a row
    // belongs.
    std::vector<Series> series = {{"load.", "GetDados and load", "#1f77b4", {}}, {"save.", "save a login", "#d62728", {}}};
    std::string label, unit;
    for (const Row& r : rows)
        for (Series& s : series)
            if (r.key.rfind(s.prefix, 0) == 0) {
                const auto logins = Number(r.key.substr(s.prefix.size()));
                if (!logins || *logins <= 0) continue;   // "load.per_login" and the like
                // The first usable row of either series, in file order, fixes the run that is
                // drawn and the unit written on the time axis.
                if (label.empty()) label = r.label, unit = r.unit;
                if (r.label != label) continue;       // one run's rows only
                // When a count comes twice under the same label, the later row replaces the
                // earlier.
                s.points[*logins] = {r.value, r.floor};
            }
    if (series[0].points.empty() && series[1].points.empty())
        throw std::runtime_error("no rows load.N or save.N in the data: run sup_bench with its logins section");

    // Starting values that any real figure replaces at the first comparison.
    double xlo = 1e300, xhi = 0, ylo = 1e300, yhi = 0;
    for (const Series& s : series)
        for (const auto& [logins, vf] : s.points) {
            xlo = std::min(xlo, logins), xhi = std::max(xhi, logins);
            for (const std::optional<double> v : {std::optional<double>(vf.first), vf.second})
                if (v && *v > 0) ylo = std::min(ylo, *v), yhi = std::max(yhi, *v);
        }
    // With a single login count the axis would have no length. 100 logins become 10 to 1000, which
    // puts the point in the middle.
    if (xhi <= xlo) xlo /= 10, xhi *= 10;
    // Widens the time axis to whole decades: figures from 0.3 to 42 give 0.1 to 100.
    ylo = std::pow(10.0, std::floor(std::log10(ylo))), yhi = std::pow(10.0, std::ceil(std::log10(yhi)));
    // Reached when all figures equal the same power of ten, as both roundings then leave it
    // unchanged.
    if (yhi <= ylo) yhi = ylo * 10;

    const int width = 720, height = 460;
    Svg svg(width, height);
    const Axis x{xlo, xhi, 80, 520, true}, y{ylo, yhi, 390, 50, true};
    svg.Text(width / 2.0, 26, "GetDados and load, and a save, against the number of portal logins",
             "text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\"");
    for (double t : LogTicks(ylo, yhi)) {
        svg.Line(x.p0, y(t), x.p1, y(t), kGrid);
        svg.Text(x.p0 - 8, y(t) + 4, Tick(t), "text-anchor=\"end\"");
    }
    for (double t : LogTicks(xlo, xhi)) {
        svg.Line(x(t), y.p0, x(t), y.p1, kGrid);
        svg.Text(x(t), y.p0 + 18, Tick(t), "text-anchor=\"middle\"");
    }
    svg.Line(x.p0, y.p0, x.p1, y.p0, kFrame);
    svg.Line(x.p0, y.p0, x.p0, y.p1, kFrame);
    svg.Text((x.p0 + x.p1) / 2, y.p0 + 42, "portal logins of the supplier (logarithmic)", "text-anchor=\"middle\"");
    // The rotation is about the text's own anchor point, so the 22 and the middle height must be
    // the same in both places.
    svg.Text(22, (y.p0 + y.p1) / 2, "median time, " + unit + " (logarithmic)",
             "text-anchor=\"middle\" transform=\"rotate(-90 22 " + Format("%.1f", (y.p0 + y.p1) / 2) + ")\"");

    double legend = 70;
    for (const Series& s : series) {
        std::vector<std::pair<double, double>> values, floors;
        for (const auto& [logins, vf] : s.points) {
            // A logarithmic axis has no place for 0, so a value below the axis is drawn on its
            // bottom line.
            values.emplace_back(x(logins), y(std::max(vf.first, ylo)));
            if (vf.second) floors.emplace_back(x(logins), y(std::max(*vf.second, ylo)));
        }
        svg.Polyline(values, s.colour, false);
        // A count without a floor is left out of this line, which then joins its neighbours
        // directly.
        if (!floors.empty()) svg.Polyline(floors, s.colour, true);
        LegendEntry(svg, 540, legend, s.colour, false, s.title);
        LegendEntry(svg, 540, legend + 20, s.colour, true, "its floor");
        legend += 52;
    }
    svg.Text(540, legend + 4, "solid: the value (median)", "font-size=\"11\" fill=\"#555555\"");
    svg.Text(540, legend + 20, "dashed: its floor", "font-size=\"11\" fill=\"#555555\"");
    svg.Text(540, legend + 36, "target: ≤ 1.5 × floor", "font-size=\"11\" fill=\"#555555\"");
    svg.Text(540, legend + 52, "suppliers in the table: " + Tick(Number(label).value_or(0)),
             "font-size=\"11\" fill=\"#555555\"");
    // Written before the report below, so a failed write raises an error and no line claims a
    // chart.
    svg.Write(path);
    // What was drawn, for the reader of the run and for the smoke test.
    for (const Series& s : series) {
        std::string at;
        for (const auto& [logins, vf] : s.points) at += (at.empty() ? "" : ", ") + Tick(logins);
        std::cout << path << ": " << s.title << " at " << at << " logins\n";
    }
}

// ---- each operator wait against the size of the supplier table

void SizesChart(const std::vector<Row>& rows, const std::string& path) {
    // The waits in the table's order; a key missing from the data is left out.
    const std::vector<std::string> keys = {"open",           "leave",           "post",
                                           "lookup.inscription", "lookup.operator", "list.first_page",
                                           "search.first_keystroke", "search.fresh_median", "search.warm_median",
                                           "vdlogin"};
    struct Panel {
        std::string key, name, unit;
        std::map<double, std::pair<double, std::optional<double>>> points;   // suppliers -> value, floor
    };
    std::vector<Panel> panels;
    // Serves as an ordered set: the flags are not read. It gathers the sizes of all panels, so
    // that all share the same x axis.
    std::map<double, bool> sizes;
    for (const std::string& key : keys) {
        Panel panel{key, "", "", {}};
        for (const Row& r : rows) {
            if (r.key != key) continue;
            const auto suppliers = Number(r.label);
            // The label is the x position here, so a row of a listed wait with an unusable one
            // stops the chart, where LoginsChart merely passes over rows of another label.
            if (!suppliers || *suppliers <= 0)
                throw std::runtime_error("row " + key + ": label \"" + r.label +
                                         "\" is not a supplier count (sup_bench --label N)");
            panel.name = r.name, panel.unit = r.unit;
            // Files are read in the order of the command line, so for the same wait and size the
            // last one given counts.
            panel.points[*suppliers] = {r.value, r.floor};
            sizes[*suppliers] = true;
        }
        if (!panel.points.empty()) panels.push_back(std::move(panel));
    }
    if (panels.empty()) throw std::runtime_error("no operator waits in the data: run sup_bench --only trips,lookups");

    // Safe to take the ends: each panel kept above has put at least one size in.
    double xlo = sizes.begin()->first, xhi = sizes.rbegin()->first;
    // A single size of 1000 becomes 100 to 10000 here and 50 to 20000 after the widening below.
    if (xhi <= xlo) xlo /= 10, xhi *= 10;
    xlo /= 2, xhi *= 2;   // room for the outer points
    const int columns = 3, panelWidth = 300, panelHeight = 210, top = 90;
    // Rounded up, so a last row that is not full still gets its height: 7 panels take 3 rows.
    const int rowsCount = static_cast<int>((panels.size() + columns - 1) / columns);
    const int width = columns * panelWidth + 20, height = top + rowsCount * panelHeight + 20;
    Svg svg(width, height);
    svg.Text(width / 2.0, 26, "Each operator wait against the number of suppliers in the table",
             "text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\"");
    const std::string colour = "#1f77b4", floorColour = "#2ca02c";
    LegendEntry(svg, 40, 52, colour, false, "the value (median)");
    LegendEntry(svg, 250, 52, floorColour, true, "its floor");
    svg.Text(420, 56, "suppliers: logarithmic axis; time: linear from 0, each panel its own scale",
             "font-size=\"11\" fill=\"#555555\"");
    for (size_t i = 0; i < panels.size(); ++i) {
        const Panel& p = panels[i];
        // The division in i / columns must stay a whole-number one, as it picks the row. Panel 4
        // falls in column 1 of row 1, at left 320 and upper 300.
        const double left = 20 + static_cast<double>(i % columns) * panelWidth, upper = top + (i / columns) * panelHeight;
        double yhi = 0;
        // Floors count as well, so a floor above its value still fits in the panel.
        for (const auto& [n, vf] : p.points) yhi = std::max({yhi, vf.first, vf.second.value_or(0)});
        // The 5 % keeps the highest point off the top edge: a maximum of 10 asks for 10.5 and gets
        // an axis to 15 in steps of 5.
        const auto [ytop, yticks] = LinearTicks(yhi * 1.05);
        const Axis x{xlo, xhi, left + 60, left + panelWidth - 20, true}, y{0, ytop, upper + 150, upper + 30, false};
        svg.Text((x.p0 + x.p1) / 2, upper + 16, p.name, "text-anchor=\"middle\" font-weight=\"bold\" font-size=\"11\"");
        for (double t : yticks) {
            svg.Line(x.p0, y(t), x.p1, y(t), kGrid);
            svg.Text(x.p0 - 6, y(t) + 4, Tick(t) + " " + p.unit, "text-anchor=\"end\" font-size=\"10\"");
        }
        // Lines stand at the measured sizes rather than at round numbers, and at every size of the
        // data, even one this panel has no point for.
        for (const auto& [n, used] : sizes) {
            svg.Line(x(n), y.p0, x(n), y.p1, kGrid);
            svg.Text(x(n), y.p0 + 15, Tick(n), "text-anchor=\"middle\" font-size=\"10\"");
        }
        svg.Line(x.p0, y.p0, x.p1, y.p0, kFrame);
        svg.Line(x.p0, y.p0, x.p0, y.p1, kFrame);
        svg.Text((x.p0 + x.p1) / 2, y.p0 + 30, "suppliers", "text-anchor=\"middle\" font-size=\"10\" fill=\"#555555\"");
        std::vector<std::pair<double, double>> values, floors;
        for (const auto& [n, vf] : p.points) {
            values.emplace_back(x(n), y(vf.first));
            if (vf.second) floors.emplace_back(x(n), y(*vf.second));
        }
        // Floors are drawn first so that the value's line and dots stay on top where the two meet.
        if (!floors.empty()) svg.Polyline(floors, floorColour, true);
        svg.Polyline(values, colour, false);
    }
    svg.Write(path);
    std::string at;
    for (const auto& [n, used] : sizes) at += (at.empty() ? "" : ", ") + Tick(n);
    std::cout << path << ": " << panels.size() << " waits at " << at << " suppliers\n";
}

}  // namespace

// Returns 0 when the charts asked for are written, 1 when reading or drawing fails, and 2 for a
// command line it does not understand.
int main(int argc, char** argv) {
    std::string logins, sizes;
    std::vector<std::string> files;
    bool understood = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that comes last, with no file name after it, fails this test and is caught as
        // not understood by the "--" test below.
        if (a == "--logins" && i + 1 < argc) logins = argv[++i];
        else if (a == "--sizes" && i + 1 < argc) sizes = argv[++i];
        else if (a.rfind("--", 0) == 0 || a.empty()) understood = false;
        else files.push_back(a);
    }
    if (!understood || files.empty() || (logins.empty() && sizes.empty())) {
        std::cerr << "usage: sup_bench_chart [--logins OUT.svg] [--sizes OUT.svg] FILE...\n";
        return 2;
    }
    try {
        // All files are read before anything is drawn, so a malformed line leaves existing charts
        // untouched. The charts themselves are written one after the other: if the second fails,
        // the first is already in place.
        const std::vector<Row> rows = ReadRows(files);
        if (!logins.empty()) LoginsChart(rows, logins);
        if (!sizes.empty()) SizesChart(rows, sizes);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "sup_bench_chart: " << e.what() << "\n";
        return 1;
    }
}
