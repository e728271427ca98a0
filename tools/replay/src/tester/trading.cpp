/*
 * Simulates an account that holds at most one position and gathers the figures of its trades. Each
 * tick charges the swap, checks the margin, follows the answer and then measures the equity. Every
 * closing goes through close(), which books the profit and hands the trade to count() for the
 * statistics and the listener. The caller feeds ticks in time order and calls finish() after the
 * last, so that an open position is counted too. The report's ratios are worked out from these
 * sums on request and are empty where the divisor is zero.
 */
#include "trading.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr Millis dayLength = 86400000;

// Days since 1970-01-01, for times before it too.
Millis dayNumber(Millis time)
{
    // Division truncates towards zero, which would put the last day of 1969 into day 0. Rounding
    // the magnitude up gives -1 for a time of -1.
    return time >= 0 ? time / dayLength : -((-time + dayLength - 1) / dayLength);
}

// 0 for Sunday to 6 for Saturday; 1970-01-01 was a Thursday.
int weekday(Millis day)
{
    // The remainder of a negative number is negative, hence the added 7: day -5 gives -1, then 6,
    // a Saturday.
    return static_cast<int>(((day + 4) % 7 + 7) % 7);
}

std::optional<double> ratio(double numerator, double denominator)
{
    if (denominator == 0)
        return std::nullopt;
    return numerator / denominator;
}

} // namespace

double cents(double money)
{
    // A loss of 0.004 rounds to negative zero, which compares equal to 0 and is returned as plain
    // 0.
    const double rounded = std::round(money * 100) / 100;
    return rounded == 0 ? 0 : rounded; // no -0.00
}

std::optional<double> TradeReport::profitFactorIfAny() const
{
    return hasProfitFactor() ? std::optional<double>(profitFactor()) : std::nullopt;
}

std::optional<double> TradeReport::expectedPayoffIfAny() const
{
    return ratio(netProfit, static_cast<double>(trades));
}

std::optional<double> TradeReport::averageProfit() const
{
    return ratio(grossProfit, static_cast<double>(won));
}

std::optional<double> TradeReport::averageLoss() const
{
    return ratio(grossLoss, static_cast<double>(lost));
}

std::optional<double> TradeReport::averageConsecutiveWins() const
{
    return ratio(static_cast<double>(won), static_cast<double>(winRuns));
}

std::optional<double> TradeReport::averageConsecutiveLosses() const
{
    return ratio(static_cast<double>(lost), static_cast<double>(lossRuns));
}

std::optional<double> TradeReport::recoveryFactor() const
{
    return ratio(netProfit, maxDrawdown);
}

std::optional<double> TradeReport::sharpeRatio() const
{
    // `returnSquares` holds the summed squared deviations from the mean, so the root is the
    // standard deviation over all returns. It is 0 for a single trade, which then has no ratio.
    if (returns == 0 || undefinedReturn)
        return std::nullopt;
    return ratio(returnMean, std::sqrt(returnSquares / static_cast<double>(returns)));
}

// The peak starts at the deposit, so a run that loses from its first trade already shows a
// drawdown.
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
    // The commission is taken once for the whole trade, and already while it is open. With a
    // contract of 100000, 0.1 lots gaining 0.0020 make 20, less 0.70 at a commission of 7 a lot.
    return move * position.lots * settings.contractSize - settings.commission * position.lots
        + position.swap;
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
    const double margin = settings.lots * settings.contractSize * price / settings.leverage;
    // Flat at this point: the free margin is the equity, the balance.
    if (settings.margin && currentBalance < margin) {
        // A refused order leaves the account flat, so the next tick with a nonzero answer tries
        // again and may be counted again.
        ++figures.refusedOrders;
        return;
    }
    // Starts from a fresh Trade so that the swap and the closing flags of the previous position do
    // not carry over.
    position = Trade();
    position.side = side;
    position.openTime = time;
    position.lots = settings.lots;
    position.openPrice = price;
    positionMargin = margin;
    positionOpen = true;
}

void TradeSimulator::close(Millis time, double price)
{
    Trade trade = position;
    trade.closeTime = time;
    trade.closePrice = price;
    trade.profit = profitAt(price);
    currentBalance += trade.profit;
    trade.balance = figures.balance = currentBalance;
    // Cleared once the profit is in the balance, so that openProfit() returns 0 and does not
    // report it a second time.
    positionOpen = false;
    count(trade);
}

