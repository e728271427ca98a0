// korvane-replay: plays the terminal's part for a Java expert over recorded
// ticks, through the real library, and reports what the expert answered;
// sweeps an expert's inputs over the same ticks; merges a sweep's shards.
#include "options.h"
#include "run.h"
#include "sweep_run.h"
#include "walk_run.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    Options options;
    CLI::App app("Runs a Java expert through korvane over recorded ticks, as the terminal "
                 "would, and reports what it answered; or every combination of its inputs "
                 "(--sweep). 'korvane-replay merge --help' joins the shards of a sweep.",
        "korvane-replay");
    app.set_version_flag("--version", "korvane-replay " KORVANE_VERSION);
    defineOptions(app, options);
    MergeOptions merging;
    CLI::App* merge = app.add_subcommand("merge");
    defineMergeOptions(*merge, merging);
    try {
        app.parse(argc, argv);
        // Required but for merge, which takes neither.
        if (!merge->parsed() && options.className.empty())
            throw CLI::RequiredError("CLASS");
        if (!merge->parsed() && options.files.empty())
            throw CLI::RequiredError("FILE");
    } catch (const CLI::ParseError& failure) {
        return app.exit(failure);
    }
    if (merge->parsed())
        return runMerge(merging);
    if (isWalkForward(options))
        return runWalkForward(options, { argv + 1, argv + argc });
    if (isSweep(options))
        return runSweep(options, { argv + 1, argv + argc });
    return runReplay(options);
}
