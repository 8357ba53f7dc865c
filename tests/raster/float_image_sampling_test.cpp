// Sampling, kernels, reduced copies, statistics, histograms, comparison and
// flips of FloatImages.

#include "raster_test_util.h"

#include "float_image.h"

#include <gsl/gsl_histogram.h>

#include <cfloat>
#include <cmath>
#include <csignal>
#include <random>

using raster_test::RasterTest;

namespace {

// Values go in row by row, pixel (x, y) at y * w + x, so the list needs w * h entries. The vector
// is a by-value parameter that ends with this call, so the tests depend on the image keeping its
// own pixels. The caller frees the image.
FloatImage *image_of(ssize_t w, ssize_t h, std::vector<float> values) {
  return float_image_new_from_memory(w, h, values.data());
}

} // namespace

class FloatSamplingTest : public RasterTest {};

TEST_F(FloatSamplingTest, NearestBilinearAndBicubicByHand) {
  FloatImage *img = image_of(2, 2, {1, 2, 3, 4});
  // The centre of the four pixels weighs them equally: (1 + 2 + 3 + 4) / 4 = 2.5.
  EXPECT_EQ(float_image_sample(img, 0.5f, 0.5f, RESAMPLE_BILINEAR), 2.5f);
  // Halves round up on both axes, so (0.5, 0.5) goes to pixel (1, 1), which holds 4.
  EXPECT_EQ(float_image_sample(img, 0.5f, 0.5f, RESAMPLE_NEAREST_NEIGHBOR), 4.0f);
  // y = 1 lies on the second row, so just 3 and 4 are mixed: 3 + 0.25 * (4 - 3) = 3.25.
  EXPECT_EQ(float_image_sample(img, 0.25f, 1.0f, RESAMPLE_BILINEAR), 3.25f);
  // On a grid point the three methods must agree on the stored pixel. For the cubic this also
  // covers an image with fewer than four pixels a side.
  for (resample_method_t m : {RESAMPLE_NEAREST_NEIGHBOR, RESAMPLE_BILINEAR, RESAMPLE_BICUBIC})
    EXPECT_FLOAT_EQ(float_image_sample(img, 1.0f, 0.0f, m), 2.0f) << m;
  // The last pixel is a valid position although it has no right or lower neighbour to interpolate
  // with.
  EXPECT_EQ(float_image_sample(img, 1.0f, 1.0f, RESAMPLE_BILINEAR), 4.0f);
  // The largest valid x is size - 1 = 1. Positions beyond it abort instead of being clamped or
  // mirrored.
  RASTER_EXPECT_ABORT(float_image_sample(img, 1.1f, 0.0f, RESAMPLE_BILINEAR), "check failed");
  RASTER_EXPECT_ABORT(float_image_sample(img, 0.0f, 0.0f, static_cast<resample_method_t>(3)),
                      "sampling method");
  float_image_free(img);

  // A linear ramp is reproduced by the natural cubic splines away from
  // the edges and by bilinear everywhere; x^2 is bent by them.
  std::vector<float> ramp(8 * 8), square(8 * 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      ramp[y * 8 + x] = 2.0f * x + 3.0f * y;
      square[y * 8 + x] = static_cast<float>(x * x);
    }
  FloatImage *r = image_of(8, 8, ramp);
  // The ramp gives 2 * 3.5 + 3 * 4.25 = 7 + 12.75 = 19.75. The point is near the middle because
  // the natural end condition can bend the result close to an edge.
  EXPECT_NEAR(float_image_sample(r, 3.5f, 4.25f, RESAMPLE_BICUBIC), 19.75f, 1e-5);
  EXPECT_NEAR(float_image_sample(r, 3.5f, 4.25f, RESAMPLE_BILINEAR), 19.75f, 1e-5);
  // Natural cubic spline through (2,4) (3,9) (4,16) (5,25) at 3.5: the
  // second derivatives M1 = M2 = 12/5 give 12.5 - 2.4/8 = 12.2.
  FloatImage *s = image_of(8, 8, square);
  // The second difference of x^2 is 2, so M1 = M2 = M solves 5 * M = 6 * 2. The true square is
  // 12.25 and bilinear would give 12.5, so the 1e-4 tolerance tells the spline from both. The rows
  // are identical, so y has no influence.
  EXPECT_NEAR(float_image_sample(s, 3.5f, 3.0f, RESAMPLE_BICUBIC), 12.2f, 1e-4);
  float_image_free(r);
  float_image_free(s);
}

