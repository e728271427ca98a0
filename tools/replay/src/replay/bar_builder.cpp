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
    // A tick of the bar being built is within a length of its start, a
    // multiple of the length: told so without the divisions of barStart.
    if (isOpen && row.time >= building.start && row.time - building.start < length) {
        building.high = std::max(building.high, row.high);
        building.low = std::min(building.low, row.low);
        building.close = row.close;
        return false;
    }
    const bool closing = isOpen;
    if (closing)
        closed = building;
    building = { barStart(row.time, length), row.open, row.high, row.low, row.close };
    isOpen = true;
    return closing;
}

bool BarBuilder::current(Bar& bar) const
{
    if (isOpen)
        bar = building;
    return isOpen;
}
