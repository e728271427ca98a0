// The terminal folder the replay runs in (experts/files for the log,
// experts/libraries for korvane.properties), and the JDK its JVM comes from.
#pragma once

#include "options.h"

#include <filesystem>
#include <string>

// Makes the terminal folder (--terminal-dir, or a fresh one in the temporary
// folder) and its properties file; false with `error`.
bool prepareTerminal(const Options& options, std::filesystem::path& folder, std::string& error);
