/*
 * Draws a sweep's results as an SVG heat map, the second input across and the first down.
 * collectCells folds the rows into one cell per pair of values, keeping the best by the ranking;
 * makeScale takes the clip points from the usable values; then the heading, cells, axes and legend
 * are appended to one string. The drawing functions share a Frame for the geometry, and the cells
 * and legend share a Scale, so the colours in the map and in its legend agree.
 */
#include "heat_map.h"

#include "svg_text.h"
#include "values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

// The text is the value as the table has it, for ranking and the tooltip; the number is for colour
// and label. An unfilled cell had no usable value.
struct Cell {
    bool filled = false;
    std::string text;
    double value = 0;
};

struct Cells {
    std::vector<std::string> across, down; // each axis's values in the grid's order
    std::vector<Cell> cells; // a row of `across` for each of `down`
    std::vector<double> values; // every value drawn
    long notRun = 0; // combinations a stopped sweep didn't run to the end
};

Cells collectCells(const ResultTable& table, const Ranking& ranking)
{
    // A copy, so that the caller's table keeps its own order.
    ResultTable ordered = table;
    gridOrder(ordered);
    Cells grid;
    std::map<std::string, size_t> column, line;
    for (const ResultRow& row : ordered.rows) {
        // Only a value not seen before is inserted, under the next free index, so the index is its
        // place in `across`. As the rows are in the grid's order, the axis is too.
        if (column.emplace(row.inputs[1], grid.across.size()).second)
            grid.across.push_back(row.inputs[1]);
        if (line.emplace(row.inputs[0], grid.down.size()).second)
            grid.down.push_back(row.inputs[0]);
    }
    grid.cells.resize(grid.across.size() * grid.down.size());
    for (const ResultRow& row : ordered.rows) {
        // A test of the prefix: the count rests on the wording of the row's error.
        if (row.error.rfind("not run to the end", 0) == 0)
            ++grid.notRun;
        Cell& cell = grid.cells[line[row.inputs[0]] * grid.across.size() + column[row.inputs[1]]];
        const std::string& text = rankedValue(row, ranking);
        double value;
        // Failed rows and values that are empty, not numbers or not finite are left out; a NaN
        // would upset the sorting and the percentiles.
        if (!row.error.empty() || text.empty() || !parseWhole(text, value) || !std::isfinite(value))
            continue;
        // With more than two inputs several rows share a cell, and the best of them by the ranking
        // stays.
        if (!cell.filled || rankedBetter(text, cell.text, ranking.ascending))
            cell = { true, text, value };
        // Rows that lost their cell to a better one count too, so the clip points come from the
        // whole sweep and not just from the cells shown.
        grid.values.push_back(value);
    }
    return grid;
}

// The `p`-th percentile of `sorted`, between its neighbours.
double percentile(const std::vector<double>& sorted, double p)
{
    // Needs at least one value, since size() - 1 would wrap on none. Example: the 5th percentile
    // of five values is at 0.05 * 4 = 0.2, a fifth of the way from the first to the second.
    const double at = p / 100 * static_cast<double>(sorted.size() - 1);
    const size_t below = static_cast<size_t>(at);
    // Held at the last index, so the 100th percentile has itself as its neighbour.
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (at - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

// Channels from 0 to 255, kept as doubles so that mixing rounds only once, in hex().
struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb from, Rgb to, double t)
{
    // Clamping keeps each channel between its two ends, so hex() gets values that fit two digits.
    t = std::clamp(t, 0.0, 1.0);
    return { from.r + t * (to.r - from.r), from.g + t * (to.g - from.g),
        from.b + t * (to.b - from.b) };
}

std::string hex(Rgb colour)
{
    // Seven characters of "#rrggbb" and the terminating zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(colour.r)),
        static_cast<int>(std::lround(colour.g)), static_cast<int>(std::lround(colour.b)));
    return text;
}

// Losses red, gains blue, zero a neutral grey: told apart also by those who
// don't see red and green. Other columns run from worst (pale) to best (dark).
constexpr Rgb lossHue = { 178, 24, 43 }, neutral = { 247, 247, 247 }, gainHue = { 33, 102, 172 };
constexpr Rgb worstHue = { 255, 247, 188 }, bestHue = { 0, 90, 50 };

