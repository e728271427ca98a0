/*
 * Turns a run's tester figures into labelled lines of text. reportLines() takes the figures as
 * JSON once, through Figures, and formats them by name with small helpers, so that a figure
 * without a number shows as noValue. Some lines pair two figures, as a count with its share or an
 * amount with its percentage.
 */
#include "report_lines.h"

#include "numbers.h"

#include <cstdio>

// A const at namespace scope is private to its file unless declared extern, as the header does, so
// the header must stay included here.
const char* const noValue = "–";

namespace {

using json = nlohmann::json;

std::string moneyText(const json& value)
{
    // Serves ratios and percentages as well as money. A JSON null isn't a number and gives
    // noValue.
    return value.is_number() ? twoDecimals(value.get<double>()) : noValue;
}

std::string countText(const json& value)
{
    return value.is_number() ? std::to_string(value.get<long>()) : noValue;
}

// `part` in % of `whole`, none of a whole of 0.
std::string percentOf(const json& part, const json& whole)
{
    // Unlike the helpers above, this needs numbers: get() throws on a null. 3 of 8 gives 37.50%,
    // and with a whole of 0 the part isn't read.
    const long of = whole.get<long>();
    return of == 0 ? noValue
                   : twoDecimals(100.0 * part.get<double>() / static_cast<double>(of)) + "%";
}

// The figures of one run by name, for the lines that pair two of them.
class Figures {
public:
    explicit Figures(const RunResult& run)
        : values(testerFiguresJson(run))
    {
    }
    const json& operator[](const char* name) const
    {
        // at() throws on a name that isn't there, so a mistyped figure name fails at once instead
        // of showing as a missing value.
        return values.at(name);
    }

private:
    json values;
};

} // namespace

std::vector<ReportLine> reportLines(const RunResult& run)
{
    const Figures f(run);
    auto money = [&f](const char* name) { return moneyText(f[name]); };
    auto count = [&f](const char* name) { return countText(f[name]); };
    // With 3 won of 8 trades this gives "3 (37.50%)".
    auto countAndShare = [&f](const char* part, const char* whole) {
        return countText(f[part]) + " (" + percentOf(f[part], f[whole]) + ")";
    };
    // The order here is the order shown. Maximal drawdown puts the money first and the percentage
    // in brackets, relative drawdown the other way round. The won shares of short and long
    // positions are of their own side's trades, not of all trades.
    return {
        { "bars in test", count("barsInTest") },
        { "ticks modelled", count("ticksModelled") },
        { "total net profit", money("netProfit") },
        { "gross profit", money("grossProfit") },
        { "gross loss", money("grossLoss") },
        { "profit factor", moneyText(f["profitFactor"]) },
        { "expected payoff", money("expectedPayoff") },
        { "absolute drawdown", money("absoluteDrawdown") },
        { "maximal drawdown",
            money("maximalDrawdown") + " (" + moneyText(f["maximalDrawdownPercent"]) + "%)" },
        { "relative drawdown",
            moneyText(f["relativeDrawdownPercent"]) + "% (" + money("relativeDrawdown") + ")" },
        { "recovery factor", moneyText(f["recoveryFactor"]) },
        { "sharpe ratio", moneyText(f["sharpeRatio"]) },
        { "total trades", count("trades") },
        { "short positions (won %)",
            countText(f["shortTrades"]) + " (" + percentOf(f["shortWon"], f["shortTrades"]) + ")" },
        { "long positions (won %)",
            countText(f["longTrades"]) + " (" + percentOf(f["longWon"], f["longTrades"]) + ")" },
        { "profit trades (% of total)", countAndShare("won", "trades") },
        { "loss trades (% of total)", countAndShare("lost", "trades") },
        { "largest profit trade", money("largestWin") },
        { "largest loss trade", money("largestLoss") },
        { "average profit trade", money("averageProfit") },
        { "average loss trade", money("averageLoss") },
        { "maximum consecutive wins (profit in money)",
            count("maxConsecutiveWins") + " (" + money("maxConsecutiveWinsMoney") + ")" },
        { "maximum consecutive losses (loss in money)",
            count("maxConsecutiveLosses") + " (" + money("maxConsecutiveLossesMoney") + ")" },
        { "maximal consecutive profit (count of wins)",
            money("maximalConsecutiveProfit") + " (" + count("maximalConsecutiveProfitCount")
                + ")" },
        { "maximal consecutive loss (count of losses)",
            money("maximalConsecutiveLoss") + " (" + count("maximalConsecutiveLossCount") + ")" },
        { "average consecutive wins", moneyText(f["averageConsecutiveWins"]) },
        { "average consecutive losses", moneyText(f["averageConsecutiveLosses"]) },
        { "swaps", money("swaps") },
        { "refused orders", count("refusedOrders") },
        { "stop outs", count("stopOuts") },
        { "balance", money("balance") },
    };
}
