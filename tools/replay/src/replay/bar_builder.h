// Consolidates ticks into the bars of one timeframe, as the terminal does: a
// bar closes when the first tick of a later bar arrives. A gap of several
// bars makes no empty bars; the last, unfinished bar is never closed.
#pragma once

#include "rows.h"

struct Bar {
    Millis start = 0;
    double open = 0, high = 0, low = 0, close = 0;
};

// The bar of `length` that `time` falls in, from its start to the next
// one's: of M1 to D1 a multiple of the length from midnight of 1970-01-01,
// of W1 from a Sunday 00:00, and MN1 (43200 minutes) a calendar month from
// its first day 00:00, as the terminal has them.
struct BarSpan {
    Millis start, end;
};
BarSpan barSpan(Millis time, Millis length);

class BarBuilder {
public:
    // Bars of `length` milliseconds, as barSpan places them.
    explicit BarBuilder(Millis length)
        : length(length)
    {
    }
    // Adds a row (a tick is a bar of one price). True with `closed` set when
    // the row opens a later bar than the one being built, which it closes.
    bool add(const Row& row, Bar& closed);
    // The bar being built; false when there is none yet.
    bool current(Bar& bar) const;

private:
    Millis length;
    bool isOpen = false;
    Bar building;
    Millis buildingEnd = 0;
};