// Maps a value to a colour in two steps, position() and then colourAt(). The two must agree on the
// range: -1 to 1 when diverging, 0 to 1 otherwise.
struct Scale {
    bool diverging = false;
    bool ascending = false;
    double low = 0, high = 0; // the clip points

    // How far along the scale `value` is: -1 to 1 diverging, 0 to 1 else.
    double position(double value) const
    {
        if (diverging) {
            // Each side is scaled by its own clip point, so zero stays neutral however uneven they
            // are: with low -50 and high 200, -25 is at -0.5 and 100 at 0.5. If the low clip point
            // isn't negative, a loss takes the full colour.
            if (value < 0)
                return low < 0 ? -std::min(1.0, value / low) : -1;
            return high > 0 ? std::min(1.0, value / high) : (value > 0 ? 1 : 0);
        }
        // When both clip points are the same, as with a single value, t is 1 instead of a division
        // by zero.
        const double t = high > low ? (std::clamp(value, low, high) - low) / (high - low) : 1;
        // Where lower is better the scale turns round: between 10 and 30, a 15 has t = 0.25 and
        // lands at 0.75, nearer the best colour.
        return ascending ? 1 - t : t;
    }
    Rgb colourAt(double t) const
    {
        if (diverging)
            return t < 0 ? mix(neutral, lossHue, -t) : mix(neutral, gainHue, t);
        return mix(worstHue, bestHue, t);
    }
};

// Takes the values by copy because it sorts them. Without values both clip points stay 0, and
// percentile() isn't called.
Scale makeScale(std::vector<double> values, const Ranking& ranking, bool gainOrLoss)
{
    Scale scale;
    scale.diverging = gainOrLoss;
    scale.ascending = ranking.ascending;
    if (values.empty())
        return scale;
    std::sort(values.begin(), values.end());
    scale.low = percentile(values, heatMapLowPercentile);
    scale.high = percentile(values, heatMapHighPercentile);
    return scale;
}

// Dark text on light cells, white on dark ones.
std::string textColour(Rgb cell)
{
    // Weighs the channels by how bright they look, on a scale of 0 to 255: the full gain blue
    // comes to about 89 and gets white text, the neutral grey to 247 and gets dark text.
    return 0.299 * cell.r + 0.587 * cell.g + 0.114 * cell.b < 140 ? "white" : "#222";
}

// The left and top margins hold the axis values and the heading; size is the side of a square
// cell, which heatMapSvg sets.
struct Frame {
    double left = 90, top = 64, size = 0;
};

std::string drawCells(
    const Cells& grid, const Scale& scale, const Frame& frame, const ResultTable& table)
{
    std::string svg;
    // The font shrinks with the cell but stops growing at 11: a cell of 30 gets 9.
    const double fontSize = std::min(11.0, frame.size * 0.3);
    for (size_t y = 0; y < grid.down.size(); ++y)
        for (size_t x = 0; x < grid.across.size(); ++x) {
            const Cell& cell = grid.cells[y * grid.across.size() + x];
            const Rgb colour = scale.colourAt(scale.position(cell.value));
            const double cx = frame.left + frame.size * x, cy = frame.top + frame.size * y;
            svg += "<rect class=\"" + std::string(cell.filled ? "cell" : "empty") + "\" x=\""
                + svgNumber(cx) + "\" y=\"" + svgNumber(cy) + "\" width=\"" + svgNumber(frame.size)
                + "\" height=\"" + svgNumber(frame.size) + "\" fill=\""
                + (cell.filled ? hex(colour) : "white") + "\" stroke=\""
                + (cell.filled ? "white" : "#bbb") + "\"><title>"
                + xmlEscaped(columnName(table.inputColumns[0])) + "=" + xmlEscaped(grid.down[y])
                + " " + xmlEscaped(columnName(table.inputColumns[1])) + "="
                + xmlEscaped(grid.across[x]) + ": "
                + (cell.filled ? xmlEscaped(cell.text) : "no value") + "</title></rect>\n";
            // The width is estimated at 0.62 of the font size per character: in a cell of 40 with
            // font 11, five characters take 34.1 of the 37 allowed and fit, six don't. The tooltip
            // still tells the value of a cell without a label.
            const std::string label = cell.filled ? compactNumber(cell.value) : "";
            // Only where the label fits inside its cell.
            if (label.empty() || frame.size < 20
                || static_cast<double>(label.size()) * fontSize * 0.62 > frame.size - 3)
                continue;
            svg += "<text class=\"value\" x=\"" + svgNumber(cx + frame.size / 2) + "\" y=\""
                + svgNumber(cy + frame.size / 2 + fontSize * 0.35)
                + "\" text-anchor=\"middle\" font-size=\"" + svgNumber(fontSize) + "\" fill=\""
                + textColour(colour) + "\">" + xmlEscaped(label) + "</text>\n";
        }
    return svg;
}

