// The UTF-16 exports, and names that aren't ASCII on their way to the JVM.
#include "terminal.h"

#include <gtest/gtest.h>

#include <string>

using Messages = std::vector<std::string>;

// The records after the JVM is up and the thread attached, up to the unload.
static Messages recordsOfTheCalls(const Terminal& terminal)
{
    Messages messages = terminal.messages();
    auto calls = afterJvmStart(messages);
    // The order of the two tests matters: with an empty log afterJvmStart returns the end, so
    // back() is not called on an empty vector.
    if (calls == messages.cend() || messages.back() != "DLL_PROCESS_DETACH") {
        ADD_FAILURE() << terminal.log();
        // An empty list also equals what a caller expects when no record should follow, so the
        // failure added above is what makes the test fail.
        return {};
    }
    // The last record is known to be the detach here and calls is before the end, so the range is
    // valid, and empty when the detach comes straight after the JVM's record.
    return Messages(calls, messages.cend() - 1);
}

// A null pointer can't be made into a string, so it becomes a visible marker. That keeps it apart
// from an empty text, which stays empty. The result is a copy, independent of the library's
// buffer.
static std::u16string orEmpty(const char16_t* text)
{
    return text != nullptr ? std::u16string(text) : u"(null)";
}

TEST(Texts, EachTypeRoundTripsThroughTheUtf16Accessors)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int strategy = korvane.newInstanceW(u"fixtures/Strategy");
        EXPECT_EQ(strategy, 0);
        // The smallest 32-bit int is computed, because 2147483648 doesn't fit an int and so can't
        // simply be negated.
        korvane.setIntPropertyW(strategy, u"Magic", -2147483647 - 1);
        EXPECT_EQ(korvane.getIntPropertyW(strategy, u"Magic"), -2147483647 - 1);
        korvane.setDoublePropertyW(strategy, u"Lots", 0.1);
        EXPECT_EQ(korvane.getDoublePropertyW(strategy, u"Lots"), 0.1);
        // Every non-zero value must read back as 1. 256 has a zero low byte, so cutting it to
        // eight bits would turn it into 0.
        for (int value : { 1, 0, 256, -1 }) {
            korvane.setBoolPropertyW(strategy, u"Active", value);
            EXPECT_EQ(korvane.getBoolPropertyW(strategy, u"Active"), value != 0 ? 1 : 0) << value;
        }
        korvane.setStringPropertyW(strategy, u"Comment", u"hello");
        EXPECT_EQ(orEmpty(korvane.getStringPropertyW(strategy, u"Comment")), u"hello");
        // Both families reach the same object and properties.
        EXPECT_EQ(korvane.getIntProperty(strategy, "Magic"), -2147483647 - 1);
        EXPECT_STREQ(korvane.getStringProperty(strategy, "Comment"), "hello");
        korvane.setStringProperty(strategy, "Comment", "Z\xc3\xbcrich");
        EXPECT_EQ(orEmpty(korvane.getStringPropertyW(strategy, u"Comment")), u"Z\u00fcrich");
    });
    // The comparison with an empty list also proves that none of these successful reads and writes
    // left a record.
    EXPECT_EQ(recordsOfTheCalls(terminal), Messages {});
}

// Same failure results and the same records as the 8-bit twins.
TEST(Texts, Utf16AccessorsFailAsTheirTwinsDo)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int strategy = korvane.newInstanceW(u"fixtures/Strategy");
        EXPECT_EQ(korvane.getDoublePropertyW(strategy, u"Missing"), 0.0);
        korvane.setIntPropertyW(strategy, u"Missing", 1);
        EXPECT_EQ(korvane.getDoublePropertyW(strategy, u"Ratio"), 0.0);
        // The string getter looks for getActive and the boolean getter below for isMagic. Both
        // properties exist, but under the other prefix, so each lookup misses.
        EXPECT_EQ(korvane.getStringPropertyW(strategy, u"Active"), nullptr);
        EXPECT_EQ(korvane.getBoolPropertyW(strategy, u"Magic"), 0);
        // No record is expected for this call, unlike for a missing method: the null is the value
        // that the getter gave, not a failure.
        EXPECT_EQ(korvane.getStringPropertyW(strategy, u"Nothing"), nullptr);
        EXPECT_EQ(korvane.getIntPropertyW(strategy, nullptr), 0);
        korvane.setStringPropertyW(strategy, u"Comment", nullptr);
        // Slot 3 is in the range 0 to 9 but holds no object, while -1 in the next call is outside
        // the range; the two cases leave different records.
        korvane.setDoublePropertyW(3, u"Lots", 1);
        korvane.setBoolPropertyW(-1, u"Active", 1);
        EXPECT_EQ(korvane.newInstanceW(nullptr), -1);
        // With "get" in front, 253 characters make a method name of 256, one more than the limit
        // of 255. The record quotes only "get" and the first 32 of them.
        EXPECT_EQ(korvane.getIntPropertyW(strategy, std::u16string(253, u'n').c_str()), 0);
        // The log shows names in UTF-8.
        EXPECT_EQ(korvane.getIntPropertyW(strategy, u"Pr\u00e9cis\U0001D4B3"), 0);
    });
    // One record per failing call, in call order, under the names without the W. The last literal
    // is split because a hex escape takes every hex digit that follows, and the "c" of "cis" is
    // one.
    Messages expected = { "findProperyMethod(): method not found: getMissing",
        "findProperyMethod(): method not found: setMissing",
        "findProperyMethod(): method not found: getRatio",
        "findProperyMethod(): method not found: getActive",
        "findProperyMethod(): method not found: isMagic",
        "getIntProperty(): the property name is null",
        "setStringProperty(): the value of Comment is null",
        "setDoubleProperty(): no object in slot 3",
        "setBoolProperty(): slot -1 is not a client slot (0 to 9)",
        "newInstance(): the class name is null",
        "findProperyMethod(): method name get" + std::string(32, 'n')
            + "... has 256 characters, at most 255 are allowed",
        "findProperyMethod(): method not found: getPr\xc3\xa9"
        "cis\xf0\x9d\x92\xb3" };
    EXPECT_EQ(recordsOfTheCalls(terminal), expected);
}

