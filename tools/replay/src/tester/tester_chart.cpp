#include "tester_chart.h"

#include "svg_text.h"

#include "times.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void TesterChart::merge(Column& into, const Column& next)
{
    into.low = std::min(into.low, next.low);
    into.high = std::max(into.high, next.high);
    into.close = next.close;
    into.equityLow = std::min(into.equityLow, next.equityLow);
    into.equityHigh = std::max(into.equityHigh, next.equityHigh);
    into.equity = next.equity;
    into.balance = next.balance;
}

void TesterChart::tick(Millis time, double bid, double equity, double balance)
{
    const Column point { time, bid, bid, bid, equity, equity, equity, balance };
    series.add(point, merge);
}

void TesterChart::closed(const Trade& trade)
{
    ++tradeCount;
    if (marked.size() < maxMarkedTrades)
        marked.push_back(trade);
}

std::vector<double> roundSteps(double low, double high, int most)
{
    std::vector<double> values;
    if (!(high > low) || most < 1)
        return values;
    const double rough = (high - low) / most;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * power;
    for (double factor : { 1.0, 2.0, 5.0 })
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k)
        values.push_back(k * step == 0 ? 0 : k * step);
    return values;
}

namespace {

// An axis value with as many decimals as its step needs.
std::string axisValue(double value, double step)
{
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

constexpr Millis minute = 60000, hour = 60 * minute, day = 24 * hour;

// Times at round steps (minutes, hours, days, months, years), at most
// `most` of them from `first` to `last`, with the label format each needs.
struct TimeSteps {
    std::vector<Millis> times;
    bool showDate = true, showTime = true;
};

Millis monthStart(int year, int month)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d.%02d.01", year, month);
    Millis time = 0;
    parseTime(text, time);
    return time;
}

TimeSteps roundTimes(Millis first, Millis last, int most)
{
    TimeSteps steps;
    if (last <= first) {
        steps.times.push_back(first);
        return steps;
    }
    static const Millis fixed[] = { minute, 5 * minute, 15 * minute, 30 * minute, hour, 2 * hour,
        4 * hour, 6 * hour, 12 * hour, day, 2 * day, 7 * day, 14 * day };
    for (Millis step : fixed) {
        if ((last - first) / step > most)
            continue;
        // Weeks begin on Mondays; 1970-01-01 was a Thursday.
        const Millis origin = step >= 7 * day ? 4 * day : 0;
        for (Millis t = (first - origin + step - 1) / step * step + origin; t <= last; t += step)
            steps.times.push_back(t);
        steps.showTime = step < day;
        steps.showDate = step >= day || last - first >= day;
        return steps;
    }
    // Calendar months: 1, 3, 6 or 12 of them, or more years at a time.
    const std::string start = formatTime(first);
    const int firstYear = std::stoi(start.substr(0, 4)), firstMonth = std::stoi(start.substr(5, 2));
    const long months = (last - first) / (30 * day) + 1;
    int every = 1;
    for (int candidate : { 1, 3, 6, 12, 24, 60, 120 }) {
        every = candidate;
        if (months / candidate <= most)
            break;
    }
    int index = firstYear * 12 + (firstMonth - 1);
    index = (index + every - 1) / every * every;
    for (;; index += every) {
        const Millis t = monthStart(index / 12, index % 12 + 1);
        if (t > last)
            break;
        if (t >= first)
            steps.times.push_back(t);
    }
    steps.showTime = false;
    return steps;
}

std::string timeLabel(Millis time, const TimeSteps& steps)
{
    const std::string text = formatTime(time); // "2024.01.02 10:00:00.000"
    if (!steps.showTime)
        return text.substr(0, 10);
    if (!steps.showDate)
        return text.substr(11, 5);
    return text.substr(5, 11);
}

struct Panel {
    double top, height, low, high;
    double y(double value) const
    {
        return top + height * (high - value) / (high - low);
    }
};

// Widens a range that is empty, and leaves a margin of 4% each side.
void padRange(double& low, double& high)
{
    if (high - low < 1e-12 * std::max(1.0, std::fabs(high))) {
        const double half = std::max(std::fabs(high) * 1e-4, 1e-9);
        low -= half;
        high += half;
    }
    const double margin = (high - low) * 0.04;
    low -= margin;
    high += margin;
}

} // namespace

