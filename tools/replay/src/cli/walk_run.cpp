/*
 * Cuts the data into windows, sweeps the in-sample part of each, picks a combination from its
 * table and replays it over the part that follows. The in-sample sweeps are child processes of
 * this same executable, which hand back their tables as CSV files in the terminal folder; the
 * out-of-sample replays run in this process, in window order, in one account. The in-sample work
 * can also be split into shards, whose result files a later run stitches before it goes on the
 * same way. Windows and combinations count from 1, and the settled Walk is what the steps share.
 */
#include "walk_run.h"

#include "cluster.h"
#include "expert.h"
#include "library.h"
#include "monte_carlo.h"
#include "neighbourhood.h"
#include "process.h"
#include "replay.h"
#include "robustness.h"
#include "run.h"
#include "running.h"
#include "stop.h"
#include "summary.h"
#include "sweep_table.h"
#include "sweeping.h"
#include "terminal.h"
#include "tester.h"
#include "walk_forward.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Handed to posix_spawn, so that a sweep runs in the same environment as this process.
extern char** environ;

namespace {

// What the walk-forward settles before its windows run.
struct Walk {
    WalkForward walk;
    std::string walkText; // "6m:1m", " anchored" added
    std::vector<std::string> files; // as given, for the summary
    SweepGrid grid;
    // In order; a window's index counts from 1, so window 3 is windows[2].
    std::vector<WalkWindow> windows;
    std::string tool; // this executable, for the in-sample sweeps
    std::vector<std::string> sweepArguments; // theirs, without the part and the results
    fs::path folder; // the terminal folder; the in-sample tables go into it
};

// The first ten characters of formatTime, its date. They are printed and also given to the sweeps
// as --from and --to, which loses nothing as long as the bounds of a window lie on midnight.
std::string dayText(Millis midnight)
{
    return formatTime(midnight).substr(0, 10);
}

// `read` is false when the file can't be opened or read. An empty file still counts as read, with
// an empty text, because only the state of the input stream is looked at.
std::string readText(const fs::path& path, bool& read)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    read = static_cast<bool>(in);
    return text.str();
}

// Starts `argv`, its output into `out` and its messages into `messages`;
// -1 after saying why it can't start.
pid_t startTool(const std::vector<std::string>& argv, const fs::path& out, const fs::path& messages)
{
    // The words point into the strings of `argv`, which therefore has to stay unchanged until
    // posix_spawn returns. The list ends with a null pointer, by which the child finds its end.
    std::vector<char*> words;
    for (const std::string& word : argv)
        words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The sweep gets no input of its own, so it can't take what is typed at the terminal meant for
    // this process.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    posix_spawn_file_actions_addopen(
        &actions, 2, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t child;
    // posix_spawn takes words[0] as a path and doesn't search PATH. It returns the error number
    // instead of setting errno, which is why `started` goes to strerror.
    const int started = posix_spawn(&child, words[0], &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        fail("can't start " + argv[0] + ": " + std::strerror(started));
        return -1;
    }
    return child;
}

