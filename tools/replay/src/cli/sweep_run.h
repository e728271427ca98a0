// A sweep's run: the grid of the options' swept inputs, or one shard of it,
// run in worker processes of one JVM each, and its table, ranking and heat
// map; or the Slurm script that runs it on a cluster; and the merge of the
// tables that shards wrote.
#pragma once

#include "options.h"
#include "results.h"
#include "sweep.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Runs the sweep that `options` (parsed from `arguments`, the command line
// without the program's name) describe; returns the exit status.
int runSweep(Options& options, const std::vector<std::string>& arguments);

// What "korvane-replay merge" is given.
struct MergeOptions {
    std::vector<std::string> files;
    Options table; // its rank, resultsFile, json and chartFile
    std::string title; // what the sweep ran over what, for the heat map
    std::string stateFile; // a search's, to join its batch's results into
};

// Adds merge's options to its subcommand.
void defineMergeOptions(CLI::App& merge, MergeOptions& options);

// Joins the shards' tables; returns the exit status.
int runMerge(MergeOptions& options);

// --- What a search shares with the sweep ---

// The grid of the --sweep inputs; false with `error`, which names the option.
bool defineGrid(const Options& options, SweepGrid& grid, std::string& error);
// What a sweep refuses before it starts (--out, standard input); the grid.
bool checkSweepOptions(const Options& options, SweepGrid& grid, std::string& error);
// The table of `grid` with the figures the options ask for, and no rows.
ResultTable emptyTable(const Options& options, const SweepGrid& grid);
// The ranking that --rank names (or the default one); said when it can't be.
bool makeRanking(const Options& options, const ResultTable& table, Ranking& ranking);
// What a sweep runs over what: "CLASS over FILE, FILE".
std::string sweepSubject(const Options& options);
// The options' files as absolute paths, for processes that run elsewhere.
void absolutePaths(Options& options);
bool writeText(const std::string& path, const std::string& text);
bool readText(const std::string& path, std::string& text);

// Where a batch stands in the whole run, for the progress bar.
struct EvaluationProgress {
    long doneBefore = 0; // combinations evaluated by earlier batches
    long total = 0; // in the whole run, as far as it is known
};

// Combinations evaluated as a sweep evaluates them: worker processes of one
// JVM each, up to ten combinations on threads side by side fed from one
// reading of the input, up to -j processes at once.
struct Evaluation {
    const Options* options = nullptr;
    std::vector<std::string> workerArguments;
    std::filesystem::path folder; // the terminal folder, the workers' in it
    long jobs = 1;
    std::uint64_t totalBytes = 0; // of the inputs, read once a combination
    EvaluationProgress progress;
    std::chrono::steady_clock::time_point begin;
    // So far, over every batch.
    long processes = 0, largestProcess = 0;
    double ticksDone = 0;
    bool stopped = false; // by a signal, or a worker that couldn't start
    bool badInput = false; // a worker found the input bad and said where
};

// Opens the inputs and the terminal folder, and the watch for Ctrl-C; 0, or
// the exit status once it has said why not.
int startEvaluation(
    Options& options, const std::vector<std::string>& arguments, Evaluation& evaluation);
// The rows of `combinations`, in their order; after a stop, those of the
// combinations that ran, each saying so.
std::vector<ResultRow> evaluate(
    Evaluation& evaluation, const SweepGrid& grid, const std::vector<long>& combinations);
// Whether any combination's object was made: a class, JVM or library that
// fails every combination alike is the tool's failure, not a result.
bool madeAnyObject(const std::vector<ResultRow>& rows);
// The summary's lines on the time and the logs, and the JSON's; removes a
// temporary terminal folder unless a row failed or the run was stopped.
std::vector<std::string> endEvaluation(
    const Evaluation& evaluation, bool anyFailed, nlohmann::json& extra);

// What a sweep, a search or a merge writes and prints at its end.
struct Ending {
    std::string subject; // "CLASS over FILES", for the heat map's title
    std::string heading; // the summary's first line
    std::vector<std::string> lines; // "name  text" lines after the best rows
    nlohmann::json extra = nlohmann::json::object(); // added to --json
    bool keepOrder = false; // the table written as it is, not best first
};

// Writes --results, --chart and the summary of `table` (ranked by the end);
// the exit status.
int finishTable(
    const Options& options, ResultTable& table, const Ranking& ranking, const Ending& ending);

// The status of a table with failed rows: 3 when every row failed, 4 when
// some did, 0 when none; `outcome` says so, with `where` to look.
int failedRowsStatus(const ResultTable& table, const std::string& where, std::string& outcome);

// finishTable for the rows `evaluation` gave, with the status they make
// (stopped, no object made, rows failed) in the JSON and said on stderr.
int finishEvaluated(const Options& options, ResultTable& table, const Ranking& ranking,
    Ending& ending, const Evaluation& evaluation);
