/*
 * Searches a sweep's grid for its best combination, in one process or in waves. runOptimization
 * takes a batch from Optimization, evaluates it, records the rows and repeats until a batch comes
 * back empty. In waves, runOptimizeStep rebuilds the search by replaying the rows in the state
 * file, then saves and writes the next batch; mergeIntoState adds the shards' rows for that batch
 * and clears it. The state file links the two, so a merge needs a step before it. With
 * --emit-slurm, only a script for such waves is written.
 */
#include "optimize_run.h"

#include "cluster.h"
#include "combination_list.h"
#include "optimization.h"
#include "process.h"
#include "run.h"
#include "running.h"
#include "search_slurm.h"
#include "search_state.h"
#include "sweep_coordinator.h"
#include "sweep_table.h"
#include "sweeping.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads the whole file, byte for byte. An empty file counts as read.
bool readText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    text = read.str();
    // The answer comes from in, not from read: copying nothing out of an empty file sets the
    // failure bit on read, though the file was opened without trouble.
    return static_cast<bool>(in);
}

// The direction suffix of a --rank ("" when none) and the column before it.
std::string splitDirection(std::string& column)
{
    // "Balance:asc" leaves "Balance" in column and returns ":asc". The suffix must be shorter than
    // the text, so a bare ":asc" stays a column's name.
    for (const std::string suffix : { ":asc", ":desc" })
        if (column.size() > suffix.size()
            && column.compare(column.size() - suffix.size(), suffix.size(), suffix) == 0) {
            column.resize(column.size() - suffix.size());
            return suffix;
        }
    return "";
}

// True when a sweep begins with the column's name and an equals sign. With "int:FastPeriod=3:30"
// swept, "int:FastPeriod" matches but "int:Fast" doesn't.
bool sweptColumn(const std::vector<std::string>& sweeps, const std::string& column)
{
    for (const std::string& sweep : sweeps)
        if (sweep.rfind(column + "=", 0) == 0)
            return true;
    return false;
}

// Used by the search in one process and by the first step of one in waves, so both refuse a method
// with the same message. Limits are passed on as given, 0 included.
bool searchSettings(const Options& options, SearchSettings& settings)
{
    if (!parseSearchMethod(options.optimize, settings.method)) {
        fail("--optimize " + options.optimize + ": a search is genetic, de or cmaes");
        return false;
    }
    settings.seed = options.seed;
    settings.maxEvaluations = options.maxEvaluations;
    settings.patience = options.patience;
    settings.population = options.population;
    return true;
}

// The search gets only the number of values on each axis; the values themselves stay with the
// grid.
std::vector<long> axisSizes(const SweepGrid& grid)
{
    std::vector<long> sizes;
    for (const SweepAxis& axis : grid.axes())
        sizes.push_back(static_cast<long>(axis.values.size()));
    return sizes;
}

// The generation stands in a row's first figure, where mergeIntoState puts it too. A row without
// figures counts as generation 0.
long generationOf(const ResultRow& row)
{
    return row.figures.empty() ? 0 : std::atol(row.figures[0].c_str());
}

// The summary's lines on the search: how it ended, and the best.
std::vector<std::string> searchLines(
    const ResultTable& table, const Ranking& ranking, const std::string& ended)
{
    std::vector<std::string> lines;
    if (!ended.empty())
        lines.push_back("ended         at " + ended);
    // Evaluations count from 1, so that 0 can mean that no row has a value to rank.
    const long best = bestEvaluation(table, ranking);
    if (best == 0) {
        lines.push_back("best          none: no combination has a " + ranking.name);
        return lines;
    }
    const ResultRow& row = table.rows[static_cast<size_t>(best - 1)];
    std::string inputs;
    for (size_t i = 0; i < row.inputs.size(); ++i)
        inputs += (i == 0 ? "" : " ") + columnName(table.inputColumns[i]) + "=" + row.inputs[i];
    lines.push_back("best          " + inputs + ", " + ranking.name + " "
        + rankedValue(row, ranking) + ", found at evaluation " + std::to_string(best) + " of "
        + std::to_string(table.rows.size()) + " (generation " + std::to_string(generationOf(row))
        + ")");
    return lines;
}

