// Real GAMMA parameter files (the shared samples' gamma/): the record places the
// centre pixel where the file's own processor put it. The file's centre lies
// at the terrain height that processor assumed, which the file states as the
// difference between "earth_radius_below_sensor" and the ellipsoid's radius
// below that centre: 0.2 m for the Envisat file, 100 m for the Sentinel-1
// file, whose centre therefore lies some 120 m further from the track than
// the same pixel on the ellipsoid.

#include "import_products.h"
#include "real_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

constexpr double kA = 6378137.0, kB = 6356752.3141; // the files' ellipsoid
constexpr double kD2R = M_PI / 180.0;

// Distance (m) from the geocentre of the ellipsoid point at lat, lon.
double ellipsoid_radius(double lat, double lon) {
  const double e2 = 1.0 - kB * kB / (kA * kA);
  const double phi = lat * kD2R, lam = lon * kD2R;
  const double n = kA / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
  const double x = n * std::cos(phi) * std::cos(lam), y = n * std::cos(phi) * std::sin(lam);
  const double z = n * (1.0 - e2) * std::sin(phi);
  return std::sqrt(x * x + y * y + z * z);
}

double metres(double lat1, double lon1, double lat2, double lon2) {
  const double dlat = (lat2 - lat1) * kD2R, dlon = (lon2 - lon1) * kD2R;
  const double h =
      std::sin(dlat / 2) * std::sin(dlat / 2) +
      std::cos(lat1 * kD2R) * std::cos(lat2 * kD2R) * std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * 6371000.0 * std::asin(std::sqrt(h));
}

TEST(GammaRealFiles, CentrePixelLiesAtTheFilesCentreAtTheFilesTerrainHeight) {
  struct Case {
    const char *file;
    const char *format;
    double terrain;                          // m, as the file states it
    double off_at_zero_min, off_at_zero_max; // m, the same pixel on the ellipsoid
    char direction;                          // heading -165.2 and -12.3 degrees
  } cases[] = {
      {"r20090713_VV.slc.par", "FCOMPLEX", 0.2, 0.0, 20.0, 'D'},
      {"r20180106_VV_8rlks_mli.par", "FLOAT", 100.0, 100.0, 140.0, 'A'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string par = qor_test::real_data(std::string("gamma/") + c.file);
    if (par.empty())
      GTEST_SKIP() << "no real sample gamma/" << c.file << " in " << QOR_REALDATA_DIR;
    testing::internal::CaptureStdout();
    Meta meta(meta_read_gamma_isp(par.c_str(), c.format, nullptr));
    testing::internal::GetCapturedStdout();
    const meta_general *g = meta->general;
    EXPECT_EQ(g->orbit_direction, c.direction);
    const double terrain =
        meta->sar->earth_radius - ellipsoid_radius(g->center_latitude, g->center_longitude);
    EXPECT_NEAR(terrain, c.terrain, 0.01);

    // The centre of the grid: the file's centre time and centre range.
    const double line = (g->line_count - 1) / 2.0, sample = (g->sample_count - 1) / 2.0;
    double lat, lon;
    ASSERT_EQ(meta_get_latLon(meta.get(), line, sample, terrain, &lat, &lon), 0);
    EXPECT_LT(metres(lat, lon, g->center_latitude, g->center_longitude), 20.0);
    ASSERT_EQ(meta_get_latLon(meta.get(), line, sample, 0.0, &lat, &lon), 0);
    const double off = metres(lat, lon, g->center_latitude, g->center_longitude);
    EXPECT_GE(off, c.off_at_zero_min);
    EXPECT_LT(off, c.off_at_zero_max);
  }
}

} // namespace
