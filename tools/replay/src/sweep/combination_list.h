// Part of a sweep's grid named combination by combination: what a search
// hands to a sweep's shards as its next batch, and what a sweep hands to
// each of its worker processes.
#pragma once

#include "sweep.h"

#include <string>
#include <vector>

// The list as CSV: "combination,INPUTS..." and a row per combination with
// its values, so that a person can read it and a sweep can tell that it is
// of its own grid.
std::string combinationListCsv(const SweepGrid& grid, const std::vector<long>& combinations);

// Reads what combinationListCsv wrote, against the sweep's `grid`; false with
// `error` ("NAME:LINE: reason") when it isn't such a list, names a
// combination twice or is of another grid.
bool readCombinationList(const std::string& text, const std::string& name, const SweepGrid& grid,
    std::vector<long>& combinations, std::string& error);

// The list as runs of neighbours, "1:10,17,20:22", in its order.
std::string combinationRuns(const std::vector<long>& combinations);

// Reads what combinationRuns wrote; false when it isn't such a text or
// names a combination outside 1 to `size`.
bool parseCombinationRuns(const std::string& text, long size, std::vector<long>& combinations);
