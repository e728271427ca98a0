// korvane-ticks: writes a synthetic tick series for korvane-replay, or the
// same walk as bars in the terminal's history format.
#include "synthetic.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>

namespace {

constexpr int exitUsage = 1;

// A count as people write it: 20000000, 20M, 500k or 2G. False for zero,
// a negative count, anything else after the digits, or more than a long holds.
bool parseCount(const std::string& text, long& count)
{
    // from_chars takes digits from the very first character and stops at the first that is none,
    // so "20M" gives 20 with rest at the M. Leading blanks, a plus sign and empty text fail, as
    // does a number too large for a long.
    long value = 0;
    const char* end = text.data() + text.size();
    auto [rest, failure] = std::from_chars(text.data(), end, value);
    if (failure != std::errc() || value <= 0)
        return false;
    long scale = 1;
    if (rest != end) {
        // Reading the suffix also steps past it, so the test below sees only what follows. The k
        // may be in either case, but a small m or g is refused.
        switch (*rest++) {
        case 'k':
        case 'K': scale = 1000; break;
        case 'M': scale = 1000 * 1000; break;
        case 'G': scale = 1000 * 1000 * 1000; break;
        default: return false;
        }
    }
    // Nothing may follow the suffix: "20MB" fails here. The product is checked too: with a 64-bit
    // long, 10000000000G would be 10^19, above the limit of about 9.2 * 10^18. On such an overflow
    // count holds the wrapped product, so a caller must not use it after false.
    if (rest != end || __builtin_mul_overflow(value, scale, &count))
        return false;
    return true;
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "korvane-ticks: %s\n", message.c_str());
    return exitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    SyntheticSeries series;
    std::string count, start = "2024.01.02 00:00:00";
    std::string outFile;
    bool history = false;
    int version = 401, period = 60;
    std::string symbol = "EURUSD";
    CLI::App app("Writes a deterministic synthetic tick series (time,bid,ask) for korvane-replay, "
                 "or with --hst as many bars in the terminal's history format (.hst). "
                 "Exit status: 0 written, 1 a bad option or value, or the file can't be written.",
        "korvane-ticks");
    app.set_version_flag("--version", "korvane-ticks " KORVANE_VERSION);
    app.add_option("COUNT", count, "How many ticks (or bars with --hst), e.g. 1000000 or 20M")
        ->required();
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
    try {
        // CLI11 throws for --help and --version as well as for mistakes, so the checks below run
        // only for a real request to write.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        // --help and --version are successes; every other mistake is a usage
        // error, whatever CLI11 numbers it.
        const int status = app.exit(failure);
        return status == 0 ? 0 : exitUsage;
    }
    if (!parseCount(count, series.count))
        return usageError("COUNT: \"" + count
            + "\" is not a count of ticks; give a whole number above 0, e.g. 1000000 or 20M");
    if (!parseTime(start, series.start))
        return usageError(
            "--start: \"" + start + "\" is no time; write it as \"2024.01.02 00:00:00\"");
    // Only a terminal is refused; with stdout sent to a pipe or a file, --hst works without --out.
    if (history && outFile.empty() && isatty(STDOUT_FILENO))
        return usageError("--hst writes a binary file: give --out FILE, e.g. --out EURUSD60.hst");
    // Opening with "wb" empties a file that exists, so it comes after the checks on the options: a
    // mistyped COUNT leaves the old file as it was.
    std::FILE* out = outFile.empty() ? stdout : std::fopen(outFile.c_str(), "wb");
    if (out == nullptr) {
        std::perror(("korvane-ticks: " + outFile).c_str());
        return 1;
    }
    const bool written = history ? writeSyntheticHistory(series, version, period, symbol, out)
                                 : writeSyntheticTicks(series, out);
    // fclose writes out what is still buffered, so a full disk may show only here, after the
    // writer has reported success.
    if (out != stdout && std::fclose(out) != 0)
        return 1;
    return written ? 0 : 1;
}
