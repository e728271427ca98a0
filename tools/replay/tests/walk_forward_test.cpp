// A walk-forward's results in process: the combination chosen on a ranked
// table, the efficiency worked out by hand, the windows' table, a shard's
// in-sample tables read back as written, and the Slurm script that stitches.
#include "cluster.h"
#include "walk_forward.h"

#include <gtest/gtest.h>

namespace {

// A time that won't parse fails the test but doesn't stop it: gtest's ASSERT macros need a void
// function, so EXPECT is used and 0 is returned.
Millis day(const char* text)
{
    Millis time = 0;
    EXPECT_TRUE(parseTime(text, time)) << text;
    return time;
}

// Combinations of Side = -1, 0, 1 with their net profits and errors.
ResultTable table(const std::vector<std::string>& profits, const std::vector<std::string>& errors)
{
    ResultTable result;
    result.combinations = static_cast<long>(profits.size());
    result.inputColumns = { "int:Side" };
    result.figureColumns = { "ticks", "netProfit" };
    // Row i becomes combination i + 1 with Side i - 1, so the third profit belongs to combination
    // 3, Side 1. The errors are indexed alongside the profits and need at least as many entries.
    for (size_t i = 0; i < profits.size(); ++i)
        result.rows.push_back({ static_cast<long>(i + 1), { std::to_string(int(i) - 1) },
            { "10", profits[i] }, errors[i] });
    return result;
}

Ranking byProfit(const ResultTable& ranked)
{
    Ranking ranking;
    std::string error;
    EXPECT_TRUE(parseRanking("netProfit", ranked, ranking, error)) << error;
    return ranking;
}

// The best by the ranked column, ties in the grid's order, passing over
// failed rows and rows without a number.
TEST(WalkResults, TheBestCombinationIsTheFirstRankedWithANumber)
{
    // In the first case combinations 2 and 3 tie at 9 and the earlier wins. In the second the 12
    // carries an error, so the 9 below it is taken. In the third a loss of 3 still beats rows that
    // have no number at all.
    const struct {
        std::vector<std::string> profits, errors;
        long chosen; // 0 for none
    } cases[] = {
        { { "5", "9", "9" }, { "", "", "" }, 2 },
        { { "5", "9", "12" }, { "", "", "stopped" }, 2 },
        { { "", "-3", "" }, { "", "", "" }, 2 },
        { { "", "", "" }, { "", "", "" }, 0 },
        { { "1", "2", "3" }, { "x", "y", "z" }, 0 },
    };
    for (const auto& test : cases) {
        ResultTable ranked = table(test.profits, test.errors);
        const Ranking ranking = byProfit(ranked);
        // The rows are sorted first, as the choice is made on a ranked table. Sorting moves rows,
        // so the check below compares combination numbers, not positions.
        rankRows(ranked, ranking);
        const ResultRow* best = bestCombination(ranked, ranking);
        EXPECT_EQ(best == nullptr ? 0 : best->combination, test.chosen) << test.profits[0];
    }
}

// Three dates make a window, because the in-sample part ends where the out-of-sample part starts.
// Figures not set here, such as ticks and bars, show as 0 in the CSV row expected below.
WindowResult window(int index, const char* inFrom, const char* outFrom, const char* outTo,
    const std::string& inSample, double outOfSample)
{
    WindowResult result;
    result.index = index;
    result.window = { day(inFrom), day(outFrom), day(outTo) };
    result.combination = 1;
    result.inputs = { "1" };
    result.inSampleFigure = result.inSampleNetProfit = inSample;
    result.traded = true;
    result.trading.netProfit = outOfSample;
    result.trading.trades = 3;
    result.trading.balance = 10000 + outOfSample;
    return result;
}

// 120 over 60 days in sample is 2 a day; 30 over 30 days out of sample is
// 1 a day: 0.5. A window that lost in sample has no ratio and isn't counted.
TEST(WalkResults, EfficiencyIsTheMeanRatioOfProfitsPerDay)
{
    // The third window earns 60 over 60 days, 1 a day, then loses 15 over 30 days, -0.5 a day,
    // giving -0.5. With the first window's 0.5 the mean over two windows is 0.
    const std::vector<WindowResult> windows = {
        window(1, "2024.01.01", "2024.03.01", "2024.03.31", "120", 30),
        window(2, "2024.01.31", "2024.03.31", "2024.04.30", "-50", 80),
        window(3, "2024.03.01", "2024.04.30", "2024.05.30", "60", -15),
    };
    const Efficiency efficiency = walkEfficiency(windows);
    // A mean of 0 is a real result here, so this flag is what tells it from having no ratio.
    ASSERT_TRUE(efficiency.any);
    EXPECT_EQ(efficiency.windows, 2);
    EXPECT_DOUBLE_EQ(efficiency.ratios.at(1), 0.5);
    EXPECT_DOUBLE_EQ(efficiency.ratios.at(3), -0.5);
    EXPECT_EQ(efficiency.ratios.count(2), 0u);
    EXPECT_DOUBLE_EQ(efficiency.mean, 0);

    const std::string csv = windowsCsv({ "int:Side" }, "netProfit", windows, efficiency);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
        "window,inFrom,inTo,outFrom,outTo,combination,int:Side,inSample:netProfit,"
        "inSampleNetProfit,ticks,bars,signals,netProfit,profitFactor,drawdown,trades,balance,"
        "closedAtEnd,efficiency,error");
    // The leading newline ties the match to the start of a row. The empty fields are the profit
    // factor and, at the end, the error.
    EXPECT_NE(
        csv.find("\n1,2024.01.01,2024.03.01,2024.03.01,2024.03.31,1,1,120,120,0,0,0,30.0,,0.0,"
                 "3,10030.0,0,0.5,\n"),
        std::string::npos)
        << csv;
    const nlohmann::json json = windowsJson({ "int:Side" }, windows, efficiency);
    // The array counts from 0 and windows from 1, so this is window 2, the one without a ratio.
    EXPECT_EQ(json[1]["efficiency"], nullptr);
    EXPECT_EQ(json[0]["inputs"]["Side"], 1);
    EXPECT_EQ(json[2]["outOfSample"]["figures"]["netProfit"], -15);
}

