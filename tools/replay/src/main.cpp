// korvane-replay: plays the terminal's part for a Java expert over recorded
// ticks, through the real library, and reports what the expert answered.
#include "options.h"
#include "run.h"

int main(int argc, char** argv)
{
    Options options;
    CLI::App app("Runs a Java expert through korvane over recorded ticks, as the terminal "
                 "would, and reports what it answered.",
        "korvane-replay");
    defineOptions(app, options);
    CLI11_PARSE(app, argc, argv);
    return runReplay(options);
}