// With no best or no end yet, the JSON holds null in that place instead of leaving the key out.
nlohmann::json searchJson(const ResultTable& table, const Ranking& ranking,
    const SearchSettings& settings, const std::string& ended)
{
    const long best = bestEvaluation(table, ranking);
    // "best" is the combination's number in the grid, while "bestFoundAfter" is its place in the
    // order of evaluation. Combination 812 evaluated as the 37th gives 812 and 37.
    return { { "method", searchMethodName(settings.method) }, { "seed", settings.seed },
        { "evaluations", table.rows.size() },
        { "generations", table.rows.empty() ? 0 : generationOf(table.rows.back()) + 1 },
        { "best",
            best == 0 ? nlohmann::json(nullptr)
                      : nlohmann::json(table.rows[best - 1].combination) },
        { "bestFoundAfter", best },
        { "ended", ended.empty() ? nlohmann::json(nullptr) : nlohmann::json(ended) } };
}

std::string searchHeading(
    const std::string& subject, const SearchSettings& settings, const ResultTable& table)
{
    // Rows stand in the order of evaluation, so the last one has the highest generation.
    // Generations count from 0: a last row of generation 4 means 5 of them.
    const long generations = table.rows.empty() ? 0 : generationOf(table.rows.back()) + 1;
    return subject + ": " + searchMethodName(settings.method) + " search over "
        + std::to_string(table.combinations) + " combinations, " + std::to_string(table.rows.size())
        + " evaluated in " + std::to_string(generations) + " generation"
        + (generations == 1 ? "" : "s");
}

// Writes the script and evaluates nothing. Both files are required because each wave is a process
// of its own and hands its results on through them.
int emitSearchSlurm(const Options& options, const std::vector<std::string>& arguments)
{
    if (options.resultsFile.empty() || options.stateFile.empty()) {
        fail("--emit-slurm with --optimize needs --state FILE, the search's state between its "
             "waves, and --results FILE, where each wave's merge writes the table");
        return 1;
    }
    SlurmSearch search;
    search.tool = ownProgram();
    search.folder = fs::current_path().string();
    search.state = options.stateFile;
    search.results = options.resultsFile;
    search.cpusPerTask = options.jobs;
    // A shard gets the user's command line less what steers the search or names the outputs. A
    // --get that rankReadProperty added stays in, so that the shards' results have the column to
    // rank by.
    search.shardArguments = argumentsWithout(arguments,
        { "--emit-slurm", "--tasks", "--results", "--chart", "--report", "--shard",
            "--terminal-dir", "--optimize", "--max-evaluations", "--seed", "--patience",
            "--population", "--state", "--rank" },
        { "--json" });
    // The rank has been through rankReadProperty by now and may have lost its type;
    // stateFromOptions takes a name without a colon as it is.
    search.stepArguments = { "--optimize", options.optimize, "--seed", std::to_string(options.seed),
        "--rank", options.rank };
    for (const std::string& sweep : options.sweeps)
        for (const std::string& word : { std::string("--sweep"), sweep })
            search.stepArguments.push_back(word);
    // A limit of 0 is left out, as optimize-step takes only positive numbers for these options and
    // would refuse it.
    const std::pair<const char*, long> limits[] = { { "--max-evaluations", options.maxEvaluations },
        { "--patience", options.patience }, { "--population", options.population } };
    for (const auto& [name, value] : limits)
        if (value > 0)
            for (const std::string& word : { std::string(name), std::to_string(value) })
                search.stepArguments.push_back(word);
    search.mergeArguments = { "--title", sweepSubject(options) };
    if (!options.chartFile.empty())
        for (const std::string& word : { std::string("--chart"), options.chartFile })
            search.mergeArguments.push_back(word);
    search.maxTasks = options.slurmTasks;
    if (!writeText(options.emitSlurm, searchSlurmScript(search))) {
        fail("--emit-slurm " + options.emitSlurm + ": can't be written");
        return 1;
    }
    std::printf("korvane-replay: %s runs the search in waves of Slurm jobs, each a batch's shards "
                "and their merge into %s, the table in %s; submit the first with: bash %s\n",
        options.emitSlurm.c_str(), options.stateFile.c_str(), options.resultsFile.c_str(),
        shellWord(options.emitSlurm).c_str());
    return 0;
}

} // namespace

