// A combination's ranked figure smoothed over its neighbours on the grid, so
// that inputs chosen by it sit on a plateau that earns rather than on a lone
// spike among losing neighbours.
#pragma once

#include "results.h"

#include <vector>

// The column's name in the table.
inline constexpr const char* neighbourhoodColumn = "neighbourhood";

// The number of values of each swept input in a table of the whole grid,
// counted as the distinct values of its column; false when they don't
// multiply to its combinations (a part of the grid, or a list that repeats
// a value), where no neighbours can be told.
bool gridSizes(const ResultTable& table, std::vector<long>& sizes);

// Sets the column "neighbourhood" of every row (adding it after the other
// figures when the table has none): the mean of the ranked column's number
// over the combination and its neighbours, the combinations one step away
// in one swept input, of those that have a number; "" where the
// combination has none. `sizes` are the grid's, as gridSizes gives them.
void setNeighbourhood(ResultTable& table, const std::vector<long>& sizes, const Ranking& ranking);

// The ranking a table is sorted by: `base`, or with `byNeighbourhood` the
// neighbourhood of `base`'s column in the same direction. The column is set
// first when the table is the whole grid; a part of it (a shard's) has no
// neighbours and keeps `base`, as its merge ranks the whole.
Ranking neighbourhoodRanking(ResultTable& table, const Ranking& base, bool byNeighbourhood);
