// A search run over a sweep's table: the rows evaluated so far, in the
// order they were evaluated and each with the generation that asked for it,
// their ranked column as the search's criterion, and the next batch. One
// process runs it batch by batch; a search in waves rebuilds it from the
// rows of its state file, since the same seed and the same answers give the
// same batches.
#pragma once

#include "results.h"
#include "search.h"

#include <string>
#include <vector>

// The figure column that each row's generation is in, the first.
inline const char* const generationColumn = "generation";

// `sweepTable`'s columns with the generation first among the figures.
ResultTable searchTable(const ResultTable& sweepTable);

// The criterion of `row`: the ranked column as a number; none for a failed
// row or one without a value.
std::optional<double> criterionOf(const ResultRow& row, const Ranking& criterion);

class Optimization {
public:
    // False with `error` when the settings can't drive a search of `table`'s
    // grid, whose axes have `axisSizes` values.
    bool start(const std::vector<long>& axisSizes, const ResultTable& table,
        const SearchSettings& settings, const Ranking& criterion, std::string& error);

    // Feeds the search what `rows` (a search table's, in the order
    // evaluated) answer to its batches; false with `error` when they aren't
    // the batches it asks for (rows of another seed, grid or method).
    bool replay(const std::vector<ResultRow>& rows, std::string& error);

    // The combinations to evaluate next, never evaluated before; empty once
    // the search is over.
    std::vector<long> next();
    long generation() const
    {
        return search.generation();
    }
    // Adds the rows of the batch next() gave, in the batch's order (those
    // missing, a stopped batch's, are left out and count as failed), with
    // their generation, and tells the search.
    void record(std::vector<ResultRow> rows);

    const ResultTable& table() const
    {
        return evaluated;
    }
    SearchEnd end() const
    {
        return search.end();
    }

private:
    Search search;
    ResultTable evaluated;
    Ranking criterion;
    std::vector<long> asked;
};

// The best row of `table` by `ranking` and the evaluations up to it (its
// place in the evaluation order, from 1); 0 when no row has a value.
long bestEvaluation(const ResultTable& table, const Ranking& ranking);

// "the budget of 200 evaluations", "10 generations without a better one",
// and so on.
std::string searchEndText(SearchEnd end, const SearchSettings& settings);
