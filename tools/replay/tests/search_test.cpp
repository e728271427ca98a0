// Searches over grids whose criterion is known everywhere, in process: a
// fake evaluator answers each batch from a formula, so that what the search
// finds and what it asks for can be checked exactly.
#include "search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

namespace {

using Landscape = std::function<double(const std::vector<double>&)>;

// What one run asked and how it ended. The two vectors run in parallel, so generations[i] belongs
// to asked[i]; combinations count from 1, which leaves 0 in best for none.
struct Trace {
    std::vector<long> asked; // every combination, in the order asked
    std::vector<long> generations; // of each
    SearchEnd end = SearchEnd::running;
    long best = 0;
};

// Runs `settings` over `sizes` to its end, answering from `landscape` of the
// combination's indexes.
Trace runSearch(
    const std::vector<long>& sizes, const SearchSettings& settings, const Landscape& landscape)
{
    SearchSpace space(sizes);
    Search search;
    std::string error;
    EXPECT_TRUE(search.start(space, settings, error)) << error;
    Trace trace;
    // An empty batch is the sign that the search has ended. The bound keeps a search that never
    // ends from hanging the test.
    for (int batches = 0; batches < 100'000; ++batches) {
        const std::vector<long> batch = search.ask();
        if (batch.empty())
            break;
        // One value for each combination, in the order of the batch, as tell has only the position
        // to match them by. The landscape sees indexes, not combination numbers, and axes of one
        // value are left out of them.
        std::vector<std::optional<double>> values;
        for (long combination : batch) {
            trace.asked.push_back(combination);
            trace.generations.push_back(search.generation());
            values.push_back(landscape(space.point(combination)));
        }
        search.tell(values);
    }
    trace.end = search.end();
    trace.best = search.best();
    EXPECT_TRUE(search.error().empty()) << search.error();
    return trace;
}

// One peak at `top`, falling off smoothly.
Landscape smoothPeak(std::vector<double> top)
{
    // Holds its own copy of top, because the function returned outlives the parameter. The value
    // is 100 at the peak and loses the squared distance: one index away on one axis gives 99.
    return [top](const std::vector<double>& point) {
        double distance = 0;
        for (size_t i = 0; i < point.size(); ++i)
            distance += (point[i] - top[i]) * (point[i] - top[i]);
        return 100.0 - distance;
    };
}

// The tests that loop over this hold each method to the same promises; a method added to the
// search has to be added here to be covered by them.
const SearchMethod everyMethod[]
    = { SearchMethod::genetic, SearchMethod::differentialEvolution, SearchMethod::cmaes };

TEST(SearchSpace, NamesEachCombinationByItsIndexes)
{
    SearchSpace space({ 3, 1, 4 });
    EXPECT_EQ(space.combinations(), 12);
    EXPECT_EQ(space.dimensions(), 2u); // the axis of one value is none
    // The bounds are the last index of each axis that has more than one value, not its size: 2 for
    // the axis of three and 3 for the axis of four.
    EXPECT_EQ(space.upperBounds(), (std::vector<double> { 2, 3 }));
    std::set<long> seen;
    for (long combination = 1; combination <= 12; ++combination) {
        EXPECT_EQ(space.combination(space.point(combination)), combination);
        seen.insert(combination);
    }
    // The last axis varies fastest, as the sweep numbers its combinations.
    EXPECT_EQ(space.point(2), (std::vector<double> { 0, 1 }));
    // Four values on the last axis make combination 5 the first with index 1 on the first axis: (5
    // - 1) / 4 = 1, remainder 0.
    EXPECT_EQ(space.point(5), (std::vector<double> { 1, 0 }));
    // Rounded to the nearest index and held within the axis.
    EXPECT_EQ(space.combination({ 0.6, 2.4 }), space.combination({ 1, 2 }));
    EXPECT_EQ(space.combination({ -3, 9 }), space.combination({ 0, 3 }));
    // A NaN compares false with both bounds, so holding it within the axis needs a rule of its
    // own: it counts as index 0.
    EXPECT_EQ(space.combination({ NAN, 1 }), space.combination({ 0, 1 }));
}

TEST(Search, MethodsByName)
{
    SearchMethod method {};
    for (SearchMethod each : everyMethod) {
        ASSERT_TRUE(parseSearchMethod(searchMethodName(each), method));
        EXPECT_EQ(method, each);
    }
    EXPECT_FALSE(parseSearchMethod("grid", method));
    EXPECT_FALSE(parseSearchMethod("annealing", method));
}

TEST(Search, FindsTheKnownOptimumOfASmallGrid)
{
    const std::vector<long> sizes { 10, 10, 10 };
    const SearchSpace space(sizes);
    // Combination 7 * 100 + 2 * 10 + 5 + 1 = 726 of 1000. The budget of 300 is under a third of
    // the grid, so the search can't get there by trying everything.
    const long optimum = space.combination({ 7, 2, 5 });
    for (SearchMethod method : everyMethod) {
        SearchSettings settings;
        settings.method = method;
        settings.seed = 7;
        settings.maxEvaluations = 300;
        const Trace trace = runSearch(sizes, settings, smoothPeak({ 7, 2, 5 }));
        EXPECT_EQ(trace.best, optimum) << searchMethodName(method);
        EXPECT_LE(trace.asked.size(), 300u) << searchMethodName(method);
    }
}

TEST(Search, NeverAsksForACombinationTwiceAndCanExhaustTheGrid)
{
    for (SearchMethod method : everyMethod) {
        SearchSettings settings;
        settings.method = method;
        settings.seed = 3;
        // Many equal values: the methods keep landing on what they know.
        const Trace trace = runSearch({ 5, 6 }, settings,
            [](const std::vector<double>& point) { return std::floor(point[0] / 2); });
        // The two sizes together prove full coverage: no combination repeats, and 30 of them are
        // all that a 5 by 6 grid has. No budget is set here, so the run ends by exhausting the
        // grid.
        const std::set<long> distinct(trace.asked.begin(), trace.asked.end());
        EXPECT_EQ(distinct.size(), trace.asked.size()) << searchMethodName(method);
        EXPECT_EQ(trace.asked.size(), 30u) << searchMethodName(method);
        EXPECT_EQ(trace.end, SearchEnd::exhausted) << searchMethodName(method);
    }
}

TEST(Search, TheSameSeedAsksTheSameAndAnotherSeedOtherwise)
{
    // Has many local peaks along the first two axes, so that the path taken depends on the random
    // draws. The grid of 3200 is far larger than the budget of 200, which leaves room for two
    // seeds to ask differently.
    const Landscape landscape
        = [](const std::vector<double>& p) { return std::sin(p[0]) * std::cos(p[1] / 3) + p[2]; };
    for (SearchMethod method : everyMethod) {
        SearchSettings settings;
        settings.method = method;
        settings.seed = 11;
        settings.maxEvaluations = 200;
        const Trace first = runSearch({ 20, 20, 8 }, settings, landscape);
        const Trace again = runSearch({ 20, 20, 8 }, settings, landscape);
        EXPECT_EQ(first.asked, again.asked) << searchMethodName(method);
        EXPECT_EQ(first.generations, again.generations) << searchMethodName(method);
        settings.seed = 12;
        EXPECT_NE(runSearch({ 20, 20, 8 }, settings, landscape).asked, first.asked)
            << searchMethodName(method);
    }
}

TEST(Search, StopsAtTheBudgetExactly)
{
    SearchSettings settings;
    // The last batch has to be cut to fit the budget. The grid has 900 combinations, so the budget
    // is what ends the run.
    settings.maxEvaluations = 37; // not a whole number of generations
    const Trace trace = runSearch({ 30, 30 }, settings, smoothPeak({ 3, 4 }));
    EXPECT_EQ(trace.asked.size(), 37u);
    EXPECT_EQ(trace.end, SearchEnd::budget);
}

TEST(Search, StopsWhenGenerationsBringNothingBetter)
{
    SearchSettings settings;
    settings.patience = 4;
    // Flat: the first population's best is never beaten.
    const Trace trace
        = runSearch({ 50, 50 }, settings, [](const std::vector<double>&) { return 1.0; });
    EXPECT_EQ(trace.end, SearchEnd::patience);
    // Generation 0 sets the best and generations 1 to 4 fail to beat it, which uses up a patience
    // of 4. An equal value doesn't count as better, or a flat landscape would run on through all
    // 2500 combinations.
    EXPECT_EQ(trace.generations.back(), 4);
    EXPECT_LT(trace.asked.size(), 2500u);
}

TEST(Search, MinimisesWhenAskedAndNeverTakesAFailureForTheBest)
{
    const std::vector<long> sizes { 12, 12 };
    const SearchSpace space(sizes);
    SearchSettings settings;
    settings.minimise = true;
    settings.seed = 5;
    SearchSpace copy(sizes);
    Search search;
    std::string error;
    ASSERT_TRUE(search.start(space, settings, error)) << error;
    // Combination 2 * 12 + 9 + 1 = 34, where the distance is 0, the least that hypot can give. It
    // is even, so it is not among those that fail.
    const long lowest = space.combination({ 2, 9 });
    while (true) {
        const std::vector<long> batch = search.ask();
        if (batch.empty())
            break;
        // A failure is told as an empty optional in its own place; leaving it out would shift the
        // later values onto the wrong combinations.
        std::vector<std::optional<double>> values;
        for (long combination : batch) {
            const std::vector<double> p = copy.point(combination);
            // Every odd combination fails: none is ever the best.
            if (combination % 2 == 1 && combination != lowest)
                values.push_back(std::nullopt);
            else
                values.push_back(std::hypot(p[0] - 2, p[1] - 9));
        }
        search.tell(values);
    }
    EXPECT_EQ(search.best(), lowest);
    // Failed combinations count as tried: the search goes through the whole grid and ends, rather
    // than asking for them again.
    EXPECT_EQ(search.end(), SearchEnd::exhausted);
}

TEST(Search, RefusesAPopulationTooSmallForTheMethod)
{
    SearchSettings settings;
    settings.method = SearchMethod::differentialEvolution;
    settings.population = 3;
    Search search;
    std::string error;
    // The settings are refused by start itself, before any batch is asked for, and the message
    // gives the method's short name and the least population it takes.
    EXPECT_FALSE(search.start(SearchSpace({ 10, 10 }), settings, error));
    EXPECT_EQ(error, "the de search needs a population of at least 5");
}

TEST(Search, AGridOfOneCombinationIsEvaluatedOnce)
{
    // Neither axis has a second value, so the point is empty and the peak's loop adds no distance:
    // the only answer is 100.
    const Trace trace = runSearch({ 1, 1 }, SearchSettings {}, smoothPeak({ 0, 0 }));
    EXPECT_EQ(trace.asked, (std::vector<long> { 1 }));
    EXPECT_EQ(trace.best, 1);
}

} // namespace
