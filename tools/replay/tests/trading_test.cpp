// The order simulator and the report on hand-computed cases, the trades file
// and the tester's chart. No JVM: ticks and answers are given as the replay
// would give them.
#include "axes.h"
#include "numbers.h"
#include "tester_chart.h"
#include "trade_file.h"
#include "trading.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

constexpr double money = 1e-6; // how near a computed sum must be to the hand-computed one

struct Tick {
    double bid, ask;
    int answer;
};

struct ExpectedTrade {
    Side side;
    int openTick, closeTick;
    double openPrice, closePrice, profit, balance;
    bool closedAtEnd;
};

// The report's first figures, in TradeReport's order.
struct ExpectedReport {
    long trades, won, lost;
    double grossProfit, grossLoss, netProfit, largestWin, largestLoss;
    double maxDrawdown, maxDrawdownPercent;
};

struct Scenario {
    const char* name;
    TradeSettings settings;
    std::vector<Tick> ticks;
    std::vector<ExpectedTrade> trades;
    ExpectedReport report;
    bool hasProfitFactor;
    double profitFactor, expectedPayoff;
};

class Trades : public TradeListener {
public:
    void closed(const Trade& trade) override
    {
        all.push_back(trade);
    }
    std::vector<Trade> all;
};

// Tick i is at minute i of 2024.01.02.
Millis tickTime(int i)
{
    return 1704153600000LL + i * 60000LL;
}

struct Simulated {
    std::vector<Trade> trades;
    TradeReport report;
    std::vector<double> equity; // after each tick, then after the end
};

Simulated simulate(const TradeSettings& settings, const std::vector<Tick>& ticks,
    std::vector<TradeListener*> more = {})
{
    struct Fanout : TradeListener {
        std::vector<TradeListener*> listeners;
        void closed(const Trade& trade) override
        {
            for (TradeListener* listener : listeners)
                listener->closed(trade);
        }
    } fanout;
    Trades trades;
    fanout.listeners = more;
    fanout.listeners.push_back(&trades);
    TradeSimulator simulator(settings, &fanout);
    Simulated run;
    for (size_t i = 0; i < ticks.size(); ++i) {
        simulator.tick(tickTime(static_cast<int>(i)), ticks[i].bid, ticks[i].ask, ticks[i].answer);
        run.equity.push_back(simulator.equity());
    }
    simulator.finish();
    run.equity.push_back(simulator.equity());
    EXPECT_FALSE(simulator.inPosition());
    EXPECT_NEAR(simulator.balance(), simulator.equity(), money);
    run.trades = trades.all;
    run.report = simulator.report();
    return run;
}

TradeSettings lotsAndCommission(double lots, double commission)
{
    TradeSettings settings;
    settings.lots = lots;
    settings.commission = commission;
    return settings;
}

