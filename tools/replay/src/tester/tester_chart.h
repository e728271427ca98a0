// The tester's chart: the price with each trade's entry and exit, and below
// it the equity and the balance, on one time axis. Whatever the number of
// ticks it keeps a fixed number of columns (neighbours merge when they are
// all used) and marks the first thousand trades.
#pragma once

#include "chart_columns.h"
#include "trading.h"

#include <string>
#include <vector>

class TesterChart : public TradeListener {
public:
    // A tick's bid, and the equity and balance after its orders.
    void tick(Millis time, double bid, double equity, double balance);
    void closed(const Trade& trade) override;
    // The SVG document; `title` names what was replayed.
    std::string svg(const std::string& title) const;

    static constexpr size_t maxMarkedTrades = 1000;

private:
    struct Column {
        Millis time = 0;
        double low = 0, high = 0, close = 0;
        double equityLow = 0, equityHigh = 0, equity = 0, balance = 0;
    };
    static void merge(Column& into, const Column& next);

    ChartColumns<Column> series;
    std::vector<Trade> marked;
    long tradeCount = 0;
};

// Round values for an axis from `low` to `high`: steps of 1, 2 or 5 times a
// power of ten, at most `most` of them inside the range.
std::vector<double> roundSteps(double low, double high, int most);
