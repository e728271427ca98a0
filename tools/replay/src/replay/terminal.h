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

// korvane.jar, the experts' API: the one of this build, or else one beside
// the tool; "" when neither is there.
std::string apiJarPath();

// Whether the JVM will get exactly the class path the settings give (with
// korvane.jar): no properties file of the user's own, no class path among the
// JVM options.
bool classPathIsTheOptions(const TerminalSettings& settings);
