// A sweep's run: the grid of the options' swept inputs, one shard of it or
// the combinations a list names, run in worker processes of one JVM each,
// their rows collected into the table, ranked, written and summed up; or the
// Slurm script that runs it on a cluster. A search evaluates its batches
// the same way, through the evaluation below.
#pragma once

#include "options.h"
#include "results.h"
#include "sweep.h"
#include "table_summary.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Runs the sweep that `options` (parsed from `arguments`, the command line
// without the program's name) describe, or its worker, or a search;
// returns the exit status.
int runSweep(Options& options, const std::vector<std::string>& arguments);

// What a sweep refuses before it starts (--out, standard input), then the
// grid; false with `error`, which names the option.
bool checkSweepOptions(const Options& options, SweepGrid& grid, std::string& error);
// The table of `grid` with the figures the options ask for, and no rows.
ResultTable emptyTable(const Options& options, const SweepGrid& grid);

// Where a batch stands in the whole run, for the progress bar.
struct EvaluationProgress {
    long doneBefore = 0; // combinations evaluated by earlier batches
    long total = 0; // in the whole run, as far as it is known
};

// Combinations evaluated as a sweep evaluates them: worker processes of one
// JVM each, up to a JVM's client slots of combinations on threads side by
// side fed from one reading of the input, up to -j processes at once.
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
// The summary's lines on the time and the logs, and the JSON's; removes a
// temporary terminal folder unless a row failed or the run was stopped.
std::vector<std::string> endEvaluation(
    const Evaluation& evaluation, bool anyFailed, nlohmann::json& extra);
// finishTable for the rows `evaluation` gave, with the status they make
// (stopped, no object made, rows failed) in the JSON and said on stderr.
int finishEvaluated(const Options& options, ResultTable& table, const Ranking& ranking,
    Ending& ending, const Evaluation& evaluation);