// Waits for `child` to end; its exit status.
int waitTool(pid_t child)
{
    int status = 0;
    // A signal caught by this process can interrupt the wait, Ctrl-C for example; the child is
    // still there then, so the wait starts again.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // A child ended by a signal gets the status a shell would give it: signal 9 becomes 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The first and last times of the rows within --from and --to.
bool dataSpan(Options& options, Millis& first, Millis& last, std::string& error)
{
    std::vector<std::unique_ptr<RowSource>> inputs;
    ReplaySettings settings;
    settings.skipBadLines = options.skipBadLines;
    if (!openRunInputs(options, inputs, error)
        || !dataPart(options, settings.from, settings.to, error))
        return false;
    // Only a message: fail tells which input is read as what, and the function goes on. The later
    // openings of the same inputs in runOutOfSample don't repeat it.
    for (const std::unique_ptr<RowSource>& input : inputs)
        fail("reading " + input->name() + " as " + input->describe());
    Tally tally;
    RowFeed feed(inputs, settings, tally);
    Row row;
    bool any = false;
    RowFeed::Next next;
    // The upper bound is exclusive: a row exactly at settings.to ends the loop and isn't counted,
    // while one exactly at settings.from is.
    while ((next = feed.next(row, error)) == RowFeed::Next::row && row.time < settings.to) {
        if (row.time < settings.from)
            continue;
        first = any ? first : row.time;
        last = row.time;
        any = true;
    }
    // The feed has already filled `error` here, so this must come before the check for no rows,
    // which would put another text over it.
    if (next == RowFeed::Next::badInput)
        return false;
    if (!any)
        error = "the data has no rows" + std::string(options.from.empty() ? "" : " from --from")
            + std::string(options.to.empty() ? "" : " before --to");
    return any;
}

// Settles the walk: its grid, its windows over the data, its sweeps' arguments.
int settleWalk(Options& options, const std::vector<std::string>& arguments, Walk& walk)
{
    std::string error;
    if (!parseWalkForward(options.walkForward, walk.walk, error)
        || !defineGrid(options, walk.grid, error)) {
        fail(error);
        return 1;
    }
    walk.walk.anchored = options.anchored;
    walk.walkText = options.walkForward + (options.anchored ? " anchored" : "");
    Millis first = 0, last = 0;
    if (!dataSpan(options, first, last, error)) {
        fail(error);
        return exitBadInput;
    }
    walk.windows = walkWindows(walk.walk, first, last);
    if (walk.windows.empty()) {
        fail("the data from " + formatTime(first) + " to " + formatTime(last)
            + " holds no whole window of --walk-forward " + options.walkForward
            + " (in-sample, then out-of-sample, from 00:00 of its first day)");
        return exitBadInput;
    }
    walk.tool = ownProgram();
    // The first list holds options that take a value, the second plain flags. Out go the options
    // that startInSample sets itself, such as --from, --results and --terminal-dir, and those that
    // concern only the whole walk or its report. What is left, --sweep and the input files among
    // it, reaches the sweeps as it was typed.
    walk.sweepArguments = argumentsWithout(arguments,
        { "--walk-forward", "--results", "--chart", "--shard", "--emit-slurm", "--tasks",
            "--trades", "--out", "--monte-carlo", "--seed", "--ruin", "--in-sample-results",
            "--from", "--to", "--warmup-bars", "--terminal-dir", "--sweep-range" },
        { "--anchored", "--json", "--rank-neighbourhood", "--keep" });
    return 0;
}

// One in-sample sweep: window `index` (from 1) over the combinations
// FIRST to LAST, as a sweep of its own process.
struct InSamplePart {
    int index = 0;
    // Both ends are included, and combinations count from 1.
    long first = 0, last = 0;
    // -1 until it is started or when the start failed, above 0 while it is to be waited for, 0
    // once runInSampleParts has waited for it.
    pid_t process = -1;
    std::string name; // of its files in the terminal folder
};

// Builds the command line from the shared sweep arguments and the part's own range, dates and
// files. The sweep ends at outFrom, where the out-of-sample part begins; as --to is exclusive, no
// row is used for both choosing and testing.
bool startInSample(const Walk& walk, InSamplePart& part)
{
    const WalkWindow& window = walk.windows[static_cast<size_t>(part.index - 1)];
    // Window 3 from combination 51 gives "in-sample-3-51". Two parts of one window differ in their
    // first combination, so their files and terminal folders don't collide.
    part.name = "in-sample-" + std::to_string(part.index) + "-" + std::to_string(part.first);
    std::vector<std::string> argv = { walk.tool };
    argv.insert(argv.end(), walk.sweepArguments.begin(), walk.sweepArguments.end());
    for (const std::string& word : { std::string("--from"), dayText(window.inFrom),
             std::string("--to"), dayText(window.outFrom), std::string("--results"),
             (walk.folder / (part.name + ".csv")).string(), std::string("--sweep-range"),
             std::to_string(part.first) + ":" + std::to_string(part.last),
             std::string("--terminal-dir"), (walk.folder / part.name).string() })
        argv.push_back(word);
    part.process
        = startTool(argv, walk.folder / (part.name + ".out"), walk.folder / (part.name + ".log"));
    return part.process > 0;
}

// Waits for the part's sweep and reads its table; false after saying why.
bool finishInSample(const Walk& walk, const InSamplePart& part, ResultTable& table)
{
    const int status = waitTool(part.process);
    const fs::path csv = walk.folder / (part.name + ".csv");
    bool read = false;
    const std::string text = status == exitStopped ? "" : readText(csv, read);
    // Stays empty when the CSV can't be read at all; it is filled when the CSV is there but can't
    // be parsed, and then ends the message below.
    std::string error;
    if (read && readResultsCsv(text, csv.string(), table, error))
        return true;
    if (status == exitStopped)
        return false;
    bool said = false;
    std::fprintf(stderr, "%s", readText(walk.folder / (part.name + ".log"), said).c_str());
    const WalkWindow& window = walk.windows[static_cast<size_t>(part.index - 1)];
    fail("the in-sample sweep of window " + std::to_string(part.index) + " ("
        + dayText(window.inFrom) + " to " + dayText(window.outFrom) + ") ended with status "
        + std::to_string(status) + (error.empty() ? "" : ": " + error));
    return false;
}

// Runs the parts, as many at once as the cores allow each sweep's worker
// processes; their tables by window, the parts of one window merged.
// False after saying why.
bool runInSampleParts(const Options& options, const Walk& walk, std::vector<InSamplePart>& parts,
    std::map<int, std::vector<ResultTable>>& tables)
{
    const long cores = options.jobs > 0 ? options.jobs : availableCores();
    long widest = 1;
    // Counts the largest part's combinations in tens, rounded up: 1 to 25 gives 34 / 10 = 3. With
    // 16 cores, 16 / 3 = 5 sweeps then run at once. A part wider than the cores counts as all of
    // them, so one sweep still runs.
    for (const InSamplePart& part : parts)
        widest = std::max(widest, (part.last - part.first + 10) / 10);
    const size_t atOnce = static_cast<size_t>(std::max(1L, cores / std::min(widest, cores)));
    bool good = true;
    // The parts are waited for in the order they started. With three at once, the fourth starts
    // when the first has been waited for, even if the second ended earlier. After a failure no
    // more are started, but the loop goes on waiting for those already running.
    for (size_t started = 0, done = 0; done < parts.size(); ++done) {
        for (; good && started < parts.size() && started < done + atOnce; ++started)
            good = startInSample(walk, parts[started]);
        // Reached when this part couldn't be started, or never was because an earlier one failed;
        // there is no process to wait for.
        if (parts[done].process <= 0)
            break;
        ResultTable table;
        if (!finishInSample(walk, parts[done], table))
            good = false;
        parts[done].process = 0; // waited for
        // A failed part adds its table here too. Both callers drop `tables` when this function
        // returns false, so it is never merged.
        tables[parts[done].index].push_back(std::move(table));
    }
    for (const InSamplePart& part : parts) // those still running after a failure
        if (part.process > 0)
            waitTool(part.process);
    // A requested stop makes the result false even if each table was read, and the callers look at
    // the same flag to return exitStopped instead of 1.
    return good && !stopRequested().load();
}

// The combination chosen on a window's in-sample table.
WindowResult chooseCombination(
    const Options& options, const Walk& walk, int index, ResultTable& table, const Ranking& base)
{
    WindowResult result;
    result.index = index;
    result.window = walk.windows[static_cast<size_t>(index - 1)];
    const Ranking ranking = neighbourhoodRanking(table, base, options.rankNeighbourhood);
    rankRows(table, ranking);
    // Points into `table`, so what is needed from the row is copied into the result before the
    // table can change.
    const ResultRow* best = bestCombination(table, ranking);
    if (best == nullptr) {
        result.error = "no combination of the in-sample part has a " + ranking.name;
        return result;
    }
    result.combination = best->combination;
    result.inputs = best->inputs;
    result.inSampleFigure = rankedValue(*best, ranking);
    // The figures of a row stand in the order of figureColumns, so the net profit is found by its
    // column's name. A table without that column leaves inSampleNetProfit as it was.
    const auto& columns = table.figureColumns;
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == "netProfit")
            result.inSampleNetProfit = best->figures[i];
    return result;
}

