// Running a sweep's shards through engines that clusters already have: a
// Slurm job array whose tasks each run one shard, and a merge that waits for
// them.
#pragma once

#include <set>
#include <string>
#include <vector>

// `text` as one word for a POSIX shell, in single quotes where needed.
std::string shellWord(const std::string& text);

// `text` as one value of an "#SBATCH" line, which sbatch splits at blanks:
// in double quotes where needed, with its own quotes and backslashes escaped.
std::string sbatchWord(const std::string& text);

// `path` for Slurm's --output, which reads "%a" and the like in it as the
// task's number and so on: its own "%" doubled.
std::string slurmFileName(const std::string& path);

// `arguments` without the options in `dropped` (and each one's value, given
// after "=" or as the next argument) and without the flags in `droppedFlags`.
std::vector<std::string> argumentsWithout(const std::vector<std::string>& arguments,
    const std::set<std::string>& dropped, const std::set<std::string>& droppedFlags);

struct SlurmSweep {
    std::string tool; // the korvane-replay to run, absolute
    std::string folder; // where the tasks start, so that relative paths hold
    std::vector<std::string> arguments; // the sweep's, with neither shard nor results
    long tasks = 1; // the shards, one array task each
    std::string results; // the merged table, absolute
    std::vector<std::string> mergeArguments; // --rank, --chart, for the merge
    int cpusPerTask = 0; // -j of each task; 0 leaves it to the cluster
    // When given, the last job runs the tool with these and each shard's
    // results after --in-sample-results (a walk-forward's stitching)
    // instead of merging them.
    std::vector<std::string> stitchArguments;
};

// The script for "bash FILE": it submits itself as an array of `tasks`
// tasks, task K running shard K/N into its own CSV beside the results, and
// then the merge, which runs once every task has ended well.
std::string slurmScript(const SlurmSweep& sweep);

// The CSV of shard `index` of `sweep`.
std::string shardResults(const std::string& results, long index);
