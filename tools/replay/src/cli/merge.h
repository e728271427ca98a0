// "korvane-replay merge": the tables that a sweep's shards wrote, joined
// into the table of the whole sweep, ranked as one run of it would give.
#pragma once

#include "options.h"

// Joins the shards' tables; returns the exit status.
int runMerge(const MergeOptions& options);
