/*
 * Turns the profits of a traded run's closed trades into a Monte Carlo result, prints it and names
 * the histogram's file. The functions share no state: the caller owns the result that monteCarloOf
 * fills and passes it on.
 */
#include "robustness.h"

#include <cstdio>
#include <filesystem>
#include <utility>

bool monteCarloOf(
    const Options& options, const std::vector<double>& profits, MonteCarloResult& result)
{
    // Returns before `result` is touched, so it holds figures only after true.
    if (options.monteCarlo <= 0 || !options.trade)
        return false;
    MonteCarloSettings settings;
    settings.samples = options.monteCarlo;
    settings.seed = options.seed;
    settings.deposit = options.trading.deposit;
    // A ruin of 0 becomes half the deposit: a deposit of 10000 gives 5000.
    settings.ruin = options.ruin > 0 ? options.ruin : options.trading.deposit / 2;
    result = monteCarlo(profits, settings);
    return true;
}

void printMonteCarlo(const MonteCarloResult& result)
{
    std::printf("  monte carlo   %ld shuffles and %ld resamplings of %ld trades, seed %llu, "
                "ruin below %.2f\n",
        result.settings.samples, result.settings.samples, result.trades,
        static_cast<unsigned long long>(result.settings.seed), result.settings.ruin);
    // Both names are nine characters wide, which keeps the two lines' columns aligned.
    for (const auto& [name, kind] :
        { std::pair("shuffled ", &result.shuffled), std::pair("resampled", &result.resampled) })
        std::printf("    %s  final balance %.2f / %.2f / %.2f, maximal drawdown %.2f / %.2f / "
                    "%.2f (5th / 50th / 95th percentile), ruin %.2f%%\n",
            name, kind->finalBalance.p5, kind->finalBalance.p50, kind->finalBalance.p95,
            kind->maxDrawdown.p5, kind->maxDrawdown.p50, kind->maxDrawdown.p95,
            kind->ruinProbability * 100);
}

std::string histogramFile(const std::string& chart)
{
    const std::filesystem::path path(chart);
    // Only the last extension goes, and the folder stays: out/a.b.svg gives out/a.b-drawdowns.svg.
    return (path.parent_path() / (path.stem().string() + "-drawdowns.svg")).string();
}
