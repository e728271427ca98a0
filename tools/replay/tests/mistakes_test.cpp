// The mistakes a new user makes, each answered before any JVM starts: status
// 1, a message in the user's terms that says what to type instead, and no
// folder left in the temporary folder.
#include "replay_rig.h"

namespace {

// One wrong command line and the texts its answer must contain. The name also ends the generated
// test's name, so it has to be unique and made of letters, digits or underscores. The arguments
// can't be empty, since the test looks at the first one.
struct Mistake {
    const char* name;
    std::vector<std::string> arguments; // "TICKS" is the test's tick file
    // Each text must appear in the error output. The first must also appear in the JSON summary's
    // error, so the order matters: put the text that belongs to the main message first.
    std::vector<std::string> said;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Mistake's namespace.
// Without it a failure would print the parameter in a less readable form.
void PrintTo(const Mistake& mistake, std::ostream* out)
{
    *out << mistake.name;
}

// Replay is already a fixture, so only the parameter interface is added. TestWithParam would bring
// in a second testing::Test base.
class Mistakes : public Replay, public testing::WithParamInterface<Mistake> { };

TEST_P(Mistakes, GiveStatusOneAndSayWhatToType)
{
    const Mistake& mistake = GetParam();
    // The program gets this folder as its TMPDIR, so whatever is found in it afterwards was left
    // by these runs and not by another process using the system's temporary folder.
    const fs::path temporary = folder / "tmp";
    fs::create_directories(temporary);
    const std::string ticks
        = write("ticks.csv", "time,bid,ask\n2024.01.02 10:00:05,1.1,1.1001\n").string();
    // Each mistake is made twice, since asking for JSON must change neither the exit status nor
    // the text on the error output. Both passes share the temporary folder, so something left by
    // the first also fails the second.
    for (bool json : { false, true }) {
        SCOPED_TRACE(json ? "--json" : "text");
        std::vector<std::string> arguments = { "--jvm-option=-Xcheck:jni" };
        if (json)
            arguments.push_back("--json");
        // Only an argument that is exactly TICKS is replaced. The table is built before a test has
        // its folder, so it can't hold the real path itself.
        for (const std::string& argument : mistake.arguments)
            arguments.push_back(argument == "TICKS" ? ticks : argument);
        const Outcome run
            = runProgram(KORVANE_REPLAY, arguments, folder, { "TMPDIR=" + temporary.string() });
        EXPECT_EQ(run.status, 1) << run.err;
        for (const std::string& text : mistake.said)
            EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(temporary)) << "a folder was left in " << temporary;
        if (!json || mistake.arguments[0] == "--bogus")
            continue; // CLI11's own mistakes are told before --json is known
        // The summary has to repeat the exit status and carry the main message, so that a script
        // reading only the JSON learns what went wrong.
        const nlohmann::json failure = run.summary();
        EXPECT_EQ(failure["status"], 1);
        EXPECT_NE(failure["error"].get<std::string>().find(mistake.said[0]), std::string::npos)
            << run.out;
    }
}

// Being a std::string, it can be joined to a literal with +, as the expected text of
// ClassNotOnTheClassPath does.
const std::string fixtures = FIXTURES_JAR;

// Each case should hold one mistake in an otherwise complete command, or another complaint could
// come first and hide the expected one. Several are near misses, such as Perod for Period, Recordr
// for Recorder and Europe/Athen for Europe/Athens, and expect the right spelling in the answer.
// The tick file is sound in all of them, so a complaint about its contents would be a failure.
INSTANTIATE_TEST_SUITE_P(Replay, Mistakes,
    testing::Values(Mistake { "UnknownOption",
                        { "--bogus", "--classpath", fixtures, "replayfixtures/Recorder", "TICKS" },
                        { "--bogus" } },
        Mistake { "OptionThatNeedsAnother",
            { "--lots", "1", "--classpath", fixtures, "replayfixtures/Recorder", "TICKS" },
            { "--lots requires --trade" } },
        Mistake { "NoSuchTimeframe",
            { "--timeframe", "M2", "--classpath", fixtures, "replayfixtures/Recorder", "TICKS" },
            { "M2" } },
        Mistake { "ValueOfAnotherType",
            { "--int", "Period=abc", "--classpath", fixtures, "replayfixtures/Recorder", "TICKS" },
            { "--int Period=abc: \"abc\" is no int" } },
        Mistake { "PropertyOfAnotherType",
            { "--double", "Period=10", "--classpath", fixtures, "replayfixtures/Recorder",
                "TICKS" },
            { "has Period as int, not double; use --int Period=10" } },
        Mistake { "PropertyTheClassLacks",
            { "--int", "Perod=10", "--classpath", fixtures, "replayfixtures/Recorder", "TICKS" },
            { "no property Perod; the class has Period (int)", "Lots (double)" } },
        Mistake { "SweptPropertyOfAnotherType",
            { "--sweep", "double:Period=1,2", "--classpath", fixtures, "replayfixtures/Recorder",
                "TICKS" },
            { "--sweep double:Period=1,2", "use --sweep int:Period=" } },
        Mistake { "ClassPathEntryMissing",
            { "--classpath", "missing.jar", "replayfixtures/Recorder", "TICKS" },
            { "--classpath missing.jar: no such jar or folder" } },
        Mistake { "ClassNotOnTheClassPath",
            { "--classpath", fixtures, "replayfixtures/Recordr", "TICKS" },
            { "no class replayfixtures/Recordr on the class path (looked in " + fixtures,
                "its expert classes: replayfixtures/Recorder" } },
        Mistake { "ClassFileForClassName", { "--classpath", fixtures, "Recorder.class", "TICKS" },
            { "Recorder.class: give the class name, not the file: Recorder" } },
        Mistake { "FormatWithoutCommas",
            { "--format", "time bid ask", "--classpath", fixtures, "replayfixtures/Recorder",
                "TICKS" },
            { "--format takes the columns separated by commas, such as --format time,bid,ask" } },
        Mistake { "FormatColumnUnknown",
            { "--format", "time,bidd,ask", "--classpath", fixtures, "replayfixtures/Recorder",
                "TICKS" },
            { "--format names a column this tool doesn't know, \"bidd\"", "names: time, date" } },
        Mistake { "DateFormatFieldUnknown",
            { "--date-format", "%d.%q.%Y", "--classpath", fixtures, "replayfixtures/Recorder",
                "TICKS" },
            { "--date-format %d.%q.%Y: no field %q" } },
        Mistake { "ZoneUnknown",
            { "--server-tz", "Europe/Athen", "--classpath", fixtures, "replayfixtures/Recorder",
                "TICKS" },
            { "--server-tz: no time zone Europe/Athen", "Europe/Athens" } },
        Mistake { "OffsetOutOfRange",
            { "--source-tz", "UTC+99", "--classpath", fixtures, "replayfixtures/Recorder",
                "TICKS" },
            { "--source-tz: no time zone UTC+99", "UTC+2 or UTC-5" } }),
    [](const testing::TestParamInfo<Mistake>& info) { return std::string(info.param.name); });

} // namespace
