// The report pages: one HTML file that opens in any browser on its own,
// with its styles inline and its charts as inline SVG, nothing fetched.
// A single run's page follows the terminal's Strategy Tester report: the
// settings, the results, the chart, the trades. A sweep's page holds the
// table of combinations, sortable by any column, and the heat map.
#pragma once

#include "report_lines.h"
#include "results.h"
#include "trading.h"

#include <string>
#include <vector>

struct Setting {
    std::string label, value;
};

// Keeps the first `most` trades that close, and counts them all.
class TradeList : public TradeListener {
public:
    static constexpr size_t most = 5000; // a page of more would be slow to open
    void closed(const Trade& trade) override;
    std::vector<Trade> kept;
    long count = 0;
};

struct RunPage {
    std::string title; // what was tested on what
    std::vector<Setting> settings;
    std::vector<ReportLine> results;
    std::string chart; // the tester's chart, an SVG document
    const TradeList* trades = nullptr;
};

struct SweepPage {
    std::string title;
    std::vector<Setting> settings;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows; // in the ranking's order
    std::string heatMap; // an SVG document, "" for none
};

std::string runPageHtml(const RunPage& page);
std::string sweepPageHtml(const SweepPage& page);

// A sweep's page of `table`, its rows in the order given: every column, and
// the heat map of the ranked column where there are two swept inputs.
// `subject` names what was swept over what; empty for a merge not told.
SweepPage sweepPageOf(const ResultTable& table, const Ranking& ranking, const std::string& subject);

// Writes `html` to `path`; false with `error` ("PATH: reason") when it can't.
bool writePage(const std::string& path, const std::string& html, std::string& error);
