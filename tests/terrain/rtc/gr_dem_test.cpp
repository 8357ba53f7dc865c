// The ground-range DEM against a numpy transcription: spline and bilinear
// zones, holes and positions off the DEM, and the smoothing rule; the
// variant with a border and an accuracy report against the plain run on the
// widened grid.

#include "terrain_correct.h"

#include "../geocode_fixtures.h"
#include "../range/range_fixtures.h"
#include "caplib.h"
#include "terrain_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using qor_test::MetaPtr;
using qor_test::TempDir;

std::string num(double d) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", d);
  return b;
}

// An image on a UTM grid inside (and partly beside) a 30 m UTM DEM with a
// cluster of holes: image pixels of 10 m are smoothed, of 25 m not (the
// rule compares metres: 25 > 30 - 10).
TEST(GroundRangeDem, MatchesNumpyTranscription) {
  for (double img_pix : {10.0, 25.0}) {
    SCOPED_TRACE(img_pix);
    TempDir dir("qor_grdem_");
    const int zone = 33, dnl = 60, dns = 70;
    const double x0 = 400000.0, y0 = 5000000.0, per = 30.0;
    geocode_test::write_utm_product(
        dir / "dem", zone, true, x0, y0, per, dnl, dns, 1,
        [&](int, int l, int s) {
          if (l >= 30 && l <= 32 && s >= 20 && s <= 21)
            return -9999.0f;
          return static_cast<float>(400.0 + 120.0 * std::sin(s / 7.0) * std::cos(l / 5.0) +
                                    3.0 * s);
        },
        "", DEM);
    // The image starts 1.7 DEM pixels in and runs past the DEM's east edge.
    const double ix0 = x0 + 1.7 * per, iy0 = y0 - 2.3 * per;
    const int nl = static_cast<int>(50 * per / img_pix), ns = static_cast<int>(75 * per / img_pix);
    MetaPtr img = geocode_test::write_utm_product(dir / "img", zone, true, ix0, iy0, img_pix, nl,
                                                  ns, 1, [](int, int, int) { return 1.0f; });
    ASSERT_EQ(make_gr_dem(img.get(), (dir / "dem").c_str(), (dir / "gr").c_str()), 0);
    MetaPtr gr(meta_read((dir / "gr.meta").c_str()));
    EXPECT_EQ(gr->general->image_data_type, DEM);
    EXPECT_STREQ(gr->general->bands, "DEM");
    EXPECT_EQ(gr->general->line_count, nl);
    EXPECT_EQ(fileExists((dir / "gr_unsmoothed.img").c_str()) != 0, img_pix < 20);

    std::ifstream in(std::string(QOR_SOURCE_DIR) + "/tests/terrain/rtc/gr_dem_check.py");
    const std::string script{std::istreambuf_iterator<char>(in), {}};
    auto r = range_test::run_python(
        dir, script,
        {dir / "dem.img", std::to_string(dnl), std::to_string(dns), dir / "gr.img",
         std::to_string(nl), std::to_string(ns), num((y0 - iy0) / per), num(img_pix / per),
         num((ix0 - x0) / per), num(img_pix / per), num(img_pix), num(per)});
    EXPECT_EQ(r["smoothed"], img_pix < 20 ? 1 : 0);
    EXPECT_GT(r["holes_want"], 10);
    EXPECT_EQ(r["hole_mismatch"], 0);
    EXPECT_LT(r["max_diff"], 1e-3);
    EXPECT_GT(r["valid"], nl * ns / 2);
  }
}

// A 25 m UTM image inside a 30 m UTM DEM of the same zone (the positions
// are linear in the pixel, so the largest block passes any limit).
struct WidenScene {
  TempDir dir{"qor_grdem_ext_"};
  static constexpr int zone = 33, dnl = 80, dns = 90, nl = 40, ns = 50, pad = 4;
  static constexpr double x0 = 400000.0, y0 = 5000000.0, per = 30.0, pix = 25.0;
  static constexpr double ix0 = x0 + 12.4 * per, iy0 = y0 - 11.6 * per;
  MetaPtr img;
  WidenScene() {
    geocode_test::write_utm_product(
        dir / "dem", zone, true, x0, y0, per, dnl, dns, 1,
        [](int, int l, int s) {
          return static_cast<float>(300.0 + 80.0 * std::sin(s / 6.0) * std::cos(l / 4.0) + 2.0 * l);
        },
        "", DEM);
    img = geocode_test::write_utm_product(dir / "img", zone, true, ix0, iy0, pix, nl, ns, 1,
                                          [](int, int, int) { return 1.0f; });
  }
};

