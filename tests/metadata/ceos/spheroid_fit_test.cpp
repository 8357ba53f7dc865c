// Fitting a reference spheroid to a pair of semi-axes.

#include <gtest/gtest.h>

#include "qor_meta.h"
#include "spheroid_fit.h"

#include <unistd.h>

namespace {

// Matches pairs of semi-axes in metres to reference spheroids and refuses unusable input. The
// table sends axes through axis_to_spheroid and its result on to spheroid_datum, while the death
// tests call spheroidDiffFromAxis in a child process.
TEST(SpheroidFit, NearestReferenceSpheroid) {
  const struct {
    double a, b;
    spheroid_type_t spheroid;
    datum_type_t datum;
  } rows[] = {
      {6378273.0, 6356889.449, HUGHES_SPHEROID, HUGHES_DATUM},
      {6377397.155, 6356078.963, BESSEL_SPHEROID, WGS84_DATUM},
      {6378137.0, 6356752.314245179, WGS84_SPHEROID, WGS84_DATUM},   // 1/f 298.257223563
      {6378137.0, 6356752.314140356, GRS1980_SPHEROID, NAD83_DATUM}, // 1/f 298.257222101
      {6378206.4, 6356583.8, CLARKE1866_SPHEROID, NAD27_DATUM},
      {6378388.0, 6356911.946, INTERNATIONAL1924_SPHEROID, WGS84_DATUM},
  };
  // The WGS84 and GRS1980 rows share a and differ by about 0.1 mm in b, so the match must resolve
  // less than that.
  for (const auto &r : rows) {
    EXPECT_EQ(axis_to_spheroid(r.a, r.b), r.spheroid) << r.a << " " << r.b;
    EXPECT_EQ(spheroid_datum(axis_to_spheroid(r.a, r.b)), r.datum);
  }
  // This b is under 3 micrometres from the WGS84 row's.
  EXPECT_NEAR(spheroidDiffFromAxis(WGS84_SPHEROID, 6378137.0, 6356752.314247833), 0.0, 1e-3);
  EXPECT_EQ(spheroid_datum(TOKYO_SPHEROID), WGS84_DATUM);
  EXPECT_EQ(spheroid_datum(SINUSOIDAL_SPHERE), UNKNOWN_DATUM);
}

TEST(SpheroidFit, RefusedAxesAndSpheroids) {
  auto fit = [](spheroid_type_t s, double a, double b) {
    // EXPECT_EXIT matches stderr, so stdout is joined to it; flushing first keeps earlier buffered
    // text out.
    fflush(stdout);
    dup2(2, 1);
    spheroidDiffFromAxis(s, a, b);
  };
  EXPECT_EXIT(fit(WGS84_SPHEROID, -1.0, 6356752.0), ::testing::ExitedWithCode(1),
              "Negative semi-major or semi-minor values found");
  EXPECT_EXIT(fit(WGS84_SPHEROID, 1e39, 6356752.0), ::testing::ExitedWithCode(1),
              "Semi-major and/or semi-minor axis too large");
  EXPECT_EXIT(fit(TOKYO_SPHEROID, 6377397.155, 6356078.963), ::testing::ExitedWithCode(1),
              "Unsupported spheroid type in spheroid_axis_fit");
}

} // namespace
