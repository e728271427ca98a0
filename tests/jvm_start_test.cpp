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
#include <unistd.h>

#include <atomic>
#include <thread>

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

// Options that HotSpot acts on during its start by printing or writing
// something and ending the process, before the hooks can keep it, or by
// waiting: refused before the JVM sees them, by name and with the reason.
TEST(JvmStart, OptionsThatEndTheJvmDuringItsStartAreRefusedBeforeIt)
{
    struct Case {
        const char* option;
        const char* why;
    };
    const Case cases[] = {
        { "-Xinternalversion", "makes the JVM print its version and exit during its start" },
        { "-Xshare:dump", "makes the JVM write its class data archive and exit" },
        { "-XX:+PrintFlagsInitial", "makes the JVM print its flags and exit" },
        { "-XX:+PrintSharedArchiveAndExit", "makes the JVM print its class data archive" },
        { "-Xlog:help", "makes the JVM print the help of -Xlog and exit" },
        { "-XX:AOTMode=create", "makes the JVM write its ahead-of-time cache and exit" },
        { "-XX:+PauseAtStartup", "which would hang the terminal" },
    };
    for (const Case& test : cases) {
        Terminal terminal(Terminal::properties({ "-XX:+UnlockDiagnosticVMOptions", test.option }));
        std::string refusal = "jvmOption.4 refused: " + std::string(test.option) + " ";
        terminal.run([&](Korvane& korvane) {
            EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
            std::string reason = korvane.getLastErrorText();
            EXPECT_NE(reason.find(refusal), std::string::npos) << reason;
            EXPECT_NE(reason.find(test.why), std::string::npos) << reason;
            EXPECT_NE(reason.find(". Remove it from korvane.properties and restart the terminal."),
                std::string::npos)
                << reason;
            // Nothing of the JVM started: a later call is refused the same way.
            EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
            EXPECT_NE(std::string(korvane.getLastErrorText()).find(refusal), std::string::npos);
        });
        Messages messages = terminal.messages();
        EXPECT_EQ(startingWith(messages, refusal).size(), 2u) << terminal.log();
        EXPECT_EQ(countOf(messages, "JVM instance created"), 0) << test.option;
        EXPECT_EQ(terminal.log().find("OpenJDK"), std::string::npos) << terminal.log();
        EXPECT_EQ(messages.back(), "DLL_PROCESS_DETACH") << terminal.log();
    }
}

// HotSpot takes options from an options file and from the environment too:
// one of those options there is refused as well.
TEST(JvmStart, OptionsThatEndTheJvmAreRefusedInItsOptionsFileAndEnvironment)
{
    Terminal fromFile;
    std::filesystem::path optionsFile = fromFile.folder / "jvm.options";
    std::ofstream(optionsFile) << "-Dfirst=1\n  -Xinternalversion -Dlast=2\n";
    fromFile.writeProperties(Terminal::properties({ "-XX:VMOptionsFile=" + optionsFile.string() }));
    fromFile.run([](Korvane& korvane) { EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1); });
    EXPECT_EQ(countOf(fromFile.messages(),
                  "jvmOption.3 refused: its options file holds -Xinternalversion, and "
                  "-Xinternalversion makes the JVM print its version and exit during its start, "
                  "which would end the terminal. Remove it and restart the terminal."),
        1)
        << fromFile.log();

    Terminal fromEnvironment(Terminal::properties());
    fromEnvironment.run([](Korvane& korvane) {
        setenv("JAVA_TOOL_OPTIONS", "-Dfirst=1 -Xlog:help", 1);
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
        unsetenv("JAVA_TOOL_OPTIONS");
    });
    EXPECT_EQ(countOf(fromEnvironment.messages(),
                  "The environment variable JAVA_TOOL_OPTIONS holds -Xlog:help, and -Xlog:help "
                  "makes the JVM print the help of -Xlog and exit during its start, which would "
                  "end the terminal. Remove it from the terminal's environment and restart the "
                  "terminal."),
        1)
        << fromEnvironment.log();
    EXPECT_EQ(countOf(fromEnvironment.messages(), "JVM instance created"), 0);
}

// -Xss1k: JNI_CreateJavaVM returns JNI_ERR, and a second start in the same
// process would fail an internal guarantee of HotSpot's and end it. Eight
// threads making their first call at once: one start, and every thread has
// the JVM's words, as every later call does. The JVM's words begin with a
// line feed, and come out as one whole record.
TEST(JvmStart, ARefusedStartIsNeverTriedAgainAndEveryThreadHasItsWords)
{
    Terminal terminal(Terminal::properties({ "-Xss1k" }));
    const std::string words = "The Java thread stack size specified is too small. Specify at least";
    const std::string reason = "The JVM did not start: " + words;
    terminal.run([&](Korvane& korvane) {
        constexpr int threads = 8;
        std::vector<std::string> reasons(threads);
        std::vector<std::thread> callers;
        std::atomic<int> ready { 0 };
        for (int t = 0; t < threads; ++t)
            callers.emplace_back([&, t] {
                ++ready;
                while (ready.load() < threads)
                    std::this_thread::yield();
                EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
                reasons[t] = korvane.getLastErrorText();
            });
        for (std::thread& caller : callers)
            caller.join();
        for (const std::string& text : reasons)
            EXPECT_NE(text.find(reason), std::string::npos) << text;
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
        EXPECT_NE(std::string(korvane.getLastErrorText()).find(reason), std::string::npos);
    });
    Messages messages = terminal.messages(); // fails on a line that isn't a record
    EXPECT_EQ(countOf(messages, "No JVM exists -> create new JVM"), 1) << terminal.log();
    EXPECT_EQ(startingWith(messages, words).size(), 1u) << terminal.log();
    EXPECT_EQ(startingWith(messages, reason).size(), 9u) << terminal.log();
    for (const auto& entry : std::filesystem::directory_iterator(terminal.folder))
        EXPECT_NE(entry.path().filename().string().rfind("hs_err", 0), 0u) << entry.path();
}

