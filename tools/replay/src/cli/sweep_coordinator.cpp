#include "sweep_coordinator.h"

#include "cluster.h"
#include "process.h"
#include "protocol.h"
#include "run.h"
#include "running.h"
#include "slurm.h"
#include "stop.h"
#include "sweep_table.h"
#include "sweep_worker.h"
#include "sweeping.h"
#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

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

// What the sweep keeps while its workers run.
struct Collecting {
    Collecting(const SweepGrid& grid, size_t columns)
        : grid(grid)
        , columns(columns)
    {
    }
    const SweepGrid& grid;
    size_t columns; // the figures of a row
    long next = 0, last = 0; // the combinations not yet given to a worker
    long batch = 1; // the combinations of one worker
    std::map<long, ResultRow> rows;
    std::vector<Worker> running;
    std::vector<bool> placeUsed;
    long processes = 0;
    bool stopping = false, badInput = false;
    std::uint64_t bytesDone = 0;
    long ticksDone = 0;
};

// Takes one line of `worker`'s: its progress, or a row of its combinations.
void take(Collecting& sweep, const Worker& worker, const std::string& line)
{
    WorkerMessage message;
    if (!parseWorkerMessage(line, message))
        return;
    const long combinations = worker.last - worker.first + 1;
    if (message.kind == WorkerMessage::Kind::progress) {
        sweep.bytesDone += message.bytes * static_cast<std::uint64_t>(combinations);
        sweep.ticksDone += message.rows * combinations;
        return;
    }
    if (message.combination < worker.first || message.combination > worker.last)
        return;
    ResultRow row { message.combination, sweep.grid.values(message.combination),
        std::move(message.figures), std::move(message.error), message.status };
    row.figures.resize(sweep.columns);
    sweep.rows[row.combination] = std::move(row);
}

// Starts workers while there are combinations and room for them.
void startWorkers(
    Collecting& sweep, const std::vector<std::string>& arguments, const fs::path& folder, long jobs)
{
    while (!sweep.stopping && sweep.next <= sweep.last
        && static_cast<long>(sweep.running.size()) < jobs) {
        Worker worker;
        worker.first = sweep.next;
        worker.last = std::min(sweep.last, sweep.next + sweep.batch - 1);
        while (sweep.placeUsed[static_cast<size_t>(worker.place)])
            ++worker.place;
        std::vector<std::string> argv = arguments;
        for (const std::string& argument : { std::string("--terminal-dir"),
                 (folder / "workers" / std::to_string(worker.place + 1)).string(),
                 std::string("--sweep-worker"),
                 std::to_string(worker.first) + ":" + std::to_string(worker.last) })
            argv.push_back(argument);
        std::string error;
        if (!startWorker(argv, worker, error)) {
            fail(error);
            sweep.stopping = true;
            return;
        }
        sweep.placeUsed[static_cast<size_t>(worker.place)] = true;
        sweep.running.push_back(worker);
        sweep.next = worker.last + 1;
        ++sweep.processes;
    }
}

// The worker closed its output: it has ended. Its combinations without a
// row get one that says why.
void workerEnded(Collecting& sweep, size_t index)
{
    Worker& worker = sweep.running[index];
    close(worker.output);
    int status = 0;
    waitpid(worker.pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code == exitBadInput)
        sweep.badInput = sweep.stopping = true;
    for (long c = worker.first; c <= worker.last; ++c)
        if (sweep.rows.count(c) == 0)
            sweep.rows[c] = { c, sweep.grid.values(c), std::vector<std::string>(sweep.columns),
                sweep.stopping
                    ? "not run to the end: the sweep was stopped"
                    : "its process ended with status " + std::to_string(code) + " (see above)",
                sweep.stopping ? RowStatus::stopped : RowStatus::processDied };
    sweep.placeUsed[static_cast<size_t>(worker.place)] = false;
    sweep.running.erase(sweep.running.begin() + static_cast<long>(index));
}

// Waits a little for the workers' lines and takes what came.
void pollWorkers(Collecting& sweep)
{
    std::vector<pollfd> waiting;
    for (const Worker& worker : sweep.running)
        waiting.push_back({ worker.output, POLLIN, 0 });
    poll(waiting.data(), waiting.size(), 250);
    for (size_t i = sweep.running.size(); i-- > 0;) {
        if (waiting[i].revents == 0)
            continue;
        Worker& worker = sweep.running[i];
        char buffer[65536];
        const ssize_t got = read(worker.output, buffer, sizeof buffer);
        if (got <= 0) {
            workerEnded(sweep, i);
            continue;
        }
        worker.pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = worker.pending.find('\n')) != std::string::npos;) {
            take(sweep, worker, worker.pending.substr(0, end));
            worker.pending.erase(0, end + 1);
        }
    }
}

