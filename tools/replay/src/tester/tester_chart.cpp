/*
 * Gathers a run's ticks and closed trades in bounded memory and draws them as one SVG document.
 * Ticks become one-point columns handed to `series`, which joins neighbours through merge(), while
 * closed trades are thinned in `kept` by a stride that doubles. Drawing waits until svg() is
 * called. It takes the value ranges from the columns and the marked trades, sets up one Frame for
 * time and a Panel each for price and money, and joins the text the helpers return, in painting
 * order.
 */
#include "tester_chart.h"

#include "axes.h"
#include "svg_text.h"

#include <algorithm>
#include <cmath>

// The time stays that of `into`, so a joined column stands at its first tick. The ranges widen,
// but close, equity and balance are taken from `next`, which must therefore be the later one: bids
// 1.10 then 1.08 give low 1.08, high 1.10, close 1.08.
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
    // Kept apart from the columns, because a joined column carries the time of its first tick and
    // would end the time axis too early.
    lastTime = time;
}

void TesterChart::closed(const Trade& trade)
{
    // The count goes up for a skipped trade too, as svg() reports the total. The first trade is
    // number 0 and so is kept at whatever stride.
    if (tradeCount++ % keepEvery != 0)
        return;
    kept.push_back(trade);
    if (kept.size() < 2 * maxMarkedTrades)
        return;
    // With 2000 kept, the trades at 0, 2, 4 and so on move to the front and 1000 stay. The next
    // one stored is number 2000, a multiple of the new stride 2, so the spacing remains even.
    for (size_t i = 0; 2 * i < kept.size(); ++i)
        kept[i] = kept[2 * i];
    kept.resize(kept.size() / 2);
    keepEvery *= 2;
}

// The pointers lead into `kept` and hold only until closed() is called again, since that may move
// or overwrite the trades.
std::vector<const Trade*> TesterChart::tradesToMark() const
{
    std::vector<const Trade*> marks;
    // Rounded up to respect the limit: 1500 kept trades give a step of 2 and 750 marks. With
    // nothing kept it is 0, which the loop raises to 1.
    const size_t every = (kept.size() + maxMarkedTrades - 1) / maxMarkedTrades;
    for (size_t i = 0; i < kept.size(); i += std::max<size_t>(every, 1))
        marks.push_back(&kept[i]);
    return marks;
}

