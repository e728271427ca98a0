/*
 * Turns the ticks of a replay into two outputs. The answer file formats each tick as one text row
 * and passes it to its row buffer. The chart folds ticks into columns as they arrive and draws
 * them only when svg is called, scaling to the lowest and highest price seen and to the time from
 * the first tick to the last.
 */
#include "outputs.h"

#include "axes.h"
#include "svg_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

void AnswerFile::tick(Millis time, double bid, double ask, int answer)
{
    // A double's shortest form takes at most 24 characters and an int 11, so with the separators
    // 65 remain for the time.
    char line[128];
    char* p = formatTime(time, line);
    *p++ = ',';
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // double, whatever the locale.
    p = std::to_chars(p, line + sizeof line, bid).ptr;
    *p++ = ',';
    p = std::to_chars(p, line + sizeof line, ask).ptr;
    *p++ = ',';
    p = std::to_chars(p, line + sizeof line, answer).ptr;
    *p++ = '\n';
    // The row goes over in one piece, so the buffer isn't given part of a row.
    rows.append(std::string_view(line, static_cast<size_t>(p - line)));
}

// `next` must be the later column: its close replaces the earlier one, while the time stays that
// of the first tick.
void Chart::merge(Column& into, const Column& next) const
{
    into.low = std::min(into.low, next.low);
    into.high = std::max(into.high, next.high);
    into.close = next.close;
    // The mark keeps the price of the first positive answer. The flags are joined only after both
    // prices are settled, since these tests need their old values.
    if (!into.buy && next.buy)
        into.buyPrice = next.buyPrice;
    if (!into.sell && next.sell)
        into.sellPrice = next.sellPrice;
    into.buy = into.buy || next.buy;
    into.sell = into.sell || next.sell;
}

void Chart::tick(Millis time, double bid, double, int answer)
{
    // A single tick is its own low, high and close. Both mark prices are filled in regardless, as
    // they are read only where the matching flag is set.
    Column point { time, bid, bid, bid, answer > 0, answer < 0, bid, bid };
    series.add(point, [this](Column& into, const Column& next) { merge(into, next); });
    // Kept apart because a merged column remembers only when it began.
    lastTime = time;
}

namespace {

std::string priceAxisSvg(
    double top, double plotHeight, double left, double plotWidth, double low, double high)
{
    std::string svg;
    const std::vector<double> values = roundSteps(low, high, 6);
    // The gap between neighbouring values is handed to axisValue with each label; with fewer than
    // two values there is no gap, and 1 takes its place.
    const double step = values.size() > 1 ? values[1] - values[0] : 1;
    for (double value : values) {
        // SVG's y grows downwards, so the high price lands at `top` and the low one at the bottom
        // of the plot.
        const double y = top + plotHeight * (high - value) / (high - low);
        svg += "<path d=\"M" + svgNumber(left) + " " + svgNumber(y) + "h" + svgNumber(plotWidth)
            + "\" stroke=\"#eee\"/>\n";
        svg += "<text class=\"axis\" x=\"" + svgNumber(left - 6) + "\" y=\"" + svgNumber(y + 4)
            + "\" text-anchor=\"end\">" + axisValue(value, step) + "</text>\n";
    }
    return svg;
}

// The line and triangles repeat the colours and shapes drawn in Chart::svg, so the two must change
// together.
std::string legendSvg(double left)
{
    return "<g class=\"legend\" transform=\"translate(" + svgNumber(left)
        + " 44)\"><path d=\"M0 0h18\" stroke=\"#235\"/><text x=\"24\" y=\"4\">price "
          "(bid)</text><path d=\"M111 -6l5 9h-10z\" fill=\"#1a7f37\"/><text x=\"124\" "
          "y=\"4\">a positive answer</text><path d=\"M261 5l5 -9h-10z\" "
          "fill=\"#cf222e\"/><text x=\"274\" y=\"4\">a negative answer</text></g>\n";
}

} // namespace