// The account the out-of-sample parts trade in, one after the other.
struct Account {
    TesterChart chart;
    TradeFile trades;
    TradeKeeper kept;
    std::unique_ptr<Tester> tester;
};

// Makes the window's expert with the chosen inputs, hands it the history
// and replays the out-of-sample part; false on bad input.
bool runOutOfSample(Options& options, const Exports& exports, const Walk& walk, Account& account,
    WindowResult& window, std::string& error)
{
    std::vector<std::unique_ptr<RowSource>> inputs;
    if (!openRunInputs(options, inputs, error))
        return false;
    Expert expert(exports);
    if (!expert.create(options.className, error)) {
        window.error = error;
        return true;
    }
    // The fixed properties come first and the swept ones after them, so the chosen value is the
    // one that stays when a property is both.
    for (const Property& property : combinationProperties(options, walk.grid, window.combination))
        if (!expert.set(property, error)) {
            window.error = error;
            expert.destroy();
            return true;
        }
    // The window alone, on the balance carried into it: a single run's report.
    TradeSettings alone = options.trading;
    // The account was finished at the end of the window before, so its balance includes that
    // window's last position. With a deposit of 10000 and a first window that made 500, the second
    // window's own tester starts at 10500.
    alone.deposit = account.tester ? account.tester->report().balance : alone.deposit;
    Tester own(alone, nullptr, nullptr);
    ReplaySettings settings;
    parseTimeframe(options.timeframe, settings.barLength);
    settings.skipBadLines = options.skipBadLines;
    settings.stop = &stopRequested();
    settings.from = window.window.outFrom;
    settings.to = window.window.outTo;
    settings.warmupBars = options.warmupBars;
    // Both testers watch the same replay: `own` gives the window's separate report, the account's
    // tester carries on through the windows. Without --trade neither watches.
    if (options.trade)
        settings.observers = { &own, account.tester.get() };
    expert.init();
    Tally tally;
    const ReplayEnd end = replay(inputs, expert, settings, tally, error);
    if (options.trade) {
        // The position open at the window's end closes at its last tick.
        own.finish();
        // Finishing the account as well keeps a position from one window's expert from staying
        // open into the next window, where another expert trades.
        account.tester->finish();
        window.traded = true;
        window.trading = own.report();
    }
    window.ticks = tally.ticks;
    window.bars = tally.bars;
    // Counts the answers other than 0: 90 answers of 0, 6 of 1 and 4 of -1 add 10 signals.
    for (const auto& [value, count] : tally.answers())
        window.signals += value != 0 ? count : 0;
    // Both come before the failures are read, so that calls failing in them can be counted with
    // those of the replay.
    expert.deinit();
    expert.destroy();
    if (const Failures& failures = expert.failures(); failures.count > 0)
        window.error = "the library reported " + std::to_string(failures.count) + " failed call"
            + (failures.count > 1 ? "s" : "") + ", the first " + failureText(failures.first);
    // Set last, so for a stopped window this text replaces the one about failed calls.
    if (end == ReplayEnd::stopped)
        window.error = "stopped before the end of the part";
    return end != ReplayEnd::badInput;
}

