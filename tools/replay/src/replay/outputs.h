// What the replay writes besides its summary: each tick's answer (--out) and
// a chart of the price with a mark at each non-zero answer (--chart).
#pragma once

#include "chart_columns.h"
#include "replay.h"
#include "row_file.h"

#include <cstdio>
#include <string>
#include <vector>

// "time,bid,ask,answer" rows, buffered; whatever was answered is on disk
// once close() has run, and the file always ends on a whole row.
class AnswerFile : public TickObserver {
public:
    bool open(const std::string& path, std::string& error)
    {
        return rows.open(path, "time,bid,ask,answer\n", error);
    }
    void tick(Millis time, double bid, double ask, int answer) override;
    bool close(std::string& error)
    {
        return rows.close(error);
    }
    // Writes the whole rows so far and closes the file, from another thread
    // while tick() may be running on its own: for a process about to end.
    void abandon()
    {
        rows.abandon();
    }

private:
    RowFile rows;
};

// Keeps a fixed number of columns whatever the number of ticks: when they
// are all used, neighbours merge and each column then covers twice the ticks.
class Chart : public TickObserver {
public:
    void tick(Millis time, double bid, double ask, int answer) override;
    // The SVG document; `title` names what was replayed.
    std::string svg(const std::string& title) const;

private:
    struct Column {
        Millis time = 0;
        double low = 0, high = 0, close = 0;
        bool buy = false, sell = false; // a positive / negative answer in it
        double buyPrice = 0, sellPrice = 0;
    };
    void merge(Column& into, const Column& next) const;

    ChartColumns<Column> series;
    Millis lastTime = 0; // the last tick's, where the time axis ends
};
