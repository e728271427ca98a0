// Market orders simulated from an expert's answers, and the figures of the
// tester's report. A plain unit: ticks and answers go in, trades and a
// report come out; one simulator per run, no shared state.
//
// An answer above 0 is a buy signal, below 0 a sell signal. At most one
// position: a buy closes a short position at the ask and opens a long one
// at the ask, a sell closes a long one at the bid and opens a short one at
// the bid, a signal in the direction held does nothing. Profit is in the
// quote currency, which is the account's: the price's move, less the
// commission of the round trip, charged at close, plus the swaps charged
// each night the position was held.
#pragma once

#include "times.h"

#include <optional>

struct TradeSettings {
    double lots = 0.1;
    double contractSize = 100000;
    double deposit = 10000;
    double commission = 0; // per lot, for the round trip
    // Margin: a position ties up lots × contract size × open price ÷
    // leverage; an order the free margin can't cover is refused, and a
    // position whose margin level falls to the stop out is closed. Off, the
    // account has no limit.
    bool margin = true;
    double leverage = 100;
    double stopOutPercent = 50;
    // Swaps in points per lot per night, charged at each change of day;
    // three times for the night of `swapTripleDay` (0 Sunday to 6 Saturday).
    double swapLong = 0, swapShort = 0;
    int swapTripleDay = 3;
    double point = 0.00001; // the price of one point
};

enum class Side { buy, sell };

struct Trade {
    Side side = Side::buy;
    Millis openTime = 0, closeTime = 0;
    double lots = 0, openPrice = 0, closePrice = 0;
    double swap = 0; // charged over the nights held, part of the profit
    double profit = 0; // less the commission, with the swap
    double balance = 0; // after this trade
    bool closedAtEnd = false; // still open when the data ended
    bool stoppedOut = false; // closed because the margin level fell to the stop out
};

// Consecutive trades of one outcome: how many, and their sum.
struct Streak {
    long count = 0;
    double money = 0;
};

struct TradeReport {
    long trades = 0, won = 0, lost = 0; // a trade of 0.00 is neither won nor lost
    double grossProfit = 0, grossLoss = 0; // the loss as a negative sum
    double netProfit = 0;
    double largestWin = 0, largestLoss = 0; // 0 when there is none
    // The largest fall of the equity from a peak before it, and that fall
    // in % of its peak. The first peak is the deposit.
    double maxDrawdown = 0, maxDrawdownPercent = 0;
    // The largest fall in % of its peak, and that fall's money.
    double relativeDrawdownPercent = 0, relativeDrawdown = 0;
    // The deposit less the lowest equity; 0 when it never went below.
    double absoluteDrawdown = 0;
    long longTrades = 0, longWon = 0, shortTrades = 0, shortWon = 0;
    double swaps = 0; // of every closed trade
    long refusedOrders = 0, stopOuts = 0;
    // The longest runs (the first of several as long), and the runs with
    // the largest sums.
    Streak longestWins, longestLosses, richestWins, poorestLosses;
    long winRuns = 0, lossRuns = 0;
    // Each trade's profit as a fraction of the balance before it: how many,
    // their mean and the sum of squared differences from it (Welford's).
    long returns = 0;
    double returnMean = 0, returnSquares = 0;
    bool undefinedReturn = false; // a trade on a balance of 0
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
    // The figures that some runs don't define: none is std::nullopt.
    std::optional<double> profitFactorIfAny() const;
    std::optional<double> expectedPayoffIfAny() const;
    std::optional<double> averageProfit() const; // gross profit ÷ won
    std::optional<double> averageLoss() const; // gross loss ÷ lost
    std::optional<double> averageConsecutiveWins() const; // won ÷ runs of wins
    std::optional<double> averageConsecutiveLosses() const;
    std::optional<double> recoveryFactor() const; // net profit ÷ maximal drawdown
    // The mean over the population standard deviation of the returns.
    std::optional<double> sharpeRatio() const;
};

// A sum as the account books it: rounded to cents.
double cents(double money);

// Told of each trade as it closes (the trades file, the chart).
class TradeListener {
public:
    virtual ~TradeListener() = default;
    virtual void closed(const Trade& trade) = 0;
};

class TradeSimulator {
public:
    explicit TradeSimulator(const TradeSettings& settings, TradeListener* listener = nullptr);

    // Charges the swaps of a night that passed, closes a position whose
    // margin level fell to the stop out, carries out the answer's orders at
    // the tick's prices, then takes the equity.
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
    void close(Millis time, double price);
    void count(const Trade& trade);
    void chargeSwap(Millis time);
    void stopOutIfDue();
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
    double positionMargin = 0;
    Streak currentRun; // of the latest outcome, 0 count after a trade of 0.00
    bool currentRunWon = false;
    bool anyTick = false;
    Millis lastTime = 0;
    double lastBid = 0, lastAsk = 0;
};