void showProgress(
    const Collecting& sweep, long count, std::uint64_t totalBytes, Clock::time_point begin)
{
    const double elapsed = secondsSince(begin);
    const double fraction = totalBytes == 0
        ? 0
        : double(sweep.bytesDone) / (double(totalBytes) * static_cast<double>(count));
    std::fprintf(stderr, "\r%s\033[K",
        sweepProgress(static_cast<long>(sweep.rows.size()), count, fraction,
            elapsed > 0 ? sweep.ticksDone / elapsed : 0,
            fraction > 0.005 ? elapsed * (1 - fraction) / fraction : -1)
            .c_str());
    std::fflush(stderr);
}

// Runs the combinations FIRST to LAST of `sweep` in workers, at most `jobs`
// at once, until each has its row or the sweep stops.
void runWorkers(Collecting& sweep, const std::vector<std::string>& arguments,
    const fs::path& folder, long jobs, std::uint64_t totalBytes)
{
    const long count = std::max(0L, sweep.last - sweep.next + 1);
    const Clock::time_point begin = Clock::now();
    const bool progress = isatty(STDERR_FILENO) == 1 && count > 0;
    Clock::time_point shown = begin - std::chrono::seconds(1); // the first at once
    while ((sweep.next <= sweep.last && !sweep.stopping) || !sweep.running.empty()) {
        startWorkers(sweep, arguments, folder, jobs);
        pollWorkers(sweep);
        if (!sweep.stopping && stopRequested().load()) {
            sweep.stopping = true;
            for (const Worker& worker : sweep.running)
                kill(worker.pid, SIGTERM);
        }
        if (progress && secondsSince(shown) >= 0.25) {
            shown = Clock::now();
            showProgress(sweep, count, totalBytes, begin);
        }
    }
    if (progress)
        std::fputs("\r\033[K", stderr);
}

// Whether the options make a sweep that can run; false, said on stderr.
bool checkSweep(const Options& options)
{
    if (options.sweeps.empty()) {
        fail("--shard, --results, --rank, --rank-neighbourhood and --emit-slurm are for sweeps: "
             "add --sweep TYPE:NAME=VALUES");
        return false;
    }
    if (!options.outFile.empty() || !options.tradesFile.empty()) {
        fail(std::string(options.outFile.empty() ? "--trades" : "--out")
            + " is for one run; a sweep writes its table with --results");
        return false;
    }
    for (const std::string& file : options.files)
        if (file == "-") {
            fail("a sweep reads its input in each of its processes: give a file, not standard "
                 "input");
            return false;
        }
    return true;
}

// The workers' command line: the sweep's, without what is the sweep's own,
// and with the properties of the sweep's terminal folder, so that each JVM
// starts as the sweep's would.
std::vector<std::string> workerArguments(
    const std::vector<std::string>& arguments, const fs::path& folder)
{
    std::vector<std::string> worker = { ownProgram() };
    for (const std::string& argument : argumentsWithout(arguments,
             { "--results", "--chart", "--rank", "--shard", "--terminal-dir", "--properties",
                 "--emit-slurm", "--tasks", "--sweep-range" },
             { "--json", "--rank-neighbourhood" }))
        worker.push_back(argument);
    worker.push_back("--properties");
    worker.push_back((folder / "experts" / "libraries" / "korvane.properties").string());
    return worker;
}

// Whether any row's object was made: inputs that an expert refuses are
// results, a class, JVM or library that fails every combination alike is
// the tool's failure.
bool anyObjectMade(const ResultTable& table)
{
    if (table.rows.empty())
        return true;
    for (const ResultRow& row : table.rows)
        if (row.status != RowStatus::notCreated && row.status != RowStatus::processDied)
            return true;
    return false;
}

bool anyRowFailed(const ResultTable& table)
{
    for (const ResultRow& row : table.rows)
        if (!row.error.empty())
            return true;
    return false;
}

// The summary's heading and lines, and what --json adds.
Ending sweepEnding(const Options& options, const Collecting& sweep, long first, double seconds,
    const std::string& logs, bool logsRemoved)
{
    Ending ending;
    ending.subject = sweepSubject(options);
    ending.heading = ending.subject + ": " + std::to_string(sweep.grid.size()) + " combinations";
    if (!options.shard.empty())
        ending.heading += ", shard " + options.shard + " of them (" + std::to_string(first) + " to "
            + std::to_string(sweep.last) + ")";
    if (sweep.stopping)
        ending.heading += " (stopped early)";
    const double ticksPerSecond = seconds > 0 ? sweep.ticksDone / seconds : 0;
    char timing[160];
    std::snprintf(timing, sizeof timing,
        "time          %.3f s in %ld process%s of up to %ld combination%s, %.0f ticks/s in all",
        seconds, sweep.processes, sweep.processes == 1 ? "" : "es", sweep.batch,
        sweep.batch == 1 ? "" : "s", ticksPerSecond);
    ending.lines.push_back(timing);
    if (!options.resultsFile.empty())
        ending.lines.push_back("results       " + options.resultsFile);
    ending.lines.push_back(logsRemoved
            ? "logs          removed with the temporary terminal folder (--keep keeps them)"
            : "logs          " + logs);
    using json = nlohmann::json;
    ending.extra = { { "class", options.className }, { "files", options.files },
        { "timeframe", options.timeframe },
        { "shard", options.shard.empty() ? json(nullptr) : json(options.shard) },
        { "seconds", seconds }, { "ticksPerSecond", ticksPerSecond },
        { "processes", sweep.processes }, { "stopped", sweep.stopping },
        { "logs", logsRemoved ? json(nullptr) : json(logs) } };
    return ending;
}

