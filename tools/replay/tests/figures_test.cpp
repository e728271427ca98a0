// The run's figures as a sweep's cells and the tester's JSON report.
#include "figures.h"

#include <gtest/gtest.h>

namespace {

TEST(Figures, ColumnsAreTheTallyThenTheTestersWithTrading)
{
    EXPECT_EQ(
        figureColumns(false), (std::vector<std::string> { "ticks", "bars", "signals", "answers" }));
    // The trading columns come after the tally's, so the first four keep their places with or
    // without trading.
    EXPECT_EQ(figureColumns(true),
        (std::vector<std::string> { "ticks", "bars", "signals", "answers", "netProfit",
            "profitFactor", "drawdown", "trades" }));
    EXPECT_TRUE(isFigureColumn("drawdown"));
    EXPECT_FALSE(isFigureColumn("maximalDrawdown")); // a key of the JSON report only
    EXPECT_FALSE(isFigureColumn("FastPeriod"));
}

TEST(Figures, CellsAndJsonAgreeAndAFigureWithoutValueIsNone)
{
    Tally tally;
    tally.ticks = 3;
    // One answer of 0 and two of 1 give the cell "0:1 1:2" and two signals: an answer of 0 is
    // counted, but is no signal.
    tally.count(0);
    tally.count(1);
    tally.count(1);
    TradeReport trading;
    trading.trades = 2;
    // Both trades won and there is no gross loss to divide by, so the profit factor has no value:
    // an empty cell in the table, null in the JSON.
    trading.won = 2;
    trading.grossProfit = 0.1 + 0.2; // 0.30000000000000004 before the rounding
    trading.netProfit = trading.grossProfit;
    trading.maxDrawdown = 1.5;
    const RunResult run { tally, &trading };
    EXPECT_EQ(figureCells(run),
        (std::vector<std::string> { "3", "0", "2", "0:1 1:2", "0.3", "", "1.5", "2" }));
    const nlohmann::json json = testerFiguresJson(run);
    EXPECT_TRUE(json["profitFactor"].is_null());
    EXPECT_EQ(json["netProfit"], 0.3);
    EXPECT_EQ(json["maximalDrawdown"], 1.5);
    EXPECT_EQ(json["trades"], 2);
    EXPECT_EQ(json["closedAtEnd"], false);
    EXPECT_FALSE(json.contains("ticks")); // the tally's are the summary's own

    const RunResult untraded { tally, nullptr };
    // Without a report there are four cells, not eight with blanks, matching figureColumns(false).
    EXPECT_EQ(figureCells(untraded), (std::vector<std::string> { "3", "0", "2", "0:1 1:2" }));
}

} // namespace
