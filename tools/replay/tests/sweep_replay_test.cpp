// A sweep of korvane-replay against the real library and JVM: its rows
// against single runs, shards through GNU parallel merged, and what it
// refuses; every worker's log without a JNI warning.
#include "replay_rig.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace {

class Sweep : public Replay {
protected:
    void SetUp() override
    {
        Replay::SetUp();
        ticks = folder / "ticks.csv";
        ASSERT_EQ(
            runProgram(KORVANE_TICKS, { "20000", "--seed", "7", "--out", ticks.string() }, folder)
                .status,
            0);
    }

    // 4 x 2 x 3 combinations with a fixed input, traded: refused inputs
    // (Period -1), a failing init (Mode broken), failures during the run
    // (Mode late).
    const std::vector<std::string> grid = { "--trade", "--bool", "Strict=true", "--sweep",
        "int:Period=-1,0,2,3", "--sweep", "double:Scale=0.5:2:1.5", "--sweep",
        "string:Mode=a,late,broken", "--get", "double:Score", "--timeframe", "M5" };

    fs::path ticks;
};

// Each row is what a run of its own with those inputs answers: ticks, bars,
// every answer, the property read back (to the last bit), the failure. Two
// processes of up to ten combinations side by side, so rows can't pass for
// each other's.
TEST_F(Sweep, RowsAreThoseOfSingleRuns)
{
    const Outcome swept
        = replay(words({ grid, { "-j", "2", "--json", "replayfixtures/Tuned", ticks.string() } }));
    // Some combinations fail on purpose: the sweep says so by its status.
    ASSERT_EQ(swept.status, 4) << swept.err;
    EXPECT_EQ(swept.summary()["status"], 4);
    EXPECT_NE(swept.summary()["error"].get<std::string>().find(" of 24 combinations failed"),
        std::string::npos);
    const json table = swept.summary();
    EXPECT_EQ(table["combinations"], 24);
    EXPECT_EQ(table["processes"], 3); // batches of 8
    ASSERT_EQ(table["rows"].size(), 24u);
    std::set<long> combinations;
    for (const json& row : table["rows"]) {
        combinations.insert(row["combination"].get<long>());
        const json& inputs = row["inputs"];
        const std::vector<std::string> single = { "--json", "--trade", "--bool", "Strict=true",
            "--int", "Period=" + inputs["Period"].dump(), "--double",
            "Scale=" + inputs["Scale"].dump(), "--string",
            "Mode=" + inputs["Mode"].get<std::string>(), "--get", "double:Score", "--timeframe",
            "M5", "replayfixtures/Tuned", ticks.string() };
        fs::remove_all(terminal);
        const Outcome run = replay(single);
        const std::string what = row.dump();
        // Refused inputs end a single run; a failed init is only said (and
        // ends it with the status of failed calls), where a sweep stops the
        // combination there: no figures, the reason.
        if (inputs["Period"] == -1 || inputs["Mode"] == "broken") {
            EXPECT_EQ(run.status, inputs["Period"] == -1 ? 3 : 4) << what;
            EXPECT_EQ(row["ticks"], nullptr) << what;
            const std::string reason = inputs["Period"] == -1
                ? "IllegalArgumentException: Period must not be negative, got -1"
                : "IllegalStateException: Mode broken can't start";
            EXPECT_NE(row["error"].get<std::string>().find(reason), std::string::npos) << what;
            EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
            continue;
        }
        ASSERT_EQ(run.status, inputs["Mode"] == "late" ? 4 : 0) << run.err;
        const json summary = run.summary();
        EXPECT_EQ(row["ticks"], summary["ticks"]) << what;
        EXPECT_EQ(row["bars"], summary["bars"]) << what;
        EXPECT_EQ(row["answers"], summary["answers"]) << what;
        EXPECT_EQ(row["Score"], summary["properties"]["double:Score"]) << what; // to the last bit
        const json& report = summary["report"];
        EXPECT_EQ(row["netProfit"], report["netProfit"]) << what;
        EXPECT_EQ(row["profitFactor"], report["profitFactor"]) << what;
        EXPECT_EQ(row["drawdown"], report["maximalDrawdown"]) << what;
        EXPECT_EQ(row["trades"], report["trades"]) << what;
        if (inputs["Mode"] == "late") {
            EXPECT_NE(row["error"].get<std::string>().find("late at tick 20000"), std::string::npos)
                << what;
            EXPECT_NE(run.err.find("late at tick 20000"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(row["error"], nullptr) << what;
        }
    }
    EXPECT_EQ(combinations.size(), 24u);
}

// A history file's bars made into four ticks each, traded with a spread
// and a commission by the sample expert: each combination's whole report is
// a single run's, so the bars' ticks reach every slot as they reach one
// expert. The library is named as a user names it, relative to where the
// sweep runs, though its workers run in folders of their own.
TEST_F(Sweep, TradedHistoryRowsAreThoseOfSingleRuns)
{
    const fs::path history = folder / "EURUSD60.hst";
    ASSERT_EQ(
        runProgram(KORVANE_TICKS,
            { "1500", "--hst", "--period", "60", "--seed", "5", "--out", history.string() }, folder)
            .status,
        0);
    const auto sample = [&](const std::vector<std::string>& arguments) {
        const Outcome run = runProgram(KORVANE_REPLAY,
            words({ { "--classpath", SAMPLES_JAR, "--jvm-option=-Xcheck:jni", "--terminal-dir",
                        terminal.string(), "--json", "--model", "ohlc", "--trade", "--commission",
                        "7", "--lots", "0.3" },
                arguments, { "korvane/samples/MovingAverageCross", history.string() } }),
            folder);
        EXPECT_EQ(run.err.find("WARNING"), std::string::npos) << run.err;
        return run;
    };
    const Outcome swept = sample({ "--sweep", "int:FastPeriod=3,5", "--sweep",
        "int:SlowPeriod=10,20", "-j", "1", "--library", fs::relative(KORVANE_LIBRARY).string() });
    ASSERT_EQ(swept.status, 0) << swept.err;
    const json table = swept.summary();
    ASSERT_EQ(table["rows"].size(), 4u);
    for (const json& row : table["rows"]) {
        const json& inputs = row["inputs"];
        fs::remove_all(terminal);
        const Outcome run = sample({ "--int", "FastPeriod=" + inputs["FastPeriod"].dump(), "--int",
            "SlowPeriod=" + inputs["SlowPeriod"].dump() });
        ASSERT_EQ(run.status, 0) << run.err;
        const json summary = run.summary();
        const json& report = summary["report"];
        const std::string what = row.dump();
        EXPECT_EQ(row["ticks"], 6000) << what;
        EXPECT_EQ(row["ticks"], summary["ticks"]) << what;
        EXPECT_EQ(row["bars"], summary["bars"]) << what;
        EXPECT_EQ(row["answers"], summary["answers"]) << what;
        EXPECT_GT(report["trades"].get<long>(), 10) << what;
        EXPECT_EQ(row["netProfit"], report["netProfit"]) << what;
        EXPECT_EQ(row["profitFactor"], report["profitFactor"]) << what;
        EXPECT_EQ(row["drawdown"], report["maximalDrawdown"]) << what;
        EXPECT_EQ(row["trades"], report["trades"]) << what;
        EXPECT_EQ(row["error"], nullptr) << what;
    }
}

// The grid in shards through GNU parallel, each shard in a process of its
// own, merged: the very table, byte for byte, and its heat map, of the whole
// sweep run at once. Five shards of 24 are unequal.
TEST_F(Sweep, ShardsThroughGnuParallelMergeToTheWholeTable)
{
    const fs::path whole = folder / "whole.csv";
    const Outcome swept = replay(words({ grid,
        { "--rank", "Score", "--results", whole.string(), "--chart",
            (folder / "whole.svg").string(), "replayfixtures/Tuned", ticks.string() } }));
    ASSERT_EQ(swept.status, 4) << swept.err; // some combinations fail on purpose
    EXPECT_NE(swept.out.find("ranked by     Score, highest first"), std::string::npos) << swept.out;

    // parallel runs each line through a shell: every word is quoted for it.
    std::vector<std::string> shard
        = { "--will-cite", "-j", "5", KORVANE_REPLAY, "--classpath", FIXTURES_JAR,
              "--jvm-option=-Xcheck:jni", "--terminal-dir", (folder / "shard-{}").string() };
    for (const std::string& word : words({ grid,
             { "--shard", "{}/5", "--results", (folder / "part-{}.csv").string(),
                 "replayfixtures/Tuned", ticks.string(), ":::", "1", "2", "3", "4", "5" } }))
        shard.push_back(word);
    const Outcome shards = runProgram(PARALLEL, shard, folder);
    // parallel's status counts the shards that ended badly: those with a
    // failed combination, which end with 4 and still write their rows.
    int shardsWithFailures = 0;
    for (int k = 1; k <= 5; ++k) {
        std::istringstream rows(readFile(folder / ("part-" + std::to_string(k) + ".csv")));
        std::string row;
        bool failed = false;
        for (std::getline(rows, row); std::getline(rows, row);)
            failed = failed || (!row.empty() && row.back() != ',');
        shardsWithFailures += failed ? 1 : 0;
    }
    EXPECT_GT(shardsWithFailures, 0);
    ASSERT_EQ(shards.status, shardsWithFailures) << shards.err;
    EXPECT_EQ(shards.err.find("WARNING"), std::string::npos) << shards.err;

    const fs::path merged = folder / "merged.csv";
    std::vector<std::string> merge = { "merge", "--rank", "Score", "--results", merged.string(),
        "--chart", (folder / "merged.svg").string(), "--title",
        "replayfixtures/Tuned over " + ticks.string() };
    for (int k = 5; k >= 1; --k) // in any order
        merge.push_back((folder / ("part-" + std::to_string(k) + ".csv")).string());
    const Outcome joined = runProgram(KORVANE_REPLAY, merge, folder);
    ASSERT_EQ(joined.status, 4) << joined.err; // as the whole sweep's
    const std::string table = readFile(whole);
    EXPECT_EQ(readFile(merged), table);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 25);
    EXPECT_EQ(readFile(folder / "merged.svg"), readFile(folder / "whole.svg"));
    EXPECT_EQ(
        runProgram(XMLLINT, { "--noout", (folder / "whole.svg").string() }, folder).status, 0);

    // A shard missing is said, not merged over.
    merge.pop_back();
    const Outcome partial = runProgram(KORVANE_REPLAY, merge, folder);
    EXPECT_EQ(partial.status, 2);
    EXPECT_NE(partial.err.find("4 of the 24 combinations are in none of the results (1, 2, 3, 4): "
                               "a shard is missing"),
        std::string::npos)
        << partial.err;

    // A shard that isn't there is a problem of the input, named.
    merge.push_back((folder / "part-9.csv").string());
    const Outcome absent = runProgram(KORVANE_REPLAY, merge, folder);
    EXPECT_EQ(absent.status, 2);
    EXPECT_NE(
        absent.err.find("part-9.csv: can't be read: No such file or directory"), std::string::npos)
        << absent.err;
}

// What a sweep refuses before it starts, and bad input found by its workers.
TEST_F(Sweep, EndsWithTheReason)
{
    write("backwards.csv", "2024.01.02 10:00:05,1.1,1.1001\n2024.01.02 10:00:04,1.1,1.1001\n");
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string said;
    } cases[] = {
        { { "--sweep", "int:Period=3:1:1", "replayfixtures/Tuned", "TICKS" }, 1,
            "korvane-replay: --sweep int:Period: the step 1 never goes from 3 to 1" },
        { { "--sweep", "int:Period=1:3", "--rank", "Profit", "replayfixtures/Tuned", "TICKS" }, 1,
            "--rank Profit: no such column (the columns, nearest first: Period, " },
        { { "--sweep", "int:Period=1:3", "--rank", "netprofit", "replayfixtures/Tuned", "TICKS" },
            1,
            "the tester's figures (netProfit, profitFactor, drawdown, trades) are columns with "
            "--trade" },
        { { "--sweep", "Period=1:3", "replayfixtures/Tuned", "TICKS" }, 1,
            "--sweep Period=1:3: the type comes first, e.g. --sweep int:Period=1:3" },
        { { "--sweep", "int:Period=1:3", "--shard", "4/3", "replayfixtures/Tuned", "TICKS" }, 1,
            "--shard expected K/N with 1 <= K <= N" },
        { { "--sweep", "int:Period=1:3", "--chart", "h.svg", "replayfixtures/Tuned", "TICKS" }, 1,
            "--chart: a heat map needs two swept inputs, the sweep has 1" },
        { { "--sweep", "int:Period=1:3", "replayfixtures/Tuned",
              (folder / "backwards.csv").string() },
            2, "backwards.csv:2: the time goes back" },
        { { "--sweep", "int:Period=1:3", "replayfixtures/Missing", "TICKS" }, 1,
            "no class replayfixtures/Missing on the class path" },
        { { "--sweep", "int:Period=1:3", "--rank", "Period:up", "replayfixtures/Tuned", "TICKS" },
            1, "--rank Period:up: the direction is :asc (lowest first) or :desc" },
        { { "--sweep", "int:Period=1:3", "--chart", "h.png", "replayfixtures/Tuned", "TICKS" }, 1,
            "--chart h.png: charts are written as SVG; give a name ending in .svg" },
        // Scripts chaining on the status must not merge a table of failures.
        { { "--sweep", "int:Period=-1:1", "replayfixtures/Tuned", "TICKS" }, 4,
            "1 of 3 combinations failed; the error column says why" },
        { { "--sweep", "int:Period=-1:1", "replayfixtures/Tuned", "TICKS" }, 4,
            "--sweep int:Period: " },
        { { "--sweep", "int:Period=-3:-1", "replayfixtures/Tuned", "TICKS" }, 3,
            "every combination failed; see the error column" },
    };
    for (const auto& test : cases) {
        std::vector<std::string> arguments;
        for (const std::string& argument : test.arguments)
            arguments.push_back(argument == "TICKS" ? ticks.string() : argument);
        const Outcome run = replay(arguments);
        EXPECT_EQ(run.status, test.status) << run.err;
        // The reason is on standard error, a failed combination's in its row.
        EXPECT_NE((run.err + run.out).find(test.said), std::string::npos) << run.err << run.out;
    }
}

} // namespace

