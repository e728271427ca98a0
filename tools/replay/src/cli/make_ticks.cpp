// korvane-ticks: writes a synthetic tick series for korvane-replay, or the
// same walk as bars in the terminal's history format.
#include "synthetic.h"

#include <CLI/CLI.hpp>

int main(int argc, char** argv)
{
    SyntheticSeries series;
    std::string start = "2024.01.02 00:00:00";
    std::string outFile;
    bool history = false;
    int version = 401, period = 60;
    std::string symbol = "EURUSD";
    CLI::App app("Writes a deterministic synthetic tick series (time,bid,ask) for korvane-replay, "
                 "or with --hst as many bars in the terminal's history format (.hst).",
        "korvane-ticks");
    app.add_option("COUNT", series.count, "How many ticks (or bars with --hst), e.g. 1000000")
        ->required()
        ->check(CLI::PositiveNumber);
    app.add_option("--seed", series.seed, "The series' seed, e.g. --seed 7")->capture_default_str();
    app.add_option("--start", start,
           "The time before the first tick (of the first bar with --hst), e.g. --start "
           "\"2024.01.02 00:00:00\"")
        ->capture_default_str();
    app.add_option("--out", outFile, "The file to write, e.g. --out ticks.csv; stdout by default");
    app.add_flag("--hst", history,
        "Writes bars as a history file, e.g. --hst --period 60 --out EURUSD60.hst");
    app.add_option("--hst-version", version, "The history file's version, 400 or 401")
        ->check(CLI::IsMember({ 400, 401 }))
        ->capture_default_str();
    app.add_option("--period", period, "The bars' length in minutes, e.g. --period 60")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--symbol", symbol, "The symbol in the history header, e.g. --symbol EURUSD")
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    if (!parseTime(start, series.start)) {
        std::fprintf(stderr, "korvane-ticks: --start: \"%s\" is no time\n", start.c_str());
        return 2;
    }
    std::FILE* out = outFile.empty() ? stdout : std::fopen(outFile.c_str(), "wb");
    if (out == nullptr) {
        std::perror(("korvane-ticks: " + outFile).c_str());
        return 1;
    }
    const bool written = history ? writeSyntheticHistory(series, version, period, symbol, out)
                                 : writeSyntheticTicks(series, out);
    if (out != stdout && std::fclose(out) != 0)
        return 1;
    return written ? 0 : 1;
}
