// Reading korvane.properties: which lines count, what they set, what the JVM
// receives, and what is refused.
#include "terminal.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <stdlib.h>

#include <fstream>

using Messages = std::vector<std::string>;
using namespace std::string_literals;

// The records that reading `properties` leaves between the first call's
// initialize line and "Module loading failed", with a JVM path that doesn't
// load, so that the records say which path was read.
static Messages recordsOfReading(const std::string& properties)
{
    Terminal terminal(properties);
    // The call is made only to have the file read. Its result isn't checked, because the paths in
    // these cases don't load and the records are what matters.
    terminal.run([](Korvane& korvane) { korvane.newInstance("java/lang/Object"); });
    Messages messages = terminal.messages();
    // An exact match on the whole record, including the " : 0" that marks the first call. If it is
    // missing, the result is empty rather than a range that starts past the end.
    auto first = std::find(messages.begin(), messages.end(), "initialize(java/lang/Object) : 0");
    auto last = std::find(messages.begin(), messages.end(), "Module loading failed");
    // This check doesn't stop the function. Without the closing record, `last` stays at the end
    // and the caller compares everything after the initialize line, which shows up as a second,
    // more detailed failure.
    EXPECT_NE(last, messages.end()) << terminal.log();
    return first == messages.end() ? Messages {} : Messages(first + 1, last);
}

static Messages cantOpen(const std::string& path)
{
    if (path.empty())
        return { "Unable to open : errno=2", "no library path given" };
    // dlopen sets no error number: only its own words follow.
    return { "Unable to open " + path,
        path + ": cannot open shared object file: No such file or directory" };
}

// A file without a "jvmOptions" key ends with a record saying what to do.
static Messages withoutOptions(const std::string& path)
{
    // The order matters, since the lists are compared element by element: the record about the
    // missing key comes before the attempt to open the library.
    return concat({ { noJvmOptionsRecord }, cantOpen(path) });
}

// One file text and the exact records it must leave. The name becomes part of the test's name, so
// it must be unique within the suite and hold only letters, digits and underscores, as GoogleTest
// requires.
struct ReadingCase {
    const char* name;
    // A std::string and not a C string, because one case holds NUL bytes, at which a C string
    // would end.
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
    // The whole list must match, so a record too many, a missing one or a changed order fails the
    // case as much as a wrong text does.
    EXPECT_EQ(recordsOfReading(GetParam().properties), GetParam().expected);
}

// Exactly the longest key and, below, the longest value that are accepted. The cases for refusal
// add one character: key95 + "k" has 96, and a value of 4000 is one more than value3999.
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
// Two-, three- and four-byte characters of UTF-8.
static const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac", smile = "\xf0\x9f\x98\x80";
// `times` counts copies, not bytes: repeated(euro, 3999) is 3999 characters in 11997 bytes. That
// is how the cases tell a limit on characters from a limit on bytes.
static std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}
// A slash and nine bytes, in three sequences that look like UTF-8 of two, three and four bytes. A
// decoder that checks only lead and continuation bytes would accept them. Read as Latin-1, each of
// the nine becomes a two-byte character: c0 turns into c3 80, and af into c2 af.
static const std::string malformed = "/\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80";
static const std::string malformedAsLatin1
    = "/\xc3\x80\xc2\xaf\xc3\xad\xc2\xa0\xc2\x80\xc3\xb4\xc2\x90\xc2\x80\xc2\x80";
// The same number of characters, 308 bytes.
static const std::string accentedPath259 = "/nowhere/" + repeated(e, 49) + path259.substr(58);

