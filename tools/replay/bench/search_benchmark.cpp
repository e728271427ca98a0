// The searches against the grid and against random search, on landscapes
// known everywhere: a smooth one with one optimum and a rugged one with many
// local optima (Rastrigin's), on grids of 10^3 to 10^5 combinations, with a
// tenth of the grid's evaluations. For each, over five seeds, the median of
// the best found (its distance below the grid's best in % of the criterion's
// range, and the share of the grid's combinations better than it) and of the
// evaluations it took. With --through-tool, the same against korvane-replay
// itself, over an expert whose getTesterCriterion() is such a landscape.
// Not a test: it prints a table and checks nothing.
#include "search.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
// Each method and the random search run once per seed. With an odd number of seeds, each printed
// median is a value that one of the runs really had, not a mean of two.
const unsigned seeds[] = { 1, 2, 3, 4, 5 };

// A landscape over each coordinate scaled to [0, 1].
struct Landscape {
    const char* name;
    std::function<double(const std::vector<double>&)> at;
};

// Where the optimum lies, off the grid's points and centre.
double centre(size_t axis)
{
    // The offsets repeat after four axes: 0.31, 0.447, 0.584, 0.721, then 0.31 again for a fifth.
    // An axis of 10 values has its points at multiples of 1/9, so the nearest to 0.31 is 0.333 and
    // the grid's best stays a little below the landscape's peak.
    return 0.31 + 0.137 * static_cast<double>(axis % 4);
}

const Landscape landscapes[] = {
    { "smooth",
        [](const std::vector<double>& x) {
            double sum = 0;
            for (size_t i = 0; i < x.size(); ++i)
                sum += (x[i] - centre(i)) * (x[i] - centre(i));
            return 1 - sum;
        } },
    { "rugged",
        [](const std::vector<double>& x) {
            double sum = 0;
            for (size_t i = 0; i < x.size(); ++i) {
                // The factor 4 stretches the axis, so the cosine repeats each 1/3 of z, which is
                // 1/12 of the scaled coordinate. Neighbours on an axis of 10 values are 1/9 apart,
                // more than a full ripple, while 100 values resolve the ripples. At the centre
                // each axis adds -3 to the sum, so the peak is 3 times the number of axes.
                const double z = 4 * (x[i] - centre(i));
                sum += z * z - 3 * std::cos(2 * pi * 3 * z);
            }
            return -sum;
        } },
};

struct Grid {
    const char* name;
    // The number of values on each axis; their product is the number of combinations. A size must
    // be at least 2, since everyValue() divides by the size less one.
    std::vector<long> sizes;
};

const Grid grids[] = {
    { "10^3 (3 x 10)", { 10, 10, 10 } },
    { "10^4 (4 x 10)", { 10, 10, 10, 10 } },
    { "10^4 (2 x 100)", { 100, 100 } },
    { "10^5 (5 x 10)", { 10, 10, 10, 10, 10 } },
    { "10^5 (3 x 46)", { 46, 46, 46 } },
};

// Every combination's criterion, by combination from 1.
std::vector<double> everyValue(
    const SearchSpace& space, const std::vector<long>& sizes, const Landscape& landscape)
{
    // One element more than there are combinations, so that a combination's number is its index.
    // Element 0 belongs to no combination and must stay out of any statistics.
    std::vector<double> values(static_cast<size_t>(space.combinations()) + 1);
    for (long combination = 1; combination <= space.combinations(); ++combination) {
        std::vector<double> x = space.point(combination);
        // Of 10 values, 3 becomes 0.333 and 9 becomes 1, so grids of different sizes cover the
        // same landscape.
        for (size_t i = 0; i < x.size(); ++i)
            x[i] /= static_cast<double>(sizes[i] - 1);
        values[static_cast<size_t>(combination)] = landscape.at(x);
    }
    return values;
}

struct Found {
    double best = 0;
    long after = 0; // evaluations up to the best
};

