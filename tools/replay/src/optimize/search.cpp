#include "search.h"

#include <pagmo/algorithm.hpp>
#include <pagmo/algorithms/cmaes.hpp>
#include <pagmo/algorithms/de.hpp>
#include <pagmo/algorithms/sga.hpp>
#include <pagmo/population.hpp>
#include <pagmo/problem.hpp>

#include <cmath>
#include <exception>
#include <limits>
#include <random>
#include <unordered_map>
#include <unordered_set>

namespace {

// pagmo minimises; a combination without a value is worse than any other.
constexpr double worstFitness = std::numeric_limits<double>::max();

// Generations in a row that ask for nothing new before the search starts
// again from a fresh population: the method has settled on what it knows.
constexpr long stallLimit = 3;

// What the search knows of each combination, as pagmo's fitness, and what a
// trial generation asked for that it doesn't know yet, in the order asked.
struct Answers {
    std::unordered_map<long, double> fitness;
    std::vector<long> misses;
    std::unordered_set<long> missed;

    double of(long combination)
    {
        if (auto known = fitness.find(combination); known != fitness.end())
            return known->second;
        if (missed.insert(combination).second)
            misses.push_back(combination);
        return worstFitness;
    }
    void forgetMisses()
    {
        misses.clear();
        missed.clear();
    }
};

// The grid as a pagmo problem: whole indexes for the genetic algorithm,
// which keeps them whole, real ones rounded for the others.
struct GridProblem {
    const SearchSpace* space = nullptr;
    Answers* answers = nullptr;
    bool integers = false;

    pagmo::vector_double fitness(const pagmo::vector_double& point) const
    {
        return { answers->of(space->combination(point)) };
    }
    std::pair<pagmo::vector_double, pagmo::vector_double> get_bounds() const
    {
        return { space->lowerBounds(), space->upperBounds() };
    }
    pagmo::vector_double::size_type get_nix() const
    {
        return integers ? space->dimensions() : 0;
    }
};

// A seed of its own for each start of the search, from the user's.
unsigned derivedSeed(unsigned seed, long start)
{
    std::seed_seq sequence { seed, static_cast<unsigned>(start) };
    unsigned derived = 0;
    sequence.generate(&derived, &derived + 1);
    return derived;
}

pagmo::algorithm makeAlgorithm(SearchMethod method, unsigned seed)
{
    switch (method) {
    case SearchMethod::genetic:
        // Gaussian mutation moves an index by a few steps, so the grid's
        // neighbours are tried as often as far values.
        return pagmo::algorithm(
            pagmo::sga(1, 0.9, 1.0, 0.5, 0.15, 2, "exponential", "gaussian", "tournament", seed));
    case SearchMethod::differentialEvolution:
        return pagmo::algorithm(pagmo::de(1, 0.8, 0.9, 2, 1e-6, 1e-6, seed));
    case SearchMethod::cmaes:
        // Its adaptation kept from one generation to the next, and the
        // samples held within the grid.
        return pagmo::algorithm(pagmo::cmaes(1, -1, -1, -1, -1, 0.5, 1e-6, 1e-6, true, true, seed));
    }
    return pagmo::algorithm();
}

} // namespace

bool parseSearchMethod(const std::string& text, SearchMethod& method)
{
    for (SearchMethod candidate :
        { SearchMethod::genetic, SearchMethod::differentialEvolution, SearchMethod::cmaes })
        if (text == searchMethodName(candidate)) {
            method = candidate;
            return true;
        }
    return false;
}

std::string searchMethodName(SearchMethod method)
{
    switch (method) {
    case SearchMethod::genetic: return "genetic";
    case SearchMethod::differentialEvolution: return "de";
    case SearchMethod::cmaes: return "cmaes";
    }
    return "";
}

long Search::defaultPopulation(SearchMethod method, const SearchSpace& space)
{
    const long dimensions = static_cast<long>(space.dimensions());
    long size = method == SearchMethod::cmaes ? 10 + 2 * dimensions : 20;
    return std::max(2L, std::min(size, space.combinations()));
}

struct Search::State {
    SearchSpace space { {} };
    SearchSettings settings;
    long populationSize = 0;
    Answers answers;
    pagmo::algorithm algorithm;
    pagmo::population population;
    bool populated = false; // else the next generation is a first population
    std::vector<long> starting; // that first population's combinations
    long starts = 0;
    std::vector<long> pending; // the batch asked, not yet told
    long generation = 0; // of the batch being asked
    bool generationEvaluated = false; // something new was evaluated for it
    long stalled = 0;
    long evaluations = 0;
    long best = 0, bestFoundAfter = 0;
    double bestFitness = worstFitness;
    long improvedAt = 0; // the generation that found the best
    SearchEnd end = SearchEnd::running;
    std::string error;

    pagmo::problem problem()
    {
        return pagmo::problem(
            GridProblem { &space, &answers, settings.method == SearchMethod::genetic });
    }
    void drawStart();
    bool tryFirstPopulation();
    bool tryGeneration();
    void afterGeneration();
};

