// What a replay reports at its end: a few lines for a person, or one JSON
// object for a script (--json).
#pragma once

#include "options.h"
#include "replay.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

struct Timings {
    double start = 0; // loading the library, the JVM and creating the object
    double replay = 0;
};

void printSummary(const Options& options, const Tally& tally, const Timings& timings,
    const std::vector<std::pair<Property, nlohmann::json>>& reads, const std::string& log,
    ReplayEnd end);
