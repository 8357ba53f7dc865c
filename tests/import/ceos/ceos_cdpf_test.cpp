// CDPF slant-range resampling: output counts, edge neighbours, the gain
// table with its extrapolation.

#include "import_ceos.h"

#include "../../../src/import/ceos/ceos_import_internal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

TEST(CdpfResampling, OutputCountRoundsHalfUp) {
  const double pixel = 8.0; // exact in binary, like the spans
  EXPECT_EQ(cdpf_output_count(850000.0, 850000.0 + 1000.4 * pixel, pixel), 1000);
  EXPECT_EQ(cdpf_output_count(850000.0, 850000.0 + 1000.5 * pixel, pixel), 1001);
}

TEST(CdpfResampling, EdgeNeighboursStayInsideTheLine) {
  // 10 ground-range samples onto 13 slant-range samples
  const cdpf_resampling t = cdpf_resampling_table(10, 13);
  for (int i = 0; i < 13; ++i) {
    const double p = i * 10.0 / 13;
    EXPECT_EQ(t.lower[i], static_cast<int>(std::floor(p))) << i;
    EXPECT_NEAR(t.weight[i], p - std::floor(p), 1e-12) << i;
    EXPECT_EQ(t.upper[i], std::min(static_cast<int>(std::floor(p)) + 1, 9)) << i;
  }
  // the last output sample: its upper neighbour would be sample 10
  EXPECT_EQ(t.lower[12], 9);
  EXPECT_EQ(t.upper[12], 9);
}

TEST(CdpfResampling, GainsInterpolateAndExtrapolate) {
  const double lut[] = {1.0, 2.0, 4.0};
  const struct {
    int i;
    double gain;
  } cases[] = {{0, 1.0},  {5, 1.5},  {10, 2.0}, {15, 3.0}, {19, 3.8},
               {20, 4.0}, {29, 4.0}, {30, 6.0}, {45, 8.0}};
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(cdpf_gain(lut, 3, 10, c.i), c.gain) << c.i;
}

TEST(CdpfResampling, InvalidGeometryIsRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double first, last, pixel;
  } cases[] = {{0, 1000, 0}, {0, 1000, -1}, {0, 1000, nan}, {0, nan, 1}, {1000, 0, 1}, {0, 1e9, 1}};
  for (const auto &c : cases)
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);
          cdpf_output_count(c.first, c.last, c.pixel);
        },
        ::testing::ExitedWithCode(1), "Invalid slant-range geometry")
        << c.first << " " << c.last << " " << c.pixel;
}
