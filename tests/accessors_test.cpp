// Properties: the accessors of each type, their names, the texts in both
// directions, and what is refused.
#include "terminal.h"

#include <gtest/gtest.h>

#include <string.h>

using Messages = std::vector<std::string>;

// Writes each property and reads it back through the getter of the same type, then checks the log
// for complaints.
TEST(Accessors, EachTypeRoundTripsThroughItsAccessors)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int strategy = korvane.newInstance("fixtures/Strategy");
        // The smallest int is written as a subtraction because 2147483648 doesn't fit an int, so
        // its negation would not be an int constant.
        korvane.setIntProperty(strategy, "Magic", -2147483647 - 1);
        EXPECT_EQ(korvane.getIntProperty(strategy, "Magic"), -2147483647 - 1);
        korvane.setDoubleProperty(strategy, "Lots", 0.1);
        // Exact equality is meant: the double must cross both ways without passing through a
        // narrower type.
        EXPECT_EQ(korvane.getDoubleProperty(strategy, "Lots"), 0.1);
        korvane.setStringProperty(strategy, "Comment", "hello");
        EXPECT_STREQ(korvane.getStringProperty(strategy, "Comment"), "hello");
        // An empty text is a value of its own and must come back as "", not as null.
        korvane.setStringProperty(strategy, "Comment", "");
        EXPECT_STREQ(korvane.getStringProperty(strategy, "Comment"), "");
        // A boolean is read through isActive and written through setActive;
        // any non-zero int is true.
        for (int value : { 1, 0, 2, 256, -1 }) {
            // 256 is the telling value: its low byte is zero, so cutting the int down to an 8-bit
            // jboolean would turn true into false.
            korvane.setBoolProperty(strategy, "Active", value);
            EXPECT_EQ(korvane.getBoolProperty(strategy, "Active"), value != 0 ? 1 : 0) << value;
        }
        // The name is used as given: Lots and lots are two properties.
        korvane.setDoubleProperty(strategy, "lots", 2.5);
        EXPECT_EQ(korvane.getDoubleProperty(strategy, "Lots"), 0.1);
        EXPECT_EQ(korvane.getDoubleProperty(strategy, "lots"), 2.5);
    });
    Messages messages = terminal.messages();
    // With the JVM's identity second to last, only one message follows it, which leaves no room
    // for a complaint from an accessor.
    EXPECT_EQ(messages[messages.size() - 2], jvmIdentity(messages)) << terminal.log();
}

// Each failing call must give its type's zero or null and leave one record. The log is compared as
// a whole, so an extra, absent or reordered record fails the test too.
TEST(Accessors, MissingOrMistypedAccessorsGiveTheFailureResult)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int strategy = korvane.newInstance("fixtures/Strategy");
        EXPECT_EQ(korvane.getDoubleProperty(strategy, "Missing"), 0.0);
        // A setter returns nothing, so its record in the log is the only sign that it failed.
        korvane.setIntProperty(strategy, "Missing", 1);
        // getRatio returns a float, not the double that is asked for.
        EXPECT_EQ(korvane.getDoubleProperty(strategy, "Ratio"), 0.0);
        // There is isActive, but no getActive.
        EXPECT_EQ(korvane.getStringProperty(strategy, "Active"), nullptr);
        // Boolean getters are looked up with the prefix "is", so this asks for isMagic although
        // the class has Magic as an int.
        EXPECT_EQ(korvane.getBoolProperty(strategy, "Magic"), 0);
        // A getter that returns null gives null, and says nothing.
        EXPECT_EQ(korvane.getStringProperty(strategy, "Nothing"), nullptr);
    });
    Messages messages = terminal.messages();
    // Stepping back one gives the last message of the JVM's start; what is compared begins right
    // after it. The assertion stops the test when nothing follows.
    auto attached = afterJvmStart(messages) - 1;
    ASSERT_NE(attached + 1, messages.cend());
    // Six calls above give null or zero or fail silently, but only five have a record: the getter
    // that returned null is no failure.
    Messages expected = { "findProperyMethod(): method not found: getMissing",
        "findProperyMethod(): method not found: setMissing",
        "findProperyMethod(): method not found: getRatio",
        "findProperyMethod(): method not found: getActive",
        "findProperyMethod(): method not found: isMagic", "DLL_PROCESS_DETACH" };
    EXPECT_EQ(Messages(attached + 1, messages.cend()), expected);
}

