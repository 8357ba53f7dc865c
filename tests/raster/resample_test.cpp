// Resampling products: hand-computed averages and nearest samples, decibel
// averaging, the record updates and the refused scale factors.

#include "resample.h"

#include "base_util_child.h"
#include "raster_product.h"
#include "sar_geometry.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qor_test::make_record;
using qor_test::MetaPtr;
using qor_test::read_product;
using qor_test::TempDir;
using qor_test::write_product;

class Resample : public ::testing::Test {
protected:
  TempDir dir;
  // A lines x samples product whose value is 10 y + x + 1.
  std::string ramp(const std::string &name, int lines, int samples, MetaPtr meta = nullptr) {
    if (!meta)
      meta = make_record(lines, samples);
    std::vector<float> v;
    for (int y = 0; y < lines; ++y)
      for (int x = 0; x < samples; ++x)
        v.push_back(float(10 * y + x + 1));
    write_product(dir.file(name), meta.get(), v);
    return dir.file(name);
  }
  std::vector<float> run(const std::vector<float> &line, double sx, radiometry_t r = r_AMP,
                         float no_data = NAN) {
    auto meta = make_record(1, int(line.size()));
    meta->general->radiometry = r;
    meta->general->no_data = no_data;
    write_product(dir.file("line"), meta.get(), line);
    resample(dir.file("line").c_str(), dir.file("line_out").c_str(), sx, 1.0);
    return read_product(dir.file("line_out"));
  }
};

TEST_F(Resample, HalvingAveragesThreeByThreeAroundOddPixelsOfAMapGrid) {
  // A map grid counts pixel corners: output (k, j) covers input 2k .. 2k+1
  // and 2j .. 2j+1, and its 3 x 3 kernel is centred on (2k+1, 2j+1), clipped
  // to the image. The mean of a ramp is the value at the centre, except at
  // the far edge, where the window holds rows/columns 4 and 5.
  auto map = make_record(6, 6);
  map->projection = meta_projection_init();
  std::snprintf(map->projection->units, sizeof map->projection->units, "meters");
  const std::string grid = ramp("grid", 6, 6, std::move(map));
  resample(grid.c_str(), dir.file("grid_out").c_str(), 0.5, 0.5);
  EXPECT_EQ(read_product(dir.file("grid_out")),
            (std::vector<float>{12, 14, 15.5f, 32, 34, 35.5f, 47, 49, 50.5f}));
  resample_ext(grid.c_str(), dir.file("grid_nn").c_str(), 0.5, 0.5, 1);
  // Nearest: the kernel's first line and column, (2k, 2j).
  EXPECT_EQ(read_product(dir.file("grid_nn")),
            (std::vector<float>{1, 3, 5, 21, 23, 25, 41, 43, 45}));
}

TEST_F(Resample, HalvingASensorGeometryRecordScalesItsTimingAndDoppler) {
  auto meta = make_record(6, 6);
  meta->sar = meta_sar_init();
  meta->sar->range_time_per_pixel = 1e-8;
  meta->sar->azimuth_time_per_pixel = 1e-3;
  meta->sar->range_doppler_coefficients[0] = 100;
  meta->sar->range_doppler_coefficients[1] = 2;
  meta->sar->range_doppler_coefficients[2] = 0.5;
  meta->general->start_line = 7;
  meta->general->start_sample = 5;
  const std::string in = ramp("in", 6, 6, std::move(meta));
  resample(in.c_str(), dir.file("out").c_str(), 0.5, 0.5);
  MetaPtr out(meta_read(dir.file("out").c_str()));
  EXPECT_EQ(out->general->line_count, 3);
  EXPECT_EQ(out->general->sample_count, 3);
  EXPECT_EQ(out->general->x_pixel_size, 20.0);
  EXPECT_EQ(out->general->y_pixel_size, 20.0);
  EXPECT_EQ(out->general->start_line, 3);
  EXPECT_EQ(out->general->start_sample, 2);
  EXPECT_DOUBLE_EQ(out->sar->range_time_per_pixel, 2e-8);
  EXPECT_DOUBLE_EQ(out->sar->azimuth_time_per_pixel, 2e-3);
  EXPECT_DOUBLE_EQ(out->sar->range_doppler_coefficients[0], 100);
  EXPECT_DOUBLE_EQ(out->sar->range_doppler_coefficients[1], 4);
  EXPECT_DOUBLE_EQ(out->sar->range_doppler_coefficients[2], 2);
  // The new record counts stored lines from line 3 of 2e-3 s: output line j
  // is dated at full-image line 2 (j + 3), input line 2j - 1 (7 is the
  // input's first), and sample k likewise at input sample 2k - 1. The
  // kernels are centred there (the first clipped to the image: input 0).
  EXPECT_EQ(read_product(dir.file("out")),
            (std::vector<float>{6.5f, 7, 9, 11.5f, 12, 14, 31.5f, 32, 34}));
  resample_ext(in.c_str(), dir.file("nn").c_str(), 0.5, 0.5, 1);
  EXPECT_EQ(read_product(dir.file("nn")), (std::vector<float>{1, 2, 4, 11, 12, 14, 31, 32, 34}));
}

