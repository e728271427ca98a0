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
constexpr int exitBadInput = 2;
constexpr int exitLibraryFailure = 3;
constexpr int exitFailedCalls = 4;
constexpr int exitStopped = 130;

// Says `message` on stderr as the tool's line: "korvane-replay: message".
void fail(const std::string& message);

// Seconds from `start` until now.
double secondsSince(std::chrono::steady_clock::time_point start);

// Runs the replay the options describe; returns the exit status.
int runReplay(Options& options);
