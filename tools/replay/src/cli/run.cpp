/*
 * Carries one run from its options to an exit status. runReplay starts the stop watch, opens the
 * inputs and the output files, then makes the terminal folder and enters it; replayInFolder loads
 * the library, drives the expert through the replay and writes the outputs and the summary. The
 * Run record is shared with the stop watch's callback, which can end the process while the run is
 * still going. The order matters: paths are made absolute before the folder is entered, and the
 * calls into the expert are declared over before the output files are closed.
 */
#include "run.h"

#include "library.h"
#include "outputs.h"
#include "progress.h"
#include "replay.h"
#include "robustness.h"
#include "running.h"
#include "stop.h"
#include "summary.h"
#include "sweep_table.h"
#include "terminal.h"
#include "tester.h"
#include "walk_forward.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
std::string firstFailureSaid;

// Tells each of two listeners of the trades, either of which may be null.
class BothListeners : public TradeListener {
public:
    BothListeners(TradeListener* first, TradeListener* second)
        : first(first)
        , second(second)
    {
    }
    void closed(const Trade& trade) override
    {
        for (TradeListener* listener : { first, second })
            if (listener != nullptr)
                listener->closed(trade);
    }

private:
    // Neither listener is owned: both must outlive this object.
    TradeListener* first;
    TradeListener* second;
};
} // namespace

void note(const std::string& message)
{
    std::fprintf(stderr, "korvane-replay: %s\n", message.c_str());
}

void fail(const std::string& message)
{
    // Later failures are still printed, but only the first is kept, since those after it often
    // follow from it.
    if (firstFailureSaid.empty())
        firstFailureSaid = message;
    note(message);
}

const std::string& firstFailure()
{
    return firstFailureSaid;
}

double secondsSince(Clock::time_point start)
{
    // The steady clock doesn't jump when the system's time is set, so a duration can't come out
    // negative.
    return std::chrono::duration<double>(Clock::now() - start).count();
}