// Lets --rank name a property that the run wasn't asked to read. "double:TesterCriterion:asc" adds
// "--get double:TesterCriterion" and leaves "TesterCriterion:asc" as the rank. A swept property
// keeps its type and name, and a rank with an unknown type before the colon is left alone.
void rankReadProperty(Options& options, std::vector<std::string>& arguments)
{
    std::string column = options.rank;
    const std::string direction = splitDirection(column);
    const size_t colon = column.find(':');
    if (colon == std::string::npos || sweptColumn(options.sweeps, column))
        return;
    const std::string type = column.substr(0, colon), name = column.substr(colon + 1);
    for (PropertyType candidate :
        { PropertyType::integer, PropertyType::real, PropertyType::text, PropertyType::boolean })
        if (type == typeName(candidate)) {
            // Only the name is compared, so a property that is already read isn't asked for twice.
            const bool read = std::any_of(options.reads.begin(), options.reads.end(),
                [&](const Property& property) { return property.name == name; });
            if (!read) {
                // Both lists need the entry: options serve this process, while arguments go on to
                // startEvaluation or into the Slurm script.
                options.reads.push_back({ candidate, name, "" });
                arguments.push_back("--get");
                arguments.push_back(column);
            }
            options.rank = name + direction;
        }
}

int runOptimization(Options& options, const std::vector<std::string>& given)
{
    // A copy, as rankReadProperty may add to the arguments. It must run before anything below uses
    // options.rank or the arguments.
    std::vector<std::string> arguments = given;
    rankReadProperty(options, arguments);
    SearchSettings settings;
    if (!searchSettings(options, settings))
        return 1;
    if (!options.shard.empty() || !options.combinationsFile.empty()) {
        fail(std::string(options.shard.empty() ? "--combinations" : "--shard")
            + " is for a sweep's share of a batch: --optimize chooses its own batches (in "
              "waves, optimize-step writes each)");
        return 1;
    }
    SweepGrid grid;
    std::string error;
    if (!checkSweepOptions(options, grid, error)) {
        fail(error);
        return 1;
    }
    // This comes before the script is written and the evaluation starts, so both work with the
    // changed paths.
    makeAbsolute({ &options.resultsFile, &options.chartFile, &options.reportFile,
        &options.emitSlurm, &options.library, &options.propertiesFile, &options.stateFile });
    if (!options.emitSlurm.empty())
        return emitSearchSlurm(options, arguments);
    ResultTable table = searchTable(emptyTable(options, grid));
    // The criterion is checked against the table's columns first, so a wrong --rank is told before
    // anything is evaluated.
    Ranking ranking;
    if (!makeRanking(options.rank, table, ranking))
        return 1;
    Optimization optimization;
    if (!optimization.start(axisSizes(grid), table, settings, ranking, error)) {
        fail("--optimize " + options.optimize + ": " + error);
        return 1;
    }
    // Started only once grid, ranking and search have been accepted; a search refused above has no
    // evaluation to end.
    Evaluation evaluation;
    if (const int status = startEvaluation(options, arguments, evaluation); status != 0)
        return status;
    // This total is only for showing progress. With --max-evaluations 500 on a grid of 200
    // combinations it is 200.
    const long total = settings.maxEvaluations > 0 ? std::min(settings.maxEvaluations, grid.size())
                                                   : grid.size();
    // A new batch is asked for only after the last one's rows are recorded, since the search
    // chooses by them. An empty batch means that it is over.
    for (std::vector<long> batch = optimization.next(); !batch.empty();
         batch = optimization.next()) {
        evaluation.progress = { static_cast<long>(optimization.table().rows.size()), total };
        std::vector<ResultRow> rows = evaluate(evaluation, grid, batch);
        // Bad input leaves at once, without a table. A stop goes on to the summary instead.
        if (evaluation.badInput)
            return exitBadInput; // the worker said where
        // Recorded before the test for a stop, so that the rows a stopped batch did deliver are
        // kept.
        optimization.record(std::move(rows));
        if (evaluation.stopped)
            break;
    }
    if (optimization.end() == SearchEnd::failed) {
        fail("--optimize " + options.optimize + ": the search failed");
        return 1;
    }
    table = optimization.table();
    // A stop comes from outside the search, so optimization.end() has no fitting reason for it and
    // the text is given here.
    const std::string ended = evaluation.stopped ? "a stop, its results so far kept"
                                                 : searchEndText(optimization.end(), settings);
    Ending ending;
    // The summary names the best by its place, evaluation 37 being row 37, so the rows must stay
    // in the order of evaluation and not be sorted by rank.
    ending.keepOrder = true;
    ending.subject = sweepSubject(options);
    ending.heading = searchHeading(ending.subject, settings, table)
        + (evaluation.stopped ? " (stopped early)" : "");
    ending.lines = searchLines(table, ranking, ended);
    bool anyFailed = false;
    for (const ResultRow& row : table.rows)
        anyFailed = anyFailed || !row.error.empty();
    ending.extra = { { "class", options.className }, { "files", options.files },
        { "timeframe", options.timeframe },
        { "search", searchJson(table, ranking, settings, ended) } };
    // This call takes ending.extra, so it must follow the assignment above, which would replace
    // anything already in it. Two of the lines it returns are used, one on each side of the
    // results file's.
    const std::vector<std::string> timing = endEvaluation(evaluation, anyFailed, ending.extra);
    ending.lines.push_back(timing[0]);
    if (!options.resultsFile.empty())
        ending.lines.push_back("results       " + options.resultsFile);
    ending.lines.push_back(timing[1]);
    return finishEvaluated(options, table, ranking, ending, evaluation);
}

