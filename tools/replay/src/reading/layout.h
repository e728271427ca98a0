// Which column of a market data file holds what: detected from a file's
// first lines or named by the user. A headerless file is taken for bars only
// when it has the shape of the terminal's bar export; anything else is ticks.
#pragma once

#include "times.h"

#include <string>
#include <string_view>
#include <vector>

enum class RowKind { tick, bar };

// Where the layout came from: a header line, the data alone, or --format.
enum class LayoutSource { header, data, named };

// Who wrote the file, as its content tells: the terminal's export (or any
// plain CSV), HistData's ASCII ticks and M1 bars, TrueFX's ticks with their
// pair, or MetaTrader 5's tick and bar exports.
enum class Origin { plain, histdata, truefx, mt5 };

// Where each field of a row is; -1 for a field the file lacks.
struct Layout {
    RowKind kind = RowKind::tick;
    LayoutSource source = LayoutSource::data;
    char separator = ',';
    bool hasHeader = false;
    int columnCount = 0;
    int timeColumn = -1; // the time, or the time of day when dateColumn is set
    int dateColumn = -1;
    int bidColumn = -1, askColumn = -1;
    int openColumn = -1, highColumn = -1, lowColumn = -1, closeColumn = -1;
    // A bar's spread in points, and the decimals of its prices (the most
    // the first rows write), whose last is the point: they make its ask.
    int spreadColumn = -1;
    int digits = 0;
    Origin origin = Origin::plain;
    // MT5's tick export leaves a side's cell empty when only the other
    // changed: the last value holds.
    bool emptyCellsHold = false;
    // The symbol the rows name (TrueFX's pair column), "" when they don't.
    std::string symbol;
    // --date-format: the times' layout (parseTimeAs), "" for the usual ones.
    // With a date column, it reads the date and the time of day joined by a
    // blank, or the date alone.
    std::string dateFormat;
    // False while the rows of a headerless tick file have all had equal
    // prices: which is the bid is then told by the first row whose prices
    // differ (the ask is never below the bid).
    bool orderSettled = true;
};

// Why lines fit no layout, and which of them (1 for the first; 0 when it is
// about them all).
struct LayoutError {
    long line = 0;
    std::string reason;
};

// Detects the layout of `lines` (a file's first lines). False with `error`
// when they fit no layout this tool reads.
bool detectLayout(const std::vector<std::string>& lines, Layout& layout, LayoutError& error,
    const std::string& dateFormat = "");

// The layout named by `columns`, a list such as "time,ask,bid,volume" or
// "date,time,open,high,low,close,volume" (names: time, date, bid, ask, open,
// high, low, close, and anything else for a column to ignore). The separator
// and header still come from the file's first lines.
bool namedLayout(const std::string& columns, const std::vector<std::string>& lines, Layout& layout,
    LayoutError& error, const std::string& dateFormat = "");

// The time of a row split into `fields`, read from its time column (and date
// column) as `layout` says.
bool timeOfFields(const std::string_view* fields, const Layout& layout, Millis& time);

// Settles the bid and ask order of a headerless tick file with the first
// row whose prices differ, swapping `bid` and `ask` when the first column is
// the ask. False with `error` for a row that contradicts the order settled
// by an earlier one.
bool settleTickOrder(Layout& layout, double& bid, double& ask, std::string& error);

// The origin's name for messages: "HistData", "TrueFX", "MT5"; "" for plain.
const char* originName(Origin origin);

// The columns as --format would name them, "-" for one that is ignored:
// "time,bid,ask,-,-".
std::string layoutColumns(const Layout& layout);
// The same with where it came from: "time,bid,ask (no header)".
std::string describeLayout(const Layout& layout);