// UTF-16 texts reach Java unit for unit and come back the same, whatever
// their length; the 8-bit getter gives their UTF-8.
struct Utf16Case {
    // This becomes the last part of the test's name, so it must be unique among the cases and hold
    // only letters, digits and underscores.
    const char* name;
    // Passed on as a zero-terminated pointer, so a zero unit inside it would end the text early.
    std::u16string sent;
    const char* units; // the UTF-16 units that Java received, in hex
    const char* utf8;
};

// GoogleTest finds this function through the argument's type and prints the case's name instead of
// the bytes of the struct.
[[maybe_unused]] static void PrintTo(const Utf16Case& c, std::ostream* out)
{
    *out << c.name;
}

class TextsUtf16 : public testing::TestWithParam<Utf16Case> { };

TEST_P(TextsUtf16, ArrivesUnitForUnitAndComesBackUnchanged)
{
    const Utf16Case& text = GetParam();
    Terminal terminal(Terminal::properties());
    terminal.run([&](Korvane& korvane) {
        int strategy = korvane.newInstanceW(u"fixtures/Strategy");
        korvane.setStringPropertyW(strategy, u"Comment", text.sent.c_str());
        // Read from the same object, this shows what arrived on the Java side. The round trip
        // alone would miss a conversion that errs the same way in both directions.
        EXPECT_STREQ(korvane.getStringProperty(strategy, "CommentUnits"), text.units);
        EXPECT_EQ(orEmpty(korvane.getStringPropertyW(strategy, u"Comment")), text.sent);
        EXPECT_STREQ(korvane.getStringProperty(strategy, "Comment"), text.utf8);
    });
}

// U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give d83d and its lower ten, 0x200, give
// de00. The lone surrogate becomes U+FFFD in UTF-8, the bytes ef bf bd. The empty text must come
// back as an empty string, not as null.
INSTANTIATE_TEST_SUITE_P(Cases, TextsUtf16,
    testing::Values(Utf16Case { "Ascii", u"EURUSD", "45,55,52,55,53,44", "EURUSD" },
        Utf16Case { "NonAscii", u"Z\u00fcrich \u20ac", "5a,fc,72,69,63,68,20,20ac",
            "Z\xc3\xbcrich \xe2\x82\xac" },
        Utf16Case { "Supplementary", u"\U0001F600!", "d83d,de00,21", "\xf0\x9f\x98\x80!" },
        // Java strings may hold a lone surrogate; UTF-16 keeps it, UTF-8 can't.
        Utf16Case {
            "LoneSurrogate", std::u16string(u"a") + char16_t(0xDC00), "61,dc00", "a\xef\xbf\xbd" },
        Utf16Case { "Empty", u"", "", "" }),
    [](const testing::TestParamInfo<Utf16Case>& info) { return info.param.name; });

TEST(Texts, LongUtf16TextsRoundTripAndStayReadable)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        std::u16string longText;
        // Each round adds two units, either a surrogate pair or two single characters, so the text
        // has 100,000 units and 175,000 bytes in UTF-8.
        for (int i = 0; i < 50000; ++i)
            longText += i % 2 == 0 ? u"\U0001F600" : u"\u00e9x";
        int strategy = korvane.newInstanceW(u"fixtures/Strategy");
        korvane.setStringPropertyW(strategy, u"Comment", u"first");
        // The raw pointer is kept on purpose, without a copy, to be read again after the later
        // calls.
        const char16_t* first = korvane.getStringPropertyW(strategy, u"Comment");
        korvane.setStringPropertyW(strategy, u"Comment", longText.c_str());
        for (int call = 0; call < 15; ++call)
            EXPECT_EQ(orEmpty(korvane.getStringPropertyW(strategy, u"Comment")), longText);
        // The first pointer must still show its own text after fifteen further reads on this
        // thread, although the property has changed since.
        EXPECT_EQ(orEmpty(first), u"first");
    });
}

