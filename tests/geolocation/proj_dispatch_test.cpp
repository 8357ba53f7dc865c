// Projection dispatch and map-projected records, judged by PROJ's own
// command-line tool cs2cs, and the UTM/equirectangular helpers.

#include <gtest/gtest.h>

#include "geo_fixtures.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace geo_test;

namespace {

using Pair = std::pair<double, double>;

// Runs cs2cs from one PROJ definition to another over the points (first,
// second in the tool's axis order) and returns its answers.
std::vector<Pair> cs2cs(const std::string &from, const std::string &to,
                        const std::vector<Pair> &points) {
  // mkstemp replaces the six X characters in place, so the name must be a writable array. From
  // here on it holds the path of the file that was created.
  char input[] = "/tmp/qor_cs2cs_XXXXXX";
  const int fd = mkstemp(input);
  // EXPECT rather than ASSERT: this function returns a value, and gtest's fatal assertions compile
  // only in functions returning void.
  EXPECT_GE(fd, 0);
  {
    std::ostringstream text;
    // Seventeen significant digits carry a double through text unchanged. At the stream's default
    // of six, 4999595 would be written as 4.9996e+06, five metres off.
    text.precision(17);
    for (const auto &p : points)
      text << p.first << ' ' << p.second << '\n';
    const std::string s = text.str();
    EXPECT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    close(fd);
  }
  // The -f format makes the tool print latitudes and longitudes as decimal degrees instead of
  // degrees, minutes and seconds, which fscanf could not read as plain numbers. Its error output
  // is dropped, so a failure shows up as missing answers.
  const std::string command =
      "cs2cs -f %.12f " + from + " +to " + to + " < " + input + " 2>/dev/null";
  std::vector<Pair> out;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    double a, b, c;
    // An answer line has three numbers, and the third, the height, is read to reach the next line
    // and then dropped. Text that is not a number ends the loop early.
    while (std::fscanf(pipe, "%lf %lf %lf", &a, &b, &c) == 3)
      out.emplace_back(a, b);
    pclose(pipe);
  }
  unlink(input);
  // Reports the whole command when answers are missing. The callers test the size again with
  // ASSERT_EQ before they index the result.
  EXPECT_EQ(out.size(), points.size()) << command;
  return out;
}

// With this definition cs2cs takes and gives longitude first, then latitude, in degrees. That is
// why geographic pairs in these tests are written {lon, lat} while the library calls take lat,
// lon.
const std::string kGeographic = "+proj=latlong +datum=WGS84";

// One projection described twice: `set` fills the record's parameter block and `definition` says
// the same to PROJ. The two must be changed together, or the comparison is between different
// projections.
struct ProjectedCase {
  const char *name;
  projection_type_t type;
  void (*set)(project_parameters_t &);
  std::string definition;
  // Map coordinates of the image origin and the pixel size, all in metres here. The size is stored
  // positive and negated for y where the record is built.
  double startX, startY, per;
};

} // namespace

