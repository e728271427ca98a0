// The whole run of korvane-replay: inputs, terminal folder, library, expert,
// replay, outputs and summary.
#pragma once

#include "options.h"

// Exit statuses, for scripts.
constexpr int exitBadInput = 2;
constexpr int exitLibraryFailure = 3;
constexpr int exitStopped = 130;

// Runs the replay the options describe; returns the exit status.
int runReplay(Options& options);
