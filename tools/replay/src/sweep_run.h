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

// "korvane-replay merge FILE...": `arguments` after "merge".
int runMerge(const std::vector<std::string>& arguments);