// --- In waves: optimize-step and merge --state ---

void defineStepOptions(CLI::App& step, StepOptions& options)
{
    // CLI11 keeps references to the fields bound below and fills them when it parses, so options
    // must outlive the parsing.
    step.description(
        "Writes the next batch of a search run in waves: the combinations to evaluate, as a "
        "sweep's --combinations takes them, from the search's state and the results merged "
        "into it so far (korvane-replay merge --state). The first step names the search; "
        "once the search is over, it writes no batch and says why.");
    step.add_option("--state", options.stateFile,
            "The search's state, made by the first step, e.g. --state search.json")
        ->required();
    step.add_option("--batch", options.batchFile,
        "Where to write the batch, e.g. --batch batch.csv; STATE.batch.csv by default");
    Options& search = options.search;
    // Set before the option is added, because capture_default_str takes the value the field has at
    // that moment for the help text.
    search.optimize = "genetic";
    step.add_option("--optimize", search.optimize, "The method: genetic, de or cmaes")
        ->check(CLI::IsMember({ "genetic", "de", "cmaes" }))
        ->capture_default_str();
    // Without allow_extra_args(false), an option bound to a vector would also take the words after
    // its value. This way each --sweep takes one, and several axes need several --sweep.
    step.add_option("--sweep", search.sweeps,
            "The grid, as the sweep's --sweep, e.g. --sweep int:FastPeriod=3:30")
        ->type_name("TYPE:NAME=VALUES")
        ->allow_extra_args(false);
    step.add_option("--rank", search.rank,
        "The criterion, a column of the shards' results, :asc to minimise, e.g. --rank "
        "double:TesterCriterion");
    step.add_option("--seed", search.seed, "Seeds the search, e.g. --seed 7")
        ->capture_default_str();
    step.add_option("--max-evaluations", search.maxEvaluations, "Ends the search after that many")
        ->check(CLI::PositiveNumber);
    step.add_option("--patience", search.patience,
            "Ends it when that many generations in a row find nothing better")
        ->check(CLI::PositiveNumber);
    step.add_option("--population", search.population, "The search's population")
        ->check(CLI::PositiveNumber);
}