TEST_F(FloatSamplingTest, BicubicStaysInsideNarrowImagesAndKeepsConstants) {
  // Widths 2 and 3, and the height of 3, are below the four points a cubic wants. With 0 and w - 1
  // among the positions, a window reaching past the image would show up as a value other than 6.5.
  for (ssize_t w : {2, 3, 5}) {
    FloatImage *flat = float_image_new_with_value(w, 3, 6.5f);
    for (float x : {0.0f, 0.5f, static_cast<float>(w - 1)})
      for (float y : {0.0f, 1.7f, 2.0f})
        EXPECT_NEAR(float_image_sample(flat, x, y, RESAMPLE_BICUBIC), 6.5f, 1e-5)
            << w << " " << x << " " << y;
    float_image_free(flat);
  }
}

TEST_F(FloatSamplingTest, KernelsMirrorAtTheEdgesAndReduceCopies) {
  // Weights pick out single neighbours: element (j, i) reads (x - 1 + j, y - 1 + i).
  std::vector<float> values(4 * 4);
  // Pixel (x, y) holds 4 * y + x, so a result tells which pixel was read.
  for (int i = 0; i < 16; i++)
    values[i] = static_cast<float>(i);
  FloatImage *img = image_of(4, 4, values);
  gsl_matrix_float *kernel = gsl_matrix_float_calloc(3, 3);
  gsl_matrix_float_set(kernel, 0, 0, 1.0f); // column -1 -> 1, row -1 -> 1
  // The neighbour (-1, -1) mirrors to (1, 1), which holds 4 * 1 + 1 = 5. The mirror axis is the
  // edge pixel itself; repeating the edge would give 0.
  EXPECT_EQ(float_image_apply_kernel(img, 0, 0, kernel), 5.0f);
  // The old weight must be cleared, or the next sum would also take in pixel (2, 1), which holds
  // 6.
  gsl_matrix_float_set(kernel, 0, 0, 0.0f);
  gsl_matrix_float_set(kernel, 2, 1, 1.0f); // column +1, same row
  // Column 4 is one past the last column 3 and mirrors to column 2, giving 2. The first kernel
  // index is the column and the second the row, the reverse of the usual matrix reading.
  EXPECT_EQ(float_image_apply_kernel(img, 3, 0, kernel), 2.0f);
  gsl_matrix_float_free(kernel);
  gsl_matrix_float *even = gsl_matrix_float_calloc(2, 2);
  // A kernel with an even side has no centre element to lay on the pixel.
  RASTER_EXPECT_ABORT(float_image_apply_kernel(img, 0, 0, even), "check failed");
  gsl_matrix_float_free(even);

  // Sizes 10 and 11 show how the reduced size is rounded: 10 / 3 = 3.33 becomes 3 and 11 / 3 =
  // 3.67 becomes 4, so it goes to the nearest integer. Nothing but the size is checked for the
  // second copy.
  FloatImage *ten = float_image_new_with_value(10, 10, 2.0f);
  FloatImage *eleven = float_image_new(11, 11);
  FloatImage *third = float_image_new_from_model_scaled(ten, 3);
  FloatImage *fourth = float_image_new_from_model_scaled(eleven, 3);
  EXPECT_EQ(third->size_x, 3u);
  EXPECT_EQ(fourth->size_x, 4u);
  EXPECT_FLOAT_EQ(float_image_get_pixel(third, 0, 0), 2.0f);
  // Mean of the mirrored 3 x 3 window around (0, 0) of the 4 x 4 ramp.
  FloatImage *small = float_image_new_from_model_scaled(img, 3);
  // Columns -1, 0, 1 read 1, 0, 1 and so do the rows, so the window is 5 4 5, 1 0 1, 5 4 5. The
  // mean is 30 / 9.
  EXPECT_FLOAT_EQ(float_image_get_pixel(small, 0, 0), (5 + 4 + 5 + 1 + 0 + 1 + 5 + 4 + 5) / 9.0f);
  // The averaging window is as wide as the scale factor, so an even factor is refused like an even
  // kernel.
  RASTER_EXPECT_ABORT(float_image_new_from_model_scaled(ten, 2), "check failed");
  for (FloatImage *i : {img, ten, eleven, third, fourth, small})
    float_image_free(i);
}

