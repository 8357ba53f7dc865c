// Every operation on product files checks the image against its record
// before it sizes a buffer from the record.

#include "fft_match.h"
#include "file_stats.h"
#include "resample.h"
#include "smooth.h"
#include "trim.h"

#include "raster_product.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TEST(ProductFilesDeathTest, ImagesShorterThanTheirRecordAreRefused) {
  qor_test::TempDir dir;
  auto meta = qor_test::make_record(64, 64);
  qor_test::write_product(dir.file("in"), meta.get(), std::vector<float>(64 * 64, 1.0f));
  // The record now claims a far larger image than the file holds.
  meta->general->line_count = 2000000;
  meta->general->sample_count = 1000000;
  meta_write(meta.get(), dir.file("in.meta").c_str());
  const std::string in = dir.file("in"), out = dir.file("out");
  const char *expected = "too few for 1 band\\(s\\) of 2000000 x 1000000 samples";
  QOR_EXPECT_FATAL(trim(in.c_str(), out.c_str(), 0, 0, 10, 10), expected);
  QOR_EXPECT_FATAL(resample(in.c_str(), out.c_str(), 0.5, 0.5), expected);
  QOR_EXPECT_FATAL(smooth(in.c_str(), out.c_str(), 3, EDGE_TRUNCATE), expected);
  double a, b, c, d;
  QOR_EXPECT_FATAL(calc_minmax_median((in + ".img").c_str(), nullptr, NAN, &a, &b), expected);
  QOR_EXPECT_FATAL(
      calc_stats_from_file((in + ".img").c_str(), nullptr, NAN, &a, &b, &c, &d, nullptr), expected);
  float x, y, z;
  QOR_EXPECT_FATAL(fft_offset_match(in.c_str(), in.c_str(), nullptr, &x, &y, &z), expected);
  EXPECT_FALSE(std::filesystem::exists(out + ".img"));
}

} // namespace