Found searchOnce(const SearchSpace& space, const std::vector<double>& values, SearchMethod method,
    unsigned seed, long budget)
{
    SearchSettings settings;
    settings.method = method;
    settings.seed = seed;
    settings.maxEvaluations = budget;
    Search search;
    std::string error;
    if (!search.start(space, settings, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    // Each batch is answered in full before the next is asked for, and an empty batch ends the
    // search. Answers carry no combination number: they match the batch by position, so their
    // order must be kept.
    for (std::vector<long> batch = search.ask(); !batch.empty(); batch = search.ask()) {
        std::vector<std::optional<double>> answers;
        for (long combination : batch)
            answers.push_back(values[static_cast<size_t>(combination)]);
        search.tell(answers);
    }
    return { values[static_cast<size_t>(search.best())], search.bestFoundAfter() };
}

Found randomOnce(
    const SearchSpace& space, const std::vector<double>& values, unsigned seed, long budget)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> any(1, space.combinations());
    std::unordered_set<long> seen;
    // The rugged landscape has negative values, so a start at 0 could hide the best of a poor run.
    Found found { -INFINITY, 0 };
    // The budget counts distinct combinations, so the loop ends only if the budget is no larger
    // than the space. The callers pass a tenth of it.
    while (static_cast<long>(seen.size()) < budget) {
        const long combination = any(random);
        // A repeated draw costs no evaluation.
        if (!seen.insert(combination).second)
            continue;
        // The combination is already in the set, so the first draw counts as evaluation 1. The
        // strict comparison keeps the earliest of equal values.
        if (values[static_cast<size_t>(combination)] > found.best)
            found = { values[static_cast<size_t>(combination)], static_cast<long>(seen.size()) };
    }
    return found;
}

// Sorts its own copy, so the caller's order is kept. The list must not be empty: with no values,
// middle - 1 would wrap around.
double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One line: the medians of `runs`, against the grid's `values`.
void report(const char* what, const std::vector<Found>& runs, const std::vector<double>& sorted)
{
    // The two medians are taken separately, so the gap and the evaluations on one line may come
    // from different seeds.
    std::vector<double> best, after;
    for (const Found& run : runs) {
        best.push_back(run.best);
        after.push_back(static_cast<double>(run.after));
    }
    // The values must be in ascending order and not all equal, since the range is a divisor below.
    const double top = sorted.back(), range = sorted.back() - sorted.front();
    const double median = medianOf(best);
    // Counts values strictly above the median, so ties are not better: for 1, 2, 2, 3 and a median
    // of 2 it is 1, printed as 25 %.
    const auto better = sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), median);
    std::printf("    %-8s  gap %6.3f %%  better than it %7.3f %%  evaluations %7.0f\n", what,
        100 * (top - median) / range, 100.0 * static_cast<double>(better) / double(sorted.size()),
        medianOf(after));
}

// --- Through the tool: replayfixtures/Landscape over 32 x 32 values ---

constexpr long toolSide = 32;

// What the fixture's getTesterCriterion() gives, as it computes it.
double fixtureCriterion(long x, long y, bool rugged)
{
    // Both shapes peak at 100 in (13, 7). The rugged term is 0 there and wherever both distances
    // are multiples of 5, and negative between: (18, 7) gives 97.5 in both shapes, but (15, 7)
    // gives 99.6 smooth and about 90.6 rugged.
    const double dx = static_cast<double>(x - 13), dy = static_cast<double>(y - 7);
    const double smooth = 100 - (dx * dx + dy * dy) / 10;
    return rugged ? smooth + 5 * (std::cos(2 * pi * dx / 5) * std::cos(2 * pi * dy / 5) - 1)
                  : smooth;
}

