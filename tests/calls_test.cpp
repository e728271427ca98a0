// init, deinit, ticks and bars: the calls into the objects, missing methods
// and Java exceptions.
#include "terminal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <malloc.h>
#include <string>

using Messages = std::vector<std::string>;

TEST(Calls, ReachTheObjectWithTheirArgumentsInOrder)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int strategy = korvane.newInstance("fixtures/Strategy");
        korvane.initObject(strategy);
        korvane.setIntProperty(strategy, "TickResult", -7);
        EXPECT_EQ(korvane.processTick(strategy, 1.25, -3.5), -7);
        korvane.addNewBar(strategy, 1.5, 2.75, 0.125, 1e300);
        korvane.deinitObject(strategy);
        EXPECT_STREQ(korvane.getStringProperty(strategy, "Calls"),
            "init;tick(1.25,-3.5);bar(1.5,2.75,0.125,1.0E300);deinit");
    });
}

TEST(Calls, InitInheritedFromASuperclassIsFound)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int derived = korvane.newInstance("fixtures/DerivedStrategy");
        EXPECT_EQ(korvane.getBoolProperty(derived, "Initialized"), 0);
        korvane.initObject(derived);
        EXPECT_EQ(korvane.getBoolProperty(derived, "Initialized"), 1);
    });
}

// A method that is missing, or has another signature, is not found: every
// call logs so and gives the failure result.
TEST(Calls, MissingMethodsAreReportedOnEveryCall)
{
    for (const char* className : { "fixtures/Silent", "fixtures/WrongSignatures" }) {
        Terminal terminal(Terminal::properties());
        terminal.run([&](Korvane& korvane) {
            int slot = korvane.newInstance(className);
            for (int call = 0; call < 3; ++call) {
                korvane.initObject(slot);
                EXPECT_EQ(korvane.processTick(slot, 1, 2), 0);
                korvane.addNewBar(slot, 1, 2, 3, 4);
            }
            korvane.deinitObject(slot);
        });
        Messages messages = terminal.messages();
        EXPECT_EQ(countOf(messages, "findProperyMethod(): method not found: init"), 3) << className;
        EXPECT_EQ(countOf(messages, "processTick() method not found"), 3) << className;
        EXPECT_EQ(countOf(messages, "addNewBar() method not found"), 3) << className;
        // The lookup's own record is the only one: no exception text.
        Messages expected;
        for (int call = 0; call < 3; ++call)
            expected.insert(expected.end(),
                { "findProperyMethod(): method not found: init", "processTick() method not found",
                    "addNewBar() method not found" });
        expected.insert(expected.end(),
            { "findProperyMethod(): method not found: deinit", "DLL_PROCESS_DETACH" });
        auto calls = afterJvmStart(messages);
        ASSERT_NE(calls, messages.cend());
        EXPECT_EQ(Messages(calls, messages.cend()), expected) << className;
    }
}

// An exception thrown in Java is logged with its stack trace, cleared, and
// turned into the failure result; the next call on any slot works.
TEST(Calls, JavaExceptionsAreLoggedClearedAndSurvived)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        int thrower = korvane.newInstance("fixtures/Thrower");
        int strategy = korvane.newInstance("fixtures/Strategy");
        korvane.setIntProperty(strategy, "TickResult", 9);
        korvane.initObject(thrower);
        EXPECT_EQ(korvane.getBoolProperty(thrower, "Alive"), 1);
        EXPECT_EQ(korvane.processTick(thrower, 1, 2), 0);
        EXPECT_EQ(korvane.processTick(strategy, 1, 2), 9);
        EXPECT_EQ(korvane.getIntProperty(thrower, "Magic"), 0);
        korvane.setStringProperty(thrower, "Comment", "x");
        EXPECT_EQ(korvane.getBoolProperty(thrower, "Alive"), 1);
        EXPECT_EQ(korvane.processTick(strategy, 1, 2), 9);
    });
    Messages messages = terminal.messages();
    Messages expectedFirstLines = {
        "initObject(0) failed: java.lang.IllegalStateException: init refused",
        "processTick(0) failed: java.lang.ArithmeticException: tick refused",
        "getIntProperty(0, Magic) failed: java.lang.UnsupportedOperationException: no magic",
        "setStringProperty(0, Comment) failed: java.lang.IllegalArgumentException: no comment"
    };
    for (const std::string& line : expectedFirstLines) {
        auto found = std::find(messages.begin(), messages.end(), line);
        ASSERT_NE(found, messages.end()) << line << "\n" << terminal.log();
        EXPECT_EQ((found + 1)->rfind("\tat fixtures.Thrower.", 0), 0u) << *(found + 1);
    }
    // Nothing reaches the terminal's own standard streams.
    EXPECT_EQ(terminal.output, "");
}

// Every tick passes through the library: a long run must not grow the JVM's
// local references (-Xcheck:jni would warn) or the process's memory.
TEST(Calls, AMillionTicksAndTextsDontGrowMemory)
{
    Terminal terminal(Terminal::properties({ "-Xmx64m" }));
    terminal.run([](Korvane& korvane) {
        int counter = korvane.newInstance("fixtures/Counter");
        auto run = [&](int calls) {
            for (int call = 0; call < calls; ++call) {
                korvane.processTick(counter, 1, 2);
                korvane.getStringProperty(counter, "Text");
            }
        };
        // The first million also warms up the JVM: its heap and compiled code.
        run(1000000);
        long before = residentKilobytes();
        size_t heapBefore = mallinfo2().uordblks;
        run(1000000);
        long after = residentKilobytes();
        size_t heapAfter = mallinfo2().uordblks;
        EXPECT_EQ(korvane.getIntProperty(counter, "Ticks"), 2000000);
        EXPECT_STREQ(korvane.getStringProperty(counter, "Text"), "tick 2000000");
        // The JVM's heap pages make the resident size noisy; what the library
        // (and JNI's handle blocks) take comes from malloc.
        EXPECT_LT(after - before, 16 * 1024) << before << " kB before, " << after << " kB after";
        EXPECT_LT(static_cast<long>(heapAfter) - static_cast<long>(heapBefore), 1024 * 1024)
            << heapBefore << " bytes allocated before, " << heapAfter << " after";
    });
}

