#include "outputs.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <charconv>
#include <cmath>

bool AnswerFile::open(const std::string& path, std::string& error)
{
    file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + strerror(errno);
        return false;
    }
    buffer.resize(1 << 20);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    std::fputs("time,bid,ask,answer\n", file);
    return true;
}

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
    std::fwrite(line, 1, static_cast<size_t>(p - line), file);
}

bool AnswerFile::close(std::string& error)
{
    const bool written = std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!written || !closed)
        error = strerror(errno);
    return written && closed;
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
    if (!columns.empty() && ticksInLast < ticksPerColumn) {
        merge(columns.back(), point);
        ++ticksInLast;
        return;
    }
    if (columns.size() == maxColumns) {
        for (size_t i = 0; i < maxColumns / 2; ++i) {
            columns[i] = columns[2 * i];
            merge(columns[i], columns[2 * i + 1]);
        }
        columns.resize(maxColumns / 2);
        ticksPerColumn *= 2;
    }
    columns.push_back(point);
    ticksInLast = 1;
}

namespace {

std::string escaped(const std::string& text)
{
    std::string result;
    for (char c : text) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        default: result += c;
        }
    }
    return result;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string price(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", value);
    return text;
}

} // namespace

std::string Chart::svg(const std::string& title) const
{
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

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
        + number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width)
        + " " + number(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + number(left) + "\" y=\"24\" font-size=\"14\">" + escaped(title)
        + "</text>\n";
    svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(plotWidth)
        + "\" height=\"" + number(plotHeight) + "\" fill=\"none\" stroke=\"#ccc\"/>\n";
    svg += "<text x=\"" + number(left - 6) + "\" y=\"" + number(top + 4) + "\" text-anchor=\"end\">"
        + price(high) + "</text>\n";
    svg += "<text x=\"" + number(left - 6) + "\" y=\"" + number(top + plotHeight + 4)
        + "\" text-anchor=\"end\">" + price(low) + "</text>\n";
    if (count > 0) {
        svg += "<text x=\"" + number(left) + "\" y=\"" + number(height - 14) + "\">"
            + formatTime(columns.front().time) + "</text>\n";
        svg += "<text x=\"" + number(width - right) + "\" y=\"" + number(height - 14)
            + "\" text-anchor=\"end\">" + formatTime(columns.back().time) + "</text>\n";
        // The range of each column, then its closing price.
        std::string range, line;
        for (size_t i = 0; i < count; ++i) {
            range += "M" + number(x(i)) + " " + number(y(columns[i].high)) + "V"
                + number(y(columns[i].low));
            line += (i == 0 ? "" : " ") + number(x(i)) + "," + number(y(columns[i].close));
        }
        if (ticksPerColumn > 1)
            svg += "<path d=\"" + range + "\" stroke=\"#9ab\" fill=\"none\"/>\n";
        svg += "<polyline class=\"price\" points=\"" + line
            + "\" fill=\"none\" stroke=\"#235\" stroke-width=\"1\"/>\n";
        for (size_t i = 0; i < count; ++i) {
            const Column& column = columns[i];
            if (column.buy) {
                const double px = x(i), py = y(column.buyPrice) + 4;
                svg += "<path class=\"buy\" d=\"M" + number(px) + " " + number(py) + "l5 9h-10z\""
                    + " fill=\"#1a7f37\"/>\n";
            }
            if (column.sell) {
                const double px = x(i), py = y(column.sellPrice) - 4;
                svg += "<path class=\"sell\" d=\"M" + number(px) + " " + number(py)
                    + "l5 -9h-10z\" fill=\"#cf222e\"/>\n";
            }
        }
    }
    svg += "</svg>\n";
    return svg;
}
