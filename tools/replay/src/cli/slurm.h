// A sweep written as a Slurm job array instead of run: a task per shard,
// then the merge of their tables.
#pragma once

#include "options.h"
#include "sweep.h"

#include <string>
#include <vector>

// Writes the script that --emit-slurm names for the sweep of `grid` that
// `arguments` (the command line without the program's name) start; returns
// the exit status.
int emitSlurm(
    const Options& options, const std::vector<std::string>& arguments, const SweepGrid& grid);
