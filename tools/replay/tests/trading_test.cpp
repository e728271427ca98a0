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

struct Scenario {
    const char* name;
    TradeSettings settings;
    std::vector<Tick> ticks;
    std::vector<ExpectedTrade> trades;
    TradeReport report;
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
        const TradeReport& expected = scenario.report;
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
    const struct {
        const char* name;
        std::vector<double> equity;
        double drawdown, percent;
    } cases[] = {
        { "the deepest fall after a later peak", { 100, 120, 90, 130, 105, 125, 95 }, 35,
            100 * 35 / 130.0 },
        { "the largest sum, not the largest share", { 100, 50, 1000, 900 }, 100, 10 },
        { "a fall from the deposit itself", { 80, 90, 85 }, 20, 20 },
        { "only rising", { 100, 101, 150 }, 0, 0 },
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
    }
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
        "open time,close time,side,lots,open price,close price,profit,balance,note\n"
        "2024.01.02 00:00:00.000,2024.01.02 00:01:00.000,sell,1,1.2,1.1991,83,10083,\n"
        "2024.01.02 00:01:00.000,2024.01.02 00:03:00.000,buy,1,1.1991,1.2005,133,10216,\n"
        "2024.01.02 00:03:00.000,2024.01.02 00:03:00.000,sell,1,1.2005,1.2006,-17,10199,"
        "end of data\n");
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