TEST_F(FloatSamplingTest, StatisticsByHand) {
  float min, max, mean, sd;
  FloatImage *four = image_of(2, 2, {1, 2, 3, 4});
  float_image_statistics(four, &min, &max, &mean, &sd, NAN);
  EXPECT_EQ(min, 1.0f);
  EXPECT_EQ(max, 4.0f);
  EXPECT_FLOAT_EQ(mean, 2.5f);
  // The squared deviations from 2.5 add up to 5 and are divided by n - 1 = 3, the sample form of
  // the deviation.
  EXPECT_FLOAT_EQ(sd, std::sqrt(5.0f / 3.0f));

  // Mask 0 leaves out exact zeros; NaN and infinite pixels never count.
  FloatImage *holes = image_of(3, 2, {0, 5, NAN, 7, INFINITY, 0});
  // 5 and 7 remain, so the mean is 6.
  float_image_statistics(holes, &min, &max, &mean, &sd, 0.0f);
  EXPECT_EQ(min, 5.0f);
  EXPECT_EQ(max, 7.0f);
  EXPECT_FLOAT_EQ(mean, 6.0f);
  // A NaN no-data value masks nothing and does not abort.
  float_image_statistics(holes, &min, &max, &mean, &sd, NAN);
  // With nothing masked the two zeros count again: (0 + 5 + 7 + 0) / 4 = 3. NaN and infinity still
  // stay out.
  EXPECT_EQ(min, 0.0f);
  EXPECT_FLOAT_EQ(mean, 3.0f);

  // One value: standard deviation 0.
  FloatImage *one = image_of(2, 1, {-999, 3});
  // With -999 masked, one value is left and n - 1 is 0, so the deviation needs its own case to
  // avoid dividing zero by zero.
  float_image_statistics(one, &min, &max, &mean, &sd, -999.0f);
  EXPECT_EQ(mean, 3.0f);
  EXPECT_EQ(sd, 0.0f);

  FloatImage *interval = image_of(5, 1, {-1, 0, 1, 1.5f, 2.5f});
  // Both ends of the interval are masked too: -1, 0 and 1 drop out, leaving 1.5 and 2.5.
  float_image_statistics_with_mask_interval(interval, &min, &max, &mean, &sd, -1.0, 1.0);
  EXPECT_EQ(min, 1.5f);
  EXPECT_FLOAT_EQ(mean, 2.0f);

  FloatImage *masked = float_image_new_with_value(3, 3, 0.0f);
  RASTER_EXPECT_EXIT(float_image_statistics(masked, &min, &max, &mean, &sd, 0.0f),
                     testing::ExitedWithCode(1), "Image did not contain any valid data!");
  RASTER_EXPECT_EXIT(
      float_image_statistics_with_mask_interval(masked, &min, &max, &mean, &sd, -1.0, 1.0),
      testing::ExitedWithCode(1), "Image did not contain any valid data!");
  meta_stats stats{};
  // The band version reports an image without valid pixels by returning 1, where the two calls
  // above end the process.
  EXPECT_EQ(float_image_band_statistics(masked, &stats, 3, 0, 0.0f), 1);
  for (FloatImage *i : {four, holes, one, interval, masked})
    float_image_free(i);
}

TEST_F(FloatSamplingTest, BandAndApproximateStatistics) {
  // Two bands of two lines stacked in one image.
  FloatImage *stack = image_of(2, 4, {1, 2, 3, 4, 10, 10, 10, 30});
  meta_stats stats{};
  stats.mean = -1;
  // With 2 lines per band, band 1 starts at row 2 and holds 10, 10, 10, 30. The squared deviations
  // from 15 are 25 + 25 + 25 + 225 = 300, and 300 / 3 = 100 gives a deviation of 10.
  EXPECT_EQ(float_image_band_statistics(stack, &stats, 2, 1, NAN), 0);
  EXPECT_EQ(stats.min, 10.0);
  EXPECT_EQ(stats.max, 30.0);
  EXPECT_DOUBLE_EQ(stats.mean, 15.0);
  EXPECT_DOUBLE_EQ(stats.std_deviation, 10.0);
  float_image_free(stack);

  // Stride 2 on 5 x 5 samples (0,0) (2,0) (0,2) (2,2).
  std::vector<float> values(25, 100.0f);
  // Indices 0, 2, 10 and 12 are y * 5 + x of the four sampled pixels. The others hold 100, so one
  // stray sample would move the mean far from 2.5. Column and row 4 are not sampled: 5 / 2 gives
  // two samples per axis.
  values[0] = 1;
  values[2] = 2;
  values[10] = 3;
  values[12] = 4;
  FloatImage *img = image_of(5, 5, values);
  float mean, sd;
  float_image_approximate_statistics(img, 2, &mean, &sd, NAN);
  EXPECT_FLOAT_EQ(mean, 2.5f);
  EXPECT_FLOAT_EQ(sd, std::sqrt(5.0f / 3.0f));
  float_image_free(img);
}

