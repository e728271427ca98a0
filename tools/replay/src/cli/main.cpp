// korvane-replay: plays the terminal's part for a Java expert over recorded
// ticks, through the real library, and reports what the expert answered;
// sweeps an expert's inputs over the same ticks; merges a sweep's shards.
#include "merge.h"
#include "mistakes.h"
#include "optimize_run.h"
#include "options.h"
#include "run.h"
#include "summary.h"
#include "sweep_coordinator.h"
#include "walk_run.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
// Whether the command line asked for JSON, when CLI11 refused it before
// saying so.
bool wantsJson(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--json")
            return true;
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app(
        "Runs a Java expert through korvane over recorded ticks, as the terminal "
        "would, and reports what it answered; or every combination of its inputs "
        "(--sweep). 'korvane-replay merge --help' joins the shards of a sweep; --optimize searches "
        "the grid, and 'korvane-replay optimize-step --help' runs a search in waves.",
        "korvane-replay");
    app.set_version_flag("--version", "korvane-replay " KORVANE_VERSION);
    defineOptions(app, options);
    MergeOptions merging;
    CLI::App* merge = app.add_subcommand("merge");
    defineMergeOptions(*merge, merging);
    StepOptions stepping;
    CLI::App* step = app.add_subcommand("optimize-step");
    defineStepOptions(*step, stepping);
    try {
        app.parse(argc, argv);
        // Required but for the subcommands, which take neither.
        const bool subcommand = merge->parsed() || step->parsed();
        if (!subcommand && options.className.empty())
            throw CLI::RequiredError("CLASS");
        if (!subcommand && options.files.empty())
            throw CLI::RequiredError("FILE");
    } catch (const CLI::ParseError& failure) {
        // --help and --version end well; every mistake is status 1, whatever
        // CLI11 numbers it, as --help says.
        if (app.exit(failure) == 0)
            return 0;
        if (wantsJson(argc, argv))
            std::printf("%s\n", failureJson(failure.what(), exitBadOptions).dump().c_str());
        return exitBadOptions;
    }
    std::string error;
    int status;
    if (merge->parsed()) {
        if (!checkChartFile(merging.table.chartFile, error)) {
            fail(error);
            status = exitBadOptions;
        } else {
            status = runMerge(merging);
        }
        if (merging.table.json && status != 0 && !summaryPrinted())
            std::printf("%s\n", failureJson(firstFailure(), status).dump().c_str());
        return status;
    }
    if (step->parsed())
        return runOptimizeStep(stepping);
    // Option values that no file can make right, the sources' too: refused
    // before any JVM starts.
    if (!checkBeforeStart(options, error)
        || !checkSourceOptions(options.format, options.sources, error)) {
        fail(error);
        status = exitBadOptions;
    } else {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        status = isWalkForward(options) ? runWalkForward(options, arguments)
            : isSweep(options)          ? runSweep(options, arguments)
                                        : runReplay(options);
    }
    // A script reading --json gets one object whatever happened.
    if (options.json && status != 0 && !summaryPrinted())
        std::printf("%s\n", failureJson(firstFailure(), status).dump().c_str());
    return status;
}
