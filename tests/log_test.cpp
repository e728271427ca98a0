// The log file: the record format, appending, a missing folder, the JVM's
// output hook and records written by many threads at once.
#include "terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

TEST(Log, RecordsCarryCtimeAndTheWritersThreadId)
{
    Terminal terminal;
    time_t start = time(nullptr);
    unsigned long mainId = 0, workerId = 0;
    terminal.run([&](Korvane& korvane) {
        korvane.destroy(-1);
        std::thread([&] { korvane.destroy(-2); }).join();
        std::ofstream("ids.txt") << threadId();
    });
    time_t end = time(nullptr);
    std::ifstream(terminal.folder / "ids.txt") >> mainId;

    std::set<std::string> times; // what ctime said during the run
    for (time_t second = start; second <= end; ++second) {
        char text[26];
        times.insert(std::string(ctime_r(&second, text), 24));
    }
    std::regex record(recordPattern);
    std::stringstream lines(terminal.log());
    std::string line;
    std::vector<unsigned long> ids;
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, record)) << line;
        EXPECT_EQ(times.count(match[1]), 1u) << line;
        // At least four digits, and never cut.
        EXPECT_EQ(match[2].str(),
            (std::ostringstream() << std::setw(4) << std::setfill('0') << std::stoul(match[2]))
                .str());
        ids.push_back(std::stoul(match[2]));
    }
    std::vector<std::string> messages = terminal.messages();
    ASSERT_EQ(messages.size(), 7u) << terminal.log();
    EXPECT_EQ(messages[2], "deinitialize(-1)");
    EXPECT_EQ(messages[4], "deinitialize(-2)");
    workerId = ids[4];
    EXPECT_EQ(ids[0], mainId);
    EXPECT_EQ(ids[1], mainId);
    EXPECT_EQ(ids[2], mainId);
    EXPECT_NE(workerId, mainId);
    EXPECT_EQ(ids[5], workerId);
}

// As process 1 of a new PID namespace, thread ids are small and can be chosen.
TEST(Log, ThreadIdsArePaddedToFourDigitsAndNeverCut)
{
    Terminal terminal;
    bool ran = terminal.runAsFirstProcess([](Korvane& korvane) {
        korvane.destroy(-1);
        // The next thread of this namespace gets id 12345.
        int lastPid = open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
        ASSERT_GE(lastPid, 0);
        ASSERT_EQ(write(lastPid, "12344", 5), 5);
        close(lastPid);
        std::thread([&] { korvane.destroy(-2); }).join();
    });
    if (!ran)
        GTEST_SKIP() << "no new PID namespace here";
    std::string log = terminal.log();
    EXPECT_NE(log.find(" T0001 deinitialize(-1)\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" T12345 deinitialize(-2)\n"), std::string::npos) << log;
}

TEST(Log, ASecondProcessAppends)
{
    Terminal terminal;
    terminal.run([](Korvane& korvane) { korvane.destroy(1); });
    terminal.run([](Korvane& korvane) { korvane.destroy(2); });
    // Each process's records start with the library's version and place.
    std::vector<std::string> expected = { terminal.loadedRecord(), "DLL_PROCESS_ATTACH",
        "deinitialize(1)", "destroy(): no object in slot 1", "DLL_PROCESS_DETACH",
        terminal.loadedRecord(), "DLL_PROCESS_ATTACH", "deinitialize(2)",
        "destroy(): no object in slot 2", "DLL_PROCESS_DETACH" };
    EXPECT_EQ(terminal.messages(), expected);
}

TEST(Log, WithoutTheFilesFolderEverythingWorksAndTheNextRecordTriesAgain)
{
    // The log's folder is chosen at the first record: the data folder's
    // Files, since the working directory has no experts folder.
    Terminal terminal(Terminal::properties());
    terminal.useDataFolder(terminal.folder / "data");
    fs::path logFolder = terminal.logFile.parent_path();
    fs::remove_all(logFolder);
    terminal.run([&](Korvane& korvane) {
        int slot = korvane.newInstance("fixtures/Strategy");
        EXPECT_EQ(slot, 0);
        korvane.setIntProperty(slot, "TickResult", 7);
        EXPECT_EQ(korvane.processTick(slot, 1, 2), 7);
        EXPECT_FALSE(fs::exists(logFolder));
        fs::create_directories(logFolder);
        korvane.destroy(slot);
    });
    // The version comes first all the same.
    std::vector<std::string> expected = { terminal.loadedRecord(), "deinitialize(0)",
        "destroy JVM finished.", "DLL_PROCESS_DETACH" };
    EXPECT_EQ(terminal.messages(), expected);
}

// A terminal that keeps its log in experts\files, a folder made only after the
// library's first records: the place is fixed once a folder is found.
TEST(Log, AFolderMadeAfterTheFirstRecordsIsFound)
{
    Terminal terminal(Terminal::properties());
    fs::remove_all(terminal.logFile.parent_path());
    terminal.run([&](Korvane& korvane) {
        EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0);
        fs::create_directories(terminal.logFile.parent_path());
        korvane.destroy(0);
    });
    std::vector<std::string> expected = { terminal.loadedRecord(), "deinitialize(0)",
        "destroy JVM finished.", "DLL_PROCESS_DETACH" };
    EXPECT_EQ(terminal.messages(), expected);
}

// The JVM's texts end in a line feed of their own, and it prints some of its
// messages in several calls: each call is a record, without the line feed, and
// a call with nothing but one makes none.
TEST(Log, TheJvmsOutputArrivesThroughTheHook)
{
    Terminal terminal(Terminal::properties({ "-XX:+PrintCommandLineFlags" }));
    terminal.run([](Korvane& korvane) { EXPECT_EQ(korvane.newInstance("java/lang/Object"), 0); });
    std::string log = terminal.log();
    std::regex flagRecord(R"(T\d{4,} -XX:\+PrintCommandLineFlags\n)");
    EXPECT_TRUE(std::regex_search(log, flagRecord)) << log;
    EXPECT_EQ(log.find("\n\n"), std::string::npos) << log;
    for (const Record& record : terminal.records())
        EXPECT_NE(record.message, "") << log;
}

TEST(Log, RecordsWrittenAtOnceNeverMix)
{
    Terminal terminal(Terminal::properties());
    constexpr int threads = 8, rounds = 300;
    terminal.run([](Korvane& korvane) {
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([&, t] {
                // The first calls also race the JVM's start-up and its output.
                if (t == 0)
                    korvane.newInstance("java/lang/Object");
                for (int round = 0; round < rounds; ++round)
                    korvane.destroy(100 + t);
            });
        for (std::thread& writer : writers)
            writer.join();
    });
    std::vector<std::string> messages = terminal.messages(); // fails on a torn line
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(countOf(messages, "deinitialize(" + std::to_string(100 + t) + ")"), rounds);
}
