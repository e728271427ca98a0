/*
 * Carries one replay from the parsed options to an exit status. Inputs and the answer file are
 * opened first, then the terminal folder is prepared and entered, the library loaded and the
 * expert created and given its properties. The replay drives the expert while the observers
 * collect the answers and the chart, and a Report gathers timings, tally and read-back properties
 * for the summary. Each early failure prints its message and returns its own status.
 */
#include "run.h"

#include "library.h"
#include "outputs.h"
#include "progress.h"
#include "replay.h"
#include "stop.h"
#include "summary.h"
#include "terminal.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void fail(const std::string& message)
{
    std::fprintf(stderr, "korvane-replay: %s\n", message.c_str());
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool writeChart(const Options& options, const Chart& chart)
{
    // An open that fails leaves the stream in a failed state through the writes and the flush, so
    // the single test at the end covers opening, writing and flushing alike.
    std::ofstream svg(options.chartFile, std::ios::binary);
    svg << chart.svg(options.className + " on " + fs::path(options.files[0]).filename().string()
        + (options.files.size() > 1 ? " and more" : "") + ", " + options.timeframe);
    return static_cast<bool>(svg.flush());
}

} // namespace

int runReplay(Options& options)
{
    // The tool runs in the terminal folder: every path the user gave is made
    // absolute first.
    for (std::string* path :
        { &options.outFile, &options.chartFile, &options.library, &options.propertiesFile })
        if (!path->empty())
            *path = fs::absolute(*path).string();

    // The input paths are still as the user gave them, so opening them and asking their sizes must
    // both come before the chdir below, or relative paths would point elsewhere.
    std::vector<std::unique_ptr<RowSource>> inputs;
    std::string error;
    if (!openInputs(options.files, options.format, inputs, error)) {
        fail(error);
        return exitBadInput;
    }
    std::uint64_t totalBytes = 0;
    for (const std::string& file : options.files) {
        std::error_code unknown;
        // A file whose size can't be had adds nothing to the progress bar's total; the run goes
        // on.
        const std::uintmax_t size = fs::file_size(file, unknown);
        if (!unknown)
            totalBytes += size;
    }
    Millis barLength = 0;
    parseTimeframe(options.timeframe, barLength);

    AnswerFile answerFile;
    if (!options.outFile.empty() && !answerFile.open(options.outFile, error)) {
        fail("--out " + error);
        return 1;
    }
    fs::path folder;
    if (!prepareTerminal(options, folder, error)) {
        fail(error);
        return 1;
    }
    const std::string log = (folder / "experts" / "files" / "korvane.log").string();
    if (chdir(folder.c_str()) != 0) {
        fail(folder.string() + ": can't be entered");
        return 1;
    }

    blockStopSignals();
    const Clock::time_point startBegin = Clock::now();
    Exports exports;
    if (!loadExports(options.library, exports, error)) {
        fail("can't load the library: " + error);
        return exitLibraryFailure;
    }
    Expert expert(exports);
    if (!expert.create(options.className, error)) {
        fail(error);
        fail("the library's log: " + log);
        return exitLibraryFailure;
    }
    const double startSeconds = secondsSince(startBegin);
    // Properties go in after create and before init, so the expert's initialisation already finds
    // them set. The first one refused ends the run, with the expert destroyed.
    for (const Property& property : options.properties) {
        if (!expert.set(property, error)) {
            fail(error);
            fail("the library's log: " + log);
            expert.destroy();
            return exitLibraryFailure;
        }
    }

    Chart chart;
    ReplaySettings settings;
    settings.barLength = barLength;
    settings.skipBadLines = options.skipBadLines;
    // Only outputs that were asked for observe the replay. Both observers are locals of this
    // function and outlive the replay call that uses the pointers.
    if (!options.outFile.empty())
        settings.observers.push_back(&answerFile);
    if (!options.chartFile.empty())
        settings.observers.push_back(&chart);
    ProgressBar progress(totalBytes);
    // Returning false asks the replay to stop. The stop request is looked at even when the
    // progress bar is off.
    settings.checkpoint = [&progress](std::uint64_t bytes) {
        if (progress.enabled())
            progress.update(bytes);
        return !stopRequested();
    };

    // Taken after creation and the properties but before init, so that the comparison after
    // destroy reports only text that changed during init, the replay, the reads, deinit or
    // destroy.
    const std::string failureBefore = expert.failureText();
    expert.init();
    Report report;
    report.options = &options;
    report.log = log;
    report.timings.start = startSeconds;
    Tally& tally = report.tally;
    const Clock::time_point replayBegin = Clock::now();
    report.end = replay(inputs, expert, settings, tally, error);
    report.timings.replay = secondsSince(replayBegin);
    progress.clear();

    // The values are read while the expert still exists and before deinit can change them. A
    // failed read is reported but leaves the exit status alone.
    for (const Property& property : options.reads) {
        std::string readError;
        report.reads.emplace_back(property, expert.get(property, readError));
        if (!readError.empty())
            fail(readError);
    }
    expert.deinit();
    expert.destroy();
    // The calls have no failure results to look at; the library's text tells.
    if (const std::string failure = expert.failureText(); failure != failureBefore)
        fail("the library reported failures during the run, the latest: " + failure + "; see "
            + log);

    // Outputs are finished even after a stop or bad input, so what was replayed so far is kept. A
    // failed write turns 0 or 130 into 1; bad input returns 2 whatever the writes did, and prints
    // no summary.
    int status = report.end == ReplayEnd::stopped ? exitStopped : 0;
    if (!options.outFile.empty() && !answerFile.close(error)) {
        fail("--out " + options.outFile + ": " + error);
        status = 1;
    }
    if (!options.chartFile.empty() && !writeChart(options, chart)) {
        fail("--chart " + options.chartFile + ": can't be written");
        status = 1;
    }
    if (report.end == ReplayEnd::badInput) {
        fail(error);
        return exitBadInput;
    }
    printSummary(report);
    return status;
}