// Pixel to latitude/longitude and back for map-projected records, against
// cs2cs, to 1e-8 degrees and 1e-6 pixel.
TEST(ProjectedRecord, PixelsAgreeWithCs2csAndInvert) {
  const std::vector<ProjectedCase> cases = {
      {"UTM 33 north", UNIVERSAL_TRANSVERSE_MERCATOR,
       [](project_parameters_t &p) {
         // The zone and its central meridian have to match: 33 * 6 - 183 = 15 degrees east.
         p.utm.zone = 33;
         p.utm.false_easting = 500000;
         p.utm.false_northing = 0;
         p.utm.lat0 = 0;
         p.utm.lon0 = 15;
         p.utm.scale_factor = 0.9996;
       },
       "+proj=utm +zone=33 +datum=WGS84", 400000.0, 5000000.0, 30.0},
      {"UTM 19 south", UNIVERSAL_TRANSVERSE_MERCATOR,
       [](project_parameters_t &p) {
         // 19 * 6 - 183 = -69, the central meridian of this zone.
         p.utm.zone = 19;
         p.utm.false_easting = 500000;
         // The southern false northing corresponds to +south in the definition and keeps northings
         // below the equator positive.
         p.utm.false_northing = 10000000;
         p.utm.lat0 = 0;
         p.utm.lon0 = -69;
         p.utm.scale_factor = 0.9996;
       },
       "+proj=utm +zone=19 +south +datum=WGS84", 350000.0, 6200000.0, 12.5},
      {"polar stereographic south", POLAR_STEREOGRAPHIC,
       [](project_parameters_t &p) {
         // The parallel of true scale becomes +lat_ts, while the pole flag, not the parallel,
         // corresponds to +lat_0=-90.
         p.ps.slat = -71;
         p.ps.slon = 0;
         p.ps.is_north_pole = 0;
         p.ps.false_easting = 0;
         p.ps.false_northing = 0;
       },
       "+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +k_0=1 +datum=WGS84", -1200000.0, 900000.0,
       100.0},
      {"polar stereographic north", POLAR_STEREOGRAPHIC,
       [](project_parameters_t &p) {
         p.ps.slat = 70;
         p.ps.slon = -45;
         p.ps.is_north_pole = 1;
         p.ps.false_easting = 0;
         p.ps.false_northing = 0;
       },
       "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +k_0=1 +datum=WGS84", -500000.0, -1500000.0,
       250.0},
  };
  // Pairs of line and sample. They include the origin, a fractional position and points with
  // unequal line and sample, so that an exchange of the two would change the result.
  const std::vector<Pair> pixels = {{0, 0}, {10.5, 20.25}, {499, 399}, {250, 17}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // x grows with the sample and y falls with the line, hence the negative second pixel size.
    MetaPtr meta = projected_record(c.type, c.startX, c.startY, c.per, -c.per);
    c.set(meta->projection->param);
    meta->general->start_line = 3;
    meta->general->start_sample = 5;
    std::vector<Pair> map;
    // The expected map point is worked out here independently of the library. For pixel (10.5,
    // 20.25) of the first case x = 400000 + 25.25 * 30 = 400757.5 and y = 5000000 - 13.5 * 30 =
    // 4999595.
    for (const auto &p : pixels)
      map.emplace_back(c.startX + (p.second + 5) * c.per, c.startY + (p.first + 3) * -c.per);
    const std::vector<Pair> expected = cs2cs(c.definition, kGeographic, map);
    ASSERT_EQ(expected.size(), pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      double lat = 0, lon = 0;
      // Zero means success for both meta_get_latLon and meta_get_lineSamp, unlike the projection
      // calls further down, which return 1.
      ASSERT_EQ(meta_get_latLon(meta.get(), pixels[i].first, pixels[i].second, 0.0, &lat, &lon), 0);
      EXPECT_NEAR(lon, expected[i].first, 1e-8);
      EXPECT_NEAR(lat, expected[i].second, 1e-8);
      double line = -1, sample = -1;
      // The inverse gets the position just computed, not the one from cs2cs, so this checks that
      // the library undoes its own forward step.
      ASSERT_EQ(meta_get_lineSamp(meta.get(), lat, lon, 0.0, &line, &sample), 0);
      EXPECT_NEAR(line, pixels[i].first, 1e-6);
      EXPECT_NEAR(sample, pixels[i].second, 1e-6);
    }
  }
}

