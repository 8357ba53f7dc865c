// The EGM96 geoid grid, its lookup and the geoid correction of DEMs.

#include "geocode_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using geocode_test::MetaPtr;
using qor_test::TempDir;

std::string slurp(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Geoid, ShareGridIsDerivedFromTheEgm96Grid) {
  TempDir dir("geoid_");
  std::string out = dir / "WW15MGH.DAC";
  std::string script = std::string(QOR_SOURCE_DIR) + "/scripts/make_geoid_grid.py";
  ASSERT_EQ(
      geocode_test::run_tool({"/usr/bin/python3", script, "/usr/share/proj/egm96_15.gtx", out}, "",
                             dir / "log.txt"),
      0);
  std::string made = slurp(out);
  ASSERT_EQ(made.size(), 2076480u);
  EXPECT_TRUE(made == slurp(std::string(QOR_SOURCE_DIR) + "/share/WW15MGH.DAC"));
}

TEST(Geoid, HeightsAgreeWithTheGridShiftOfPROJ) {
  // Poles, the origin, both sides of the prime and date meridians, and the
  // last grid column.
  const std::vector<std::pair<double, double>> points = {
      {0, 0},      {90, 0},         {-90, 0},      {-89.9, 123.4},   {89.95, -45},
      {0.1, -0.1}, {-0.1, 0.1},     {47.3, 8.5},   {-33.9, 18.4},    {64.8, -147.7},
      {10, 359.9}, {-12.5, 179.99}, {35, -179.99}, {-60.12, -70.01}, {27.98, 86.92}};
  TempDir dir("geoid_");
  std::string in = dir / "in.txt", out = dir / "out.txt";
  {
    std::ofstream f(in);
    f.precision(17);
    for (auto [lat, lon] : points)
      f << lon << " " << lat << " 0 0\n";
  }
  ASSERT_EQ(
      geocode_test::run_tool(
          {"cct", "-d", "6", "+proj=vgridshift", "+grids=egm96_15.gtx", "+multiplier=1"}, in, out),
      0);
  auto rows = geocode_test::read_rows(out);
  ASSERT_EQ(rows.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i)
    EXPECT_NEAR(get_geoid_height(points[i].first, points[i].second), rows[i][2], 0.006)
        << points[i].first << " " << points[i].second;
}

TEST(Geoid, LongitudesWrapAndIllegalPositionsGiveZero) {
  EXPECT_NEAR(get_geoid_height(0, 0), 17.16, 1e-4);
  EXPECT_FLOAT_EQ(get_geoid_height(20, -0.1), get_geoid_height(20, 359.9));
  EXPECT_FLOAT_EQ(get_geoid_height(20, 360), get_geoid_height(20, 0));
  EXPECT_FLOAT_EQ(get_geoid_height(20, -190), get_geoid_height(20, 170));
  EXPECT_EQ(get_geoid_height(91, 0), 0.0f);
  EXPECT_EQ(get_geoid_height(NAN, 0), 0.0f);
  EXPECT_EQ(get_geoid_height(0, INFINITY), 0.0f);
}

TEST(Geoid, SelfTestPasses) {
  test_geoid();
}

TEST(Geoid, MissingGridIsFatalAndNamesIt) {
  // A fresh process, so that no earlier test has loaded the grid.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir("geoid_");
  std::string empty = dir.path().string();
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        setenv("QOR_SHARE_DIR", empty.c_str(), 1);
        get_geoid_height(0, 0);
      },
      ::testing::ExitedWithCode(1), "WW15MGH.DAC");
}

