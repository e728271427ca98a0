#include "sweep_run.h"

#include "broadcast.h"
#include "cluster.h"
#include "expert.h"
#include "heat_map.h"
#include "library.h"
#include "neighbourhood.h"
#include "replay.h"
#include "results.h"
#include "run.h"
#include "stop.h"
#include "summary.h"
#include "sweep.h"
#include "terminal.h"
#include "tester.h"
#include "tick_model.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

// How long a worker's experts may take to return once it was asked to stop.
constexpr std::chrono::milliseconds stopGrace { 2000 };

// The columns of every row besides the inputs: what a single run's summary
// says of the expert, then each --get.
std::vector<std::string> figureColumns(const Options& options)
{
    std::vector<std::string> columns = { "ticks", "bars", "signals", "answers" };
    if (options.trade)
        for (const char* column : { "netProfit", "profitFactor", "drawdown", "trades" })
            columns.push_back(column);
    for (const Property& read : options.reads)
        columns.push_back(read.name);
    return columns;
}

// The column a table is ranked by when --rank doesn't say: the net profit
// of a trading report, else the first property read back, else the signals.
std::string defaultRank(const ResultTable& table)
{
    for (const std::string& column : table.figureColumns)
        if (column == "netProfit")
            return column;
    const std::vector<std::string> standard = { "ticks", "bars", "signals", "answers",
        "profitFactor", "drawdown", "trades", neighbourhoodColumn };
    for (const std::string& column : table.figureColumns)
        if (std::find(standard.begin(), standard.end(), column) == standard.end())
            return column;
    return "signals";
}

} // namespace

bool defineGrid(const Options& options, SweepGrid& grid, std::string& error)
{
    std::vector<SweepAxis> axes;
    for (const std::string& text : options.sweeps) {
        SweepAxis axis;
        if (!parseSweep(text, axis, error)) {
            error = "--sweep " + error;
            return false;
        }
        axes.push_back(std::move(axis));
    }
    if (!grid.define(std::move(axes), error)) {
        error = "--sweep: " + error;
        return false;
    }
    return true;
}

// The fixed properties, then the swept ones of `combination`: a property
// both fixed and swept takes the swept value, set last.
std::vector<Property> combinationProperties(
    const Options& options, const SweepGrid& grid, long combination)
{
    std::vector<Property> properties = options.properties;
    const std::vector<std::string> values = grid.values(combination);
    for (size_t i = 0; i < values.size(); ++i) {
        const SweepAxis& axis = grid.axes()[i];
        PropertyType type = PropertyType::integer;
        for (PropertyType candidate : { PropertyType::integer, PropertyType::real,
                 PropertyType::text, PropertyType::boolean })
            if (axis.type == typeName(candidate))
                type = candidate;
        properties.push_back({ type, axis.name, values[i], true });
    }
    return properties;
}

long availableCores()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return CPU_COUNT(&cores);
    return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
}

// Opens the inputs as a single run does, and settles the timeframe.
bool openSweepInputs(
    Options& options, std::vector<std::unique_ptr<RowSource>>& inputs, std::string& error)
{
    BarReading bars;
    parseTickModel(options.model, bars.model);
    bars.spreadPoints = options.spreadPoints;
    return openInputs(options.files, options.format, bars, inputs, error)
        && chooseTimeframe(options, inputs, error);
}

