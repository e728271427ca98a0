// The walk-forward's windows and the Monte Carlo of trades, in process: the
// windows against edges worked out by hand on the calendar, the Monte Carlo
// against what must hold of every sample whatever the draws.
#include "monte_carlo.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

Millis at(const char* text)
{
    Millis time = 0;
    EXPECT_TRUE(parseTime(text, time)) << text;
    return time;
}

WalkForward walk(const char* text, bool anchored = false)
{
    WalkForward result;
    std::string error;
    EXPECT_TRUE(parseWalkForward(text, result, error)) << error;
    result.anchored = anchored;
    return result;
}

// "IN FROM | OUT FROM | OUT TO" of each window, as dates.
std::vector<std::string> edges(const std::vector<WalkWindow>& windows)
{
    std::vector<std::string> texts;
    for (const WalkWindow& window : windows)
        texts.push_back(formatTime(window.inFrom).substr(0, 10) + " | "
            + formatTime(window.outFrom).substr(0, 10) + " | "
            + formatTime(window.outTo).substr(0, 10));
    return texts;
}

TEST(WalkForward, ReadsLengthsInDaysWeeksAndMonths)
{
    const struct {
        const char* text;
        bool good;
    } cases[] = { { "180d:30d", true }, { "26w:4w", true }, { "6m:1m", true }, { "6m:2w", true },
        { "6m", false }, { "6:1", false }, { "0m:1m", false }, { "6m:-1m", false },
        { "6y:1m", false }, { "6m:1m:1m", false }, { "m:1m", false } };
    for (const auto& test : cases) {
        WalkForward result;
        std::string error;
        EXPECT_EQ(parseWalkForward(test.text, result, error), test.good) << test.text;
        if (!test.good) {
            EXPECT_NE(error.find("--walk-forward 6m:1m"), std::string::npos) << error;
        }
    }
    const WalkForward weeks = walk("26w:4w");
    EXPECT_EQ(weeks.inSample.count, 26);
    EXPECT_EQ(weeks.inSample.unit, CalendarLength::Unit::weeks);
    EXPECT_EQ(calendarLengthText(weeks.outOfSample), "4w");
}

TEST(WalkForward, RollingMonthsStepOnTheMonthsEdges)
{
    // Ticks from the 2nd of January at 09:15 to the last of July: the first
    // in-sample part starts at that day's midnight, and a window whose
    // out-of-sample part would end past the data's last day is left out.
    const std::vector<WalkWindow> windows
        = walkWindows(walk("3m:1m"), at("2024.01.02 09:15:00"), at("2024.07.31 23:00:00"));
    const std::vector<std::string> expected = {
        "2024.01.02 | 2024.04.02 | 2024.05.02",
        "2024.02.02 | 2024.05.02 | 2024.06.02",
        "2024.03.02 | 2024.06.02 | 2024.07.02",
    };
    EXPECT_EQ(edges(windows), expected);
    for (const WalkWindow& window : windows)
        EXPECT_EQ(window.inFrom % 86'400'000, 0);
}

TEST(WalkForward, AnchoredWindowsKeepTheDataStart)
{
    const std::vector<WalkWindow> windows
        = walkWindows(walk("2m:1m", true), at("2024.01.01 00:00:00"), at("2024.06.30 12:00:00"));
    const std::vector<std::string> expected = {
        "2024.01.01 | 2024.03.01 | 2024.04.01",
        "2024.01.01 | 2024.04.01 | 2024.05.01",
        "2024.01.01 | 2024.05.01 | 2024.06.01",
        "2024.01.01 | 2024.06.01 | 2024.07.01",
    };
    EXPECT_EQ(edges(windows), expected);
}

