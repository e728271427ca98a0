// Market orders simulated from an expert's answers, and the figures of the
// tester's report. A plain unit: ticks and answers go in, trades and a
// report come out; one simulator per run, no shared state.
//
// An answer above 0 is a buy signal, below 0 a sell signal. At most one
// position: a buy closes a short position at the ask and opens a long one
// at the ask, a sell closes a long one at the bid and opens a short one at
// the bid, a signal in the direction held does nothing. Profit is in the
// quote currency, less the commission of the round trip, charged at close.
#pragma once

#include "times.h"

struct TradeSettings {
    double lots = 0.1;
    double contractSize = 100000;
    double deposit = 10000;
    double commission = 0; // per lot, for the round trip
};

enum class Side { buy, sell };

struct Trade {
    Side side = Side::buy;
    Millis openTime = 0, closeTime = 0;
    double lots = 0, openPrice = 0, closePrice = 0;
    double profit = 0; // less the commission
    double balance = 0; // after this trade
    bool closedAtEnd = false; // still open when the data ended
};

struct TradeReport {
    long trades = 0, won = 0, lost = 0; // a trade of 0 is neither won nor lost
    double grossProfit = 0, grossLoss = 0; // the loss as a negative sum
    double netProfit = 0;
    double largestWin = 0, largestLoss = 0; // 0 when there is none
    // The largest fall of the equity from a peak before it, and that fall
    // in % of its peak. The first peak is the deposit.
    double maxDrawdown = 0, maxDrawdownPercent = 0;
    double deposit = 0, balance = 0; // at the start, and now
    bool closedAtEnd = false; // whether a position was still open when the data ended
    // Gross profit over |gross loss|; without a losing trade there is none.
    bool hasProfitFactor() const
    {
        return grossLoss < 0;
    }
    double profitFactor() const
    {
        return hasProfitFactor() ? grossProfit / -grossLoss : 0;
    }
    // Net profit over trades; none without a trade.
    double expectedPayoff() const
    {
        return trades > 0 ? netProfit / static_cast<double>(trades) : 0;
    }
};

// Told of each trade as it closes (the trades file, the chart).
class TradeListener {
public:
    virtual ~TradeListener() = default;
    virtual void closed(const Trade& trade) = 0;
};

class TradeSimulator {
public:
    explicit TradeSimulator(const TradeSettings& settings, TradeListener* listener = nullptr);

    // Carries out the answer's orders at the tick's prices, then takes the equity.
    void tick(Millis time, double bid, double ask, int answer);
    // Closes the position still open at the last tick's prices, marked so.
    void finish();

    double balance() const
    {
        return currentBalance;
    }
    // The balance plus what the open position would make if closed now.
    double equity() const
    {
        return currentBalance + openProfit();
    }
    bool inPosition() const
    {
        return positionOpen;
    }
    const TradeReport& report() const
    {
        return figures;
    }

private:
    void open(Side side, Millis time, double price);
    void close(Millis time, double price, bool atEnd);
    double openProfit() const;
    double profitAt(double closePrice) const;
    void takeEquity();

    TradeSettings settings;
    TradeListener* listener;
    TradeReport figures;
    double currentBalance;
    double peak;
    bool positionOpen = false;
    Trade position; // the open one
    Millis lastTime = 0;
    double lastBid = 0, lastAsk = 0;
};
