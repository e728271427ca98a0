// The parts of a sweep that need no JVM, in process: reading the swept
// inputs, the grid and its shards, the results table as CSV and JSON, its
// ranking and merging, the heat map and the Slurm script.
#include "broadcast.h"
#include "cluster.h"
#include "results.h"
#include "sweep.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using Values = std::vector<std::string>;

// A row expects either the exact values or a piece of the error message. The default for error
// lets the accepted rows leave it out.
struct SweepCase {
    const char* text;
    Values values; // empty: refused
    const char* error = "";
};

TEST(Sweep, ReadsRangesAndLists)
{
    // Values are compared as text, so the rows also pin the spelling: a list keeps what was typed
    // ("1e2"), while a range writes its own numbers (1e-3 becomes "0.001", and the middle of
    // -0.2:0.2:0.2 is a clean "0.0"). A string takes no ranges, so "a:b" is one value. The range
    // over all ints has 2^32 values, a count that itself needs more than 32 bits.
    const SweepCase cases[] = {
        { "int:Fast=3:6", { "3", "4", "5", "6" } },
        { "int:Slow=10:40:10", { "10", "20", "30", "40" } },
        { "int:Slow=10:35:10", { "10", "20", "30" } }, // the last is where the steps end
        { "int:Down=3:1", { "3", "2", "1" } },
        { "int:Down=9:1:-4", { "9", "5", "1" } },
        { "int:One=7", { "7" } },
        { "int:List=5,-2,9", { "5", "-2", "9" } },
        { "double:Lots=0.1:0.5:0.1", { "0.1", "0.2", "0.3", "0.4", "0.5" } },
        { "double:Across=-0.2:0.2:0.2", { "-0.2", "0.0", "0.2" } },
        { "double:Lots=1:3", { "1", "2", "3" } },
        { "double:Tiny=1e-3:3e-3:1e-3", { "0.001", "0.002", "0.003" } },
        { "double:Lots=0.25,1e2", { "0.25", "1e2" } },
        { "string:Mode=a:b,c d", { "a:b", "c d" } },
        { "string:Empty=", { "" } },
        { "bool:Active=true,off", { "true", "off" } },
        { "int:Fast=3:1:1", {}, "int:Fast: the step 1 never goes from 3 to 1" },
        { "int:Fast=3:5:0", {}, "the step 0 never goes" },
        { "int:Fast=3:x", {}, "int:Fast: expected FIRST:LAST[:STEP] of ints" },
        { "int:Fast=1:2:3:4", {}, "int:Fast: expected FIRST:LAST[:STEP]" },
        { "int:Fast=2.5", {}, "int:Fast: \"2.5\" is no int" },
        { "int:Fast=3000000000", {}, "\"3000000000\" is no int" },
        { "int:Fast=-2147483648:2147483647", {}, "4294967296 values are too many" },
        { "double:Lots=0.1:nan", {}, "expected FIRST:LAST[:STEP] of numbers" },
        { "bool:Active=maybe", {}, "bool:Active: \"maybe\" is no bool" },
        { "long:Fast=1:2", {}, "the type \"long\" is none of int, double, string, bool" },
        { "int:=1:2", {}, "expected TYPE:NAME=" },
        { "Fast=1:2", {}, "Fast=1:2: the type comes first, e.g. --sweep int:Fast=1:2" },
        { "int:Fast", {}, "expected TYPE:NAME=" },
    };
    for (const SweepCase& test : cases) {
        SweepAxis axis;
        std::string error;
        const bool read = parseSweep(test.text, axis, error);
        // Whether a text should be read follows from the row's values. "string:Empty=" counts as
        // accepted, because its list holds one value, the empty string.
        EXPECT_EQ(read, !test.values.empty()) << test.text << ": " << error;
        if (read)
            EXPECT_EQ(axis.values, test.values) << test.text;
        else
            EXPECT_NE(error.find(test.error), std::string::npos) << test.text << ": " << error;
    }
}

// Reads an axis that the calling test takes for granted. It uses EXPECT_TRUE because gtest's
// ASSERT macros return without a value and so don't compile in a function that returns one; after
// a failure the test goes on with whatever was read.
SweepAxis axis(const std::string& text)
{
    SweepAxis read;
    std::string error;
    EXPECT_TRUE(parseSweep(text, read, error)) << error;
    return read;
}

