// FloatImage statistics, histograms, comparison and flips.

#include "float_image.h"

#include "qor_meta.h"
#include "running_stats.h"
#include "tiled_image_impl.h"

#include <gsl/gsl_math.h>

#include <cfloat>
#include <cmath>

namespace {

// Whether a pixel takes part: finite, and not the mask value (a NaN mask
// masks nothing).
bool counts(float v, float mask) {
  // Infinities and NaN are dropped before the mask is looked at, so one such pixel cannot spoil
  // the running mean.
  if (!std::isfinite(v))
    return false;
  // The tolerance is relative and far finer than the spacing of normal floats, so in practice just
  // the mask value itself is excluded, not its neighbours.
  return std::isnan(mask) || gsl_fcmp(v, mask, 1e-11) != 0;
}

// Rows first_row .. end_row - 1 into stats; meter(row) reports progress.
template <typename Keep, typename Meter>
void scan_rows(FloatImage *self, size_t first_row, size_t end_row, Keep keep, Meter meter,
               RunningStats &stats) {
  // One row buffer serves the whole scan, so memory use does not grow with the number of rows. An
  // empty row range leaves stats as they were.
  std::vector<float> row(self->size_x);
  for (size_t y = first_row; y < end_row; y++) {
    meter(y);
    float_image_get_row(self, y, row.data());
    stats.add_row(row.data(), row.size(), keep);
  }
}

// Final step of the whole-image statistics: narrows the double results to the caller's floats, and
// treats an image without a usable pixel as an error.
void store_results(const RunningStats &stats, float *min, float *max, float *mean,
                   float *standard_deviation) {
  if (stats.count == 0)
    qorPrintError("Image did not contain any valid data!\n");
  const double sd = stats.standard_deviation();
  // The mean and deviation must fit a float before they are narrowed. A NaN fails these
  // comparisons too.
  RASTER_CHECK(std::fabs(stats.mean) <= FLT_MAX);
  RASTER_CHECK(sd <= FLT_MAX);
  *min = static_cast<float>(stats.min);
  *max = static_cast<float>(stats.max);
  *mean = static_cast<float>(stats.mean);
  *standard_deviation = static_cast<float>(sd);
}

struct Positions {
  ssize_t ax, ay, bx, by;
};

// Exchanges pixels in place for both flips. The outer index counts the pairs of lines to exchange,
// the inner one runs along a line, and the callback turns the two into coordinates.
template <typename Op> void swap_pixels(FloatImage *self, Op positions, size_t pairs, size_t line) {
  for (size_t i = 0; i < pairs; i++)
    for (size_t k = 0; k < line; k++) {
      auto [ax, ay, bx, by] = positions(i, k);
      // The first pixel has to be saved before it is overwritten, as its old value goes to the
      // partner position.
      const float a = float_image_get_pixel(self, ax, ay);
      float_image_set_pixel(self, ax, ay, float_image_get_pixel(self, bx, by));
      float_image_set_pixel(self, bx, by, a);
    }
}

} // namespace

void float_image_statistics(FloatImage *self, float *min, float *max, float *mean,
                            float *standard_deviation, float mask) {
  RASTER_CHECK(self->reference_count > 0);
  RunningStats stats;
  const double rows = static_cast<double>(self->size_y);
  scan_rows(
      self, 0, self->size_y, [mask](float v) { return counts(v, mask); },
      [rows](size_t y) { qorPercentMeter(static_cast<double>(y) / rows); }, stats);
  // Inside the scan the meter stops at (rows - 1) / rows, so completion is reported separately.
  qorPercentMeter(1.0);
  store_results(stats, min, max, mean, standard_deviation);
}

// Covers one band of an image that stacks its bands vertically, line_count rows each. Failure is
// reported by returning 1, where float_image_statistics stops with an error.
int float_image_band_statistics(FloatImage *self, meta_stats *stats, int line_count, int band,
                                float mask) {
  RASTER_CHECK(self->reference_count > 0);
  RASTER_CHECK(line_count >= 1 && band >= 0);
  // With line_count 100, band 2 covers rows 200 to 299. If the image has just 250 rows, the end is
  // cut to 250.
  const size_t first = static_cast<size_t>(band) * static_cast<size_t>(line_count);
  const size_t end = std::min(first + static_cast<size_t>(line_count), self->size_y);
  RunningStats running;
  // For a band that starts past the last row the range is empty; the count then stays 0 and the
  // function returns 1.
  scan_rows(
      self, first, std::max(first, end), [mask](float v) { return counts(v, mask); },
      [first, line_count](size_t y) {
        // Progress is measured from the band's first row, so the meter starts from 0 for each
        // band.
        qorPercentMeter(static_cast<double>(y - first) / line_count);
      },
      running);
  // Set before the early return, so a band without valid pixels leaves a minimum above its
  // maximum. The mean and deviation are written only on success.
  stats->min = FLT_MAX;
  stats->max = -FLT_MAX;
  if (running.count == 0)
    return 1;
  stats->min = running.min;
  stats->max = running.max;
  const double sd = running.standard_deviation();
  if (std::fabs(running.mean) > FLT_MAX || sd > FLT_MAX)
    return 1;
  stats->mean = running.mean;
  stats->std_deviation = sd;
  return 0;
}

