/*
 * Turns a range of values or times into tick positions and label text for a chart's axis. Value
 * axes choose a step first, and that step then decides how many decimals a label shows. Time axes
 * try fixed lengths up to two weeks and fall back to calendar months, whose lengths vary; their
 * labels are cut by position from the text formatTime gives.
 */
#include "axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::vector<double> roundSteps(double low, double high, int most)
{
    std::vector<double> values;
    // Written as a negation so that NaN ends here too, and the logarithm below gets a number above
    // zero.
    if (!(high > low) || most < 1)
        return values;
    const double rough = (high - low) / most;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // Kept when 5 * power is still too small. From 0 to 23 with `most` 5, rough is 4.6 and power
    // 1, so the step is 5; a rough of 7 would leave it at 10.
    double step = 10 * power;
    for (double factor : { 1.0, 2.0, 5.0 })
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    // Each value is k * step, not a running sum, so rounding errors don't add up. The 1e-9 slack
    // keeps an end that lies on a step but came out slightly off, and a negative zero is stored as
    // plain 0.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k)
        values.push_back(k * step == 0 ? 0 : k * step);
    return values;
}

std::string axisValue(double value, double step)
{
    // A step of 0.05 has a logarithm near -1.3, whose floor gives 2 decimals; a step of 20 gives
    // 0. The 1e-9 stops a power of ten from gaining a decimal through rounding.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

namespace {

constexpr Millis minute = 60000, hour = 60 * minute, day = 24 * hour;

Millis monthStart(int year, int month)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d.%02d.01", year, month);
    Millis time = 0;
    parseTime(text, time);
    return time;
}

// Round steps of a fixed length, or false when more than `most` would fit.
bool fixedSteps(Millis first, Millis last, int most, std::vector<Millis>& times, Millis& length)
{
    static const Millis fixed[] = { minute, 5 * minute, 15 * minute, 30 * minute, hour, 2 * hour,
        4 * hour, 6 * hour, 12 * hour, day, 2 * day, 7 * day, 14 * day };
    // Shortest first: two hours with `most` 6 hold 8 quarters of an hour but 4 half hours, so the
    // step is 30 minutes.
    for (Millis step : fixed) {
        if ((last - first) / step > most)
            continue;
        // Weeks begin on Mondays; 1970-01-01 was a Thursday.
        const Millis origin = step >= 7 * day ? 4 * day : 0;
        // Rounds up to the next whole step from the origin: 10:07 with 15 minutes starts at 10:15,
        // and 10:15 stays.
        for (Millis t = (first - origin + step - 1) / step * step + origin; t <= last; t += step)
            times.push_back(t);
        length = step;
        return true;
    }
    return false;
}

// Calendar months: 1, 3, 6 or 12 of them, or more years at a time.
void monthSteps(Millis first, Millis last, int most, std::vector<Millis>& times)
{
    const std::string start = formatTime(first);
    const int firstYear = std::stoi(start.substr(0, 4)), firstMonth = std::stoi(start.substr(5, 2));
    // An estimate with 30-day months, used only to choose the step.
    const long months = (last - first) / (30 * day) + 1;
    int every = 1;
    for (int candidate : { 1, 3, 6, 12, 24, 60, 120 }) {
        every = candidate;
        if (months / candidate <= most)
            break;
    }
    // Months are counted from year 0, so multiples of 3 or 12 fall on quarters or Januaries.
    // February 2024 is 24289; with `every` 3 it rounds up to 24291, April.
    int index = firstYear * 12 + (firstMonth - 1);
    index = (index + every - 1) / every * every;
    for (;; index += every) {
        const Millis t = monthStart(index / 12, index % 12 + 1);
        if (t > last)
            break;
        // When `first` lies inside a month, that month's start can come before it and is left out.
        if (t >= first)
            times.push_back(t);
    }
}

} // namespace

TimeAxis roundTimes(Millis first, Millis last, int most)
{
    TimeAxis axis;
    if (last <= first) {
        axis.times.push_back(first);
        axis.labels.push_back(formatTime(first).substr(0, 16));
        return axis;
    }
    Millis step = 0;
    if (!fixedSteps(first, last, most, axis.times, step))
        monthSteps(first, last, most, axis.times);
    // The step stays 0 when months were used, which counts as not intraday.
    const bool intraday = step > 0 && step < day;
    std::string previousDay;
    for (Millis time : axis.times) {
        const std::string text = formatTime(time); // "2024.01.02 10:00:00.000"
        const std::string date = text.substr(0, 10);
        if (!intraday)
            axis.labels.push_back(date);
        else if (date != previousDay)
            axis.labels.push_back(text.substr(5, 11)); // "01.02 10:00"
        else
            axis.labels.push_back(text.substr(11, 5));
        previousDay = date;
    }
    return axis;
}

void padRange(double& low, double& high)
{
    // A flat range has no height to scale by: both ends at 1.1 move apart by 0.00011 each before
    // the margin is added.
    if (high - low < 1e-12 * std::max(1.0, std::fabs(high))) {
        const double half = std::max(std::fabs(high) * 1e-4, 1e-9);
        low -= half;
        high += half;
    }
    const double margin = (high - low) * 0.04;
    low -= margin;
    high += margin;
}

LabelPlace labelPlace(double x, double left, double right, size_t characters)
{
    const double half = 3.3 * static_cast<double>(characters); // 11px text, about 6.6px a glyph
    // A centred label may overhang the left edge by 30 and the right by 16; beyond that it is
    // anchored by its end instead.
    if (x - half < left - 30)
        return { std::max(x, left - 30), "start" };
    if (x + half > right + 16)
        return { std::min(x, right + 16), "end" };
    return { x, "middle" };
}
