// korvane-replay's command line: every option, with its help and an example.
#pragma once

#include "expert.h"
#include "terminal.h"
#include "trading.h"

#include <CLI/CLI.hpp>

#include <cstdint>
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
    std::string currency; // the money axis's name; "quote currency" when not given
    bool trade = false; // answers become orders
    TradeSettings trading;
    std::string tradesFile;
    // The part of the data replayed, as times ("" for the data's start and
    // end), and the bars before it the expert gets first.
    std::string from, to;
    int warmupBars = 100;

    // A sweep: the inputs it varies, in the order given, and how it runs.
    std::vector<std::string> sweeps; // "int:FastPeriod=3:12"
    std::string shard; // "K/N": the K-th of N slices of the grid
    int jobs = 0; // processes at once; 0 for one per core
    std::string resultsFile; // the table as CSV
    std::string rank; // the column that orders the table
    std::string emitSlurm; // the sbatch script to write instead of running
    long slurmTasks = 0; // its array's size; 0 for one task per ten combinations
    std::string workerRange; // "FIRST:LAST", given by a sweep to its worker processes
    std::string combinationRange; // "FIRST:LAST", given by a walk-forward's shard to its sweeps

    // A walk-forward over calendar windows, and the Monte Carlo of trades.
    std::string walkForward; // "6m:1m"
    bool anchored = false;
    bool rankNeighbourhood = false;
    std::vector<std::string> inSampleResults; // a sharded walk-forward's shards, to stitch
    long monteCarlo = 0; // samples of each kind
    std::uint64_t seed = 1;
    double ruin = 0; // the balance that is ruin; half the deposit when 0
};

// Adds every option to `app`, each filling its field of `options`.
void defineOptions(CLI::App& app, Options& options);

// The part of the data that --from and --to give; false with `error`.
bool dataPart(const Options& options, Millis& from, Millis& to, std::string& error);

// Whether the options ask for a walk-forward.
bool isWalkForward(const Options& options);

// Whether the options ask for a sweep rather than one run.
bool isSweep(const Options& options);

// The part of `options` that makes the terminal folder.
TerminalSettings terminalSettings(const Options& options);