namespace {

std::string chartTitle(const Options& options)
{
    // Needs at least one file and a settled timeframe: two files, the first data/a.csv, at M5 give
    // "<class> on a.csv and more, M5".
    return options.className + " on " + fs::path(options.files[0]).filename().string()
        + (options.files.size() > 1 ? " and more" : "") + ", " + options.timeframe;
}

bool writeChart(const Options& options, const std::string& document)
{
    std::ofstream svg(options.chartFile, std::ios::binary);
    svg << document;
    // The flush comes before the test because a full disk may show only when the buffered text is
    // written out; a file that never opened fails the same test.
    return static_cast<bool>(svg.flush());
}

// A temporary folder is kept, with the library's log, only when the log says
// what went wrong: the library, the JVM or the expert failed. Bad input, bad
// options and a stop leave nothing behind.
bool logWorthReading(int status)
{
    return status == exitLibraryFailure || status == exitFailedCalls;
}

// The tester's report page; false, said why, when it can't be written.
bool writeRunPage(const Options& options, const Report& report, const TesterChart& chart,
    const TradeList& trades, const std::string& title)
{
    // Reads the tally and the trading figures out of `report`, so both must be filled in first.
    // The page holds a pointer to `trades`, not a copy.
    const RunPage page { title, testerSettings(report),
        reportLines({ report.tally, &report.trading }), chart.svg(title), &trades };
    std::string error;
    if (writePage(options.reportFile, runPageHtml(page), error))
        return true;
    fail("--report " + error);
    return false;
}

// What the end at once needs of a run, set as the run goes.
struct Run {
    AnswerFile answers;
    TradeFile trades;
    std::string folder; // once made
    // Atomic because the stop watch's callback reads them while the run sets them. `folder` is
    // assigned before folderMade is set, so a callback that sees the flag also sees the whole
    // path.
    std::atomic<bool> folderMade { false }, expertMade { false };
};

// Loads the library, makes the expert, replays the inputs into it and writes
// what it answered; returns the exit status.
int replayInFolder(Options& options, Run& run, std::vector<std::unique_ptr<RowSource>>& inputs,
    const std::string& log)
{
    std::string error;
    // The start time covers loading the library and creating the expert, not setting its
    // properties.
    const Clock::time_point startBegin = Clock::now();
    Exports exports;
    if (!loadExports(options.library, exports, error)) {
        fail("can't load the library: " + error);
        return exitLibraryFailure;
    }
    Expert expert(exports);
    if (!expert.create(options.className, error)) {
        fail(error);
        note("the library's log: " + log);
        return exitLibraryFailure;
    }
    // From here on, ending at once means that the expert's deinit is skipped, which the callback
    // then says.
    run.expertMade.store(true);
    const double startSeconds = secondsSince(startBegin);
    // Properties are set before init(), so the expert's init already sees them. A failure here
    // destroys the expert without deinit(), as init() hasn't run.
    for (const Property& property : options.properties) {
        if (!expert.set(property, error)) {
            fail(error);
            note("the library's log: " + log);
            expert.destroy();
            return exitLibraryFailure;
        }
    }

    Millis barLength = 0;
    parseTimeframe(options.timeframe, barLength);
    Chart chart;
    TesterChart testerChart;
    const bool charted = !options.chartFile.empty();
    const bool paged = !options.reportFile.empty();
    TradeList pageTrades;
    TradeKeeper kept;
    // The page's trades are collected only for --report, while the profits are kept on every run
    // for monteCarloOf.
    BothListeners listeners(paged ? &pageTrades : nullptr, &kept);
    // Made on every run, but it sees the replay only when --trade adds it to the observers below.
    // A null trades file or chart means that output wasn't asked for.
    Tester tester(options.trading, options.tradesFile.empty() ? nullptr : &run.trades,
        charted || paged ? &testerChart : nullptr, &listeners);
    ReplaySettings settings;
    settings.barLength = barLength;
    settings.skipBadLines = options.skipBadLines;
    // The replay gets the address of the stop flag itself, so a request made later is seen while
    // it runs.
    settings.stop = &stopRequested();
    if (!dataPart(options, settings.from, settings.to, error)) {
        fail(error);
        expert.destroy();
        return 1;
    }
    settings.warmupBars = options.warmupBars;
    if (!options.outFile.empty())
        settings.observers.push_back(&run.answers);
    // A traded run draws its chart from testerChart, which the tester is given, so the plain chart
    // observes only runs without --trade.
    if (options.trade)
        settings.observers.push_back(&tester);
    else if (charted)
        settings.observers.push_back(&chart);
    std::uint64_t totalBytes = 0;
    for (const std::unique_ptr<RowSource>& input : inputs)
        totalBytes += input->size();
    ProgressBar progress(totalBytes);
    // The checkpoint is set only when the bar shows. The bar needs at least 8 MiB of input, so its
    // division by the total never meets 0.
    if (progress.enabled())
        settings.checkpoint
            = [&progress](std::uint64_t bytes, long rows) { progress.update(bytes, rows); };

    Report report;
    report.options = &options;
    report.model = modelName(options, inputs);
    report.log = log;
    report.timings.start = startSeconds;
    // The symbol, the period and the zones each come from the first input that has one; an empty
    // text or a period of 0 leaves the choice to the next input.
    for (const std::unique_ptr<RowSource>& input : inputs) {
        report.inputs.push_back({ input->name(), input->describe() });
        if (report.symbol.empty())
            report.symbol = input->symbol();
        if (report.periodMinutes == 0)
            report.periodMinutes = input->periodMinutes();
        if (report.zones.empty())
            report.zones = input->zones();
    }
    // Runs before the clock below starts, so init counts neither as start time nor as replay time.
    expert.init();
    const Clock::time_point replayBegin = Clock::now();
    report.end = replay(inputs, expert, settings, report.tally, error);
    report.timings.replay = secondsSince(replayBegin);
    progress.clear();
    // Bad input leaves `traded` false, and with it go the tester's report, the Monte Carlo and the
    // report page. A stopped replay still gets all three.
    if (options.trade && report.end != ReplayEnd::badInput) {
        tester.finish(); // the data ended, or the user stopped the replay
        report.traded = true;
        report.trading = tester.report();
        report.carloRun = monteCarloOf(options, kept.profits, report.carlo);
    }
    // The layouts as they ended, with the bid and ask order a later row settled.
    for (size_t i = 0; i < inputs.size(); ++i)
        report.inputs[i].layout = inputs[i]->describe();

    for (const Property& property : options.reads) {
        // A string of its own, so a read doesn't overwrite what replay() left in `error`.
        std::string readError;
        report.reads.emplace_back(property, expert.get(property, readError));
        if (!readError.empty())
            fail(readError);
    }
    // The properties are read before this, while the expert is still initialised. endCalls()
    // follows the last call into the expert, so the watch doesn't cut off the writing of the
    // outputs below.
    expert.deinit();
    expert.destroy();
    endCalls();
    // Read after deinit(), when no more calls can fail.
    report.failures = expert.failures();

    // A later step overwrites the status of an earlier one: failed calls give 4, an --out that
    // can't be closed makes that 1, and a stop makes either 130.
    int status = 0;
    if (report.failures.count > 0) {
        fail(failedCallsText(report.failures) + "; see " + log);
        status = exitFailedCalls;
    }
    if (!options.outFile.empty() && !run.answers.close(error)) {
        fail("--out " + options.outFile + ": " + error);
        status = 1;
    }
    if (!options.tradesFile.empty() && !run.trades.close(error)) {
        fail("--trades " + options.tradesFile + ": " + error);
        status = 1;
    }
    const std::string title = chartTitle(options);
    if (charted
        && !writeChart(options,
            options.trade ? testerChart.svg(
                title, options.currency.empty() ? "quote currency" : options.currency)
                          : chart.svg(title))) {
        fail("--chart " + options.chartFile + ": can't be written");
        status = 1;
    }
    // The histogram has no option of its own: it is written when both a Monte Carlo and a chart
    // were asked for.
    if (report.carloRun && charted
        && !writeText(histogramFile(options.chartFile), drawdownHistogramSvg(report.carlo))) {
        fail(histogramFile(options.chartFile) + ": can't be written");
        status = 1;
    }
    if (paged && report.traded && !writeRunPage(options, report, testerChart, pageTrades, title))
        status = 1;
    // Comes after the files are closed, so they keep what was answered before the bad row; no
    // summary is printed.
    if (report.end == ReplayEnd::badInput) {
        fail(error);
        return exitBadInput;
    }
    // The flag is tested as well because a stop can arrive after the data has ended, during deinit
    // for instance.
    if (report.end == ReplayEnd::stopped || stopRequested().load())
        status = exitStopped;
    // Must match the test at the end of runReplay, which removes the folder: the summary then
    // names no log that is about to vanish.
    const bool removing = options.terminalDir.empty() && !options.keep && !logWorthReading(status);
    if (removing)
        report.log.clear();
    report.status = status;
    printSummary(report);
    return status;
}

} // namespace