// A slant- or ground-range record dates and ranges each stored pixel by its
// index: the value of a resampled pixel must come from the input pixels
// around the line and sample at which the new record's own time and range
// put it. On ramps of the input line and sample, the box mean is that
// position; a rounding of up to half an input pixel where the factor is not
// whole. A box centred as on a map grid, on the input pixel that holds the
// centre of the output pixel's footprint, puts the value 2 input lines and
// samples late for a reduction by 4.
TEST_F(Resample, SensorGeometryPixelsTakeTheirValuesWhereTheRecordPlacesThem) {
  const struct {
    char type;
    double scale;
    int start_line, start_sample;
    bool nearest;
    bool airborne = false; // an airborne record, whose start stays as it is
  } cases[] = {
      {'S', 0.25, 0, 0, false}, {'S', 0.2, 0, 0, false},   {'G', 0.25, 0, 0, false},
      {'S', 0.4, 0, 0, false},  {'S', 0.25, 12, 8, false}, {'S', 1.0 / 3.0, 0, 0, true},
      {'G', 0.25, 6, 0, true},  {'G', 0.25, 0, 0, false, true},
  };
  const int lines = 60, samples = 80;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " scale " + std::to_string(c.scale) + " start " +
                 std::to_string(c.start_line) + "/" + std::to_string(c.start_sample) +
                 (c.nearest ? " nearest" : " box"));
    auto meta = make_record(lines, samples, 2);
    meta->general->start_line = c.start_line;
    meta->general->start_sample = c.start_sample;
    meta->sar = meta_sar_init();
    meta->sar->image_type = c.type;
    meta->sar->azimuth_time_per_pixel = 1e-3;
    meta->sar->time_shift = 0.25;
    meta->sar->slant_range_first_pixel = 850000.0;
    meta->sar->slant_shift = 0.0;
    if (c.airborne)
      meta->airsar = meta_airsar_init();
    std::vector<float> v;
    for (int y = 0; y < lines; ++y) // band 1: the input line
      for (int x = 0; x < samples; ++x)
        v.push_back(float(y));
    for (int y = 0; y < lines; ++y) // band 2: the input sample
      for (int x = 0; x < samples; ++x)
        v.push_back(float(x));
    write_product(dir.file("ramps"), meta.get(), v);
    const std::string out = dir.file("ramps_out");
    resample_ext(dir.file("ramps").c_str(), out.c_str(), c.scale, c.scale, c.nearest ? 1 : 0);
    MetaPtr in_meta(meta_read(dir.file("ramps.meta").c_str()));
    MetaPtr out_meta(meta_read((out + ".meta").c_str()));
    const int onl = out_meta->general->line_count, ons = out_meta->general->sample_count;
    const std::vector<float> got = read_product(out);
    ASSERT_EQ(got.size(), std::size_t(2 * onl * ons));
    const bool whole = std::fabs(1.0 / c.scale - std::round(1.0 / c.scale)) < 1e-9;
    const double tolerance = whole ? 1e-4 : 0.5 + 1e-4;
    const double half = 0.5 / c.scale; // the box's reach, kept inside the image
    for (int j = 0; j < onl; ++j)
      for (int k = 0; k < ons; ++k) {
        // Where the new record puts the pixel, in input lines and samples,
        // by the input record's time of a line and range of a sample.
        const double t = meta_get_time(out_meta.get(), j, k);
        const double line =
            (t - in_meta->sar->time_shift) / in_meta->sar->azimuth_time_per_pixel - c.start_line;
        // Ground range counts ground metres from the first pixel; slant
        // range is the record's own range of the sample.
        const double sample =
            c.type == 'S'
                ? (meta_get_slant(out_meta.get(), j, k) - in_meta->sar->slant_range_first_pixel) /
                          in_meta->general->x_pixel_size -
                      c.start_sample
                : (out_meta->general->start_sample + k) * out_meta->general->x_pixel_size /
                          in_meta->general->x_pixel_size -
                      c.start_sample;
        if (line - half < 0 || line + half > lines - 1 || sample - half < 0 ||
            sample + half > samples - 1)
          continue;
        EXPECT_NEAR(got[std::size_t(j * ons + k)], line, tolerance) << j << " " << k;
        EXPECT_NEAR(got[std::size_t(onl * ons + j * ons + k)], sample, tolerance) << j << " " << k;
      }
  }
}

