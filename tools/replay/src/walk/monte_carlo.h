// Monte Carlo of a run's trades: how the account would have gone had the
// same trades come in another order (shuffled without replacement), or had
// the run drawn its trades again from the same ones (resampled with
// replacement). Each sample is a sequence of closed trades on the deposit:
// its final balance, the maximal drawdown of its balance after each trade
// (from a peak before it; the first peak is the deposit), and whether the
// balance ever fell below the ruin level.
//
// Sums are kept in whole cents, so that a shuffle's final balance is the
// run's exactly, whatever the order of the additions. The draws come from
// std::mt19937_64, whose sequence the standard fixes, through a draw of our
// own (the library's distributions differ between implementations): the
// same seed gives the same figures on every machine.
#pragma once

#include <cstdint>
#include <vector>

struct MonteCarloSettings {
    long samples = 0; // of each kind
    std::uint64_t seed = 1;
    double deposit = 10000;
    double ruin = 5000; // a balance below it is ruin
};

struct MonteCarloSample {
    double finalBalance = 0, maxDrawdown = 0;
    bool ruined = false;
};

// One sequence of trades' profits on the deposit.
MonteCarloSample replayTrades(const std::vector<double>& profits, double deposit, double ruin);

// The 5th, 50th and 95th percentiles, by nearest rank: the smallest value
// with at least that share of the values at or below it.
struct Percentiles {
    double p5 = 0, p50 = 0, p95 = 0;
};
Percentiles percentiles(std::vector<double> values);

// The drawdowns counted in equal bins from 0 to `top`, the largest of both
// kinds: bin i holds those in [i, i + 1) × top / bins, the last also `top`.
struct Histogram {
    double top = 0;
    std::vector<long> counts;
};
constexpr int monteCarloBins = 10;

struct MonteCarloKind {
    Percentiles finalBalance, maxDrawdown;
    long ruined = 0; // samples whose balance fell below the ruin level
    double ruinProbability = 0; // ruined over samples
    Histogram drawdowns;
    std::vector<MonteCarloSample> samples; // in the order drawn
};

struct MonteCarloResult {
    MonteCarloSettings settings;
    long trades = 0;
    MonteCarloKind shuffled, resampled;
};

// Both kinds of samples of `profits`; with no trades every sample is the deposit.
MonteCarloResult monteCarlo(const std::vector<double>& profits, const MonteCarloSettings& settings);