namespace {

// The state that the first step's options describe.
bool stateFromOptions(const Options& options, SearchState& state)
{
    if (!searchSettings(options, state.settings))
        return false;
    SweepGrid grid;
    std::string error;
    if (!defineGrid(options, grid, error)) {
        fail(error);
        return false;
    }
    // The criterion is kept in the state, where later steps and merges read it, so it can't be
    // left for them to give.
    if (options.rank.empty()) {
        fail("the first step names the criterion: --rank COLUMN of the shards' results, e.g. "
             "--rank double:TesterCriterion");
        return false;
    }
    // A property's TYPE:NAME is its column's NAME in the shards' results.
    std::string column = options.rank;
    const std::string direction = splitDirection(column);
    const size_t colon = column.find(':');
    // "double:TesterCriterion:asc" is kept as "TesterCriterion:asc". A swept "int:FastPeriod"
    // stays whole, and a rank without a colon is taken as it is, direction included.
    state.rank = colon == std::string::npos || sweptColumn(options.sweeps, column)
        ? options.rank
        : column.substr(colon + 1) + direction;
    // The table starts with the grid's size and input columns but no figure columns; those come
    // with the first merge, and stateRanking takes their absence as the sign that none has
    // happened.
    state.axes = grid.axes();
    state.table.combinations = grid.size();
    for (const SweepAxis& axis : grid.axes())
        state.table.inputColumns.push_back(axis.column());
    return true;
}

bool loadState(const std::string& path, SearchState& state)
{
    std::string text, error;
    if (!readText(path, text)) {
        fail(path + ": can't be read");
        return false;
    }
    if (!readSearchState(text, path, state, error)) {
        fail(error);
        return false;
    }
    return true;
}

bool saveState(const std::string& path, const SearchState& state)
{
    // Written beside and then renamed over, so that a step cut short leaves
    // the state as it was.
    const std::string written = path + ".new";
    if (!writeText(written, searchStateJson(state))) {
        fail(written + ": can't be written");
        return false;
    }
    std::error_code failure;
    // The new file lies in the same folder, so the rename stays within one file system, where it
    // replaces the old state in one go.
    fs::rename(written, path, failure);
    if (failure) {
        fail(path + ": can't be replaced: " + failure.message());
        return false;
    }
    return true;
}

// The criterion against the state's columns; before the first merge, when
// it has none, only its direction.
bool stateRanking(const SearchState& state, Ranking& ranking)
{
    // The names of the figures aren't known before the first merge, so a misspelt criterion passes
    // here and is refused when that merge calls this again.
    if (state.table.figureColumns.empty()) {
        std::string column = state.rank;
        ranking.ascending = splitDirection(column) == ":asc";
        ranking.name = column;
        return true;
    }
    std::string error;
    if (!parseRanking(state.rank, state.table, ranking, error)) {
        fail(error);
        return false;
    }
    return true;
}

std::string defaultBatchFile(const std::string& state)
{
    // Only the last extension is replaced: "runs/search.json" gives "runs/search.batch.csv".
    const fs::path path(state);
    return (path.parent_path() / path.stem()).string() + ".batch.csv";
}

} // namespace

