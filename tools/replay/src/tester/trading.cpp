#include "trading.h"

#include <algorithm>

TradeSimulator::TradeSimulator(const TradeSettings& settings, TradeListener* listener)
    : settings(settings)
    , listener(listener)
    , currentBalance(settings.deposit)
    , peak(settings.deposit)
{
    figures.deposit = figures.balance = settings.deposit;
}

double TradeSimulator::profitAt(double closePrice) const
{
    const double move = position.side == Side::buy ? closePrice - position.openPrice
                                                   : position.openPrice - closePrice;
    return move * position.lots * settings.contractSize - settings.commission * position.lots;
}

double TradeSimulator::openProfit() const
{
    if (!positionOpen)
        return 0;
    // A long position closes at the bid, a short one at the ask.
    return profitAt(position.side == Side::buy ? lastBid : lastAsk);
}

void TradeSimulator::open(Side side, Millis time, double price)
{
    position = Trade();
    position.side = side;
    position.openTime = time;
    position.lots = settings.lots;
    position.openPrice = price;
    positionOpen = true;
}

void TradeSimulator::close(Millis time, double price, bool atEnd)
{
    Trade trade = position;
    trade.closeTime = time;
    trade.closePrice = price;
    trade.profit = profitAt(price);
    trade.closedAtEnd = atEnd;
    currentBalance += trade.profit;
    trade.balance = figures.balance = currentBalance;
    positionOpen = false;

    TradeReport& report = figures;
    ++report.trades;
    report.netProfit += trade.profit;
    if (trade.profit > 0) {
        ++report.won;
        report.grossProfit += trade.profit;
        report.largestWin = std::max(report.largestWin, trade.profit);
    } else if (trade.profit < 0) {
        ++report.lost;
        report.grossLoss += trade.profit;
        report.largestLoss = std::min(report.largestLoss, trade.profit);
    }
    if (listener != nullptr)
        listener->closed(trade);
}

void TradeSimulator::takeEquity()
{
    const double now = equity();
    if (now > peak) {
        peak = now;
        return;
    }
    const double fall = peak - now;
    if (fall > figures.maxDrawdown) {
        figures.maxDrawdown = fall;
        figures.maxDrawdownPercent = peak > 0 ? 100 * fall / peak : 0;
    }
}

void TradeSimulator::tick(Millis time, double bid, double ask, int answer)
{
    lastTime = time;
    lastBid = bid;
    lastAsk = ask;
    if (answer > 0 && !(positionOpen && position.side == Side::buy)) {
        if (positionOpen)
            close(time, ask, false);
        open(Side::buy, time, ask);
    } else if (answer < 0 && !(positionOpen && position.side == Side::sell)) {
        if (positionOpen)
            close(time, bid, false);
        open(Side::sell, time, bid);
    }
    takeEquity();
}

void TradeSimulator::finish()
{
    if (!positionOpen)
        return;
    figures.closedAtEnd = true;
    close(lastTime, position.side == Side::buy ? lastBid : lastAsk, true);
    takeEquity();
}
