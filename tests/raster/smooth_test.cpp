// Smoothing products: the hand-computed window rules (zeros left out, full
// height at the top, shrinking at the bottom, cut at the sides), bands and
// data types, and the refused kernels.

#include "smooth.h"

#include "raster_product.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qor_test::make_record;
using qor_test::read_product;
using qor_test::TempDir;
using qor_test::write_product;

// Writes small products to a temporary folder, smooths them and compares the result read back with
// means worked out in the test. The fixture supplies the folder and the input writer, and the
// tests pass base names on to smooth and read_product. Expected values come from hand-worked
// grids, from a plain window loop, or from a single-band run that a two-band run must match.
// Refused arguments run in a child process that must exit with code 1.
class Smooth : public ::testing::Test {
protected:
  TempDir dir;
  // Returns the base path without an extension, which is the form read_product expects. The values
  // go band after band, so v must hold lines * samples * bands of them.
  std::string product(const std::string &name, int lines, int samples, const std::vector<float> &v,
                      int bands = 1, data_type_t type = REAL32) {
    auto meta = make_record(lines, samples, bands, type, bands > 1 ? "A,B" : "");
    write_product(dir.file(name), meta.get(), v);
    return dir.file(name);
  }
};

TEST_F(Smooth, MeansOfNonZeroValuesInTheTruncatedWindow) {
  // Zeros count neither in the sum nor in the divisor: the centre sees 1, 2, 3 and 6 and gives 12
  // / 4 = 3, not 12 / 9. At sample 0 only samples 0..1 are in reach, so 1, 2 and 3 give 2.
  const std::string in = product("in", 3, 3, {1, 2, 0, 3, 0, 0, 0, 0, 6});
  smooth(in.c_str(), dir.file("out").c_str(), 3, EDGE_TRUNCATE);
  // Lines 0 and 1 both see lines 0..2; line 2 sees lines 1..2.
  EXPECT_EQ(read_product(dir.file("out")), (std::vector<float>{2, 3, 4, 2, 3, 4, 3, 4.5f, 6}));

  // An even kernel is lowered by one, with a warning.
  testing::internal::CaptureStdout();
  smooth(in.c_str(), dir.file("out4").c_str(), 4, EDGE_TRUNCATE);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("Using 3 instead of the requested 4."), std::string::npos) << said;
  EXPECT_EQ(read_product(dir.file("out4")), read_product(dir.file("out")));
}

TEST_F(Smooth, RunningSumsAgreeWithTheWholeWindow) {
  const int nl = 9, ns = 11, n = 5, k = 2;
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> dist(-3, 9);
  std::vector<float> v(nl * ns);
  // Multiples of 0.5 this small add up exactly in floating point, so the order of adding cannot
  // change the expected sum.
  for (auto &x : v)
    x = float(std::max(dist(gen), 0)) * 0.5f; // about a quarter zeros
  for (int y = 5; y < 9; ++y)                 // an area of zeros wider than the kernel
    for (int x = 0; x < 6; ++x)
      v[y * ns + x] = 0;
  const std::string in = product("rand", nl, ns, v);
  smooth(in.c_str(), dir.file("out").c_str(), n, EDGE_TRUNCATE);
  const auto got = read_product(dir.file("out"));
  for (int j = 0; j < nl; ++j)
    for (int l = 0; l < ns; ++l) {
      const int a = std::max(0, j - k), lines = std::min(n, nl - a);
      double sum = 0;
      int count = 0;
      for (int y = a; y < a + lines; ++y)
        for (int x = std::max(0, l - k); x <= std::min(ns - 1, l + k); ++x)
          if (v[y * ns + x] != 0) {
            sum += v[y * ns + x];
            ++count;
          }
      EXPECT_FLOAT_EQ(got[j * ns + l], count ? float(sum / count) : 0.0f) << j << "," << l;
    }
  EXPECT_EQ(got[8 * ns + 0], 0.0f);
}

TEST_F(Smooth, EveryBandAloneKeepingTheDataType) {
  // With kernel 3 both output lines become 2, 3, 4, and the tenfold band gives 20, 30, 40. These
  // are whole numbers, so INTEGER16 stores them without rounding and the comparisons below can be
  // exact.
  const std::vector<float> band = {2, 0, 4, 0, 0, 0};
  std::vector<float> two = band;
  for (float x : band)
    two.push_back(x * 10);
  smooth(product("one", 2, 3, band).c_str(), dir.file("one_out").c_str(), 3, EDGE_TRUNCATE);
  smooth(product("two", 2, 3, two, 2, INTEGER16).c_str(), dir.file("two_out").c_str(), 3,
         EDGE_TRUNCATE);
  const auto single = read_product(dir.file("one_out"));
  const auto both = read_product(dir.file("two_out"));
  ASSERT_EQ(both.size(), 12u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(both[i], single[i]);
    EXPECT_EQ(both[6 + i], single[i] * 10);
  }
  qor_test::MetaPtr out(meta_read(dir.file("two_out").c_str()));
  EXPECT_EQ(out->general->data_type, INTEGER16);
  EXPECT_EQ(out->general->band_count, 2);
}

TEST_F(Smooth, SmallKernelsAndOtherEdgeStrategiesAreRefused) {
  const std::string in = product("in", 2, 2, {1, 2, 3, 4});
  const std::string out = dir.file("out");
  QOR_EXPECT_FATAL(smooth(in.c_str(), out.c_str(), 2, EDGE_TRUNCATE),
                   "Kernel size must be odd and >= 3.");
  // The question marks and parentheses are escaped because the expected text is a regular
  // expression.
  QOR_EXPECT_FATAL(smooth(in.c_str(), out.c_str(), 3, 2),
                   "Smooth: Unsupported edge strategy: \\?\\?\\? \\(2\\)");
}

} // namespace