// Nested loops in the order given: the last axis fastest.
TEST(Sweep, GridHoldsEveryCombinationOnceInTheOrderGiven)
{
    SweepGrid grid;
    std::string error;
    ASSERT_TRUE(
        grid.define({ axis("int:A=1:3"), axis("string:B=x,y"), axis("bool:C=true,false") }, error));
    // 3 * 2 * 2 values. The size is asserted because the calls below ask for combinations up to
    // 12.
    ASSERT_EQ(grid.size(), 12);
    // Combinations count from 1. With C fastest, number c stands for c - 1 = 4a + 2b + c', each a
    // position on its axis: 12 gives 11 = 4*2 + 2*1 + 1, the last value of all three.
    EXPECT_EQ(grid.values(1), (Values { "1", "x", "true" }));
    EXPECT_EQ(grid.values(2), (Values { "1", "x", "false" }));
    EXPECT_EQ(grid.values(3), (Values { "1", "y", "true" }));
    EXPECT_EQ(grid.values(12), (Values { "3", "y", "false" }));
    // The set drops duplicates, so 12 entries after 12 insertions mean that no combination came
    // twice.
    std::set<Values> seen;
    for (long c = 1; c <= grid.size(); ++c)
        seen.insert(grid.values(c));
    EXPECT_EQ(seen.size(), 12u);

    SweepGrid none;
    ASSERT_TRUE(none.define({}, error));
    EXPECT_EQ(none.size(), 1); // the fixed inputs alone: one combination
    // The name alone has to be unique: A as an int and A as a double still clash.
    EXPECT_FALSE(grid.define({ axis("int:A=1:2"), axis("double:A=1,2") }, error));
    EXPECT_EQ(error, "A is swept twice");
    // Each axis passes parseSweep on its own with 10000 values; it is their product that goes over
    // the limit.
    EXPECT_FALSE(grid.define({ axis("int:A=1:10000"), axis("int:B=1:10000") }, error)); // 10^8
    EXPECT_NE(error.find("more than 10000000 combinations"), std::string::npos) << error;
}

// Slices as equal as can be, in order, covering the grid once, for grids
// smaller than, equal to and larger than the number of shards.
TEST(Sweep, ShardsSliceTheGridEquallyAndWhole)
{
    for (long combinations : { 0L, 1L, 7L, 30L, 31L, 1000L, 9'999'999L })
        for (long count : { 1L, 2L, 3L, 7L, 8L, 64L }) {
            // The start values are the opposite extremes, so the first slice replaces both unless
            // it is itself that extreme.
            long next = 1, smallest = combinations, largest = 0;
            for (long k = 1; k <= count; ++k) {
                long first, last;
                // The range is 1-based and includes both ends, so its size is last - first + 1,
                // and an empty shard has last = first - 1. Seven combinations over three shards
                // make slices of 3, 2 and 2 in some order.
                shardRange({ k, count }, combinations, first, last);
                // Each slice has to start right after the one before, which rules out gaps and
                // overlaps. This holds for empty slices too.
                EXPECT_EQ(first, next) << k << "/" << count << " of " << combinations;
                smallest = std::min(smallest, last - first + 1);
                largest = std::max(largest, last - first + 1);
                next = last + 1;
            }
            // One past the last slice is one past the grid, so nothing is left over at the end.
            EXPECT_EQ(next, combinations + 1) << count << " of " << combinations;
            EXPECT_LE(largest - smallest, 1) << count << " of " << combinations;
        }
    // A shard is K/N with 1 <= K <= N, and the whole text has to match: a missing or a third
    // number is refused.
    const struct {
        const char* text;
        bool good;
    } texts[] = { { "1/1", true }, { "3/8", true }, { "8/8", true }, { "0/8", false },
        { "9/8", false }, { "1/0", false }, { "-1/2", false }, { "2", false }, { "a/b", false },
        { "1/2/3", false } };
    for (const auto& text : texts) {
        Shard shard;
        std::string error;
        EXPECT_EQ(parseShard(text.text, shard, error), text.good) << text.text;
    }
}