TEST(Geoid, CorrectionSkipsHolesAndNoData) {
  TempDir dir("geoid_");
  std::string in = dir / "dem", out = dir / "dem_ell";
  const float no_data = -32767;
  MetaPtr meta = geocode_test::write_utm_product(
      in, 33, true, 400000, 5000000, 100, 12, 15, 1,
      [&](int, int l, int s) -> float {
        if (l == 3 && s == 4)
          return -901;
        if (l == 5 && s == 6)
          return -900; // only heights above -900 m are corrected
        if (l == 7 && s == 8)
          return no_data;
        return 100.0f + s;
      },
      "", DEM);
  meta->general->no_data = no_data;
  meta_write(meta.get(), (in + ".meta").c_str());
  ASSERT_EQ(geoid_correct(in.c_str(), out.c_str()), 0);
  auto before = qor_test::read_product(in), after = qor_test::read_product(out);
  ASSERT_EQ(before.size(), after.size());
  // Expected undulations at the pixel centres (the record's start is the
  // outer corner of the first pixel), located independently.
  std::vector<std::pair<double, double>> en;
  for (int l = 0; l < 12; ++l)
    for (int s = 0; s < 15; ++s)
      en.emplace_back(400000 + (s + 0.5) * 100.0, 5000000 - (l + 0.5) * 100.0);
  auto ll = geocode_test::cs2cs(dir, "EPSG:32633", "EPSG:4326", en);
  ASSERT_EQ(ll.size(), en.size());
  for (int l = 0; l < 12; ++l)
    for (int s = 0; s < 15; ++s) {
      size_t k = static_cast<size_t>(l) * 15 + s;
      if (before[k] <= -900 || before[k] == no_data) {
        EXPECT_EQ(after[k], before[k]) << l << "," << s;
        continue;
      }
      EXPECT_NEAR(after[k] - before[k], get_geoid_height(ll[k][0], ll[k][1]), 2e-3)
          << l << "," << s;
    }
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        geoid_correct((dir / "nothing").c_str(), out.c_str());
      },
      ::testing::ExitedWithCode(1), "File not found: .*nothing.img");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        geoid_correct(in.c_str(), in.c_str());
      },
      ::testing::ExitedWithCode(1), "names the input");
}

// A lat/lon DEM of 1' pixels whose middle pixel is centred on a node of the
// EGM96 15' grid (27.75 N, 85.75 E, where the geoid is steep): that pixel
// gains exactly the grid's own value there, as GDAL reads it from PROJ's
// grid. Its corner, half a pixel north-west, lies more than a decimetre
// of undulation away.
TEST(Geoid, CorrectionTakesTheUndulationAtThePixelCentre) {
  TempDir dir("geoid_");
  std::string in = dir / "dem", out = dir / "dem_ell";
  constexpr double kPixel = 1.0 / 60.0, kLat = 27.75, kLon = 85.75;
  MetaPtr meta = geocode_test::write_utm_product(
      in, 45, true, 0, 0, 1, 3, 3, 1, [](int, int, int) { return 1000.0f; }, "", DEM);
  meta_projection *p = meta->projection;
  p->type = LAT_LONG_PSEUDO_PROJECTION;
  p->startX = kLon - 1.5 * kPixel;
  p->startY = kLat + 1.5 * kPixel;
  p->perX = kPixel;
  p->perY = -kPixel;
  std::snprintf(p->units, sizeof p->units, "%s", "degrees");
  meta->general->x_pixel_size = meta->general->y_pixel_size = kPixel;
  meta_write(meta.get(), (in + ".meta").c_str());
  quietflag = 2;
  ASSERT_EQ(geoid_correct(in.c_str(), out.c_str()), 0);
  quietflag = 0;
  const std::string value = dir / "value.txt";
  ASSERT_EQ(geocode_test::run_tool({"gdallocationinfo", "-valonly", "-wgs84",
                                    "/usr/share/proj/egm96_15.gtx", "85.75", "27.75"},
                                   "", value),
            0);
  const auto rows = geocode_test::read_rows(value);
  ASSERT_EQ(rows.size(), 1u);
  const auto after = qor_test::read_product(out);
  ASSERT_EQ(after.size(), 9u);
  // The share grid keeps centimetres.
  EXPECT_NEAR(after[4] - 1000.0f, rows[0][0], 0.006);
  EXPECT_GT(std::fabs(get_geoid_height(kLat + kPixel / 2, kLon - kPixel / 2) - rows[0][0]), 0.1);
}

} // namespace