int runOptimizeStep(StepOptions& step)
{
    // Whether the options name a search is decided by --sweep alone. Without it the other search
    // options aren't looked at, and the state decides.
    const bool named = !step.search.sweeps.empty();
    SearchState given, state;
    if (named && !stateFromOptions(step.search, given))
        return 1;
    std::error_code unknown;
    if (fs::exists(step.stateFile, unknown)) {
        if (!loadState(step.stateFile, state))
            return exitBadInput;
        // Options repeated on a later step must describe the same search, as the rows in the state
        // were chosen under its settings.
        if (named && !sameSearch(given, state)) {
            fail(step.stateFile
                + " is the state of another search than the options given "
                  "(method, seed, limits, criterion or grid): remove it to start "
                  "this one");
            return 1;
        }
    } else if (!named) {
        fail(step.stateFile
            + ": no such state; the first step names the search, e.g. "
              "--optimize genetic --sweep int:A=1:20 --rank double:TesterCriterion");
        return 1;
    } else {
        state = given;
    }
    SweepGrid grid;
    std::string error;
    Ranking ranking;
    Optimization optimization;
    // The order matters: the axis sizes need the defined grid, the start needs the ranking, and
    // the replay needs a started search. The first failure skips the rest.
    if (!grid.define(state.axes, error) || !stateRanking(state, ranking)
        || !optimization.start(axisSizes(grid), state.table, state.settings, ranking, error)
        || !optimization.replay(state.table.rows, error)) {
        // stateRanking tells its own failure and leaves error empty, so nothing is printed a
        // second time.
        if (!error.empty())
            fail(step.stateFile + ": " + error);
        return 1;
    }
    // After the replay the search stands where the recorded rows leave it, and this is the batch
    // that follows them. It replaces any batch in the state that was never merged.
    state.batch = optimization.next();
    state.batchGeneration = optimization.generation();
    const std::string batchFile
        = step.batchFile.empty() ? defaultBatchFile(step.stateFile) : step.batchFile;
    // Saved before the batch file is written, so the state already knows a batch by the time
    // shards can find it. An empty batch is saved too, and a merge after the end is then refused.
    if (!saveState(step.stateFile, state))
        return 1;
    if (state.batch.empty()) {
        // Removes the batch of an earlier step, which could otherwise be taken for a new one. It
        // doesn't matter if there is none.
        fs::remove(batchFile, unknown);
        std::printf("korvane-replay: the search is over, at %s, after %zu evaluations; no batch "
                    "written\n",
            searchEndText(optimization.end(), state.settings).c_str(), state.table.rows.size());
        // A search that has run its course is a success; only one that failed gives 1.
        return optimization.end() == SearchEnd::failed ? 1 : 0;
    }
    if (!writeText(batchFile, combinationListCsv(grid, state.batch))) {
        fail("--batch " + batchFile + ": can't be written");
        return 1;
    }
    std::printf("korvane-replay: generation %ld: %zu combinations to evaluate in %s (%zu "
                "evaluated so far); run them with --combinations %s, then merge --state %s\n",
        state.batchGeneration, state.batch.size(), batchFile.c_str(), state.table.rows.size(),
        shellWord(batchFile).c_str(), shellWord(step.stateFile).c_str());
    return 0;
}