// 0.1 lot of 100,000: a move of 0.0001 is 1.00. One lot: 0.0001 is 10.00.
const Scenario scenarios[] = {
    { "three trades, a reversal each way, the last closed at the end", TradeSettings(),
        {
            { 1.1000, 1.1002, 1 }, // buy at the ask
            { 1.1010, 1.1012, 0 }, { 1.1020, 1.1022, -1 }, // close at the bid +18, sell at the bid
            { 1.1030, 1.1032, -1 }, // already short: nothing
            { 1.1000, 1.1002, 1 }, // close at the ask +18, buy at the ask
            { 1.0985, 1.0987, 0 }, // the end: close at the bid -17
        },
        {
            { Side::buy, 0, 2, 1.1002, 1.1020, 18, 10018, false },
            { Side::sell, 2, 4, 1.1020, 1.1002, 18, 10036, false },
            { Side::buy, 4, 5, 1.1002, 1.0985, -17, 10019, true },
        },
        // Equity 9998, 10008, 10016 (a peak), 10006, 10034 (a peak), 10019:
        // the largest fall is 15 from 10034.
        { 3, 2, 1, 36, -17, 19, 18, -17, 15, 100 * 15 / 10034.0 }, true, 36 / 17.0, 19 / 3.0 },
    { "commission for the round trip, charged at close", lotsAndCommission(1, 7),
        {
            { 1.2000, 1.2001, -1 }, // sell at the bid
            { 1.1990, 1.1991, 1 }, // close at the ask +90-7, buy at the ask
            { 1.1985, 1.1986, 5 }, // already long: nothing
            { 1.2005, 1.2006, -2 }, // close at the bid +140-7, sell at the bid
        },
        {
            { Side::sell, 0, 1, 1.2000, 1.1991, 83, 10083, false },
            { Side::buy, 1, 3, 1.1991, 1.2005, 133, 10216, false },
            { Side::sell, 3, 3, 1.2005, 1.2006, -17, 10199, true },
        },
        // Equity (the open position less its commission) 9983, 10066 (a
        // peak), 10016, 10199: the largest fall is 50 from 10066.
        { 3, 2, 1, 216, -17, 199, 133, -17, 50, 100 * 50 / 10066.0 }, true, 216 / 17.0, 199 / 3.0 },
    { "no signal, no trade", TradeSettings(), { { 1.1, 1.1001, 0 }, { 1.2, 1.2001, 0 } }, {},
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, false, 0, 0 },
    { "only winners: no profit factor", lotsAndCommission(0.1, 0),
        { { 1.1000, 1.1000, 1 }, { 1.1050, 1.1050, 0 } },
        { { Side::buy, 0, 1, 1.1000, 1.1050, 50, 10050, true } },
        { 1, 1, 0, 50, 0, 50, 50, 0, 0, 0 }, false, 0, 50 },
};

TEST(Simulator, TradesAndReportsHandComputedCases)
{
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        const Simulated run = simulate(scenario.settings, scenario.ticks);
        ASSERT_EQ(run.trades.size(), scenario.trades.size());
        for (size_t i = 0; i < run.trades.size(); ++i) {
            SCOPED_TRACE("trade " + std::to_string(i + 1));
            const Trade& trade = run.trades[i];
            const ExpectedTrade& expected = scenario.trades[i];
            EXPECT_EQ(trade.side, expected.side);
            EXPECT_EQ(trade.openTime, tickTime(expected.openTick));
            EXPECT_EQ(trade.closeTime, tickTime(expected.closeTick));
            EXPECT_EQ(trade.lots, scenario.settings.lots);
            EXPECT_EQ(trade.openPrice, expected.openPrice);
            EXPECT_EQ(trade.closePrice, expected.closePrice);
            EXPECT_NEAR(trade.profit, expected.profit, money);
            EXPECT_NEAR(trade.balance, expected.balance, money);
            EXPECT_EQ(trade.closedAtEnd, expected.closedAtEnd);
        }
        const TradeReport& report = run.report;
        const ExpectedReport& expected = scenario.report;
        EXPECT_EQ(report.trades, expected.trades);
        EXPECT_EQ(report.won, expected.won);
        EXPECT_EQ(report.lost, expected.lost);
        EXPECT_NEAR(report.grossProfit, expected.grossProfit, money);
        EXPECT_NEAR(report.grossLoss, expected.grossLoss, money);
        EXPECT_NEAR(report.netProfit, expected.netProfit, money);
        EXPECT_NEAR(report.largestWin, expected.largestWin, money);
        EXPECT_NEAR(report.largestLoss, expected.largestLoss, money);
        EXPECT_NEAR(report.maxDrawdown, expected.maxDrawdown, money);
        EXPECT_NEAR(report.maxDrawdownPercent, expected.maxDrawdownPercent, 1e-9);
        EXPECT_EQ(report.hasProfitFactor(), scenario.hasProfitFactor);
        if (scenario.hasProfitFactor) {
            EXPECT_NEAR(report.profitFactor(), scenario.profitFactor, 1e-9);
        }
        EXPECT_NEAR(report.expectedPayoff(), scenario.expectedPayoff, money);
        EXPECT_EQ(report.deposit, scenario.settings.deposit);
        EXPECT_NEAR(report.balance,
            run.trades.empty() ? scenario.settings.deposit : run.trades.back().balance, money);
        EXPECT_EQ(report.closedAtEnd, !run.trades.empty() && run.trades.back().closedAtEnd);
    }
}