// Tries the limit of 255 characters, prefix included, from both sides, and then a name far beyond
// it.
TEST(Accessors, TooLongMethodNamesAreRefused)
{
    Terminal terminal(Terminal::properties());
    std::string longest(252, 'n'); // "get" + 252 = 255 characters
    terminal.run([&](Korvane& korvane) {
        int strategy = korvane.newInstance("fixtures/Strategy");
        // All three calls give 0, so only the log can tell a name that was looked up from one that
        // was refused.
        EXPECT_EQ(korvane.getIntProperty(strategy, longest.c_str()), 0);
        EXPECT_EQ(korvane.getIntProperty(strategy, (longest + "n").c_str()), 0);
        EXPECT_EQ(korvane.getIntProperty(strategy, std::string(100000, 'n').c_str()), 0);
    });
    Messages messages = terminal.messages();
    // At exactly 255 characters the name passes the length check and fails only in the lookup,
    // with its full text in the record.
    EXPECT_EQ(countOf(messages, "findProperyMethod(): method not found: get" + longest), 1);
    Messages refused = startingWith(messages, "findProperyMethod(): method name get");
    // Two records are asserted before they are indexed. They stand in call order: 3 + 253 = 256
    // characters, then 3 + 100000 = 100003.
    ASSERT_EQ(refused.size(), 2u) << terminal.log();
    EXPECT_NE(refused[0].find("has 256 characters, at most 255"), std::string::npos) << refused[0];
    EXPECT_NE(refused[1].find("has 100003 characters"), std::string::npos) << refused[1];
}

TEST(Accessors, NullTextsAreRefused)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int strategy = korvane.newInstance("fixtures/Strategy");
        // The failure result here is -1, since 0 is a valid slot.
        EXPECT_EQ(korvane.newInstance(nullptr), -1);
        EXPECT_EQ(korvane.getIntProperty(strategy, nullptr), 0);
        // A null value and a null name are refused separately, each with its own record. The two
        // calls after them show that the object can still be written and read.
        korvane.setStringProperty(strategy, "Comment", nullptr);
        korvane.setStringProperty(strategy, nullptr, "x");
        korvane.setStringProperty(strategy, "Comment", "kept");
        EXPECT_STREQ(korvane.getStringProperty(strategy, "Comment"), "kept");
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(countOf(messages, "newInstance(): the class name is null"), 1);
    EXPECT_EQ(countOf(messages, "getIntProperty(): the property name is null"), 1);
    EXPECT_EQ(countOf(messages, "setStringProperty(): the value of Comment is null"), 1);
    EXPECT_EQ(countOf(messages, "setStringProperty(): the property name is null"), 1);
}

// Every export with a slot that is out of range or holds no object.
TEST(Accessors, BadSlotsAreNamedAndGiveTheFailureResult)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        // Fills slot 0 and no other, so slot 3 below is in range but empty.
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0);
        // -1 and 10 lie just outside the range 0 to 9 on either side; 3 reaches the separate check
        // for an empty slot.
        for (int slot : { -1, 10, 3 }) {
            korvane.initObject(slot);
            korvane.deinitObject(slot);
            EXPECT_EQ(korvane.processTick(slot, 1, 2), 0);
            korvane.addNewBar(slot, 1, 2, 3, 4);
            korvane.setIntProperty(slot, "Magic", 1);
            EXPECT_EQ(korvane.getIntProperty(slot, "Magic"), 0);
            korvane.setDoubleProperty(slot, "Lots", 1);
            EXPECT_EQ(korvane.getDoubleProperty(slot, "Lots"), 0.0);
            korvane.setStringProperty(slot, "Comment", "x");
            // Null is the failure result for texts, which keeps it distinct from a property that
            // holds "".
            EXPECT_EQ(korvane.getStringProperty(slot, "Comment"), nullptr);
            korvane.setBoolProperty(slot, "Active", 1);
            EXPECT_EQ(korvane.getBoolProperty(slot, "Active"), 0);
        }
    });
    Messages messages = terminal.messages();
    for (const char* name : { "initObject", "deinitObject", "processTick", "addNewBar",
             "setIntProperty", "getIntProperty", "setDoubleProperty", "getDoubleProperty",
             "setStringProperty", "getStringProperty", "setBoolProperty", "getBoolProperty" }) {
        std::string exportName = name;
        // Each export is called once for each slot, so a count of exactly 1 also rules out a
        // second record for the same call.
        EXPECT_EQ(countOf(messages, exportName + "(): slot -1 is not a client slot (0 to 9)"), 1);
        EXPECT_EQ(countOf(messages, exportName + "(): slot 10 is not a client slot (0 to 9)"), 1);
        EXPECT_EQ(countOf(messages, exportName + "(): no object in slot 3"), 1);
    }
}

