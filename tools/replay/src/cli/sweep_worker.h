// A sweep's worker process (--sweep-worker FIRST:LAST, which the sweep gives
// it): one JVM, its combinations side by side on threads of their own, fed
// from one reading of the input, each one's row told to the sweep through
// standard output.
#pragma once

#include "options.h"

// Runs the combinations of `options.workerRange`; returns the exit status.
int runWorker(Options& options);