std::string drawAxes(const Cells& grid, const Frame& frame, const ResultTable& table)
{
    std::string svg;
    const double bottom = frame.top + frame.size * grid.down.size();
    // Axis values: every one when there is room, else about twenty.
    const size_t everyAcross = std::max<size_t>(1, static_cast<size_t>(28 / frame.size) + 1);
    // The step follows from the cell's size: cells of 64 name every value, cells of 6 every fifth
    // (28 / 6 gives 4, plus 1).
    for (size_t x = 0; x < grid.across.size(); x += everyAcross)
        svg += "<text x=\"" + svgNumber(frame.left + frame.size * (x + 0.5)) + "\" y=\""
            + svgNumber(bottom + 16) + "\" text-anchor=\"middle\">" + xmlEscaped(grid.across[x])
            + "</text>\n";
    // Lines of text need less room down than across, so cells of 6 name every third value here.
    const size_t everyDown = std::max<size_t>(1, static_cast<size_t>(14 / frame.size) + 1);
    for (size_t y = 0; y < grid.down.size(); y += everyDown)
        svg += "<text x=\"" + svgNumber(frame.left - 6) + "\" y=\""
            + svgNumber(frame.top + frame.size * (y + 0.5) + 4) + "\" text-anchor=\"end\">"
            + xmlEscaped(grid.down[y]) + "</text>\n";
    svg += "<text x=\"" + svgNumber(frame.left + frame.size * grid.across.size() / 2) + "\" y=\""
        + svgNumber(bottom + 34) + "\" text-anchor=\"middle\">"
        + xmlEscaped(columnName(table.inputColumns[1])) + "</text>\n";
    const std::string middle = svgNumber((frame.top + bottom) / 2);
    // Turned about its own anchor point, so the name stays at the middle of the map and reads
    // upwards.
    svg += "<text x=\"14\" y=\"" + middle + "\" transform=\"rotate(-90 14 " + middle
        + ")\" text-anchor=\"middle\">" + xmlEscaped(columnName(table.inputColumns[0]))
        + "</text>\n";
    return svg;
}

// A bar of the scale's colours with its ends (and zero) named, and what the
// clipping means.
std::string drawLegend(const Scale& scale, bool any, double x, double y, double width)
{
    // Without values the clip points mean nothing, so a sentence takes the place of the bar.
    if (!any)
        return "<text x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y + 12)
            + "\">no combination has a value</text>\n";
    std::string svg = "<defs><linearGradient id=\"scale\">";
    const double from = scale.diverging ? -1 : 0;
    for (int i = 0; i <= 10; ++i) {
        const double t = from + (1 - from) * i / 10.0;
        // The bar runs from the low value to the high one. When lower is better the position is
        // turned round, so that the best colour comes out on the left, where the low values are.
        svg += "<stop offset=\"" + svgNumber(i * 10) + "%\" stop-color=\""
            + hex(scale.colourAt(scale.diverging || !scale.ascending ? t : 1 - t)) + "\"/>";
    }
    svg += "</linearGradient></defs>\n<rect class=\"legend\" x=\"" + svgNumber(x) + "\" y=\""
        + svgNumber(y) + "\" width=\"" + svgNumber(width)
        + "\" height=\"10\" fill=\"url(#scale)\" "
          "stroke=\"#999\"/>\n";
    auto label = [&](double at, const std::string& text, const char* anchor) {
        svg += "<text x=\"" + svgNumber(at) + "\" y=\"" + svgNumber(y + 24) + "\" text-anchor=\""
            + anchor + "\">" + xmlEscaped(text) + "</text>\n";
    };
    // A diverging bar always has zero in its middle, so its ends are named no higher and no lower
    // than zero: a sweep with only gains reads zero at the loss end.
    const std::string low
        = scale.diverging ? compactNumber(std::min(scale.low, 0.0)) : compactNumber(scale.low);
    const std::string high
        = scale.diverging ? compactNumber(std::max(scale.high, 0.0)) : compactNumber(scale.high);
    label(x, (scale.diverging ? "loss " : "") + low, "start");
    if (scale.diverging)
        label(x + width / 2, "0", "middle");
    label(x + width, high + (scale.diverging ? " gain" : ""), "end");
    char note[160];
    // Names the clip points themselves, also where the labels above were held at zero.
    std::snprintf(note, sizeof note,
        "clipped at the %gth and %gth percentiles (%s and %s): beyond them full colour; blank: "
        "no value",
        heatMapLowPercentile, heatMapHighPercentile, compactNumber(scale.low).c_str(),
        compactNumber(scale.high).c_str());
    svg += "<text x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y + 40) + "\">" + note + "</text>\n";
    return svg;
}