// Texts: valid UTF-8 as UTF-8 (an emoji as its surrogate pair), anything else
// byte for byte; standard UTF-8 back.
struct TextCase {
    const char* name;
    // The bytes as the host passes them, valid UTF-8 or not.
    const char* sent;
    const char* units; // the UTF-16 units that Java received, in hex
    // What the getter gives. It differs from `sent` when those bytes were taken as Latin-1,
    // because the way back is always UTF-8.
    const char* back;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] static void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

// Adds nothing to its base; it ties the TextCase parameter to the suite.
class AccessorsText : public testing::TestWithParam<TextCase> { };

// Checks the units on Java's side as well as the text that returns, since two conversion errors
// that cancel out would pass a plain round trip.
TEST_P(AccessorsText, ArrivesAsMeantAndComesBackAsUtf8)
{
    const TextCase& text = GetParam();
    Terminal terminal(Terminal::properties());
    terminal.run([&](Korvane& korvane) {
        int strategy = korvane.newInstance("fixtures/Strategy");
        korvane.setStringProperty(strategy, "Comment", text.sent);
        EXPECT_STREQ(korvane.getStringProperty(strategy, "CommentUnits"), text.units);
        EXPECT_STREQ(korvane.getStringProperty(strategy, "Comment"), text.back);
    });
}

// In "Latin1", E9 announces three bytes but the NUL follows, so the whole text is read a byte per
// char and E9 returns as C3 A9. In "LoneSurrogateBytes", ED A0 80 would decode to a surrogate, so
// it becomes three chars, and each returns as two bytes.
INSTANTIATE_TEST_SUITE_P(Cases, AccessorsText,
    testing::Values(TextCase { "Ascii", "EURUSD", "45,55,52,55,53,44", "EURUSD" },
        TextCase { "Latin1", "caf\xe9", "63,61,66,e9", "caf\xc3\xa9" },
        TextCase {
            "Utf8", "caf\xc3\xa9 \xe2\x82\xac", "63,61,66,e9,20,20ac", "caf\xc3\xa9 \xe2\x82\xac" },
        TextCase { "Supplementary", "\xf0\x9f\x98\x80", "d83d,de00", "\xf0\x9f\x98\x80" },
        // An overlong form is not UTF-8: each byte is a char.
        TextCase { "Overlong", "\xc0\xaf", "c0,af", "\xc3\x80\xc2\xaf" },
        TextCase { "LoneSurrogateBytes", "\xed\xa0\x80", "ed,a0,80", "\xc3\xad\xc2\xa0\xc2\x80" }),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// The ring has 16 buffers: `first` occupies one and the 15 later calls take the others. A
// sixteenth would reuse the buffer that `first` points into.
TEST(Accessors, ReturnedTextsStayReadableForFifteenLaterCalls)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int strategy = korvane.newInstance("fixtures/Strategy");
        korvane.setStringProperty(strategy, "Comment", "first");
        const char* first = korvane.getStringProperty(strategy, "Comment");
        // The later text is much longer, so reusing the first buffer too early would have to grow
        // and overwrite it, and the last check would notice.
        korvane.setStringProperty(strategy, "Comment", std::string(5000, 'x').c_str());
        for (int call = 0; call < 15; ++call)
            EXPECT_EQ(strlen(korvane.getStringProperty(strategy, "Comment")), 5000u);
        EXPECT_STREQ(first, "first");
    });
}
