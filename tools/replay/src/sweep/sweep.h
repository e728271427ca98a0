// A parameter sweep: the inputs to vary, every combination of their values
// in a fixed order, and the slices of that grid that separate machines run.
#pragma once

#include "values.h"

#include <string>
#include <vector>

// One swept input: its type, its name and its values as texts the property
// options would take.
struct SweepAxis {
    PropertyType type = PropertyType::integer;
    std::string name;
    std::vector<std::string> values;

    // "int:FastPeriod", the name of its column in the results.
    std::string column() const
    {
        return std::string(typeName(type)) + ":" + name;
    }
};

// Reads "TYPE:NAME=FIRST:LAST[:STEP]" (int and double) or
// "TYPE:NAME=A,B,C" (any type). False with `error` saying what is wrong.
bool parseSweep(const std::string& text, SweepAxis& axis, std::string& error);

// Every combination of the axes' values. Combination 1 takes each axis's
// first value; the last axis given varies fastest, the first slowest, as
// nested loops written in the order the options were given.
class SweepGrid {
public:
    // False with `error` when two axes share a name or the grid is too large.
    bool define(std::vector<SweepAxis> axes, std::string& error);

    const std::vector<SweepAxis>& axes() const
    {
        return sweepAxes;
    }
    long size() const
    {
        return count;
    }
    // The value of each axis in `combination` (from 1 to size()).
    std::vector<std::string> values(long combination) const;

    // No sweep is larger: its table alone would fill a machine's memory.
    static constexpr long maxCombinations = 10'000'000;

private:
    std::vector<SweepAxis> sweepAxes;
    long count = 1;
};

// The K-th of N slices, K from 1 to N.
struct Shard {
    long index = 1, count = 1;
};

// Reads "K/N"; false with `error` when it isn't such a pair with 1 <= K <= N.
bool parseShard(const std::string& text, Shard& shard, std::string& error);

// The combinations of `shard` in a grid of `combinations`: from `first` to
// `last` inclusive (none when first > last). The slices are as equal as can
// be, differ by one at most, and together hold every combination once.
void shardRange(const Shard& shard, long combinations, long& first, long& last);

// One line of the progress bar: "[#####.....]  12/60 combinations,
// 3.2 M ticks/s, 1:05 left"; `fraction` is the whole sweep's, partly run
// combinations included, and a negative `secondsLeft` is not yet known.
// A progress bar's rate ("1.2 M", ticks a second) and time left ("0:42
// left"; "time left unknown" when negative), for the sweep's bar and the
// single run's.
std::string rateText(double ticksPerSecond);
std::string timeLeftText(double seconds);
std::string sweepProgress(
    long done, long total, double fraction, double ticksPerSecond, double secondsLeft);