TEST_F(Resample, DoublingRepeatsEverySample) {
  const std::string in = ramp("in", 2, 3);
  resample(in.c_str(), dir.file("out").c_str(), 2.0, 2.0);
  EXPECT_EQ(read_product(dir.file("out")),
            (std::vector<float>{1,  1,  2,  2,  3,  3,  1,  1,  2,  2,  3,  3, //
                                11, 11, 12, 12, 13, 13, 11, 11, 12, 12, 13, 13}));
}

TEST_F(Resample, ZerosAreNoDataAndDecibelsAverageAsPowers) {
  EXPECT_EQ(run({0, 0, 4, 8, 0}, 0.2), (std::vector<float>{6}));
  EXPECT_EQ(run({0, 0, 0, 0, 0}, 0.2), (std::vector<float>{0}));
  // -10 dB and -20 dB: 10 log10((0.1 + 0.01) / 2), not -15.
  EXPECT_NEAR(run({-10, -20}, 0.5, r_SIGMA_DB)[0], 10 * std::log10(0.055), 1e-5);
  EXPECT_NEAR(run({0, -10}, 0.5, r_GAMMA_DB)[0], 10 * std::log10(0.55), 1e-5);
  // A decibel window without any power writes 0, not -inf.
  const float ninf = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(run({ninf, ninf}, 0.5, r_BETA_DB), (std::vector<float>{0}));
}

TEST_F(Resample, BandsAreResampledAlikeIntoFloats) {
  auto meta = make_record(2, 4, 2, INTEGER16, "AMP-HH,AMP-HV");
  write_product(dir.file("in"), meta.get(), {1, 3, 5, 7, 1, 3, 5, 7, 2, 0, 0, 4, 2, 0, 0, 4});
  testing::internal::CaptureStdout();
  resample(dir.file("in").c_str(), dir.file("out").c_str(), 0.5, 0.5);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("Resampling band: AMP-HV"), std::string::npos);
  EXPECT_EQ(read_product(dir.file("out")), (std::vector<float>{3, 6, 2, 4}));
  MetaPtr out(meta_read(dir.file("out").c_str()));
  EXPECT_EQ(out->general->data_type, REAL32);
  EXPECT_EQ(out->general->band_count, 2);
}

TEST_F(Resample, PixelSizesInDegreesAreAskedInMetres) {
  auto meta = make_record(4, 4);
  meta->projection = meta_projection_init();
  std::snprintf(meta->projection->units, sizeof meta->projection->units, "degrees");
  meta->general->x_pixel_size = meta->general->y_pixel_size = 60.0 / 108000.0;
  const std::string in = ramp("deg", 4, 4, std::move(meta));
  resample_to_pixsiz(in.c_str(), dir.file("out").c_str(), 30, 30);
  MetaPtr out(meta_read(dir.file("out").c_str()));
  EXPECT_EQ(out->general->sample_count, 8);
  EXPECT_EQ(out->general->line_count, 8);
  EXPECT_NEAR(out->general->x_pixel_size, 30.0 / 108000.0, 1e-12);
  EXPECT_NEAR(out->projection->perX, 30.0 / 108000.0, 1e-12);
  EXPECT_NEAR(out->projection->perY, -30.0 / 108000.0, 1e-12);

  const std::string m = ramp("metres", 4, 4);
  resample_to_square_pixsiz(m.c_str(), dir.file("out2").c_str(), 20);
  out.reset(meta_read(dir.file("out2").c_str()));
  EXPECT_EQ(out->general->sample_count, 2);
  EXPECT_EQ(out->general->x_pixel_size, 20.0);
}