void float_image_statistics_with_mask_interval(FloatImage *self, float *min, float *max,
                                               float *mean, float *standard_deviation,
                                               double interval_start, double interval_end) {
  RASTER_CHECK(self->reference_count > 0);
  RunningStats stats;
  scan_rows(
      self, 0, self->size_y,
      [=](float v) { return std::isfinite(v) && !(interval_start <= v && v <= interval_end); },
      [](size_t) {}, stats);
  store_results(stats, min, max, mean, standard_deviation);
}

// Copies every stride-th pixel in both directions into a small image and runs the full statistics
// on that, so the cost falls with the square of the stride.
void float_image_approximate_statistics(FloatImage *self, ssize_t stride, float *mean,
                                        float *standard_deviation, float mask) {
  RASTER_CHECK(self->reference_count > 0);
  RASTER_CHECK(stride >= 1);
  // Integer division leaves out the remainder at the right and bottom edges. For 100 columns and
  // stride 8 there are 12 samples, at columns 0 to 88.
  const ssize_t sample_x = static_cast<ssize_t>(self->size_x) / stride;
  const ssize_t sample_y = static_cast<ssize_t>(self->size_y) / stride;
  FloatImage *samples = float_image_new(sample_x, sample_y);
  ssize_t taken = 0;
  for (ssize_t j = 0; j < sample_y; j++)
    for (ssize_t i = 0; i < sample_x; i++, taken++)
      float_image_set_pixel(samples, i, j, float_image_get_pixel(self, i * stride, j * stride));
  RASTER_CHECK(taken == sample_x * sample_y);
  float min, max;
  float_image_statistics(samples, &min, &max, mean, standard_deviation, mask);
  float_image_free(samples);
}

void float_image_approximate_statistics_with_mask_interval(FloatImage *, ssize_t, float *, float *,
                                                           double, double) {
  raster_check_failed(__FILE__, __LINE__,
                      "float_image_approximate_statistics_with_mask_interval is not implemented");
}

// The caller owns the returned histogram and releases it with gsl_histogram_free.
gsl_histogram *float_image_gsl_histogram(FloatImage *self, float min, float max, size_t num_bins) {
  RASTER_CHECK(self->reference_count > 0);
  RASTER_CHECK(num_bins >= 1 && min < max);
  gsl_histogram *histogram = gsl_histogram_alloc(num_bins);
  // Bins include their lower edge but not their upper one. Five bins over 0 to 10 are 2 wide: 4.0
  // lands in bin 2, while 10.0 is outside the range and is dropped.
  gsl_histogram_set_ranges_uniform(histogram, min, max);
  std::vector<float> row(self->size_x);
  for (size_t y = 0; y < self->size_y; y++) {
    float_image_get_row(self, y, row.data());
    for (float v : row)
      gsl_histogram_increment(histogram, v); // values outside the range are not counted
  }
  return histogram;
}

// Different sizes mean not equal. Otherwise rows are compared pairwise and the search ends at the
// first pixel that differs.
int float_image_equals(FloatImage *self, FloatImage *other, float epsilon) {
  if (self->size_x != other->size_x || self->size_y != other->size_y)
    return 0;
  std::vector<float> a(self->size_x), b(self->size_x);
  for (size_t y = 0; y < self->size_y; y++) {
    float_image_get_row(self, y, a.data());
    float_image_get_row(other, y, b.data());
    // The tolerance scales with the larger magnitude, rounded to a power of two. For 1000 and 1001
    // with epsilon 0.01 it is 0.01 * 1024 = 10.24, so they match; with epsilon 0.0005 it is 0.512
    // and they do not.
    for (size_t x = 0; x < self->size_x; x++)
      if (gsl_fcmp(a[x], b[x], epsilon) != 0)
        return 0;
  }
  return 1;
}

// Only half the rows are walked, since going through all of them would swap each pair back. With 5
// rows, 0 trades with 4 and 1 with 3, and row 2 stays.
void float_image_flip_y(FloatImage *self) {
  RASTER_CHECK(self->reference_count > 0);
  const auto last = static_cast<ssize_t>(self->size_y) - 1;
  swap_pixels(
      self,
      [last](size_t y, size_t x) {
        return Positions{static_cast<ssize_t>(x), static_cast<ssize_t>(y), static_cast<ssize_t>(x),
                         last - static_cast<ssize_t>(y)};
      },
      self->size_y / 2, self->size_x);
}

// Here the pairs are columns and the inner loop runs down the rows. With 6 columns, 0 trades with
// 5, 1 with 4 and 2 with 3.
void float_image_flip_x(FloatImage *self) {
  RASTER_CHECK(self->reference_count > 0);
  const auto last = static_cast<ssize_t>(self->size_x) - 1;
  swap_pixels(
      self,
      [last](size_t x, size_t y) {
        return Positions{static_cast<ssize_t>(x), static_cast<ssize_t>(y),
                         last - static_cast<ssize_t>(x), static_cast<ssize_t>(y)};
      },
      self->size_x / 2, self->size_y);
}