void printWindows(
    const Walk& walk, const std::vector<WindowResult>& windows, const Efficiency& efficiency)
{
    for (const WindowResult& window : windows) {
        std::string inputs;
        // The chosen inputs stand in the order of the grid's axes, so the same position gives the
        // name and the value, as in "Period=14 Shift=2".
        for (size_t i = 0; i < window.inputs.size(); ++i)
            inputs += (i == 0 ? "" : " ") + walk.grid.axes()[i].name + "=" + window.inputs[i];
        std::printf("  %2d  in %s to %s  out %s to %s  %s", window.index,
            dayText(window.window.inFrom).c_str(), dayText(window.window.outFrom).c_str(),
            dayText(window.window.outFrom).c_str(), dayText(window.window.outTo).c_str(),
            window.combination > 0 ? inputs.c_str() : "none chosen");
        if (window.combination > 0)
            std::printf("  in-sample %s", window.inSampleFigure.c_str());
        if (window.traded)
            std::printf("  out-of-sample net %.2f, %ld trades", window.trading.netProfit,
                window.trading.trades);
        else if (window.combination > 0)
            std::printf("  out-of-sample %ld signals", window.signals);
        // Only windows with an entry in `ratios` print an efficiency; the others, such as those
        // without an in-sample profit, leave it out.
        if (const auto ratio = efficiency.ratios.find(window.index);
            ratio != efficiency.ratios.end())
            std::printf(", efficiency %.2f", ratio->second);
        std::printf("%s\n", window.error.empty() ? "" : ("  (" + window.error + ")").c_str());
    }
}

