// korvane-replay's command line: every option, with its help and an example.
#pragma once

#include "expert.h"
#include "trading.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

struct Options {
    std::string className;
    std::vector<std::string> files;
    std::string classpath;
    std::string library = KORVANE_DEFAULT_LIBRARY;
    std::string terminalDir;
    std::string propertiesFile;
    std::vector<std::string> jvmOptions;
    std::string format;
    std::string timeframe; // M1, or a history file's own period, when not given
    std::string model = "open"; // the ticks made of each bar of a bar input
    int spreadPoints = 0; // of history records without a spread
    std::vector<Property> properties; // to set, in the order given
    std::vector<Property> reads; // to read back at the end
    bool keep = false;
    bool json = false;
    bool skipBadLines = false;
    bool lookUpEveryCall = false; // --no-method-cache
    std::string outFile;
    std::string chartFile;
    bool trade = false; // answers become orders
    TradeSettings trading;
    std::string tradesFile;
};

// Adds every option to `app`, each filling its field of `options`.
void defineOptions(CLI::App& app, Options& options);