std::string Chart::svg(const std::string& title) const
{
    const std::vector<Column>& columns = series.all();
    const double width = 960, height = 440, left = 70, right = 20, top = 60, bottom = 40;
    double low = 0, high = 1;
    if (!columns.empty()) {
        // Starting from a real column and not from 0 and 1 keeps prices near 1.1 from being
        // squeezed into a sliver of the plot.
        low = columns[0].low;
        high = columns[0].high;
        for (const Column& column : columns) {
            low = std::min(low, column.low);
            high = std::max(high, column.high);
        }
    }
    // Both the price axis and `y` divide by high - low, so the range has to be final before either
    // is used.
    padRange(low, high);
    const double plotWidth = width - left - right, plotHeight = height - top - bottom;
    const Millis first = columns.empty() ? 0 : columns.front().time, last = lastTime;
    // When all ticks share one time there is no span to divide by, and they are placed in the
    // middle, at 70 + 870 / 2 = 505.
    auto x = [&](Millis time) {
        return last > first ? left
                + plotWidth * static_cast<double>(time - first) / static_cast<double>(last - first)
                            : left + plotWidth / 2;
    };
    auto y = [&](double value) { return top + plotHeight * (high - value) / (high - low); };

    std::string svg = svgStart(width, height);
    svg += "<text x=\"" + svgNumber(left) + "\" y=\"24\" font-size=\"14\">" + xmlEscaped(title)
        + "</text>\n" + legendSvg(left);
    svg += "<rect x=\"" + svgNumber(left) + "\" y=\"" + svgNumber(top) + "\" width=\""
        + svgNumber(plotWidth) + "\" height=\"" + svgNumber(plotHeight)
        + "\" fill=\"none\" stroke=\"#ccc\"/>\n";
    svg += priceAxisSvg(top, plotHeight, left, plotWidth, low, high);
    if (columns.empty())
        return svg + "</svg>\n";
    const TimeAxis axis = roundTimes(first, last, 7);
    for (size_t i = 0; i < axis.times.size(); ++i) {
        const double tx = x(axis.times[i]);
        const LabelPlace place = labelPlace(tx, left, width - right, axis.labels[i].size());
        svg += "<path d=\"M" + svgNumber(tx) + " " + svgNumber(top) + "v"
            + svgNumber(plotHeight + 4) + "\" stroke=\"#eee\"/>\n<text class=\"axis\" x=\""
            + svgNumber(place.x) + "\" y=\"" + svgNumber(top + plotHeight + 18)
            + "\" text-anchor=\"" + place.anchor + "\">" + axis.labels[i] + "</text>\n";
    }
    // The range of each column, then its closing price, then the answers.
    std::string range, line, marks;
    // One pass builds three strings, because SVG paints in document order: ranges lie under the
    // price line and marks on top.
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        const std::string cx = svgNumber(x(column.time));
        range += "M" + cx + " " + svgNumber(y(column.high)) + "V" + svgNumber(y(column.low));
        line += (i == 0 ? "" : " ") + cx + "," + svgNumber(y(column.close));
        // The tip sits 4 units below the price and points up at it; a negative answer's mirrors it
        // from above.
        if (column.buy)
            marks += "<path class=\"buy\" d=\"M" + cx + " " + svgNumber(y(column.buyPrice) + 4)
                + "l5 9h-10z\" fill=\"#1a7f37\"/>\n";
        if (column.sell)
            marks += "<path class=\"sell\" d=\"M" + cx + " " + svgNumber(y(column.sellPrice) - 4)
                + "l5 -9h-10z\" fill=\"#cf222e\"/>\n";
    }
    // With one tick per column, low equals high and the range would be strokes of no length.
    if (series.ticksPerColumn() > 1)
        svg += "<path d=\"" + range + "\" stroke=\"#9ab\" fill=\"none\"/>\n";
    svg += "<polyline class=\"price\" points=\"" + line
        + "\" fill=\"none\" stroke=\"#235\" stroke-width=\"1\"/>\n";
    return svg + marks + "</svg>\n";
}