TEST(Texts, LastErrorTextInUtf16)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        // Before any failure the text is empty, not null.
        EXPECT_EQ(orEmpty(korvane.getLastErrorTextW()), u"");
        EXPECT_EQ(korvane.newInstanceW(u"fixtures/Mi\u00dfing"), -1);
        std::u16string reason = orEmpty(korvane.getLastErrorTextW());
        // rfind with position 0 tests only the start of the text, since what follows is the JVM's
        // own wording.
        EXPECT_EQ(
            reason.rfind(u"newInstance(): can't load the class fixtures/Mi\u00dfing: ", 0), 0u)
            << korvane.getLastErrorText();
        // One failed creation leaves two messages, and the error text holds both.
        EXPECT_NE(reason.find(u"initialize(fixtures/Mi\u00dfing) failed, slot 0 stays free"),
            std::u16string::npos);
        // A later call that fails replaces it.
        EXPECT_EQ(korvane.getIntPropertyW(0, u"Magic"), 0);
        // The failed creation left slot 0 free, so reading from it fails too. The whole text is
        // compared, so nothing of the earlier reason may remain.
        EXPECT_EQ(orEmpty(korvane.getLastErrorTextW()), u"getIntProperty(): no object in slot 0");
    });
}

// With -Xcheck:jni a name that isn't the JVM's modified UTF-8 would end the
// process; each of these is looked up in that form and simply not found.
TEST(Texts, NamesThatArentAsciiAreLookedUpInTheJvmsForm)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        // The first, second and fourth names aren't valid UTF-8 (c0 80 is an overlong zero), so
        // they are read as Latin-1. The third is valid, but modified UTF-8 writes its last
        // character as two surrogates of three bytes each.
        for (const char* name : { "caf\xe9", "\xff\xfe", "caf\xf0\x9f\x98\x80", "caf\xc0\x80" })
            EXPECT_EQ(korvane.newInstance(name), -1) << name;
        // A high surrogate with no low one after it; the log and the JVM's message both show
        // U+FFFD in its place.
        const char16_t unpaired[] = { u'c', u'a', u'f', char16_t(0xD800), 0 };
        EXPECT_EQ(korvane.newInstanceW(unpaired), -1);
        int strategy = korvane.newInstance("fixtures/Strategy");
        EXPECT_EQ(korvane.getIntProperty(strategy, "caf\xe9"), 0);
        EXPECT_EQ(korvane.getIntProperty(strategy, "\xf0\x9f\x98\x80"), 0);
        EXPECT_EQ(korvane.getIntPropertyW(strategy, u"\U0001F600"), 0);
    });
    Messages messages = terminal.messages();
    // The JVM's message names the class it was asked for, decoded.
    struct Expected {
        // The name as the log shows it: the caller's own bytes for the 8-bit calls, UTF-8 for the
        // UTF-16 call.
        const char* shown;
        const char* asJavaSawIt;
    };
    for (const Expected& name :
        { Expected { "caf\xe9", "caf\xc3\xa9" }, Expected { "\xff\xfe", "\xc3\xbf\xc3\xbe" },
            Expected { "caf\xf0\x9f\x98\x80", "caf\xf0\x9f\x98\x80" },
            Expected { "caf\xc0\x80", "caf\xc3\x80\xc2\x80" },
            Expected { "caf\xef\xbf\xbd", "caf\xef\xbf\xbd" } }) {
        std::string shown = name.shown;
        EXPECT_EQ(countOf(messages,
                      "newInstance(): can't load the class " + shown
                          + ": java.lang.NoClassDefFoundError: " + name.asJavaSawIt),
            1)
            << shown << "\n"
            << terminal.log();
        // No creation has succeeded before these, so each failure names slot 0 again.
        EXPECT_EQ(countOf(messages, "initialize(" + shown + ") failed, slot 0 stays free"), 1)
            << shown;
    }
    EXPECT_EQ(countOf(messages, "findProperyMethod(): method not found: getcaf\xe9"), 1);
    // Two, because the 8-bit and the UTF-16 call asked for the same name and are logged alike.
    EXPECT_EQ(countOf(messages, "findProperyMethod(): method not found: get\xf0\x9f\x98\x80"), 2);
}

