// The end of a sweep and of a merge alike: the table ranked, written as CSV
// and drawn as a heat map, and its summary printed, for a person or as JSON.
#pragma once

#include "options.h"
#include "results.h"
#include "table_summary.h"

#include <string>
#include <vector>

// Writes `text` to `path`; false when it can't be written.
bool writeText(const std::string& path, const std::string& text);

// The ranking `rank` names in `table`, or the table's default when it is
// empty; false, said on stderr, for a column the table hasn't.
bool makeRanking(const std::string& rank, const ResultTable& table, Ranking& ranking);

// The status of a table whose rows failed: a script chaining on it (GNU
// parallel, Slurm's afterok) must not take a table of failures for results.
// Every row failed is the tool's failure (3), some a run with failed calls
// (4), as a single run's; 0 when none failed. `outcome` says so, ending
// with `where`.
int failedRowsStatus(const ResultTable& table, const std::string& where, std::string& outcome);

// Ranks the table (by the neighbourhood of `ranking` with
// --rank-neighbourhood), writes its CSV and heat map as `options` ask and prints
// its summary; returns the exit status: 1 when a file can't be written.
int finishTable(
    const TableOptions& options, ResultTable& table, const Ranking& ranking, const Ending& ending);