// Writes and prints what the walk-forward found; the exit status.
int finishWalk(const Options& options, const Walk& walk, const std::string& rankName,
    std::vector<WindowResult>& windows, Account& account, int status)
{
    // A window without its out-of-sample run, or whose run had failed
    // calls, ends the walk-forward as failed calls end a run.
    std::string outcome;
    // Keeps the first window's error only, as in "window 3: stopped before the end of the part";
    // the others can be seen in the list of windows.
    for (const WindowResult& window : windows)
        if (!window.error.empty() && outcome.empty())
            outcome = "window " + std::to_string(window.index) + ": " + window.error;
    // Replaces only 0, so a walk that was stopped keeps exitStopped even if a window has an error.
    if (status == 0 && !outcome.empty())
        status = exitFailedCalls;
    const Efficiency efficiency = walkEfficiency(windows);
    // The account's bars and ticks are those of its out-of-sample parts.
    Tally parts;
    for (const WindowResult& window : windows) {
        parts.ticks += window.ticks;
        parts.bars += window.bars;
    }
    std::vector<std::string> inputColumns;
    for (const SweepAxis& axis : walk.grid.axes())
        inputColumns.push_back(axis.column());
    if (!options.resultsFile.empty()
        && !writeText(
            options.resultsFile, windowsCsv(inputColumns, rankName, windows, efficiency))) {
        fail("--results " + options.resultsFile + ": can't be written");
        status = 1;
    }
    const std::string title = options.className + " walk-forward " + walk.walkText + " on "
        + fs::path(walk.files[0]).filename().string() + ", " + options.timeframe;
    if (!options.chartFile.empty() && options.trade
        && !writeText(options.chartFile, account.chart.svg(title))) {
        fail("--chart " + options.chartFile + ": can't be written");
        status = 1;
    }
    std::string error;
    if (!options.tradesFile.empty() && !account.trades.close(error)) {
        fail("--trades " + options.tradesFile + ": " + error);
        status = 1;
    }
    MonteCarloResult carlo;
    // Works on the profits kept by the account's tester, thus on the trades of the out-of-sample
    // parts together, not of one window.
    const bool carloRun = monteCarloOf(options, account.kept.profits, carlo);
    if (carloRun && !options.chartFile.empty()
        && !writeText(histogramFile(options.chartFile), drawdownHistogramSvg(carlo))) {
        fail(histogramFile(options.chartFile) + ": can't be written");
        status = 1;
    }
    // There even without --trade, as walkOutOfSample makes the tester in any case; it is printed
    // only with --trade.
    const TradeReport& stitched = account.tester->report();
    // The summary is one line of JSON, and nothing else is printed to standard output by this
    // function. Values that don't exist are null instead of 0: the mean efficiency without a
    // usable window, the report without --trade, the error when there was none.
    if (options.json) {
        nlohmann::json summary = { { "class", options.className }, { "files", walk.files },
            { "timeframe", options.timeframe }, { "walkForward", options.walkForward },
            { "anchored", options.anchored }, { "warmupBars", options.warmupBars },
            { "rank", rankName }, { "windows", windowsJson(inputColumns, windows, efficiency) },
            { "efficiency",
                { { "mean", efficiency.any ? nlohmann::json(efficiency.mean) : nullptr },
                    { "windows", efficiency.windows }, { "method", efficiencyMethod } } },
            { "report", options.trade ? tradeReportJson(options, parts, stitched) : nullptr },
            { "monteCarlo", carloRun ? monteCarloJson(carlo) : nullptr }, { "status", status },
            { "error", outcome.empty() ? nlohmann::json() : nlohmann::json(outcome) } };
        std::printf("%s\n", summary.dump().c_str());
        noteSummaryPrinted();
        if (!outcome.empty())
            fail(outcome);
        return status;
    }
    std::printf("%s walk-forward %s over %s: %zu windows, ranked by %s\n",
        options.className.c_str(), walk.walkText.c_str(), walk.files[0].c_str(), windows.size(),
        rankName.c_str());
    printWindows(walk, windows, efficiency);
    if (options.trade) {
        std::printf("  out-of-sample parts in one account, the balance carried on:\n");
        printTradeLines(parts, stitched, "at its window's end");
    }
    if (efficiency.any)
        std::printf("  efficiency    %.4f over %ld windows: %s\n", efficiency.mean,
            efficiency.windows, efficiencyMethod);
    else
        std::printf("  efficiency    none: no window with an in-sample net profit above 0\n");
    if (carloRun)
        printMonteCarlo(carlo);
    if (!options.resultsFile.empty())
        std::printf("  results       %s\n", options.resultsFile.c_str());
    if (!outcome.empty())
        fail(outcome);
    return status;
}

} // namespace

