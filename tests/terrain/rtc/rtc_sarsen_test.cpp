// The radiometric terrain correction against sarsen's gamma flattening: a
// scene of uniform brightness over a hill, corrected by the driver and
// geocoded onto UTM, divided by the cosine of the local incidence, equals
// sarsen's area-integrated gamma nought of the same DEM surface.

#include "terrain_correct.h"

#include "../match/match_fixtures.h"
#include "../range/range_fixtures.h"
#include "caplib.h"
#include "qor_geocode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using qor_test::MetaPtr;
using qor_test::TempDir;

// Seventeen significant digits bring a double back unchanged when the text is parsed.
// std::to_string would keep only six decimals.
std::string num(double d) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", d);
  return b;
}

// Geolocates a line and sample at height 0 and converts latitude and longitude to Earth-centred
// metres on the WGS84 ellipsoid. A failed geolocation is reported but does not stop the test; the
// point is then the one at latitude and longitude 0.
std::vector<double> ecef_at(const meta_parameters *m, double l, double s) {
  double lat = 0, lon = 0;
  EXPECT_EQ(meta_get_latLon(m, l, s, 0.0, &lat, &lon), 0);
  const double a = 6378137.0, e2 = 0.00669437999014, d = M_PI / 180, sl = std::sin(lat * d);
  const double N = a / std::sqrt(1 - e2 * sl * sl);
  return {N * std::cos(lat * d) * std::cos(lon * d), N * std::cos(lat * d) * std::sin(lon * d),
          N * (1 - e2) * sl};
}

