// Statistics of image files and arrays: hand-computed figures, masks and
// non-finite values, band choice, medians, PolSARpro ranges, the sampled
// estimate, and gdalinfo as an independent judge.

#include "file_stats.h"

#include "base_util_child.h"
#include "raster_product.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qor_test::make_record;
using qor_test::TempDir;
using qor_test::write_product;

// NaN compares unequal to every number, itself included, so as a mask it matches no pixel and
// takes no real value out of use.
constexpr double kNoMask = std::numeric_limits<double>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Owns the histogram that a calc call stores in h and frees it on destruction. Pass it by
// reference, since a copy would free the same histogram twice.
struct Stats {
  double min, max, mean, std;
  gsl_histogram *h = nullptr;
  ~Stats() {
    if (h)
      gsl_histogram_free(h);
  }
};

class FileStats : public ::testing::Test {
protected:
  TempDir dir;
  // The values lie band after band, each band line by line, so there must be lines * samples *
  // bands of them. The writer takes the bare name, while the returned path ends in .img, which is
  // what the statistics calls open.
  std::string image(const std::string &name, int lines, int samples,
                    const std::vector<float> &values, int bands = 1,
                    const std::string &band_names = "") {
    auto meta = make_record(lines, samples, bands, REAL32, band_names);
    write_product(dir.file(name), meta.get(), values);
    return dir.file(name + ".img");
  }
  void stats(const std::string &file, const char *band, double mask, Stats &s) {
    calc_stats_from_file(file.c_str(), band, mask, &s.min, &s.max, &s.mean, &s.std, &s.h);
  }
};

TEST_F(FileStats, FiguresHistogramAndMasks) {
  Stats s;
  // The mask drops the 0 and the NAN is skipped, which leaves 1, 2, 3, 4: mean 2.5 and deviation
  // sqrt(5 / 3) = 1.2910.
  stats(image("a", 2, 3, {1, 2, 0, 3, 4, NAN}), nullptr, 0.0, s);
  EXPECT_EQ(s.min, 1);
  EXPECT_EQ(s.max, 4);
  EXPECT_EQ(s.mean, 2.5);
  EXPECT_NEAR(s.std, 1.2910, 1e-4); // n - 1 form
  ASSERT_NE(s.h, nullptr);
  EXPECT_EQ(gsl_histogram_bins(s.h), 256u);
  EXPECT_EQ(gsl_histogram_min(s.h), 1);
  EXPECT_EQ(gsl_histogram_max(s.h), 4);
  EXPECT_EQ(gsl_histogram_sum(s.h), 3); // the maximum falls outside the last bin

  // Without a mask the zero counts; infinities never do.
  Stats t;
  stats(image("b", 1, 4, {0, kInf, -kInf, 4}), "???", kNoMask, t);
  EXPECT_EQ(t.min, 0);
  EXPECT_EQ(t.max, 4);
  EXPECT_EQ(t.mean, 2);

  // Values beyond +-999999 are real values.
  Stats u;
  stats(image("c", 1, 2, {2e6f, 3e6f}), "", kNoMask, u);
  EXPECT_EQ(u.min, 2e6);
  EXPECT_EQ(u.max, 3e6);

  // One repeated value: the histogram covers [c, c + 1).
  Stats v;
  // A GSL histogram needs an upper limit above its lower one, so a range from 7 to 7 would not do.
  // With the limit raised to 8, the three values land in bin 0.
  stats(image("d", 1, 3, {7, 7, 7}), nullptr, kNoMask, v);
  EXPECT_EQ(gsl_histogram_min(v.h), 7);
  EXPECT_EQ(gsl_histogram_max(v.h), 8);
  EXPECT_EQ(gsl_histogram_get(v.h, 0), 3);
  EXPECT_EQ(v.std, 0);

  // Nothing to count: NaN figures and an empty histogram.
  Stats w;
  stats(image("e", 1, 2, {0, 0}), nullptr, 0.0, w);
  EXPECT_TRUE(std::isnan(w.min) && std::isnan(w.max) && std::isnan(w.mean) && std::isnan(w.std));
  EXPECT_EQ(gsl_histogram_sum(w.h), 0);

  double rmse = 0;
  Stats r;
  // The rmse variant must hand back exactly the deviation, hence the comparison without a
  // tolerance.
  calc_stats_rmse_from_file(image("f", 1, 4, {1, 2, 3, 4}).c_str(), nullptr, kNoMask, &r.min,
                            &r.max, &r.mean, &r.std, &rmse, &r.h);
  EXPECT_EQ(rmse, r.std);
}