void TradeSimulator::count(const Trade& trade)
{
    TradeReport& report = figures;
    const double before = trade.balance - trade.profit;
    if (before == 0)
        report.undefinedReturn = true;
    else {
        const double share = trade.profit / before;
        ++report.returns;
        // Updates mean and squared deviations without storing the returns. For 0.10 then 0.20 the
        // mean goes to 0.15 and the squares to 0.10 * 0.05 = 0.005.
        const double delta = share - report.returnMean;
        report.returnMean += delta / static_cast<double>(report.returns);
        report.returnSquares += delta * (share - report.returnMean);
    }
    ++report.trades;
    report.netProfit += trade.profit;
    report.swaps += trade.swap;
    const bool isLong = trade.side == Side::buy;
    ++(isLong ? report.longTrades : report.shortTrades);
    // Won or lost as the account books it: a profit of 0.00 is neither,
    // and ends a run of either.
    const double booked = cents(trade.profit);
    if (booked == 0) {
        // An empty run makes the next win or loss start a new one: wins of 5 and 3, a 0.00, then a
        // win of 4 are two runs, the longest with 2 trades and 8 in money.
        currentRun = Streak();
    } else {
        const bool won = booked > 0;
        if (currentRun.count == 0 || currentRunWon != won) {
            currentRun = Streak();
            currentRunWon = won;
            ++(won ? report.winRuns : report.lossRuns);
        }
        ++currentRun.count;
        currentRun.money += trade.profit;
        Streak& longest = won ? report.longestWins : report.longestLosses;
        if (currentRun.count > longest.count)
            longest = currentRun;
        Streak& richest = won ? report.richestWins : report.poorestLosses;
        if (won ? currentRun.money > richest.money : currentRun.money < richest.money)
            richest = currentRun;
    }
    if (booked > 0) {
        ++report.won;
        if (isLong)
            ++report.longWon;
        else
            ++report.shortWon;
        // The sums take the unrounded profit; rounding only decides which side a trade belongs to.
        report.grossProfit += trade.profit;
        report.largestWin = std::max(report.largestWin, trade.profit);
    } else if (booked < 0) {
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
    figures.absoluteDrawdown = std::max(figures.absoluteDrawdown, settings.deposit - now);
    if (now > peak) {
        peak = now;
        return;
    }
    // The largest fall in money and the largest in percent are kept apart, as they can be
    // different falls: 1000 to 800 is 200 or 20%, and a later 10000 to 9000 is 1000 but only 10%.
    const double fall = peak - now;
    const double percent = peak > 0 ? 100 * fall / peak : 0;
    if (fall > figures.maxDrawdown) {
        figures.maxDrawdown = fall;
        figures.maxDrawdownPercent = percent;
    }
    if (percent > figures.relativeDrawdownPercent) {
        figures.relativeDrawdownPercent = percent;
        figures.relativeDrawdown = fall;
    }
}

// One night's swap for each change of day between two ticks, of the night
// of the day that ended: a weekend without ticks is one night, and the
// triple day's three nights make up for it.
void TradeSimulator::chargeSwap(Millis time)
{
    // `lastTime` must still be the previous tick's here, so tick() calls this before storing the
    // new time.
    const Millis endedDay = dayNumber(lastTime);
    if (!positionOpen || !anyTick || dayNumber(time) == endedDay)
        return;
    const double points = position.side == Side::buy ? settings.swapLong : settings.swapShort;
    const int nights = weekday(endedDay) == settings.swapTripleDay ? 3 : 1;
    position.swap += points * settings.point * settings.contractSize * position.lots * nights;
}

void TradeSimulator::stopOutIfDue()
{
    if (!settings.margin || !positionOpen || positionMargin <= 0)
        return;
    // At exactly the limit the position is closed: an equity of 60 on a margin of 120 is 50%,
    // which a limit of 50 does not let pass.
    if (equity() / positionMargin * 100 > settings.stopOutPercent)
        return;
    position.stoppedOut = true;
    ++figures.stopOuts;
    close(lastTime, position.side == Side::buy ? lastBid : lastAsk);
}

void TradeSimulator::tick(Millis time, double bid, double ask, int answer)
{
    chargeSwap(time);
    anyTick = true;
    lastTime = time;
    lastBid = bid;
    lastAsk = ask;
    stopOutIfDue();
    // An answer for the side already held, or 0, changes nothing. After a stop-out the account is
    // flat, so the same tick's answer can open a new position. On a reversal the old position
    // closes first, so that open() checks the margin against the updated balance.
    if (answer > 0 && !(positionOpen && position.side == Side::buy)) {
        if (positionOpen)
            close(time, ask);
        open(Side::buy, time, ask);
    } else if (answer < 0 && !(positionOpen && position.side == Side::sell)) {
        if (positionOpen)
            close(time, bid);
        open(Side::sell, time, bid);
    }
    takeEquity();
}

void TradeSimulator::finish()
{
    // With no position there is nothing to close, which also makes a second call harmless to the
    // figures.
    if (!positionOpen)
        return;
    figures.closedAtEnd = true;
    position.closedAtEnd = true;
    close(lastTime, position.side == Side::buy ? lastBid : lastAsk);
    takeEquity();
}
