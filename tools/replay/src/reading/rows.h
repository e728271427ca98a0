// One data line of a market data file, read by its layout. The replay's hot
// path: a line is split once and its fields converted in place.
#pragma once

#include "layout.h"
#include "times.h"

#include <string>
#include <string_view>

// One row: a tick has bid and ask; a bar has open, high, low and close. Each
// gets the other's fields too, so the replay treats both alike: a tick is a
// bar of one price, a bar is one tick at its open.
struct Row {
    Millis time = 0;
    double bid = 0, ask = 0;
    double open = 0, high = 0, low = 0, close = 0;
};

// Parses one data line. False with `error` saying what was expected.
bool parseRow(std::string_view line, const Layout& layout, Row& row, std::string& error);

// Whether `layout` is the usual tick file's, time,bid,ask or time,ask,bid,
// whose rows parseRow reads in one pass at their fixed places when the time
// has the terminal's form (any other row goes the general way).
bool usualTickLayout(const Layout& layout);

// parseRow without that fast path: split into fields, each read on its own.
bool parseRowGenerally(std::string_view line, const Layout& layout, Row& row, std::string& error);