TEST(WalkResults, AShardsTablesReadBackAsWritten)
{
    WalkShard shard;
    shard.walk = "6m:1m anchored";
    // The comma, quotes and line break are the characters a CSV field must escape, and the middle
    // row has no profit either.
    shard.tables[2] = table({ "5", "", "7" }, { "", "can't, \"quoted\"\nover lines", "" });
    shard.tables[3] = table({ "1" }, { "" });
    WalkShard read;
    std::string error;
    ASSERT_TRUE(readWalkShard(walkShardText(shard), "shard.json", read, error)) << error;
    EXPECT_EQ(read.walk, shard.walk);
    // Checked before the lookups below, since indexing a map by a missing key would add an empty
    // table.
    ASSERT_EQ(read.tables.size(), 2u);
    EXPECT_EQ(resultsCsv(read.tables[2]), resultsCsv(shard.tables[2]));
    EXPECT_EQ(resultsCsv(read.tables[3]), resultsCsv(shard.tables[3]));
    EXPECT_FALSE(readWalkShard("window,combination\n", "sweep.csv", read, error));
    EXPECT_NE(error.find("sweep.csv"), std::string::npos);
}

// The last job stitches the shards with the walk-forward's own command.
TEST(WalkResults, SlurmStitchesTheShardsInsteadOfMerging)
{
    SlurmSweep sweep;
    sweep.tool = "/opt/korvane-replay";
    sweep.folder = "/home/me";
    sweep.arguments = { "--walk-forward", "6m:1m", "C", "year.hst" };
    sweep.tasks = 3;
    sweep.results = "/home/me/windows.csv";
    sweep.stitchArguments
        = { "--walk-forward", "6m:1m", "--results", "/home/me/windows.csv", "C", "year.hst" };
    const std::string script = slurmScript(sweep);
    EXPECT_EQ(script.find("korvane-replay merge"), std::string::npos) << script;
    // Each shard's file takes its name from the results path, with the shard's number put before
    // the extension: windows.csv gives windows.shard-1.csv. There is one for each of the 3 tasks,
    // in order, after the stitching arguments.
    EXPECT_NE(script.find("--results /home/me/windows.csv C year.hst --in-sample-results "
                          "/home/me/windows.shard-1.csv --in-sample-results "
                          "/home/me/windows.shard-2.csv --in-sample-results "
                          "/home/me/windows.shard-3.csv"),
        std::string::npos)
        << script;
    // The variable stays unexpanded in the script, as Slurm sets it separately for each task of
    // the array.
    EXPECT_NE(script.find("--shard \"$SLURM_ARRAY_TASK_ID/3\""), std::string::npos) << script;
}

} // namespace