TEST_F(FloatSamplingTest, StatisticsAndHistogramAgreeWithNumpy) {
  // A tiled image of random values with a masked stripe.
  const ssize_t w = 2100, h = 40;
  std::vector<float> values(static_cast<size_t>(w * h));
  // The fixed seed gives the same values on each run.
  std::mt19937 random(7);
  std::normal_distribution<float> normal(3.0f, 2.0f);
  for (auto &v : values)
    v = normal(random);
  for (ssize_t x = 0; x < w; x++)
    values[static_cast<size_t>(5 * w + x)] = -999.0f;
  // The floats go out in host order and are read back as little-endian, here and by '<f4' in the
  // script, so the test needs a little-endian host.
  raster_test::write_bytes(path("values.raw"), values.data(), values.size() * 4);
  FloatImage *img = float_image_new_from_file(w, h, path("values.raw").c_str(), 0,
                                              FLOAT_IMAGE_BYTE_ORDER_LITTLE_ENDIAN);
  float min, max, mean, sd;
  float_image_statistics(img, &min, &max, &mean, &sd, -999.0f);
  // The histogram takes no mask value. The -999 stripe lies outside -2 to 8 and falls in none of
  // the ten bins of width 1.
  gsl_histogram *histogram = float_image_gsl_histogram(img, -2.0f, 8.0f, 10);

  // The statistics drop the stripe first and use ddof=1 to divide by n - 1. The histogram can take
  // the unfiltered values, since numpy ignores those outside its range.
  const std::string script =
      "import numpy as np, sys\n"
      "v = np.fromfile(sys.argv[1], dtype='<f4')\n"
      "k = v[v != -999].astype(np.float64)\n"
      "h, _ = np.histogram(v, bins=10, range=(-2, 8))\n"
      "print(repr(k.min()), repr(k.max()), repr(k.mean()), repr(k.std(ddof=1)))\n"
      "print(' '.join(str(int(c)) for c in h))\n";
  raster_test::write_bytes(path("stats.py"), script.data(), script.size());
  const std::string command = "/usr/bin/python3 " + path("stats.py") + " " + path("values.raw");
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  double n_min, n_max, n_mean, n_sd;
  ASSERT_EQ(std::fscanf(pipe, "%lf %lf %lf %lf", &n_min, &n_max, &n_mean, &n_sd), 4);
  // The extremes are pixel values, not sums, so they must match exactly; the mean and deviation
  // get a tolerance for rounding.
  EXPECT_EQ(min, static_cast<float>(n_min));
  EXPECT_EQ(max, static_cast<float>(n_max));
  EXPECT_NEAR(mean, n_mean, 1e-5);
  EXPECT_NEAR(sd, n_sd, 1e-5);
  for (size_t b = 0; b < 10; b++) {
    long count = -1;
    ASSERT_EQ(std::fscanf(pipe, "%ld", &count), 1);
    // numpy closes the last bin on the right; nothing here lands on 8 exactly.
    EXPECT_EQ(static_cast<long>(gsl_histogram_get(histogram, b)), count) << "bin " << b;
  }
  pclose(pipe);
  gsl_histogram_free(histogram);
  float_image_free(img);
}

TEST_F(FloatSamplingTest, EqualityAndFlips) {
  FloatImage *a = image_of(3, 2, {1, 2, 3, 4, 5, 6});
  // The last pixel is less than 1e-6 above 6: unequal at tolerance 0, equal at 1e-5.
  FloatImage *b = image_of(3, 2, {1, 2, 3, 4, 5, 1.0000001f * 6});
  FloatImage *c = image_of(2, 3, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(float_image_equals(a, a, 0.0f), 1);
  EXPECT_EQ(float_image_equals(a, b, 0.0f), 0);
  EXPECT_EQ(float_image_equals(a, b, 1e-5f), 1);
  // The values match in memory order, but 3 x 2 and 2 x 3 differ in shape, which no tolerance
  // covers.
  EXPECT_EQ(float_image_equals(a, c, 1.0f), 0);

  float_image_flip_y(a);
  FloatImage *flipped_y = image_of(3, 2, {4, 5, 6, 1, 2, 3});
  EXPECT_EQ(float_image_equals(a, flipped_y, 0.0f), 1);
  // Flips work in place, so this one acts on the image already flipped in y. Together they reverse
  // the pixel order.
  float_image_flip_x(a);
  FloatImage *flipped_xy = image_of(3, 2, {6, 5, 4, 3, 2, 1});
  EXPECT_EQ(float_image_equals(a, flipped_xy, 0.0f), 1);
  FloatImage *row = image_of(3, 1, {1, 2, 3});
  // A single row is its own mirror image and must stay as it was.
  float_image_flip_y(row);
  EXPECT_EQ(float_image_get_pixel(row, 0, 0), 1.0f);
  for (FloatImage *i : {a, b, c, flipped_y, flipped_xy, row})
    float_image_free(i);
}
