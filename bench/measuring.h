// What every benchmark measures with: a monotonic clock, and the median of
// rounds, which a machine busy with other work moves less than their mean.
#pragma once

#include <time.h>

#include <algorithm>
#include <vector>

inline double secondsNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
