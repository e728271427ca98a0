#include "bar_builder.h"

#include <algorithm>

namespace {

// The start of the bar of `length` that `time` falls in, for times before
// 1970 too.
Millis barStart(Millis time, Millis length)
{
    return time - ((time % length) + length) % length;
}

} // namespace

bool BarBuilder::add(const Row& row, Bar& closed)
{
    const Millis start = barStart(row.time, length);
    if (isOpen && start == building.start) {
        building.high = std::max(building.high, row.high);
        building.low = std::min(building.low, row.low);
        building.close = row.close;
        return false;
    }
    const bool closing = isOpen;
    if (closing)
        closed = building;
    building = { start, row.open, row.high, row.low, row.close };
    isOpen = true;
    return closing;
}

bool BarBuilder::current(Bar& bar) const
{
    if (isOpen)
        bar = building;
    return isOpen;
}
