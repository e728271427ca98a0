// korvane-replay against the real library and JVM: each test runs the tool
// as a process of its own in a temporary folder, with -Xcheck:jni, and fails
// on any JNI warning in the library's log or the tool's output.
#include "replay_rig.h"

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
    EXPECT_EQ(summary["rows"], 7);
    EXPECT_EQ(summary["ticks"], 6);
    EXPECT_EQ(summary["bars"], 2);
    EXPECT_EQ(summary["skippedLines"], 1);
    EXPECT_EQ(summary["answers"], json::parse(R"({"0": 3, "1": 1, "2": 2})"));
    EXPECT_EQ(summary["firstNonZero"],
        json::parse(R"({"value": 1, "line": 5,
        "time": "2024.01.02 10:01:00.000", "file": ")"
            + ticks.string() + "\"}"));
    EXPECT_EQ(summary["lastNonZero"]["line"], 8);
    // The bar of 10:01 had one tick; the one opened at 10:04 is never handed on.
    EXPECT_EQ(summary["properties"]["string:LastBar"], "1.1005 1.1005 1.1005 1.1005");
    EXPECT_EQ(readFile(folder / "answers.csv"),
        "time,bid,ask,answer\n"
        "2024.01.02 10:00:05.000,1.1,1.1001,0\n"
        "2024.01.02 10:00:30.000,1.1002,1.1003,0\n"
        "2024.01.02 10:00:59.999,1.0999,1.1,0\n"
        "2024.01.02 10:01:00.000,1.1005,1.1006,1\n"
        "2024.01.02 10:04:30.000,1.101,1.1011,2\n"
        "2024.01.02 10:04:40.000,1.1008,1.1009,2\n");
}

// In the order given, after the object is made and before init.
TEST_F(Replay, SetsPropertiesOfEachTypeBeforeInitAndReadsThemBack)
{
    const fs::path ticks = write("ticks.csv", knownTicks);
    const Outcome run = replay({ "--skip-bad-lines", "--json", "--int", "Period=1", "--double",
        "Lots=0.25", "--int", "Period=-7", "--double", "Lots=0.25", "--string",
        "Symbol=EURUSD \xE2\x82\xAC", "--bool", "Active=true", "--get", "int:Period", "--get",
        "double:Lots", "--get", "string:Symbol", "--get", "bool:Active", "--get",
        "string:SymbolAtInit", "replayfixtures/Recorder", ticks.string() });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.summary()["properties"], json::parse(R"({"int:Period": -7, "double:Lots": 0.25,
        "string:Symbol": "EURUSD €", "bool:Active": true, "string:SymbolAtInit": "EURUSD €"})"));
}

// The same three ticks, or their bars, in the layouts that files come in.
struct Layout {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    int bars;
    const char* lastBar;
};

void PrintTo(const Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

class Layouts : public Replay, public testing::WithParamInterface<Layout> { };

TEST_P(Layouts, AreDetectedOrNamed)
{
    const Layout& layout = GetParam();
    std::vector<std::string> arguments = layout.options;
    for (const char* option : { "--json", "--get", "string:LastBar", "replayfixtures/Recorder" })
        arguments.push_back(option);
    arguments.push_back(write("input.csv", layout.text).string());
    const Outcome run = replay(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const json summary = run.summary();
    EXPECT_EQ(summary["ticks"], 3);
    EXPECT_EQ(summary["bars"], layout.bars);
    EXPECT_EQ(summary["properties"]["string:LastBar"], layout.lastBar);
}

const std::string oneBar = "1.1 1.1002 1.1 1.1002";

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
    const fs::path properties = write("mine.properties",
        "jvmDll=" JVM_LIBRARY "\njvmOptions=2\njvmOption.1=-Xcheck:jni\n"
        "jvmOption.2=-Djava.class.path=" FIXTURES_JAR "\n");
    const std::string ticks = write("ticks.csv", knownTicks).string();
    const std::vector<std::string> run
        = { "--skip-bad-lines", "--json", "--terminal-dir", terminal.string() };
    std::vector<std::string> first = run;
    for (const std::string& argument : { std::string("--properties"), properties.string(),
             std::string("replayfixtures/Recorder"), ticks })
        first.push_back(argument);
    std::vector<std::string> second = run;
    second.push_back("replayfixtures.Recorder"); // the dotted name works too
    second.push_back(ticks);
    for (const std::vector<std::string>& arguments : { first, second }) {
        const Outcome outcome = runProgram(KORVANE_REPLAY, arguments, folder);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.summary()["answers"], json::parse(R"({"0": 3, "1": 1, "2": 2})"));
        EXPECT_EQ(outcome.out.find("WARNING"), std::string::npos) << outcome.out;
    }
    EXPECT_EQ(
        readFile(terminal / "experts" / "libraries" / "korvane.properties"), readFile(properties));
}

