// Consolidates ticks into the bars of one timeframe, as the terminal does: a
// bar closes when the first tick of a later bar arrives. A gap of several
// bars makes no empty bars; the last, unfinished bar is never closed.
#pragma once

#include "rows.h"

struct Bar {
    Millis start = 0;
    double open = 0, high = 0, low = 0, close = 0;
};

class BarBuilder {
public:
    // Bars of `length` milliseconds, from midnight of 1970-01-01.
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
};