TEST_F(FileStats, BandsAreChosenByNameAndAFormulaCombinesThem) {
  // The first three values are HH (1, 2, 3), the last three HV (10, 20, -1).
  const std::string file = image("two", 1, 3, {1, 2, 3, 10, 20, -1}, 2, "AMP-HH,AMP-HV");
  Stats s;
  // The short name HV is enough to find AMP-HV. Its third pixel equals the mask, so the maximum is
  // 20 and the minimum does not fall to -1.
  stats(file, "HV", -1.0, s);
  EXPECT_EQ(s.min, 10);
  EXPECT_EQ(s.max, 20);
  QOR_EXPECT_FATAL(stats(file, "VV", kNoMask, s), "Band VV is not in");

  Stats f;
  // The formula gets its values in the order of the list, not of the file, and the empty entry
  // between the two commas takes no slot: v[0] is HV and v[1] is HH. The first pixel gives 10 +
  // 100 * 1 = 110 and the second 20 + 100 * 2 = 220.
  calc_stats_from_file_with_formula(
      file.c_str(), "AMP-HV,,AMP-HH", [](double *v, double) { return v[0] + 100 * v[1]; }, -1.0,
      &f.min, &f.max, &f.mean, &f.std, &f.h);
  EXPECT_EQ(f.min, 110); // the pixel where HV holds the mask is skipped
  EXPECT_EQ(f.max, 220);
  EXPECT_EQ(f.mean, 165);
}

TEST_F(FileStats, MedianRangeTakesThreeRoundsEachWay) {
  std::vector<float> v;
  // 379 shares no factor with 1000, so i * 379 % 1000 meets each number from 0 to 999 once.
  for (int i = 0; i < 1000; ++i)
    v.push_back(float((i * 379) % 1000)); // 0 .. 999 shuffled
  const std::vector<float> plain = v;
  // Ten markers of each kind bring the count to 1020, the 17 x 60 pixels of the image.
  for (int i = 0; i < 20; ++i)
    v.push_back(i % 2 ? -150.0f : -9999.99f);
  const std::string file = image("m", 17, 60, v);
  double lo = 0, hi = 0;
  // The median of 0 .. 999 is 499. Three more medians of what lies strictly below give 249, 124
  // and 61, and three of what lies above give 749, 874 and 937. The pixel of value 0 stays in
  // although 0.0 is passed; without it the low end would be 62.
  calc_minmax_median(file.c_str(), nullptr, 0.0, &lo, &hi); // no-data set: markers left out
  EXPECT_EQ(lo, 61);
  EXPECT_EQ(hi, 937);
  // With the 20 markers at the bottom the first median moves down to 489. The rounds then run 234,
  // 106, 42 downwards and 744, 872, 936 upwards.
  calc_minmax_median(file.c_str(), nullptr, kNoMask, &lo, &hi); // unset: they count
  EXPECT_EQ(lo, 42);
  EXPECT_EQ(hi, 936);

  std::vector<float> copy = plain;
  // An even count gives the lower of the two middle values, 499 and not 499.5. The function takes
  // a writable pointer, so it works on a copy, and the next check compares with copy[0] as this
  // call leaves it.
  EXPECT_EQ(median_value(copy.data(), 1000), 499);
  EXPECT_EQ(median_value(copy.data(), 1), copy[0]);
}

