// A search over a sweep's grid (--optimize): run in one process, batch by
// batch as a sweep runs combinations; or in waves over shards anywhere,
// each wave's batch written by optimize-step and its shards' results joined
// into the state by merge --state; or as a chain of Slurm jobs doing that.
#pragma once

#include "options.h"

#include <string>
#include <vector>

// --rank TYPE:NAME for a property that isn't swept (--rank
// double:TesterCriterion) reads it back as --get would, adding the --get to
// `arguments` for the worker processes; the rank then names its column.
void rankReadProperty(Options& options, std::vector<std::string>& arguments);

// Runs the search that `options` describe (--optimize other than grid);
// returns the exit status.
int runOptimization(Options& options, const std::vector<std::string>& arguments);

// What "korvane-replay optimize-step" is given: the search's options the
// first time, the state file always.
struct StepOptions {
    Options search; // --optimize, --sweep, --rank, --seed and the limits
    std::string stateFile;
    std::string batchFile; // by default beside the state, STATE.batch.csv
};

void defineStepOptions(CLI::App& step, StepOptions& options);
int runOptimizeStep(StepOptions& options);

// "korvane-replay merge --state FILE": joins the shards' results of the
// state's batch into it.
int mergeIntoState(const std::string& stateFile, const MergeOptions& merge);
