// The ground-range DEM against a numpy transcription: spline and bilinear
// zones, holes and positions off the DEM, and the smoothing rule.

#include "terrain_correct.h"

#include "../geocode_fixtures.h"
#include "../range/range_fixtures.h"
#include "caplib.h"
#include "terrain_mask.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
