// korvane-replay against the real library and JVM: each test runs the tool
// as a process of its own in a temporary folder, with -Xcheck:jni, and fails
// on any JNI warning in the library's log or the tool's output.
#include "replay_rig.h"

#include <regex>

namespace {

// A bar boundary (10:01), a malformed line, and a gap of three minutes that
// closes one bar, not four. Recorder answers the number of bars it was given.
const char* const knownTicks = "time,bid,ask\n"
                               "2024.01.02 10:00:05,1.10000,1.10010\n"
                               "2024.01.02 10:00:30,1.10020,1.10030\n"
                               "2024.01.02 10:00:59.999,1.09990,1.10000\n"
                               "2024.01.02 10:01:00,1.10050,1.10060\n"
                               "2024.01.02 10:01:10,not-a-price,1.10060\n"
                               "2024.01.02 10:04:30,1.10100,1.10110\n"
                               "2024.01.02 10:04:40,1.10080,1.10090\n";

TEST_F(Replay, AnswersKnownTicksAndWritesEachAnswer)
{
    const fs::path ticks = write("ticks.csv", knownTicks);
    const Outcome run
        = replay({ "--skip-bad-lines", "--json", "--out", (folder / "answers.csv").string(),
            "--get", "string:LastBar", "replayfixtures/Recorder", ticks.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    const json summary = run.summary();
    // Rows are the seven lines after the header. Taking away the one skipped line leaves the six
    // ticks.
    EXPECT_EQ(summary["rows"], 7);
    EXPECT_EQ(summary["ticks"], 6);
    EXPECT_EQ(summary["bars"], 2);
    EXPECT_EQ(summary["skippedLines"], 1);
    // A histogram, with the answer as key and the number of ticks that got it as value. The counts
    // 3 + 1 + 2 add up to the six ticks.
    EXPECT_EQ(summary["answers"], json::parse(R"({"0": 3, "1": 1, "2": 2})"));
    EXPECT_EQ(summary["firstNonZero"],
        json::parse(R"({"value": 1, "line": 5,
        "time": "2024.01.02 10:01:00.000", "file": ")"
            + ticks.string() + "\"}"));
    EXPECT_EQ(summary["lastNonZero"]["line"], 8);
    // The bar of 10:01 had one tick; the one opened at 10:04 is never handed on.
    EXPECT_EQ(summary["properties"]["string:LastBar"], "1.1005 1.1005 1.1005 1.1005");
    // The file is compared whole. Times come out with milliseconds and prices without trailing
    // zeros, whatever the input wrote, and the malformed line leaves no row behind.
    EXPECT_EQ(readFile(folder / "answers.csv"),
        "time,bid,ask,answer\n"
        "2024.01.02 10:00:05.000,1.1,1.1001,0\n"
        "2024.01.02 10:00:30.000,1.1002,1.1003,0\n"
        "2024.01.02 10:00:59.999,1.0999,1.1,0\n"
        "2024.01.02 10:01:00.000,1.1005,1.1006,1\n"
        "2024.01.02 10:04:30.000,1.101,1.1011,2\n"
        "2024.01.02 10:04:40.000,1.1008,1.1009,2\n");
}

// The properties file that the tool writes keeps the expert's method ids;
// --no-method-cache replays as a terminal without the key does, with the
// same answers.
TEST_F(Replay, KeepsMethodIdsUnlessToldNotTo)
{
    const fs::path ticks = write("ticks.csv", knownTicks);
    std::vector<json> summaries;
    // Both runs share one terminal folder, and the plain run goes first. The run with the flag
    // must therefore change a properties file that already says 1, not merely create one.
    for (const char* value : { "1", "0" }) {
        std::vector<std::string> arguments = { "--skip-bad-lines", "--json", "--get",
            "string:LastBar", "replayfixtures/Recorder", ticks.string() };
        if (value[0] == '0')
            arguments.insert(arguments.begin(), "--no-method-cache");
        const Outcome run = replay(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        json summary = run.summary();
        // These three depend on the clock and differ from run to run. They have to go before the
        // summaries can be compared whole.
        for (const char* timing : { "replaySeconds", "startSeconds", "ticksPerSecond" })
            summary.erase(timing);
        summaries.push_back(summary);
        const std::string properties
            = readFile(terminal / "experts" / "libraries" / "korvane.properties");
        // The line breaks on both sides make this match a whole line, so a longer key or a value
        // such as 10 would not pass.
        EXPECT_NE(properties.find(std::string("\ncacheMethods=") + value + "\n"), std::string::npos)
            << properties;
        // The file shows what the tool wrote, and the log shows the value that the library reports
        // for the parameter. Both are checked, since the first alone doesn't prove the second.
        EXPECT_NE(readFile(terminal / "experts" / "files" / "korvane.log")
                      .find(std::string("Parameter: cacheMethods = ") + value),
            std::string::npos);
    }
    ASSERT_EQ(summaries.size(), 2u);
    // Everything but the timings must agree, including the counts, the line numbers and the
    // property read back. The two checks below then make sure that the equal summaries are also
    // the right ones.
    EXPECT_EQ(summaries[0], summaries[1]);
    EXPECT_EQ(summaries[0]["ticks"], 6);
    EXPECT_EQ(summaries[0]["answers"], json::parse(R"({"0": 3, "1": 1, "2": 2})"));
}

// In the order given, after the object is made and before init.
TEST_F(Replay, SetsPropertiesOfEachTypeBeforeInitAndReadsThemBack)
{
    const fs::path ticks = write("ticks.csv", knownTicks);
    // Period is given twice with different values, so reading back -7 shows that the later one
    // wins. The bytes E2 82 AC are the euro sign in UTF-8, which must survive the way into Java
    // and back.
    const Outcome run = replay({ "--skip-bad-lines", "--json", "--int", "Period=1", "--double",
        "Lots=0.25", "--int", "Period=-7", "--double", "Lots=0.25", "--string",
        "Symbol=EURUSD \xE2\x82\xAC", "--bool", "Active=true", "--get", "int:Period", "--get",
        "double:Lots", "--get", "string:Symbol", "--get", "bool:Active", "--get",
        "string:SymbolAtInit", "replayfixtures/Recorder", ticks.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    // SymbolAtInit must already hold the symbol, which ties the order of setting and init down.
    // The values are compared as JSON types: -7 as a number, true as a boolean. 0.25 has an exact
    // binary form, so comparing it for equality is sound.
    EXPECT_EQ(run.summary()["properties"], json::parse(R"({"int:Period": -7, "double:Lots": 0.25,
        "string:Symbol": "EURUSD €", "bool:Active": true, "string:SymbolAtInit": "EURUSD €"})"));
}

// The same three ticks, or their bars, in the layouts that files come in.
struct Layout {
    // Becomes the last part of the test's name, so it may hold only what googletest allows there:
    // letters, digits and no spaces.
    const char* name;
    // The file's bytes as they stand, with a byte order mark, CRLF line ends or tabs where a
    // layout has them.
    std::string text;
    // Extra words for the command line, put before the common ones. Empty where the tool has to
    // find the layout by itself.
    std::vector<std::string> options;
    // Closed bars only. The bar that the last row opens or belongs to is not counted.
    int bars;
    // Open, high, low and close of the last closed bar, as the expert received them.
    const char* lastBar;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Layout. Without it a failing test would print the struct as raw bytes instead of its name.
void PrintTo(const Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

// Replay is already a testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
class Layouts : public Replay, public testing::WithParamInterface<Layout> { };

// One body for all layouts: whatever the file looks like, the same market must reach the expert.
TEST_P(Layouts, AreDetectedOrNamed)
{
    const Layout& layout = GetParam();
    std::vector<std::string> arguments = layout.options;
    // The class name has to follow the options, and the input file pushed next comes last.
    for (const char* option : { "--json", "--get", "string:LastBar", "replayfixtures/Recorder" })
        arguments.push_back(option);
    // The name is the same for all layouts, so it gives the tool no hint and only the content can
    // decide.
    arguments.push_back(write("input.csv", layout.text).string());
    const Outcome run = replay(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const json summary = run.summary();
    // Each layout has three data rows. In the bar files a row counts as one tick too.
    EXPECT_EQ(summary["ticks"], 3);
    EXPECT_EQ(summary["bars"], layout.bars);
    // This is what catches swapped columns. The bids 1.1 and 1.1002 make the bar 1.1 1.1002 1.1
    // 1.1002; had the asks been taken for bids, it would read 1.1001 1.1003 1.1001 1.1003.
    EXPECT_EQ(summary["properties"]["string:LastBar"], layout.lastBar);
}

const std::string oneBar = "1.1 1.1002 1.1 1.1002";

// In the tick layouts two rows fall into one bar and the third opens the next, so one bar closes.
// The epoch times do the same: 1704189605000 is 10:00:05 UTC on 2024.01.02, and 1704189660000 is
// 10:01:00. With M5, the rows of 10:03 and 10:04 merge into open 1.1, high 1.1004 (the larger),
// low 1.0999 (the smaller) and close 1.1003 (the later), and 10:05 closes that bar. The function
// at the end names each test after its layout.
INSTANTIATE_TEST_SUITE_P(Replay, Layouts,
    testing::Values(Layout { "TerminalTimesWithoutHeader",
                        "2024.01.02 10:00:05,1.1,1.1001\n2024.01.02 10:00:59,1.1002,1.1003\n"
                        "2024.01.02 10:01:00,1.1001,1.1002\n",
                        {}, 1, "1.1 1.1002 1.1 1.1002" },
        Layout { "IsoMillisecondsWithHeader",
            "\xEF\xBB\xBFTime,Bid,Ask\r\n2024-01-02T10:00:05.250Z,1.1,1.1001\r\n"
            "2024-01-02T10:00:59.999Z,1.1002,1.1003\r\n2024-01-02T10:01:00.000Z,1.1001,1.1002\r\n",
            {}, 1, "1.1 1.1002 1.1 1.1002" },
        Layout { "AskBeforeBidWithVolumesInHeader",
            "Gmt time;Ask;Bid;AskVolume;BidVolume\n2024-01-02 10:00:05;1.1001;1.1;2.5;1\n"
            "2024-01-02 10:00:59;1.1003;1.1002;1;1\n2024-01-02 10:01:00;1.1002;1.1001;1;3\n",
            {}, 1, "1.1 1.1002 1.1 1.1002" },
        Layout { "AskBeforeBidWithoutHeader",
            "2024.01.02 10:00:05\t1.1001\t1.1\n2024.01.02 10:00:59\t1.1003\t1.1002\n"
            "2024.01.02 10:01:00\t1.1002\t1.1001\n",
            {}, 1, "1.1 1.1002 1.1 1.1002" },
        Layout { "EpochMillisecondsAskFirstWithVolumes",
            "timestamp,askPrice,bidPrice,askVolume,bidVolume\n1704189605000,1.1001,1.1,1.5,2\n"
            "1704189659999,1.1003,1.1002,1,1\n1704189660000,1.1002,1.1001,1,1\n",
            {}, 1, "1.1 1.1002 1.1 1.1002" },
        Layout { "SymbolFirstCompactDates",
            "EUR/USD,20240102 10:00:05.000,1.1,1.1001\nEUR/USD,20240102 "
            "10:00:59.999,1.1002,1.1003\n"
            "EUR/USD,20240102 10:01:00.000,1.1001,1.1002\n",
            {}, 1, "1.1 1.1002 1.1 1.1002" },
        Layout { "CompactTimesWithMilliseconds",
            "20240102 100005000,1.1,1.1001,0\n20240102 100059999,1.1002,1.1003,0\n"
            "20240102 100100000,1.1001,1.1002,0\n",
            {}, 1, "1.1 1.1002 1.1 1.1002" },
        // Volumes after the bid and the ask make no bar file of ticks.
        Layout { "DateTimeTicksWithZeroVolumes",
            "2024.01.02,10:00:05,1.1,1.1001,0,0\n2024.01.02,10:00:59,1.1002,1.1003,0,0\n"
            "2024.01.02,10:01:00,1.1001,1.1002,0,0\n",
            {}, 1, "1.1 1.1002 1.1 1.1002" },
        // A zero spread decides nothing: the third row shows the ask first.
        Layout { "ZeroSpreadThenAskFirst",
            "2024.01.02 10:00:05,1.1,1.1\n2024.01.02 10:00:59,1.1003,1.1002\n"
            "2024.01.02 10:01:00,1.1002,1.1001\n",
            {}, 1, "1.1 1.1002 1.1 1.1002" },
        Layout { "NamedByFormat",
            "1.1001,7,2024.01.02 10:00:05,1.1\n1.1003,7,2024.01.02 10:00:59,1.1002\n"
            "1.1002,7,2024.01.02 10:01:00,1.1001\n",
            { "--format", "ask,volume,time,bid" }, 1, "1.1 1.1002 1.1 1.1002" },
        Layout { "HourBars",
            "2024.01.02 10:00:05,1.1,1.1001\n2024.01.02 10:59:59,1.1002,1.1003\n"
            "2024.01.02 11:00:00,1.1001,1.1002\n",
            { "--timeframe", "H1" }, 1, "1.1 1.1002 1.1 1.1002" },
        Layout { "DayBarsAcrossMidnight",
            "2024.01.02 00:00:00,1.1,1.1001\n2024.01.02 23:59:59,1.1002,1.1003\n"
            "2024.01.03 00:00:00,1.1001,1.1002\n",
            { "--timeframe", "D1" }, 1, "1.1 1.1002 1.1 1.1002" },
        Layout { "HistoryExportBars",
            "2024.01.02,10:00,1.1,1.1003,1.0999,1.1002,10\n"
            "2024.01.02,10:01,1.1002,1.1004,1.1001,1.1003,12\n"
            "2024.01.02,10:02,1.1003,1.1003,1.1,1.1001,9\n",
            {}, 2, "1.1002 1.1004 1.1001 1.1003" },
        Layout { "HistoryExportBarsIntoFiveMinutes",
            "2024.01.02,10:03,1.1,1.1003,1.0999,1.1002,10\n"
            "2024.01.02,10:04,1.1002,1.1004,1.1001,1.1003,12\n"
            "2024.01.02,10:05,1.1003,1.1003,1.1,1.1001,9\n",
            { "--timeframe", "M5" }, 1, "1.1 1.1004 1.0999 1.1003" }),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// A properties file of the user's, given once, stays in the terminal folder
// for later runs.
TEST_F(Replay, RunsWithTheUsersProperties)
{
    // The literals are joined at compile time, so JVM_LIBRARY and FIXTURES_JAR must be string
    // literals. jvmOptions is the number of jvmOption entries that follow, and has to change with
    // them. The JNI check is set here because this test doesn't go through replay().
    const fs::path properties = write("mine.properties",
        "jvmDll=" JVM_LIBRARY "\njvmOptions=2\njvmOption.1=-Xcheck:jni\n"
        "jvmOption.2=-Djava.class.path=" FIXTURES_JAR "\n");
    const std::string ticks = write("ticks.csv", knownTicks).string();
    const std::vector<std::string> run
        = { "--skip-bad-lines", "--json", "--terminal-dir", terminal.string() };
    // Only the first run names the properties file. The second must find it in the terminal
    // folder, so the two can't change places.
    std::vector<std::string> first = run;
    for (const std::string& argument : { std::string("--properties"), properties.string(),
             std::string("replayfixtures/Recorder"), ticks })
        first.push_back(argument);
    std::vector<std::string> second = run;
    second.push_back("replayfixtures.Recorder"); // the dotted name works too
    second.push_back(ticks);
    for (const std::vector<std::string>& arguments : { first, second }) {
        // Calls runProgram directly, since replay() would add a class path and a JVM option of its
        // own, and the test could then pass without the user's file.
        const Outcome outcome = runProgram(KORVANE_REPLAY, arguments, folder);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.summary()["answers"], json::parse(R"({"0": 3, "1": 1, "2": 2})"));
        EXPECT_EQ(outcome.out.find("WARNING"), std::string::npos) << outcome.out;
    }
    // Checked after both runs: neither the copying nor the later run may change a byte of what the
    // user wrote.
    EXPECT_EQ(
        readFile(terminal / "experts" / "libraries" / "korvane.properties"), readFile(properties));
}

// An expert without addNewBar still gets its ticks, but a script must see
// that calls failed: status 4, every failed call counted, the first and the
// latest named with their call and row.
TEST_F(Replay, EndsWithFourWhenTheLibraryReportedFailures)
{
    const fs::path ticks = write("ticks.csv", knownTicks);
    // ThrowAt=1 makes the expert throw on its first tick only. The two bars that close later fail
    // for another reason, the missing addNewBar, so one run holds both kinds of failure.
    const Outcome outcome = replay({ "--skip-bad-lines", "--json", "--int", "ThrowAt=1",
        "replayfixtures/Interrupter", ticks.string() });
    // Status 4 comes with a full summary on stdout: the replay went on to the end of the file in
    // spite of the failures.
    ASSERT_EQ(outcome.status, 4) << outcome.err;
    const json summary = outcome.summary();
    // The tick that threw is counted with the answer 0, and the other five answered 1, so all six
    // ticks are in the histogram.
    EXPECT_EQ(summary["answers"], json::parse(R"({"0": 1, "1": 5})"));
    EXPECT_EQ(summary["failures"], 3); // the first tick, and the two closed bars
    EXPECT_EQ(summary["firstFailure"],
        json({ { "call", "processTick" }, { "place", ticks.string() + ":2" },
            { "reason",
                "processTick(0) failed: java.lang.IllegalStateException: thrown at tick 1" } }));
    EXPECT_EQ(summary["latestFailure"],
        json({ { "call", "addNewBar" }, { "place", ticks.string() + ":7" },
            { "reason", "addNewBar() method not found" } }));
    // People who don't ask for JSON read the same facts on stderr: the number of failed calls,
    // then the first and the latest with their places.
    EXPECT_NE(
        outcome.err.find("korvane-replay: the library reported 3 failed calls during the run, "
                         "the first processTick at "
            + ticks.string() + ":2: "),
        std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find(
                  "the latest addNewBar at " + ticks.string() + ":7: addNewBar() method not found"),
        std::string::npos)
        << outcome.err;
}

// What goes wrong, the status it ends with, and what stderr says.
struct Failure {
    // Serves as the test's name as well, so it holds letters only.
    const char* name;
    // A word that contains ".csv" stands for a file in the test's folder, whether it exists or
    // not.
    std::vector<std::string> arguments; // "TICKS" is the known ticks file
    // Goes ahead of the variables that the tests were started with, which is how JAVA_HOME can be
    // replaced for one run.
    std::vector<std::string> environment;
    // 2 where the input can't be read or understood, 3 where the library or the JVM can't be
    // brought up.
    int status;
    // Pieces that must all be found in stderr, in no particular order. Parts that vary, such as
    // the temporary folder, are left out of them.
    std::vector<std::string> said;
};

void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.name;
}

// Built like Layouts, so these runs get a fresh folder and the check of the logs for warnings as
// well.
class Failures : public Replay, public testing::WithParamInterface<Failure> { };

TEST_P(Failures, EndWithTheReason)
{
    const Failure& failure = GetParam();
    const fs::path ticks = write("ticks.csv", knownTicks);
    // Both rows are well formed and the second is one second earlier, so the order of the times is
    // the only thing to complain about.
    write("backwards.csv", "2024.01.02 10:00:05,1.1,1.1001\n2024.01.02 10:00:04,1.1,1.1001\n");
    write("words.csv", "hello,world\nthis,is,no,market\n");
    std::vector<std::string> arguments;
    // Full paths can't be written into the parameters, because the folder doesn't exist until
    // SetUp has made it. They are filled in here, and other words, such as options, pass
    // unchanged.
    for (const std::string& argument : failure.arguments)
        arguments.push_back(argument == "TICKS"              ? ticks.string()
                : argument.find(".csv") != std::string::npos ? (folder / argument).string()
                                                             : argument);
    const Outcome run = replay(arguments, failure.environment);
    // EXPECT rather than ASSERT, so that a wrong status still lets the checks below show what
    // stderr said.
    EXPECT_EQ(run.status, failure.status);
    for (const std::string& text : failure.said)
        EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    // No case asks for --json, so the reason goes to stderr alone and a script reading stdout gets
    // nothing it could take for a result.
    EXPECT_EQ(run.out, "");
}

// Ends where the random letters of the folder's name begin. It has to follow the pattern that
// SetUp gives to mkdtemp.
const std::string logSaid = "korvane-replay: the library's log: /tmp/korvane-replay-test-";

INSTANTIATE_TEST_SUITE_P(Replay, Failures,
    testing::Values(Failure { "MalformedLine", { "replayfixtures/Recorder", "TICKS" }, {}, 2,
                        { "ticks.csv:6: expected a number as the bid, found \"not-a-price\"" } },
        Failure { "TimeGoingBack", { "replayfixtures/Recorder", "backwards.csv" }, {}, 2,
            { "backwards.csv:2: the time goes back, from 2024.01.02 10:00:05.000 to "
              "2024.01.02 10:00:04.000" } },
        Failure { "NoMarketData", { "replayfixtures/Recorder", "words.csv" }, {}, 2,
            { "words.csv:2: expected a time such as 2024.01.02 10:00:00 or "
              "2024-01-02T10:00:00.000 in one of the columns, found \"this,is,no,market\"" } },
        Failure { "MissingFile", { "replayfixtures/Recorder", "nothing.csv" }, {}, 2,
            { "nothing.csv: No such file or directory" } },

        Failure { "MissingJvm", { "replayfixtures/Recorder", "TICKS" },
            { "JAVA_HOME="
              "/nowhere/jdk" },
            3,
            { "can't create replayfixtures/Recorder: Unable to open "
              "/nowhere/jdk/lib/server/libjvm.so",
                logSaid } },
        Failure { "MissingLibrary",
            { "--library", "/nowhere/libkorvane.so", "replayfixtures/Recorder", "TICKS" }, {}, 3,
            { "can't load the library: /nowhere/libkorvane.so" } },

        // HotSpot would have ended the process; the tool lives on to say why.
        Failure { "HeapTooLarge", { "--jvm-option=-Xmx99999g", "replayfixtures/Recorder", "TICKS" },
            {}, 3,
            { "can't create replayfixtures/Recorder: The JVM could not start and would have "
              "ended the terminal: Error occurred during initialization of VM; Could not "
              "reserve enough space for ",
                "restart the terminal.", logSaid } }),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

TEST_F(Replay, TellsItsVersion)
{
    const Outcome run = runProgram(KORVANE_REPLAY, { "--version" }, folder);
    EXPECT_EQ(run.status, 0);
    // The whole output is compared, so a script can read the version without first removing
    // anything else.
    EXPECT_EQ(run.out, "korvane-replay " KORVANE_VERSION "\n");
}

TEST_F(Replay, DrawsAWellFormedChartWithAMarkPerSignal)
{
    const fs::path chart = folder / "chart.svg";
    const Outcome drawn = replay({ "--skip-bad-lines", "--chart", chart.string(),
        "replayfixtures/Recorder", write("ticks.csv", knownTicks).string() });
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    // With --noout xmllint only parses, and its status is not 0 if the file isn't well-formed XML.
    // It reuses the folder's stdout and stderr files, which does no harm as the first run's output
    // is already in memory.
    EXPECT_EQ(runProgram(XMLLINT, { "--noout", chart.string() }, folder).status, 0);
    const std::string svg = readFile(chart);
    size_t marks = 0;
    // Starting again at one past the last match moves the search on; starting at the match itself
    // would find it for ever.
    for (size_t at = svg.find("class=\"buy\""); at != std::string::npos;
         at = svg.find("class=\"buy\"", at + 1))
        ++marks;
    // The answers are 0, 0, 0, 1, 2, 2, so three are positive and get a mark.
    EXPECT_EQ(marks, 3u) << svg;
    // The legend has to name negative answers too, although this run has none.
    for (const char* name : { ">price (bid)<", ">a positive answer<", ">a negative answer<" })
        EXPECT_NE(svg.find(name), std::string::npos) << name;
    // Axis labels at round prices and times, the first time with its date.
    const std::regex label("class=\"axis\"[^>]*>([^<]*)<");
    // Either a time such as 10:01, with a date such as 01.02 before it if need be, or a price with
    // one to four decimals. regex_match wants the whole label to fit, so 1.1005 passes and 1.10049
    // doesn't.
    const std::regex round(R"((\d\d\.\d\d )?\d\d:\d\d|\d+\.\d{1,4})");
    std::vector<std::string> labels;
    for (std::sregex_iterator it(svg.begin(), svg.end(), label), end; it != end; ++it) {
        // Group 1 is the text between the tags, without the attributes before it.
        labels.push_back((*it)[1]);
        EXPECT_TRUE(std::regex_match(labels.back(), round)) << labels.back();
    }
    // Without a lower limit, a chart with no labels at all would pass the loop above.
    EXPECT_GE(labels.size(), 6u);
}

// examples/eurusd-ticks.csv is "korvane-ticks 6000 --seed 1", byte for byte.
TEST_F(Replay, SyntheticSeriesIsTheSameForTheSameSeed)
{
    const fs::path ticks = folder / "ticks.csv";
    ASSERT_EQ(runProgram(KORVANE_TICKS, { "6000", "--seed", "1", "--out", ticks.string() }, folder)
                  .status,
        0);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print thousands of lines if the files
    // differed.
    EXPECT_TRUE(readFile(ticks) == readFile(EXAMPLE_TICKS));
}

// korvane-ticks' mistakes: each a status of 1 and a message that says what
// to type instead, a count as people write it accepted.
TEST_F(Replay, TicksAnswerMistakesInPlainWords)
{
    // All the cases name the same output file. The first one fills it, and the later ones must
    // fail without touching it, which the count of rows after the loop depends on.
    const std::string out = (folder / "ticks.csv").string();
    struct Case {
        // Never empty, as the first word is looked at below and names the case in messages.
        std::vector<std::string> arguments;
        int status;
        // An empty text is found in any output, so those cases check the status alone.
        std::string words; // in stderr, or stdout for --version
    } cases[] = {
        { { "2k", "--out", out }, 0, "" },
        { { "0", "--out", out }, 1, "give a whole number above 0, e.g. 1000000 or 20M" },
        { { "-3", "--out", out }, 1, "\"-3\" is not a count of ticks" },
        { { "12x", "--out", out }, 1, "\"12x\" is not a count of ticks" },
        { { "10", "--start", "yesterday", "--out", out }, 1,
            "write it as \"2024.01.02 00:00:00\"" },
        { { "10", "--bogus", "--out", out }, 1, "" },
        { { "--version" }, 0, "korvane-ticks " KORVANE_VERSION },
    };
    for (const Case& c : cases) {
        const Outcome run = runProgram(KORVANE_TICKS, c.arguments, folder);
        // The version is an answer and goes to stdout; mistakes go to stderr.
        const std::string said = c.arguments[0] == "--version" ? run.out : run.err;
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << ": " << run.err;
        EXPECT_NE(said.find(c.words), std::string::npos) << c.arguments[0] << ": " << said;
    }
    std::ifstream written(out);
    // Counted after all the cases have run. 2k means 2000 ticks, and the header makes it 2001
    // lines.
    const long rows = std::count(std::istreambuf_iterator<char>(written), {}, '\n');
    EXPECT_EQ(rows, 2001); // "2k" and its header

    // Binary bars to a terminal are refused; `script` gives the program one.
    const Outcome toTerminal = runProgram("/usr/bin/script",
        { "-qec", std::string(KORVANE_TICKS) + " 10 --hst", "/dev/null" }, folder);
    // The option e makes script pass on the status of the command it ran. The terminal it provides
    // carries stdout and stderr together, which is why the message is looked for in out.
    EXPECT_EQ(toTerminal.status, 1) << toTerminal.out;
    EXPECT_NE(toTerminal.out.find("give --out FILE"), std::string::npos) << toTerminal.out;
}

// Ctrl-C (here sent by the expert itself) ends the replay in order: the
// answers so far are all in --out and the summary says it stopped.
TEST_F(Replay, StopsInOrderOnInterrupt)
{
    // 20000 ticks are far more than a stop at the tenth needs, so a run that overlooks the signal
    // is easy to tell from one that stopped.
    const fs::path ticks = folder / "ticks.csv";
    ASSERT_EQ(runProgram(KORVANE_TICKS, { "20000", "--seed", "3", "--out", ticks.string() }, folder)
                  .status,
        0);
    const fs::path answers = folder / "answers.csv";
    const Outcome run = replay({ "--json", "--out", answers.string(), "--int", "StopAt=10",
        "replayfixtures/Interrupter", ticks.string() });
    // runProgram also gives 130 (128 + 2) for a process that SIGINT killed. The status alone
    // doesn't prove an orderly end; the summary parsed next does.
    EXPECT_EQ(run.status, 130) << run.err;
    const json summary = run.summary();
    EXPECT_EQ(summary["stopped"], true);
    const long ticksReplayed = summary["ticks"];
    // The tick that sent the signal still gets its answer, and a few more may follow before the
    // stop, so only a range can be expected.
    EXPECT_GE(ticksReplayed, 10);
    EXPECT_LT(ticksReplayed, 20000);
    const std::string written = readFile(answers);
    // One line for each replayed tick, plus the header. A lost or half-written last row would make
    // the count too small.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), ticksReplayed + 1);

    // Traded, the position open at the stop is closed there, and said so.
    const Outcome traded
        = replay({ "--trade", "--int", "StopAt=10", "replayfixtures/Interrupter", ticks.string() });
    // Without --json the summary is plain text, so the remark about the closed position is
    // searched for as words.
    EXPECT_EQ(traded.status, 130) << traded.err;
    EXPECT_NE(traded.out.find(", the last closed at the stop"), std::string::npos) << traded.out;
}

// The tool's command line for bash, with the fixtures, -Xcheck:jni and the
// test's terminal folder.
std::string quoted(const std::string& text)
{
    // Inside single quotes bash takes everything literally except the single quote itself. That
    // one is written as a closing quote, an escaped quote and an opening quote, so it's becomes
    // 'it'\''s'.
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

TEST_F(Replay, TakesAnyInputAShellGivesAndReplaysItTheSame)
{
    const std::vector<std::string> options
        = { "--json", "--get", "string:LastBar", "replayfixtures/Recorder" };
    // The reference run reads the file by its path. The other ways of giving the same bytes are
    // measured against it.
    std::vector<std::string> fromFile = options;
    fromFile.push_back(EXAMPLE_TICKS);
    const Outcome reference = replay(fromFile);
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_NE(
        reference.err.find("reading " EXAMPLE_TICKS " as time,bid,ask (header)"), std::string::npos)
        << reference.err;

    // The same words that replay() puts in front, built again as text because here bash starts the
    // tool.
    std::string tool = quoted(KORVANE_REPLAY);
    for (const std::string& option : { std::string("--classpath"), std::string(FIXTURES_JAR),
             std::string("--jvm-option=-Xcheck:jni"), std::string("--terminal-dir"),
             terminal.string() })
        tool += " " + quoted(option);
    for (const std::string& option : options)
        tool += " " + quoted(option);
    const std::string ticks = quoted(EXAMPLE_TICKS), fifo = quoted((folder / "fifo").string());
    const struct {
        const char* name;
        // In the FIFO case cat runs in the background, because opening a FIFO for writing waits
        // until someone opens it for reading. In the foreground it would keep the tool from ever
        // starting.
        std::string script; // empty: standard input is the file itself
    } kinds[] = {
        { "standard input", "" },
        { "a pipe as -", "cat " + ticks + " | " + tool + " -" },
        { "a pipe as /dev/stdin", "cat " + ticks + " | " + tool + " /dev/stdin" },
        { "a FIFO",
            "mkfifo " + fifo + " && { cat " + ticks + " > " + fifo + " & } && " + tool + " "
                + fifo },
        { "process substitution", tool + " <(cat " + ticks + ")" },
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Outcome run;
        if (kind.script.empty()) {
            std::vector<std::string> fromInput = options;
            fromInput.push_back("-");
            // Standard input is the file itself here, which can be read again from the start,
            // unlike the pipes of the other cases. The options are spelled out because replay()
            // has no way to pass an input.
            run = runProgram(KORVANE_REPLAY,
                { "--classpath", FIXTURES_JAR, "--jvm-option=-Xcheck:jni", "--terminal-dir",
                    terminal.string(), "--json", "--get", "string:LastBar",
                    "replayfixtures/Recorder", "-" },
                folder, {}, EXAMPLE_TICKS);
        } else {
            // It has to be bash, since a plain sh need not know process substitution.
            run = runProgram("/bin/bash", { "-c", kind.script }, folder);
        }
        // A tool that waits for an end of input that never comes is killed at the limit. Saying so
        // is clearer than the status 137 that the kill leaves.
        ASSERT_FALSE(run.timedOut) << "timed out";
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("WARNING"), std::string::npos) << run.err;
        const json summary = run.summary(), expected = reference.summary();
        // Only what the data decides is compared. Timings and the input's name differ between the
        // ways of reading.
        for (const char* key : { "rows", "ticks", "bars", "answers", "properties" })
            EXPECT_EQ(summary[key], expected[key]) << key;
        // The line number alone, since the entry as a whole also names the file.
        EXPECT_EQ(summary["lastNonZero"]["line"], expected["lastNonZero"]["line"]);
        // The layout has to be recognised from a pipe as well, where the lines looked at can't be
        // read a second time.
        EXPECT_EQ(summary["inputs"][0]["layout"], "time,bid,ask (header)");
    }
}

// Every stop ends with status 130 and --out on a whole row: in order when the
// expert returns (the flag is seen at the next tick, however slow the ticks),
// at once when it hangs or a second signal comes.
TEST_F(Replay, StopsOnEachSignalInOrderOrAtOnce)
{
    const fs::path ticks = folder / "ticks.csv";
    ASSERT_EQ(runProgram(KORVANE_TICKS, { "20000", "--seed", "3", "--out", ticks.string() }, folder)
                  .status,
        0);
    const struct {
        const char* name;
        // Added after StopAt=10, which all the cases share. They choose the signal, or how the
        // expert behaves around it.
        std::vector<std::string> properties;
        const char* atOnce; // what stderr says when it ends at once, or null
    } stops[] = {
        { "Ctrl-C", { "--string", "Signal=INT" }, nullptr },
        { "SIGTERM", { "--string", "Signal=TERM" }, nullptr },
        { "SIGHUP", { "--string", "Signal=HUP" }, nullptr },
        // 5 ms a tick: a flag looked at every few thousand ticks would take 20 s.
        { "a slow expert", { "--int", "SleepMillis=5" }, nullptr },
        { "a hung expert", { "--bool", "Hang=true" },
            "korvane-replay: stopped at once: the run did not come to a stop within 2 s of the "
            "signal; the expert's deinit could not run" },
        { "a second signal", { "--bool", "Hang=true", "--bool", "Twice=true" },
            "korvane-replay: stopped at once: a second signal came; the expert's deinit could not "
            "run" },
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.name);
        // The file is the same for all the cases, so each run has to start it afresh; rows left
        // from an earlier one would spoil the counts below.
        const fs::path answers = folder / "answers.csv";
        std::vector<std::string> arguments
            = { "--json", "--out", answers.string(), "--int", "StopAt=10" };
        arguments.insert(arguments.end(), stop.properties.begin(), stop.properties.end());
        arguments.push_back("replayfixtures/Stopper");
        arguments.push_back(ticks.string());
        const Outcome run = replay(arguments);
        ASSERT_FALSE(run.timedOut) << "timed out";
        // A process killed by SIGTERM would show as 143 and one killed by SIGHUP as 129. Getting
        // 130 for these means that the tool caught the signal and chose its own status.
        EXPECT_EQ(run.status, 130) << run.err;
        const std::string written = readFile(answers);
        // An ASSERT, because back() on an empty string is undefined.
        ASSERT_FALSE(written.empty());
        // A last character other than a line break would mean that a row was cut off in the
        // middle.
        EXPECT_EQ(written.back(), '\n');
        // Less one for the header, which leaves the number of answers written.
        const long rows = std::count(written.begin(), written.end(), '\n') - 1;
        if (stop.atOnce != nullptr) {
            EXPECT_NE(run.err.find(stop.atOnce), std::string::npos) << run.err;
            // There was no time for a summary. The loop goes on to the next case here, as parsing
            // an empty text as JSON would throw.
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(rows, 9); // the tenth never returned
            continue;
        }
        EXPECT_EQ(run.err.find("stopped at once"), std::string::npos) << run.err;
        const json summary = run.summary();
        EXPECT_EQ(summary["stopped"], true);
        // The summary and the file must tell the same story: no tick counted without its row, and
        // no row without its tick.
        EXPECT_EQ(summary["ticks"], rows);
        EXPECT_GE(rows, 10);
        // At 5 ms a tick, 400 ticks are about 2 s, so the limit also shows that the slow expert
        // was stopped soon after the signal.
        EXPECT_LT(rows, 400); // far from every few thousand
    }
}

// A temporary terminal folder goes at the end unless --keep is given or the
// library's log says what failed; then its path is printed. Bad input and
// bad options leave nothing.
TEST_F(Replay, LeavesNoTemporaryFolderUnlessKeptOrFailed)
{
    // Given to the tool as TMPDIR, so whatever it leaves behind can be counted here. As it lies
    // inside the test's folder, TearDown looks through the kept logs too.
    const fs::path temporary = folder / "tmp";
    fs::create_directories(temporary);
    const std::string ticks = write("ticks.csv", knownTicks).string();
    const std::string backwards
        = write("backwards.csv", "2024.01.02 10:00:05,1.1,1.1001\n2024.01.02 10:00:04,1.1,1.1001\n")
              .string();
    // Reads the directory anew at each call, so it shows what is there after the run that has just
    // ended.
    auto folders = [&temporary] {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(temporary))
            found.push_back(entry.path());
        return found;
    };
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* className;
        int status;
        // Whether the temporary terminal folder should still be there after the run.
        bool kept;
        // Cases that leave this out get null and with it the known ticks. A name without a folder,
        // such as missing.csv, points to a file that doesn't exist.
        const char* input = nullptr; // the ticks by default
    } runs[] = {
        // The known ticks hold a bad line on purpose.
        { "a run that went well", { "--skip-bad-lines" }, "replayfixtures/Recorder", 0, false },
        { "--keep", { "--skip-bad-lines", "--keep" }, "replayfixtures/Recorder", 0, true },
        { "calls that failed", { "--skip-bad-lines", "--int", "ThrowAt=1" },
            "replayfixtures/Interrupter", 4, true },
        { "a class that isn't there", {}, "replayfixtures/Missing", 1, false },
        { "a value that is no int", { "--int", "ThrowAt=x" }, "replayfixtures/Interrupter", 1,
            false },
        { "an input that isn't there", {}, "replayfixtures/Recorder", 2, false, "missing.csv" },
        { "times that go back", {}, "replayfixtures/Recorder", 2, false, backwards.c_str() },
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        // Emptied before each run, so a folder kept by the case before isn't counted for this one.
        fs::remove_all(temporary);
        fs::create_directories(temporary);
        // Written out instead of calling replay(), which would give --terminal-dir, and then the
        // tool would make no temporary folder at all.
        std::vector<std::string> arguments
            = { "--classpath", FIXTURES_JAR, "--jvm-option=-Xcheck:jni", "--json" };
        arguments.insert(arguments.end(), run.options.begin(), run.options.end());
        arguments.push_back(run.className);
        arguments.push_back(run.input != nullptr ? run.input : ticks);
        const Outcome outcome
            = runProgram(KORVANE_REPLAY, arguments, folder, { "TMPDIR=" + temporary.string() });
        ASSERT_EQ(outcome.status, run.status) << outcome.err;
        const std::vector<fs::path> left = folders();
        // An ASSERT, since left[0] is used below and must exist when a folder is expected.
        ASSERT_EQ(left.size(), run.kept ? 1u : 0u);
        if (!run.kept) {
            // With the folder gone there is no log to point to, so the summary says null. With
            // --json it is printed even when the run fails, and carries the same status as the
            // process.
            EXPECT_TRUE(outcome.summary()["log"].is_null());
            EXPECT_EQ(outcome.summary()["status"], run.status);
            continue;
        }
        const std::string log = readFile(left[0] / "experts" / "files" / "korvane.log");
        // Makes sure that the log was really written. An empty or absent one would pass the search
        // for warnings that follows.
        EXPECT_NE(log.find("initialize("), std::string::npos) << log;
        EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
        // Only a failed run has to say on stderr where its folder is; with --keep the user asked
        // for it.
        if (run.status != 0) {
            EXPECT_NE(outcome.err.find("the terminal folder is kept: " + left[0].string()),
                std::string::npos)
                << outcome.err;
        }
    }
}

// The fenced blocks of the README's author's path and korvane-replay
// sections: the Java files they show (by the name in their first line) and
// their shell commands, in the README's order.
struct ReadmeExamples {
    // Pairs of the file's name and its full text, including the first line that the name was taken
    // from.
    std::vector<std::pair<std::string, std::string>> javaFiles;
    // All the shell blocks one after the other, run later as a single script, so a later block can
    // use what an earlier one made.
    std::string commands;
};

ReadmeExamples readmeExamples()
{
    const std::string readme = readFile(fs::path(KORVANE_SOURCE_DIR) / "README.md");
    std::string section;
    // A section runs up to the next heading of the same level; "### " doesn't match, so
    // subsections stay in. The search starts one past the heading. For the last section find gives
    // npos, and substr stops at the end of the text. If a heading is renamed, start is npos and
    // substr throws, which fails the test.
    for (const char* heading : { "## A Java expert in five steps", "## korvane-replay" }) {
        const size_t start = readme.find(heading);
        section += readme.substr(start, readme.find("\n## ", start + 1) - start);
    }
    ReadmeExamples examples;
    for (size_t at = section.find("```"); at != std::string::npos;) {
        const size_t bodyStart = section.find('\n', at) + 1;
        const size_t bodyEnd = section.find("```", bodyStart);
        // The text between the fence and the end of its line. For a sh block at 0, the body starts
        // at 6, and 6 - 0 - 4 gives the two letters of the language.
        const std::string language = section.substr(at + 3, bodyStart - at - 4);
        const std::string body = section.substr(bodyStart, bodyEnd - bodyStart);
        if (language == "sh")
            examples.commands += body;
        if (language == "java") {
            // The first line looks like "// Foo.java". The name starts at 3, after the slashes and
            // the space; the dot is at 6, and 6 + 5 - 3 = 8 is the length of Foo.java.
            const size_t nameEnd = body.find(".java");
            examples.javaFiles.emplace_back(body.substr(3, nameEnd + 5 - 3), body);
        }
        // Goes on behind the closing fence, or that fence would be taken for the opening of
        // another block.
        at = section.find("```", bodyEnd + 3);
    }
    return examples;
}

// The examples of --help: the indented lines after "Examples".
std::string helpExamples(const std::string& help)
{
    std::istringstream lines(help.substr(help.find("Examples")));
    std::string line, commands;
    // Drops the heading line itself, which isn't indented and would end the loop at once.
    std::getline(lines, line);
    // rfind with position 0 tests only the start of the line. The first line without two leading
    // spaces, an empty one included, ends the examples. Only those two are cut off, so deeper
    // indentation is kept.
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0)
        commands += line.substr(2) + "\n";
    return commands;
}

// The README's and --help's examples run as printed, from a folder laid out
// as the repository's root after the build, where the tools are wrapped to
// keep their terminal folders and add -Xcheck:jni.
TEST_F(Replay, ExamplesRunAsPrinted)
{
    const Outcome help = runProgram(KORVANE_REPLAY, { "--help" }, folder);
    ASSERT_EQ(help.status, 0);
    const ReadmeExamples readme = readmeExamples();
    ASSERT_FALSE(readme.commands.empty());
    // One Java file is expected. More or fewer would mean that the README or the way it is taken
    // apart has changed.
    ASSERT_EQ(readme.javaFiles.size(), 1u);
    const struct {
        const char* name;
        std::string commands;
    } examples[] = { { "--help", helpExamples(help.out) }, { "README", readme.commands } };
    for (const auto& example : examples) {
        SCOPED_TRACE(example.name);
        // If nothing was extracted, bash would run an empty script and succeed, so the commands
        // must at least mention the tool.
        ASSERT_NE(example.commands.find("korvane-replay"), std::string::npos) << example.commands;
        const fs::path root = folder / example.name, temporary = root / "tmp";
        fs::create_directories(root / "build" / "tools" / "replay");
        fs::create_directories(temporary);
        // Links rather than copies: remove_all in TearDown deletes the links and leaves the
        // folders they point to alone.
        fs::create_directory_symlink(fs::path(KORVANE_SOURCE_DIR) / "examples", root / "examples");
        fs::create_directory_symlink(fs::path(KORVANE_BUILD_DIR) / "java", root / "build" / "java");
        const fs::path tools = root / "build" / "tools" / "replay";
        // The wrapper adds its options before the user's words, and "$@" passes those on
        // unchanged, spaces included. Without --keep the terminal folders would be gone before
        // their logs could be read. The stream is a temporary, so the file is closed and complete
        // when the statement ends.
        std::ofstream(tools / "korvane-replay") << "#!/bin/sh\nexec " << quoted(KORVANE_REPLAY)
                                                << " --keep --jvm-option=-Xcheck:jni \"$@\"\n";
        // A file written by a stream isn't executable, and the examples call the tool by its path.
        fs::permissions(tools / "korvane-replay", fs::perms::owner_all);
        fs::create_symlink(KORVANE_TICKS, tools / "korvane-ticks");
        for (const auto& [name, text] : readme.javaFiles)
            std::ofstream(root / name) << text;
        // With these settings the script ends at the first command that fails, in the middle of a
        // pipe too. Otherwise the status would be that of the last command only, and earlier
        // failures would go unseen.
        const Outcome run = runProgram("/bin/bash",
            { "-c", "set -euo pipefail\ncd " + quoted(root.string()) + "\n" + example.commands },
            folder, { "TMPDIR=" + temporary.string() });
        ASSERT_FALSE(run.timedOut) << "timed out";
        EXPECT_EQ(run.status, 0) << example.commands << run.err;
        EXPECT_EQ(run.err.find("WARNING"), std::string::npos) << run.err;
        int logs = 0;
        for (const fs::directory_entry& kept : fs::directory_iterator(temporary)) {
            const std::string log = readFile(kept.path() / "experts" / "files" / "korvane.log");
            EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
            // A class missing at run time may show in the log alone, so it is looked for there as
            // well.
            EXPECT_EQ(log.find("NoClassDefFoundError"), std::string::npos) << log;
            ++logs;
        }
        // Guards the loop above, which would pass without checking anything if no terminal folder
        // had been kept.
        EXPECT_GE(logs, 2) << run.err;
    }
}

} // namespace
