// The whole run of korvane-replay: inputs, terminal folder, library, expert,
// replay, outputs and summary.
#pragma once

#include "input.h"
#include "options.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Exit statuses, for scripts.
constexpr int exitBadOptions = 1;
constexpr int exitBadInput = 2;
constexpr int exitLibraryFailure = 3;
constexpr int exitFailedCalls = 4;
constexpr int exitStopped = 130;

// Says what went wrong on stderr as the tool's line: "korvane-replay:
// message"; the first is the run's error in --json.
void fail(const std::string& message);
// Says something that is no failure the same way ("reading x.csv as ...").
void note(const std::string& message);
// The first failure said, "" when none.
const std::string& firstFailure();

// Seconds from `start` until now.
double secondsSince(std::chrono::steady_clock::time_point start);

// Runs the replay the options describe; returns the exit status.
int runReplay(Options& options);
