// What a sweep or a merge prints at its end.
#include "table_summary.h"

#include <gtest/gtest.h>

namespace {

ResultTable table()
{
    ResultTable table;
    table.combinations = 3;
    table.inputColumns = { "int:Fast", "string:Name" };
    table.figureColumns = { "ticks", "signals" };
    table.rows = { { 1, { "3", "a" }, { "10", "4" }, "" },
        { 2, { "4", "b" }, { "", "" }, "can't create X: no class", RowStatus::notCreated },
        { 3, { "5", "c" }, { "10", "6" }, "" } };
    return table;
}

// The heading, the ranking, the best rows, how many failed with the first
// one's inputs and reason, then the ending's lines.
TEST(TableSummary, SaysTheRankingTheBestRowsAndTheFailures)
{
    const ResultTable rows = table();
    Ranking ranking;
    std::string error;
    ASSERT_TRUE(parseRanking("signals", rows, ranking, error)) << error;
    Ending ending;
    ending.heading = "X over t.csv: 3 combinations";
    ending.lines = { "results       /tmp/r.csv" };
    // The rows as they stand: the table is ranked before.
    EXPECT_EQ(tableSummary(rows, ranking, ending),
        "X over t.csv: 3 combinations\n"
        "  ranked by     signals, highest first\n"
        "   1  Fast=3 Name=a  ticks 10 signals 4\n"
        "   2  Fast=4 Name=b  failed: can't create X: no class\n"
        "   3  Fast=5 Name=c  ticks 10 signals 6\n"
        "  failed        1 of 3, e.g. Fast=4 Name=b: can't create X: no class\n"
        "  results       /tmp/r.csv\n");

    ending.extra = { { "stopped", false } };
    const nlohmann::json json = tableSummaryJson(rows, ranking, ending);
    EXPECT_EQ(json["rank"], nlohmann::json({ { "column", "signals" }, { "ascending", false } }));
    EXPECT_EQ(json["stopped"], false);
    EXPECT_EQ(json["combinations"], 3);
}

TEST(TableSummary, SaysNothingOfFailuresWhenNoneFailed)
{
    ResultTable rows = table();
    rows.rows.erase(rows.rows.begin() + 1);
    Ranking ranking;
    std::string error;
    ASSERT_TRUE(parseRanking("ticks", rows, ranking, error)) << error;
    EXPECT_EQ(tableSummary(rows, ranking, {}).find("failed"), std::string::npos);
}

} // namespace
