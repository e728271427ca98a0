// Reading korvane.properties: which lines count, what they set, what the JVM
// receives, and what is refused.
#include "terminal.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

using Messages = std::vector<std::string>;

// The records that reading `properties` leaves between the first call's
// initialize line and "Module loading failed", with a JVM path that doesn't
// load, so that the records say which path was read.
static Messages recordsOfReading(const std::string& properties)
{
    Terminal terminal(properties);
    terminal.run([](Korvane& korvane) { korvane.newInstance("java/lang/Object"); });
    Messages messages = terminal.messages();
    auto first = std::find(messages.begin(), messages.end(), "initialize(java/lang/Object) : 0");
    auto last = std::find(messages.begin(), messages.end(), "Module loading failed");
    EXPECT_NE(last, messages.end()) << terminal.log();
    return first == messages.end() ? Messages {} : Messages(first + 1, last);
}

static Messages cantOpen(const std::string& path)
{
    if (path.empty())
        return { "Unable to open : errno=2", "no library path given" };
    return { "Unable to open " + path + ": errno=0",
        path + ": cannot open shared object file: No such file or directory" };
}

struct ReadingCase {
    const char* name;
    std::string properties;
    Messages expected;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] static void PrintTo(const ReadingCase& c, std::ostream* out)
{
    *out << c.name;
}

class PropertiesReading : public testing::TestWithParam<ReadingCase> { };

TEST_P(PropertiesReading, LogsAndSetsWhatTheLinesSay)
{
    EXPECT_EQ(recordsOfReading(GetParam().properties), GetParam().expected);
}

static const std::string key95(95, 'k');
static const std::string value3999(3999, 'v');
// 259 characters in folders of 50, each short enough for the system.
static const std::string path259 = "/nowhere"
    + std::string(251, 'p')
          .replace(0, 1, "/")
          .replace(50, 1, "/")
          .replace(100, 1, "/")
          .replace(150, 1, "/")
          .replace(200, 1, "/");

INSTANTIATE_TEST_SUITE_P(Cases, PropertiesReading,
    testing::Values(
        // Nothing is trimmed: the key "jvmDll " means nothing.
        ReadingCase { "BlanksAroundTheEqualsSign", "jvmDll = /nowhere/a\n",
            concat({ { "Parameter: jvmDll  =  /nowhere/a" }, cantOpen("") }) },
        // Only the very first character makes a comment.
        ReadingCase { "SkippedLines",
            "#jvmDll=/nowhere/comment\n #indented=comment\n\rjvmDll=/nowhere/cr\n\n"
            "=value\nno equals sign\njvmDll=/nowhere/b=c\n",
            concat({ { "Parameter:  #indented = comment", "Parameter: jvmDll = /nowhere/b=c" },
                cantOpen("/nowhere/b=c") }) },
        ReadingCase { "LastLineWithoutLineFeedIsWhole", "jvmOptions=0\njvmDll=/nowhere/last",
            concat({ { "Parameter: jvmOptions = 0", "Parameter: jvmDll = /nowhere/last" },
                cantOpen("/nowhere/last") }) },
        ReadingCase { "WindowsLineEnds", "jvmDll=/nowhere/crlf\r\nunknownKey=x\r\n",
            concat({ { "Parameter: jvmDll = /nowhere/crlf", "Parameter: unknownKey = x" },
                cantOpen("/nowhere/crlf") }) },
        ReadingCase { "LaterValueWins", "jvmDll=/nowhere/a\njvmDll=/nowhere/b\n",
            concat({ { "Parameter: jvmDll = /nowhere/a", "Parameter: jvmDll = /nowhere/b" },
                cantOpen("/nowhere/b") }) },
        ReadingCase { "LongestKeyAndValue", key95 + "=" + value3999 + "\n",
            concat({ { "Parameter: " + key95 + " = " + value3999 }, cantOpen("") }) },
        ReadingCase { "TooLongKeyOrValueIsSkipped",
            key95 + "k=v\njvmDll=" + std::string(4000, 'v') + "\n",
            concat({ { "Line 1 of korvane.properties skipped: its key has 96 characters, "
                       "at most 95 are allowed",
                         "Line 2 of korvane.properties skipped: the value of jvmDll has 4000 "
                         "characters, at most 3999 are allowed" },
                cantOpen("") }) },
        // However long a line, its tail is never read as a line of its own.
        ReadingCase { "LongCommentStaysAComment",
            "#" + std::string(5000, 'c') + "jvmDll=/nowhere/tail\n", concat({ cantOpen("") }) },
        ReadingCase { "LongestPath", "jvmDll=" + path259 + "\n",
            concat({ { "Parameter: jvmDll = " + path259 }, cantOpen(path259) }) },
        ReadingCase { "TooLongPathIsRefused", "jvmDll=" + path259 + "p\n",
            concat({ { "Parameter: jvmDll = " + path259 + "p",
                         "jvmDll refused: the path has 260 characters, at most 259 fit" },
                cantOpen("") }) },
        ReadingCase { "NumbersOutOfRangeAreRefused",
            "jvmOption.50=a\njvmOption.-1=b\njvmOption.99999999999=c\njvmOptions=50\n"
            "jvmOptions=-1\n",
            concat({ { "Parameter: jvmOption.50 = a",
                         "jvmOption.50 refused: the option number must be from 0 to 49",
                         "Parameter: jvmOption.-1 = b",
                         "jvmOption.-1 refused: the option number must be from 0 to 49",
                         "Parameter: jvmOption.99999999999 = c",
                         "jvmOption.99999999999 refused: the option number must be from 0 to "
                         "49",
                         "Parameter: jvmOptions = 50",
                         "jvmOptions refused: 50 is not a count from 0 to 49",
                         "Parameter: jvmOptions = -1",
                         "jvmOptions refused: -1 is not a count from 0 to 49" },
                cantOpen("") }) },
        ReadingCase { "SecretsAreMasked",
            "jvmOption.1=-Djavax.net.ssl.keyStorePassword=hunter2\n"
            "jvmOption.2=-Dapi.TOKEN=abc\njvmOption.3=-Dmy.Passwd=x=y\n"
            "jvmOption.4=-Dplain=visible\n",
            concat({ { "Parameter: jvmOption.1 = -Djavax.net.ssl.keyStorePassword=****",
                         "Parameter: jvmOption.2 = -Dapi.TOKEN=****",
                         "Parameter: jvmOption.3 = -Dmy.Passwd=****",
                         "Parameter: jvmOption.4 = -Dplain=visible" },
                cantOpen("") }) }),
    [](const testing::TestParamInfo<ReadingCase>& info) { return info.param.name; });