INSTANTIATE_TEST_SUITE_P(Cases, PropertiesReading,
    testing::Values(
        // Nothing is trimmed: the key "jvmDll " means nothing.
        ReadingCase { "BlanksAroundTheEqualsSign", "jvmDll = /nowhere/a\n",
            concat({ { "Parameter: jvmDll  =  /nowhere/a" }, withoutOptions("") }) },
        // Only the very first character makes a comment.
        ReadingCase { "SkippedLines",
            "#jvmDll=/nowhere/comment\n #indented=comment\n\rjvmDll=/nowhere/cr\n\n"
            "=value\nno equals sign\njvmDll=/nowhere/b=c\n",
            concat({ { "Parameter:  #indented = comment", "Parameter: jvmDll = /nowhere/b=c" },
                withoutOptions("/nowhere/b=c") }) },
        ReadingCase { "LastLineWithoutLineFeedIsWhole", "jvmOptions=0\njvmDll=/nowhere/last",
            concat({ { "Parameter: jvmOptions = 0", "Parameter: jvmDll = /nowhere/last" },
                cantOpen("/nowhere/last") }) },
        ReadingCase { "WindowsLineEnds", "jvmDll=/nowhere/crlf\r\nunknownKey=x\r\n",
            concat({ { "Parameter: jvmDll = /nowhere/crlf", "Parameter: unknownKey = x" },
                withoutOptions("/nowhere/crlf") }) },
        ReadingCase { "CacheMethodsIsZeroOrOne", "cacheMethods=yes\ncacheMethods=1\n",
            concat(
                { { "Parameter: cacheMethods = yes", "cacheMethods refused: yes is neither 0 nor 1",
                      "Parameter: cacheMethods = 1" },
                    withoutOptions("") }) },
        ReadingCase { "LaterValueWins", "jvmDll=/nowhere/a\njvmDll=/nowhere/b\n",
            concat({ { "Parameter: jvmDll = /nowhere/a", "Parameter: jvmDll = /nowhere/b" },
                withoutOptions("/nowhere/b") }) },
        ReadingCase { "LongestKeyAndValue", key95 + "=" + value3999 + "\n",
            concat({ { "Parameter: " + key95 + " = " + value3999 }, withoutOptions("") }) },
        ReadingCase { "TooLongKeyOrValueIsSkipped",
            key95 + "k=v\njvmDll=" + std::string(4000, 'v') + "\n",
            concat({ { "Line 1 of korvane.properties skipped: its key has 96 characters, "
                       "at most 95 are allowed",
                         "Line 2 of korvane.properties skipped: the value of jvmDll has 4000 "
                         "characters, at most 3999 are allowed" },
                withoutOptions("") }) },
        // However long a line, its tail is never read as a line of its own.
        ReadingCase { "LongCommentStaysAComment",
            "#" + std::string(5000, 'c') + "jvmDll=/nowhere/tail\n",
            concat({ withoutOptions("") }) },
        ReadingCase { "LongestPath", "jvmDll=" + path259 + "\n",
            concat({ { "Parameter: jvmDll = " + path259 }, withoutOptions(path259) }) },
        ReadingCase { "TooLongPathIsRefused", "jvmDll=" + path259 + "p\n",
            concat({ { "Parameter: jvmDll = " + path259 + "p",
                         "jvmDll refused: the path has 260 characters, at most 259 fit" },
                withoutOptions("") }) },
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
                         "jvmOptions refused: \"50\" is not a count from 0 to 49 in plain digits",
                         "Parameter: jvmOptions = -1",
                         "jvmOptions refused: \"-1\" is not a count from 0 to 49 in plain digits" },
                cantOpen("") }) },
        ReadingCase { "SecretsAreMasked",
            "jvmOption.1=-Djavax.net.ssl.keyStorePassword=hunter2\n"
            "jvmOption.2=-Dapi.TOKEN=abc\njvmOption.3=-Dmy.Passwd=x=y\n"
            "jvmOption.4=-Dplain=visible\n",
            concat({ { "Parameter: jvmOption.1 = -Djavax.net.ssl.keyStorePassword=****",
                         "Parameter: jvmOption.2 = -Dapi.TOKEN=****",
                         "Parameter: jvmOption.3 = -Dmy.Passwd=****",
                         "Parameter: jvmOption.4 = -Dplain=visible" },
                withoutOptions("") }) },
        // Files as Windows editors write them.
        ReadingCase { "ByteOrderMarkIsSkipped", "\xEF\xBB\xBFjvmDll=/nowhere/bom\njvmOptions=0\n",
            concat({ { "Parameter: jvmDll = /nowhere/bom", "Parameter: jvmOptions = 0" },
                cantOpen("/nowhere/bom") }) },
        ReadingCase { "Utf8StaysAsItIs",
            "jvmOptions=0\njvmDll=/nowhere/Z" + e + euro + smile + "\n",
            concat({ { "Parameter: jvmOptions = 0",
                         "Parameter: jvmDll = /nowhere/Z" + e + euro + smile },
                cantOpen("/nowhere/Z" + e + euro + smile) }) },
        // Not UTF-8: each byte is the Latin-1 character of its value.
        ReadingCase { "OtherBytesAreLatin1", "jvmOptions=0\njvmDll=/nowhere/caf\xe9\n",
            concat({ { "Parameter: jvmOptions = 0", "Parameter: jvmDll = /nowhere/caf" + e },
                cantOpen("/nowhere/caf" + e) }) },
        // The whole file is read one way: one byte that isn't UTF-8 anywhere
        // makes all of it Latin-1.
        ReadingCase { "OneStrayByteMakesTheWholeFileLatin1",
            "city=Z\xc3\xbcrich\njvmOptions=0\njvmDll=/nowhere/caf\xe9\n",
            concat({ { "Parameter: city = Z\xc3\x83\xc2\xbcrich", "Parameter: jvmOptions = 0",
                         "Parameter: jvmDll = /nowhere/caf" + e },
                cantOpen("/nowhere/caf" + e) }) },
        // An overlong form, a surrogate and a code beyond U+10FFFF aren't UTF-8.
        ReadingCase { "MalformedUtf8IsLatin1", "jvmOptions=0\njvmDll=" + malformed + "\n",
            concat({ { "Parameter: jvmOptions = 0", "Parameter: jvmDll = " + malformedAsLatin1 },
                cantOpen(malformedAsLatin1) }) },
        // Lines end at line ends only.
        ReadingCase { "LineHoldingANulIsSkipped",
            "jvmDll=/nowhere/a\0junk\njvmOptions=0\n#\0\njvmDll=/nowhere/b\n"s,
            concat({ { "Line 1 of korvane.properties skipped: it holds a NUL byte",
                         "Parameter: jvmOptions = 0",
                         "Line 3 of korvane.properties skipped: it holds a NUL byte",
                         "Parameter: jvmDll = /nowhere/b" },
                cantOpen("/nowhere/b") }) },
        // The limits count characters, not bytes.
        ReadingCase { "LimitsCountCharacters",
            repeated(e, 95) + "=" + repeated(euro, 3999) + "\njvmDll=" + accentedPath259 + "\n",
            concat({ { "Parameter: " + repeated(e, 95) + " = " + repeated(euro, 3999),
                         "Parameter: jvmDll = " + accentedPath259 },
                withoutOptions(accentedPath259) }) },
        ReadingCase { "CharactersBeyondTheLimitsAreRefused",
            repeated(e, 96) + "=v\nk=" + repeated(smile, 4000) + "\njvmDll=" + accentedPath259 + e
                + "\n",
            concat({ { "Line 1 of korvane.properties skipped: its key has 96 characters, "
                       "at most 95 are allowed",
                         "Line 2 of korvane.properties skipped: the value of k has 4000 "
                         "characters, at most 3999 are allowed",
                         "Parameter: jvmDll = " + accentedPath259 + e,
                         "jvmDll refused: the path has 260 characters, at most 259 fit" },
                withoutOptions("") }) }),
    [](const testing::TestParamInfo<ReadingCase>& info) { return info.param.name; });

