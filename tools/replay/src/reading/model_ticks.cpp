#include "model_ticks.h"

#include <cmath>

// An ask made of a bid and a spread, as the terminal quotes it: to the
// file's digits, so that no float's noise makes a price between two points.
double ModelTicks::quoted(double price) const
{
    const int places = bars->digits();
    if (places < 0)
        return price;
    const double scale = std::pow(10.0, places);
    return std::round(price * scale) / scale;
}

RowSource::Next ModelTicks::next(Row& row, std::string& reason)
{
    if (nextTick == tickCount) {
        const Next next = bars->next(bar, reason);
        if (next != Next::row)
            return next;
        tickCount = barTicks(model, bar.open, bar.high, bar.low, bar.close, bids);
        nextTick = 0;
    }
    const bool first = nextTick == 0;
    const double bid = bids[nextTick++];
    row = bar;
    row.bid = bid;
    row.ask = first ? bar.ask : quoted(bid + (bar.ask - bar.bid));
    // Each tick is a bar of its one price, so that the bars built from the
    // ticks are the bars of the file.
    row.open = row.high = row.low = row.close = bid;
    return Next::row;
}