// With "cacheMethods=1" a slot keeps what it looked up, found or missing, only
// for the life of its object: an object of another class in the same slot
// finds its own methods (a kept id of the old class would be a JNI error),
// and misses what its class lacks. Past the names a slot keeps, calls still
// work and still log.
TEST(Calls, KeptMethodsGoWithTheirObject)
{
    Terminal terminal(Terminal::properties() + "cacheMethods=1\n");
    terminal.run([](Korvane& korvane) {
        int counter = korvane.newInstance("fixtures/Counter");
        EXPECT_EQ(korvane.processTick(counter, 1, 2), 1);
        EXPECT_EQ(korvane.getIntProperty(counter, "Ticks"), 1);
        EXPECT_EQ(korvane.getIntProperty(counter, "Magic"), 0);
        korvane.initObject(counter);
        korvane.addNewBar(counter, 1, 2, 0.5, 1.5);
        korvane.destroy(counter);

        int strategy = korvane.newInstance("fixtures/Strategy");
        ASSERT_EQ(strategy, counter);
        korvane.setIntProperty(strategy, "Magic", 42);
        korvane.setIntProperty(strategy, "TickResult", 7);
        EXPECT_EQ(korvane.getIntProperty(strategy, "Magic"), 42);
        EXPECT_EQ(korvane.getIntProperty(strategy, "Ticks"), 0);
        korvane.initObject(strategy);
        EXPECT_EQ(korvane.processTick(strategy, 1, 2), 7);
        korvane.addNewBar(strategy, 1, 2, 0.5, 1.5);
        EXPECT_STREQ(korvane.getStringProperty(strategy, "Calls"),
            "init;tick(1.0,2.0);bar(1.0,2.0,0.5,1.5)");
        for (int round = 0; round < 2; ++round)
            for (int name = 0; name < 100; ++name)
                korvane.getIntProperty(strategy, ("Missing" + std::to_string(name)).c_str());
        EXPECT_EQ(korvane.getIntProperty(strategy, "Magic"), 42);
        korvane.destroy(strategy);

        EXPECT_EQ(korvane.processTick(korvane.newInstance("fixtures/Counter"), 1, 2), 1);
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(countOf(messages, "findProperyMethod(): method not found: getMagic"), 1);
    EXPECT_EQ(countOf(messages, "findProperyMethod(): method not found: init"), 1);
    EXPECT_EQ(countOf(messages, "addNewBar() method not found"), 1);
    EXPECT_EQ(countOf(messages, "findProperyMethod(): method not found: getTicks"), 1);
    EXPECT_EQ(countOf(messages, "findProperyMethod(): method not found: getMissing0"), 2);
    EXPECT_EQ(countOf(messages, "findProperyMethod(): method not found: getMissing99"), 2);
}

// The key changes no result and no record: the same calls, with missing
// methods, wrong signatures and exceptions among them, log the same lines.
TEST(Calls, KeptMethodsLogAsLookupsDo)
{
    std::vector<Messages> logs;
    for (const char* key : { "cacheMethods=0\n", "cacheMethods=1\n" }) {
        Terminal terminal(Terminal::properties() + key);
        terminal.run([](Korvane& korvane) {
            int thrower = korvane.newInstance("fixtures/Thrower");
            int wrong = korvane.newInstance("fixtures/WrongSignatures");
            int strategy = korvane.newInstance("fixtures/Strategy");
            for (int call = 0; call < 3; ++call) {
                korvane.initObject(thrower);
                EXPECT_EQ(korvane.processTick(thrower, 1, 2), 0);
                EXPECT_EQ(korvane.getIntProperty(thrower, "Magic"), 0);
                korvane.initObject(wrong);
                EXPECT_EQ(korvane.processTick(wrong, 1, 2), 0);
                korvane.addNewBar(wrong, 1, 2, 3, 4);
                EXPECT_EQ(korvane.getDoubleProperty(wrong, "Lots"), 0.0);
                korvane.setDoubleProperty(strategy, "Lots", call + 0.5);
                EXPECT_EQ(korvane.getDoubleProperty(strategy, "Lots"), call + 0.5);
                EXPECT_EQ(korvane.getBoolProperty(strategy, "Active"), 0);
                EXPECT_EQ(korvane.getStringProperty(strategy, "Nothing"), nullptr);
            }
        });
        Messages messages;
        for (const std::string& message : terminal.messages())
            if (message.rfind("Parameter: cacheMethods", 0) != 0)
                messages.push_back(message);
        logs.push_back(messages);
    }
    EXPECT_EQ(countOf(logs[1], "processTick() method not found"), 3);
    EXPECT_EQ(
        countOf(logs[1], "processTick(0) failed: java.lang.ArithmeticException: tick refused"), 3);
    EXPECT_EQ(logs[0], logs[1]);
}
