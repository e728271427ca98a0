/*
 * Drives a search over combinations in batches: next asks the search for some, the caller
 * evaluates them, and record answers in the order asked and adds the rows to `evaluated`. start
 * must come first, and a batch needs its record before the following next, as `asked` holds a
 * single batch. replay takes the same two steps with rows that exist already, which brings the
 * search to where they end.
 */
#include "optimization.h"

#include "values.h"

#include <algorithm>
#include <cmath>
#include <map>

ResultTable searchTable(const ResultTable& sweepTable)
{
    ResultTable table = sweepTable;
    table.rows.clear();
    table.figureColumns.insert(table.figureColumns.begin(), generationColumn);
    return table;
}

// A row with an error or without a finite figure has no value. NaN must stay out: it compares
// false both ways, so as the first best value in bestEvaluation it would never be replaced.
std::optional<double> criterionOf(const ResultRow& row, const Ranking& criterion)
{
    double value = 0;
    if (!row.error.empty() || !parseWhole(rankedValue(row, criterion), value)
        || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool Optimization::start(const std::vector<long>& axisSizes, const ResultTable& table,
    const SearchSettings& settings, const Ranking& ranking, std::string& error)
{
    evaluated = table;
    evaluated.rows.clear();
    criterion = ranking;
    SearchSettings own = settings;
    // The ranking alone decides the direction, whatever `settings` says, so the search and
    // bestEvaluation agree when given the same ranking.
    own.minimise = ranking.ascending;
    return search.start(SearchSpace(axisSizes), own, error);
}

std::vector<long> Optimization::next()
{
    asked = search.ask();
    return asked;
}

void Optimization::record(std::vector<ResultRow> rows)
{
    std::map<long, ResultRow*> byCombination;
    for (ResultRow& row : rows)
        byCombination[row.combination] = &row;
    std::vector<std::optional<double>> values;
    for (long combination : asked) {
        const auto found = byCombination.find(combination);
        if (found == byCombination.end()) {
            // A combination without a row still gets an entry, so that `values` keeps the length
            // and order of `asked`.
            values.push_back(std::nullopt);
            continue;
        }
        ResultRow& row = *found->second;
        row.figures.insert(row.figures.begin(), std::to_string(search.generation()));
        values.push_back(criterionOf(row, criterion));
        evaluated.rows.push_back(std::move(row));
    }
    search.tell(values);
    asked.clear();
}

bool Optimization::replay(const std::vector<ResultRow>& rows, std::string& error)
{
    size_t at = 0;
    while (at < rows.size()) {
        const std::vector<long> batch = next();
        const std::string generation = std::to_string(search.generation());
        // Rows must come in whole batches: with 50 rows and batches of 20, the third starts at 40,
        // 40 + 20 is more than 50, and the error names the 41st.
        bool same = !batch.empty() && at + batch.size() <= rows.size();
        for (size_t i = 0; same && i < batch.size(); ++i)
            same = rows[at + i].combination == batch[i] && !rows[at + i].figures.empty()
                && rows[at + i].figures[0] == generation;
        if (!same) {
            error = "its rows from the " + std::to_string(at + 1)
                + "th on are not what this search asks for: the rows of another seed, grid or "
                  "method, or of a batch merged in part";
            return false;
        }
        std::vector<ResultRow> answers(rows.begin() + static_cast<long>(at),
            rows.begin() + static_cast<long>(at + batch.size()));
        // record puts the generation in front again; left on here, it would be there twice.
        for (ResultRow& row : answers)
            row.figures.erase(row.figures.begin());
        record(std::move(answers));
        at += batch.size();
    }
    return true;
}

long bestEvaluation(const ResultTable& table, const Ranking& ranking)
{
    long best = 0;
    std::optional<double> bestValue;
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const std::optional<double> value = criterionOf(table.rows[i], ranking);
        // Strict comparisons keep the earliest of equal values: 3, none, 5, 5 with the highest as
        // best gives 3, counted from 1. A result of 0 means that no row had a value.
        if (value
            && (!bestValue || (ranking.ascending ? *value < *bestValue : *value > *bestValue))) {
            bestValue = value;
            best = static_cast<long>(i) + 1;
        }
    }
    return best;
}

std::string searchEndText(SearchEnd end, const SearchSettings& settings)
{
    switch (end) {
    case SearchEnd::running: return "running";
    case SearchEnd::budget:
        return "the budget of " + std::to_string(settings.maxEvaluations) + " evaluations";
    case SearchEnd::patience:
        return std::to_string(settings.patience) + " generations without a better one";
    case SearchEnd::exhausted: return "every combination evaluated";
    case SearchEnd::failed: return "the search failed";
    }
    return "";
}
