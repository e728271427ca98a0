// A sweep's run: the grid of the options' swept inputs, or one shard of it,
// run in worker processes of one JVM each, and its table, ranking and heat
// map; or the Slurm script that runs it on a cluster; and the merge of the
// tables that shards wrote.
#pragma once

#include "input.h"
#include "options.h"
#include "results.h"
#include "sweep.h"

#include <memory>

#include <string>
#include <vector>

// The grid of the options' --sweep; false with `error`.
bool defineGrid(const Options& options, SweepGrid& grid, std::string& error);
// The fixed properties, then the swept ones of `combination`: a property
// both fixed and swept takes the swept value, set last.
std::vector<Property> combinationProperties(
    const Options& options, const SweepGrid& grid, long combination);
// The cores this process may run on.
long availableCores();
// Opens the inputs as a single run does, and settles the timeframe.
bool openSweepInputs(
    Options& options, std::vector<std::unique_ptr<RowSource>>& inputs, std::string& error);
// The --rank of the options against `table`, or its default; false after
// saying what is wrong.
bool makeRanking(const Options& options, const ResultTable& table, Ranking& ranking);
// Writes `text` to `path`; false when it can't be written.
bool writeText(const std::string& path, const std::string& text);

// Runs the sweep that `options` (parsed from `arguments`, the command line
// without the program's name) describe; returns the exit status.
int runSweep(Options& options, const std::vector<std::string>& arguments);

// What "korvane-replay merge" is given.
struct MergeOptions {
    std::vector<std::string> files;
    Options table; // its rank, resultsFile, json and chartFile
    std::string title; // what the sweep ran over what, for the heat map
};

// Adds merge's options to its subcommand.
void defineMergeOptions(CLI::App& merge, MergeOptions& options);

// Joins the shards' tables; returns the exit status.
int runMerge(MergeOptions& options);
