/*
 * Replays a run's trade profits in random orders and random selections to show how final balance,
 * drawdown and ruin could have varied. Profits become whole cents once, one seeded generator feeds
 * both kinds of sample, and each sequence goes through replayCents. Percentiles and histograms are
 * made only after both kinds are drawn, since the histograms share one scale.
 */
#include "monte_carlo.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

std::int64_t cents(double money)
{
    // Rounds to the nearest cent rather than cutting off, as 19.99 * 100 comes out just below 1999
    // in floating point.
    return std::llround(money * 100);
}

double fromCents(std::int64_t cents)
{
    return static_cast<double>(cents) / 100;
}

// A uniform draw from [0, count): the generator's words above the largest
// multiple of `count` are drawn again, so that no value is favoured.
std::uint64_t drawBelow(std::mt19937_64& generator, std::uint64_t count)
{
    // `count` must not be 0. With words of 0 to 15 and a count of 6 the limit would be 12: 0 to 11
    // give each remainder twice, 12 to 15 are redrawn.
    const std::uint64_t limit = std::mt19937_64::max() - std::mt19937_64::max() % count;
    for (;;) {
        const std::uint64_t word = generator();
        if (word < limit)
            return word % count;
    }
}

MonteCarloSample replayCents(
    const std::vector<std::int64_t>& profits, std::int64_t deposit, std::int64_t ruin)
{
    std::int64_t balance = deposit, peak = deposit, drawdown = 0;
    // A deposit already below the level counts as ruin, a balance equal to it doesn't, and a later
    // recovery doesn't undo it.
    bool ruined = balance < ruin;
    for (std::int64_t profit : profits) {
        balance += profit;
        // The peak moves first, so a new high gives a fall of 0. From 10000, profits of +500 and
        // -800 give a peak of 10500 and a drawdown of 800.
        peak = std::max(peak, balance);
        drawdown = std::max(drawdown, peak - balance);
        ruined = ruined || balance < ruin;
    }
    return { fromCents(balance), fromCents(drawdown), ruined };
}

Histogram drawdownHistogram(const std::vector<MonteCarloSample>& samples, double top)
{
    Histogram histogram;
    histogram.top = top;
    histogram.counts.assign(monteCarloBins, 0);
    for (const MonteCarloSample& sample : samples) {
        // With a top of 1000, a drawdown of 250 falls in bin 2; 1000 itself would give bin 10 and
        // is held to the last, 9. A top of 0 puts every sample in bin 0.
        const int bin = top > 0 ? static_cast<int>(sample.maxDrawdown / top * monteCarloBins) : 0;
        ++histogram.counts[static_cast<size_t>(std::min(bin, monteCarloBins - 1))];
    }
    return histogram;
}

void summarise(MonteCarloKind& kind)
{
    std::vector<double> balances, drawdowns;
    for (const MonteCarloSample& sample : kind.samples) {
        balances.push_back(sample.finalBalance);
        drawdowns.push_back(sample.maxDrawdown);
        // Adds to the count already there, so a kind is to be summarised once.
        kind.ruined += sample.ruined ? 1 : 0;
    }
    kind.finalBalance = percentiles(balances);
    kind.maxDrawdown = percentiles(drawdowns);
    kind.ruinProbability = kind.samples.empty()
        ? 0
        : static_cast<double>(kind.ruined) / static_cast<double>(kind.samples.size());
}

double largestDrawdown(const MonteCarloKind& kind)
{
    double largest = 0;
    for (const MonteCarloSample& sample : kind.samples)
        largest = std::max(largest, sample.maxDrawdown);
    return largest;
}

} // namespace

MonteCarloSample replayTrades(const std::vector<double>& profits, double deposit, double ruin)
{
    std::vector<std::int64_t> inCents;
    for (double profit : profits)
        inCents.push_back(cents(profit));
    return replayCents(inCents, cents(deposit), cents(ruin));
}

Percentiles percentiles(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    auto rank = [&values](double percent) {
        // Of 10 values the ranks are ceil(0.5) = 1, 5 and ceil(9.5) = 10; the clamp keeps the
        // index inside the vector.
        const double place = std::ceil(percent / 100 * static_cast<double>(values.size()));
        return values[static_cast<size_t>(std::clamp(place, 1.0, double(values.size())) - 1)];
    };
    return { rank(5), rank(50), rank(95) };
}

MonteCarloResult monteCarlo(const std::vector<double>& profits, const MonteCarloSettings& settings)
{
    MonteCarloResult result;
    result.settings = settings;
    result.trades = static_cast<long>(profits.size());
    std::vector<std::int64_t> trades;
    for (double profit : profits)
        trades.push_back(cents(profit));
    const std::int64_t deposit = cents(settings.deposit), ruin = cents(settings.ruin);
    std::mt19937_64 generator(settings.seed);
    std::vector<std::int64_t> order = trades, drawn(trades.size());
    // Each shuffle starts from the order the last one left, which is as uniform as starting
    // afresh. The resampling below continues the same generator, so swapping the loops or adding a
    // draw changes the figures of a given seed.
    for (long i = 0; i < settings.samples; ++i) {
        // Fisher and Yates, from the last place down.
        for (size_t place = order.size(); place > 1; --place)
            std::swap(order[place - 1], order[drawBelow(generator, place)]);
        result.shuffled.samples.push_back(replayCents(order, deposit, ruin));
    }
    for (long i = 0; i < settings.samples; ++i) {
        for (std::int64_t& trade : drawn)
            trade = trades[drawBelow(generator, trades.size())];
        result.resampled.samples.push_back(replayCents(drawn, deposit, ruin));
    }
    const double top
        = std::max(largestDrawdown(result.shuffled), largestDrawdown(result.resampled));
    for (MonteCarloKind* kind : { &result.shuffled, &result.resampled }) {
        summarise(*kind);
        kind->drawdowns = drawdownHistogram(kind->samples, top);
    }
    return result;
}