// The table most tests below share: a grid of three Fast by two Mode values, in grid order, so
// that rows[i] is combination i + 1. It holds the awkward cases on purpose: a tie in netProfit (1
// and 3), a number in exponent form (6), commas and quotes in an input, and a failed row (4) with
// empty figures and a reason of two lines. Changing a row changes the expected results of several
// tests.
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

// Reduces a table to its combination numbers in row order, which is all the ranking test needs to
// compare.
std::vector<long> order(const ResultTable& table)
{
    std::vector<long> combinations;
    for (const ResultRow& row : table.rows)
        combinations.push_back(row.combination);
    return combinations;
}

// Compares the rows in order, then the grid size and the columns. The table's source and the rows'
// status are left out, so a difference in those goes unnoticed.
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
    // A field with a comma or quotes is wrapped in quotes and its own quotes are doubled, while
    // plain fields stay bare. The comma at the end is there because the error column is empty.
    EXPECT_NE(csv.find("2,6,3,\"b, \"\"quoted\"\"\",100,0:100,-4,\n"), std::string::npos) << csv;
    ResultTable read;
    std::string error;
    ASSERT_TRUE(readResultsCsv(csv, "t.csv", read, error)) << error;
    EXPECT_TRUE(sameRows(read, table));
    // Writing the table that was read gives the same bytes, so figures such as "1e-3" keep their
    // spelling.
    EXPECT_EQ(resultsCsv(read), csv);
    // Turns every line end into CRLF, including the one inside the quoted error. The reader has to
    // take the first kind as the end of a row and leave the second alone.
    std::string crlf;
    for (char c : csv)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_TRUE(readResultsCsv(crlf, "t.csv", read, error)) << error;
    // The table still held the rows of the first reading, whose error has a bare "\n", so this
    // also shows that a new reading replaces the old rows.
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
    // Const, so that [] can't insert a null for a missing key; otherwise the check for a null
    // figure below would pass even if the key weren't there.
    const json rows = resultsJson(sampleTable());
    EXPECT_EQ(rows["combinations"], 6);
    // Input names lose their type prefix, and the type decides the JSON value: Fast is the number
    // 3, Mode a string. "-1:2 0:97 1:1" becomes an object from answer to count, whose keys are
    // strings, as JSON requires.
    EXPECT_EQ(rows["rows"][0], json::parse(R"({"combination": 1, "inputs": {"Fast": 3,
        "Mode": "a"}, "ticks": 100, "answers": {"-1": 2, "0": 97, "1": 1}, "netProfit": 12.5,
        "error": null})"));
    // The failed row's empty figure becomes null, which can't be mistaken for a count of 0.
    EXPECT_EQ(rows["rows"][3]["ticks"], nullptr);
    EXPECT_EQ(rows["rows"][3]["error"], "init: need 0 < Fast\nat line 2");
    EXPECT_EQ(rows["rows"][5]["netProfit"], 0.001);
}

