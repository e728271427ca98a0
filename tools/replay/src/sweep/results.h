// The results of a sweep: a table of one row per combination, written as
// CSV or JSON, read back from CSV to merge the shards that separate
// processes or machines ran, and ranked by one column.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// How a combination's row came to be, told where it happened: run (its
// error, if any, is what the library reported or a property that couldn't be
// read), refused by its object (a property or init), its object not made,
// its process ended before it said, or stopped before the end of the input.
// The CSV doesn't keep it: it is the sweep's own, to tell the tool's
// failures (no object made anywhere) from the expert's.
enum class RowStatus { ok, refused, notCreated, processDied, stopped };

// "ok", "refused", "not created", "process died", "stopped".
const char* rowStatusName(RowStatus status);
// The status named so; false for any other text.
bool parseRowStatus(const std::string& text, RowStatus& status);

struct ResultRow {
    long combination = 0; // its place in the grid, from 1
    std::vector<std::string> inputs; // one per input column, as set
    std::vector<std::string> figures; // one per figure column; "" where it has none
    std::string error; // why the combination failed, or ""
    RowStatus status = RowStatus::ok;
};

struct ResultTable {
    long combinations = 0; // in the whole grid, whatever part of it the rows are
    std::vector<std::string> inputColumns; // "int:FastPeriod", one per swept input
    std::vector<std::string> figureColumns; // "ticks", "netProfit", ...
    std::vector<ResultRow> rows;
    std::string source; // the file it was read from, for messages
};

// Columns "combination,of,INPUTS...,FIGURES...,error", a row per line; the
// texts are written as they are, quoted where CSV needs it.
std::string resultsCsv(const ResultTable& table);

// Reads what resultsCsv wrote; false with `error` ("NAME:LINE: reason").
bool readResultsCsv(
    const std::string& text, const std::string& name, ResultTable& table, std::string& error);

// {"combinations": N, "rows": [{"combination": 1, "inputs": {...}, FIGURES..., "error": null}]}
// with numbers as numbers and the answers as an object.
nlohmann::json resultsJson(const ResultTable& table);

// What to sort by: a column (an input by its name or TYPE:NAME, or a figure)
// and the direction; the best row first.
struct Ranking {
    bool inputColumn = false;
    size_t column = 0;
    bool ascending = false;
    std::string name; // as the table names it
};

// Reads "COLUMN", "COLUMN:desc" or "COLUMN:asc" against `table`'s columns.
bool parseRanking(
    const std::string& text, const ResultTable& table, Ranking& ranking, std::string& error);

// The ranked column's text in `row`.
const std::string& rankedValue(const ResultRow& row, const Ranking& ranking);
// Whether `a` ranks before `b`: numerically where both are numbers.
bool rankedBetter(const std::string& a, const std::string& b, bool ascending);
// A column without its type: "int:FastPeriod" is "FastPeriod".
std::string columnName(const std::string& column);

// Sorts the rows best first: by the ranking's column, numerically where both
// texts are numbers; rows without a value last; ties in the grid's order.
void rankRows(ResultTable& table, const Ranking& ranking);

// Sorts the rows in the grid's order.
void gridOrder(ResultTable& table);

// Joins the tables of separate shards into the table of the whole grid, in
// the grid's order. False with `error` when their columns or grids differ,
// a combination comes twice, or one is missing.
bool mergeTables(const std::vector<ResultTable>& parts, ResultTable& merged, std::string& error);

// The first `count` rows as lines for the summary: "  1  FastPeriod=5
// SlowPeriod=20  ticks 6000 ...".
std::string bestRows(const ResultTable& table, size_t count);