namespace {

struct Panel {
    double top, height, low, high;
    double y(double value) const
    {
        // SVG's y grows downwards, so `high` lands on `top` and `low` on the bottom edge. The two
        // must differ, or this divides by zero.
        return top + height * (high - value) / (high - low);
    }
};

struct Frame {
    double width = 960, left = 80, right = 20;
    Millis first = 0, last = 0;
    double plotWidth() const
    {
        return width - left - right;
    }
    double x(Millis time) const
    {
        // A run whose ticks share one time has no span to divide by, so its points go to the
        // middle of the plot, 80 + 860 / 2 = 510 with the default margins.
        return last > first ? left
                + plotWidth() * static_cast<double>(time - first)
                    / static_cast<double>(last - first)
                            : left + plotWidth() / 2;
    }
};

std::string legendSvg(double left)
{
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
    std::string svg = "<g class=\"legend\">\n";
    double x = left;
    for (const Entry& entry : legend) {
        svg += "<g transform=\"translate(" + svgNumber(x) + " 42)\">" + entry.sample
            + "<text x=\"24\" y=\"4\">" + entry.name + "</text></g>\n";
        // SVG text is not measured here, so the width is estimated at 7 units a character: "price
        // (bid)" has 11, which puts the next entry 34 + 77 = 111 further right.
        x += 34 + 7.0 * std::string(entry.name).size();
    }
    return svg + "</g>\n";
}

// The panel's frame, its grid lines at round values and their labels, and
// the panel's name above it, clear of the curves.
std::string panelSvg(const Panel& panel, const Frame& frame, const std::string& name)
{
    std::string svg = "<rect x=\"" + svgNumber(frame.left) + "\" y=\"" + svgNumber(panel.top)
        + "\" width=\"" + svgNumber(frame.plotWidth()) + "\" height=\"" + svgNumber(panel.height)
        + "\" fill=\"none\" stroke=\"#bbb\"/>\n";
    const std::vector<double> values = roundSteps(panel.low, panel.high, 5);
    // The distance between neighbouring grid values goes to axisValue() with each value; with
    // fewer than two values there is none to take, and 1 stands in.
    const double step = values.size() > 1 ? values[1] - values[0] : 1;
    for (double value : values) {
        const double y = panel.y(value);
        svg += "<path d=\"M" + svgNumber(frame.left) + " " + svgNumber(y) + "h"
            + svgNumber(frame.plotWidth()) + "\" stroke=\"#eee\"/>\n";
        svg += "<text class=\"axis\" x=\"" + svgNumber(frame.left - 6) + "\" y=\""
            + svgNumber(y + 4) + "\" text-anchor=\"end\">" + axisValue(value, step) + "</text>\n";
    }
    svg += "<text class=\"panel\" x=\"" + svgNumber(frame.left) + "\" y=\""
        + svgNumber(panel.top - 6) + "\" fill=\"#555\">" + xmlEscaped(name) + "</text>\n";
    return svg;
}

std::string timeAxisSvg(const Frame& frame, double top, double bottom)
{
    std::string svg;
    const TimeAxis axis = roundTimes(frame.first, frame.last, 7);
    for (size_t i = 0; i < axis.times.size(); ++i) {
        const double x = frame.x(axis.times[i]);
        const LabelPlace place
            = labelPlace(x, frame.left, frame.width - frame.right, axis.labels[i].size());
        // Each time line runs from the top of the price panel through the money panel and 4 units
        // past it, tying both to the same moment.
        svg += "<path d=\"M" + svgNumber(x) + " " + svgNumber(top) + "V" + svgNumber(bottom + 4)
            + "\" stroke=\"#eee\"/>\n";
        svg += "<text class=\"axis\" x=\"" + svgNumber(place.x) + "\" y=\"" + svgNumber(bottom + 18)
            + "\" text-anchor=\"" + place.anchor + "\">" + axis.labels[i] + "</text>\n";
    }
    return svg;
}

// The entry arrow is drawn around the entry price, not beside it: for a buy at y 100 the tip is at
// 95 and the base at 104, and a sell is the mirror image. The dashed line takes its colour from
// the profit, the arrow from the side.
std::string tradeSvg(const Trade& trade, const Frame& frame, const Panel& price)
{
    const double ex = frame.x(trade.openTime), ey = price.y(trade.openPrice);
    const double cx = frame.x(trade.closeTime), cy = price.y(trade.closePrice);
    const bool buy = trade.side == Side::buy;
    const bool won = trade.profit >= 0;
    return "<path class=\"" + std::string(won ? "won" : "lost") + "\" d=\"M" + svgNumber(ex) + " "
        + svgNumber(ey) + "L" + svgNumber(cx) + " " + svgNumber(cy) + "\" stroke=\""
        + (won ? "#1a7f37" : "#cf222e") + "\" stroke-dasharray=\"3 2\"/>\n" + "<path class=\"entry "
        + (buy ? "buy" : "sell") + "\" d=\"M" + svgNumber(ex) + " "
        + svgNumber(buy ? ey - 5 : ey + 5)
        + (buy ? "l5 9h-10z\" fill=\"#1a7f37\"/>\n" : "l5 -9h-10z\" fill=\"#cf222e\"/>\n")
        + "<circle class=\"exit\" cx=\"" + svgNumber(cx) + "\" cy=\"" + svgNumber(cy)
        + "\" r=\"3.5\" fill=\"white\" stroke=\"#222\"/>\n";
}

// Each column's range and close, the equity through the closes, and the
// balance as steps: it changes only when a trade closes.
template <class Column>
std::string curvesSvg(
    const std::vector<Column>& columns, const Frame& frame, const Panel& price, const Panel& money)
{
    std::string range, priceLine, equityLine, balanceSteps;
    bool merged = false;
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        const std::string cx = svgNumber(frame.x(column.time));
        const char* gap = i == 0 ? "" : " ";
        // A column of a single tick has equal high and low. While no column has a range, the
        // vertical strokes would have no length, so the path is left out below.
        merged = merged || column.high > column.low;
        range += "M" + cx + " " + svgNumber(price.y(column.high)) + "V"
            + svgNumber(price.y(column.low));
        priceLine += gap + cx + "," + svgNumber(price.y(column.close));
        equityLine += gap + cx + "," + svgNumber(money.y(column.equity));
        // Across first, then up or down: the old balance holds until this column's time and the
        // step falls there, where a plain line would show a gradual change.
        balanceSteps += i == 0 ? "M" + cx + " " + svgNumber(money.y(column.balance))
                               : "H" + cx + "V" + svgNumber(money.y(column.balance));
    }
    // The last column is placed at its first tick, so the balance is carried on to the end of the
    // data.
    balanceSteps += "H" + svgNumber(frame.x(frame.last));
    std::string svg;
    if (merged)
        svg += "<path d=\"" + range + "\" stroke=\"#9ab\" fill=\"none\"/>\n";
    svg += "<polyline class=\"price\" points=\"" + priceLine
        + "\" fill=\"none\" stroke=\"#235\"/>\n";
    svg += "<path class=\"balance\" d=\"" + balanceSteps
        + "\" fill=\"none\" stroke=\"#9a6700\" stroke-width=\"1.5\"/>\n";
    svg += "<polyline class=\"equity\" points=\"" + equityLine
        + "\" fill=\"none\" stroke=\"#0969da\" stroke-width=\"1.5\"/>\n";
    return svg;
}

} // namespace