TEST(RtcAgainstSarsen, GammaNoughtMatchesAreaIntegration) {
  TempDir dir("qor_rtc_sarsen_");
  match_test::Scene scene;
  scene.lines = 100;
  scene.samples = 120;
  MetaPtr sar = match_test::sar_record(scene);
  // Pixels of about 70 m (range) by 160 m (azimuth) on the ground, compared
  // on a 10 m grid: the area integration needs many DEM points per pixel.
  sar->general->x_pixel_size = 40.0;
  // Two-way travel time over the 40 m slant range pixel, about 2.67e-7 s. It has to agree with
  // x_pixel_size set above.
  sar->sar->range_time_per_pixel = 40.0 * 2.0 / 299792458.0;
  // The orbit file written below spans scene.lines * 0.024 s with this figure repeated as a
  // literal, so change both together.
  sar->sar->azimuth_time_per_pixel = 0.024;
  // With an amplitude of 1 everywhere, any variation in the corrected image comes from the
  // correction itself.
  qor_test::write_product(dir / "sar", sar.get(),
                          std::vector<float>(static_cast<size_t>(scene.lines) * scene.samples,
                                             1.0f));

  // A hill under the scene centre; heights at the DEM pixels' centres.
  double clat = 0, clon = 0, hx = 0, hy = 0;
  meta_get_latLon(sar.get(), scene.lines / 2, scene.samples / 2, 0.0, &clat, &clon);
  int zone = 0;
  // Gives the grid and its zone; the heights written here are replaced below by the hill on the
  // same grid.
  MetaPtr dem = match_test::write_dem(dir / "dem", sar.get(), 4000.0, 0.0, &zone);
  // Uses the DEM's zone, so that the hill's centre can be subtracted from the DEM's own eastings
  // and northings.
  latLon2UTM_zone(clat, clon, 0.0, zone, &hx, &hy);
  {
    const meta_projection *p = dem->projection;
    const int nl = dem->general->line_count, ns = dem->general->sample_count;
    std::vector<float> h(static_cast<size_t>(nl) * ns);
    for (int l = 0; l < nl; ++l)
      for (int s = 0; s < ns; ++s) {
        // startX and startY are the outer corner of the first pixel, hence the half pixel to reach
        // its centre.
        const double x = p->startX + (s + 0.5) * p->perX - hx,
                     y = p->startY + (l + 0.5) * p->perY - hy;
        // A Gaussian hill of 900 m at the centre on a 300 m base; 1500 m from the centre the
        // height is 300 + 600 * exp(-0.5), about 664 m.
        h[static_cast<size_t>(l) * ns + s] =
            static_cast<float>(300.0 + 600.0 * std::exp(-(x * x + y * y) / (2 * 1500.0 * 1500.0)));
      }
    qor_test::write_product(dir / "dem", dem.get(), h);
  }

  const std::string out_dir = dir.path().string() + "/";
  ASSERT_EQ(qor_terrcorr_ext((dir / "sar").c_str(), (dir / "dem.img").c_str(), nullptr,
                             (dir / "tc").c_str(), -1, 1, 1, 0, 1, 1, 20, 1, 0, 0, 0, 0, 1.0f, 1,
                             0, nullptr, 1, 0.0, 0.0, 0, 1, 0, 0, 1, 0),
            0);
  // The same zone as the DEM, so hx and hy hold on the geocoded grid too.
  project_parameters_t pps = geocode_test::utm_params(zone, clat >= 0);
  for (const char *name : {"tc", "terrcorr_side_products"})
    ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 1, RESAMPLE_BILINEAR, 0.0,
                          WGS84_DATUM, 10.0, nullptr, (dir / name).c_str(),
                          (dir / (std::string(name) + "_geo")).c_str(), 0.0f, 0),
              0);
  MetaPtr tc(meta_read((dir / "tc.meta").c_str()));
  MetaPtr geo(meta_read((dir / "tc_geo.meta").c_str()));
  MetaPtr sgeo(meta_read((dir / "terrcorr_side_products_geo.meta").c_str()));
  // The script receives two images but one size and one origin, so their grids have to coincide.
  ASSERT_EQ(geo->general->line_count, sgeo->general->line_count);
  ASSERT_EQ(geo->projection->startX, sgeo->projection->startX);

  {
    geo_test::SyntheticOrbit orbit;
    std::ofstream f(dir / "vectors.txt");
    // The default six digits would round a satellite coordinate of some thousand kilometres to 10
    // m.
    f.precision(17);
    // The vectors run from 2 s before the first line to 2 s after the last, here -2 to 4.4 s.
    for (double t = -2.0; t <= scene.lines * 0.024 + 2.0; t += 0.01) {
      const stateVector st = orbit.at(t);
      f << t << ' ' << st.pos.x << ' ' << st.pos.y << ' ' << st.pos.z << ' ' << st.vel.x << ' '
        << st.vel.y << ' ' << st.vel.z << '\n';
    }
  }
  const std::vector<double> a = ecef_at(sar.get(), scene.lines / 2, scene.samples / 2),
                            b = ecef_at(sar.get(), scene.lines / 2 + 1, scene.samples / 2);
  // The straight distance on the ellipsoid between neighbouring lines at mid-swath.
  const double az_spacing = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                      (a[2] - b[2]) * (a[2] - b[2]));
  std::ifstream in(std::string(QOR_SOURCE_DIR) + "/tests/terrain/rtc/sarsen_gamma_check.py");
  const std::string script{std::istreambuf_iterator<char>(in), {}};
  const meta_projection *pr = geo->projection;
  // The last two arguments are widths in cells of the 10 m grid that span two SAR pixels in
  // azimuth and in range: a spacing of 160 m gives 2 * 160 / 10 + 1 = 33. The 10.0 has to follow
  // the pixel size given to qor_geocode.
  auto r = range_test::run_python(
      dir, script,
      {dir / "tc_geo.img", dir / "terrcorr_side_products_geo.img",
       std::to_string(geo->general->line_count), std::to_string(geo->general->sample_count),
       num(pr->startX), num(pr->startY), num(pr->perX), num(pr->perY), std::to_string(zone),
       clat >= 0 ? "1" : "0", dir / "vectors.txt", num(sar->sar->slant_range_first_pixel),
       num(sar->general->x_pixel_size), num(sar->sar->azimuth_time_per_pixel), num(az_spacing),
       num(hx), num(hy), std::to_string(static_cast<int>(2 * az_spacing / 10.0) + 1),
       std::to_string(static_cast<int>(2 * tc->general->x_pixel_size / 10.0) + 1)});
  // The minimum counts keep the limits below from being met by a handful of pixels.
  EXPECT_GT(r["compared"], 100000);
  // The terrain has to change the brightness by more than 2 dB, otherwise agreement would say
  // little about the correction.
  EXPECT_GT(r["terrain_range_db"], 2.0);
  // The bias limit is much tighter than the limit per pixel: 0.02 dB is about 0.5 percent in
  // power, 0.3 dB about 7 percent.
  EXPECT_LT(std::fabs(r["mean_db"]), 0.02);
  EXPECT_LT(r["pixel_p99_abs_db"], 0.3);
  EXPECT_GT(r["box_compared"], 50000);
  EXPECT_LT(r["box_max_abs_db"], 0.3);
}

} // namespace
