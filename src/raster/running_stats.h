#ifndef QOR_RASTER_RUNNING_STATS_H
#define QOR_RASTER_RUNNING_STATS_H

// One-pass minimum, maximum, mean and sample standard deviation, shared by
// the float and byte image statistics. Values come a row at a time: a row's own mean and sum of
// squared deviations are merged into the totals (the pairwise form of the same update), which needs
// one division per row instead of one per value and no storage beyond the row.

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

struct RunningStats {
  size_t count = 0;
  double mean = 0.0;
  double sum_of_squares = 0.0;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();

  // The values of `row` for which keep(value) holds.
  template <typename T, typename Keep> void add_row(const T *row, size_t n, Keep keep) {
    kept_.clear();
    double sum = 0.0;
    for (size_t i = 0; i < n; i++)
      if (keep(row[i])) {
        const double v = static_cast<double>(row[i]);
        kept_.push_back(v);
        sum += v;
        min = v < min ? v : min;
        max = v > max ? v : max;
      }
    if (kept_.empty())
      return;
    const double row_count = static_cast<double>(kept_.size());
    const double row_mean = sum / row_count;
    double row_squares = 0.0;
    for (double v : kept_)
      row_squares += (v - row_mean) * (v - row_mean);
    const double before = static_cast<double>(count);
    count += kept_.size();
    const double total = static_cast<double>(count);
    const double delta = row_mean - mean;
    mean += delta * row_count / total;
    sum_of_squares += row_squares + delta * delta * before * row_count / total;
  }

  // Sample standard deviation; 0 for a single value.
  double standard_deviation() const {
    return count > 1 ? std::sqrt(sum_of_squares / static_cast<double>(count - 1)) : 0.0;
  }

private:
  std::vector<double> kept_;
};

#endif // QOR_RASTER_RUNNING_STATS_H
