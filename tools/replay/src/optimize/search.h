// A search over a sweep's grid that evaluates only part of it, driven by
// pagmo2's algorithms one generation at a time, in batches: ask() gives the
// combinations a generation needs that were never evaluated, tell() hands
// back their criterion, and the search goes on from there. The same seed and
// the same answers give the same batches, so a search can stop after any
// batch and be replayed up to there in another process.
#pragma once

#include "search_space.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class SearchMethod {
    genetic, // pagmo's simple genetic algorithm over the grid's values
    differentialEvolution, // pagmo's DE over the indexes, rounded
    cmaes, // pagmo's CMA-ES over the indexes, rounded
};

// "genetic", "de" or "cmaes"; false for any other text.
bool parseSearchMethod(const std::string& text, SearchMethod& method);
std::string searchMethodName(SearchMethod method);

struct SearchSettings {
    SearchMethod method = SearchMethod::genetic;
    unsigned seed = 1;
    long maxEvaluations = 0; // 0: until the grid is exhausted or patience ends it
    long patience = 0; // generations without a better best; 0: no limit
    long population = 0; // 0: the method's own default
    bool minimise = false; // the criterion's lowest is best
};

// Why a search ended.
enum class SearchEnd {
    running,
    budget, // maxEvaluations reached
    patience, // that many generations brought nothing better
    exhausted, // every combination was evaluated
    failed, // the library refused the settings (error() says why)
};

class Search {
public:
    Search();
    ~Search();
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // False with `error` when the settings can't drive a search of `space`
    // (a population too small for the method).
    bool start(const SearchSpace& space, const SearchSettings& settings, std::string& error);

    // The next batch: combinations (from 1) never evaluated before, none
    // twice, at most what the budget has left. Empty once the search is over.
    std::vector<long> ask();
    // The criterion of each combination of the last batch, in its order;
    // none for a combination that has no value (it failed).
    void tell(const std::vector<std::optional<double>>& values);

    // The generation the last batch belongs to: 0 for the first population.
    long generation() const;
    long evaluations() const;
    SearchEnd end() const;
    const std::string& error() const;
    // The best combination so far and when it was found (the evaluations up
    // to and including it); 0 while no combination has a value.
    long best() const;
    long bestFoundAfter() const;

    // The method's population when the settings leave it to the search.
    static long defaultPopulation(SearchMethod method, const SearchSpace& space);

private:
    struct State;
    std::unique_ptr<State> state;
};
