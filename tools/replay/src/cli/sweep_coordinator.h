// A sweep's run: the grid of the options' swept inputs, or one shard of it,
// run in worker processes of one JVM each, their rows collected into the
// table, ranked, written and summed up; or the Slurm script that runs it on
// a cluster.
#pragma once

#include "options.h"

#include <string>
#include <vector>

// Runs the sweep that `options` (parsed from `arguments`, the command line
// without the program's name) describe, or its worker; returns the exit status.
int runSweep(Options& options, const std::vector<std::string>& arguments);
