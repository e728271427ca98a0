// A chart's columns over any number of ticks: a fixed number of them, and
// when they are all used, neighbours merge and each then covers twice the
// ticks, so that a chart of years of ticks takes no more memory than one of
// an hour.
#pragma once

#include <cstddef>
#include <vector>

template <class Column> class ChartColumns {
public:
    // Adds a tick's column; `merge(into, next)` folds a later column into
    // an earlier one.
    template <class Merge> void add(const Column& point, Merge merge)
    {
        if (!columns.empty() && ticksInLast < perColumn) {
            merge(columns.back(), point);
            ++ticksInLast;
            return;
        }
        if (columns.size() == maxColumns) {
            for (size_t i = 0; i < maxColumns / 2; ++i) {
                columns[i] = columns[2 * i];
                merge(columns[i], columns[2 * i + 1]);
            }
            columns.resize(maxColumns / 2);
            perColumn *= 2;
        }
        columns.push_back(point);
        ticksInLast = 1;
    }

    const std::vector<Column>& all() const
    {
        return columns;
    }
    long ticksPerColumn() const
    {
        return perColumn;
    }

private:
    static constexpr size_t maxColumns = 1000;
    std::vector<Column> columns;
    long perColumn = 1;
    long ticksInLast = 0;
};
