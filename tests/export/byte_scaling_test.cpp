// Byte scaling of samples and the byte-image utilities.

#include "export_fixture.h"

#include "../../src/export/export_internal.h"

#include "float_image.h"

#include <gsl/gsl_histogram.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
  sample_mapping_t method;
  float lo, hi, no_data, value;
  int expected;
};

TEST(PixelFloat2Byte, HandComputedTable) {
  const Case cases[] = {
      // truncation toward zero, clamped
      {TRUNCATE, 0, 0, kNaN, -0.5f, 0},
      {TRUNCATE, 0, 0, kNaN, 17.99f, 17},
      {TRUNCATE, 0, 0, kNaN, 255.9f, 255},
      {TRUNCATE, 0, 0, kNaN, 256.0f, 255},
      {TRUNCATE, 0, 0, kNaN, 1e30f, 255},
      // linear stretch 10..20: 255 / 10 per unit
      {MINMAX, 10, 20, kNaN, 10, 0},
      {MINMAX, 10, 20, kNaN, 15, 127},
      {MINMAX, 10, 20, kNaN, 20, 255},
      {MINMAX, 10, 20, kNaN, 25, 255},
      {MINMAX, 10, 20, kNaN, 5, 0},
      {SIGMA, 90, 120, kNaN, 100, 85},
      {MINMAX_MEDIAN, -1, 1, kNaN, 0, 127},
      // equal bounds: above gives 255, the rest 0
      {MINMAX, 7, 7, kNaN, 8, 255},
      {MINMAX, 7, 7, kNaN, 7, 0},
      {MINMAX, 7, 7, kNaN, 6, 0},
      // the no-data value gives 0 under every method
      {TRUNCATE, 0, 0, 42, 42, 0},
      {MINMAX, 0, 50, 42, 42, 0},
      {MINMAX, 0, 50, 42, 43, 219},
      // NaN never reaches an integer
      {TRUNCATE, 0, 0, kNaN, kNaN, 0},
      {MINMAX, 0, 10, kNaN, kNaN, 0},
      {SIGMA, 0, 10, 0, kNaN, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(pixel_float2byte(c.value, c.method, c.lo, c.hi, nullptr, nullptr, c.no_data),
              c.expected)
        << "method " << c.method << " value " << c.value << " bounds " << c.lo << ".." << c.hi;
}

TEST(PixelFloat2Byte, HistogramEqualisation) {
  // Four bins over 0..4 holding 1, 1, 2 and 4 samples: cumulative fractions
  // below the bins are 0, 1/8, 2/8 and 4/8.
  gsl_histogram *h = gsl_histogram_alloc(4);
  gsl_histogram_set_ranges_uniform(h, 0.0, 4.0);
  for (double v : {0.5, 1.5, 2.5, 2.5, 3.5, 3.5, 3.5, 3.5})
    gsl_histogram_increment(h, v);
  gsl_histogram_pdf *pdf = gsl_histogram_pdf_alloc(4);
  gsl_histogram_pdf_init(pdf, h);
  const struct {
    float value;
    int expected;
  } cases[] = {{0.0f, 0},  // exactly 0: always 0, though inside the histogram
               {-3.0f, 0}, // below the range: bin 0
               {1.2f, 31}, // 255 / 8
               {2.7f, 63},   {3.9f, 127}, {4.0f, 127}, // at the upper limit: last bin
               {99.0f, 127}, {kNaN, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(pixel_float2byte(c.value, HISTOGRAM_EQUALIZE, 0, 4, h, pdf, kNaN), c.expected)
        << c.value;
  gsl_histogram_pdf_free(pdf);
  gsl_histogram_free(h);
}

// The band's histogram puts every value in the bin the histogram's own
// search gives it: values on every bin edge, just below and above them,
// the maximum (in the last bin), no-data and NaN (in none).
TEST(BandStatistics, HistogramBinsAgreeWithTheHistogramsSearch) {
  const double lo = -3.7, hi = 1234.5;
  gsl_histogram *want = gsl_histogram_alloc(256);
  gsl_histogram_set_ranges_uniform(want, lo, hi);
  std::vector<float> values = {static_cast<float>(lo), static_cast<float>(hi), -9999.0f, kNaN};
  for (int i = 1; i < 256; ++i) {
    const float edge = static_cast<float>(want->range[i]);
    values.push_back(edge);
    values.push_back(std::nextafter(edge, -INFINITY));
    values.push_back(std::nextafter(edge, INFINITY));
  }
  qor_test::TempDir tmp{"qor_band_stats_"};
  const std::string base = tmp / "band";
  auto meta = qor_test::make_record(1, static_cast<int>(values.size()), 1, REAL32, "AMP");
  qor_test::write_product(base, meta.get(), values);
  channel_stats_t stats{};
  export_detail::band_statistics((base + ".img").c_str(), meta.get(), 0, -9999.0f, &stats);
  ASSERT_NE(stats.hist, nullptr);
  // The range is the stored floats' own.
  gsl_histogram_set_ranges_uniform(want, stats.min, stats.max);
  for (float v : values)
    if (std::isfinite(v) && v != -9999.0f && gsl_histogram_increment(want, v) != 0)
      want->bin[255] += 1.0;
  for (size_t i = 0; i < 256; ++i)
    EXPECT_EQ(stats.hist->bin[i], want->bin[i]) << "bin " << i;
  EXPECT_EQ(stats.hist->bin[255] > 0, true);
  gsl_histogram_free(want);
  gsl_histogram_free(stats.hist);
}

TEST(PixelFloat2Byte, NoneIsNotAScaling) {
  QOR_EXPECT_FATAL(pixel_float2byte(1.0f, NONE, 0, 1, nullptr, nullptr, kNaN),
                   "Impossible: sample_mapping=6");
}

TEST(MapFloatsToBytes, ClampsAndHandlesConstantArrays) {
  // mean 5, sd 3.03: the bounds are the minimum and maximum (0 and 10).
  std::vector<float> v = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  unsigned char *b = map_floats_to_unsigned_bytes(v.data(), static_cast<long>(v.size()));
  EXPECT_EQ(b[0], 6);    // (0 + 0.25) * 25.5
  EXPECT_EQ(b[5], 133);  // 5.25 * 25.5
  EXPECT_EQ(b[10], 255); // 10.25 * 25.5 overshoots: clamped
  FREE(b);
  std::vector<float> flat(5, 3.0f);
  b = map_floats_to_unsigned_bytes(flat.data(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(b[i], 0);
  FREE(b);
}

TEST(AveragingKernel, MirrorsAtTheEdgesAndShrinks) {
  // 3 x 3 image 0..8; a 3 x 3 window at the corner (0, 0) reads rows and
  // columns -1 (mirrored to 0), 0 and 1.
  unsigned char px[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(averaging_kernel(px, 3, 3, 3, 0, 0), (0 + 0 + 1 + 0 + 0 + 1 + 3 + 3 + 4) / 9);
  // A window wider than the image stays inside it.
  EXPECT_EQ(averaging_kernel(px, 3, 3, 7, 1, 1), 4);
  int w = 3, h = 3;
  average_unsigned_char_pixels(px, &w, &h, 3);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(px[0], 4);
  QOR_EXPECT_FATAL(averaging_kernel(px, 3, 3, 2, 0, 0), "Odd-sized kernels only");
}

TEST(GetImageData, ReadsTheImageAsStoredAndRefusesShortOrUnreadableFiles) {
  qor_test::TempDir dir;
  auto meta = qor_test::make_record(2, 3, 1, INTEGER16);
  const std::string img = dir / "i16.img";
  const unsigned char bytes[12] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0xFF, 0xFE};
  std::ofstream(img, std::ios::binary).write(reinterpret_cast<const char *>(bytes), 12);
  auto *data = static_cast<unsigned char *>(get_image_data(meta.get(), img.c_str()));
  EXPECT_EQ(std::vector<unsigned char>(data, data + 12),
            std::vector<unsigned char>(bytes, bytes + 12));
  FREE(data);

  // a file shorter than the image is refused before a buffer is made
  auto tall = qor_test::make_record(200000000, 3, 1, INTEGER16);
  QOR_EXPECT_FATAL(get_image_data(tall.get(), img.c_str()),
                   "Read wrong amount of data from .*i16.img");
  QOR_EXPECT_FATAL(get_image_data(meta.get(), (dir / "absent.img").c_str()),
                   "Failed to open .*absent.img: No such file");
  auto cpx = qor_test::make_record(2, 3, 1, COMPLEX_REAL32);
  QOR_EXPECT_FATAL(get_image_data(cpx.get(), img.c_str()), "can handle byte, int16, int32");
}

TEST(GetStatistics, BoundsOfEachMethod) {
  // 4 x 4 image 0 .. 15 with one no-data pixel (-1)
  FloatImage *fi = float_image_new(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      float_image_set_pixel(fi, x, y, static_cast<float>(4 * y + x));
  float_image_set_pixel(fi, 0, 0, -1.0f);
  float mean = 0, sd = 0, lo = 0, hi = 0, mn = 0, mx = 0;
  gsl_histogram *h = nullptr;

  get_statistics(fi, MINMAX, 1, &mean, &sd, &mn, &mx, &lo, &hi, &h, -1.0f);
  EXPECT_FLOAT_EQ(mn, 1.0f);
  EXPECT_FLOAT_EQ(mx, 15.0f);
  EXPECT_FLOAT_EQ(mean, 8.0f);
  EXPECT_FLOAT_EQ(lo, 1.0f);
  EXPECT_FLOAT_EQ(hi, 15.0f);
  EXPECT_EQ(h, nullptr);

  get_statistics(fi, SIGMA, 1, &mean, &sd, &mn, &mx, &lo, &hi, &h, -1.0f);
  EXPECT_FLOAT_EQ(lo, mean - 2 * sd);
  EXPECT_FLOAT_EQ(hi, mean + 2 * sd);
  EXPECT_GT(sd, 4.0f);

  get_statistics(fi, HISTOGRAM_EQUALIZE, 1, &mean, &sd, &mn, &mx, &lo, &hi, &h, -1.0f);
  const float g = static_cast<float>((14.0 / 255.0 + 1.0) * 0.025);
  EXPECT_FLOAT_EQ(lo, 1.0f + g);
  EXPECT_FLOAT_EQ(hi, 15.0f - g);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(gsl_histogram_bins(h), 256u);
  EXPECT_FLOAT_EQ(static_cast<float>(gsl_histogram_min(h)), lo);
  gsl_histogram_free(h);
  h = nullptr;

  // other methods leave everything as it was
  lo = hi = 123.0f;
  get_statistics(fi, TRUNCATE, 1, &mean, &sd, &mn, &mx, &lo, &hi, &h, -1.0f);
  EXPECT_EQ(lo, 123.0f);
  EXPECT_EQ(h, nullptr);

  float bad_min = 2.0f, bad_max = 1.0f;
  QOR_EXPECT_FATAL(
      get_statistics(fi, MINMAX, 1, &mean, &sd, &bad_min, &bad_max, &lo, &hi, &h, -1.0f),
      "max_sample parameter < min_sample parameter");
  float_image_free(fi);
}

TEST(GetStatistics, AConstantImageStillGetsAHistogram) {
  FloatImage *fi = float_image_new_with_value(3, 3, 5.0f);
  float mean = 0, sd = 0, lo = 0, hi = 0, mn = 0, mx = 0;
  gsl_histogram *h = nullptr;
  get_statistics(fi, HISTOGRAM_EQUALIZE, 1, &mean, &sd, &mn, &mx, &lo, &hi, &h, kNaN);
  ASSERT_NE(h, nullptr);
  EXPECT_DOUBLE_EQ(gsl_histogram_sum(h), 9.0);
  gsl_histogram_free(h);
  float_image_free(fi);
}

} // namespace