// One lot of a contract of 1 bought at 100 with a deposit of 100: the
// equity is the bid, so a path of bids is a path of equity.
TEST(Simulator, DrawdownIsTheLargestFallFromAPeakInPercentOfThatPeak)
{
    TradeSettings settings;
    settings.lots = 1;
    settings.contractSize = 1;
    settings.deposit = 100;
    // The maximal drawdown is the largest fall in money, the relative the
    // largest in % of its peak, the absolute the deposit less the lowest
    // equity.
    const struct {
        const char* name;
        std::vector<double> equity;
        double drawdown, percent;
        double relativePercent, relative, absolute;
    } cases[] = {
        { "the deepest fall after a later peak", { 100, 120, 90, 130, 105, 125, 95 }, 35,
            100 * 35 / 130.0, 100 * 35 / 130.0, 35, 10 },
        { "the largest sum, not the largest share", { 100, 50, 1000, 900 }, 100, 10, 50, 50, 50 },
        { "a fall from the deposit itself", { 80, 90, 85 }, 20, 20, 20, 20, 20 },
        { "only rising", { 100, 101, 150 }, 0, 0, 0, 0, 0 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<Tick> ticks;
        for (double bid : test.equity)
            ticks.push_back({ bid, bid, 0 });
        ticks[0].ask = 100; // bought at 100
        ticks[0].answer = 1;
        const Simulated run = simulate(settings, ticks);
        for (size_t i = 0; i < test.equity.size(); ++i)
            EXPECT_NEAR(run.equity[i], test.equity[i], money) << "after tick " << i;
        EXPECT_NEAR(run.report.maxDrawdown, test.drawdown, money);
        EXPECT_NEAR(run.report.maxDrawdownPercent, test.percent, 1e-9);
        EXPECT_NEAR(run.report.relativeDrawdownPercent, test.relativePercent, 1e-9);
        EXPECT_NEAR(run.report.relativeDrawdown, test.relative, money);
        EXPECT_NEAR(run.report.absoluteDrawdown, test.absolute, money);
    }
}

// Trades of the profits given, one after the other, each reversing the one
// before (a buy first) on a contract of 1 without spread: trade k's profit
// is the price's move from its tick to the next in its direction.
std::vector<Tick> ticksForProfits(const std::vector<double>& profits)
{
    std::vector<Tick> ticks;
    double price = 100;
    int side = 1;
    for (double profit : profits) {
        ticks.push_back({ price, price, side });
        price += side * profit;
        side = -side;
    }
    ticks.push_back({ price, price, 0 }); // the last closed at the end
    return ticks;
}

TradeSettings oneUnit(double deposit)
{
    TradeSettings settings;
    settings.lots = 1;
    settings.contractSize = 1;
    settings.deposit = deposit;
    return settings;
}

// A profit of 0.00 once rounded to cents is neither won nor lost and ends a
// run of either: without it, 5, 3 and 2 would be one run of three wins.
TEST(Simulator, RunsOfWinsAndLossesWithTradesOfZeroBetween)
{
    const std::vector<double> profits = { 5, 3, 0.004, 2, -4, -1, -6, -0.003, -2, 10 };
    const Simulated run = simulate(oneUnit(1000), ticksForProfits(profits));
    ASSERT_EQ(run.trades.size(), profits.size());
    const TradeReport& report = run.report;
    EXPECT_EQ(report.trades, 10);
    EXPECT_EQ(report.won, 4);
    EXPECT_EQ(report.lost, 4);
    EXPECT_NEAR(report.grossProfit, 20, money);
    EXPECT_NEAR(report.grossLoss, -13, money);
    EXPECT_NEAR(report.netProfit, 7.001, money);
    EXPECT_EQ(report.longTrades, 5); // 5, 0.004, -4, -6, -2
    EXPECT_EQ(report.longWon, 1);
    EXPECT_EQ(report.shortTrades, 5); // 3, 2, -1, -0.003, 10
    EXPECT_EQ(report.shortWon, 3);
    EXPECT_NEAR(*report.averageProfit(), 5, money);
    EXPECT_NEAR(*report.averageLoss(), -3.25, money);
    // Runs: wins (5, 3), wins (2), losses (-4, -1, -6), losses (-2), wins (10).
    EXPECT_EQ(report.longestWins.count, 2);
    EXPECT_NEAR(report.longestWins.money, 8, money);
    EXPECT_EQ(report.longestLosses.count, 3);
    EXPECT_NEAR(report.longestLosses.money, -11, money);
    EXPECT_EQ(report.richestWins.count, 1); // 10 beats 5 + 3
    EXPECT_NEAR(report.richestWins.money, 10, money);
    EXPECT_EQ(report.poorestLosses.count, 3);
    EXPECT_NEAR(report.poorestLosses.money, -11, money);
    EXPECT_NEAR(*report.averageConsecutiveWins(), 4 / 3.0, 1e-12);
    EXPECT_NEAR(*report.averageConsecutiveLosses(), 2, 1e-12);
}

// The longest run is the first of several as long.
TEST(Simulator, TheLongestRunIsTheFirstOfEquals)
{
    const Simulated run = simulate(oneUnit(1000), ticksForProfits({ 1, 2, -1, 5, 6, -1 }));
    EXPECT_EQ(run.report.longestWins.count, 2);
    EXPECT_NEAR(run.report.longestWins.money, 3, money);
    EXPECT_NEAR(run.report.richestWins.money, 11, money);
}

// Each trade's profit over the balance before it: 10/100, -5/110, 20/105;
// their mean over their population standard deviation, worked out by hand
// (mean 0.0816738817, deviation 0.0971861204).
TEST(Simulator, SharpeRatioOfAKnownSeries)
{
    const Simulated run = simulate(oneUnit(100), ticksForProfits({ 10, -5, 20 }));
    ASSERT_TRUE(run.report.sharpeRatio());
    EXPECT_NEAR(*run.report.sharpeRatio(), 0.8403862746, 1e-9);
    EXPECT_NEAR(*run.report.recoveryFactor(), 25 / run.report.maxDrawdown, 1e-12);
    // One trade, or none, has no deviation: no ratio.
    EXPECT_FALSE(simulate(oneUnit(100), ticksForProfits({ 10 })).report.sharpeRatio());
    const TradeReport none = simulate(oneUnit(100), { { 1, 1, 0 } }).report;
    for (const auto& figure : { none.sharpeRatio(), none.averageProfit(), none.averageLoss(),
             none.expectedPayoffIfAny(), none.recoveryFactor(), none.averageConsecutiveWins() })
        EXPECT_FALSE(figure);
}

// One lot of 100,000 at 1.1 with a leverage of 100 ties up 1100.
TEST(Simulator, MarginRefusesAnOrderTheFreeMarginCantCover)
{
    TradeSettings settings = lotsAndCommission(1, 0);
    settings.deposit = 1000;
    const std::vector<Tick> ticks = { { 1.1, 1.1, 1 }, { 1.1, 1.1, 1 }, { 1.2, 1.2, 0 } };
    const Simulated refused = simulate(settings, ticks);
    EXPECT_TRUE(refused.trades.empty());
    EXPECT_EQ(refused.report.refusedOrders, 2); // each order the expert gave
    EXPECT_NEAR(refused.report.balance, 1000, money);
    settings.leverage = 200; // 550 of margin
    EXPECT_EQ(simulate(settings, ticks).trades.size(), 1u);
    settings.leverage = 100;
    settings.margin = false;
    const Simulated unlimited = simulate(settings, ticks);
    ASSERT_EQ(unlimited.trades.size(), 1u);
    EXPECT_NEAR(unlimited.trades[0].profit, 10000, money);
}

// Bought at 1.1 with 2000: the equity is 2000 + (bid - 1.1) x 100,000 over
// a margin of 1100; at 1.0855 the level is 50%.
TEST(Simulator, StopOutClosesAtTheTicksPricesWhenTheMarginLevelFalls)
{
    TradeSettings settings = lotsAndCommission(1, 0);
    settings.deposit = 2000;
    const std::vector<Tick> ticks
        = { { 1.1, 1.1, 1 }, { 1.09, 1.09, 0 }, { 1.085, 1.0851, 0 }, { 1.08, 1.08, 0 } };
    const Simulated run = simulate(settings, ticks);
    ASSERT_EQ(run.trades.size(), 1u);
    EXPECT_TRUE(run.trades[0].stoppedOut);
    EXPECT_FALSE(run.trades[0].closedAtEnd);
    EXPECT_EQ(run.trades[0].closeTime, tickTime(2));
    EXPECT_EQ(run.trades[0].closePrice, 1.085); // the bid that closes a long position
    EXPECT_NEAR(run.report.balance, 500, money);
    EXPECT_EQ(run.report.stopOuts, 1);
    settings.stopOutPercent = 40; // 45% is above it, the last tick's 0% isn't
    const Simulated later = simulate(settings, ticks);
    ASSERT_EQ(later.trades.size(), 1u);
    EXPECT_TRUE(later.trades[0].stoppedOut);
    EXPECT_EQ(later.trades[0].closeTime, tickTime(3));
    settings.margin = false;
    const Simulated unlimited = simulate(settings, ticks);
    EXPECT_EQ(unlimited.report.stopOuts, 0);
    EXPECT_NEAR(unlimited.report.balance, 0, money);
}

// 2024-01-02 was a Tuesday. A long position bought on Tuesday and closed on
// Friday pays for Tuesday's night, three times for Wednesday's and for
// Thursday's; a short one held from Friday to Monday is paid once, for the
// weekend without ticks.
TEST(Simulator, SwapsEachNightThreeForTheTripleDay)
{
    TradeSettings settings = lotsAndCommission(1, 0);
    settings.swapLong = -10; // points: 10 x 0.00001 x 100,000 = 10.00 a night
    settings.swapShort = 2;
    const Millis tuesdayNoon = 1704196800000LL, day = 86400000LL;
    struct Timed {
        Millis time;
        double price;
        int answer;
    };
    const Timed ticks[] = { { tuesdayNoon, 1.1, 1 }, { tuesdayNoon + day, 1.1, 0 },
        { tuesdayNoon + 2 * day, 1.1, 0 }, { tuesdayNoon + 3 * day, 1.1, -1 },
        { tuesdayNoon + 6 * day, 1.1, 0 } };
    Trades trades;
    TradeSimulator simulator(settings, &trades);
    std::vector<double> equity;
    for (const Timed& tick : ticks) {
        simulator.tick(tick.time, tick.price, tick.price, tick.answer);
        equity.push_back(simulator.equity());
    }
    simulator.finish();
    const double expected[] = { 10000, 9990, 9960, 9950, 9952 };
    for (size_t i = 0; i < equity.size(); ++i)
        EXPECT_NEAR(equity[i], expected[i], money) << "after tick " << i;
    ASSERT_EQ(trades.all.size(), 2u);
    EXPECT_NEAR(trades.all[0].swap, -50, money);
    EXPECT_NEAR(trades.all[0].profit, -50, money);
    EXPECT_NEAR(trades.all[1].swap, 2, money);
    EXPECT_NEAR(simulator.report().swaps, -48, money);
    EXPECT_NEAR(simulator.report().netProfit, -48, money);
}

class TempFolder : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvane-trading-test-XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
    }
    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    fs::path folder;
};