// What a JVM created from `properties` says: its input arguments and the
// value of the system property `name`. Numbered options are rendered in the
// order the JVM received them.
struct Received {
    // The options as one line, joined by "|", so that a test can check that two of them are
    // neighbours and in which order.
    std::string arguments;
    // "(null)" when the JVM has no such property; empty when the callback stopped before writing
    // the file.
    std::string value;
    std::string log;
    // What went to the standard streams instead of the log. Comparing the two tells whether the
    // JVM's output passed through the hook.
    std::string output;
};

// `locale`, when given, is the environment's locale, in which the JVM reads
// its options.
static Received receivedBy(
    const std::string& properties, const char* name, const char* locale = nullptr)
{
    Terminal terminal(properties);
    Received received;
    terminal.run([&](Korvane& korvane) {
        // This must come before newInstance, which creates the JVM: the locale decides the
        // encoding in which the options are handed over.
        if (locale != nullptr)
            setenv("LC_ALL", locale, 1);
        int options = korvane.newInstance("fixtures/Options");
        // ASSERT leaves only the callback, not receivedBy. The file is then never written, and
        // `arguments` and `value` stay empty while the log is still returned.
        ASSERT_EQ(options, 0);
        // "Value" is looked up for the property named here, so the name has to be set before it is
        // read.
        korvane.setStringProperty(options, "Name", name);
        const char* value = korvane.getStringProperty(options, "Value");
        // The results leave the callback through a file with a relative name, which is read back
        // below from the terminal's folder. The stream is a temporary, so the file is complete and
        // closed at the end of this statement. A null value is replaced because a null pointer
        // can't be streamed as text.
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

// Ends with a line feed, so that a test can append further lines directly. Tests that set their
// options by number start from this.
static const std::string jvm = "jvmDll=" + std::string(jvmLibrary()) + "\n";
// receivedBy creates fixtures/Options, so a file written by hand for it must pass this option;
// java/lang/Object needs no class path.
static const std::string classPath = "-Djava.class.path=" FIXTURES_JAR;

TEST(PropertiesJvm, OptionsReachTheJvmInIndexOrderWhateverTheirOrderInTheFile)
{
    // The file names option 3 before option 2 and puts the count between the options. When a
    // property is given twice, the JVM keeps the last one, so file order would yield "first" and
    // index order yields "second".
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

TEST(PropertiesJvm, ZeroGivesOnlyTheHook)
{
    Terminal terminal(jvm + "jvmOptions=0\n");
    terminal.run([](Korvane& korvane) {
        // The JVM still runs with -Xcheck:jni; the flags it prints show
        // that its output goes through the hook.
        setenv("JAVA_TOOL_OPTIONS", "-Xcheck:jni -XX:+PrintCommandLineFlags", 1);
        EXPECT_EQ(korvane.newInstance("java/lang/Object"), 0);
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(countOf(messages, "JVM instance created"), 1);
    EXPECT_FALSE(startingWith(messages, "-XX:+PrintCommandLineFlags").empty()) << terminal.log();
}

// A count that isn't plain decimal digits would be read as some other number
// (atoi reads "0x1" as 0, "1x" as 1): it is refused, and without a count no
// JVM is made.
TEST(PropertiesJvm, ACountThatIsNotPlainDigitsIsRefused)
{
    for (const char* count : { "x1", "0x1", "", "1x", " 1", "+1", "1 ", "none", "01a" }) {
        Terminal terminal(jvm + "jvmOptions=" + count + "\njvmOption.1=-Xcheck:jni\n");
        terminal.run(
            [](Korvane& korvane) { EXPECT_EQ(korvane.newInstance("java/lang/Object"), -1); });
        Messages messages = terminal.messages();
        EXPECT_EQ(countOf(messages,
                      "jvmOptions refused: \""s + count
                          + "\" is not a count from 0 to 49 in plain digits"),
            1)
            << terminal.log();
        EXPECT_EQ(countOf(messages, "JVM instance created"), 0) << count;
    }
}

TEST(PropertiesJvm, MaskedSecretStillReachesTheJvm)
{
    // The value travels back through received.txt and not through the log, so the log can be
    // searched for any trace of it.
    Received received
        = receivedBy(Terminal::properties({ "-Djavax.net.ssl.keyStorePassword=hunter2" }),
            "javax.net.ssl.keyStorePassword");
    EXPECT_EQ(received.value, "hunter2");
    EXPECT_EQ(received.log.find("hunter2"), std::string::npos);
}

// Option 0 is the hook's; a numbered key 0 addresses it too.
TEST(PropertiesJvm, NumberedKeyZeroBeforeJvmOptionsIsReplacedByTheHook)
{
    // The lines take effect in file order: the first sets option 0, then the jvmOptions line in
    // the generated text puts the hook there. The property is therefore unknown to the JVM, and
    // the printed flags arrive in the log.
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
    // Without the hook the JVM writes its line to the standard streams,
    // which the library catches during the start: one record, none of it on
    // the terminal's own output.
    EXPECT_NE(received.log.find("PrintCommandLineFlags "), std::string::npos) << received.log;
    EXPECT_EQ(received.output.find("-XX:+PrintCommandLineFlags"), std::string::npos);
}

TEST(PropertiesJvm, ACountNamingAnUnsetOptionRefusesTheJvm)
{
    // A real library path, so that only the gap at option 2 can stop the start. Option 3 is set,
    // which shows that the count alone isn't enough: each number from 1 to 3 must have its text.
    Terminal terminal(jvm + "jvmOptions=3\njvmOption.1=-Xcheck:jni\njvmOption.3=-Da=b\n");
    terminal.run([](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("java/lang/Object"), -1);
        // A second attempt must be refused in the same way, hence the two refusal records expected
        // below.
        EXPECT_EQ(korvane.newInstance("java/lang/Object"), -1);
    });
    Messages refusals
        = startingWith(terminal.messages(), "jvmOptions asks for 3 options, but jvmOption.2");
    EXPECT_EQ(refusals.size(), 2u) << terminal.log();
    EXPECT_EQ(countOf(terminal.messages(), "JVM instance created"), 0);
}

// The file's text, however it is written, reaches the JVM as the same text.
TEST(PropertiesJvm, NonAsciiOptionsReachTheJvmAsTheFileMeansThem)
{
    // `as` only labels a failure, `start` goes in front of the file's first line, and `city` holds
    // the bytes as that encoding writes them.
    struct Written {
        const char* as;
        std::string start, city;
    };
    for (const Written& file : { Written { "UTF-8", "", "Z\xc3\xbcrich" },
             Written { "UTF-8 with a byte-order mark", "\xEF\xBB\xBF", "Z\xc3\xbcrich" },
             Written { "Latin-1", "", "Z\xfcrich" } }) {
        // The locale must be able to write the character; in one limited to ASCII the option would
        // be refused and no JVM created.
        Received received
            = receivedBy(file.start + Terminal::properties({ "-Dkorvane.city=" + file.city }),
                "korvane.city", "C.UTF-8");
        // One expectation for all three files. In the last, the single byte fc isn't UTF-8, so the
        // file is read as Latin-1, where fc is the character that UTF-8 writes as c3 bc.
        EXPECT_EQ(received.value, "Z\xc3\xbcrich") << file.as << "\n" << received.log;
    }
}

TEST(PropertiesJvm, AnOptionTheJvmsEncodingCantWriteIsRefusedByName)
{
    // The generated text puts its own options first, so the one given here is number 3, the number
    // both records below must name.
    Terminal terminal(Terminal::properties({ "-Dkorvane.city=Z\xc3\xbcrich" }));
    terminal.run([](Korvane& korvane) {
        // The C locale's codeset is ASCII.
        setenv("LC_ALL", "C", 1);
        EXPECT_EQ(korvane.newInstance("java/lang/Object"), -1);
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(countOf(messages,
                  "jvmOption.3 refused: the JVM reads its options in the system's encoding, "
                  "which has no form for some of its characters"),
        1)
        << terminal.log();
    // A refused option counts as unset, so the check of the count then stops the start instead of
    // letting the JVM run without the option.
    EXPECT_EQ(countOf(messages, "jvmOptions asks for 3 options, but jvmOption.3 is not set"), 1);
    EXPECT_EQ(countOf(messages, "JVM instance created"), 0);
}

// Each reading after a failed start, and each repeated key, replaces option
// texts: the replaced ones are freed.
TEST(PropertiesReading, ReplacedOptionTextsAreFreed)
{
    // The library doesn't exist, so each newInstance fails and the next one reads the file again.
    // 49 is the highest count allowed.
    std::string properties = "jvmDll=/nowhere/jvm\njvmOptions=49\n";
    // The second round repeats all 49 keys, so one reading also replaces texts that it has just
    // stored itself.
    for (int round = 0; round < 2; ++round)
        for (int option = 1; option <= 49; ++option)
            properties
                += "jvmOption." + std::to_string(option) + "=-Dk=" + std::string(1000, 'v') + "\n";
    Terminal terminal(properties);
    terminal.run([](Korvane& korvane) {
        // The first attempt comes before the measurement, so that the 49 texts that stay stored
        // are already part of heapBefore.
        EXPECT_EQ(korvane.newInstance("java/lang/Object"), -1);
        size_t heapBefore = mallinfo2().uordblks;
        // Enough attempts to make a leak stand out: keeping just one of the two rounds would add
        // 29 * 49 texts of 1004 bytes, about 1.4 MB, well over the 512 KB allowed below for other
        // changes of the heap.
        for (int attempt = 0; attempt < 29; ++attempt)
            korvane.newInstance("java/lang/Object");
        size_t heapAfter = mallinfo2().uordblks;
        // Each reading copies 98 texts of about 1 KB.
        EXPECT_LT(heapAfter, heapBefore + 512 * 1024) << heapBefore << " -> " << heapAfter;
    });
}