TEST(Results, RanksBestFirstWithTiesInGridOrderAndFailuresLast)
{
    // Without a suffix the highest comes first. For netProfit that is 30 (5), 12.5 (1 and 3),
    // 0.001 (6), -4 (2); with ":asc" this turns round, but the tie stays 1 before 3. The failed
    // row 4 is last either way because its figure is empty. Ranked by an input, which it does
    // have, it takes its normal place, as in the "Fast" and "Mode" cases.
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

// Cuts a table into count shards and sends each through CSV, as separate runs would. The parts
// come last shard first: for three shards of the sample, parts[0] has combinations 5 and 6,
// parts[1] has 3 and 4, parts[2] has 1 and 2. The merge tests below rely on these positions.
std::vector<ResultTable> shards(const ResultTable& table, long count)
{
    std::vector<ResultTable> parts;
    for (long k = count; k >= 1; --k) { // in any order
        long first, last;
        shardRange({ k, count }, table.combinations, first, last);
        // Copying first keeps the columns, so a shard without rows still writes a full header. The
        // grid size stands in each row's second field, so such a shard's CSV has no row to carry
        // it.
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
    // Nine shards of six combinations leave three of them empty; four give slices of unequal size.
    for (long count : { 1L, 2L, 4L, 6L, 9L }) {
        ResultTable merged;
        ASSERT_TRUE(mergeTables(shards(sampleTable(), count), merged, error)) << error;
        rankRows(merged, ranking);
        // Comparing the CSV text covers the order of the rows as well as their contents.
        EXPECT_EQ(resultsCsv(merged), resultsCsv(whole)) << count << " shards";
    }
}

TEST(Results, MergeRefusesShardsThatDontMakeOneGrid)
{
    std::string error;
    ResultTable merged;
    std::vector<ResultTable> parts = shards(sampleTable(), 3);

    // Leaves out the middle shard, so the message has to name 3 and 4.
    std::vector<ResultTable> missing = { parts[0], parts[2] };
    EXPECT_FALSE(mergeTables(missing, merged, error));
    EXPECT_EQ(
        error, "2 of the 6 combinations are in none of the results (3, 4): a shard is missing");

    // parts[1] comes twice, and 3 is the lower of its two combinations.
    std::vector<ResultTable> twice = { parts[0], parts[1], parts[2], parts[1] };
    EXPECT_FALSE(mergeTables(twice, merged, error));
    EXPECT_EQ(error, "combination 3 is in more than one of the results");

    // A copy, so that the changed column and the sources don't leak into the next case. The
    // sources are the names the message uses for the two tables.
    std::vector<ResultTable> otherColumns = parts;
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

// A temporary folder for one test. The destructor removes it with everything in it, also when a
// failed ASSERT returns from the test early.
struct Folder {
    Folder()
    {
        // An array rather than a pointer to a literal, because mkdtemp writes the name it chose
        // over the X's.
        char pattern[] = "/tmp/korvane-sweep-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder()
    {
        fs::remove_all(path);
    }
    fs::path write(const std::string& name, const std::string& text) const
    {
        // The stream is a temporary, closed at the end of this statement, so the text is on file
        // before the path is handed out. Binary mode keeps line ends as given.
        std::ofstream(path / name, std::ios::binary) << text;
        return path / name;
    }
    fs::path path;
};

TEST(Cluster, ArgumentsLoseTheDroppedOptionsInBothForms)
{
    // An option with a value goes along with it, whether the value is the next argument or follows
    // "=". A flag such as "--json" goes alone. After "--" nothing is an option any more, so the
    // last "--json" has to stay.
    const std::vector<std::string> arguments
        = { "--int", "A=1", "--results", "r.csv", "--results=s.csv", "--json", "--sweep",
              "int:B=1:3", "--chart=h.svg", "Class", "--", "--json" };
    EXPECT_EQ(argumentsWithout(arguments, { "--results", "--chart" }, { "--json" }),
        (std::vector<std::string> {
            "--int", "A=1", "--sweep", "int:B=1:3", "Class", "--", "--json" }));
    EXPECT_EQ(shellWord("plain/path-1.csv"), "plain/path-1.csv");
    // Nothing can be escaped inside single quotes, so the word closes them, adds \' and opens them
    // again. The quotes also keep $HOME from being expanded.
    EXPECT_EQ(shellWord("it's $HOME"), "'it'\\''s $HOME'");
    // Without the quotes an empty argument would vanish from the command line.
    EXPECT_EQ(shellWord(""), "''");
}

// sbatch splits an "#SBATCH" line at blanks and knows only double quotes
// and backslashes; --output reads "%" as the start of a pattern.
TEST(Cluster, OutputFileNamesHoldBlanksQuotesAndPercents)
{
    const struct {
        const char* path;
        const char* line;
    } cases[] = {
        { "/data/sweep.shard-%a.log", "/data/sweep.shard-%a.log" },
        { "/my data/sweep", "\"/my data/sweep\"" },
        { "/a \"b\" \\c", "\"/a \\\"b\\\" \\\\c\"" },
        { "it's", "\"it's\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sbatchWord(c.path), c.line) << c.path;
    // A literal percent sign is doubled so that it isn't read as a pattern.
    EXPECT_EQ(slurmFileName("/runs/100%/sweep"), "/runs/100%%/sweep");
    SlurmSweep sweep;
    sweep.tool = "/opt/korvane-replay";
    sweep.folder = "/home/me";
    sweep.results = "/home/me/my runs/at 5%/sweep.csv";
    const std::string script = slurmScript(sweep);
    // Only the percent sign from the path is doubled; the script's own "%a" stays single, since
    // Slurm has to replace it with the task's number.
    EXPECT_NE(script.find("\n#SBATCH --output=\"/home/me/my runs/at 5%%/sweep.shard-%a.log\"\n"),
        std::string::npos)
        << script;
    // The merge's log is named in a shell command, not in an "#SBATCH" line, so the same path gets
    // single quotes, with its percent sign still doubled.
    EXPECT_NE(script.find("--output='/home/me/my runs/at 5%%/sweep.merge.log'"), std::string::npos)
        << script;
}

// The script as bash reads it, run by hand (it submits itself as the array,
// then the merge once) and as task 2 of the array, with an sbatch and a tool
// that record how they were called.
TEST(Cluster, SlurmScriptSubmitsItselfAndTheMergeOnceAndRunsItsShard)
{
    Folder folder;
    const fs::path record = folder.path / "calls";
    // Writes one line per call with each argument in brackets, so that the checks below see where
    // one argument ends and the next starts. The record's path stands unquoted in the script and
    // must not contain blanks.
    const std::string recorder = "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> "
        + record.string() + "\necho >> " + record.string() + "\n";
    // The blank in the name is deliberate: the script works only if it quotes the tool wherever it
    // calls it.
    const fs::path tool = folder.write("korvane replay", recorder);
    // sbatch --parsable answers "JOB;CLUSTER".
    folder.write("sbatch", recorder + "echo '77;main'\n");
    // Files written through a stream aren't executable, and both are run as commands.
    fs::permissions(tool, fs::perms::owner_all);
    fs::permissions(folder.path / "sbatch", fs::perms::owner_all);
    SlurmSweep sweep;
    sweep.tool = tool.string();
    sweep.folder = folder.path.string();
    sweep.arguments = { "--sweep", "string:Mode=a b,c", "Class", "ticks.csv", "-j", "4" };
    sweep.tasks = 3;
    sweep.cpusPerTask = 4;
    sweep.results = (folder.path / "out" / "sweep.csv").string();
    sweep.mergeArguments = { "--rank", "netProfit" };
    const std::string script = slurmScript(sweep);
    EXPECT_NE(script.find("\n#SBATCH --array=1-3\n#SBATCH --cpus-per-task=4\n"), std::string::npos)
        << script;
    const fs::path file = folder.write("sweep.sbatch", script);
    // With -n bash only parses the script, so a syntax error shows up before anything is run.
    ASSERT_EQ(system(("bash -n " + file.string()).c_str()), 0) << script;
    // Starting in / shows that the script doesn't depend on the caller's folder. The test's folder
    // comes first in PATH so that "sbatch" finds the recorder and not a real one.
    const std::string path = "cd / && PATH=" + folder.path.string() + ":$PATH ";
    ASSERT_EQ(
        system((path + "bash " + file.string() + " > " + (folder.path / "said").string()).c_str()),
        0)
        << script;
    // These two variables are what Slurm sets in a task of an array; with them the script has to
    // run its shard instead of submitting.
    ASSERT_EQ(
        system(
            (path + "SLURM_ARRAY_JOB_ID=77 SLURM_ARRAY_TASK_ID=2 bash " + file.string()).c_str()),
        0)
        << script;
    std::ifstream calls(record);
    std::string line;
    const std::string out = (folder.path / "out").string();
    std::getline(calls, line);
    EXPECT_EQ(line, "[--parsable][" + file.string() + "]");
    std::getline(calls, line);
    // "77;main" has to be cut to 77 for the dependency, and afterok holds the merge back until the
    // array has succeeded. What follows --wrap is one argument holding a shell command, hence the
    // quotes around the tool inside it. The shard files are listed one by one, from 1 to the
    // number of tasks.
    EXPECT_EQ(line,
        "[--parsable][--job-name=korvane-sweep-merge][--dependency=afterok:77][--output=" + out
            + "/sweep.merge.log][--chdir=" + folder.path.string() + "][--wrap=exec '"
            + tool.string() + "' merge --results " + out + "/sweep.csv --rank netProfit " + out
            + "/sweep.shard-1.csv " + out + "/sweep.shard-2.csv " + out + "/sweep.shard-3.csv]");
    std::getline(calls, line);
    // "a b,c" arrives as one argument. Task 2 of 3 becomes "--shard 2/3", and its results go to a
    // file of its own, so that tasks don't overwrite each other.
    EXPECT_EQ(line,
        "[--sweep][string:Mode=a b,c][Class][ticks.csv][-j][4][--shard][2/3][--results][" + out
            + "/sweep.shard-2.csv]");
    // Three calls in all: the array task must not submit anything again.
    EXPECT_FALSE(std::getline(calls, line)) << line;
    std::ifstream said(folder.path / "said");
    // Both jobs have the number 77 because the recording sbatch gives the same answer to each
    // call.
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(said), {})
                  .find("job 77 and its merge as job 77"),
        std::string::npos);
}

TEST(Sweep, ProgressLineSaysDoneRateAndTimeLeft)
{
    // The bar follows the share passed in, not the count: 0.25 of 30 places is 7.5, so 7 are
    // filled, where 12/60 would give 6.
    EXPECT_EQ(sweepProgress(12, 60, 0.25, 3.24e6, 65),
        "[#######.......................] 12/60 combinations, 3.2 M ticks/s, 1:05 left");
    // A negative time left means that it isn't known yet.
    EXPECT_EQ(sweepProgress(0, 60, 0, 0, -1),
        "[..............................] 0/60 combinations, 0 ticks/s, time left unknown");
    // Rates below a million are written out in full. 3725.4 seconds are 1 hour, 2 minutes and 5
    // seconds; hours appear only when there are some, as the 1:05 above shows.
    EXPECT_EQ(sweepProgress(60, 60, 1, 5e5, 3725.4),
        "[##############################] 60/60 combinations, 500000 ticks/s, 1:02:05 left");
}

} // namespace

namespace {

// Every consumer sees every row once and in order, however fast each is,
// and one that leaves early holds up neither the reader nor the others.
TEST(Broadcast, EveryConsumerGetsEveryRowInOrder)
{
    constexpr long rows = 100'000;
    constexpr int consumers = 4;
    RowBroadcast broadcast(consumers);
    std::vector<long> seen(consumers, 0);
    std::vector<bool> inOrder(consumers, true);
    std::vector<std::thread> threads;
    // The thread takes c by value, because the loop goes on changing it while the threads run.
    for (int c = 0; c < consumers; ++c)
        threads.emplace_back([&, c] {
            while (const std::vector<FedRow>* chunk = broadcast.next(c)) {
                // Lines count from 0, so seen[c] is both the number of rows read and the line
                // expected next. After a mismatch && no longer reaches the ++, so the count stops
                // there as well.
                for (const FedRow& row : *chunk)
                    inOrder[c] = inOrder[c] && row.line == seen[c]++;
                broadcast.done(c);
                // Makes consumer 1 slow now and then: it sleeps when its count is past a multiple
                // of 20000 by less than a chunk.
                if (c == 1 && seen[c] % 20000 < static_cast<long>(RowBroadcast::chunkRows))
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // Consumer 3 leaves between chunks, after the one that takes it past 10000 rows,
                // and has called done for that chunk first.
                if (c == 3 && seen[c] > 10000) {
                    broadcast.leave(c);
                    return;
                }
            }
        });
    long line = 0;
    while (line < rows) {
        std::vector<FedRow>* chunk = broadcast.chunkToFill();
        ASSERT_NE(chunk, nullptr);
        // Fills up to a whole chunk; the last one may be shorter when the rows run out, and is
        // published all the same.
        while (line < rows && chunk->size() < RowBroadcast::chunkRows)
            chunk->push_back({ Row {}, 0, line++ });
        broadcast.publish();
    }
    // Has to come before the joins: consumers 0 to 2 end their loops only when next returns null.
    broadcast.finish();
    for (std::thread& thread : threads)
        thread.join();
    // Consumer 3 is left out because it stopped early; only the order of what it did read is
    // checked, below.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(seen[c], rows) << c;
        EXPECT_TRUE(inOrder[c]) << c;
    }
    EXPECT_TRUE(inOrder[3]);
}

// With every consumer gone the reader is told to stop rather than wait.
TEST(Broadcast, ReaderStopsWhenNoConsumerIsLeft)
{
    RowBroadcast broadcast(2);
    broadcast.leave(0);
    broadcast.leave(1);
    // No other thread is running that could wake this one, so waiting for a free chunk would hang
    // the test.
    EXPECT_EQ(broadcast.chunkToFill(), nullptr);
}

} // namespace