using TradesFile = TempFolder;

TEST_F(TradesFile, HasOneRowPerTradeWithTheEndMarked)
{
    TradeFile file;
    std::string error;
    ASSERT_TRUE(file.open((folder / "trades.csv").string(), error)) << error;
    simulate(scenarios[1].settings, scenarios[1].ticks, { &file });
    ASSERT_TRUE(file.close(error)) << error;
    EXPECT_EQ(read(folder / "trades.csv"),
        "open time,close time,side,lots,open price,close price,swap,profit,balance,note\n"
        "2024.01.02 00:00:00.000,2024.01.02 00:01:00.000,sell,1,1.2,1.1991,0,83,10083,\n"
        "2024.01.02 00:01:00.000,2024.01.02 00:03:00.000,buy,1,1.1991,1.2005,0,133,10216,\n"
        "2024.01.02 00:03:00.000,2024.01.02 00:03:00.000,sell,1,1.2005,1.2006,0,-17,10199,"
        "end of data\n");
}

// A position the margin level closed is noted so; a profit of 0.004 is
// booked, and written, as 0.
TEST_F(TradesFile, NotesTheStopOutAndWritesCents)
{
    const struct {
        const char* name;
        double deposit;
        std::vector<Tick> ticks;
        const char* row;
    } cases[] = {
        { "stopped out", 2000, { { 1.1, 1.1, 1 }, { 1.085, 1.085, 0 }, { 1.08, 1.08, 0 } },
            ",buy,1,1.1,1.085,0,-1500,500,stop out\n" },
        { "0.004", 10000, { { 1.1, 1.1, 1 }, { 1.10000004, 1.10000004, 0 } },
            ",buy,1,1.1,1.10000004,0,0,10000,end of data\n" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TradeFile file;
        std::string error;
        ASSERT_TRUE(file.open((folder / "trades.csv").string(), error)) << error;
        TradeSettings settings = lotsAndCommission(1, 0);
        settings.deposit = test.deposit;
        simulate(settings, test.ticks, { &file });
        ASSERT_TRUE(file.close(error)) << error;
        const std::string rows = read(folder / "trades.csv");
        EXPECT_NE(rows.find(test.row), std::string::npos) << rows;
    }
}

TEST(DecimalText, DropsTheFloatsNoise)
{
    const struct {
        double value;
        const char* text;
    } cases[] = { { (1.1020 - 1.1002) * 10000, "18" }, { -12.5, "-12.5" }, { 0.1, "0.1" },
        { -1e-12, "0" }, { 1.23456789, "1.23456789" }, { 100000, "100000" } };
    for (const auto& test : cases)
        EXPECT_EQ(decimalText(test.value), test.text);
}

TEST(RoundSteps, AreOneTwoOrFiveTimesAPowerOfTen)
{
    const struct {
        double low, high;
        std::vector<double> steps;
    } cases[] = {
        { 1.09912, 1.10337, { 1.1, 1.101, 1.102, 1.103 } },
        { 9950, 10230, { 10000, 10100, 10200 } },
        { -37, 12, { -30, -20, -10, 0, 10 } },
        { 0.5, 9.5, { 2, 4, 6, 8 } },
    };
    for (const auto& test : cases) {
        const std::vector<double> steps = roundSteps(test.low, test.high, 5);
        ASSERT_EQ(steps.size(), test.steps.size()) << test.low << ".." << test.high;
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_NEAR(steps[i], test.steps[i], 1e-9 * std::fabs(test.steps[i]) + 1e-12);
    }
}

size_t count(const std::string& text, const std::string& what)
{
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

TEST(TesterChartTest, MarksEachTradeAndLabelsRoundTimes)
{
    TesterChart chart;
    TradeSettings settings;
    TradeSimulator simulator(settings, &chart);
    const std::vector<Tick>& ticks = scenarios[0].ticks;
    // Ticks an hour apart from 00:00: round labels are whole hours.
    for (size_t i = 0; i < ticks.size(); ++i) {
        const Millis time = 1704153600000LL + static_cast<Millis>(i) * 3600000;
        simulator.tick(time, ticks[i].bid, ticks[i].ask, ticks[i].answer);
        chart.tick(time, ticks[i].bid, simulator.equity(), simulator.balance());
    }
    simulator.finish();
    const std::string svg = chart.svg("a <test> & more");
    EXPECT_EQ(count(svg, "class=\"entry buy\""), 2u);
    EXPECT_EQ(count(svg, "class=\"entry sell\""), 1u);
    EXPECT_EQ(count(svg, "class=\"exit\""), 3u);
    EXPECT_EQ(count(svg, "class=\"won\""), 2u);
    EXPECT_EQ(count(svg, "class=\"lost\""), 1u);
    for (const char* curve : { "class=\"price\"", "class=\"equity\"", "class=\"balance\"" })
        EXPECT_EQ(count(svg, curve), 1u) << curve;
    EXPECT_NE(svg.find("a &lt;test&gt; &amp; more"), std::string::npos);
    for (const char* name : { ">price (bid)<", ">equity<", ">balance<", ">buy<", ">sell<" })
        EXPECT_NE(svg.find(name), std::string::npos) << name;
    // Every axis label is a round value: hours on the time axis, prices
    // and sums with few digits.
    const std::regex label("class=\"axis\"[^>]*>([^<]*)<");
    std::vector<std::string> labels;
    for (std::sregex_iterator it(svg.begin(), svg.end(), label), end; it != end; ++it)
        labels.push_back((*it)[1]);
    ASSERT_GE(labels.size(), 8u);
    const std::regex round(R"((\d\d\.\d\d )?\d\d:00|-?\d+(\.\d{1,3})?)");
    for (const std::string& text : labels)
        EXPECT_TRUE(std::regex_match(text, round)) << text;
    EXPECT_NE(std::find(labels.begin(), labels.end(), "01:00"), labels.end());
    // The intraday axis dates its first label; the money axis names its unit.
    EXPECT_NE(std::find(labels.begin(), labels.end(), "01.02 00:00"), labels.end());
    EXPECT_NE(svg.find("equity and balance (quote currency)"), std::string::npos);
    EXPECT_NE(chart.svg("t", "USD").find("equity and balance (USD)"), std::string::npos);
    // The balance changes only when a trade closes: steps, not slopes.
    const std::smatch balance = [&svg] {
        std::smatch found;
        std::regex_search(svg, found, std::regex("class=\"balance\" d=\"(M[^\"]*)\""));
        return found;
    }();
    ASSERT_FALSE(balance.empty());
    EXPECT_TRUE(
        std::regex_match(balance[1].str(), std::regex(R"(M[\d.]+ [\d.]+(H[\d.]+V[\d.]+)*H[\d.]+)")))
        << balance[1];
}

// More trades than the chart marks: the marks spread over the whole run,
// the first and the last of them near its ends, and the chart says so.
TEST(TesterChartTest, MarksTradesSpreadOverTheWholeRun)
{
    TesterChart chart;
    const long trades = 5000;
    for (long i = 0; i < trades; ++i) {
        Trade trade;
        trade.openTime = 1704153600000LL + i * 60000;
        trade.closeTime = trade.openTime + 30000;
        trade.openPrice = trade.closePrice = 1.1;
        trade.profit = i % 2 == 0 ? 1 : -1;
        chart.closed(trade);
        chart.tick(trade.closeTime, 1.1, 10000, 10000);
    }
    const std::string svg = chart.svg("spread");
    const size_t marked = count(svg, "class=\"exit\"");
    EXPECT_LE(marked, TesterChart::maxMarkedTrades);
    EXPECT_GE(marked, TesterChart::maxMarkedTrades / 2);
    EXPECT_NE(
        svg.find(std::to_string(marked) + " of 5000 trades marked, spread over the whole run"),
        std::string::npos);
    // The last mark lies in the last tenth of the picture's width.
    const std::regex exit(R"re(class="exit" cx="([\d.]+)")re");
    double lastX = 0;
    for (std::sregex_iterator it(svg.begin(), svg.end(), exit), end; it != end; ++it)
        lastX = std::max(lastX, std::stod((*it)[1]));
    EXPECT_GT(lastX, 80 + 0.9 * 860);
}

} // namespace