TEST(ProjectedRecord, LatLongPseudoProjection) {
  // The map coordinates of this kind are degrees themselves: the image starts at longitude 170 and
  // latitude 60 with pixels of 0.01 degree.
  MetaPtr meta = projected_record(LAT_LONG_PSEUDO_PROJECTION, 170.0, 60.0, 0.01, -0.01);
  meta->general->start_line = 2;
  meta->general->start_sample = 4;
  double lat, lon;
  // Pixel (0, 0) lies two lines and four samples into the grid, which gives latitude 60 - 2 * 0.01
  // and longitude 170 + 4 * 0.01.
  ASSERT_EQ(meta_get_latLon(meta.get(), 0, 0, 0, &lat, &lon), 0);
  EXPECT_NEAR(lat, 60.0 - 0.02, 1e-12);
  EXPECT_NEAR(lon, 170.0 + 0.04, 1e-12);

  // Across the antimeridian: -175 is x = 185 for an image starting at 170.
  double line, sample;
  // Adding 360 to -175 gives 185, so the sample is 15 / 0.01 - 4 = 1496 and the line is 1 / 0.01 -
  // 2 = 98.
  ASSERT_EQ(meta_get_lineSamp(meta.get(), 59.0, -175.0, 0.0, &line, &sample), 0);
  EXPECT_NEAR(sample, (185.0 - 170.0) / 0.01 - 4, 1e-6);
  EXPECT_NEAR(line, (59.0 - 60.0) / -0.01 - 2, 1e-6);
  // Far from the start the longitude is taken as it is.
  meta->projection->startX = -10.0;
  // Starting at -10, longitude 10 is 20 degrees into the image without any shift by 360: sample
  // 2000 - 4 = 1996.
  ASSERT_EQ(meta_get_lineSamp(meta.get(), 59.0, 10.0, 0.0, &line, &sample), 0);
  EXPECT_NEAR(sample, 20.0 / 0.01 - 4, 1e-6);
}

