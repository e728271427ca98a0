// The terminal folder the replay runs in (experts/files for the log,
// experts/libraries for korvane.properties), and the JDK its JVM comes from.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What the terminal folder is made from, as the command line gave it.
struct TerminalSettings {
    std::string folder; // --terminal-dir; empty for a fresh temporary one
    std::string propertiesFile; // --properties, copied as it is
    std::string classpath;
    std::vector<std::string> jvmOptions;
    bool cacheMethods = true;
};

// Makes the terminal folder (--terminal-dir, or a fresh one in the temporary
// folder) and its properties file; false with `error`.
bool prepareTerminal(
    const TerminalSettings& options, std::filesystem::path& folder, std::string& error);
