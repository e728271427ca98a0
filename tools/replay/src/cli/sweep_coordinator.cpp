#include "sweep_coordinator.h"

#include "cluster.h"
#include "combination_list.h"
#include "optimize_run.h"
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
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

struct Worker {
    pid_t pid = -1;
    int output = -1;
    std::string pending; // a line not yet whole
    std::vector<long> combinations; // in the order of the rows it reports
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
    std::vector<long> combinations; // to run, in their order
    size_t next = 0; // the first not yet given to a worker
    long batch = 1; // the combinations of one worker
    std::map<long, ResultRow> rows;
    std::vector<Worker> running;
    std::vector<bool> placeUsed;
    long processes = 0;
    bool stopping = false, badInput = false;
    std::uint64_t bytesDone = 0;
    long ticksDone = 0;
    bool waiting() const
    {
        return next < combinations.size();
    }
};

// Takes one line of `worker`'s: its progress, or a row of its combinations.
void take(Collecting& sweep, const Worker& worker, const std::string& line)
{
    WorkerMessage message;
    if (!parseWorkerMessage(line, message))
        return;
    const long combinations = static_cast<long>(worker.combinations.size());
    if (message.kind == WorkerMessage::Kind::progress) {
        sweep.bytesDone += message.bytes * static_cast<std::uint64_t>(combinations);
        sweep.ticksDone += message.rows * combinations;
        return;
    }
    if (std::find(worker.combinations.begin(), worker.combinations.end(), message.combination)
        == worker.combinations.end())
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
    while (!sweep.stopping && sweep.waiting() && static_cast<long>(sweep.running.size()) < jobs) {
        Worker worker;
        const size_t end
            = std::min(sweep.combinations.size(), sweep.next + static_cast<size_t>(sweep.batch));
        worker.combinations.assign(sweep.combinations.begin() + static_cast<long>(sweep.next),
            sweep.combinations.begin() + static_cast<long>(end));
        while (sweep.placeUsed[static_cast<size_t>(worker.place)])
            ++worker.place;
        std::vector<std::string> argv = arguments;
        for (const std::string& argument : { std::string("--terminal-dir"),
                 (folder / "workers" / std::to_string(worker.place + 1)).string(),
                 std::string("--sweep-worker"), combinationRuns(worker.combinations) })
            argv.push_back(argument);
        std::string error;
        if (!startWorker(argv, worker, error)) {
            fail(error);
            sweep.stopping = true;
            return;
        }
        sweep.placeUsed[static_cast<size_t>(worker.place)] = true;
        sweep.running.push_back(std::move(worker));
        sweep.next = end;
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
    for (long c : worker.combinations)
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

// The progress bar over the whole run: the batches before this one, then
// this one's rows and reading.
void showProgress(const Collecting& sweep, const Evaluation& evaluation)
{
    const EvaluationProgress& whole = evaluation.progress;
    const long count = static_cast<long>(sweep.combinations.size());
    const double total = static_cast<double>(std::max(whole.total, whole.doneBefore + count));
    const double fraction = evaluation.totalBytes == 0
        ? 0
        : (static_cast<double>(whole.doneBefore)
              + double(sweep.bytesDone) / double(evaluation.totalBytes))
            / total;
    const double elapsed = secondsSince(evaluation.begin);
    std::fprintf(stderr, "\r%s\033[K",
        sweepProgress(whole.doneBefore + static_cast<long>(sweep.rows.size()),
            static_cast<long>(total), fraction,
            elapsed > 0 ? (evaluation.ticksDone + sweep.ticksDone) / elapsed : 0,
            fraction > 0.005 ? elapsed * (1 - fraction) / fraction : -1)
            .c_str());
    std::fflush(stderr);
}

// Runs the combinations of `sweep` in workers, at most `jobs` at once,
// until each has its row or the sweep stops.
void runWorkers(Collecting& sweep, const Evaluation& evaluation)
{
    const bool progress = isatty(STDERR_FILENO) == 1 && !sweep.combinations.empty();
    Clock::time_point shown = Clock::now() - std::chrono::seconds(1); // the first at once
    while ((sweep.waiting() && !sweep.stopping) || !sweep.running.empty()) {
        startWorkers(sweep, evaluation.workerArguments, evaluation.folder, evaluation.jobs);
        pollWorkers(sweep);
        if (!sweep.stopping && stopRequested().load()) {
            sweep.stopping = true;
            for (const Worker& worker : sweep.running)
                kill(worker.pid, SIGTERM);
        }
        if (progress && secondsSince(shown) >= 0.25) {
            shown = Clock::now();
            showProgress(sweep, evaluation);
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
    return true;
}

// The workers' command line: the sweep's, without what is the sweep's or
// the search's own, and with the properties of the sweep's terminal folder,
// so that each JVM starts as the sweep's would.
std::vector<std::string> workerArguments(
    const std::vector<std::string>& arguments, const fs::path& folder)
{
    std::vector<std::string> worker = { ownProgram() };
    for (const std::string& argument : argumentsWithout(arguments,
             { "--results", "--chart", "--rank", "--shard", "--terminal-dir", "--properties",
                 "--emit-slurm", "--tasks", "--combinations", "--optimize", "--max-evaluations",
                 "--seed", "--patience", "--population", "--state", "--sweep-range" },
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

// The combinations of --combinations, said when they can't be read.
bool readListGiven(const Options& options, const SweepGrid& grid, std::vector<long>& combinations)
{
    std::ifstream in(options.combinationsFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        fail("--combinations " + options.combinationsFile + ": can't be read");
        return false;
    }
    std::string error;
    if (!readCombinationList(text.str(), options.combinationsFile, grid, combinations, error)) {
        fail("--combinations " + error);
        return false;
    }
    return true;
}

// The heading of a sweep's summary: the grid, the list and the shard it ran.
std::string sweepHeading(
    const Options& options, const SweepGrid& grid, long listed, long first, long last, bool stopped)
{
    std::string heading
        = sweepSubject(options) + ": " + std::to_string(grid.size()) + " combinations";
    if (!options.combinationsFile.empty())
        heading += ", " + std::to_string(listed) + " of them listed in " + options.combinationsFile;
    if (!options.shard.empty())
        heading += ", shard " + options.shard + " of them (" + std::to_string(first) + " to "
            + std::to_string(last) + ")";
    if (stopped)
        heading += " (stopped early)";
    return heading;
}

// Runs the combinations of `shard` (of the grid, or of the list given) in
// workers and ends with the table; returns the exit status.
int runGrid(Options& options, const std::vector<std::string>& arguments, const SweepGrid& grid,
    const std::vector<long>& listed, const Shard& shard)
{
    long first = 0, last = 0;
    shardRange(shard, static_cast<long>(listed.size()), first, last);
    // A walk-forward's shard runs its own part of a window's grid.
    if (!options.combinationRange.empty()
        && (std::sscanf(options.combinationRange.c_str(), "%ld:%ld", &first, &last) != 2
            || first < 1 || last > static_cast<long>(listed.size()) || first > last + 1)) {
        fail("--sweep-range " + options.combinationRange + ": no range of the grid");
        return 1;
    }
    const std::vector<long> combinations(listed.begin() + (first - 1), listed.begin() + last);
    ResultTable table = emptyTable(options, grid);
    Ranking ranking;
    if (!makeRanking(options.rank, table, ranking))
        return 1;
    Evaluation evaluation;
    if (const int status = startEvaluation(options, arguments, evaluation); status != 0)
        return status;
    evaluation.progress = { 0, static_cast<long>(combinations.size()) };
    table.rows = evaluate(evaluation, grid, combinations);
    if (evaluation.badInput)
        return exitBadInput; // the worker said where
    Ending ending;
    ending.subject = sweepSubject(options);
    ending.heading = sweepHeading(
        options, grid, static_cast<long>(listed.size()), first, last, evaluation.stopped);
    ending.extra = { { "class", options.className }, { "files", options.files },
        { "timeframe", options.timeframe },
        { "shard",
            options.shard.empty() ? nlohmann::json(nullptr) : nlohmann::json(options.shard) } };
    ending.lines = endEvaluation(evaluation, anyRowFailed(table), ending.extra);
    if (!options.resultsFile.empty())
        ending.lines.insert(ending.lines.begin() + 1, "results       " + options.resultsFile);
    return finishEvaluated(options, table, ranking, ending, evaluation);
}

} // namespace

bool checkSweepOptions(const Options& options, SweepGrid& grid, std::string& error)
{
    if (!options.outFile.empty() || !options.tradesFile.empty()) {
        error = std::string(options.outFile.empty() ? "--trades" : "--out")
            + " is for one run; a sweep writes its table with --results";
        return false;
    }
    for (const std::string& file : options.files)
        if (file == "-") {
            error = "a sweep reads its input in each of its processes: give a file, not "
                    "standard input";
            return false;
        }
    return defineGrid(options, grid, error);
}

ResultTable emptyTable(const Options& options, const SweepGrid& grid)
{
    ResultTable table;
    table.combinations = grid.size();
    for (const SweepAxis& axis : grid.axes())
        table.inputColumns.push_back(axis.column());
    table.figureColumns = rowColumns(options);
    return table;
}

int startEvaluation(
    Options& options, const std::vector<std::string>& arguments, Evaluation& evaluation)
{
    evaluation.options = &options;
    if (!measureInputs(options, evaluation.totalBytes))
        return exitBadInput;
    std::string error;
    if (!prepareTerminal(terminalSettings(options), evaluation.folder, error)) {
        fail(error);
        return 1;
    }
    evaluation.jobs = options.jobs > 0 ? options.jobs : availableCores();
    evaluation.workerArguments = workerArguments(arguments, evaluation.folder);
    // The sweep makes no calls into experts: a signal stops the workers, and
    // the sweep ends once they have.
    if (!watchForStop(stopGrace, [](const std::string&) {}) || !callsFinished()) {
        fail("can't start the thread that waits for Ctrl-C");
        return 1;
    }
    evaluation.begin = Clock::now();
    return 0;
}

std::vector<ResultRow> evaluate(
    Evaluation& evaluation, const SweepGrid& grid, const std::vector<long>& combinations)
{
    Collecting sweep(grid, rowColumns(*evaluation.options).size());
    sweep.combinations = combinations;
    const long count = static_cast<long>(combinations.size());
    // The combinations spread evenly over as few processes as the JVM's
    // slots allow: each process starts a JVM and reads the input once for
    // all of its combinations, and their threads keep the cores busy. Many
    // small processes spend their time on those instead.
    const long processes = processesFor(count);
    sweep.batch = std::max(1L, (count + processes - 1) / processes);
    sweep.placeUsed.assign(static_cast<size_t>(evaluation.jobs) + 1, false);
    runWorkers(sweep, evaluation);
    evaluation.processes += sweep.processes;
    evaluation.largestProcess = std::max(evaluation.largestProcess, std::min(sweep.batch, count));
    evaluation.ticksDone += static_cast<double>(sweep.ticksDone);
    evaluation.stopped = evaluation.stopped || sweep.stopping;
    evaluation.badInput = evaluation.badInput || sweep.badInput;
    std::vector<ResultRow> rows;
    for (long combination : combinations)
        if (auto row = sweep.rows.find(combination); row != sweep.rows.end())
            rows.push_back(std::move(row->second));
    return rows;
}

std::vector<std::string> endEvaluation(
    const Evaluation& evaluation, bool anyFailed, nlohmann::json& extra)
{
    const double seconds = secondsSince(evaluation.begin);
    const double speed = seconds > 0 ? evaluation.ticksDone / seconds : 0;
    // A temporary folder goes unless a combination failed; the logs go with it.
    const std::string logs = (evaluation.folder / "workers").string();
    const Options& options = *evaluation.options;
    const bool removing
        = options.terminalDir.empty() && !options.keep && !anyFailed && !evaluation.stopped;
    extra["seconds"] = seconds;
    extra["ticksPerSecond"] = speed;
    extra["processes"] = evaluation.processes;
    extra["stopped"] = evaluation.stopped;
    extra["logs"] = removing ? nlohmann::json(nullptr) : nlohmann::json(logs);
    if (removing) {
        std::error_code ignored;
        fs::remove_all(evaluation.folder, ignored);
    }
    char timing[160];
    std::snprintf(timing, sizeof timing,
        "time          %.3f s in %ld process%s of up to %ld combination%s, %.0f ticks/s in all",
        seconds, evaluation.processes, evaluation.processes == 1 ? "" : "es",
        evaluation.largestProcess, evaluation.largestProcess == 1 ? "" : "s", speed);
    return { timing,
        removing ? "logs          removed with the temporary terminal folder (--keep keeps them)"
                 : "logs          " + logs };
}

int finishEvaluated(const Options& options, ResultTable& table, const Ranking& ranking,
    Ending& ending, const Evaluation& evaluation)
{
    int status = 0;
    std::string outcome;
    const std::string logs = (evaluation.folder / "workers").string();
    if (evaluation.stopped) {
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
    if (!outcome.empty())
        fail(outcome);
    return status != 0 ? status : written;
}

int runSweep(Options& options, const std::vector<std::string>& given)
{
    if (!options.workerRange.empty())
        return runWorker(options);
    if (options.optimize != "grid")
        return runOptimization(options, given);
    if (!checkSweep(options))
        return 1;
    std::vector<std::string> arguments = given;
    rankReadProperty(options, arguments);
    SweepGrid grid;
    Shard shard;
    std::string error;
    if (!checkSweepOptions(options, grid, error)
        || (!options.shard.empty() && !parseShard(options.shard, shard, error))) {
        fail(error.rfind("--", 0) == 0 || error.rfind("a sweep", 0) == 0 ? error
                                                                         : "--shard " + error);
        return 1;
    }
    Millis from, to;
    if (!dataPart(options, from, to, error)) {
        fail(error);
        return 1;
    }
    makeAbsolute({ &options.resultsFile, &options.chartFile, &options.reportFile,
        &options.emitSlurm, &options.library, &options.propertiesFile, &options.combinationsFile,
        &options.stateFile });
    // The combinations to run: the grid's, or those of a list a search gave.
    std::vector<long> listed;
    if (!options.combinationsFile.empty()) {
        if (!readListGiven(options, grid, listed))
            return exitBadInput;
    } else
        for (long c = 1; c <= grid.size(); ++c)
            listed.push_back(c);
    if (!options.emitSlurm.empty())
        return emitSlurm(options, arguments, static_cast<long>(listed.size()));
    return runGrid(options, arguments, grid, listed, shard);
}