// Forward and inverse dispatch of every PROJ kind against cs2cs.
TEST(ProjectionDispatch, EveryKindAgreesWithCs2csBothWays) {
  struct Case {
    const char *name;
    projection_type_t type;
    void (*set)(project_parameters_t &);
    std::string definition;
    double lat, lon;
  };
  // The braced parameter values are positional and follow the field order of their structs. For
  // Albers that is both standard parallels, the central meridian, the latitude of origin and the
  // two false offsets.
  const std::vector<Case> cases = {
      {"albers", ALBERS_EQUAL_AREA,
       [](project_parameters_t &p) { p.albers = {29.5, 45.5, -96.0, 23.0, 0.0, 0.0}; },
       "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +datum=WGS84", 40.0, -100.0},
      {"lambert conformal", LAMBERT_CONFORMAL_CONIC,
       [](project_parameters_t &p) { p.lamcc = {33.0, 45.0, 39.0, -96.0, 0.0, 0.0, 1.0}; },
       "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=39 +lon_0=-96 +datum=WGS84", 35.0, -90.0},
      {"lambert azimuthal", LAMBERT_AZIMUTHAL_EQUAL_AREA,
       [](project_parameters_t &p) {
         // Longitude comes before latitude in this block, the reverse of the order in the
         // definition string.
         p.lamaz = {10.0, 52.0, 0.0, 0.0};
       },
       "+proj=laea +lat_0=52 +lon_0=10 +datum=WGS84", 48.0, 15.0},
      {"mercator", MERCATOR,
       [](project_parameters_t &p) { p.mer = {0.0, 20.0, 10.0, 1.0, 1000.0, 2000.0}; },
       "+proj=merc +lat_ts=10 +lon_0=20 +x_0=1000 +y_0=2000 +datum=WGS84", -30.0, 25.0},
      // Both directions are PROJ's equirectangular: 45 degrees north is not
      // first moved to atan(tan(lat) a^2/b^2).
      {"equirectangular", EQUI_RECTANGULAR,
       [](project_parameters_t &p) {
         p.eqr = {0.0, 0.0, 0.0, 0.0};
       },
       "+proj=eqc +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +datum=WGS84", 45.0, 7.0},
      {"equidistant", EQUIDISTANT,
       [](project_parameters_t &p) {
         p.eqc = {0.0, 0.0};
       },
       "+proj=eqc +lat_ts=0 +lon_0=0 +datum=WGS84", 45.0, 3.0},
      {"sinusoidal", SINUSOIDAL,
       [](project_parameters_t &p) {
         // The last value is the radius of the sphere. It must equal +a and +b below, since this
         // kind is computed on a sphere and has no datum in its definition.
         p.sin = {0.0, 0.0, 0.0, 6371007.181};
       },
       "+proj=sinu +lon_0=0 +x_0=0 +y_0=0 +a=6371007.181 +b=6371007.181 +units=m", 50.0, 12.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Origin and pixel size do not matter here, because the calls below work on map coordinates
    // and do not pass through pixels.
    MetaPtr meta = projected_record(c.type, 0, 0, 1, -1);
    c.set(meta->projection->param);
    const std::vector<Pair> expected = cs2cs(kGeographic, c.definition, {{c.lon, c.lat}});
    ASSERT_EQ(expected.size(), 1u);
    double x = 0, y = 0, z = -1;
    // The angles go in as radians, with 'R' as the second argument. The height 123 differs from
    // the preset -1, so an output left unwritten is noticed.
    ASSERT_EQ(latlon_to_proj(meta->projection, 'R', c.lat * kD2R, c.lon * kD2R, 123.0, &x, &y, &z),
              1);
    EXPECT_NEAR(x, expected[0].first, 1e-6);
    EXPECT_NEAR(y, expected[0].second, 1e-6);
    EXPECT_NE(y, 0.0);
    EXPECT_NEAR(z, 123.0, 1e-6); // the height comes back in its own output
    double lat = 0, lon = 0, h = 0;
    // Takes the forward result back. The angles return in radians and are divided by kD2R before
    // they are compared with the degrees of the case.
    ASSERT_EQ(proj_to_latlon(meta->projection, x, y, 123.0, &lat, &lon, &h), 1);
    // PROJ's own round trip (the authalic latitude series of the equal-area
    // kinds) is good to a few 1e-9 degrees.
    EXPECT_NEAR(lat / kD2R, c.lat, 1e-8);
    EXPECT_NEAR(lon / kD2R, c.lon, 1e-8);
    EXPECT_NEAR(h, 123.0, 1e-6);
  }
}

TEST(ProjectionDispatch, LatLongPseudoBlockWorksInDegrees) {
  MetaPtr meta = projected_record(LAT_LONG_PSEUDO_PROJECTION, 0, 0, 1, -1);
  double lat, lon, h;
  // x is the longitude and y the latitude, in degrees, while the outputs are radians: 35 becomes
  // about 0.6109.
  ASSERT_NE(proj_to_latlon(meta->projection, -120.0, 35.0, 7.0, &lat, &lon, &h), 0);
  EXPECT_DOUBLE_EQ(lat, 35.0 * kPi / 180.0);
  EXPECT_DOUBLE_EQ(lon, -120.0 * kPi / 180.0);
  EXPECT_DOUBLE_EQ(h, 7.0);
  double x, y, z;
  ASSERT_NE(latlon_to_proj(meta->projection, 'R', lat, lon, 7.0, &x, &y, &z), 0);
  EXPECT_NEAR(x, -120.0, 1e-12);
  EXPECT_NEAR(y, 35.0, 1e-12);
  EXPECT_DOUBLE_EQ(z, 7.0);
}

TEST(ProjectionDispatch, StatePlaneCoordinatesAreNotTransformed) {
  MetaPtr meta = projected_record(STATE_PLANE, 1000, 2000, 1, -1);
  // Preset to 5 to show that the failing call writes zeros into both.
  double lat = 5, lon = 5, h = 0;
  EXPECT_EQ(proj_to_latlon(meta->projection, 1.0, 2.0, 0.0, &lat, &lon, &h), 0);
  EXPECT_EQ(lat, 0.0);
  EXPECT_EQ(lon, 0.0);
  // A pixel of a state-plane record is a failed geolocation, not (0, 0).
  double plat = 99, plon = 99;
  // Here nonzero means failure, and the latitude keeps the caller's value instead of receiving the
  // zeros that proj_to_latlon wrote.
  EXPECT_NE(meta_get_latLon(meta.get(), 1, 1, 0, &plat, &plon), 0);
  EXPECT_EQ(plat, 99.0);
  // ... and so has no time, slant range or Doppler.
  meta->sar = meta_sar_init();
  meta->sar->image_type = 'P';
  // Starting from zero makes the NaN results proof that the function wrote them.
  double t = 0, r = 0, f = 0;
  meta_get_timeSlantDop(meta.get(), 1, 1, &t, &r, &f);
  EXPECT_TRUE(std::isnan(t));
  EXPECT_TRUE(std::isnan(r));
  EXPECT_TRUE(std::isnan(f));
}

TEST(UtmHelpers, ZoneFillAndRoundTrips) {
  proj_utm utm;
  // Longitude 18.4 gives floor(198.4 / 6) + 1 = 34 and the central meridian 34 * 6 - 183 = 21. The
  // negative latitude selects the southern false northing.
  fill_in_utm(-33.9, 18.4, &utm);
  EXPECT_EQ(utm.zone, 34);
  EXPECT_EQ(utm.false_easting, 500000.0);
  EXPECT_EQ(utm.false_northing, 10000000.0);
  EXPECT_EQ(utm.lat0, 0.0);
  EXPECT_EQ(utm.lon0, 21.0);
  EXPECT_EQ(utm.scale_factor, 0.9996);
  // The same struct is filled again, so the southern false northing from the first call has to be
  // replaced by zero.
  fill_in_utm(48.1, 11.6, &utm);
  EXPECT_EQ(utm.zone, 32);
  EXPECT_EQ(utm.false_northing, 0.0);

  double x, y;
  // Longitude 11.6 belongs to zone 32. Asking for 33 projects it about its neighbour's central
  // meridian, 15 degrees, and x falls below 500000.
  latLon2UTM_zone(48.1, 11.6, 0.0, 33, &x, &y);
  const auto expected = cs2cs(kGeographic, "+proj=utm +zone=33 +datum=WGS84", {{11.6, 48.1}});
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_NEAR(x, expected[0].first, 1e-6);
  EXPECT_NEAR(y, expected[0].second, 1e-6);

  double lat, lon;
  // The inverse must be given the zone used forward, as x and y alone do not identify it.
  EXPECT_EQ(UTM2latLon(x, y, 0.0, 33, &lat, &lon), 1);
  EXPECT_NEAR(lat, 48.1, 1e-9);
  EXPECT_NEAR(lon, 11.6, 1e-9);

  // Without a zone argument the zone follows from the longitude, so the result is compared with
  // zone 32.
  latLon2UTM(48.1, 11.6, 0.0, &x, &y);
  const auto zone32 = cs2cs(kGeographic, "+proj=utm +zone=32 +datum=WGS84", {{11.6, 48.1}});
  ASSERT_EQ(zone32.size(), 1u);
  EXPECT_NEAR(x, zone32[0].first, 1e-6);
  EXPECT_NEAR(y, zone32[0].second, 1e-6);

  // No parameters are passed: the origin is at latitude and longitude zero. One million metres
  // east is about 8.98 degrees of longitude.
  EQR2latLon(1000000.0, 5000000.0, &lat, &lon);
  const auto eqr =
      cs2cs("+proj=eqc +lat_ts=0 +lon_0=0 +datum=WGS84", kGeographic, {{1000000.0, 5000000.0}});
  ASSERT_EQ(eqr.size(), 1u);
  EXPECT_NEAR(lon, eqr[0].first, 1e-9);
  EXPECT_NEAR(lat, eqr[0].second, 1e-9);
}

TEST(UtmHelpers, LatLonToTheProjectionOfAFile) {
  const std::string file =
      std::string(QOR_SOURCE_DIR) +
      "/share/projections/polar_stereographic/polar_stereographic_antarctic.proj";
  double x, y;
  // The call announces the conversion on standard output, and the capture lets that text be
  // compared exactly.
  testing::internal::CaptureStdout();
  latLon2proj(-75.0, 30.0, 0.0, file.c_str(), &x, &y);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Lat/Lon to Polar Stereographic\n\n");
  const auto expected =
      cs2cs(kGeographic, "+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +k_0=1 +datum=WGS84",
            {{30.0, -75.0}});
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_NEAR(x, expected[0].first, 1e-6);
  EXPECT_NEAR(y, expected[0].second, 1e-6);
}

TEST(AngleConversion, RoundTripLeavesUnsetFields) {
  project_parameters_t p{};
  // NAN marks a parameter as unset, and the conversion has to carry it through in both directions.
  p.albers = {30.0, 60.0, -100.0, NAN, 1000.0, 2000.0};
  to_radians(ALBERS_EQUAL_AREA, &p);
  EXPECT_DOUBLE_EQ(p.albers.std_parallel1, 30.0 * kD2R);
  EXPECT_DOUBLE_EQ(p.albers.center_meridian, -100.0 * kD2R);
  EXPECT_TRUE(std::isnan(p.albers.orig_latitude));
  // False eastings are lengths, not angles, and must stay unscaled.
  EXPECT_EQ(p.albers.false_easting, 1000.0);
  to_degrees(ALBERS_EQUAL_AREA, &p);
  EXPECT_NEAR(p.albers.std_parallel2, 60.0, 1e-12);
  EXPECT_TRUE(std::isnan(p.albers.orig_latitude));
}

class ProjectionDispatchDeathTest : public ::testing::Test {
protected:
  // The threadsafe style starts the test program anew for a death test, and the child runs this
  // test from its beginning up to the statement under test.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProjectionDispatchDeathTest, FatalPaths) {
  MetaPtr state = projected_record(STATE_PLANE, 0, 0, 1, -1);
  MetaPtr scansar = projected_record(SCANSAR_PROJECTION, 0, 0, 1, -1);
  MetaPtr ease = projected_record(EASE_GRID_GLOBAL, 0, 0, 1, -1);
  double a, b, c;
  // EXPECT_EXIT matches standard error, so the child points its standard output there. The flush
  // comes first: text still buffered would otherwise arrive in the matched stream and break the
  // patterns anchored with ^.
  auto to_stderr = [] {
    std::fflush(stdout);
    dup2(2, 1);
  };
  // The projection by its name (a number printed as a character showed a
  // control byte); a type beyond the known ones by its number.
  EXPECT_EXIT((to_stderr(), latlon_to_proj(state->projection, 'R', 0, 0, 0, &a, &b, &c)),
              ::testing::ExitedWithCode(1),
              "^The map projection STATE_PLANE cannot be converted from latitude and longitude "
              "to map coordinates\\.\n$");
  EXPECT_EXIT((to_stderr(), proj_to_latlon(ease->projection, 0, 0, 0, &a, &b, &c)),
              ::testing::ExitedWithCode(1),
              "^The map projection EASE_GRID_GLOBAL cannot be converted from map coordinates to "
              "latitude and longitude\\.\n$");
  // A value outside the named kinds, so the message has to fall back to the number.
  MetaPtr unknown = projected_record(static_cast<projection_type_t>(42), 0, 0, 1, -1);
  EXPECT_EXIT((to_stderr(), proj_to_latlon(unknown->projection, 0, 0, 0, &a, &b, &c)),
              ::testing::ExitedWithCode(1), "^Unrecognized map projection type 42: it cannot be");
  EXPECT_EXIT((to_stderr(), proj_to_latlon(scansar->projection, 0, 0, 0, &a, &b, &c)),
              ::testing::ExitedWithCode(1),
              "'proj_to_latlon' not defined for SCANSAR_PROJECTION.\nUse 'scan_latlon' instead.");
  // A null block ends the process with status 198, apart from the status 1 of an unsupported
  // projection.
  EXPECT_EXIT((to_stderr(), proj_to_latlon(nullptr, 0, 0, 0, &a, &b, &c)),
              ::testing::ExitedWithCode(198),
              "NULL projection parameter structure passed to proj_to_latlon!");
  EXPECT_EXIT((to_stderr(), latlon_to_proj(nullptr, 'R', 0, 0, 0, &a, &b, &c)),
              ::testing::ExitedWithCode(198),
              "NULL projection parameter structure passed to ll_to_proj!");
  project_parameters_t p{};
  EXPECT_EXIT((to_stderr(), to_radians(SCANSAR_PROJECTION, &p)), ::testing::ExitedWithCode(1),
              "to_radians");
  EXPECT_EXIT((to_stderr(), latLon2proj(1, 2, 0, nullptr, &a, &b)), ::testing::ExitedWithCode(1),
              "A projection file is required.");
}
