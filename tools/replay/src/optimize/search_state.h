// The state of a search run in waves, in one JSON file between its steps:
// what the search is (method, seed, limits, criterion, the grid), the rows
// evaluated so far in the order evaluated, and the batch asked for and not
// yet merged. The search itself is not in it: each step rebuilds it from
// the rows, which the same seed turns into the same batches.
#pragma once

#include "results.h"
#include "search.h"
#include "sweep.h"

#include <string>
#include <vector>

struct SearchState {
    SearchSettings settings;
    std::string rank; // the criterion, as --rank names it
    std::vector<SweepAxis> axes; // the grid
    // The rows so far, with their generation; no columns until the first
    // batch is merged, since the sweeps choose their figures.
    ResultTable table;
    std::vector<long> batch; // asked for, not yet merged
    long batchGeneration = 0;
};

// Whether two states are of the same search: settings, criterion and grid.
bool sameSearch(const SearchState& a, const SearchState& b);

std::string searchStateJson(const SearchState& state);

// Reads what searchStateJson wrote; false with `error` ("NAME: reason").
bool readSearchState(
    const std::string& text, const std::string& name, SearchState& state, std::string& error);