TEST_F(FileStats, PolsarproFilesHoldLittleEndianFloats) {
  const std::string data = dir.file("T11.bin");
  const float values[6] = {-2.5f, 1e7f, 3.0f, NAN, 0.125f, 4.0f};
  FILE *f = std::fopen(data.c_str(), "wb");
  for (float x : values) {
    unsigned char b[4];
    std::memcpy(b, &x, 4); // this machine is little-endian
    std::fwrite(b, 1, 4, f);
  }
  std::fclose(f);
  qor_test::write_text(data + ".hdr", "ENVI\nsamples = 3\nlines = 2\nbands = 1\n"
                                      "header offset = 0\nfile type = ENVI Standard\n"
                                      "data type = 4\ninterleave = bsq\nbyte order = 0\n");
  double lo = 0, hi = 0;
  // The NAN must not spoil the range, and 1e7 must count although it lies beyond 999999.
  calc_minmax_polsarpro(data.c_str(), &lo, &hi);
  EXPECT_EQ(lo, -2.5);
  EXPECT_EQ(hi, 1e7);
}

TEST_F(FileStats, ArraysAndTheSampledEstimate) {
  const float a[5] = {1, 2, 3, 4, -1};
  double mn, mx, mean, sd;
  calc_stats_ext(a, 5, -1.0, 0, &mn, &mx, &mean, &sd);
  EXPECT_EQ(mn, 1);
  EXPECT_EQ(mx, 4);
  EXPECT_EQ(mean, 2.5);
  EXPECT_NEAR(sd, 1.2910, 1e-4);

  // 250 lines of 30 samples: steps of 2 lines and 1 sample, at most 100
  // positions each way; value = line number.
  std::vector<float> v;
  for (int y = 0; y < 250; ++y)
    for (int x = 0; x < 30; ++x)
      v.push_back(float(y + 1));
  const std::string file = image("big", 250, 30, v);
  auto meta = qor_test::MetaPtr(meta_read(file.c_str()));
  FILE *in = std::fopen(file.c_str(), "rb");
  // An empty array yields a NaN mean, so a caller has to test for it.
  calc_stats_ext(nullptr, 0, kNoMask, 0, &mn, &mx, &mean, &sd);
  EXPECT_TRUE(std::isnan(mean));
  estimate_stats(in, meta.get(), 250, 30, kNoMask, &mn, &mx, &mean, &sd);
  EXPECT_EQ(mn, 1);
  EXPECT_EQ(mx, 199); // lines 0, 2, .., 198
  EXPECT_EQ(mean, 100);
  // The stream is left at its start, so the caller can read the image from there.
  EXPECT_EQ(std::ftell(in), 0);
  std::fclose(in);
}

// gdalinfo judges the figures of a random band through an ENVI header (it
// gives the population standard deviation).
TEST_F(FileStats, AgreesWithGdalinfo) {
  std::mt19937 gen(3);
  std::normal_distribution<float> dist(50.0f, 20.0f);
  std::vector<float> v(40 * 70);
  for (auto &x : v)
    x = dist(gen);
  const std::string file = image("judge", 40, 70, v);
  // Byte order 1 means big-endian in an ENVI header, which is how the product's floats are stored.
  qor_test::write_text(dir.file("judge.hdr"),
                       "ENVI\nsamples = 70\nlines = 40\nbands = 1\nheader offset = 0\n"
                       "file type = ENVI Standard\ndata type = 4\ninterleave = bsq\n"
                       "byte order = 1\n");
  Stats s;
  stats(file, nullptr, kNoMask, s);
  const std::string text = qor_test::run_child({"/usr/bin/gdalinfo", "-stats", file}).out;
  // std::stod stops at the first character that is not part of the number, so the rest of the
  // report does no harm. A missing key gives NAN, which fails every EXPECT_NEAR.
  const auto value = [&](const std::string &key) {
    const auto at = text.find(key + "=");
    return at == std::string::npos ? NAN : std::stod(text.substr(at + key.size() + 1));
  };
  const double n = 40.0 * 70.0;
  EXPECT_NEAR(value("STATISTICS_MINIMUM"), s.min, 1e-4);
  EXPECT_NEAR(value("STATISTICS_MAXIMUM"), s.max, 1e-4);
  EXPECT_NEAR(value("STATISTICS_MEAN"), s.mean, 1e-6);
  // The factor turns the n - 1 form into the population form. For 2800 pixels and a deviation near
  // 20 the two differ by about 0.004, far more than the tolerance.
  EXPECT_NEAR(value("STATISTICS_STDDEV"), s.std * std::sqrt((n - 1) / n), 1e-6);
}

} // namespace
