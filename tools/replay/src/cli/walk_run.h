// A walk-forward's run: on each window's in-sample part the sweep's grid,
// run as a sweep of its own process; on its out-of-sample part a fresh
// expert with the chosen inputs, after the in-sample part's last bars, all
// in one account whose balance goes on from window to window; the windows'
// table, the account's report and chart, the efficiency and the Monte Carlo
// of its trades. Or one shard of the in-sample sweeps, the stitching of the
// shards, and the Slurm script that runs both.
#pragma once

#include "options.h"

#include <string>
#include <vector>

// Runs the walk-forward that `options` (parsed from `arguments`, the
// command line without the program's name) describe; returns the exit status.
int runWalkForward(Options& options, const std::vector<std::string>& arguments);
