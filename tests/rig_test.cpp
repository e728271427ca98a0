// The rig itself: what the JVM writes on its own at exit stays out of the
// records that tests compare.
#include "terminal.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

// Registered before the JVM's library is loaded, so it runs after that
// library's static destructors: the JVM's signal check then reports, and the
// process waits for the report's last line before it ends.
static void awaitExitSignalReport()
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in("experts/files/korvane.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("Consider using jsig library.") != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(Rig, DropsTheJvmsExitTimeSignalReportWhateverItsPieces)
{
    Terminal terminal(Terminal::properties());
    terminal.run([](Korvane& korvane) {
        atexit(awaitExitSignalReport);
        EXPECT_EQ(korvane.newInstance("java/lang/Object"), 0);
    });
    ASSERT_NE(terminal.log().find("handler modified!"), std::string::npos) << terminal.log();
    ASSERT_NE(terminal.log().find(", flags="), std::string::npos) << terminal.log();
    std::vector<std::string> messages = terminal.messages();
    EXPECT_EQ(messages.front(), terminal.loadedRecord());
    EXPECT_EQ(messages[messages.size() - 2], jvmIdentity(messages));
    EXPECT_EQ(messages.back(), "DLL_PROCESS_DETACH");
}
