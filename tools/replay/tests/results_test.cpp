// A sweep's table: CSV written and read back, JSON, its ranking and the
// merge of shards' tables.
#include "results.h"
#include "sweep.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Six combinations of a 3 by 2 grid, with cells kept as text just as the CSV holds them. The rows
// carry the edge cases the tests below count on: a comma and quotes in an input, 12.5 twice for a
// tie, "1e-3" for a number that sorts wrongly as text, and combination 4, which failed and so has
// empty figures and a reason with a line break in it. Expected strings and orders below depend on
// these values.
ResultTable sampleTable()
{
    ResultTable table;
    table.combinations = 6;
    table.inputColumns = { "int:Fast", "string:Mode" };
    table.figureColumns = { "ticks", "answers", "netProfit" };
    table.rows = {
        { 1, { "3", "a" }, { "100", "-1:2 0:97 1:1", "12.5" }, "" },
        { 2, { "3", "b, \"quoted\"" }, { "100", "0:100", "-4" }, "" },
        { 3, { "4", "a" }, { "100", "0:99 1:1", "12.5" }, "" },
        { 4, { "4", "b, \"quoted\"" }, { "", "", "" }, "init: need 0 < Fast\nat line 2" },
        { 5, { "5", "a" }, { "100", "0:100", "30" }, "" },
        { 6, { "5", "b, \"quoted\"" }, { "100", "0:100", "1e-3" }, "" },
    };
    return table;
}

std::vector<long> order(const ResultTable& table)
{
    std::vector<long> combinations;
    for (const ResultRow& row : table.rows)
        combinations.push_back(row.combination);
    return combinations;
}

// Cells are compared as text, so "1e-3" and "0.001" would differ. The row counts are checked first
// because the loop indexes both tables by the same i. The source field is left out of the
// comparison.
bool sameRows(const ResultTable& a, const ResultTable& b)
{
    if (a.rows.size() != b.rows.size())
        return false;
    for (size_t i = 0; i < a.rows.size(); ++i)
        if (a.rows[i].combination != b.rows[i].combination || a.rows[i].inputs != b.rows[i].inputs
            || a.rows[i].figures != b.rows[i].figures || a.rows[i].error != b.rows[i].error)
            return false;
    return a.combinations == b.combinations && a.inputColumns == b.inputColumns
        && a.figureColumns == b.figureColumns;
}

// Quotes, separators and line ends in inputs and reasons survive the trip.
TEST(Results, CsvReadsBackAsWritten)
{
    const ResultTable table = sampleTable();
    const std::string csv = resultsCsv(table);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
        "combination,of,int:Fast,string:Mode,ticks,answers,netProfit,error");
    // The comma and quotes force quoting, with inner quotes doubled. The comma at the end stands
    // before an empty error field.
    EXPECT_NE(csv.find("2,6,3,\"b, \"\"quoted\"\"\",100,0:100,-4,\n"), std::string::npos) << csv;
    ResultTable read;
    std::string error;
    ASSERT_TRUE(readResultsCsv(csv, "t.csv", read, error)) << error;
    EXPECT_TRUE(sameRows(read, table));
    EXPECT_EQ(resultsCsv(read), csv);
    // Every line end is changed, including the one inside the quoted reason of combination 4.
    // Those between rows must still be taken as row ends, while the quoted one keeps its "\r".
    std::string crlf;
    for (char c : csv)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The table still holds the first reading's rows, so index 3 shows the new reason only if
    // reading replaces the rows and doesn't append to them.
    ASSERT_TRUE(readResultsCsv(crlf, "t.csv", read, error)) << error;
    EXPECT_EQ(read.rows[3].error, "init: need 0 < Fast\r\nat line 2"); // inside quotes, as it is
}

TEST(Results, CsvThatIsNoSweepsIsRefusedWithItsLine)
{
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        { "time,bid,ask\n", "t.csv:1: not the results of a sweep" },
        { "", "t.csv:1: not the results of a sweep" },
        { "combination,of,int:A,ticks,error\n1,2,3,4\n",
            "t.csv:2: 4 fields where the header has 5" },
        { "combination,of,int:A,ticks,error\n1,2,3,4,\n3,2,3,4,\n",
            "t.csv:3: expected a combination from 1 to its grid's size" },
        { "combination,of,int:A,ticks,error\n1,2,3,4,\n2,3,3,4,\n",
            "t.csv:3: a grid of 3 after one of 2" },
        { "combination,of,string:A,ticks,error\n1,1,\"open,4,\n", "t.csv:2: a quoted field" },
        { "combination,of,string:A,ticks,error\n1,1,\"a\"b,4,\n", "t.csv:2: a quoted field" },
    };
    for (const auto& test : cases) {
        ResultTable table;
        std::string error;
        EXPECT_FALSE(readResultsCsv(test.text, "t.csv", table, error)) << test.text;
        EXPECT_NE(error.find(test.error), std::string::npos) << error;
    }
}

TEST(Results, JsonHasNumbersAsNumbersAndAnswersAsAnObject)
{
    // Input names lose their type, "int:Fast" becoming "Fast", and "-1:2 0:97 1:1" becomes an
    // object from answer to count. Empty figures and an empty error become null.
    const json rows = resultsJson(sampleTable());
    EXPECT_EQ(rows["combinations"], 6);
    EXPECT_EQ(rows["rows"][0], json::parse(R"({"combination": 1, "inputs": {"Fast": 3,
        "Mode": "a"}, "ticks": 100, "answers": {"-1": 2, "0": 97, "1": 1}, "netProfit": 12.5,
        "error": null})"));
    EXPECT_EQ(rows["rows"][3]["ticks"], nullptr);
    EXPECT_EQ(rows["rows"][3]["error"], "init: need 0 < Fast\nat line 2");
    EXPECT_EQ(rows["rows"][5]["netProfit"], 0.001);
}

