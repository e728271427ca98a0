// Client slots: which slot an object gets, what frees it, and the objects
// that can't be made.
#include "terminal.h"

#include <gtest/gtest.h>

#include <thread>

#include <math.h>

using Messages = std::vector<std::string>;

// Fills, thins and empties the table of ten slots, then checks in the log that the refused
// eleventh object left no trace but the refusal and that one JVM served throughout.
TEST(Slots, TakeTheLowestFreeSlotAndRefuseAnEleventh)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0);
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 1);
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 2);
        // Leaves a gap below the highest slot in use: the next object must get 1, not 3.
        korvane.destroy(1);
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 1);
        for (int slot = 3; slot < 10; ++slot)
            EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), slot);
        // A class used nowhere else in this test, so that the log can be searched for its name
        // below.
        EXPECT_EQ(korvane.newInstance("fixtures/Extra"), -1);
        // Frees a slot in the middle of a full table, which makes 4 the one possible answer.
        korvane.destroy(4);
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 4);
        // Goes downwards so that slot 0 is the last to be emptied; the check of the record before
        // "destroy JVM finished." relies on it.
        for (int slot = 9; slot >= 0; --slot)
            korvane.destroy(slot);
        // The JVM stays up for the next expert.
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0);
        korvane.setIntProperty(0, "TickResult", 5);
        EXPECT_EQ(korvane.processTick(0, 1, 2), 5);
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(countOf(messages, "initialize() failed, no more client slots available"), 1);
    EXPECT_EQ(countOf(messages, "initialize(fixtures/Extra) : -1"), 0);
    // The refusal comes before the usual initialize line, and its own record names no class.
    EXPECT_TRUE(startingWith(messages, "initialize(fixtures/Extra)").empty());
    // Written when the last live object goes, not at every destroy: slots 1 and 4 were emptied
    // while others lived, and the final object is not destroyed.
    EXPECT_EQ(countOf(messages, "destroy JVM finished."), 1);
    // Despite the words of that record the JVM isn't stopped, so the object made afterwards needs
    // no second creation.
    EXPECT_EQ(countOf(messages, "JVM instance created"), 1);
    auto finished = std::find(messages.begin(), messages.end(), "destroy JVM finished.");
    // Stops the test before the neighbours of an end iterator are read.
    ASSERT_NE(finished, messages.end());
    EXPECT_EQ(*(finished - 1), "deinitialize(0)");
    EXPECT_EQ(*(finished + 1), "initialize(fixtures/Strategy) : 0");
}

TEST(Slots, ObjectsOfOneClassAreIndependent)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int first = korvane.newInstance("fixtures/Strategy");
        int second = korvane.newInstance("fixtures/Strategy");
        korvane.setIntProperty(first, "Magic", 11);
        // Both values are set before either is read. If the two objects shared their state, the
        // first would answer 22.
        korvane.setIntProperty(second, "Magic", 22);
        EXPECT_EQ(korvane.getIntProperty(first, "Magic"), 11);
        EXPECT_EQ(korvane.getIntProperty(second, "Magic"), 22);
    });
}

// Objects that can't be made: -1, the reason in the log, and the slot free.
struct CreationFailure {
    const char* name;
    // Passed to newInstance as it stands, and expected unchanged in the records, with slashes or
    // with dots.
    const char* className;
    // The start of the record that tells which step failed. The same words must open the text from
    // getLastErrorText.
    std::string firstRecord;
    // Looked for anywhere in the text and in that record, so whatever Java adds around it doesn't
    // matter.
    std::string exceptionText;
};

// Names the case in test listings instead of dumping its bytes.
[[maybe_unused]] static void PrintTo(const CreationFailure& c, std::ostream* out)
{
    *out << c.name;
}

class SlotsCreation : public testing::TestWithParam<CreationFailure> { };