std::string TesterChart::svg(const std::string& title, const std::string& currency) const
{
    const std::vector<Column>& columns = series.all();
    const std::vector<const Trade*> marks = tradesToMark();
    Frame frame;
    // The price panel spans y 78 to 368 and the money panel 406 to 570, which leaves 36 units
    // below for the time labels. The range 0 to 1 serves a run without ticks, whose panels are
    // still drawn but without curves or time axis.
    Panel price { 78, 290, 0, 1 }, money { 406, 164, 0, 1 };
    const double axisY = money.top + money.height, height = axisY + 36;
    if (!columns.empty()) {
        frame.first = columns.front().time;
        frame.last = lastTime;
        // Starting from infinities lets the first column set both ends, so 0 does not get into a
        // range it has no part in.
        price.low = money.low = HUGE_VAL;
        price.high = money.high = -HUGE_VAL;
        for (const Column& column : columns) {
            price.low = std::min(price.low, column.low);
            price.high = std::max(price.high, column.high);
            money.low = std::min({ money.low, column.equityLow, column.balance });
            money.high = std::max({ money.high, column.equityHigh, column.balance });
        }
        // The columns hold bids only, while a buy opens and a sell closes at the ask, which may
        // lie above the highest bid. Without this such a mark could fall outside the panel.
        for (const Trade* trade : marks) {
            price.low = std::min({ price.low, trade->openPrice, trade->closePrice });
            price.high = std::max({ price.high, trade->openPrice, trade->closePrice });
        }
    }
    // Has to come after the ranges are gathered and before the first panelSvg(), since the grid,
    // curves and marks must all share one scale.
    padRange(price.low, price.high);
    padRange(money.low, money.high);

    std::string svg = svgStart(frame.width, height);
    svg += "<text x=\"" + svgNumber(frame.left) + "\" y=\"22\" font-size=\"14\">"
        + xmlEscaped(title) + "</text>\n";
    svg += legendSvg(frame.left);
    std::string marked = "price";
    // Says so when trades were left out, by the stride in closed() or the step in tradesToMark():
    // 1500 trades read "750 of 1500".
    if (tradeCount > static_cast<long>(marks.size()))
        marked += ", " + std::to_string(marks.size()) + " of " + std::to_string(tradeCount)
            + " trades marked, spread over the whole run";
    svg += panelSvg(price, frame, marked);
    svg += panelSvg(money, frame, "equity and balance (" + currency + ")");
    if (!columns.empty())
        svg += timeAxisSvg(frame, price.top, axisY);
    if (!columns.empty())
        svg += curvesSvg(columns, frame, price, money);
    // SVG paints in document order, so the marks come last to lie over the grid and the curves.
    for (const Trade* trade : marks)
        svg += tradeSvg(*trade, frame, price);
    return svg + "</svg>\n";
}
