// Where the library finds its properties and writes its log: under the
// working directory's experts folder, or, in a terminal that keeps its
// libraries in its data folder, beside the library.
#include "terminal.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(Layout, ADataFolderTerminalReadsThePropertiesBesideTheLibraryAndLogsToItsFiles)
{
    Terminal terminal(Terminal::properties());
    // A user name with a space and a non-ASCII letter, in UTF-8.
    terminal.useDataFolder(terminal.folder / "Users" / "J\xc3\xbcrgen M" / "Terminal");
    terminal.run([](Korvane& korvane) { EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0); });
    EXPECT_FALSE(fs::exists(terminal.folder / "experts"));
    std::vector<std::string> messages = terminal.messages();
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[0], terminal.loadedRecord());
    EXPECT_EQ(messages[1], "DLL_PROCESS_ATTACH");
    EXPECT_EQ(messages[2], "initialize(fixtures/Strategy) : 0");
    EXPECT_EQ(messages[3], "korvane.properties read from " + terminal.propertiesFile.string());
    EXPECT_EQ(countOf(messages, "JVM instance created"), 1);
}

TEST(Layout, TheWorkingDirectorysFilesComeFirst)
{
    Terminal terminal(Terminal::properties());
    fs::path beside = terminal.folder / "data" / "MQL4" / "Libraries";
    Terminal dataFolder("jvmDll=nowhere\n");
    dataFolder.useDataFolder(beside.parent_path().parent_path());
    terminal.libraryFile = dataFolder.libraryFile;
    terminal.run([](Korvane& korvane) { EXPECT_EQ(korvane.newInstance("fixtures/Strategy"), 0); });
    EXPECT_TRUE(startingWith(terminal.messages(), "korvane.properties read from").empty());
    EXPECT_TRUE(startingWith(terminal.messages(), "Parameter: jvmDll = nowhere").empty());
    EXPECT_FALSE(fs::exists(dataFolder.logFile));
}