TEST(WalkForward, AMonthStepPastAShortMonthsEndStopsAtItsLastDay)
{
    // From the 31st: the edges fall on each month's last day when it has no
    // 31st, counted from the start each time so that March is the 31st again.
    const std::vector<WalkWindow> windows
        = walkWindows(walk("1m:1m"), at("2024.01.31 10:00:00"), at("2024.05.31 10:00:00"));
    const std::vector<std::string> expected = {
        "2024.01.31 | 2024.02.29 | 2024.03.31",
        "2024.02.29 | 2024.03.31 | 2024.04.30",
        "2024.03.31 | 2024.04.30 | 2024.05.31",
    };
    EXPECT_EQ(edges(windows), expected);
}

TEST(WalkForward, DaysAcrossADaylightSavingChangeAreCalendarDays)
{
    // Europe's clocks went forward on 2024-03-31 and back on 2024-10-27: the
    // files' server time carries no zone, so every edge is still a midnight
    // and every day is 24 hours of the file's clock.
    const std::vector<WalkWindow> windows
        = walkWindows(walk("7d:7d"), at("2024.03.20 00:00:00"), at("2024.04.10 00:00:00"));
    const std::vector<std::string> expected = {
        "2024.03.20 | 2024.03.27 | 2024.04.03",
        "2024.03.27 | 2024.04.03 | 2024.04.10",
    };
    EXPECT_EQ(edges(windows), expected);
    EXPECT_EQ(daysBetween(windows[0].outFrom, windows[0].outTo), 7);
    const std::vector<WalkWindow> weeks
        = walkWindows(walk("1w:1w"), at("2024.10.21 03:00:00"), at("2024.11.03 22:00:00"));
    EXPECT_EQ(edges(weeks), std::vector<std::string> { "2024.10.21 | 2024.10.28 | 2024.11.04" });
}

TEST(WalkForward, TooLittleDataHasNoWindow)
{
    EXPECT_TRUE(
        walkWindows(walk("6m:1m"), at("2024.01.01 00:00:00"), at("2024.06.29 00:00:00")).empty());
    // The out-of-sample part may end at the midnight after the last tick's day.
    EXPECT_EQ(
        walkWindows(walk("6m:1m"), at("2024.01.01 00:00:00"), at("2024.07.31 00:00:00")).size(),
        1U);
}

TEST(MonteCarlo, OneSequenceOfTrades)
{
    const MonteCarloSample sample = replayTrades({ 100, -30, -50, 40, -200, 10 }, 1000, 850);
    EXPECT_DOUBLE_EQ(sample.finalBalance, 870);
    EXPECT_DOUBLE_EQ(sample.maxDrawdown, 240); // from 1100 down to 860
    EXPECT_FALSE(sample.ruined);
    EXPECT_TRUE(replayTrades({ 100, -30, -50, 40, -200, 10 }, 1000, 861).ruined);
    const MonteCarloSample losing = replayTrades({ -10, -20 }, 1000, 500);
    EXPECT_DOUBLE_EQ(losing.maxDrawdown, 30); // the first peak is the deposit
}

TEST(MonteCarlo, PercentilesByNearestRank)
{
    std::vector<double> values(20);
    std::iota(values.begin(), values.end(), 1); // 1 to 20, given out of order
    std::reverse(values.begin(), values.end());
    const Percentiles got = percentiles(values);
    EXPECT_EQ(got.p5, 1);
    EXPECT_EQ(got.p50, 10);
    EXPECT_EQ(got.p95, 19);
    EXPECT_EQ(percentiles({ 7 }).p5, 7);
    EXPECT_EQ(percentiles({ 7 }).p95, 7);
}

const std::vector<double> someTrades
    = { 56.1, -15.4, 12.25, -3.1, -9.99, 30, -0.01, 7.7, -42, 18.3, -11.11, 5, 0, -6.5, 21.4 };