TEST(Texts, AClassAndPropertiesWithNamesBeyondAsciiAreFound)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        // UTF-8, the same in Latin-1, and UTF-16.
        EXPECT_EQ(korvane.newInstance("fixtures/Caf\xc3\xa9"), 0);
        EXPECT_EQ(korvane.newInstance("fixtures/Caf\xe9"), 1);
        EXPECT_EQ(korvane.newInstanceW(u"fixtures/Caf\u00e9"), 2);
        korvane.setIntProperty(0, "\xc3\x89tat", 7);
        // Written under its UTF-8 name, the value is read through the Latin-1 and UTF-16
        // spellings, so all three must reach one property.
        EXPECT_EQ(korvane.getIntProperty(0, "\xc9tat"), 7);
        EXPECT_EQ(korvane.getIntPropertyW(0, u"\u00c9tat"), 7);
        // A name with a character beyond U+FFFF, as 4-byte UTF-8 and as a pair.
        korvane.setStringProperty(1, "\xf0\x9d\x92\xb3", "x");
        EXPECT_STREQ(korvane.getStringProperty(1, "\xf0\x9d\x92\xb3"), "x");
        korvane.setStringPropertyW(2, u"\U0001D4B3", u"y");
        EXPECT_EQ(orEmpty(korvane.getStringPropertyW(2, u"\U0001D4B3")), u"y");
    });
    // The Latin-1 byte stays as the caller sent it, while the UTF-16 name is logged as UTF-8 and
    // so looks like the first.
    EXPECT_EQ(startingWith(terminal.messages(), "initialize("),
        (Messages { "initialize(fixtures/Caf\xc3\xa9) : 0", "initialize(fixtures/Caf\xe9) : 1",
            "initialize(fixtures/Caf\xc3\xa9) : 2" }));
    EXPECT_EQ(startingWith(terminal.messages(), "findProperyMethod"), Messages {});
}

// Java writes class names with dots, which JNI never has: they are taken as
// "/", whatever the text's form.
TEST(Texts, ClassNamesWithDotsAreTakenAsJavaWritesThem)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("fixtures.Strategy"), 0);
        EXPECT_EQ(korvane.newInstance("fixtures.Caf\xc3\xa9"), 1); // UTF-8
        EXPECT_EQ(korvane.newInstance("fixtures.Caf\xe9"), 2); // Latin-1
        EXPECT_EQ(korvane.newInstanceW(u"fixtures.Caf\u00e9"), 3);
        korvane.setIntProperty(0, "TickResult", 4);
        // The value set just before comes back from the tick call, so the object created under a
        // dotted name is usable, not merely counted.
        EXPECT_EQ(korvane.processTick(0, 1, 2), 4);
        EXPECT_EQ(korvane.newInstance("fixtures.Missing"), -1);
        std::string reason = korvane.getLastErrorText();
        // The two spellings show where the change happens: the library's part keeps the caller's
        // dot, the JVM's part has the slash it was asked for.
        EXPECT_EQ(reason.rfind("newInstance(): can't load the class fixtures.Missing: "
                               "java.lang.NoClassDefFoundError: fixtures/Missing",
                      0),
            0u)
            << reason;
    });
    // The log shows the names as the expert wrote them.
    EXPECT_EQ(countOf(terminal.messages(), "initialize(fixtures.Strategy) : 0"), 1);
}

// A text cut to its room ends at a character's end: a cut inside a UTF-8
// sequence would make the whole text read as Latin-1.
TEST(Texts, ALongReasonIsCutAtACharacter)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int thrower = korvane.newInstance("fixtures/Thrower");
        const std::u16string prefix
            = u"setStringProperty(0, Message) failed: java.lang.IllegalArgumentException: ";
        // These take two, three and four bytes in UTF-8, so a limit counted in bytes can fall at
        // different places inside a character.
        for (const char16_t* character : { u"\u0436", u"\u20ac", u"\U0001F600" }) {
            std::u16string message;
            // The length is counted in UTF-16 units: 6,000 of the first two characters or 3,000
            // pairs of the last, at least 12,000 bytes in UTF-8.
            while (message.size() < 6000)
                message += character;
            korvane.setStringPropertyW(thrower, u"Message", message.c_str());
            std::u16string reason = orEmpty(korvane.getLastErrorTextW());
            // This must hold before substr below, which throws when the text is shorter than the
            // prefix.
            ASSERT_EQ(reason.rfind(prefix, 0), 0u);
            std::u16string kept = reason.substr(prefix.size());
            // An empty remainder would count as a start of any message, so the next check means
            // something only with a fair length kept.
            EXPECT_GT(kept.size(), 1000u);
            // Half a character at the end, or a text read as Latin-1, would differ from the
            // message and fail here.
            EXPECT_EQ(message.rfind(kept, 0), 0u)
                << "not a start of the message, for " << static_cast<int>(character[0]);
        }
    });
}
