// Count, mean, standard deviation, minimum and maximum of a stream of values,
// one value at a time: Welford's running mean and sum of squared deviations,
// which stays exact where the sum of squares would cancel (large values with a
// small spread). O(1) per value, no allocation. The record file's figures and
// the live figures of a running measurement use it alike.
#pragma once

#include <cmath>

struct RunningStats {
    long count = 0;
    double mean = 0.0;
    double m2 = 0.0;    // sum of squared deviations from the mean
    double min = 0.0;
    double max = 0.0;

    void clear() { *this = RunningStats{}; }

    void add(double v)
    {
        ++count;
        const double d = v - mean;
        mean += d / static_cast<double>(count);
        m2 += d * (v - mean);
        if (count == 1 || v < min)
            min = v;
        if (count == 1 || v > max)
            max = v;
    }

    // Sample standard deviation (n - 1); 0 for fewer than two values.
    double stddev() const { return count > 1 ? std::sqrt(m2 / static_cast<double>(count - 1)) : 0.0; }
};