namespace {

// --- A worker process: one JVM, its combinations side by side ---

// One combination in a worker: its own thread, object and counts.
struct Slot {
    long combination = 0;
    std::vector<Property> properties;
    Tally tally;
    std::vector<nlohmann::json> reads;
    bool traded = false;
    TradeReport trading;
    bool ran = false; // made, set up and fed to the end
    bool stopped = false; // by a signal, before the end of the input
    std::string error;
};

// The library's failure text without the slot's number, which depends on
// how the sweep was split into processes: a shard's rows are then those of
// the whole sweep.
std::string withoutSlot(const std::string& text)
{
    static const std::regex alone("([A-Za-z]+)\\(\\d+\\)");
    static const std::regex first("([A-Za-z]+)\\(\\d+, ");
    static const std::regex slot("slot \\d+");
    std::string result = std::regex_replace(text, alone, "$1()");
    result = std::regex_replace(result, first, "$1(");
    return std::regex_replace(result, slot, "its slot");
}

std::string valueText(const nlohmann::json& value)
{
    if (value.is_null())
        return "";
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The row's figures, in the order of `figureColumns`; as many empty ones
// for a combination that didn't run.
std::vector<std::string> slotFigures(const Slot& slot, size_t columns)
{
    if (!slot.ran)
        return std::vector<std::string>(columns);
    long signals = 0;
    std::string answers;
    for (const auto& [value, count] : slot.tally.answers()) {
        if (value != 0)
            signals += count;
        answers
            += (answers.empty() ? "" : " ") + std::to_string(value) + ":" + std::to_string(count);
    }
    std::vector<std::string> figures = { std::to_string(slot.tally.ticks),
        std::to_string(slot.tally.bars), std::to_string(signals), answers };
    if (slot.traded) {
        const TradeReport& trading = slot.trading;
        figures.push_back(nlohmann::json(money(trading.netProfit)).dump());
        figures.push_back(
            trading.hasProfitFactor() ? nlohmann::json(trading.profitFactor()).dump() : "");
        figures.push_back(nlohmann::json(money(trading.maxDrawdown)).dump());
        figures.push_back(std::to_string(trading.trades));
    }
    for (const nlohmann::json& value : slot.reads)
        figures.push_back(valueText(value));
    return figures;
}

// Makes the object of one combination on the calling thread, feeds it every
// row and reads it back; a failure leaves the broadcast and is the slot's error.
void runSlot(const Options& options, const Exports& exports, const ReplaySettings& settings,
    const std::vector<std::string>& inputNames, RowBroadcast& broadcast, int index, Slot& slot)
{
    Expert expert(exports);
    std::string error;
    if (!expert.create(options.className, error)) {
        slot.error = withoutSlot(error);
        broadcast.leave(index);
        return;
    }
    for (const Property& property : slot.properties)
        if (!expert.set(property, error)) {
            slot.error = withoutSlot(error);
            expert.destroy();
            broadcast.leave(index);
            return;
        }
    // An object whose init fails refused its inputs: a single run says so
    // and goes on, a sweep's row ends there.
    expert.init();
    if (expert.failures().count > 0) {
        slot.error = withoutSlot(expert.failures().latest.reason);
        expert.deinit();
        expert.destroy();
        broadcast.leave(index);
        return;
    }
    Tester tester(options.trading, nullptr, nullptr);
    ReplaySettings own = settings;
    if (options.trade)
        own.observers.push_back(&tester);
    {
        // A stop is looked at before every row, as a single run does: the
        // rows already in the ring aren't waited for.
        ExpertFeed feed(expert, own, slot.tally);
        const std::atomic<bool>& stop = stopRequested();
        while (!slot.stopped) {
            const std::vector<FedRow>* chunk = broadcast.next(index);
            if (chunk == nullptr)
                break;
            for (const FedRow& row : *chunk) {
                if (stop.load(std::memory_order_relaxed)) {
                    slot.stopped = true;
                    break;
                }
                feed.row(row.row, inputNames[row.input], row.line);
            }
            broadcast.done(index);
        }
        if (slot.stopped)
            broadcast.leave(index);
    }
    if (options.trade) {
        tester.finish(); // the data ended, or the sweep was stopped
        slot.traded = true;
        slot.trading = tester.report();
    }
    for (const Property& property : options.reads) {
        std::string readError;
        slot.reads.push_back(expert.get(property, readError));
        if (!readError.empty() && slot.error.empty())
            slot.error = withoutSlot(readError);
    }
    expert.deinit();
    expert.destroy();
    // As a single run says on stderr, the row says what the library reported.
    if (const Failures& failures = expert.failures(); failures.count > 0 && slot.error.empty())
        slot.error = withoutSlot("the library reported " + std::to_string(failures.count)
            + " failed call" + (failures.count > 1 ? "s" : "") + " during the run, the first "
            + failureText(failures.first)
            + (failures.count > 1 ? "; the latest " + failureText(failures.latest) : ""));
    slot.ran = true;
}

// Runs combinations FIRST to LAST in one JVM, each on a thread of its own, fed
// from one reading of the input; writes a line "R {json}" for each and
// "P BYTES ROWS" as the reading goes, for the sweep that started it.
int runWorker(Options& options)
{
    SweepGrid grid;
    std::string error;
    long first = 0, last = 0;
    if (!defineGrid(options, grid, error)
        || std::sscanf(options.workerRange.c_str(), "%ld:%ld", &first, &last) != 2 || first < 1
        || last < first || last > grid.size()) {
        fail(error.empty() ? "--sweep-worker " + options.workerRange + ": no range of the grid"
                           : error);
        return 1;
    }
    std::vector<std::unique_ptr<RowSource>> inputs;
    if (!openSweepInputs(options, inputs, error)) {
        fail(error);
        return exitBadInput;
    }
    std::vector<std::string> inputNames;
    for (const std::unique_ptr<RowSource>& input : inputs)
        inputNames.push_back(input->name());
    fs::path folder;
    if (!prepareTerminal(terminalSettings(options), folder, error)) {
        fail(error);
        return 1;
    }
    // The worker runs in a folder of its own; the library was named from
    // where the sweep was started.
    options.library = fs::absolute(options.library).string();
    if (chdir(folder.c_str()) != 0) {
        fail(folder.string() + ": can't be entered");
        return 1;
    }
    // Ends the worker when its experts don't return within the grace time of
    // a signal; the sweep then has no rows of it.
    if (!watchForStop(stopGrace, [](const std::string& why) {
            fail("stopped at once: " + why);
            std::fflush(stderr);
            _exit(exitStopped);
        })) {
        fail("can't start the thread that waits for Ctrl-C");
        return 1;
    }
    Exports exports;
    if (!loadExports(options.library, exports, error)) {
        fail("can't load the library: " + error);
        return exitLibraryFailure;
    }
    ReplaySettings settings;
    parseTimeframe(options.timeframe, settings.barLength);
    settings.skipBadLines = options.skipBadLines;
    if (!dataPart(options, settings.from, settings.to, error)) {
        fail(error);
        return 1;
    }

    const int count = static_cast<int>(last - first + 1);
    std::vector<Slot> slots(static_cast<size_t>(count));
    RowBroadcast broadcast(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        slots[i].combination = first + i;
        slots[i].properties = combinationProperties(options, grid, first + i);
        threads.emplace_back(
            [&, i] { runSlot(options, exports, settings, inputNames, broadcast, i, slots[i]); });
    }

    // The reading, on this thread; its own settings stop it on a signal.
    ReplaySettings reading = settings;
    reading.stop = &stopRequested();
    Tally inputTally;
    RowFeed feed(inputs, reading, inputTally);
    RowFeed::Next next = RowFeed::Next::row;
    std::uint64_t bytesReported = 0;
    Row row;
    while (next == RowFeed::Next::row) {
        std::vector<FedRow>* chunk = broadcast.chunkToFill();
        if (chunk == nullptr)
            break; // every object failed
        // Only the rows of --from and --to reach the combinations, which
        // start without a history.
        while (chunk->size() < RowBroadcast::chunkRows
            && (next = feed.next(row, error)) == RowFeed::Next::row) {
            if (row.time >= settings.to) {
                next = RowFeed::Next::end;
                break;
            }
            if (row.time >= settings.from)
                chunk->push_back({ row, static_cast<unsigned>(feed.input()), feed.line() });
        }
        const size_t rows = chunk->size();
        broadcast.publish();
        const std::uint64_t bytes = feed.bytesRead();
        std::printf("P %llu %zu\n", static_cast<unsigned long long>(bytes - bytesReported), rows);
        std::fflush(stdout);
        bytesReported = bytes;
    }
    broadcast.finish();
    for (std::thread& thread : threads)
        thread.join();
    if (!callsFinished())
        for (;;)
            pause(); // the stop watch is ending the process
    if (next == RowFeed::Next::badInput) {
        fail(error);
        return exitBadInput;
    }
    bool stopped = next == RowFeed::Next::stopped;
    for (Slot& slot : slots) {
        stopped = stopped || slot.stopped;
        if ((next == RowFeed::Next::stopped || slot.stopped) && slot.ran)
            slot.error = "stopped before the end of the input";
        // What the reading counted is every combination's.
        slot.tally.rows = inputTally.rows;
        slot.tally.skippedLines = inputTally.skippedLines;
        const nlohmann::json line = { { "combination", slot.combination },
            { "figures", slotFigures(slot, figureColumns(options).size()) },
            { "error", slot.error } };
        std::printf("R %s\n", line.dump().c_str());
    }
    std::fflush(stdout);
    return stopped ? exitStopped : 0;
}

// --- The sweep: worker processes, the table, the summary ---

struct Worker {
    pid_t pid = -1;
    int output = -1;
    std::string pending; // a line not yet whole
    long first = 0, last = 0;
    int place = 0; // its terminal folder, workers/PLACE
};

// Starts `arguments` as a worker with its stdout on a pipe; false with
// `error` when it can't start.
bool startWorker(const std::vector<std::string>& arguments, Worker& worker, std::string& error)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = "can't make a pipe for a worker";
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // A group of its own: Ctrl-C reaches the sweep alone, which then stops
    // each worker with one signal (a second would end it at once).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int started
        = posix_spawn(&worker.pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (started != 0) {
        close(pipeEnds[0]);
        error = "can't start a worker: " + std::string(strerror(started));
        return false;
    }
    worker.output = pipeEnds[0];
    return true;
}

// Writes the properties the workers' JVMs start with: those of the terminal
// folder, and the per-slot method cache that threads side by side need.
bool writeSweepProperties(const fs::path& folder, fs::path& written, std::string& error)
{
    std::ifstream in(folder / "experts" / "libraries" / "korvane.properties", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string properties = text.str();
    if (properties.find("\ncacheMethods=") == std::string::npos
        && properties.rfind("cacheMethods=", 0) == std::string::npos) {
        if (!properties.empty() && properties.back() != '\n')
            properties += '\n';
        properties += "cacheMethods=1\n";
    }
    written = folder / "sweep.properties";
    std::ofstream out(written, std::ios::binary);
    out << properties;
    if (!out.flush()) {
        error = written.string() + ": can't be written";
        return false;
    }
    return true;
}

} // namespace

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

namespace {

// What a sweep or a merge writes and prints at its end; the exit status.
struct Ending {
    std::string subject; // "CLASS over FILES", for the heat map's title
    std::string heading; // the summary's first line
    std::vector<std::string> lines; // "name  text" lines after the best rows
    nlohmann::json extra = nlohmann::json::object(); // added to --json
};

// A script chaining on the status (GNU parallel, Slurm's afterok) must not
// take a table of failures for results: every row failed is the tool's
// failure (3), some failed a run with failed calls (4), as a single run's.
int failedRowsStatus(const ResultTable& table, const std::string& where, std::string& outcome)
{
    long failed = 0;
    for (const ResultRow& row : table.rows)
        failed += row.error.empty() ? 0 : 1;
    const long rows = static_cast<long>(table.rows.size());
    if (failed == 0)
        return 0;
    if (failed == rows) {
        outcome = "every combination failed; see the error column" + where;
        return exitLibraryFailure;
    }
    outcome = std::to_string(failed) + " of " + std::to_string(rows)
        + " combinations failed; the error column says why" + where;
    return exitFailedCalls;
}

int finishTable(
    const Options& options, ResultTable& table, const Ranking& base, const Ending& ending)
{
    const Ranking ranking = neighbourhoodRanking(table, base, options.rankNeighbourhood);
    rankRows(table, ranking);
    int status = 0;
    if (!options.resultsFile.empty() && !writeText(options.resultsFile, resultsCsv(table))) {
        fail("--results " + options.resultsFile + ": can't be written");
        status = 1;
    }
    if (!options.chartFile.empty()) {
        std::string svg, error;
        // A merge given the sweep's --title draws the same map; a neighbourhood is
        // coloured as the figure it averages.
        if (!heatMapSvg(
                table, ranking, { ending.subject, gainOrLossColumn(base.name) }, svg, error)) {
            fail("--chart: " + error);
            status = 1;
        } else if (!writeText(options.chartFile, svg)) {
            fail("--chart " + options.chartFile + ": can't be written");
            status = 1;
        }
    }
    if (options.json) {
        nlohmann::json summary = resultsJson(table);
        summary["rank"] = { { "column", ranking.name }, { "ascending", ranking.ascending } };
        summary.update(ending.extra);
        std::printf("%s\n", summary.dump().c_str());
        noteSummaryPrinted();
        return status;
    }
    std::printf("%s\n", ending.heading.c_str());
    std::printf("  ranked by     %s, %s first\n", ranking.name.c_str(),
        ranking.ascending ? "lowest" : "highest");
    std::printf("%s", bestRows(table, 5).c_str());
    long failed = 0;
    const ResultRow* firstFailed = nullptr;
    for (const ResultRow& row : table.rows)
        if (!row.error.empty() && ++failed == 1)
            firstFailed = &row;
    if (failed > 0) {
        std::string inputs;
        for (size_t i = 0; i < firstFailed->inputs.size(); ++i)
            inputs += (i == 0 ? "" : " ")
                + table.inputColumns[i].substr(table.inputColumns[i].find(':') + 1) + "="
                + firstFailed->inputs[i];
        std::printf("  failed        %ld of %zu, e.g. %s: %s\n", failed, table.rows.size(),
            inputs.c_str(), firstFailed->error.c_str());
    }
    for (const std::string& line : ending.lines)
        std::printf("  %s\n", line.c_str());
    return status;
}

} // namespace

bool makeRanking(const Options& options, const ResultTable& table, Ranking& ranking)
{
    std::string error;
    if (!parseRanking(
            options.rank.empty() ? defaultRank(table) : options.rank, table, ranking, error)) {
        fail(error);
        return false;
    }
    return true;
}

namespace {

// What a sweep runs over what: "CLASS over FILE, FILE".
std::string sweepSubject(const Options& options)
{
    std::string files;
    for (const std::string& file : options.files)
        files += (files.empty() ? "" : ", ") + file;
    return options.className + " over " + files;
}

int emitSlurm(
    const Options& options, const std::vector<std::string>& arguments, const SweepGrid& grid)
{
    if (options.resultsFile.empty()) {
        fail("--emit-slurm needs --results FILE, where the merge writes the table");
        return 1;
    }
    SlurmSweep sweep;
    std::error_code unknown;
    sweep.tool = fs::read_symlink("/proc/self/exe", unknown).string();
    sweep.folder = fs::current_path().string();
    sweep.arguments = argumentsWithout(arguments,
        { "--emit-slurm", "--tasks", "--results", "--chart", "--rank", "--shard",
            "--terminal-dir" },
        { "--json" });
    sweep.tasks = options.slurmTasks > 0 ? options.slurmTasks : (grid.size() + 9) / 10;
    sweep.tasks = std::min(sweep.tasks, grid.size());
    sweep.results = options.resultsFile;
    sweep.cpusPerTask = options.jobs;
    sweep.mergeArguments = { "--title", sweepSubject(options) };
    if (!options.rank.empty()) {
        sweep.mergeArguments.push_back("--rank");
        sweep.mergeArguments.push_back(options.rank);
    }
    if (options.rankNeighbourhood)
        sweep.mergeArguments.push_back("--rank-neighbourhood");
    if (!options.chartFile.empty()) {
        sweep.mergeArguments.push_back("--chart");
        sweep.mergeArguments.push_back(options.chartFile);
    }
    if (!writeText(options.emitSlurm, slurmScript(sweep))) {
        fail("--emit-slurm " + options.emitSlurm + ": can't be written");
        return 1;
    }
    std::printf("korvane-replay: %s runs %ld combinations in %ld array tasks and merges them "
                "into %s; submit them with: bash %s\n",
        options.emitSlurm.c_str(), grid.size(), sweep.tasks, options.resultsFile.c_str(),
        shellWord(options.emitSlurm).c_str());
    return 0;
}

} // namespace

int runSweep(Options& options, const std::vector<std::string>& arguments)
{
    if (!options.workerRange.empty())
        return runWorker(options);
    if (options.sweeps.empty()) {
        fail("--shard, --results, --rank, --rank-neighbourhood and --emit-slurm are for sweeps: "
             "add --sweep "
             "TYPE:NAME=VALUES");
        return 1;
    }
    if (!options.outFile.empty() || !options.tradesFile.empty()) {
        fail(std::string(options.outFile.empty() ? "--trades" : "--out")
            + " is for one run; a sweep writes its table with --results");
        return 1;
    }
    for (const std::string& file : options.files)
        if (file == "-") {
            fail("a sweep reads its input in each of its processes: give a file, not standard "
                 "input");
            return 1;
        }
    SweepGrid grid;
    Shard shard;
    std::string error;
    if (!defineGrid(options, grid, error)
        || (!options.shard.empty() && !parseShard(options.shard, shard, error))) {
        fail(error.rfind("--sweep", 0) == 0 ? error : "--shard " + error);
        return 1;
    }
    Millis from, to;
    if (!dataPart(options, from, to, error)) {
        fail(error);
        return 1;
    }
    for (std::string* path : { &options.resultsFile, &options.chartFile, &options.emitSlurm,
             &options.library, &options.propertiesFile })
        if (!path->empty())
            *path = fs::absolute(*path).string();
    if (!options.emitSlurm.empty())
        return emitSlurm(options, arguments, grid);

    std::vector<std::unique_ptr<RowSource>> inputs;
    if (!openSweepInputs(options, inputs, error)) {
        fail(error);
        return exitBadInput;
    }
    std::uint64_t totalBytes = 0;
    for (const std::unique_ptr<RowSource>& input : inputs) {
        fail("reading " + input->name() + " as " + input->describe());
        totalBytes += input->size();
    }
    inputs.clear(); // the workers read them
    ResultTable table;
    table.combinations = grid.size();
    for (const SweepAxis& axis : grid.axes())
        table.inputColumns.push_back(axis.column());
    table.figureColumns = figureColumns(options);
    Ranking ranking;
    if (!makeRanking(options, table, ranking))
        return 1;

    fs::path folder, properties;
    if (!prepareTerminal(terminalSettings(options), folder, error)
        || !writeSweepProperties(folder, properties, error)) {
        fail(error);
        return 1;
    }
    long first, last;
    shardRange(shard, grid.size(), first, last);
    // A walk-forward's shard runs its own part of a window's grid.
    if (!options.combinationRange.empty()
        && (std::sscanf(options.combinationRange.c_str(), "%ld:%ld", &first, &last) != 2
            || first < 1 || last > grid.size())) {
        fail("--sweep-range " + options.combinationRange + ": no range of the grid");
        return 1;
    }
    const long count = std::max(0L, last - first + 1);
    const long jobs = options.jobs > 0 ? options.jobs : availableCores();
    // As few processes as the ten slots of a JVM allow, the combinations
    // spread evenly over them: each process starts a JVM and reads the input
    // once for all of its combinations, and their threads keep the cores
    // busy. Many small processes spend their time on those instead.
    const long processesNeeded = std::max(1L, (count + 9) / 10);
    const long batch = std::max(1L, (count + processesNeeded - 1) / processesNeeded);
    std::error_code unknown;
    const std::string tool = fs::read_symlink("/proc/self/exe", unknown).string();
    std::vector<std::string> workerArguments = { tool };
    for (const std::string& argument : argumentsWithout(arguments,
             { "--results", "--chart", "--rank", "--shard", "--terminal-dir", "--properties",
                 "--emit-slurm", "--tasks", "--sweep-range" },
             { "--json", "--rank-neighbourhood" }))
        workerArguments.push_back(argument);
    workerArguments.push_back("--properties");
    workerArguments.push_back(properties.string());

    // The sweep makes no calls into experts: a signal stops the workers, and
    // the sweep ends once they have.
    if (!watchForStop(stopGrace, [](const std::string&) {}) || !callsFinished()) {
        fail("can't start the thread that waits for Ctrl-C");
        return 1;
    }
    const Clock::time_point begin = Clock::now();
    std::map<long, ResultRow> rows;
    std::vector<Worker> running;
    std::vector<bool> placeUsed(static_cast<size_t>(jobs) + 1, false);
    long next = first, processes = 0;
    bool stopping = false, badInput = false;
    std::uint64_t bytesDone = 0;
    long ticksDone = 0;
    const bool showProgress = isatty(STDERR_FILENO) == 1 && count > 0;
    Clock::time_point shown = begin - std::chrono::seconds(1); // the first at once

    auto take = [&](Worker& worker, const std::string& line) {
        if (line.rfind("P ", 0) == 0) {
            unsigned long long bytes = 0;
            long ticks = 0;
            if (std::sscanf(line.c_str() + 2, "%llu %ld", &bytes, &ticks) == 2) {
                bytesDone += bytes * static_cast<std::uint64_t>(worker.last - worker.first + 1);
                ticksDone += ticks * (worker.last - worker.first + 1);
            }
            return;
        }
        if (line.rfind("R ", 0) != 0)
            return;
        const nlohmann::json reported = nlohmann::json::parse(line.substr(2), nullptr, false);
        if (reported.is_discarded())
            return;
        ResultRow row;
        row.combination = reported.value("combination", 0L);
        if (row.combination < worker.first || row.combination > worker.last)
            return;
        row.inputs = grid.values(row.combination);
        row.figures = reported.value("figures", std::vector<std::string>());
        row.figures.resize(table.figureColumns.size());
        row.error = reported.value("error", std::string());
        rows[row.combination] = std::move(row);
    };

    while ((next <= last && !stopping) || !running.empty()) {
        while (!stopping && next <= last && static_cast<long>(running.size()) < jobs) {
            Worker worker;
            worker.first = next;
            worker.last = std::min(last, next + batch - 1);
            while (placeUsed[static_cast<size_t>(worker.place)])
                ++worker.place;
            std::vector<std::string> argv = workerArguments;
            for (const std::string& argument : { std::string("--terminal-dir"),
                     (folder / "workers" / std::to_string(worker.place + 1)).string(),
                     std::string("--sweep-worker"),
                     std::to_string(worker.first) + ":" + std::to_string(worker.last) })
                argv.push_back(argument);
            if (!startWorker(argv, worker, error)) {
                fail(error);
                stopping = true;
                break;
            }
            placeUsed[static_cast<size_t>(worker.place)] = true;
            running.push_back(worker);
            next = worker.last + 1;
            ++processes;
        }
        std::vector<pollfd> waiting;
        for (const Worker& worker : running)
            waiting.push_back({ worker.output, POLLIN, 0 });
        poll(waiting.data(), waiting.size(), 250);
        for (size_t i = running.size(); i-- > 0;) {
            if (waiting[i].revents == 0)
                continue;
            Worker& worker = running[i];
            char buffer[65536];
            const ssize_t got = read(worker.output, buffer, sizeof buffer);
            if (got > 0) {
                worker.pending.append(buffer, static_cast<size_t>(got));
                for (size_t end; (end = worker.pending.find('\n')) != std::string::npos;) {
                    take(worker, worker.pending.substr(0, end));
                    worker.pending.erase(0, end + 1);
                }
                continue;
            }
            // The worker closed its output: it has ended.
            close(worker.output);
            int status = 0;
            waitpid(worker.pid, &status, 0);
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (code == exitBadInput) {
                badInput = stopping = true;
            }
            for (long c = worker.first; c <= worker.last; ++c)
                if (rows.count(c) == 0)
                    rows[c]
                        = { c, grid.values(c), std::vector<std::string>(table.figureColumns.size()),
                              stopping ? "not run to the end: the sweep was stopped"
                                       : "its process ended with status " + std::to_string(code)
                                      + " (see above)" };
            placeUsed[static_cast<size_t>(worker.place)] = false;
            running.erase(running.begin() + static_cast<long>(i));
        }
        if (!stopping && stopRequested().load()) {
            stopping = true;
            for (const Worker& worker : running)
                kill(worker.pid, SIGTERM);
        }
        if (showProgress && secondsSince(shown) >= 0.25) {
            shown = Clock::now();
            const double elapsed = secondsSince(begin);
            const double fraction = totalBytes == 0
                ? 0
                : double(bytesDone) / (double(totalBytes) * static_cast<double>(count));
            std::fprintf(stderr, "\r%s\033[K",
                sweepProgress(static_cast<long>(rows.size()), count, fraction,
                    elapsed > 0 ? ticksDone / elapsed : 0,
                    fraction > 0.005 ? elapsed * (1 - fraction) / fraction : -1)
                    .c_str());
            std::fflush(stderr);
        }
    }
    if (showProgress)
        std::fputs("\r\033[K", stderr);
    if (badInput)
        return exitBadInput; // the worker said where
    const double seconds = secondsSince(begin);
    for (auto& [combination, row] : rows)
        table.rows.push_back(std::move(row));

    Ending ending;
    ending.subject = sweepSubject(options);
    ending.heading = ending.subject + ": " + std::to_string(grid.size()) + " combinations";
    if (!options.shard.empty())
        ending.heading += ", shard " + options.shard + " of them (" + std::to_string(first) + " to "
            + std::to_string(last) + ")";
    if (stopping)
        ending.heading += " (stopped early)";
    char timing[160];
    std::snprintf(timing, sizeof timing,
        "time          %.3f s in %ld process%s of up to %ld combination%s, %.0f ticks/s in all",
        seconds, processes, processes == 1 ? "" : "es", batch, batch == 1 ? "" : "s",
        seconds > 0 ? ticksDone / seconds : 0);
    ending.lines.push_back(timing);
    if (!options.resultsFile.empty())
        ending.lines.push_back("results       " + options.resultsFile);
    bool anyMade = table.rows.empty(), anyFailed = false;
    for (const ResultRow& row : table.rows) {
        anyMade = anyMade
            || (row.error.rfind("can't create ", 0) != 0
                && row.error.rfind("its process ended", 0) != 0);
        anyFailed = anyFailed || !row.error.empty();
    }
    // A temporary folder goes unless a combination failed; the logs go with it.
    const std::string logs = (folder / "workers").string();
    const bool removing = options.terminalDir.empty() && !options.keep && !anyFailed && !stopping;
    ending.lines.push_back(removing
            ? "logs          removed with the temporary terminal folder (--keep keeps them)"
            : "logs          " + logs);
    ending.extra = { { "class", options.className }, { "files", options.files },
        { "timeframe", options.timeframe },
        { "shard",
            options.shard.empty() ? nlohmann::json(nullptr) : nlohmann::json(options.shard) },
        { "seconds", seconds }, { "ticksPerSecond", seconds > 0 ? ticksDone / seconds : 0 },
        { "processes", processes }, { "stopped", stopping },
        { "logs", removing ? nlohmann::json(nullptr) : nlohmann::json(logs) } };
    int status = 0;
    std::string outcome;
    if (stopping) {
        status = exitStopped;
    } else if (!anyMade) {
        status = exitLibraryFailure;
        outcome = "no combination's object could be made; see the failures above and the logs in "
            + logs;
    } else {
        status = failedRowsStatus(table, " and the logs in " + logs, outcome);
    }
    ending.extra["status"] = status;
    ending.extra["error"] = outcome.empty() ? nlohmann::json() : nlohmann::json(outcome);
    const int written = finishTable(options, table, ranking, ending);
    if (removing) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    if (!outcome.empty())
        fail(outcome);
    return status != 0 ? status : written;
}

void defineMergeOptions(CLI::App& merge, MergeOptions& options)
{
    merge.description("Joins the --results of a sweep's shards into the table of the whole "
                      "sweep, ranked, as one run of it would give.");
    // A missing shard is a problem of the input (status 2), found when read.
    merge.add_option("FILE", options.files, "The shards' results, e.g. shards/*.csv")->required();
    merge.add_option("--rank", options.table.rank,
        "Orders the table by a column, best first, descending unless :asc, e.g. --rank "
        "netProfit");
    merge.add_option("--results", options.table.resultsFile,
        "Writes the merged table as CSV, e.g. --results sweep.csv");
    merge.add_flag("--json", options.table.json, "Prints the table as one JSON object");
    merge.add_option("--chart", options.table.chartFile,
        "Draws a heat map of the ranking column over the first two swept inputs, e.g. --chart "
        "heat.svg");
    merge.add_flag("--rank-neighbourhood", options.table.rankNeighbourhood,
        "Ranks by the --rank column averaged over each combination and its neighbours on the "
        "grid, the table's neighbourhood column");
    merge.add_option("--title", options.title,
        "Names the heat map's sweep as the sweep itself does (\"CLASS over FILES\"), e.g. "
        "--title \"MovingAverageCross over ticks.csv\"");
}

int runMerge(MergeOptions& merge)
{
    const Options& options = merge.table;
    const std::vector<std::string>& files = merge.files;
    std::vector<ResultTable> parts;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            fail(file + ": can't be read: " + std::strerror(errno));
            return exitBadInput;
        }
        std::stringstream text;
        text << in.rdbuf();
        ResultTable part;
        std::string error;
        if (!readResultsCsv(text.str(), file, part, error)) {
            fail(error);
            return exitBadInput;
        }
        parts.push_back(std::move(part));
    }
    ResultTable table;
    std::string error;
    if (!mergeTables(parts, table, error)) {
        fail(error);
        return exitBadInput;
    }
    Ranking ranking;
    if (!makeRanking(options, table, ranking))
        return 1;
    Ending ending;
    ending.subject = merge.title;
    ending.heading = "merged " + std::to_string(files.size())
        + " results: " + std::to_string(table.combinations) + " combinations";
    if (!options.resultsFile.empty())
        ending.lines.push_back("results       " + options.resultsFile);
    std::string outcome;
    const int status = failedRowsStatus(table, "", outcome);
    ending.extra = { { "files", files }, { "status", status },
        { "error", outcome.empty() ? nlohmann::json() : nlohmann::json(outcome) } };
    const int written = finishTable(options, table, ranking, ending);
    if (!outcome.empty())
        fail(outcome);
    return status != 0 ? status : written;
}
