// A sweep's grid as the searching library sees it: each axis of more than
// one value is a coordinate whose whole values are the indexes of the axis's
// values, so a decision vector names one combination and every combination
// has one. Axes of a single value are no coordinate at all.
#pragma once

#include <cstddef>
#include <vector>

class SearchSpace {
public:
    // The number of values of each swept input, in the grid's order (the
    // last varies fastest, as the sweep numbers its combinations).
    explicit SearchSpace(std::vector<long> axisSizes);

    long combinations() const
    {
        return count;
    }
    std::size_t dimensions() const
    {
        return varied.size();
    }
    // From 0 to the axis's last index, one bound per coordinate.
    std::vector<double> lowerBounds() const;
    std::vector<double> upperBounds() const;

    // The combination (from 1) that `point` names, each coordinate rounded to
    // the nearest index and held within its axis.
    long combination(const std::vector<double>& point) const;
    // The point of `combination`: its indexes, as whole numbers.
    std::vector<double> point(long combination) const;

private:
    std::vector<long> sizes;
    std::vector<std::size_t> varied; // the axes that are coordinates
    std::vector<long> strides; // combinations between neighbours of each axis
    long count = 1;
};