std::string drawHeading(const ResultTable& table, const Ranking& ranking,
    const HeatMapSettings& settings, const Cells& grid, const Frame& frame)
{
    const std::string subject = settings.subject.empty()
        ? "A sweep of " + std::to_string(table.combinations) + " combinations"
        : settings.subject;
    std::string svg = "<text class=\"title\" x=\"" + svgNumber(frame.left)
        + "\" y=\"22\" font-size=\"14\">" + xmlEscaped(subject + ": " + columnName(ranking.name))
        + "</text>\n";
    svg += "<text x=\"" + svgNumber(frame.left) + "\" y=\"40\">"
        + xmlEscaped(columnName(ranking.name))
        + (ranking.ascending ? " (lower is better), " : " (higher is better), ")
        + xmlEscaped(columnName(table.inputColumns[1])) + " across, "
        + xmlEscaped(columnName(table.inputColumns[0])) + " down"
        + (table.inputColumns.size() > 2 ? ", the best of the other inputs" : "") + "</text>\n";
    // Rows not run are still rows of the table: with 100 rows and 30 not run it says "70 of 100".
    if (grid.notRun > 0) {
        const long rows = static_cast<long>(table.rows.size());
        svg += "<text class=\"stopped\" x=\"" + svgNumber(frame.left)
            + "\" y=\"56\" fill=\"#b2182b\">stopped: " + std::to_string(rows - grid.notRun) + " of "
            + std::to_string(rows) + " combinations</text>\n";
    }
    return svg;
}

} // namespace

// Columns whose sign tells a loss from a gain. heatMapSvg doesn't ask this itself: it goes by
// settings.gainOrLoss.
bool gainOrLossColumn(const std::string& column)
{
    return column == "netProfit" || column == "expectedPayoff";
}

bool heatMapSvg(const ResultTable& table, const Ranking& ranking, const HeatMapSettings& settings,
    std::string& svg, std::string& error)
{
    // The rest reads inputs 0 and 1 of each row and their column names, so fewer than two must
    // stop here.
    if (table.inputColumns.size() < 2) {
        error = "a heat map needs two swept inputs, the sweep has "
            + std::to_string(table.inputColumns.size());
        return false;
    }
    const Cells grid = collectCells(table, ranking);
    const Scale scale = makeScale(grid.values, ranking, settings.gainOrLoss);
    Frame frame;
    // The longer axis shares 720 units: 20 values give cells of 36, 5 are held at 64, and 200 are
    // held at 6, so that the map grows to 1200. A table without rows divides by zero in floating
    // point, which gives infinity and so 64.
    frame.size = std::clamp(720.0 / std::max(grid.across.size(), grid.down.size()), 6.0, 64.0);
    const double mapWidth = frame.size * grid.across.size();
    // The legend keeps a width of 360 under a narrow map, which holds its end labels apart; the
    // picture is wider still, as the note under the bar runs on past it.
    const double legendWidth = std::max(mapWidth, 360.0);
    const double width = frame.left + std::max(mapWidth, legendWidth + 200) + 30;
    const double legendTop = frame.top + frame.size * grid.down.size() + 50;
    // The height leaves room for the legend's note, whose baseline is 40 below legendTop. The
    // parts after it must stay between this opening and the closing tag.
    svg = svgStart(width, legendTop + 56);
    svg += drawHeading(table, ranking, settings, grid, frame);
    svg += drawCells(grid, scale, frame, table);
    svg += drawAxes(grid, frame, table);
    svg += drawLegend(scale, !grid.values.empty(), frame.left, legendTop, legendWidth);
    svg += "</svg>\n";
    return true;
}
