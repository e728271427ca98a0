/*
 * Maps times to bar spans and folds rows into the single bar being built. While rows fall within
 * the current span, only its high, low and close change; a row outside it hands the old bar out
 * and starts the next, whose span comes from barSpan.
 */
#include "bar_builder.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr Millis minute = 60000;
constexpr Millis week = 10080 * minute, month = 43200 * minute;
constexpr Millis firstSunday = 3 * 1440 * minute; // 1970-01-04 00:00

// `value` modulo `length`, from 0 to length - 1, for negative values too.
Millis floorModulo(Millis value, Millis length)
{
    // The remainder takes the sign of `value` in C++: for -1 and 60000 it is -1, which the added
    // length turns into 59999.
    return ((value % length) + length) % length;
}

Millis millisOf(std::chrono::sys_days day)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(day.time_since_epoch()).count();
}

} // namespace

BarSpan barSpan(Millis time, Millis length)
{
    // Months differ in length, so this value only marks the timeframe and the bounds come from the
    // calendar; December's end carries into the next year.
    if (length == month) {
        using namespace std::chrono;
        const year_month_day date { floor<days>(sys_time<milliseconds>(milliseconds(time))) };
        const year_month first = date.year() / date.month();
        return { millisOf(sys_days(first / 1)), millisOf(sys_days((first + months(1)) / 1)) };
    }
    // The epoch was a Thursday, so weeks count from the first Sunday after it.
    const Millis origin = length == week ? firstSunday : 0;
    const Millis start = time - floorModulo(time - origin, length);
    return { start, start + length };
}

bool BarBuilder::add(const Row& row, Bar& closed)
{
    // A tick of the bar being built is within its span: told so without
    // the divisions of barSpan.
    if (isOpen && row.time >= building.start && row.time < buildingEnd) {
        building.high = std::max(building.high, row.high);
        building.low = std::min(building.low, row.low);
        building.close = row.close;
        return false;
    }
    // The old bar must be copied out before `building` is overwritten; the very first row has none
    // to close.
    const bool closing = isOpen;
    if (closing)
        closed = building;
    const BarSpan span = barSpan(row.time, length);
    building = { span.start, row.open, row.high, row.low, row.close };
    buildingEnd = span.end;
    isOpen = true;
    return closing;
}

bool BarBuilder::current(Bar& bar) const
{
    if (isOpen)
        bar = building;
    return isOpen;
}
