// The figures of a run, in one list: a sweep's columns, its ranking, the
// single run's JSON report and a sweep's summary are all made from it, so a
// figure is added by one line of figures.cpp and appears everywhere alike.
#pragma once

#include "numbers.h"
#include "replay.h"
#include "trading.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// What a run's figures are taken from.
struct RunResult {
    const Tally& tally;
    const TradeReport* trading = nullptr; // null for a run without the tester
};

// How a figure's value is written: a count as a whole number, a sum of money
// without the float's noise past its eighth decimal, a ratio as computed, a
// text as it is, a flag as true or false.
enum class FigureFormat { count, money, ratio, text, flag };

struct Figure {
    const char* name; // its key in the tester's JSON report, or a run's tally
    const char* column; // its column in a sweep's table; null when the table has none
    bool fromTester; // there only with --trade
    FigureFormat format;
    // Its value, null where the run has none (no profit factor without a
    // losing trade).
    nlohmann::json (*value)(const RunResult& run);
};

// Every figure, in the order of a sweep's columns.
const std::vector<Figure>& runFigures();

// The figure's value in its format; null where the run has none.
nlohmann::json figureValue(const Figure& figure, const RunResult& run);

// A value as a table's cell: "" for none, a text without its quotes.
std::string cellText(const nlohmann::json& value);

// The figures' columns of a sweep's table, with or without the tester's.
std::vector<std::string> figureColumns(bool trading);
// Whether `column` is one of a run's figures (rather than a property read back).
bool isFigureColumn(const std::string& column);
// The column a table of `columns` is ranked by when nothing else is said:
// the net profit of a trading run, else the first property read back, else
// the signals.
std::string defaultRankColumn(const std::vector<std::string>& columns);
// The cells of `figureColumns(run.trading != nullptr)`, in their order.
std::vector<std::string> figureCells(const RunResult& run);
// The tester's figures, each under its name.
nlohmann::json testerFiguresJson(const RunResult& run);
