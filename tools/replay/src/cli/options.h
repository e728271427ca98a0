// korvane-replay's command line: every option, with its help and an example.
#pragma once

#include "expert.h"
#include "sources.h"
#include "terminal.h"
#include "trading.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Each command's options are a record of their own, and a function takes
// the records it reads; Options, the whole command line, is made of them.

// What every run of an expert reads, one run's or a sweep's: the expert,
// its inputs, the terminal folder, the JVM, and what is written.
struct RunOptions {
    std::string className;
    std::vector<std::string> files;
    std::string classpath;
    std::string library = KORVANE_DEFAULT_LIBRARY;
    std::string terminalDir;
    std::string propertiesFile;
    std::vector<std::string> jvmOptions;
    std::string format;
    SourceSettings sources; // --source, the zones, --point
    std::string timeframe; // M1, or a history file's own period, when not given
    std::string model = "open"; // the ticks made of each bar of a bar input
    // The spread in points of every history record, as the terminal's
    // tester's spread field sets it; -1 when not given: each record's own,
    // 0 for version 400, which has none.
    int spreadPoints = -1;
    std::vector<Property> properties; // to set, in the order given
    std::vector<Property> reads; // to read back at the end
    bool keep = false;
    bool json = false;
    bool skipBadLines = false;
    bool lookUpEveryCall = false; // --no-method-cache
    std::string outFile;
    std::string chartFile; // a single run's chart, a sweep's heat map
    std::string reportFile; // the report page (HTML), of a run or a sweep
    std::string currency; // the money axis's name; "quote currency" when not given
    // The part of the data replayed, as times ("" for the data's start and
    // end), and the bars before it the expert gets first.
    std::string from, to;
    int warmupBars = 100;
};

// The strategy tester's (--trade): the answers become orders.
struct TestOptions {
    bool trade = false;
    TradeSettings trading;
    std::string tradesFile;
    // The Monte Carlo of a traded run's trades: samples of each kind, their
    // seed, and the balance that is ruin (half the deposit when 0).
    long monteCarlo = 0;
    std::uint64_t seed = 1;
    double ruin = 0;
};

// A sweep's: the inputs it varies, in the order given, and how it runs.
struct SweepOptions {
    std::vector<std::string> sweeps; // "int:FastPeriod=3:12"
    std::string shard; // "K/N": the K-th of N slices of the grid
    int jobs = 0; // processes at once; 0 for one per core
    std::string resultsFile; // the table as CSV
    std::string rank; // the column that orders the table
    std::string emitSlurm; // the sbatch script to write instead of running
    long slurmTasks = 0; // its array's size; 0 for one task per JVM's slots of combinations
    std::string combinationsFile; // only these combinations of the grid (a search's batch)
    bool rankNeighbourhood = false; // ranks by the figure averaged with its grid neighbours
    std::string combinationRange; // "FIRST:LAST", given by a walk-forward's shard to its sweeps
};

// A search over the sweep's grid instead of all of it (--optimize).
struct SearchOptions {
    std::string optimize = "grid"; // grid, genetic, de or cmaes
    long maxEvaluations = 0; // 0: no limit but the grid (the seed is TestOptions')
    long patience = 0; // generations without a better best; 0: no limit
    long population = 0; // 0: the method's own
    std::string stateFile; // a search in waves: its state between steps
};

// A walk-forward's: calendar windows, each in-sample part swept, the best
// combination run on its out-of-sample part.
struct WalkOptions {
    std::string walkForward; // "6m:1m"
    bool anchored = false;
    std::vector<std::string> inSampleResults; // a sharded walk-forward's shards, to stitch
};

// A sweep's worker process's, which the sweep gives it.
struct WorkerOptions {
    std::string workerRange; // "1:10,17": runs of the grid's combinations
};

// The whole command line but merge's.
struct Options : RunOptions,
                 TestOptions,
                 SweepOptions,
                 WorkerOptions,
                 SearchOptions,
                 WalkOptions { };

// What a sweep's table and a merge of shards both give: the ranking, the
// CSV, the heat map and the JSON summary.
struct TableOptions {
    std::string rank; // the column that orders the table; its default when empty
    std::string resultsFile;
    std::string chartFile;
    std::string reportFile; // the table and its heat map as one HTML page
    bool json = false;
    bool rankNeighbourhood = false;
};

// What "korvane-replay merge" is given.
struct MergeOptions {
    std::vector<std::string> files;
    TableOptions table;
    std::string title; // what the sweep ran over what, for the heat map
    std::string stateFile; // a search's, to join its batch's results into
};

// Adds --source, --source-tz, --server-tz and --point, which fill `settings`.
void addSourceOptions(CLI::App& app, SourceSettings& settings);

// Adds every option to `app`, each filling its field of `options`.
void defineOptions(CLI::App& app, Options& options);

// The part of the data that --from and --to give; false with `error`.
bool dataPart(const RunOptions& options, Millis& from, Millis& to, std::string& error);

// Whether the options ask for a walk-forward.
bool isWalkForward(const Options& options);

// Whether the options ask for a sweep rather than one run.
bool isSweep(const Options& options);

// Adds merge's options to its subcommand.
void defineMergeOptions(CLI::App& merge, MergeOptions& options);

// The part of `options` that makes the terminal folder.
TerminalSettings terminalSettings(const RunOptions& options);
// The part of `options` that a sweep's table is given.
TableOptions tableOptions(const Options& options);
