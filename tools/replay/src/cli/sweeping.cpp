/*
 * Derives what a sweep runs from its arguments alone and keeps no state, so separate processes
 * given the same options arrive at the same grid, properties and columns. A combination's number
 * turns into property values only through the grid, which is handed its axes in the order of the
 * --sweep options.
 */
#include "sweeping.h"

#include "figures.h"
#include "korvane.h"

#include <algorithm>

bool defineGrid(const SweepOptions& options, SweepGrid& grid, std::string& error)
{
    std::vector<SweepAxis> axes;
    for (const std::string& text : options.sweeps) {
        SweepAxis axis;
        if (!parseSweep(text, axis, error)) {
            error = "--sweep " + error;
            return false;
        }
        axes.push_back(std::move(axis));
    }
    if (!grid.define(std::move(axes), error)) {
        error = "--sweep: " + error;
        return false;
    }
    return true;
}

std::vector<Property> combinationProperties(
    const RunOptions& options, const SweepGrid& grid, long combination)
{
    std::vector<Property> properties = options.properties;
    const std::vector<std::string> values = grid.values(combination);
    for (size_t i = 0; i < values.size(); ++i)
        properties.push_back({ grid.axes()[i].type, grid.axes()[i].name, values[i], true });
    return properties;
}

std::vector<std::string> rowColumns(const Options& options)
{
    std::vector<std::string> columns = figureColumns(options.trade);
    for (const Property& read : options.reads)
        columns.push_back(read.name);
    return columns;
}

std::string sweepSubject(const RunOptions& options)
{
    std::string files;
    for (const std::string& file : options.files)
        files += (files.empty() ? "" : ", ") + file;
    return options.className + " over " + files;
}

long processesFor(long combinations)
{
    // Rounds up, so one combination more than the slots of a JVM takes a second process; the max
    // turns 0 combinations into one process.
    return std::max(1L, (combinations + KORVANE_CLIENT_SLOTS - 1) / KORVANE_CLIENT_SLOTS);
}
