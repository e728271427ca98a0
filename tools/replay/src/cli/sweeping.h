// What a sweep's processes agree on, each working it out from the same
// options: the grid, a combination's properties, the table's columns and
// what the sweep runs over what.
#pragma once

#include "options.h"
#include "sweep.h"

#include <string>
#include <vector>

// The grid of the options' --sweep axes; false with `error`, which names the option.
bool defineGrid(const SweepOptions& options, SweepGrid& grid, std::string& error);

// The fixed properties, then the swept ones of `combination`: a property
// both fixed and swept takes the swept value, set last.
std::vector<Property> combinationProperties(
    const RunOptions& options, const SweepGrid& grid, long combination);

// The columns of every row besides the inputs: the run's figures, then each --get.
std::vector<std::string> rowColumns(const Options& options);

// What a sweep runs over what: "CLASS over FILE, FILE".
std::string sweepSubject(const RunOptions& options);

// The processes that run `combinations`: as few as the client slots of a
// JVM allow, each starting a JVM and reading the input once for all of its
// combinations, at least one.
long processesFor(long combinations);
