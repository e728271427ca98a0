// A JVM whose start fails would end the process; System.exit does end it.
// The terminal must live on after the first and know why it ends after the
// second.
#include "terminal.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <regex>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>

using Messages = std::vector<std::string>;

namespace {

struct StartFailure {
    const char* name;
    const char* option;
    long addressSpaceKilobytes; // the process's limit, 0 for none
    const char* jvmWords; // what the JVM itself says
    bool failsLate; // after it started threads of its own, which stay
};

[[maybe_unused]] void PrintTo(const StartFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

int threadCount()
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}

// The handler itself; glibc adds flags of its own when it installs one.
bool sameHandler(const struct sigaction& a, const struct sigaction& b)
{
    return a.sa_handler == b.sa_handler;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif

} // namespace

class JvmStartFailure : public testing::TestWithParam<StartFailure> { };

TEST_P(JvmStartFailure, LeavesTheProcessRunningAndSaysWhy)
{
    const StartFailure& failure = GetParam();
    if (failure.addressSpaceKilobytes != 0 && addressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
    Terminal terminal(Terminal::properties({ failure.option }));
    std::string reasonStart = "The JVM could not start and would have ended the terminal: ";
    std::string advice = ". Fix korvane.properties (on a 32-bit terminal a heap above about 1 GB "
                         "rarely fits) and restart the terminal.";
    terminal.run([&](Korvane& korvane) {
        if (failure.addressSpaceKilobytes != 0) {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = failure.addressSpaceKilobytes * 1024;
            ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
        }
        int threadsBefore = threadCount();
        struct sigaction before[NSIG], after;
        for (int signal = 1; signal < NSIG; ++signal)
            sigaction(signal, nullptr, &before[signal]);

        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
        std::string reason = korvane.getLastErrorText();
        EXPECT_EQ(reason.rfind(reasonStart, 0), 0u) << reason;
        EXPECT_NE(reason.find("Error occurred during initialization of VM; "), std::string::npos)
            << reason;
        EXPECT_NE(reason.find(failure.jvmWords), std::string::npos) << reason;
        EXPECT_NE(reason.find(advice + "; initialize(fixtures/Strategy) failed"), std::string::npos)
            << reason;

        // What the JVM leaves behind: none of its threads and none of its
        // signal handlers, or, when it fails late, its threads and the
        // handlers that they may need.
        if (failure.failsLate)
            EXPECT_GT(threadCount(), threadsBefore);
        else
            EXPECT_EQ(threadCount(), threadsBefore);
        for (int signal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE, SIGXFSZ, SIGQUIT, SIGUSR2 }) {
            sigaction(signal, nullptr, &after);
            EXPECT_NE(sameHandler(after, before[signal]), failure.failsLate) << strsignal(signal);
        }

        // Every later call fails at once, with the same reason.
        EXPECT_EQ(korvane.newInstanceW(u"fixtures/Strategy"), -1);
        EXPECT_EQ(korvane.getLastErrorText(), reason);
        korvane.initObject(0);
        EXPECT_STREQ(korvane.getLastErrorText(), "initObject(): no object in slot 0");
    });
    Messages messages = terminal.messages();
    // One attempt only; its record, and one for each later call that needs Java.
    EXPECT_EQ(countOf(messages, "No JVM exists -> create new JVM"), 1) << terminal.log();
    Messages reasons = startingWith(messages, reasonStart);
    ASSERT_EQ(reasons.size(), 2u) << terminal.log();
    EXPECT_EQ(reasons[0], reasons[1]);
    EXPECT_EQ(messages.back(), "DLL_PROCESS_DETACH"); // and the process exited with 0
}

// A 32-bit JVM refuses the heaps of the first two as sizes it can't
// represent; its own heaps that don't fit are in address_space_test.cpp.
static std::vector<StartFailure> startFailures()
{
    std::vector<StartFailure> failures {
        StartFailure {
            "AgentMissing", "-javaagent:/missing.jar", 0, "agent library failed", false },
        // Late in the start, after the JVM's own threads are running.
        StartFailure { "SystemClassLoaderMissing", "-Djava.system.class.loader=fixtures.Nope", 0,
            "fixtures.Nope", true },
    };
    if (sizeof(void*) == 8) {
        failures.push_back(
            { "HeapTooLarge", "-Xmx99999g", 0, "Could not reserve enough space for", false });
        failures.push_back({ "HeapBeyondTheAddressSpace", "-Xms8g", 6000000,
            "Could not reserve enough space for", false });
    }
    return failures;
}

INSTANTIATE_TEST_SUITE_P(Cases, JvmStartFailure, testing::ValuesIn(startFailures()),
    [](const testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

TEST(JvmStart, SystemExitLeavesItsRecordBeforeTheProcessEnds)
{
    Terminal terminal(Terminal::properties());
    terminal.expectedExitStatus = 3;
    terminal.run([](Korvane& korvane) {
        int exiter = korvane.newInstance("fixtures/Exiter");
        ASSERT_EQ(exiter, 0);
        korvane.setIntProperty(exiter, "Code", 3);
        ADD_FAILURE() << "System.exit returned";
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(countOf(messages, "Java called System.exit(3); the terminal ends now"), 1)
        << terminal.log();
}

// The JVM checks what the hook gives: its unified logging takes anything but
// the count of characters as a failed write.
TEST(JvmStart, UnifiedLoggingArrivesWhole)
{
    Terminal terminal(Terminal::properties({ "-Xlog:gc*" }));
    terminal.run([](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0);
        korvane.destroy(0);
    });
    std::string log = terminal.log();
    EXPECT_EQ(log.find("Could not write log"), std::string::npos) << log;
    // Each call of the hook is a record: the decorations come one by one,
    // the message ends the line.
    Messages messages = terminal.messages();
    EXPECT_EQ(startingWith(messages, "Using ").size(), 1u) << log; // the collector chosen
    EXPECT_GE(startingWith(messages, "[gc").size(), 3u) << log;
    EXPECT_EQ(log.find("\n\n"), std::string::npos) << log;
}

// The JVM the experts run on is named once it runs, with the version that
// its JDK's release file gives.
TEST(JvmStart, TheJvmIsNamedOnceItRuns)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) { EXPECT_EQ(korvane.newInstance("java/lang/Object"), 0); });
    std::string home = jvmLibrary();
    home = home.substr(0, home.rfind("/lib/"));
    std::ifstream release(home + "/release");
    std::string line, version;
    while (std::getline(release, line))
        if (line.rfind("JAVA_VERSION=\"", 0) == 0)
            version = line.substr(14, line.size() - 15);
    ASSERT_FALSE(version.empty()) << home;
    Messages messages = terminal.messages();
    auto attached = std::find(messages.begin(), messages.end(), "Attached to JVM");
    ASSERT_NE(attached, messages.end()) << terminal.log();
    EXPECT_TRUE(std::regex_match(attached[1],
        std::regex("JVM: java\\.version=" + version
            + "[^,]*, java\\.vm\\.name=[^,]+ (Server|Client) VM, sun\\.arch\\.data\\.model="
            + std::to_string(8 * sizeof(void*)))))
        << attached[1];
}

// After its start the JVM can't be kept from ending the process on a fatal
// error; the abort hook leaves a record that says so first.
TEST(JvmStart, AFatalErrorOfARunningJvmLeavesARecord)
{
    Terminal terminal(Terminal::properties({ "-Xmx64m", "-XX:+CrashOnOutOfMemoryError",
        "-XX:-CreateCoredumpOnCrash", "-XX:ErrorFile=hs_err.log" }));
    terminal.expectedExitStatus = 1; // HotSpot's status without a core dump
    terminal.run([](Korvane& korvane) {
        int hog = korvane.newInstance("fixtures/Hog");
        ASSERT_EQ(hog, 0);
        korvane.initObject(hog);
        ADD_FAILURE() << "the JVM went on after a fatal error";
    });
    Messages messages = terminal.messages();
    EXPECT_EQ(startingWith(messages,
                  "The JVM is ending the terminal after an error it can't go on "
                  "from")
                  .size(),
        1u)
        << terminal.log();
}