// A first population of distinct combinations, those never evaluated first.
void Search::State::drawStart()
{
    const unsigned seed = derivedSeed(settings.seed, starts);
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> anyCombination(1, space.combinations());
    const long fresh = space.combinations() - evaluations;
    std::unordered_set<long> chosen;
    long freshChosen = 0;
    starting.clear();
    const long wanted = std::min(populationSize, space.combinations());
    while (static_cast<long>(starting.size()) < wanted) {
        const long combination = anyCombination(random);
        const bool known = answers.fitness.count(combination) > 0;
        if ((known && freshChosen < fresh) || !chosen.insert(combination).second)
            continue;
        freshChosen += known ? 0 : 1;
        starting.push_back(combination);
    }
    algorithm = makeAlgorithm(settings.method, seed);
    populated = false;
    ++starts;
}

// A trial of the next step against what is known: when it asked for
// nothing unknown, it becomes the search's state.
bool Search::State::tryFirstPopulation()
{
    answers.forgetMisses();
    pagmo::population first(problem(), 0u, derivedSeed(settings.seed, starts));
    for (long combination : starting)
        first.push_back(space.point(combination));
    if (!answers.misses.empty())
        return false;
    population = std::move(first);
    populated = true;
    return true;
}

bool Search::State::tryGeneration()
{
    answers.forgetMisses();
    pagmo::algorithm trial = algorithm;
    pagmo::population next = trial.evolve(population);
    if (!answers.misses.empty())
        return false;
    algorithm = std::move(trial);
    population = std::move(next);
    return true;
}

void Search::State::afterGeneration()
{
    stalled = generationEvaluated ? 0 : stalled + 1;
    if (settings.patience > 0 && generation - improvedAt >= settings.patience) {
        end = SearchEnd::patience;
        return;
    }
    ++generation;
    generationEvaluated = false;
    if (stalled >= stallLimit) {
        stalled = 0;
        drawStart();
    }
}

Search::Search() = default;
Search::~Search() = default;

bool Search::start(const SearchSpace& space, const SearchSettings& settings, std::string& error)
{
    state = std::make_unique<State>();
    State& s = *state;
    s.space = space;
    s.settings = settings;
    s.populationSize
        = settings.population > 0 ? settings.population : defaultPopulation(settings.method, space);
    // A grid no larger than the population is evaluated whole by the first
    // one, before the method ever runs; only a population asked for is checked.
    const long least = settings.method == SearchMethod::genetic ? 2 : 5;
    if (settings.population > 0 && settings.population < least) {
        error = "the " + searchMethodName(settings.method)
            + " search needs a population of at least " + std::to_string(least);
        return false;
    }
    s.drawStart();
    return true;
}

std::vector<long> Search::ask()
{
    State& s = *state;
    s.pending.clear();
    if (s.space.dimensions() == 0 && s.end == SearchEnd::running)
        return s.pending = { 1 }; // a grid of one combination
    while (s.end == SearchEnd::running) {
        bool settled = false;
        try {
            settled = s.populated ? s.tryGeneration() : s.tryFirstPopulation();
        } catch (const std::exception& failure) {
            s.end = SearchEnd::failed;
            s.error = failure.what();
            break;
        }
        if (!settled) {
            s.pending = s.answers.misses;
            const long left = s.settings.maxEvaluations - s.evaluations;
            if (s.settings.maxEvaluations > 0 && static_cast<long>(s.pending.size()) > left)
                s.pending.resize(static_cast<size_t>(left));
            break;
        }
        s.afterGeneration();
    }
    return s.pending;
}

void Search::tell(const std::vector<std::optional<double>>& values)
{
    State& s = *state;
    for (size_t i = 0; i < s.pending.size() && i < values.size(); ++i) {
        const std::optional<double>& value = values[i];
        const bool usable = value.has_value() && std::isfinite(*value);
        const double fitness = !usable ? worstFitness : s.settings.minimise ? *value : -*value;
        s.answers.fitness[s.pending[i]] = fitness;
        ++s.evaluations;
        if (usable && (s.best == 0 || fitness < s.bestFitness)) {
            s.best = s.pending[i];
            s.bestFitness = fitness;
            s.bestFoundAfter = s.evaluations;
            s.improvedAt = s.generation;
        }
    }
    s.pending.clear();
    s.generationEvaluated = true;
    if (s.evaluations >= s.space.combinations())
        s.end = SearchEnd::exhausted;
    else if (s.settings.maxEvaluations > 0 && s.evaluations >= s.settings.maxEvaluations)
        s.end = SearchEnd::budget;
}

long Search::generation() const
{
    return state->generation;
}
long Search::evaluations() const
{
    return state->evaluations;
}
SearchEnd Search::end() const
{
    return state->end;
}
const std::string& Search::error() const
{
    return state->error;
}
long Search::best() const
{
    return state->best;
}
long Search::bestFoundAfter() const
{
    return state->bestFoundAfter;
}
