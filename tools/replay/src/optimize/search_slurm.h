// A search in waves as a chain of Slurm jobs: each wave asks the search for
// its next batch, runs the batch's shards as a job array, and a job after
// the array merges their results into the state and starts the next wave,
// until the search is over.
#pragma once

#include <string>
#include <vector>

struct SlurmSearch {
    std::string tool; // the korvane-replay to run, absolute
    std::string folder; // where the jobs start, so that relative paths hold
    std::string state; // the search's state file, absolute
    std::string results; // the table each merge writes, absolute
    std::vector<std::string> shardArguments; // the sweep's, without the search's
    std::vector<std::string> stepArguments; // optimize-step's: the search
    std::vector<std::string> mergeArguments; // --title, --chart
    long maxTasks = 0; // a wave's array at most; 0: one task per ten combinations
    int cpusPerTask = 0; // -j of each task; 0 leaves it to the cluster
};

// The script for "bash FILE", which starts the first wave; Slurm runs it as
// each array task (a shard of the batch) and as each wave's merge.
std::string searchSlurmScript(const SlurmSearch& search);

// The batch file of a search's waves, beside its results.
std::string searchBatchFile(const std::string& results);
