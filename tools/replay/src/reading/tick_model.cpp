#include "tick_model.h"

#include <algorithm>
#include <cmath>

bool parseTickModel(const std::string& name, TickModel& model)
{
    if (name == "open")
        model = TickModel::openPrices;
    else if (name == "ohlc")
        model = TickModel::ohlc;
    else
        return false;
    return true;
}

int barTicks(TickModel model, double open, double high, double low, double close, double bids[4])
{
    bids[0] = open;
    if (model == TickModel::openPrices)
        return 1;
    // Prices are decimals: distances that are equal in points differ in
    // the last bits of a double, and count as equal.
    const double up = high - open, down = open - low;
    const bool asNear = std::fabs(up - down) <= 1e-9 * std::max(1.0, std::fabs(open));
    const bool highFirst = asNear ? close < open : up < down;
    bids[1] = highFirst ? high : low;
    bids[2] = highFirst ? low : high;
    bids[3] = close;
    return 4;
}