namespace {

// Ctrl-C (here sent to the sweep by an expert in a worker) stops every
// worker in order: the rows so far are written, each saying it was stopped,
// and the sweep ends with the status of a stop.
TEST_F(Sweep, StopsInOrderOnInterrupt)
{
    const fs::path long_ticks = folder / "long.csv";
    ASSERT_EQ(
        runProgram(KORVANE_TICKS, { "100000", "--seed", "3", "--out", long_ticks.string() }, folder)
            .status,
        0);
    const fs::path results = folder / "results.csv";
    const Outcome run = replay({ "--json", "-j", "1", "--sweep", "int:StopAt=50,70", "--results",
        results.string(), "replayfixtures/SweepStopper", long_ticks.string() });
    EXPECT_EQ(run.status, 130) << run.err;
    const json table = run.summary();
    EXPECT_EQ(table["stopped"], true);
    ASSERT_EQ(table["rows"].size(), 2u) << run.out;
    for (const json& row : table["rows"]) {
        EXPECT_EQ(row["error"], "stopped before the end of the input") << row;
        EXPECT_GE(row["ticks"].get<long>(), 50) << row;
        EXPECT_LT(row["ticks"].get<long>(), 100000) << row;
    }
    const std::string written = readFile(results);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3) << written;
}

} // namespace

