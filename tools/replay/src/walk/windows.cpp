/*
 * Turns the text of a walk-forward into pairs of calendar lengths, and those into windows cut at
 * midnights. parseWalkForward splits the text at its colon and has parseCalendarLength read each
 * half; walkWindows then lays the windows over the data with addCalendar. Days and weeks are plain
 * sums of milliseconds, while months go through the calendar's own dates. No state is kept between
 * calls.
 */
#include "windows.h"

#include "values.h"

#include <chrono>

namespace {

namespace chrono = std::chrono;

constexpr Millis millisADay = 86'400'000;

chrono::sys_days dayOf(Millis midnight)
{
    // floor rounds towards the earlier day, so a time before 1970 (a negative count) also gets the
    // midnight before it; a plain cast would round it up to the next.
    return chrono::floor<chrono::days>(
        chrono::sys_time<chrono::milliseconds>(chrono::milliseconds(midnight)));
}

Millis millisOf(chrono::sys_days day)
{
    return chrono::duration_cast<chrono::milliseconds>(day.time_since_epoch()).count();
}

} // namespace

bool parseCalendarLength(const std::string& text, CalendarLength& length)
{
    // At least one digit and the unit are needed, and a count of 0 is refused. `length` may
    // already be changed when false is returned.
    if (text.size() < 2 || !parseWhole(text.substr(0, text.size() - 1), length.count)
        || length.count < 1)
        return false;
    switch (text.back()) {
    case 'd': length.unit = CalendarLength::Unit::days; return true;
    case 'w': length.unit = CalendarLength::Unit::weeks; return true;
    case 'm': length.unit = CalendarLength::Unit::months; return true;
    default: return false;
    }
}

std::string calendarLengthText(const CalendarLength& length)
{
    const char unit = length.unit == CalendarLength::Unit::days ? 'd'
        : length.unit == CalendarLength::Unit::weeks            ? 'w'
                                                                : 'm';
    return std::to_string(length.count) + unit;
}

Millis startOfDay(Millis time)
{
    return millisOf(dayOf(time));
}

Millis addCalendar(Millis day, const CalendarLength& length, int times)
{
    const long steps = static_cast<long>(length.count) * times;
    if (length.unit != CalendarLength::Unit::months)
        return day + steps * (length.unit == CalendarLength::Unit::weeks ? 7 : 1) * millisADay;
    const chrono::year_month_day date(dayOf(day));
    // Adding months keeps the day's number, so August 31st plus one month is September 31st, which
    // isn't ok() and becomes the 30th.
    chrono::year_month_day moved = date + chrono::months(steps);
    if (!moved.ok())
        moved = chrono::year_month_day_last(moved.year(), chrono::month_day_last(moved.month()));
    return millisOf(chrono::sys_days(moved));
}

bool parseWalkForward(const std::string& text, WalkForward& walk, std::string& error)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !parseCalendarLength(text.substr(0, colon), walk.inSample)
        || !parseCalendarLength(text.substr(colon + 1), walk.outOfSample)) {
        error = "--walk-forward expects IN:OUT, each a count of days, weeks or months, e.g. "
                "--walk-forward 6m:1m or 180d:30d or 26w:4w; found \""
            + text + "\"";
        return false;
    }
    return true;
}

std::vector<WalkWindow> walkWindows(const WalkForward& walk, Millis firstTime, Millis lastTime)
{
    const Millis start = startOfDay(firstTime);
    const Millis dataEnd = startOfDay(lastTime) + millisADay;
    std::vector<WalkWindow> windows;
    // Each edge is counted from the start, not from the edge before, so that
    // a month's step cut short at a month's end doesn't shorten the rest.
    const CalendarLength& in = walk.inSample;
    const CalendarLength& out = walk.outOfSample;
    auto outEdge = [&](int k) {
        // With one unit the lengths are summed before the step: for 1m:1m from January 30th, edge
        // 1 is two months on, March 30th, not March 29th by way of February 29th.
        if (in.unit == out.unit)
            return addCalendar(start, { in.count + k * out.count, in.unit });
        return addCalendar(addCalendar(start, in), out, k);
    };
    for (int k = 0;; ++k) {
        WalkWindow window;
        window.outFrom = outEdge(k);
        window.outTo = outEdge(k + 1);
        // The loop's only way out, so it relies on an out-of-sample count of at least 1. An edge
        // equal to dataEnd is kept: 2m:1m over January to April gives two windows, the second
        // ending on May 1st.
        if (window.outTo > dataEnd)
            return windows;
        window.inFrom = walk.anchored ? start : addCalendar(start, walk.outOfSample, k);
        windows.push_back(window);
    }
}

double daysBetween(Millis from, Millis to)
{
    return static_cast<double>(to - from) / static_cast<double>(millisADay);
}
