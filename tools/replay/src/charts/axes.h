// Axes both charts draw: values at round steps and times at round calendar
// steps, labelled as a reader expects (the date shown where the day changes).
#pragma once

#include "times.h"

#include <string>
#include <vector>

// Round values for an axis from `low` to `high`: steps of 1, 2 or 5 times a
// power of ten, at most `most` of them inside the range.
std::vector<double> roundSteps(double low, double high, int most);
// A value with as many decimals as the axis's step needs.
std::string axisValue(double value, double step);

// Times at round steps (minutes, hours, days, weeks, months, years), at most
// `most` of them from `first` to `last`, each with its label: the time of day
// on intraday axes, with the date at the first and wherever the day changes;
// the date alone on daily axes and longer.
struct TimeAxis {
    std::vector<Millis> times;
    std::vector<std::string> labels;
};
TimeAxis roundTimes(Millis first, Millis last, int most);

// Widens a range that is empty, and leaves a margin of 4% each side.
void padRange(double& low, double& high);

// The x of a time label at `x` between `left` and `right`, and its anchor,
// so that labels at the edges stay inside the picture.
struct LabelPlace {
    double x;
    const char* anchor; // "start", "middle" or "end"
};
LabelPlace labelPlace(double x, double left, double right, size_t characters);
