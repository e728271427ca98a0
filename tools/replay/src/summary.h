// What a replay reports at its end: a few lines for a person, or one JSON
// object for a script (--json). Whatever a run learns goes into a Report;
// summaryJson and printSummary each show all of it.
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

struct Report {
    const Options* options = nullptr;
    Tally tally;
    Timings timings;
    std::vector<std::pair<Property, nlohmann::json>> reads; // --get, in the order given
    std::string log;
    ReplayEnd end = ReplayEnd::finished;
};

// The summary as one JSON object.
nlohmann::json summaryJson(const Report& report);
// The summary on stdout: the JSON object in one line with --json, else lines
// for a person.
void printSummary(const Report& report);
