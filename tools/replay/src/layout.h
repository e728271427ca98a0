// Which column of a market data file holds what: detected from a file's
// first lines or named by the user.
#pragma once

#include <string>
#include <vector>

enum class RowKind { tick, bar };

// Where each field of a row is; -1 for a field the file lacks.
struct Layout {
    RowKind kind = RowKind::tick;
    char separator = ',';
    bool hasHeader = false;
    int columnCount = 0;
    int timeColumn = -1; // the time, or the time of day when dateColumn is set
    int dateColumn = -1;
    int bidColumn = -1, askColumn = -1;
    int openColumn = -1, highColumn = -1, lowColumn = -1, closeColumn = -1;
};

// Detects the layout of `lines` (a file's first lines). False with `error`
// set when they fit no layout this tool reads.
bool detectLayout(const std::vector<std::string>& lines, Layout& layout, std::string& error);

// The layout named by `columns`, a list such as "time,ask,bid,volume" or
// "date,time,open,high,low,close,volume" (names: time, date, bid, ask, open,
// high, low, close, and anything else for a column to ignore). The separator
// and header still come from the file's first lines.
bool namedLayout(const std::string& columns, const std::vector<std::string>& lines, Layout& layout,
    std::string& error);
