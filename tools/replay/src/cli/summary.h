// What a replay reports at its end: a few lines for a person, or one JSON
// object for a script (--json). Whatever a run learns goes into a Report;
// summaryJson and printSummary each show all of it.
#pragma once

#include "figures.h"
#include "monte_carlo.h"
#include "options.h"
#include "replay.h"
#include "report_page.h"
#include "trading.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

struct Timings {
    double start = 0; // loading the library, the JVM and creating the object
    double replay = 0;
};

// One input as it was read.
struct InputReport {
    std::string file;
    std::string layout; // "time,bid,ask (no header)"
};

struct Report {
    const Options* options = nullptr;
    std::vector<InputReport> inputs;
    Tally tally;
    Timings timings;
    Failures failures; // the library's, in the calls into the expert
    std::vector<std::pair<Property, nlohmann::json>> reads; // --get, in the order given
    std::string log; // empty once removed with the temporary terminal folder
    ReplayEnd end = ReplayEnd::finished;
    // What the inputs said of themselves (history files): the first symbol
    // and period given, "" and 0 when none.
    std::string symbol;
    int periodMinutes = 0;
    // How the ticks came: "ticks" (a tick file's own), "open" or "ohlc" (made
    // of bars by that model).
    std::string model;
    // The data's zone and the server's, "" when the inputs say none.
    std::string zones;
    // The tester's report, with --trade.
    bool traded = false;
    TradeReport trading;
    // The Monte Carlo of its trades, with --monte-carlo.
    bool carloRun = false;
    MonteCarloResult carlo;
    int status = 0; // the exit status the run ends with
};

// The tester's report of `trading` with the options' settings: the summary's
// "report" object, and its lines, saying where the position still open was
// closed ("at the end of the data").
nlohmann::json tradeReportJson(
    const Options& options, const Tally& tally, const TradeReport& trading);
void printTradeLines(const Tally& tally, const TradeReport& trading, const std::string& lastClosed);

// The tester's settings as the report page and the summary show them: the
// expert, its inputs, the data, the model, the account and its costs.
std::vector<Setting> testerSettings(const Report& report);

// The summary as one JSON object.
nlohmann::json summaryJson(const Report& report);
// The summary on stdout: the JSON object in one line with --json, else lines
// for a person.
void printSummary(const Report& report);
// Whether printSummary ran in this process.
bool summaryPrinted();
// For the sweep and merge, which print a table of their own as the summary.
void noteSummaryPrinted();
// A run that ended before its summary, for --json: {"error", "status"}.
nlohmann::json failureJson(const std::string& error, int status);