std::string TesterChart::svg(const std::string& title) const
{
    const std::vector<Column>& columns = series.all();
    const long ticksPerColumn = series.ticksPerColumn();
    const double width = 960, left = 80, right = 20;
    const double plotWidth = width - left - right;
    Panel price { 64, 300, 0, 1 }, money { 400, 170, 0, 1 };
    const double axisY = money.top + money.height, height = axisY + 36;

    Millis first = 0, last = 0;
    if (!columns.empty()) {
        first = columns.front().time;
        last = columns.back().time;
        price.low = money.low = HUGE_VAL;
        price.high = money.high = -HUGE_VAL;
        for (const Column& column : columns) {
            price.low = std::min(price.low, column.low);
            price.high = std::max(price.high, column.high);
            money.low = std::min({ money.low, column.equityLow, column.balance });
            money.high = std::max({ money.high, column.equityHigh, column.balance });
        }
        for (const Trade& trade : marked) {
            price.low = std::min({ price.low, trade.openPrice, trade.closePrice });
            price.high = std::max({ price.high, trade.openPrice, trade.closePrice });
        }
    }
    padRange(price.low, price.high);
    padRange(money.low, money.high);
    auto x = [&](Millis time) {
        return last > first ? left
                + plotWidth * static_cast<double>(time - first) / static_cast<double>(last - first)
                            : left + plotWidth / 2;
    };

    std::string svg = svgStart(width, height);
    svg += "<text x=\"" + svgNumber(left) + "\" y=\"22\" font-size=\"14\">" + xmlEscaped(title)
        + "</text>\n";

    // The legend: a sample of each mark, then its name.
    struct Entry {
        const char* sample;
        const char* name;
    };
    const Entry legend[] = {
        { "<path d=\"M0 0h18\" stroke=\"#235\"/>", "price (bid)" },
        { "<path d=\"M9 -6l5 9h-10z\" fill=\"#1a7f37\"/>", "buy" },
        { "<path d=\"M9 5l5 -9h-10z\" fill=\"#cf222e\"/>", "sell" },
        { "<circle cx=\"9\" cy=\"0\" r=\"3.5\" fill=\"white\" stroke=\"#222\"/>", "exit" },
        { "<path d=\"M0 0h18\" stroke=\"#1a7f37\" stroke-dasharray=\"3 2\"/>", "won" },
        { "<path d=\"M0 0h18\" stroke=\"#cf222e\" stroke-dasharray=\"3 2\"/>", "lost" },
        { "<path d=\"M0 0h18\" stroke=\"#0969da\" stroke-width=\"1.5\"/>", "equity" },
        { "<path d=\"M0 0h18\" stroke=\"#9a6700\" stroke-width=\"1.5\"/>", "balance" },
    };
    svg += "<g class=\"legend\">\n";
    double legendX = left;
    for (const Entry& entry : legend) {
        svg += "<g transform=\"translate(" + svgNumber(legendX) + " 42)\">" + entry.sample
            + "<text x=\"24\" y=\"4\">" + entry.name + "</text></g>\n";
        legendX += 34 + 7.0 * std::string(entry.name).size();
    }
    svg += "</g>\n";

    // Frames, horizontal grid lines at round values, and their labels.
    for (const Panel* panel : { &price, &money }) {
        svg += "<rect x=\"" + svgNumber(left) + "\" y=\"" + svgNumber(panel->top) + "\" width=\""
            + svgNumber(plotWidth) + "\" height=\"" + svgNumber(panel->height)
            + "\" fill=\"none\" stroke=\"#bbb\"/>\n";
        const std::vector<double> values = roundSteps(panel->low, panel->high, 5);
        const double step = values.size() > 1 ? values[1] - values[0] : 1;
        for (double value : values) {
            const double y = panel->y(value);
            svg += "<path d=\"M" + svgNumber(left) + " " + svgNumber(y) + "h" + svgNumber(plotWidth)
                + "\" stroke=\"#eee\"/>\n";
            svg += "<text class=\"axis\" x=\"" + svgNumber(left - 6) + "\" y=\"" + svgNumber(y + 4)
                + "\" text-anchor=\"end\">" + axisValue(value, step) + "</text>\n";
        }
    }
    const TimeSteps times = columns.empty() ? TimeSteps() : roundTimes(first, last, 7);
    for (Millis time : times.times) {
        const double tx = x(time);
        svg += "<path d=\"M" + svgNumber(tx) + " " + svgNumber(price.top) + "V"
            + svgNumber(price.top + price.height) + "M" + svgNumber(tx) + " " + svgNumber(money.top)
            + "V" + svgNumber(axisY + 4) + "\" stroke=\"#eee\"/>\n";
        svg += "<text class=\"axis\" x=\"" + svgNumber(tx) + "\" y=\"" + svgNumber(axisY + 18)
            + "\" text-anchor=\"middle\">" + timeLabel(time, times) + "</text>\n";
    }

    if (!columns.empty()) {
        std::string range, priceLine, equityLine, balanceLine;
        for (size_t i = 0; i < columns.size(); ++i) {
            const Column& column = columns[i];
            const std::string cx = svgNumber(x(column.time));
            const char* gap = i == 0 ? "" : " ";
            range += "M" + cx + " " + svgNumber(price.y(column.high)) + "V"
                + svgNumber(price.y(column.low));
            priceLine += gap + cx + "," + svgNumber(price.y(column.close));
            equityLine += gap + cx + "," + svgNumber(money.y(column.equity));
            balanceLine += gap + cx + "," + svgNumber(money.y(column.balance));
        }
        if (ticksPerColumn > 1)
            svg += "<path d=\"" + range + "\" stroke=\"#9ab\" fill=\"none\"/>\n";
        svg += "<polyline class=\"price\" points=\"" + priceLine
            + "\" fill=\"none\" stroke=\"#235\"/>\n";
        svg += "<polyline class=\"balance\" points=\"" + balanceLine
            + "\" fill=\"none\" stroke=\"#9a6700\" stroke-width=\"1.5\"/>\n";
        svg += "<polyline class=\"equity\" points=\"" + equityLine
            + "\" fill=\"none\" stroke=\"#0969da\" stroke-width=\"1.5\"/>\n";
    }
    for (const Trade& trade : marked) {
        const double ex = x(trade.openTime), ey = price.y(trade.openPrice);
        const double cx = x(trade.closeTime), cy = price.y(trade.closePrice);
        const bool buy = trade.side == Side::buy;
        svg += "<path class=\"" + std::string(trade.profit >= 0 ? "won" : "lost") + "\" d=\"M"
            + svgNumber(ex) + " " + svgNumber(ey) + "L" + svgNumber(cx) + " " + svgNumber(cy)
            + "\" stroke=\"" + (trade.profit >= 0 ? "#1a7f37" : "#cf222e")
            + "\" stroke-dasharray=\"3 2\"/>\n";
        svg += std::string("<path class=\"entry ") + (buy ? "buy" : "sell") + "\" d=\"M"
            + svgNumber(ex) + " " + svgNumber(buy ? ey - 5 : ey + 5)
            + (buy ? "l5 9h-10z\" fill=\"#1a7f37\"/>\n" : "l5 -9h-10z\" fill=\"#cf222e\"/>\n");
        svg += "<circle class=\"exit\" cx=\"" + svgNumber(cx) + "\" cy=\"" + svgNumber(cy)
            + "\" r=\"3.5\" fill=\"white\" stroke=\"#222\"/>\n";
    }
    if (tradeCount > static_cast<long>(marked.size()))
        svg += "<text x=\"" + svgNumber(width - right) + "\" y=\"" + svgNumber(price.top - 6)
            + "\" text-anchor=\"end\">the first " + std::to_string(marked.size()) + " of "
            + std::to_string(tradeCount) + " trades marked</text>\n";
    svg += "<text x=\"" + svgNumber(left + 6) + "\" y=\"" + svgNumber(money.top + 14)
        + "\" fill=\"#555\">equity and balance</text>\n";
    svg += "</svg>\n";
    return svg;
}
