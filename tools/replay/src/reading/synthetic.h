// A deterministic synthetic tick series: a random walk of the bid with a
// varying spread and irregular times, the same bytes for the same seed on
// every machine (integer arithmetic only).
#pragma once

#include "times.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct SyntheticSeries {
    long count = 10000;
    std::uint64_t seed = 1;
    Millis start = 0; // set by the caller; 0 is 1970
    long startPoints = 110000; // the first bid in points of 0.00001
};

// Writes "time,bid,ask" and `count` rows to `out`; false when writing fails.
bool writeSyntheticTicks(const SyntheticSeries& series, std::FILE* out);

// The same walk as bars of `period` minutes, `count` of them (each from 60
// steps of the walk), written as a history file of `version` (400 or 401)
// for `symbol`; the first bar opens at `series.start`, and weekends have none.
bool writeSyntheticHistory(const SyntheticSeries& series, int version, int period,
    const std::string& symbol, std::FILE* out);
