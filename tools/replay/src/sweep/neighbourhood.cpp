/*
 * Averages a ranked column over the grid: each combination's number together with those one step
 * away along one input. neighbourhoodRanking drives it, first asking gridSizes whether the table
 * is a whole grid, then filling the column, then choosing what to sort by. Neighbours are found by
 * arithmetic on combination numbers, so the rows may stand in whatever order.
 */
#include "neighbourhood.h"

#include "values.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace {

bool numberIn(const std::string& text, double& value)
{
    // An infinity or NaN counts as no number, since one would spoil the mean of its neighbours
    // too.
    return parseWhole(text, value) && std::isfinite(value);
}

// The figure column's place, added when the table has none.
size_t neighbourhoodPlace(ResultTable& table)
{
    std::vector<std::string>& columns = table.figureColumns;
    const auto found = std::find(columns.begin(), columns.end(), neighbourhoodColumn);
    if (found != columns.end())
        return static_cast<size_t>(found - columns.begin());
    columns.push_back(neighbourhoodColumn);
    for (ResultRow& row : table.rows)
        row.figures.resize(columns.size());
    return columns.size() - 1;
}

} // namespace

bool gridSizes(const ResultTable& table, std::vector<long>& sizes)
{
    sizes.clear();
    long product = 1;
    for (size_t column = 0; column < table.inputColumns.size(); ++column) {
        std::set<std::string> values;
        for (const ResultRow& row : table.rows)
            values.insert(row.inputs[column]);
        sizes.push_back(static_cast<long>(values.size()));
        product *= std::max(1L, sizes.back());
    }
    // Inputs with 3 and 4 distinct values need a grid of 12 and 12 rows; half of them, or a list
    // that repeats a value, fails.
    return !table.rows.empty() && product == table.combinations
        && static_cast<long>(table.rows.size()) == table.combinations;
}

void setNeighbourhood(ResultTable& table, const std::vector<long>& sizes, const Ranking& ranking)
{
    // The ranked column's place may move when the neighbourhood is added
    // before it: its values are taken first.
    std::unordered_map<long, double> numbers;
    for (const ResultRow& row : table.rows) {
        double value;
        if (numberIn(rankedValue(row, ranking), value))
            numbers[row.combination] = value;
    }
    const size_t place = neighbourhoodPlace(table);
    for (ResultRow& row : table.rows) {
        const auto own = numbers.find(row.combination);
        if (own == numbers.end()) {
            row.figures[place].clear();
            continue;
        }
        double sum = own->second;
        long count = 1;
        // The last input varies fastest: its step is one combination.
        long stride = 1, rest = row.combination - 1;
        // With sizes {3, 4}, combination 6 has rest 5: index 1 on the last axis gives 5 and 7,
        // then index 1 with stride 4 gives 2 and 10.
        for (size_t axis = sizes.size(); axis-- > 0;) {
            const long index = rest % sizes[axis];
            rest /= sizes[axis];
            for (long step : { -1L, 1L }) {
                // Without this bound combination 4 of that grid would take 5, which starts the
                // next value of the first input.
                if (index + step < 0 || index + step >= sizes[axis])
                    continue;
                const auto neighbour = numbers.find(row.combination + step * stride);
                if (neighbour != numbers.end()) {
                    sum += neighbour->second;
                    ++count;
                }
            }
            stride *= sizes[axis];
        }
        // As the other figures are written: no float noise past the eighth decimal.
        const double mean = std::round(sum / static_cast<double>(count) * 1e8) / 1e8;
        row.figures[place] = nlohmann::json(mean).dump();
    }
}

Ranking neighbourhoodRanking(ResultTable& table, const Ranking& base, bool byNeighbourhood)
{
    std::vector<long> sizes;
    if (!gridSizes(table, sizes))
        return base;
    setNeighbourhood(table, sizes, base);
    if (!byNeighbourhood)
        return base;
    Ranking ranking = base;
    ranking.inputColumn = false;
    ranking.name = neighbourhoodColumn;
    const auto& columns = table.figureColumns;
    // The search can't miss, as setNeighbourhood has just put the column there.
    ranking.column = static_cast<size_t>(
        std::find(columns.begin(), columns.end(), neighbourhoodColumn) - columns.begin());
    return ranking;
}
