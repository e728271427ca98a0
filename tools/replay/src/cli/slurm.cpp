/*
 * Writes a sweep as a Slurm script and prints the command that submits it; nothing is submitted or
 * run here. emitSlurm splits the user's options in two: those that run the sweep stay in the
 * tasks' arguments, while those about the finished table go to the merge through mergeArguments.
 */
#include "slurm.h"

#include "cluster.h"
#include "process.h"
#include "run.h"
#include "sweeping.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// The merge's own options: what the table is ranked by and drawn as.
std::vector<std::string> mergeArguments(const Options& options)
{
    // The title is always passed, because the merge is given tables and not the sweep's own
    // options; the rest is added only when set.
    std::vector<std::string> arguments = { "--title", sweepSubject(options) };
    if (!options.rank.empty()) {
        arguments.push_back("--rank");
        arguments.push_back(options.rank);
    }
    if (options.rankNeighbourhood)
        arguments.push_back("--rank-neighbourhood");
    if (!options.chartFile.empty()) {
        arguments.push_back("--chart");
        arguments.push_back(options.chartFile);
    }
    if (!options.reportFile.empty()) {
        arguments.push_back("--report");
        arguments.push_back(options.reportFile);
    }
    return arguments;
}

} // namespace

int emitSlurm(const Options& options, const std::vector<std::string>& arguments, long combinations)
{
    if (options.resultsFile.empty()) {
        fail("--emit-slurm needs --results FILE, where the merge writes the table");
        return 1;
    }
    SlurmSweep sweep;
    sweep.tool = ownProgram();
    sweep.folder = std::filesystem::current_path().string();
    // Drops what the script decides itself or what belongs to the merge. The first list names
    // options that carry a value, the second a flag that stands alone.
    sweep.arguments = argumentsWithout(arguments,
        { "--emit-slurm", "--tasks", "--results", "--chart", "--report", "--rank", "--shard",
            "--terminal-dir" },
        { "--json" });
    sweep.tasks = options.slurmTasks > 0 ? options.slurmTasks : processesFor(combinations);
    // No task is left without a combination: 500 tasks asked for 120 combinations become 120. The
    // outer bound keeps at least one task.
    sweep.tasks = std::max(1L, std::min(sweep.tasks, combinations));
    sweep.results = options.resultsFile;
    sweep.cpusPerTask = options.jobs;
    sweep.mergeArguments = mergeArguments(options);
    std::ofstream out(options.emitSlurm, std::ios::binary);
    out << slurmScript(sweep);
    // The flush brings out write errors, and a failed open too, before success is reported.
    if (!out.flush()) {
        fail("--emit-slurm " + options.emitSlurm + ": can't be written");
        return 1;
    }
    // Only the command at the end quotes the script's name, so that it can be pasted into a shell.
    std::printf("korvane-replay: %s runs %ld combinations in %ld array tasks and merges them "
                "into %s; submit them with: bash %s\n",
        options.emitSlurm.c_str(), combinations, sweep.tasks, options.resultsFile.c_str(),
        shellWord(options.emitSlurm).c_str());
    return 0;
}