int runReplay(Options& options)
{
    Run run;
    // Ends the process when the run doesn't stop within the grace time of a
    // signal: the answers so far are written, and the folder is kept.
    const bool watching = watchForStop(stopGrace, [&options, &run](const std::string& why) {
        // The files are given up first, so the messages below can say what they hold.
        run.answers.abandon();
        run.trades.abandon();
        fail("stopped at once: " + why
            + (run.expertMade.load() ? "; the expert's deinit could not run" : ""));
        if (!options.outFile.empty())
            note("--out " + options.outFile + " has the answers until then");
        if (!options.tradesFile.empty())
            note("--trades " + options.tradesFile + " has the trades closed until then");
        if (run.folderMade.load())
            note("the terminal folder is kept: " + run.folder);
        // _exit runs no destructors or exit handlers and flushes no streams, so an expert that
        // still hasn't returned can't hold up the end.
        std::fflush(stderr);
        _exit(exitStopped);
    });
    // Whatever happens, the stop watch ends nothing once this returns.
    struct Finishing {
        // Declared after `run`, so it is destroyed before it: on every return the watch is told
        // before the record its callback uses goes away.
        ~Finishing()
        {
            endCalls();
        }
    } finishing;
    if (!watching) {
        fail("can't start the thread that waits for Ctrl-C");
        return 1;
    }

    // The tool runs in the terminal folder: every path the user gave is made
    // absolute first.
    if (!options.reportFile.empty() && !options.trade) {
        fail("--report of one run is the tester's report: it needs --trade");
        return 1;
    }
    // The inputs aren't listed here: openRunInputs opens them before the folder is entered.
    makeAbsolute({ &options.outFile, &options.chartFile, &options.tradesFile, &options.reportFile,
        &options.library, &options.propertiesFile });

    std::vector<std::unique_ptr<RowSource>> inputs;
    std::string error;
    // Also settles options.timeframe, which the bar length and the chart's title are made from.
    if (!openRunInputs(options, inputs, error)) {
        fail(error);
        return exitBadInput;
    }
    if (!checkModel(options, inputs, error)) {
        fail(error);
        return 1;
    }
    // Must come before the Tester is made from options.trading.
    takeDigits(options.trading, inputs);
    for (const std::unique_ptr<RowSource>& input : inputs)
        note("reading " + input->name() + " as " + input->describe());

    // Output files are opened before the terminal folder is made, so a path that can't be written
    // leaves no folder behind.
    if (!options.outFile.empty() && !run.answers.open(options.outFile, error)) {
        fail("--out " + error);
        return 1;
    }
    if (!options.tradesFile.empty() && !run.trades.open(options.tradesFile, error)) {
        fail("--trades " + error);
        return 1;
    }
    fs::path folder;
    if (!prepareTerminal(terminalSettings(options), folder, error)) {
        fail(error);
        return 1;
    }
    run.folder = folder.string();
    run.folderMade.store(true);
    const std::string log = (folder / "experts" / "files" / "korvane.log").string();
    int status;
    if (chdir(folder.c_str()) != 0) {
        fail(folder.string() + ": can't be entered");
        status = 1;
    } else {
        status = replayInFolder(options, run, inputs, log);
    }
    // A folder the user named, or asked to keep, is never removed.
    if (!options.terminalDir.empty() || options.keep)
        return status;
    if (!logWorthReading(status)) {
        // With an error_code remove_all doesn't throw, and a folder that can't be removed leaves
        // the run's status as it is.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    } else {
        note("the terminal folder is kept: " + folder.string());
    }
    return status;
}
