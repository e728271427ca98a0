// A sweep's run: the grid of the options' swept inputs, or one shard of it,
// run in worker processes of one JVM each, and its table, ranking and heat
// map; or the Slurm script that runs it on a cluster; and the merge of the
// tables that shards wrote.
#pragma once

#include "options.h"

#include <string>
#include <vector>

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
