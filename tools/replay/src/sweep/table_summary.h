// What a sweep or a merge says at its end: the table's summary for a person,
// or the table as one JSON object with what the run adds.
#pragma once

#include "results.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// What a sweep or a merge says at its end besides the table.
struct Ending {
    std::string subject; // "CLASS over FILES", for the heat map's title
    std::string heading; // the summary's first line
    std::vector<std::string> lines; // "name  text" lines after the best rows
    nlohmann::json extra = nlohmann::json::object(); // added to --json
};

// The summary for a person: the heading, the ranking, the best rows, the
// failures and the ending's lines, each line with its end.
std::string tableSummary(const ResultTable& table, const Ranking& ranking, const Ending& ending);

// The table as JSON, with its ranking and the ending's extra members.
nlohmann::json tableSummaryJson(
    const ResultTable& table, const Ranking& ranking, const Ending& ending);
