// korvane-replay against the real library and JVM: each test runs the tool
// as a process of its own in a temporary folder, with -Xcheck:jni, and fails
// on any JNI warning in the library's log or the tool's output.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

extern char** environ;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1; // the exit status
    std::string out, err;
    json summary() const
    {
        return json::parse(out);
    }
};

// Runs `program` with `arguments`, and `environment` added to ours; its
// output goes to files in `folder`.
Outcome runProgram(const std::string& program, const std::vector<std::string>& arguments,
    const fs::path& folder, const std::vector<std::string>& environment = {})
{
    std::vector<char*> argv = { const_cast<char*>(program.c_str()) };
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables(environment);
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.emplace_back(*variable); // the first of a name wins
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const fs::path out = folder / "stdout", err = folder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child;
    Outcome run;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status;
        waitpid(child, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

// Each test's folder, with the terminal folder inside it.
class Replay : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvane-replay-test-XXXXXX";
        folder = mkdtemp(pattern);
        terminal = folder / "terminal";
    }

    void TearDown() override
    {
        // The single run's log, and those of a sweep's workers and shards.
        std::error_code missing;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, missing))
            if (entry.path().filename() == "korvane.log") {
                const std::string log = readFile(entry.path());
                EXPECT_EQ(log.find("WARNING"), std::string::npos) << entry.path() << ":\n" << log;
            }
        if (HasFailure())
            fprintf(stderr, "test folder kept: %s\n", folder.c_str());
        else
            fs::remove_all(folder);
    }

    fs::path write(const std::string& name, const std::string& text) const
    {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }

    // The tool with the fixtures, -Xcheck:jni and the test's terminal folder.
    Outcome replay(const std::vector<std::string>& arguments,
        const std::vector<std::string>& environment = {}) const
    {
        std::vector<std::string> all = { "--classpath", FIXTURES_JAR, "--jvm-option=-Xcheck:jni",
            "--terminal-dir", terminal.string() };
        all.insert(all.end(), arguments.begin(), arguments.end());
        Outcome run = runProgram(KORVANE_REPLAY, all, folder, environment);
        EXPECT_EQ(run.out.find("WARNING"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("WARNING"), std::string::npos) << run.err;
        return run;
    }

    fs::path folder, terminal;
};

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
    EXPECT_EQ(summary["properties"]["LastBar"], "1.1005 1.1005 1.1005 1.1005");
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
    EXPECT_EQ(run.summary()["properties"], json::parse(R"({"Period": -7, "Lots": 0.25,
        "Symbol": "EURUSD €", "Active": true, "SymbolAtInit": "EURUSD €"})"));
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
    EXPECT_EQ(summary["properties"]["LastBar"], layout.lastBar);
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

// An expert without addNewBar still gets its ticks; the tool says why the
// library logged failures.
TEST_F(Replay, SaysWhenTheLibraryReportedFailures)
{
    const Outcome outcome = replay({ "--skip-bad-lines", "--json", "replayfixtures/Interrupter",
        write("ticks.csv", knownTicks).string() });
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.summary()["answers"], json::parse(R"({"1": 6})"));
    EXPECT_NE(outcome.err.find("korvane-replay: the library reported failures during the run, "
                               "the latest: addNewBar() method not found"),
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
            { "words.csv: the header names no time column" } },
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

// --- Sweeps ---