namespace {

// A shard of the in-sample sweeps: its part of windows x combinations,
// written as --results; the exit status.
int runShard(Options& options, Walk& walk)
{
    Shard shard;
    std::string error;
    if (!parseShard(options.shard, shard, error)) {
        fail("--shard " + error);
        return 1;
    }
    const long combinations = walk.grid.size();
    const long pairs = combinations * static_cast<long>(walk.windows.size());
    long first, last;
    shardRange(shard, pairs, first, last);
    std::vector<InSamplePart> parts;
    // Cuts the stretch at the ends of windows. With 100 combinations and pairs 151 to 300, pair
    // 151 gives window 2 from combination 51, and min(100, 51 + 149) ends it at 100. The next pair
    // is 201, which gives window 3 from 1 to 100; pair 301 is past the end.
    for (long pair = first; pair <= last;) {
        InSamplePart part;
        part.index = static_cast<int>((pair - 1) / combinations) + 1;
        part.first = (pair - 1) % combinations + 1;
        part.last = std::min(combinations, part.first + (last - pair));
        pair += part.last - part.first + 1;
        parts.push_back(part);
    }
    std::map<int, std::vector<ResultTable>> tables;
    if (!runInSampleParts(options, walk, parts, tables))
        return stopRequested().load() ? exitStopped : 1;
    // A shard holds one part of each window it touches.
    WalkShard part;
    // Stored with the tables so that stitchShards can refuse a shard made for other windows.
    part.walk = walk.walkText;
    for (auto& [index, those] : tables)
        part.tables[index] = std::move(those.front());
    if (!writeText(options.resultsFile, walkShardText(part))) {
        fail("--results " + options.resultsFile + ": can't be written");
        return 1;
    }
    if (options.json) {
        const nlohmann::json summary = { { "shard", options.shard }, { "inSampleRuns", pairs },
            { "first", first }, { "last", last }, { "results", options.resultsFile } };
        std::printf("%s\n", summary.dump().c_str());
        noteSummaryPrinted();
        return 0;
    }
    std::printf("korvane-replay: shard %s of the walk-forward's %ld in-sample runs (%ld to %ld) "
                "in %s\n",
        options.shard.c_str(), pairs, first, last, options.resultsFile.c_str());
    return 0;
}

// Each window's in-sample table, its parts merged.
bool mergeWindows(const Walk& walk, std::map<int, std::vector<ResultTable>>& parts,
    std::vector<ResultTable>& tables)
{
    for (size_t index = 1; index <= walk.windows.size(); ++index) {
        ResultTable table;
        std::string error;
        // The [] makes an empty list for a window that no shard covered, so mergeTables is also
        // asked about windows without parts.
        if (!mergeTables(parts[static_cast<int>(index)], table, error)) {
            fail("window " + std::to_string(index) + " of the shards: " + error);
            return false;
        }
        tables.push_back(std::move(table));
    }
    return true;
}

// Each window's in-sample table, from the shards' results.
bool stitchShards(const Options& options, const Walk& walk, std::vector<ResultTable>& tables)
{
    std::map<int, std::vector<ResultTable>> parts;
    for (const std::string& file : options.inSampleResults) {
        bool read = false;
        const std::string text = readText(file, read);
        WalkShard shard;
        std::string error;
        if (!read || !readWalkShard(text, file, shard, error)) {
            fail(read ? error : file + ": can't be read");
            return false;
        }
        // Compares the text with its " anchored" ending, so a shard of "6m:1m anchored" isn't
        // taken for a walk of "6m:1m".
        if (shard.walk != walk.walkText) {
            fail(file + ": a shard of --walk-forward " + shard.walk + ", not " + walk.walkText);
            return false;
        }
        for (auto& [index, table] : shard.tables)
            parts[index].push_back(std::move(table));
    }
    return mergeWindows(walk, parts, tables);
}

// Every window's in-sample sweep on this machine; the exit status.
int runWindows(const Options& options, const Walk& walk, std::vector<ResultTable>& tables)
{
    std::vector<InSamplePart> parts;
    for (size_t index = 1; index <= walk.windows.size(); ++index) {
        InSamplePart part;
        part.index = static_cast<int>(index);
        part.first = 1;
        part.last = walk.grid.size();
        parts.push_back(part);
    }
    std::map<int, std::vector<ResultTable>> parted;
    if (!runInSampleParts(options, walk, parts, parted))
        return stopRequested().load() ? exitStopped : 1;
    return mergeWindows(walk, parted, tables) ? 0 : 1;
}

// The Slurm script: an array of shards, and a last job that stitches them.
int emitWalkSlurm(
    const Options& options, const std::vector<std::string>& arguments, const Walk& walk)
{
    if (options.resultsFile.empty()) {
        fail("--emit-slurm needs --results FILE, where the stitching writes the windows");
        return 1;
    }
    SlurmSweep sweep;
    sweep.tool = walk.tool;
    // The arguments keep relative paths as they were typed, so the jobs need the folder this was
    // started in.
    sweep.folder = fs::current_path().string();
    // The array's tasks lose the options of the final report, while the stitching job below keeps
    // them, --results, --chart and --json among them. Both lose --emit-slurm, or a job would write
    // the script again instead of running.
    sweep.arguments = argumentsWithout(arguments,
        { "--emit-slurm", "--tasks", "--results", "--chart", "--trades", "--shard",
            "--terminal-dir", "--monte-carlo", "--in-sample-results" },
        { "--json" });
    const long pairs = walk.grid.size() * static_cast<long>(walk.windows.size());
    // Without --tasks, ten runs go to a task, rounded up: 604 runs give 613 / 10 = 61 tasks. There
    // are never more tasks than runs, so 4 runs with --tasks 10 give 4.
    sweep.tasks = std::min(pairs, options.slurmTasks > 0 ? options.slurmTasks : (pairs + 9) / 10);
    sweep.results = options.resultsFile;
    sweep.cpusPerTask = options.jobs;
    sweep.stitchArguments = argumentsWithout(
        arguments, { "--emit-slurm", "--tasks", "--shard", "--in-sample-results" }, {});
    if (!writeText(options.emitSlurm, slurmScript(sweep))) {
        fail("--emit-slurm " + options.emitSlurm + ": can't be written");
        return 1;
    }
    // The path is quoted by shellWord, so that the printed command can be pasted as it is.
    std::printf("korvane-replay: %s runs the %ld in-sample runs of %zu windows in %ld array "
                "tasks and stitches them into %s; submit them with: bash %s\n",
        options.emitSlurm.c_str(), pairs, walk.windows.size(), sweep.tasks,
        options.resultsFile.c_str(), shellWord(options.emitSlurm).c_str());
    return 0;
}

// The options a walk-forward can't take, said; false then.
bool checkWalkOptions(const Options& options)
{
    std::string wrong;
    if (options.sweeps.empty())
        wrong = "--walk-forward chooses among the combinations of --sweep: add --sweep "
                "TYPE:NAME=VALUES";
    else if (!options.outFile.empty())
        wrong = "--out is for one run; a walk-forward writes its windows with --results";
    else if (!options.chartFile.empty() && !options.trade)
        wrong = "--chart of a walk-forward draws the account of its out-of-sample parts: add "
                "--trade";
    else if (!options.shard.empty() && options.resultsFile.empty())
        wrong = "--shard of a walk-forward needs --results FILE, for its part of the in-sample "
                "runs";
    else if (!options.shard.empty() && !options.inSampleResults.empty())
        wrong = "--shard runs a part of the in-sample runs and --in-sample-results stitches "
                "them: give one of them";
    for (const std::string& file : options.files)
        if (file == "-")
            wrong = "a walk-forward reads its input once per part: give a file, not standard "
                    "input";
    if (!wrong.empty())
        fail(wrong);
    return wrong.empty();
}

// The out-of-sample parts, one after the other in one JVM; the exit status.
int runOutOfSampleParts(
    Options& options, const Walk& walk, std::vector<WindowResult>& windows, Account& account)
{
    Exports exports;
    std::string error;
    if (!loadExports(options.library, exports, error)) {
        fail("can't load the library: " + error);
        return exitLibraryFailure;
    }
    for (WindowResult& window : windows) {
        // Windows without a chosen combination are passed over. After a stop the rest are passed
        // over as well, and the status then is exitStopped, with the finished windows kept for the
        // report.
        if (window.combination == 0 || stopRequested().load())
            continue;
        if (!runOutOfSample(options, exports, walk, account, window, error)) {
            fail(error);
            return exitBadInput;
        }
    }
    return stopRequested().load() ? exitStopped : 0;
}

// Chooses each window's combination on its in-sample table, runs the
// out-of-sample parts in one account and reports; the exit status.
int walkOutOfSample(Options& options, const Walk& walk, std::vector<ResultTable>& tables)
{
    Ranking base;
    if (!makeRanking(options.rank, tables.front(), base))
        return 1;
    std::vector<WindowResult> windows;
    for (size_t index = 1; index <= tables.size(); ++index)
        windows.push_back(
            chooseCombination(options, walk, static_cast<int>(index), tables[index - 1], base));
    const std::string rankName = options.rankNeighbourhood
        ? std::string(neighbourhoodColumn) + " of " + base.name
        : base.name;
    Account account;
    std::string error;
    if (!options.tradesFile.empty() && !account.trades.open(options.tradesFile, error)) {
        fail("--trades " + error);
        return 1;
    }
    // The tester keeps these addresses for the whole walk, so `account` stays in this function
    // until finishWalk has returned. Without --trades it gets no trade file.
    account.tester = std::make_unique<Tester>(options.trading,
        options.tradesFile.empty() ? nullptr : &account.trades, &account.chart, &account.kept);
    // Comes only after the in-sample sweeps, which inherit the starting folder and need it for the
    // relative paths in their arguments. From here on the options' own paths work because
    // runWalkForward made them absolute.
    if (chdir(walk.folder.c_str()) != 0) {
        fail(walk.folder.string() + ": can't be entered");
        return 1;
    }
    const int status = runOutOfSampleParts(options, walk, windows, account);
    endCalls();
    // Bad input and a library that can't be loaded end without a report. A stopped walk still gets
    // one, from the windows that had run.
    if (status != 0 && status != exitStopped)
        return status;
    return finishWalk(options, walk, rankName, windows, account, status);
}

} // namespace

