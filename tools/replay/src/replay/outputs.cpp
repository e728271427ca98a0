#include "outputs.h"

#include "svg_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

void AnswerFile::tick(Millis time, double bid, double ask, int answer)
{
    char line[128];
    char* p = formatTime(time, line);
    *p++ = ',';
    p = std::to_chars(p, line + sizeof line, bid).ptr;
    *p++ = ',';
    p = std::to_chars(p, line + sizeof line, ask).ptr;
    *p++ = ',';
    p = std::to_chars(p, line + sizeof line, answer).ptr;
    *p++ = '\n';
    rows.append(std::string_view(line, static_cast<size_t>(p - line)));
}

void Chart::merge(Column& into, const Column& next) const
{
    into.low = std::min(into.low, next.low);
    into.high = std::max(into.high, next.high);
    into.close = next.close;
    if (!into.buy && next.buy)
        into.buyPrice = next.buyPrice;
    if (!into.sell && next.sell)
        into.sellPrice = next.sellPrice;
    into.buy = into.buy || next.buy;
    into.sell = into.sell || next.sell;
}

void Chart::tick(Millis time, double bid, double, int answer)
{
    Column point { time, bid, bid, bid, answer > 0, answer < 0, bid, bid };
    series.add(point, [this](Column& into, const Column& next) { merge(into, next); });
}

std::string Chart::svg(const std::string& title) const
{
    const std::vector<Column>& columns = series.all();
    const long ticksPerColumn = series.ticksPerColumn();
    const double width = 960, height = 420, left = 70, right = 20, top = 40, bottom = 40;
    double low = 0, high = 1;
    if (!columns.empty()) {
        low = columns[0].low;
        high = columns[0].high;
        for (const Column& column : columns) {
            low = std::min(low, column.low);
            high = std::max(high, column.high);
        }
    }
    if (high - low < 1e-12) {
        low -= 0.5;
        high += 0.5;
    }
    const double plotWidth = width - left - right, plotHeight = height - top - bottom;
    const size_t count = columns.size();
    auto x = [&](size_t i) {
        return left
            + (count > 1 ? plotWidth * static_cast<double>(i) / (count - 1) : plotWidth / 2);
    };
    auto y = [&](double value) { return top + plotHeight * (high - value) / (high - low); };

    std::string svg = svgStart(width, height);
    svg += "<text x=\"" + svgNumber(left) + "\" y=\"24\" font-size=\"14\">" + xmlEscaped(title)
        + "</text>\n";
    svg += "<rect x=\"" + svgNumber(left) + "\" y=\"" + svgNumber(top) + "\" width=\""
        + svgNumber(plotWidth) + "\" height=\"" + svgNumber(plotHeight)
        + "\" fill=\"none\" stroke=\"#ccc\"/>\n";
    svg += "<text x=\"" + svgNumber(left - 6) + "\" y=\"" + svgNumber(top + 4)
        + "\" text-anchor=\"end\">" + priceText(high) + "</text>\n";
    svg += "<text x=\"" + svgNumber(left - 6) + "\" y=\"" + svgNumber(top + plotHeight + 4)
        + "\" text-anchor=\"end\">" + priceText(low) + "</text>\n";
    if (count > 0) {
        svg += "<text x=\"" + svgNumber(left) + "\" y=\"" + svgNumber(height - 14) + "\">"
            + formatTime(columns.front().time) + "</text>\n";
        svg += "<text x=\"" + svgNumber(width - right) + "\" y=\"" + svgNumber(height - 14)
            + "\" text-anchor=\"end\">" + formatTime(columns.back().time) + "</text>\n";
        // The range of each column, then its closing price.
        std::string range, line;
        for (size_t i = 0; i < count; ++i) {
            range += "M" + svgNumber(x(i)) + " " + svgNumber(y(columns[i].high)) + "V"
                + svgNumber(y(columns[i].low));
            line += (i == 0 ? "" : " ") + svgNumber(x(i)) + "," + svgNumber(y(columns[i].close));
        }
        if (ticksPerColumn > 1)
            svg += "<path d=\"" + range + "\" stroke=\"#9ab\" fill=\"none\"/>\n";
        svg += "<polyline class=\"price\" points=\"" + line
            + "\" fill=\"none\" stroke=\"#235\" stroke-width=\"1\"/>\n";
        for (size_t i = 0; i < count; ++i) {
            const Column& column = columns[i];
            if (column.buy) {
                const double px = x(i), py = y(column.buyPrice) + 4;
                svg += "<path class=\"buy\" d=\"M" + svgNumber(px) + " " + svgNumber(py)
                    + "l5 9h-10z\"" + " fill=\"#1a7f37\"/>\n";
            }
            if (column.sell) {
                const double px = x(i), py = y(column.sellPrice) - 4;
                svg += "<path class=\"sell\" d=\"M" + svgNumber(px) + " " + svgNumber(py)
                    + "l5 -9h-10z\" fill=\"#cf222e\"/>\n";
            }
        }
    }
    svg += "</svg>\n";
    return svg;
}