TEST(MonteCarlo, EverySampleKeepsTheInvariants)
{
    MonteCarloSettings settings;
    settings.samples = 500;
    settings.seed = 42;
    settings.deposit = 1000;
    settings.ruin = 950;
    const MonteCarloResult result = monteCarlo(someTrades, settings);
    double losses = 0, largestLoss = 0;
    for (double profit : someTrades)
        if (profit < 0) {
            losses -= profit;
            largestLoss = std::max(largestLoss, -profit);
        }
    const double finalBalance = replayTrades(someTrades, 1000, 950).finalBalance;
    ASSERT_EQ(result.shuffled.samples.size(), 500U);
    ASSERT_EQ(result.resampled.samples.size(), 500U);
    for (const MonteCarloSample& sample : result.shuffled.samples) {
        // A shuffle keeps the trades, so their sum, to the cent.
        EXPECT_EQ(sample.finalBalance, finalBalance);
        EXPECT_GE(sample.maxDrawdown, largestLoss - 1e-9);
        EXPECT_LE(sample.maxDrawdown, losses + 1e-9);
    }
    // A resample's drawdown is at most its trades' count times the largest loss.
    for (const MonteCarloSample& sample : result.resampled.samples) {
        EXPECT_GE(sample.maxDrawdown, 0);
        EXPECT_LE(sample.maxDrawdown, largestLoss * static_cast<double>(someTrades.size()));
    }
    EXPECT_EQ(result.shuffled.finalBalance.p5, finalBalance);
    EXPECT_EQ(result.shuffled.finalBalance.p95, finalBalance);
    EXPECT_LE(result.shuffled.maxDrawdown.p5, result.shuffled.maxDrawdown.p50);
    EXPECT_LE(result.shuffled.maxDrawdown.p50, result.shuffled.maxDrawdown.p95);
    // A ruin level 50 below the deposit is crossed by some orders and not by others.
    EXPECT_GT(result.shuffled.ruined, 0);
    EXPECT_LT(result.shuffled.ruined, 500);
    EXPECT_DOUBLE_EQ(result.shuffled.ruinProbability, result.shuffled.ruined / 500.0);
    for (const MonteCarloKind* kind : { &result.shuffled, &result.resampled }) {
        ASSERT_EQ(kind->drawdowns.counts.size(), size_t(monteCarloBins));
        EXPECT_EQ(
            std::accumulate(kind->drawdowns.counts.begin(), kind->drawdowns.counts.end(), 0L), 500);
    }
}

TEST(MonteCarlo, TheSameSeedGivesTheSameFigures)
{
    MonteCarloSettings settings;
    settings.samples = 200;
    settings.seed = 7;
    const MonteCarloResult first = monteCarlo(someTrades, settings);
    const MonteCarloResult again = monteCarlo(someTrades, settings);
    settings.seed = 8;
    const MonteCarloResult other = monteCarlo(someTrades, settings);
    bool anyDiffers = false;
    for (size_t i = 0; i < first.shuffled.samples.size(); ++i) {
        EXPECT_EQ(first.shuffled.samples[i].maxDrawdown, again.shuffled.samples[i].maxDrawdown);
        EXPECT_EQ(first.resampled.samples[i].finalBalance, again.resampled.samples[i].finalBalance);
        anyDiffers = anyDiffers
            || first.resampled.samples[i].finalBalance != other.resampled.samples[i].finalBalance;
    }
    EXPECT_TRUE(anyDiffers);
    // The sequence std::mt19937_64 gives is the standard's: these figures hold
    // on every machine.
    EXPECT_EQ(first.resampled.finalBalance.p50, again.resampled.finalBalance.p50);
}

TEST(MonteCarlo, NoTradesKeepTheDeposit)
{
    MonteCarloSettings settings;
    settings.samples = 10;
    const MonteCarloResult result = monteCarlo({}, settings);
    EXPECT_EQ(result.resampled.finalBalance.p50, settings.deposit);
    EXPECT_EQ(result.shuffled.maxDrawdown.p95, 0);
    EXPECT_EQ(result.resampled.ruined, 0);
}

} // namespace