std::vector<std::string> words(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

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

    // 4 x 2 x 3 combinations with a fixed input: refused inputs (Period -1),
    // a failing init (Mode broken), failures during the run (Mode late).
    const std::vector<std::string> grid = { "--bool", "Strict=true", "--sweep",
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
    ASSERT_EQ(swept.status, 0) << swept.err;
    const json table = swept.summary();
    EXPECT_EQ(table["combinations"], 24);
    EXPECT_EQ(table["processes"], 3); // batches of 10, 10, 4
    ASSERT_EQ(table["rows"].size(), 24u);
    std::set<long> combinations;
    for (const json& row : table["rows"]) {
        combinations.insert(row["combination"].get<long>());
        const json& inputs = row["inputs"];
        const std::vector<std::string> single = { "--json", "--bool", "Strict=true", "--int",
            "Period=" + inputs["Period"].dump(), "--double", "Scale=" + inputs["Scale"].dump(),
            "--string", "Mode=" + inputs["Mode"].get<std::string>(), "--get", "double:Score",
            "--timeframe", "M5", "replayfixtures/Tuned", ticks.string() };
        fs::remove_all(terminal);
        const Outcome run = replay(single);
        const std::string what = row.dump();
        // Refused inputs end a single run; a failed init is only said, where
        // a sweep stops the combination there: no figures, the reason.
        if (inputs["Period"] == -1 || inputs["Mode"] == "broken") {
            EXPECT_EQ(run.status, inputs["Period"] == -1 ? 3 : 0) << what;
            EXPECT_EQ(row["ticks"], nullptr) << what;
            const std::string reason = inputs["Period"] == -1
                ? "IllegalArgumentException: Period must not be negative, got -1"
                : "IllegalStateException: Mode broken can't start";
            EXPECT_NE(row["error"].get<std::string>().find(reason), std::string::npos) << what;
            EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        const json summary = run.summary();
        EXPECT_EQ(row["ticks"], summary["ticks"]) << what;
        EXPECT_EQ(row["bars"], summary["bars"]) << what;
        EXPECT_EQ(row["answers"], summary["answers"]) << what;
        EXPECT_EQ(row["Score"].get<double>(), summary["properties"]["Score"].get<double>()) << what;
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

// The grid in shards through GNU parallel, each shard in a process of its
// own, merged: the very table, byte for byte, and its heat map, of the whole
// sweep run at once. Five shards of 24 are unequal.
TEST_F(Sweep, ShardsThroughGnuParallelMergeToTheWholeTable)
{
    const fs::path whole = folder / "whole.csv";
    const Outcome swept = replay(words({ grid,
        { "--rank", "Score", "--results", whole.string(), "--chart",
            (folder / "whole.svg").string(), "replayfixtures/Tuned", ticks.string() } }));
    ASSERT_EQ(swept.status, 0) << swept.err;
    EXPECT_NE(swept.out.find("ranked by     Score, highest first"), std::string::npos) << swept.out;

    // parallel runs each line through a shell: every word is quoted for it.
    std::vector<std::string> shard = { "--will-cite", "--halt", "now,fail=1", "-j", "5",
        KORVANE_REPLAY, "--classpath", FIXTURES_JAR, "--jvm-option=-Xcheck:jni", "--terminal-dir",
        (folder / "shard-{}").string() };
    for (const std::string& word : words({ grid,
             { "--shard", "{}/5", "--results", (folder / "part-{}.csv").string(),
                 "replayfixtures/Tuned", ticks.string(), ":::", "1", "2", "3", "4", "5" } }))
        shard.push_back(word);
    const Outcome shards = runProgram(PARALLEL, shard, folder);
    ASSERT_EQ(shards.status, 0) << shards.err;
    EXPECT_EQ(shards.err.find("WARNING"), std::string::npos) << shards.err;

    const fs::path merged = folder / "merged.csv";
    std::vector<std::string> merge = { "merge", "--rank", "Score", "--results", merged.string(),
        "--chart", (folder / "merged.svg").string() };
    for (int k = 5; k >= 1; --k) // in any order
        merge.push_back((folder / ("part-" + std::to_string(k) + ".csv")).string());
    const Outcome joined = runProgram(KORVANE_REPLAY, merge, folder);
    ASSERT_EQ(joined.status, 0) << joined.err;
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
            "--rank Profit: no such column (the columns: Period, ticks, bars, signals, answers)" },
        { { "--sweep", "int:Period=1:3", "--shard", "4/3", "replayfixtures/Tuned", "TICKS" }, 1,
            "--shard expected K/N with 1 <= K <= N" },
        { { "--sweep", "int:Period=1:3", "--chart", "h.svg", "replayfixtures/Tuned", "TICKS" }, 1,
            "--chart: a heat map needs two swept inputs, the sweep has 1" },
        { { "--sweep", "int:Period=1:3", "replayfixtures/Tuned",
              (folder / "backwards.csv").string() },
            2, "backwards.csv:2: the time goes back" },
        { { "--sweep", "int:Period=1:3", "replayfixtures/Missing", "TICKS" }, 3,
            "no combination's object could be made" },
    };
    for (const auto& test : cases) {
        std::vector<std::string> arguments;
        for (const std::string& argument : test.arguments)
            arguments.push_back(argument == "TICKS" ? ticks.string() : argument);
        const Outcome run = replay(arguments);
        EXPECT_EQ(run.status, test.status) << run.err;
        EXPECT_NE(run.err.find(test.said), std::string::npos) << run.err;
    }
}

} // namespace