std::string commandOutput(const std::string& command)
{
    // Stays empty when the pipe can't be opened. The exit status is dropped, so a caller judges
    // success by the text.
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

Found toolOnce(
    const std::string& method, bool rugged, unsigned seed, long budget, const std::string& ticks)
{
    // The sweep bounds are inclusive, 0 to 31 for 32 values. Error output is discarded.
    const std::string command = std::string(KORVANE_REPLAY) + " --classpath " + FIXTURES_JAR
        + " --optimize " + method + " --sweep int:X=0:" + std::to_string(toolSide - 1)
        + " --sweep int:Y=0:" + std::to_string(toolSide - 1)
        + " --string Shape=" + (rugged ? "rugged" : "smooth")
        + " --rank double:TesterCriterion --max-evaluations " + std::to_string(budget) + " --seed "
        + std::to_string(seed) + " --json replayfixtures/Landscape " + ticks + " 2>/dev/null";
    // With exceptions turned off, empty or malformed output gives a discarded value, and the run
    // then counts as the worst possible.
    const nlohmann::json summary = nlohmann::json::parse(commandOutput(command), nullptr, false);
    if (summary.is_discarded() || !summary["search"]["best"].is_number())
        return { -INFINITY, 0 };
    const long after = summary["search"]["bestFoundAfter"].get<long>();
    // bestFoundAfter counts from 1 and the rows from 0, so a best found by the first evaluation is
    // in row 0.
    return { summary["rows"][static_cast<size_t>(after - 1)]["TesterCriterion"].get<double>(),
        after };
}

void throughTool()
{
    const std::string ticks = "/tmp/korvane-search-benchmark-ticks.csv";
    // All the tool's runs below replay this one file, so it is made before them and removed after
    // the last.
    commandOutput(std::string(KORVANE_TICKS) + " 200 --seed 1 --out " + ticks);
    // Whole division: 1024 combinations give a budget of 102.
    const long budget = toolSide * toolSide / 10;
    for (const bool rugged : { false, true }) {
        std::vector<double> sorted;
        for (long x = 0; x < toolSide; ++x)
            for (long y = 0; y < toolSide; ++y)
                sorted.push_back(fixtureCriterion(x, y, rugged));
        std::sort(sorted.begin(), sorted.end());
        std::printf("through korvane-replay, %s, %ld combinations (2 x %ld), budget %ld\n",
            rugged ? "rugged" : "smooth", toolSide * toolSide, toolSide, budget);
        for (const char* method : { "genetic", "cmaes" }) {
            std::vector<Found> runs;
            for (unsigned seed : seeds)
                runs.push_back(toolOnce(method, rugged, seed, budget, ticks));
            report(method, runs, sorted);
        }
        // Random search needs no tool: the values are known.
        const SearchSpace space({ toolSide, toolSide });
        std::vector<double> values(static_cast<size_t>(space.combinations()) + 1);
        // Combination 1 is (0, 0), 32 is (0, 31), 33 is (1, 0) and 1024 is (31, 31). Random search
        // draws uniformly, so it matters only that each pair appears once.
        for (long combination = 1; combination <= space.combinations(); ++combination)
            values[static_cast<size_t>(combination)] = fixtureCriterion(
                (combination - 1) / toolSide, (combination - 1) % toolSide, rugged);
        std::vector<Found> runs;
        for (unsigned seed : seeds)
            runs.push_back(randomOnce(space, values, seed, budget));
        report("random", runs, sorted);
    }
    std::remove(ticks.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const SearchMethod methods[]
        = { SearchMethod::genetic, SearchMethod::differentialEvolution, SearchMethod::cmaes };
    std::printf("median of %zu seeds, a tenth of the grid's evaluations; gap: below the grid's "
                "best in %% of the criterion's range\n",
        std::size(seeds));
    for (const Landscape& landscape : landscapes)
        for (const Grid& grid : grids) {
            const SearchSpace space(grid.sizes);
            std::vector<double> values = everyValue(space, grid.sizes, landscape);
            // Leaves out the unused element 0, whose 0 would otherwise count as a combination's
            // criterion.
            std::vector<double> sorted(values.begin() + 1, values.end());
            std::sort(sorted.begin(), sorted.end());
            const long budget = space.combinations() / 10;
            std::printf("%s, %s: %ld combinations, budget %ld\n", landscape.name, grid.name,
                space.combinations(), budget);
            for (SearchMethod method : methods) {
                std::vector<Found> runs;
                for (unsigned seed : seeds)
                    runs.push_back(searchOnce(space, values, method, seed, budget));
                report(searchMethodName(method).c_str(), runs, sorted);
            }
            std::vector<Found> runs;
            for (unsigned seed : seeds)
                runs.push_back(randomOnce(space, values, seed, budget));
            report("random", runs, sorted);
        }
    // Looks at the first argument only, and adds its tables after the ones above.
    if (argc > 1 && std::string(argv[1]) == "--through-tool")
        throughTool();
    return 0;
}
