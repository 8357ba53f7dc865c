// The point converter's core in process: the pseudo projection's order, the
// automatic UTM zone and the number forms under a comma-decimal locale.

#include "point_convert.h"

#include "comma_locale.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

namespace {

using namespace point_convert;

// Value-initialised, so every parameter other than type and datum is zero.
point_projection latlon() {
  point_projection p{};
  p.type = LAT_LONG_PSEUDO_PROJECTION;
  p.datum = WGS84_DATUM;
  return p;
}

TEST(PointConvert, PseudoProjectionIsLatitudeFirstInDegrees) {
  double x, y, z;
  // The angles go in as radians with latitude first, so 0.5 rad comes out in x as about 28.648
  // degrees. The height passes through unscaled.
  project_lat_long_pseudo(nullptr, 0.5, -1.0, 7.0, &x, &y, &z, WGS84_DATUM);
  EXPECT_DOUBLE_EQ(x, 0.5 * 57.29577951308232);
  EXPECT_DOUBLE_EQ(y, -57.29577951308232);
  EXPECT_EQ(z, 7.0);
  double lat, lon, h;
  project_lat_long_pseudo_inv(nullptr, 90.0, 180.0, 3.0, &lat, &lon, &h, WGS84_DATUM);
  EXPECT_DOUBLE_EQ(lat, std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(lon, std::numbers::pi);
  EXPECT_EQ(h, 3.0);
}

TEST(PointConvert, FunctionPairsOnlyForTheTableTypes) {
  for (projection_type_t t : {UNIVERSAL_TRANSVERSE_MERCATOR, POLAR_STEREOGRAPHIC, ALBERS_EQUAL_AREA,
                              LAMBERT_CONFORMAL_CONIC, LAMBERT_AZIMUTHAL_EQUAL_AREA,
                              LAT_LONG_PSEUDO_PROJECTION, MERCATOR, EQUI_RECTANGULAR})
    EXPECT_TRUE(projection_functions(t, nullptr, nullptr)) << t;
  for (projection_type_t t :
       {STATE_PLANE, SCANSAR_PROJECTION, EQUIDISTANT, SINUSOIDAL, EASE_GRID_NORTH, EASE_GRID_SOUTH,
        EASE_GRID_GLOBAL, UNKNOWN_PROJECTION}) {
    // Both pointers start out set, so the null checks below show that a refused type clears them
    // instead of leaving them untouched.
    project_fn_t f = project_utm;
    project_inv_fn_t i = project_utm_inv;
    EXPECT_FALSE(projection_functions(t, &f, &i)) << t;
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(i, nullptr);
  }
}

TEST(PointConvert, ZoneOfTheFirstPointServesTheWholeRun) {
  point_projection utm{};
  utm.type = UNIVERSAL_TRANSVERSE_MERCATOR;
  utm.datum = WGS84_DATUM;
  // Zone 0 asks the converter to choose the zone from the first point: longitude -147.5 gives
  // floor((-147.5 + 180) / 6) + 1 = 6.
  utm.params.utm.zone = 0;
  PointConverter c;
  ASSERT_TRUE(c.begin(latlon(), utm));
  int zone = -1;
  EXPECT_EQ(c.convert(64.5, -147.5, 0, &zone), "475982.06 7152827.05 0.00\n");
  EXPECT_EQ(zone, 6);
  // The second point lies in zone 7 but is written in zone 6.
  const std::string second = c.convert(64.5, -140.5, 0, &zone);
  // The zone is reported only by the call that chose it; later calls give 0 while the target keeps
  // zone 6. Longitude -140.5 is 6.5 degrees east of that zone's central meridian, -147, hence the
  // large easting. stod stops at the first space and so reads just the easting.
  EXPECT_EQ(zone, 0);
  EXPECT_EQ(c.target().params.utm.zone, 6);
  EXPECT_GT(std::stod(second), 800000.0);
  // South of the equator: false northing 10000000.
  PointConverter south;
  south.begin(latlon(), utm);
  south.convert(-33.9, 18.4, 0, &zone);
  EXPECT_EQ(zone, 34);
  EXPECT_EQ(south.target().params.utm.false_northing, 10000000.0);
}

TEST(PointConvert, CommaDecimalLocaleChangesNoNumber) {
  qor_test::TempDir dir;
  if (!qor_test::use_comma_locale(dir.path() / "locale"))
    GTEST_SKIP() << "no comma-decimal locale";
  double a = 0, b = 0, h = 0;
  // A parse that followed the locale would stop at the point and read 1 from "1.5". Here the comma
  // has to separate fields, as the semicolon does.
  EXPECT_TRUE(parse_point_line("1.5,2.25;3.75", &a, &b, &h));
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(b, 2.25);
  EXPECT_EQ(h, 3.75);
  PointConverter c;
  c.begin(latlon(), latlon());
  EXPECT_EQ(c.convert(1.5, -2.25, 0.5, nullptr), "1.5000 -2.2500 0.50\n");
  // The numeric locale belongs to the whole process, so it is put back for the tests that run
  // after this one.
  qor_test::restore_c_numeric();
}

} // namespace
