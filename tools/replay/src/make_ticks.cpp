// korvane-ticks: writes a synthetic tick series for korvane-replay.
#include "synthetic.h"

#include <CLI/CLI.hpp>

int main(int argc, char** argv)
{
    SyntheticSeries series;
    std::string start = "2024.01.02 00:00:00";
    std::string outFile;
    CLI::App app("Writes a deterministic synthetic tick series (time,bid,ask) for korvane-replay.",
        "korvane-ticks");
    app.add_option("COUNT", series.count, "How many ticks, e.g. 1000000")
        ->required()
        ->check(CLI::PositiveNumber);
    // capture_default_str puts the value that the variable holds at this point into the help, so
    // defaults must be set before it.
    app.add_option("--seed", series.seed, "The series' seed, e.g. --seed 7")->capture_default_str();
    app.add_option("--start", start,
           "The time before the first tick, e.g. --start "
           "\"2024.01.02 00:00:00\"")
        ->capture_default_str();
    app.add_option("--out", outFile, "The file to write, e.g. --out ticks.csv; stdout by default");
    CLI11_PARSE(app, argc, argv);
    // Checked before the file is opened, as "wb" would empty an existing file even when the start
    // time is wrong.
    if (!parseTime(start, series.start)) {
        std::fprintf(stderr, "korvane-ticks: --start: \"%s\" is no time\n", start.c_str());
        return 2;
    }
    std::FILE* out = outFile.empty() ? stdout : std::fopen(outFile.c_str(), "wb");
    if (out == nullptr) {
        std::perror(("korvane-ticks: " + outFile).c_str());
        return 1;
    }
    const bool written = writeSyntheticTicks(series, out);
    // Buffered output may be written only at fclose, so a failure there counts as a failed write.
    if (out != stdout && std::fclose(out) != 0)
        return 1;
    return written ? 0 : 1;
}