int runWalkForward(Options& options, const std::vector<std::string>& arguments)
{
    if (!checkWalkOptions(options))
        return 1;
    // walkOutOfSample changes into the terminal folder later, where a relative path would lead
    // elsewhere.
    makeAbsolute({ &options.resultsFile, &options.chartFile, &options.tradesFile,
        &options.emitSlurm, &options.library, &options.propertiesFile });
    Walk walk;
    // Copied before the paths are made absolute, so that the summary shows the files as they were
    // given.
    walk.files = options.files;
    for (std::vector<std::string>* paths : { &options.files, &options.inSampleResults })
        for (std::string& path : *paths)
            path = fs::absolute(path).string();
    if (const int status = settleWalk(options, arguments, walk); status != 0)
        return status;
    // Comes after settleWalk, which supplies the windows to be counted, and before the stop thread
    // and the terminal folder, which writing a script doesn't need.
    if (!options.emitSlurm.empty())
        return emitWalkSlurm(options, arguments, walk);
    // Ends the process when an expert doesn't return within the grace time
    // of a signal; the in-sample sweeps stop by themselves.
    if (!watchForStop(stopGrace, [](const std::string& why) {
            fail("stopped at once: " + why);
            // _exit ends the process without flushing the streams or running exit handlers, which
            // could wait for the expert that doesn't return; the message is therefore flushed by
            // hand.
            std::fflush(stderr);
            _exit(exitStopped);
        })) {
        fail("can't start the thread that waits for Ctrl-C");
        return 1;
    }
    std::string error;
    // Sets walk.folder, which the in-sample sweeps need for their files, so no sweep may start
    // before it.
    if (!prepareTerminal(terminalSettings(options), walk.folder, error)) {
        fail(error);
        return 1;
    }
    int status = 0;
    std::vector<ResultTable> tables;
    if (!options.shard.empty())
        status = runShard(options, walk);
    else if (!options.inSampleResults.empty())
        status = stitchShards(options, walk, tables) ? 0 : exitBadInput;
    else
        status = runWindows(options, walk, tables);
    // A shard ends with its result file; the choice and the out-of-sample parts need the tables of
    // all windows and are left to the run that stitches.
    if (status == 0 && options.shard.empty())
        status = walkOutOfSample(options, walk, tables);
    else
        endCalls();
    // The folder goes after a good or a stopped walk, unless --keep or --terminal-dir asks for it.
    // After another status it stays, with the files of the sweeps in it for finding out what went
    // wrong.
    const bool keep
        = !options.terminalDir.empty() || options.keep || (status != 0 && status != exitStopped);
    if (!keep) {
        // With an error code the removal doesn't throw, and a folder that can't be removed leaves
        // the status as it is.
        std::error_code ignored;
        fs::remove_all(walk.folder, ignored);
    } else if (options.terminalDir.empty()) {
        // Only a message, which leaves the status alone. It is said for a folder the user didn't
        // name, whose place they couldn't know otherwise.
        fail("the terminal folder is kept: " + walk.folder.string());
    }
    return status;
}
