// A sweep's table drawn as a heat map over two swept inputs: the ranked
// column's value in each cell, coloured so that it reads right at a glance.
#pragma once

#include "results.h"

#include <string>

struct HeatMapSettings {
    // What was swept over what, e.g. "MovingAverageCross over ticks.csv";
    // empty for a merge that wasn't told.
    std::string subject;
    // Whether the ranked column is money that is won or lost (the net
    // profit): coloured by sign, losses one hue and gains another.
    bool gainOrLoss = false;
};

// The ranking column over the first two swept inputs, the second across and
// the first down; with more inputs each cell shows the best of the rest.
// Combinations without a value (failed, or not run in a stopped sweep) are
// empty cells. False with `error` when the table has fewer than two inputs.
bool heatMapSvg(const ResultTable& table, const Ranking& ranking, const HeatMapSettings& settings,
    std::string& svg, std::string& error);

// Whether `column` is money won or lost, coloured by its sign.
bool gainOrLossColumn(const std::string& column);

// The scale's clip points, as percentiles of the values: one outlier
// doesn't wash out every other cell.
inline constexpr double heatMapLowPercentile = 5, heatMapHighPercentile = 95;
