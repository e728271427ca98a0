// korvane-replay: plays the terminal's part for a Java expert over recorded
// ticks, through the real library, and reports what the expert answered;
// sweeps an expert's inputs over the same ticks; merges a sweep's shards.
#include "options.h"
#include "run.h"
#include "sweep_run.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "merge")
        return runMerge({ argv + 2, argv + argc });
    Options options;
    CLI::App app("Runs a Java expert through korvane over recorded ticks, as the terminal "
                 "would, and reports what it answered; or every combination of its inputs "
                 "(--sweep). 'korvane-replay merge --help' joins the shards of a sweep.",
        "korvane-replay");
    defineOptions(app, options);
    CLI11_PARSE(app, argc, argv);
    if (isSweep(options))
        return runSweep(options, { argv + 1, argv + argc });
    return runReplay(options);
}