// Follows one failed creation through the error text, the log and the count of live objects, with
// a good creation after it to show that slot 0 can be used again.
TEST_P(SlotsCreation, FailsWithTheReasonAndLeavesTheSlotFree)
{
    const CreationFailure& failure = GetParam();
    Terminal terminal(Terminal::properties());
    terminal.run([&](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance(failure.className), -1);
        // The expert can read the reason: the failure records of that call.
        std::string reason = korvane.getLastErrorText();
        // rfind with position 0 tries no other place, so a result of 0 means that the text starts
        // with the record.
        EXPECT_EQ(reason.rfind(failure.firstRecord, 0), 0u) << reason;
        EXPECT_NE(reason.find(failure.exceptionText), std::string::npos) << reason;
        EXPECT_NE(reason.find("; initialize(" + std::string(failure.className)
                      + ") failed, slot 0 stays free"),
            std::string::npos)
            << reason;
        // The error text belongs to the thread that made the call: another thread reads an empty
        // one while this thread still has its failure.
        std::thread([&] { EXPECT_STREQ(korvane.getLastErrorText(), ""); }).join();
        // The text tells about the latest call only: one that goes well leaves "".
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0);
        EXPECT_STREQ(korvane.getLastErrorText(), "");
        // The count must fall to zero here. Had the failed object been counted, one would remain
        // and "destroy JVM finished." would be missing from the log.
        korvane.destroy(0);
    });
    Messages messages = terminal.messages();
    Messages reason = startingWith(messages, failure.firstRecord);
    ASSERT_EQ(reason.size(), 1u) << terminal.log();
    EXPECT_NE(reason[0].find(failure.exceptionText), std::string::npos) << reason[0];
    EXPECT_EQ(countOf(messages, "destroy JVM finished."), 1); // the count stayed true
    EXPECT_EQ(terminal.output, "");
}

// The cases fail at three steps: loading the class, which also runs its static initializer,
// finding the constructor, and making the object. Number has a constructor without arguments, so
// being abstract shows only at the last step. For fixtures.Missing the record keeps the dots while
// Java's error has slashes, so the name is converted before the lookup.
INSTANTIATE_TEST_SUITE_P(Cases, SlotsCreation,
    testing::Values(CreationFailure { "ClassMissing", "fixtures/Missing",
                        "newInstance(): can't load the class fixtures/Missing: ",
                        "java.lang.NoClassDefFoundError: fixtures/Missing" },
        CreationFailure { "StaticInitializerThrows", "fixtures/BrokenStatic",
            "newInstance(): can't load the class fixtures/BrokenStatic: ",
            "java.lang.ExceptionInInitializerError" },
        CreationFailure { "NoConstructorWithoutArguments", "fixtures/NeedsArgument",
            "newInstance(): finds no constructor without arguments in "
            "fixtures/NeedsArgument: ",
            "java.lang.NoSuchMethodError" },
        CreationFailure { "ConstructorThrows", "fixtures/BrokenConstructor",
            "newInstance(): can't make an object of fixtures/BrokenConstructor: ",
            "java.lang.IllegalStateException: constructor refused" },
        CreationFailure { "AbstractClass", "java/lang/Number",
            "newInstance(): can't make an object of java/lang/Number: ",
            "java.lang.InstantiationException" },
        CreationFailure { "ClassNameWithDotsMissing", "fixtures.Missing",
            "newInstance(): can't load the class fixtures.Missing: ",
            "java.lang.NoClassDefFoundError: fixtures/Missing" }),
    [](const testing::TestParamInfo<CreationFailure>& info) { return info.param.name; });

TEST(Slots, ConstructorStackTraceIsLoggedLineByLine)
{
    Terminal terminal(Terminal::properties());
    terminal.run(
        [](Korvane& korvane) { EXPECT_EQ(korvane.newInstance("fixtures/BrokenConstructor"), -1); });
    Messages messages = terminal.messages();
    // Each stack frame is a record of its own and keeps Java's leading tab. The 4 is the line in
    // BrokenConstructor.java, so moving code in that fixture means changing it here.
    EXPECT_EQ(
        countOf(messages, "\tat fixtures.BrokenConstructor.<init>(BrokenConstructor.java:4)"), 1)
        << terminal.log();
    EXPECT_EQ(
        countOf(messages, "initialize(fixtures/BrokenConstructor) failed, slot 0 stays free"), 1);
}