// Some of the JVM's words bypass the output hook and go to the process's
// standard output, which a terminal doesn't show: during the start they are
// caught into the log, and the terminal's own output is where it was after.
TEST(JvmStart, WhatTheJvmWritesToStandardOutputDuringItsStartIsLogged)
{
    const std::pair<const char*, const char*> cases[] = {
        { "-XX:VMOptionsFile=/missing", "Could not open options file '/missing'" },
        { "-XX:Flags=/missing", "Could not open settings file /missing" },
    };
    for (const auto& [option, words] : cases) {
        Terminal terminal(Terminal::properties({ option }));
        terminal.run([&](Korvane& korvane) {
            EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
            std::string reason = korvane.getLastErrorText();
            EXPECT_NE(
                reason.find("The JVM did not start: " + std::string(words)), std::string::npos)
                << reason;
            printf("the terminal's own output\n");
            fflush(stdout);
        });
        EXPECT_EQ(countOf(terminal.messages(), words), 1) << terminal.log();
        EXPECT_EQ(terminal.output.find(words), std::string::npos) << terminal.output;
        EXPECT_NE(terminal.output.find("the terminal's own output"), std::string::npos)
            << terminal.output;
    }
}

// The JVM's words end in a full stop of their own, which the advice after
// them doesn't double.
TEST(JvmStart, TheJvmsFullStopIsNotDoubled)
{
    Terminal terminal(
        Terminal::properties({ "-Xshare:on", "-XX:SharedArchiveFile=/missing/archive.jsa" }));
    terminal.run([](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), -1);
        std::string reason = korvane.getLastErrorText();
        EXPECT_NE(reason.find("Unable to use shared archive"), std::string::npos) << reason;
        EXPECT_EQ(reason.find(".."), std::string::npos) << reason;
    });
}

// The library's own shutdown hook writes its record as soon as the JVM
// begins to shut down, before an expert's hook that takes its time ends.
TEST(JvmStart, TheShutdownIsRecordedAsItBeginsWhateverBlocksAfter)
{
    Terminal terminal(Terminal::properties());
    terminal.expectedExitStatus = 5;
    terminal.run([](Korvane& korvane) {
        int exiter = korvane.newInstance("fixtures/Exiter");
        ASSERT_EQ(exiter, 0);
        korvane.setIntProperty(exiter, "CodeAfterSlowHook", 5);
        ADD_FAILURE() << "System.exit returned";
    });
    Messages messages = terminal.messages();
    auto begun = std::find_if(messages.begin(), messages.end(), [](const std::string& message) {
        return message.rfind("Java called System.exit on thread \"main\" at "
                             "fixtures.Exiter.setCodeAfterSlowHook(",
                   0)
            == 0;
    });
    auto hookEnds = std::find(
        messages.begin(), messages.end(), "System.out: the expert's shutdown hook ends");
    auto exits = std::find(
        messages.begin(), messages.end(), "Java called System.exit(5); the terminal ends now");
    ASSERT_NE(begun, messages.end()) << terminal.log();
    EXPECT_NE(
        begun->find("; the JVM runs its shutdown hooks, then the terminal ends"), std::string::npos)
        << *begun;
    EXPECT_LT(begun, hookEnds) << terminal.log();
    EXPECT_LT(hookEnds, exits) << terminal.log();
}

// Runtime.halt runs no shutdown hook, and a signal is no System.exit: the
// exit record says what is known.
TEST(JvmStart, HaltAndSignalsAreNamedForWhatTheyAre)
{
    Terminal halted(Terminal::properties());
    halted.expectedExitStatus = 4;
    halted.run([](Korvane& korvane) {
        int exiter = korvane.newInstance("fixtures/Exiter");
        ASSERT_EQ(exiter, 0);
        korvane.setIntProperty(exiter, "HaltCode", 4);
        ADD_FAILURE() << "Runtime.halt returned";
    });
    Messages messages = halted.messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.end()[-2],
        "Java called Runtime.halt(4), which runs no shutdown hook; the "
        "terminal ends now")
        << halted.log();
    EXPECT_TRUE(startingWith(messages, "Java called System.exit").empty()) << halted.log();

    Terminal signalled(Terminal::properties());
    signalled.expectedExitStatus = 128 + SIGTERM;
    signalled.run([](Korvane& korvane) {
        ASSERT_EQ(korvane.newInstance("fixtures/Strategy"), 0);
        kill(getpid(), SIGTERM);
        for (int waited = 0; waited < 600; ++waited)
            usleep(100000);
        ADD_FAILURE() << "timed out: the JVM did not end the process on SIGTERM";
    });
    messages = signalled.messages();
    EXPECT_EQ(countOf(messages,
                  "The JVM is shutting down on the signal SIGTERM; the JVM runs its shutdown "
                  "hooks, then the terminal ends"),
        1)
        << signalled.log();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.end()[-2], "The JVM ends the terminal after a signal, with exit status 143")
        << signalled.log();
}
