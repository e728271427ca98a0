// How a bar becomes ticks when only bars were recorded.
#pragma once

#include <string>

enum class TickModel {
    openPrices, // one tick at each bar's open
    ohlc, // four ticks: the open, the high and the low, the close
};

// "open" or "ohlc"; false for another name.
bool parseTickModel(const std::string& name, TickModel& model);

// The bids of the ticks `model` makes of a bar, in the order they come;
// returns how many (1 or 4). Of the high and the low, the one nearer to the
// open comes first; when both are as near, the low for a bar that closed at
// or above its open (down, then up to the close), else the high.
int barTicks(TickModel model, double open, double high, double low, double close, double bids[4]);