// Two calls fail before any JVM exists, then one succeeds. Had the failures been counted, the
// count would go from 3 to 2 at the destroy and the record checked below would not appear.
TEST(Slots, WithoutAJvmNothingIsCounted)
{
    Terminal terminal;
    terminal.run([&](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
        terminal.writeProperties(Terminal::properties());
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0);
        korvane.destroy(0);
    });
    EXPECT_EQ(countOf(terminal.messages(), "destroy JVM finished."), 1);
}

TEST(Slots, DestroyOfAnEmptyOrUnknownSlotChangesNothing)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0);
        // Slot 5 is in range but empty, while -1 and 10 lie just outside the range on either side;
        // the log has a different record for each kind.
        korvane.destroy(5);
        korvane.destroy(-1);
        korvane.destroy(10);
        // Slot 0 is still live and still counted.
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 1);
        korvane.destroy(0);
        // Repeats the destroy while slot 1 still holds an object. If it lowered the count again,
        // the JVM record would come too early.
        korvane.destroy(0);
        korvane.destroy(1);
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(countOf(messages, "destroy(): no object in slot 5"), 1);
    EXPECT_EQ(countOf(messages, "destroy(): slot -1 is not a client slot (0 to 9)"), 1);
    EXPECT_EQ(countOf(messages, "destroy(): slot 10 is not a client slot (0 to 9)"), 1);
    EXPECT_EQ(countOf(messages, "destroy(): no object in slot 0"), 1);
    EXPECT_EQ(countOf(messages, "destroy JVM finished."), 1);
    // Directly before the final detach record, so it was the destroy of slot 1 that brought the
    // count to zero.
    EXPECT_EQ(messages[messages.size() - 2], "destroy JVM finished.");
}

// Shows that a class needs nothing of the library's own to be used: properties reach the ordinary
// getters and setters of the JDK, for text, int, boolean and double.
TEST(Slots, ClassesOfTheJdkServeAsObjects)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int thread = korvane.newInstance("java/lang/Thread");
        korvane.setStringProperty(thread, "Name", "expert-thread");
        EXPECT_STREQ(korvane.getStringProperty(thread, "Name"), "expert-thread");
        korvane.setIntProperty(thread, "Priority", 3);
        EXPECT_EQ(korvane.getIntProperty(thread, "Priority"), 3);
        // Java allows this change because the thread object was never started. The value is read
        // through isDaemon, as there is no getDaemon.
        korvane.setBoolProperty(thread, "Daemon", 1);
        EXPECT_EQ(korvane.getBoolProperty(thread, "Daemon"), 1);

        // An empty name reaches get() and set(int).
        int counter = korvane.newInstance("java/util/concurrent/atomic/AtomicInteger");
        korvane.setIntProperty(counter, "", -42);
        EXPECT_EQ(korvane.getIntProperty(counter, ""), -42);

        int list = korvane.newInstance("java/util/ArrayList");
        EXPECT_EQ(korvane.getBoolProperty(list, "Empty"), 1);

        int statistics = korvane.newInstance("java/util/DoubleSummaryStatistics");
        EXPECT_EQ(korvane.getDoubleProperty(statistics, "Average"), 0.0);
        // With no values recorded, the minimum is positive infinity, which must come through to
        // the caller unchanged.
        EXPECT_EQ(korvane.getDoubleProperty(statistics, "Min"), INFINITY);

        // No JDK class has processTick: the tick is refused, the object stays.
        EXPECT_EQ(korvane.processTick(list, 1, 2), 0);
        EXPECT_EQ(korvane.getBoolProperty(list, "Empty"), 1);
    });
    EXPECT_EQ(countOf(terminal.messages(), "processTick() method not found"), 1);
}
