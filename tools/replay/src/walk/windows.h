// The windows of a walk-forward: an in-sample part on which the inputs are
// chosen, followed by the out-of-sample part on which they are tried, the
// next window a step later. Every edge falls at 00:00 of the data's own
// clock, the terminal's server time: the files carry no zone, so a change
// of daylight saving moves no edge and a day is a calendar day.
#pragma once

#include "times.h"

#include <string>
#include <vector>

// A length of the calendar: so many days, weeks or months.
struct CalendarLength {
    enum class Unit { days, weeks, months };
    int count = 0;
    Unit unit = Unit::days;
};

// "180d", "26w" or "6m"; false for any other text.
bool parseCalendarLength(const std::string& text, CalendarLength& length);
// "180d", as parseCalendarLength reads it.
std::string calendarLengthText(const CalendarLength& length);

// `day` (a midnight) moved on by `times` lengths. A month's step that lands
// past the end of a shorter month stops at its last day (January 31st plus
// one month is February 29th in 2024).
Millis addCalendar(Millis day, const CalendarLength& length, int times = 1);
// The midnight that starts the day of `time`.
Millis startOfDay(Millis time);

struct WalkForward {
    CalendarLength inSample, outOfSample;
    bool anchored = false; // every in-sample part starts at the data's start
};

// "IN:OUT", e.g. "6m:1m"; false with `error` saying what to type.
bool parseWalkForward(const std::string& text, WalkForward& walk, std::string& error);

// Half-open parts: the in-sample part is [inFrom, outFrom), the
// out-of-sample part [outFrom, outTo).
struct WalkWindow {
    Millis inFrom = 0, outFrom = 0, outTo = 0;
};

// The windows over data from `firstTime` to `lastTime`: the first in-sample
// part starts at the midnight of the first time's day, each out-of-sample
// part starts where the one before ended, and rolling windows step their
// in-sample start by the out-of-sample length. Only whole windows: the last
// out-of-sample part ends by the midnight after the last time's day.
std::vector<WalkWindow> walkWindows(const WalkForward& walk, Millis firstTime, Millis lastTime);

// The days of [from, to), a whole number since both are midnights.
double daysBetween(Millis from, Millis to);
