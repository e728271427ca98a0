// The tester's chart: the price with each trade's entry and exit, and below
// it the equity and the balance, on one time axis. Whatever the number of
// ticks it keeps a fixed number of columns (neighbours merge when they are
// all used), and whatever the number of trades it marks at most a thousand,
// spread evenly over the whole run.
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
    // The SVG document; `title` names what was replayed, `currency` the
    // money axis's unit.
    std::string svg(const std::string& title, const std::string& currency = "quote currency") const;

    static constexpr size_t maxMarkedTrades = 1000;

    struct Column {
        Millis time = 0;
        double low = 0, high = 0, close = 0;
        double equityLow = 0, equityHigh = 0, equity = 0, balance = 0;
    };

private:
    static void merge(Column& into, const Column& next);
    std::vector<const Trade*> tradesToMark() const;

    ChartColumns<Column> series;
    Millis lastTime = 0;
    // Every `keepEvery`-th trade; when the kept ones reach twice the marks,
    // every other one goes and the stride doubles, so that what stays is
    // spread over the whole run whatever its length.
    std::vector<Trade> kept;
    long keepEvery = 1;
    long tradeCount = 0;
};
