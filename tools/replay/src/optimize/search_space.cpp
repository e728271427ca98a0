/*
 * Converts between a combination's number and its indexes on the varied axes, as a mixed-radix
 * number whose last axis is the lowest digit.
 */
#include "search_space.h"

#include <algorithm>
#include <cmath>

SearchSpace::SearchSpace(std::vector<long> axisSizes)
    : sizes(std::move(axisSizes))
    , strides(sizes.size(), 1)
{
    // Sizes 3, 1, 4 give strides 4, 4, 1 and 12 combinations; combination 7 is then the point (1,
    // 2), and 1 + 1*4 + 2*1 is 7 again.
    for (size_t i = sizes.size(); i-- > 0;) {
        strides[i] = count;
        count *= sizes[i];
    }
    for (size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] > 1)
            varied.push_back(i);
}

std::vector<double> SearchSpace::lowerBounds() const
{
    return std::vector<double>(varied.size(), 0.0);
}

std::vector<double> SearchSpace::upperBounds() const
{
    std::vector<double> bounds;
    for (size_t axis : varied)
        bounds.push_back(static_cast<double>(sizes[axis] - 1));
    return bounds;
}

long SearchSpace::combination(const std::vector<double>& point) const
{
    long combination = 1;
    for (size_t i = 0; i < varied.size(); ++i) {
        const size_t axis = varied[i];
        // Clamping leaves a NaN as it is, and casting one to long is undefined, so non-finite
        // coordinates become index 0 first.
        const double rounded = std::isfinite(point[i]) ? std::round(point[i]) : 0.0;
        const double index = std::clamp(rounded, 0.0, double(sizes[axis] - 1));
        combination += static_cast<long>(index) * strides[axis];
    }
    return combination;
}

std::vector<double> SearchSpace::point(long combination) const
{
    std::vector<double> point;
    for (size_t axis : varied)
        point.push_back(static_cast<double>((combination - 1) / strides[axis] % sizes[axis]));
    return point;
}