namespace {

// The shards' rows, exactly the batch's combinations once each, in the
// batch's order; false once it has said why not.
bool batchRows(const SearchState& state, const std::vector<std::string>& files,
    std::vector<std::string>& figureColumns, std::vector<ResultRow>& rows)
{
    // Keyed by combination, because shards may come in any order and each combination may appear
    // only once.
    std::map<long, ResultRow> found;
    for (const std::string& file : files) {
        std::string text, error;
        ResultTable part;
        if (!readText(file, text) || !readResultsCsv(text, file, part, error)) {
            fail(error.empty() ? file + ": can't be read" : error);
            return false;
        }
        // A shard without rows is held only to the input columns, not to the number of
        // combinations.
        if (part.inputColumns != state.table.inputColumns
            || (!part.rows.empty() && part.combinations != state.table.combinations)) {
            fail(file + ": the results of another grid than the search's");
            return false;
        }
        // The first file is told by its address, as there are no columns to compare with until it
        // has been read.
        if (&file != &files.front() && part.figureColumns != figureColumns) {
            fail(file + ": other columns than " + files.front() + "'s");
            return false;
        }
        figureColumns = part.figureColumns;
        for (ResultRow& row : part.rows) {
            // Copied out because the row is moved on the next line, while the message still needs
            // the number.
            const long combination = row.combination;
            if (!found.emplace(combination, std::move(row)).second) {
                fail("combination " + std::to_string(combination)
                    + " is in more than one of the results");
                return false;
            }
        }
    }
    // Takes the rows in the batch's order and removes each from the map: for a batch of 7 and 3,
    // row 7 comes first though the map holds 3 first. The next step replays the rows in the order
    // stored here. Whatever is left in the map afterwards doesn't belong to the batch.
    for (long combination : state.batch) {
        auto row = found.find(combination);
        if (row == found.end()) {
            fail("combination " + std::to_string(combination)
                + " of the batch is in none of "
                  "the results: a shard is missing");
            return false;
        }
        rows.push_back(std::move(row->second));
        found.erase(row);
    }
    if (!found.empty()) {
        fail("combination " + std::to_string(found.begin()->first)
            + " is not in the batch: results of another batch");
        return false;
    }
    return true;
}

} // namespace

int mergeIntoState(const std::string& stateFile, const MergeOptions& merge)
{
    SearchState state;
    if (!loadState(stateFile, state))
        return exitBadInput;
    // A merge clears the batch, so merging the same results a second time ends here instead of
    // doubling their rows.
    if (state.batch.empty()) {
        fail(stateFile + " has no batch to merge: optimize-step writes the next one");
        return 1;
    }
    std::vector<std::string> figureColumns;
    std::vector<ResultRow> rows;
    if (!batchRows(state, merge.files, figureColumns, rows))
        return exitBadInput;
    // The generation goes in front, where generationOf looks for it. It must be added before the
    // comparison below, as the columns stored by earlier merges include it.
    figureColumns.insert(figureColumns.begin(), generationColumn);
    if (!state.table.figureColumns.empty() && state.table.figureColumns != figureColumns) {
        fail("the results have other columns than those merged before");
        return exitBadInput;
    }
    // Must be set before stateRanking, which checks the criterion's name only when there are
    // figure columns.
    state.table.figureColumns = figureColumns;
    Ranking ranking;
    // Nothing has been saved yet, so a criterion that the results don't have leaves the state file
    // and its batch as they were.
    if (!stateRanking(state, ranking))
        return 1;
    for (ResultRow& row : rows) {
        // Keeps the figures in line with the columns, which got the generation in front as well.
        row.figures.insert(row.figures.begin(), std::to_string(state.batchGeneration));
        state.table.rows.push_back(std::move(row));
    }
    // The new rows and the emptied batch are saved together, so the file never holds rows whose
    // batch still waits to be merged.
    state.batch.clear();
    // The state is saved before the table is written. If the table fails after this, the merge
    // still counts and can't be repeated.
    if (!saveState(stateFile, state))
        return 1;
    ResultTable table = state.table;
    Ending ending;
    ending.keepOrder = true;
    ending.subject = merge.title;
    ending.heading = searchHeading("search " + stateFile, state.settings, table);
    // No end is given, because a merge doesn't ask the search whether it is over; the next step
    // finds that out.
    ending.lines = searchLines(table, ranking, "");
    if (!merge.table.resultsFile.empty())
        ending.lines.push_back("results       " + merge.table.resultsFile);
    std::string outcome;
    const int status = failedRowsStatus(table, "", outcome);
    ending.extra = { { "files", merge.files },
        { "search", searchJson(table, ranking, state.settings, "") }, { "status", status },
        { "error", outcome.empty() ? nlohmann::json() : nlohmann::json(outcome) } };
    // Failed rows don't keep the table from being written, but their status goes before that of
    // writing it.
    const int written = finishTable(merge.table, table, ranking, ending);
    if (!outcome.empty())
        fail(outcome);
    return status != 0 ? status : written;
}
