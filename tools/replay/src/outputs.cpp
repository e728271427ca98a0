/*
 * Two receivers of the replay's ticks: one writes every answer as a CSV row, the other draws a
 * price chart. The rows collect in a memory buffer that goes to the file when it is full, at
 * close() or at abandon(), with a mutex and an atomic fill count between the writers. The chart
 * keeps a bounded number of columns however many ticks come, by halving its resolution whenever
 * they run out, and svg() draws what they hold at that moment.
 */
#include "outputs.h"

#include "svg_text.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// write() may take only a part of the bytes or be interrupted by a signal, so it is repeated from
// where it stopped; a write of nothing is reported as EIO, or the loop might never end.
bool writeAll(int descriptor, const char* bytes, size_t count, int& error)
{
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

// Only closes the descriptor: rows still in the buffer reach the file through close() or
// abandon().
AnswerFile::~AnswerFile()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

bool AnswerFile::open(const std::string& path, std::string& error)
{
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = path + ": " + strerror(errno);
        return false;
    }
    buffer.resize(1 << 20);
    static const char header[] = "time,bid,ask,answer\n";
    // The header is copied without its terminating zero and goes out with the first flush.
    std::memcpy(buffer.data(), header, sizeof header - 1);
    filled.store(sizeof header - 1);
    return true;
}

// The first write error sticks: later calls write nothing and return false. The buffer is emptied
// even then, so tick() has room again.
bool AnswerFile::flush()
{
    std::lock_guard<std::mutex> lock(writing);
    const bool written
        = writeError == 0 && writeAll(descriptor, buffer.data(), filled.load(), writeError);
    filled.store(0);
    return written;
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
    const size_t length = static_cast<size_t>(p - line);
    // A row is formatted apart and moved in whole, so the buffer never ends in the middle of one.
    if (filled.load(std::memory_order_relaxed) + length > buffer.size())
        flush();
    const size_t at = filled.load(std::memory_order_relaxed);
    std::memcpy(buffer.data() + at, line, length);
    // Stored after the copy: the release pairs with the acquire in abandon(), which so counts only
    // rows that are completely in the buffer.
    filled.store(at + length, std::memory_order_release); // a whole row more to write
}

bool AnswerFile::close(std::string& error)
{
    const bool written = flush();
    const bool closed = ::close(descriptor) == 0;
    // An earlier write error is kept, since it is the first cause.
    if (!closed && writeError == 0)
        writeError = errno;
    // Keeps the destructor from closing the descriptor a second time.
    descriptor = -1;
    if (!written || !closed)
        error = strerror(writeError);
    return written && closed;
}

void AnswerFile::abandon()
{
    // Held to the end: tick() may go on, but writes no more.
    writing.lock();
    if (descriptor < 0)
        return;
    writeAll(descriptor, buffer.data(), filled.load(std::memory_order_acquire), writeError);
    ::close(descriptor);
    descriptor = -1;
}

// `next` must be the later of the two: its close replaces the earlier one, while the first buy and
// sell prices are kept.
void Chart::merge(Column& into, const Column& next) const
{
    into.low = std::min(into.low, next.low);
    into.high = std::max(into.high, next.high);
    into.close = next.close;
    // Tests the flags before they are combined below; afterwards a first signal could not be told
    // from a repeated one.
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
    // Here the last column is full too, so every pair joins into a column of exactly twice the
    // ticks. Working in place is fine because column i is written after 2i and 2i + 1 were last
    // needed by earlier pairs. maxColumns has to be even, or the last column would be lost.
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

// Five significant digits: 1.234567 becomes 1.2346.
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
    // A flat price would make y() divide by zero; 1.5 throughout is shown on a scale from 1 to 2,
    // in the middle.
    if (high - low < 1e-12) {
        low -= 0.5;
        high += 0.5;
    }
    const double plotWidth = width - left - right, plotHeight = height - top - bottom;
    const size_t count = columns.size();
    // The plot is 870 wide, so three columns stand at 70, 505 and 940, and a single one at 505.
    auto x = [&](size_t i) {
        return left
            + (count > 1 ? plotWidth * static_cast<double>(i) / (count - 1) : plotWidth / 2);
    };
    // SVG's y grows downwards, so the highest price lies at 40 and the lowest at 380.
    auto y = [&](double value) { return top + plotHeight * (high - value) / (high - low); };

    std::string svg = svgStart(width, height);
    svg += "<text x=\"" + svgNumber(left) + "\" y=\"24\" font-size=\"14\">" + xmlEscaped(title)
        + "</text>\n";
    svg += "<rect x=\"" + svgNumber(left) + "\" y=\"" + svgNumber(top) + "\" width=\""
        + svgNumber(plotWidth) + "\" height=\"" + svgNumber(plotHeight)
        + "\" fill=\"none\" stroke=\"#ccc\"/>\n";
    svg += "<text x=\"" + svgNumber(left - 6) + "\" y=\"" + svgNumber(top + 4)
        + "\" text-anchor=\"end\">" + price(high) + "</text>\n";
    svg += "<text x=\"" + svgNumber(left - 6) + "\" y=\"" + svgNumber(top + plotHeight + 4)
        + "\" text-anchor=\"end\">" + price(low) + "</text>\n";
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
        // With one tick per column, low and high are equal and the ranges would have no length.
        if (ticksPerColumn > 1)
            svg += "<path d=\"" + range + "\" stroke=\"#9ab\" fill=\"none\"/>\n";
        svg += "<polyline class=\"price\" points=\"" + line
            + "\" fill=\"none\" stroke=\"#235\" stroke-width=\"1\"/>\n";
        for (size_t i = 0; i < count; ++i) {
            const Column& column = columns[i];
            // The tip lies 4 below the price with the base under it, so the triangle points up at
            // the line; a sell mirrors this from above.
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