// With a scale of 1/3 the kernel is exactly the 3 x 3 block that
// gdal_translate -r average takes, so GDAL judges the averages.
TEST_F(Resample, NoDataStaysOutOfTheAverages) {
  EXPECT_EQ(run({-9999, 0, 4, 8, -9999}, 0.2, r_AMP, -9999), (std::vector<float>{6}));
  EXPECT_EQ(run({-9999, -9999, 0}, 1.0 / 3.0, r_AMP, -9999), (std::vector<float>{-9999}));
  EXPECT_EQ(run({7, 7, 7, 9}, 0.5, r_AMP, 7), (std::vector<float>{7, 9}));
  // In decibels: the no-data value is compared before the power is taken.
  EXPECT_NEAR(run({5, -10}, 0.5, r_SIGMA_DB, 5)[0], -10, 1e-5);
  EXPECT_EQ(run({5, 5}, 0.5, r_SIGMA_DB, 5), (std::vector<float>{5}));
}

TEST_F(Resample, ThirdsAgreeWithGdalTranslateAverage) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> dist(1.0f, 100.0f);
  std::vector<float> v(9 * 12);
  for (auto &x : v)
    x = dist(gen);
  auto meta = make_record(9, 12);
  write_product(dir.file("in"), meta.get(), v);
  qor_test::write_text(dir.file("in.hdr"), "ENVI\nsamples = 12\nlines = 9\nbands = 1\n"
                                           "header offset = 0\nfile type = ENVI Standard\n"
                                           "data type = 4\ninterleave = bsq\nbyte order = 1\n");
  resample(dir.file("in").c_str(), dir.file("out").c_str(), 1.0 / 3.0, 1.0 / 3.0);
  const auto ours = read_product(dir.file("out"));
  const auto r = qor_test::run_child({"/usr/bin/gdal_translate", "-q", "-r", "average", "-outsize",
                                      "4", "3", "-of", "ENVI", "-co", "INTERLEAVE=BSQ",
                                      dir.file("in.img"), dir.file("gdal.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(dir.file("gdal.bin"), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(bytes.size(), 12 * sizeof(float));
  ASSERT_EQ(ours.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    float g;
    std::memcpy(&g, bytes.data() + 4 * i, 4); // GDAL writes this machine's byte order
    EXPECT_NEAR(ours[i], g, 1e-4) << i;
  }
}

TEST_F(Resample, ScaleFactorsThatGiveNoImageAreRefused) {
  const std::string in = ramp("in", 4, 4);
  const std::string out = dir.file("out");
  QOR_EXPECT_FATAL(resample(in.c_str(), out.c_str(), 0.1, 1.0),
                   "Cannot resample .*/in: the scale factors leave no image.\nInvalid resample: "
                   "4x4 -> 4x0\nScale factors were: 1.000000 \\(y\\) "
                   "0.100000 \\(x\\)");
  QOR_EXPECT_FATAL(resample(in.c_str(), out.c_str(), 1.0, -2.0), "Invalid resample: 4x4 -> 0x4");
  QOR_EXPECT_FATAL(resample(in.c_str(), out.c_str(), NAN, 1.0), "Invalid resample");
  // The pixel-size variant names the product and what is wrong: the size
  // asked for, or the one its metadata give.
  QOR_EXPECT_FATAL(resample_to_pixsiz(in.c_str(), out.c_str(), 0.0, 10.0),
                   "Cannot resample .*/in to a pixel size of 0 by 10: the pixel size must be "
                   "positive.");
  MetaPtr meta(meta_read(in.c_str()));
  meta->general->x_pixel_size = 0;
  meta_write(meta.get(), in.c_str());
  QOR_EXPECT_FATAL(resample_to_pixsiz(in.c_str(), out.c_str(), 10.0, 10.0),
                   "Cannot resample .*/in to a pixel size of 10 by 10: its metadata give the "
                   "pixel size 0 by [0-9.e+-]+, which is not positive.");
}

} // namespace