// Opens the inputs as the workers will, says how they are read, and gives
// their size for the progress bar; false, said on stderr.
bool measureInputs(Options& options, std::uint64_t& totalBytes)
{
    std::vector<std::unique_ptr<RowSource>> inputs;
    std::string error;
    if (!openRunInputs(options, inputs, error)) {
        fail(error);
        return false;
    }
    if (!checkModel(options, inputs, error)) {
        fail(error);
        return false;
    }
    totalBytes = 0;
    for (const std::unique_ptr<RowSource>& input : inputs) {
        note("reading " + input->name() + " as " + input->describe());
        totalBytes += input->size();
    }
    return true; // the workers read them
}

// The table's columns for the grid's combinations.
ResultTable emptyTable(const Options& options, const SweepGrid& grid)
{
    ResultTable table;
    table.combinations = grid.size();
    for (const SweepAxis& axis : grid.axes())
        table.inputColumns.push_back(axis.column());
    table.figureColumns = rowColumns(options);
    return table;
}

// Runs the combinations of `shard` in workers and ends with the table;
// returns the exit status.
int runGrid(Options& options, const std::vector<std::string>& arguments, const SweepGrid& grid,
    const Shard& shard)
{
    std::uint64_t totalBytes = 0;
    if (!measureInputs(options, totalBytes))
        return exitBadInput;
    ResultTable table = emptyTable(options, grid);
    Ranking ranking;
    if (!makeRanking(options.rank, table, ranking))
        return 1;
    fs::path folder;
    std::string error;
    if (!prepareTerminal(terminalSettings(options), folder, error)) {
        fail(error);
        return 1;
    }
    Collecting sweep(grid, table.figureColumns.size());
    shardRange(shard, grid.size(), sweep.next, sweep.last);
    // A walk-forward's shard runs its own part of a window's grid.
    if (!options.combinationRange.empty()
        && (std::sscanf(options.combinationRange.c_str(), "%ld:%ld", &sweep.next, &sweep.last) != 2
            || sweep.next < 1 || sweep.last > grid.size())) {
        fail("--sweep-range " + options.combinationRange + ": no range of the grid");
        return 1;
    }
    const long first = sweep.next;
    const long count = std::max(0L, sweep.last - first + 1);
    const long jobs = options.jobs > 0 ? options.jobs : availableCores();
    // The combinations spread evenly over as few processes as the JVM's
    // slots allow: each process starts a JVM and reads the input once for
    // all of its combinations, and their threads keep the cores busy. Many
    // small processes spend their time on those instead.
    const long processes = processesFor(count);
    sweep.batch = std::max(1L, (count + processes - 1) / processes);
    sweep.placeUsed.assign(static_cast<size_t>(jobs) + 1, false);
    // The sweep makes no calls into experts: a signal stops the workers, and
    // the sweep ends once they have.
    if (!watchForStop(stopGrace, [](const std::string&) {}) || !callsFinished()) {
        fail("can't start the thread that waits for Ctrl-C");
        return 1;
    }
    const Clock::time_point begin = Clock::now();
    runWorkers(sweep, workerArguments(arguments, folder), folder, jobs, totalBytes);
    if (sweep.badInput)
        return exitBadInput; // the worker said where
    const double seconds = secondsSince(begin);
    for (auto& [combination, row] : sweep.rows)
        table.rows.push_back(std::move(row));
    // A temporary folder goes unless a combination failed; the logs go with it.
    const std::string logs = (folder / "workers").string();
    const bool removing
        = options.terminalDir.empty() && !options.keep && !anyRowFailed(table) && !sweep.stopping;
    Ending ending = sweepEnding(options, sweep, first, seconds, logs, removing);
    std::string outcome;
    int status = 0;
    if (sweep.stopping) {
        status = exitStopped;
    } else if (!anyObjectMade(table)) {
        status = exitLibraryFailure;
        outcome = "no combination's object could be made; see the failures above and the logs in "
            + logs;
    } else {
        status = failedRowsStatus(table, " and the logs in " + logs, outcome);
    }
    ending.extra["status"] = status;
    ending.extra["error"] = outcome.empty() ? nlohmann::json() : nlohmann::json(outcome);
    const int written = finishTable(tableOptions(options), table, ranking, ending);
    if (removing) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    if (!outcome.empty())
        fail(outcome);
    return status != 0 ? status : written;
}

} // namespace

int runSweep(Options& options, const std::vector<std::string>& arguments)
{
    if (!options.workerRange.empty())
        return runWorker(options);
    if (!checkSweep(options))
        return 1;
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
    makeAbsolute({ &options.resultsFile, &options.chartFile, &options.reportFile,
        &options.emitSlurm, &options.library, &options.propertiesFile });
    if (!options.emitSlurm.empty())
        return emitSlurm(options, arguments, grid);
    return runGrid(options, arguments, grid, shard);
}