// An expert without addNewBar still gets its ticks, but a script must see
// that calls failed: status 4, the first and the latest failure named.
TEST_F(Replay, EndsWithFourWhenTheLibraryReportedFailures)
{
    const fs::path ticks = write("ticks.csv", knownTicks);
    const Outcome outcome
        = replay({ "--skip-bad-lines", "--json", "replayfixtures/Interrupter", ticks.string() });
    ASSERT_EQ(outcome.status, 4) << outcome.err;
    const json summary = outcome.summary();
    EXPECT_EQ(summary["answers"], json::parse(R"({"1": 6})"));
    EXPECT_GE(summary["failures"], 2); // the two closed bars
    EXPECT_EQ(summary["firstFailure"],
        json({ { "call", "addNewBar" }, { "place", ticks.string() + ":5" },
            { "reason", "addNewBar() method not found" } }));
    EXPECT_EQ(summary["latestFailure"]["reason"], "addNewBar() method not found");
    EXPECT_NE(outcome.err.find("korvane-replay: the library reported "), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find(
                  "the first addNewBar at " + ticks.string() + ":5: addNewBar() method not found"),
        std::string::npos)
        << outcome.err;
}

// What goes wrong, the status it ends with, and what stderr says.
struct Failure {
    const char* name;
    std::vector<std::string> arguments; // "TICKS" is the known ticks file
    std::vector<std::string> environment;
    int status;
    std::vector<std::string> said;
};

void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.name;
}

class Failures : public Replay, public testing::WithParamInterface<Failure> { };

TEST_P(Failures, EndWithTheReason)
{
    const Failure& failure = GetParam();
    const fs::path ticks = write("ticks.csv", knownTicks);
    write("backwards.csv", "2024.01.02 10:00:05,1.1,1.1001\n2024.01.02 10:00:04,1.1,1.1001\n");
    write("words.csv", "hello,world\nthis,is,no,market\n");
    std::vector<std::string> arguments;
    for (const std::string& argument : failure.arguments)
        arguments.push_back(argument == "TICKS"              ? ticks.string()
                : argument.find(".csv") != std::string::npos ? (folder / argument).string()
                                                             : argument);
    const Outcome run = replay(arguments, failure.environment);
    EXPECT_EQ(run.status, failure.status);
    for (const std::string& text : failure.said)
        EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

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
        Failure { "MissingClass", { "replayfixtures/Missing", "TICKS" }, {}, 3,
            { "can't create replayfixtures/Missing: ", "NoClassDefFoundError", logSaid } },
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
        Failure { "MissingProperty", { "--int", "Nope=1", "replayfixtures/Recorder", "TICKS" }, {},
            3, { "--int Nope: ", "setNope", logSaid } }),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

TEST_F(Replay, DrawsAWellFormedChartWithAMarkPerSignal)
{
    const fs::path chart = folder / "chart.svg";
    const Outcome drawn = replay({ "--skip-bad-lines", "--chart", chart.string(),
        "replayfixtures/Recorder", write("ticks.csv", knownTicks).string() });
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(runProgram(XMLLINT, { "--noout", chart.string() }, folder).status, 0);
    const std::string svg = readFile(chart);
    size_t marks = 0;
    for (size_t at = svg.find("class=\"buy\""); at != std::string::npos;
         at = svg.find("class=\"buy\"", at + 1))
        ++marks;
    EXPECT_EQ(marks, 3u) << svg;
}

// examples/eurusd-ticks.csv is "korvane-ticks 6000 --seed 1", byte for byte.
TEST_F(Replay, SyntheticSeriesIsTheSameForTheSameSeed)
{
    const fs::path ticks = folder / "ticks.csv";
    ASSERT_EQ(runProgram(KORVANE_TICKS, { "6000", "--seed", "1", "--out", ticks.string() }, folder)
                  .status,
        0);
    EXPECT_TRUE(readFile(ticks) == readFile(EXAMPLE_TICKS));
}

// Ctrl-C (here sent by the expert itself) ends the replay in order: the
// answers so far are all in --out and the summary says it stopped.
TEST_F(Replay, StopsInOrderOnInterrupt)
{
    const fs::path ticks = folder / "ticks.csv";
    ASSERT_EQ(runProgram(KORVANE_TICKS, { "20000", "--seed", "3", "--out", ticks.string() }, folder)
                  .status,
        0);
    const fs::path answers = folder / "answers.csv";
    const Outcome run = replay({ "--json", "--out", answers.string(), "--int", "StopAt=10",
        "replayfixtures/Interrupter", ticks.string() });
    EXPECT_EQ(run.status, 130) << run.err;
    const json summary = run.summary();
    EXPECT_EQ(summary["stopped"], true);
    const long ticksReplayed = summary["ticks"];
    EXPECT_GE(ticksReplayed, 10);
    EXPECT_LT(ticksReplayed, 20000);
    const std::string written = readFile(answers);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), ticksReplayed + 1);
}

} // namespace
