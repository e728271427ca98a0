// A walk-forward's results: on each window's in-sample table the chosen
// combination, what it did out of sample, the windows' table as CSV and
// JSON, the walk-forward efficiency, and the in-sample tables that shards
// ran, to be stitched on one machine.
#pragma once

#include "monte_carlo.h"
#include "results.h"
#include "trading.h"
#include "windows.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

// The best row of a ranked table: the first with a number in the ranked
// column and no error (ties are in the grid's order, as rankRows leaves
// them); null when there is none.
const ResultRow* bestCombination(const ResultTable& ranked, const Ranking& ranking);

struct WindowResult {
    int index = 0; // from 1
    WalkWindow window;
    long combination = 0; // 0 when none could be chosen
    std::vector<std::string> inputs; // the chosen values, one per input column
    std::string inSampleFigure; // the ranked column's text of the chosen row
    std::string inSampleNetProfit; // with --trade, else ""
    // Out of sample:
    long ticks = 0, bars = 0, signals = 0;
    bool traded = false;
    TradeReport trading; // of the window alone, on the balance carried into it
    std::string error; // why the window has no out-of-sample run, or its failure
};

// The mean over the windows with an in-sample profit of
// (out-of-sample net profit per day) / (in-sample net profit per day), and
// each window's ratio; windows without an in-sample profit have none.
struct Efficiency {
    bool any = false;
    double mean = 0;
    long windows = 0; // those counted
    std::map<int, double> ratios; // by window
};
Efficiency walkEfficiency(const std::vector<WindowResult>& windows);
// How the efficiency is reckoned, in words, for the summary and JSON.
extern const char* const efficiencyMethod;

// One line per window: "window,inFrom,inTo,outFrom,outTo,combination,
// INPUTS...,inSample:RANK,inSampleNetProfit,ticks,bars,signals,netProfit,
// profitFactor,drawdown,trades,balance,efficiency,error".
std::string windowsCsv(const std::vector<std::string>& inputColumns, const std::string& rankName,
    const std::vector<WindowResult>& windows, const Efficiency& efficiency);

// The same as JSON, an array of one object per window.
nlohmann::json windowsJson(const std::vector<std::string>& inputColumns,
    const std::vector<WindowResult>& windows, const Efficiency& efficiency);

// The Monte Carlo's figures (without its samples) as JSON.
nlohmann::json monteCarloJson(const MonteCarloResult& result);
// A small SVG of both kinds' drawdown histograms, side by side.
std::string drawdownHistogramSvg(const MonteCarloResult& result);

// What one shard of a walk-forward ran: the in-sample rows of its part of
// windows x combinations, one table per window it touched.
struct WalkShard {
    std::string walk; // "6m:1m", with " anchored"
    std::map<int, ResultTable> tables; // by window
};
std::string walkShardText(const WalkShard& shard);
bool readWalkShard(
    const std::string& text, const std::string& name, WalkShard& shard, std::string& error);