// The border widens the grid on every side: the result is the plain run's
// on an image that really is that much larger, and its record says so.
TEST(GroundRangeDemExt, BorderGivesThePlainRunOnTheWidenedGrid) {
  WidenScene sc;
  const std::string dem_img = sc.dir / "dem.img", dem_meta = sc.dir / "dem.meta";
  ASSERT_EQ(make_gr_dem_ext(sc.img.get(), dem_img.c_str(), dem_meta.c_str(), WidenScene::pad, 1.0,
                            (sc.dir / "ext").c_str(), 0),
            0);
  MetaPtr ext(meta_read((sc.dir / "ext.meta").c_str()));
  EXPECT_EQ(ext->general->line_count, WidenScene::nl + 2 * WidenScene::pad);
  EXPECT_EQ(ext->general->sample_count, WidenScene::ns + 2 * WidenScene::pad);
  EXPECT_EQ(ext->general->start_line, -WidenScene::pad);
  EXPECT_EQ(ext->general->start_sample, -WidenScene::pad);
  EXPECT_STREQ(ext->general->bands, "DEM");

  const double b = WidenScene::pad * WidenScene::pix;
  MetaPtr wide = geocode_test::write_utm_product(
      sc.dir / "wide", WidenScene::zone, true, WidenScene::ix0 - b, WidenScene::iy0 + b,
      WidenScene::pix, WidenScene::nl + 2 * WidenScene::pad, WidenScene::ns + 2 * WidenScene::pad,
      1, [](int, int, int) { return 1.0f; });
  ASSERT_EQ(make_gr_dem(wide.get(), (sc.dir / "dem").c_str(), (sc.dir / "plain").c_str()), 0);
  const std::vector<float> got = qor_test::read_product(sc.dir / "ext"),
                           want = qor_test::read_product(sc.dir / "plain");
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], 1e-3) << "pixel " << i;
}

// The test mode checks every 11th line and 13th sample of a block and
// reports the counts; exact positions leave no error.
TEST(GroundRangeDemExt, TestModeReportsTheCheckedPixels) {
  WidenScene sc;
  const std::string dem_img = sc.dir / "dem.img", dem_meta = sc.dir / "dem.meta";
  const int saved = quietflag;
  quietflag = 0;
  ::testing::internal::CaptureStdout();
  make_gr_dem_ext(sc.img.get(), dem_img.c_str(), dem_meta.c_str(), 0, 0.5, (sc.dir / "ext").c_str(),
                  1);
  const std::string log = ::testing::internal::GetCapturedStdout();
  quietflag = saved;
  // One block of 512 covers the image: lines 0, 11, 22, 33 and samples
  // 0, 13, 26, 39.
  EXPECT_NE(log.find("Using square size 512"), std::string::npos) << log;
  EXPECT_NE(log.find("Tolerance was 0.500000\n"), std::string::npos) << log;
  EXPECT_NE(log.find("0/16 checked pixels had error exceeding tolerance. (0.0%)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("0/16 checked pixels had error larger than half a pixel. (0.0%)\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Out of tolerance"), std::string::npos) << log;
}

TEST(GroundRangeDemExtDeathTest, RefusesANegativeBorderOrTolerance) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WidenScene sc;
  const std::string dem_img = sc.dir / "dem.img", dem_meta = sc.dir / "dem.meta",
                    out = sc.dir / "ext";
  const struct {
    int pad;
    double tolerance;
  } cases[] = {{-1, 1.0}, {0, -0.5}, {0, NAN}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pad);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          make_gr_dem_ext(sc.img.get(), dem_img.c_str(), dem_meta.c_str(), c.pad, c.tolerance,
                          out.c_str(), 0);
        },
        ::testing::ExitedWithCode(1), "Invalid border");
    EXPECT_FALSE(fileExists((out + ".img").c_str()));
  }
}

} // namespace
