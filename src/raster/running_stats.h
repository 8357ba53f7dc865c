#ifndef QOR_RASTER_RUNNING_STATS_H
#define QOR_RASTER_RUNNING_STATS_H

// One-pass minimum, maximum, mean and sample standard deviation (the
// running update), shared by the float and byte image statistics.

#include <cmath>
#include <cstddef>
#include <limits>

struct RunningStats {
  size_t count = 0;
  double mean = 0.0;
  double sum_of_squares = 0.0;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();

  void add(double v) {
    min = v < min ? v : min;
    max = v > max ? v : max;
    count++;
    const double d = v - mean;
    mean += d / static_cast<double>(count);
    sum_of_squares += d * (v - mean);
  }

  // Sample standard deviation; 0 for a single value.
  double standard_deviation() const {
    return count > 1 ? std::sqrt(sum_of_squares / static_cast<double>(count - 1)) : 0.0;
  }
};

#endif // QOR_RASTER_RUNNING_STATS_H