namespace {

// The progress bar shows while stderr is a terminal (here script's), and
// goes before the summary; with stderr in a file, as in the other tests,
// there is none.
TEST_F(Sweep, ShowsProgressOnlyOnATerminal)
{
    std::string command = std::string(KORVANE_REPLAY) + " --classpath " + FIXTURES_JAR
        + " --jvm-option=-Xcheck:jni --terminal-dir " + terminal.string()
        + " --sweep int:Period=1:4 replayfixtures/Tuned " + ticks.string();
    const Outcome shown = runProgram("/usr/bin/script",
        { "--quiet", "--return", "--command", command, (folder / "typescript").string() }, folder);
    ASSERT_EQ(shown.status, 0) << shown.out << shown.err;
    const std::string screen = readFile(folder / "typescript");
    const size_t bar = screen.find("/4 combinations, "); // the first at once, how far it got
    const size_t summary = screen.find("replayfixtures/Tuned over ");
    ASSERT_NE(bar, std::string::npos) << screen;
    ASSERT_NE(summary, std::string::npos) << screen;
    EXPECT_LT(bar, summary);
    EXPECT_NE(screen.find("\r\033[K", bar), std::string::npos) << screen; // cleared
    EXPECT_EQ(screen.find("WARNING"), std::string::npos) << screen;

    const Outcome quiet
        = replay({ "--sweep", "int:Period=1:4", "replayfixtures/Tuned", ticks.string() });
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("combinations, "), std::string::npos) << quiet.err;
}

} // namespace
