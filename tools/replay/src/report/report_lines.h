// The tester's report as the terminal's Strategy Tester report lays it out:
// one line per figure or pair of figures, in its order, each with its text.
// The summary, and the report page, both show these lines, so that what a
// trader reads is the same in both and matches the JSON report figure by
// figure.
#pragma once

#include "figures.h"

#include <string>
#include <vector>

struct ReportLine {
    std::string label; // "maximal drawdown", lower case as the summary writes it
    std::string text; // "125.90 (1.25%)"; "–" for a figure without a value
};

// The lines of `run`, which must have the tester's report.
std::vector<ReportLine> reportLines(const RunResult& run);

// What a figure without a value is written as.
extern const char* const noValue;