// What a JVM created from `properties` says: its input arguments and the
// value of the system property `name`. Numbered options are rendered in the
// order the JVM received them.
struct Received {
    std::string arguments;
    std::string value;
    std::string log;
    std::string output;
};

static Received receivedBy(const std::string& properties, const char* name)
{
    Terminal terminal(properties);
    Received received;
    terminal.run([&](Korvane& korvane) {
        int options = korvane.newInstance("fixtures/Options");
        ASSERT_EQ(options, 0);
        korvane.setStringProperty(options, "Name", name);
        const char* value = korvane.getStringProperty(options, "Value");
        std::ofstream("received.txt") << korvane.getStringProperty(options, "Arguments") << "\n"
                                      << (value ? value : "(null)") << "\n";
    });
    std::ifstream in(terminal.folder / "received.txt");
    std::getline(in, received.arguments);
    std::getline(in, received.value);
    received.log = terminal.log();
    received.output = terminal.output;
    return received;
}

static const std::string jvm = "jvmDll=" JVM_LIBRARY "\n";
static const std::string classPath = "-Djava.class.path=" FIXTURES_JAR;

TEST(PropertiesJvm, OptionsReachTheJvmInIndexOrderWhateverTheirOrderInTheFile)
{
    Received received = receivedBy(jvm
            + "jvmOption.3=-Dkorvane.order=second\njvmOption.2=-Dkorvane.order=first\n"
              "jvmOptions=3\njvmOption.1="
            + classPath + "\n",
        "korvane.order");
    EXPECT_EQ(received.value, "second");
    EXPECT_NE(
        received.arguments.find("-Dkorvane.order=first|-Dkorvane.order=second"), std::string::npos)
        << received.arguments;
}

TEST(PropertiesJvm, ZeroOrNoDigitsGiveOnlyTheHook)
{
    for (const char* count : { "0", "none" }) {
        Terminal terminal(jvm + "jvmOptions=" + count + "\n");
        terminal.run([](Korvane& korvane) {
            // The JVM still runs with -Xcheck:jni; the flags it prints show
            // that its output goes through the hook.
            setenv("JAVA_TOOL_OPTIONS", "-Xcheck:jni -XX:+PrintCommandLineFlags", 1);
            EXPECT_EQ(korvane.newInstance("java/lang/Object"), 0);
        });
        Messages messages = terminal.messages();
        EXPECT_EQ(countOf(messages, "JVM instance created"), 1) << count;
        EXPECT_FALSE(startingWith(messages, "-XX:+PrintCommandLineFlags").empty())
            << terminal.log();
    }
}

TEST(PropertiesJvm, MaskedSecretStillReachesTheJvm)
{
    Received received
        = receivedBy(Terminal::properties({ "-Djavax.net.ssl.keyStorePassword=hunter2" }),
            "javax.net.ssl.keyStorePassword");
    EXPECT_EQ(received.value, "hunter2");
    EXPECT_EQ(received.log.find("hunter2"), std::string::npos);
}

// Option 0 is the hook's; a numbered key 0 addresses it too.
TEST(PropertiesJvm, NumberedKeyZeroBeforeJvmOptionsIsReplacedByTheHook)
{
    Received received = receivedBy(
        "jvmOption.0=-Dkorvane.zero=1\n" + Terminal::properties({ "-XX:+PrintCommandLineFlags" }),
        "korvane.zero");
    EXPECT_EQ(received.value, "(null)");
    EXPECT_NE(received.log.find("-XX:+PrintCommandLineFlags"), std::string::npos);
}

TEST(PropertiesJvm, NumberedKeyZeroAfterJvmOptionsReplacesTheHookOption)
{
    Received received = receivedBy(
        Terminal::properties({ "-XX:+PrintCommandLineFlags" }) + "jvmOption.0=-Dkorvane.zero=1\n",
        "korvane.zero");
    EXPECT_EQ(received.value, "1");
    // Without the hook the JVM writes to the standard streams.
    EXPECT_EQ(received.log.find("PrintCommandLineFlags "), std::string::npos);
    EXPECT_NE(received.output.find("-XX:+PrintCommandLineFlags"), std::string::npos);
}

TEST(PropertiesJvm, ACountNamingAnUnsetOptionRefusesTheJvm)
{
    Terminal terminal(jvm + "jvmOptions=3\njvmOption.1=-Xcheck:jni\njvmOption.3=-Da=b\n");
    terminal.run([](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("java/lang/Object"), -1);
        EXPECT_EQ(korvane.newInstance("java/lang/Object"), -1);
    });
    Messages refusals
        = startingWith(terminal.messages(), "jvmOptions asks for 3 options, but jvmOption.2");
    EXPECT_EQ(refusals.size(), 2u) << terminal.log();
    EXPECT_EQ(countOf(terminal.messages(), "JVM instance created"), 0);
}