TEST(Results, RanksBestFirstWithTiesInGridOrderAndFailuresLast)
{
    // Without a direction the highest comes first. Combination 4 is last both ways by netProfit,
    // where its cell is empty, but by Fast it ranks with its input of 4, ahead of 1 and 2.
    const struct {
        const char* rank;
        std::vector<long> order;
    } cases[] = {
        { "netProfit", { 5, 1, 3, 6, 2, 4 } }, // 12.5 twice: 1 before 3; "1e-3" as a number
        { "netProfit:desc", { 5, 1, 3, 6, 2, 4 } }, { "netProfit:asc", { 2, 6, 1, 3, 5, 4 } },
        { "Fast", { 5, 6, 3, 4, 1, 2 } }, { "int:Fast:asc", { 1, 2, 3, 4, 5, 6 } },
        { "Mode", { 2, 4, 6, 1, 3, 5 } }, // text, not numbers
    };
    for (const auto& test : cases) {
        ResultTable table = sampleTable();
        // Reversed, 3 comes before 1, so a sort that merely kept tied rows as they came would
        // fail.
        std::reverse(table.rows.begin(), table.rows.end()); // the order rows came in is no help
        Ranking ranking;
        std::string error;
        ASSERT_TRUE(parseRanking(test.rank, table, ranking, error)) << error;
        rankRows(table, ranking);
        EXPECT_EQ(order(table), test.order) << test.rank;
    }
    Ranking ranking;
    std::string error;
    EXPECT_FALSE(parseRanking("profit", sampleTable(), ranking, error));
    EXPECT_EQ(error,
        "--rank profit: no such column (the columns, nearest first: netProfit, Fast, Mode, ticks, "
        "answers)");
}

// Cuts the table into count parts, last shard first, and sends each through CSV as separate runs
// would. With 9 shards for 6 combinations some parts have no rows, and their CSV is a header alone
// that can't tell the grid's size, which stands only in the rows.
std::vector<ResultTable> shards(const ResultTable& table, long count)
{
    std::vector<ResultTable> parts;
    for (long k = count; k >= 1; --k) { // in any order
        long first, last;
        shardRange({ k, count }, table.combinations, first, last);
        // Copying the whole table keeps the columns and the grid's size; only the rows are chosen
        // anew, with both ends of the range included.
        ResultTable part = table;
        part.rows.clear();
        for (const ResultRow& row : table.rows)
            if (row.combination >= first && row.combination <= last)
                part.rows.push_back(row);
        std::string error;
        ResultTable read;
        EXPECT_TRUE(readResultsCsv(resultsCsv(part), "shard", read, error)) << error;
        parts.push_back(read);
    }
    return parts;
}

// Merged shards, through their CSV, rank to the very table of one run,
// whatever the number of shards (more than combinations leaves some empty).
TEST(Results, MergedShardsGiveTheWholeTable)
{
    Ranking ranking;
    std::string error;
    ResultTable whole = sampleTable();
    ASSERT_TRUE(parseRanking("netProfit", whole, ranking, error));
    rankRows(whole, ranking);
    for (long count : { 1L, 2L, 4L, 6L, 9L }) {
        ResultTable merged;
        ASSERT_TRUE(mergeTables(shards(sampleTable(), count), merged, error)) << error;
        // Comparing CSV text makes row order count, so the merged table is ranked as the whole one
        // was.
        rankRows(merged, ranking);
        EXPECT_EQ(resultsCsv(merged), resultsCsv(whole)) << count << " shards";
    }
}

TEST(Results, MergeRefusesShardsThatDontMakeOneGrid)
{
    std::string error;
    ResultTable merged;
    // The parts come last shard first: parts[0] has combinations 5 and 6, parts[1] has 3 and 4,
    // parts[2] has 1 and 2.
    std::vector<ResultTable> parts = shards(sampleTable(), 3);

    std::vector<ResultTable> missing = { parts[0], parts[2] };
    EXPECT_FALSE(mergeTables(missing, merged, error));
    EXPECT_EQ(
        error, "2 of the 6 combinations are in none of the results (3, 4): a shard is missing");

    // Both 3 and 4 are repeated here; the message names the first.
    std::vector<ResultTable> twice = { parts[0], parts[1], parts[2], parts[1] };
    EXPECT_FALSE(mergeTables(twice, merged, error));
    EXPECT_EQ(error, "combination 3 is in more than one of the results");

    std::vector<ResultTable> otherColumns = parts;
    // The message tells the tables apart by their source, so both get one.
    otherColumns[0].source = "a.csv";
    otherColumns[1].source = "b.csv";
    otherColumns[1].figureColumns[2] = "trades";
    EXPECT_FALSE(mergeTables(otherColumns, merged, error));
    EXPECT_EQ(error.substr(0, error.find(':')), "b.csv has other columns than a.csv") << error;
    EXPECT_NE(error.find("trades"), std::string::npos) << error;

    std::vector<ResultTable> otherGrid = parts;
    otherGrid[2].combinations = 7;
    EXPECT_FALSE(mergeTables(otherGrid, merged, error));
    EXPECT_NE(error.find("grid of 7 combinations"), std::string::npos) << error;
}

} // namespace
