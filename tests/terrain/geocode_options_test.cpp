// Defaults and checks of the geocoder's projection parameters.

#include "geocode_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using geocode_test::MetaPtr;

// A record whose centre and corners are given directly (location block).
MetaPtr scene(double clat, double clon, double lon_west, double lon_east) {
  // Both sides of the scene are set apart from the centre: the corners lie half a degree north and
  // south of clat, the near-range ones at lon_west and the far-range ones at lon_east. Tests can
  // therefore put centre and corners in different zones.
  MetaPtr meta = qor_test::make_record(100, 100);
  meta->general->center_latitude = clat;
  meta->general->center_longitude = clon;
  meta->location = meta_location_init();
  meta_location *l = meta->location;
  l->lat_start_near_range = l->lat_start_far_range = clat + 0.5;
  l->lat_end_near_range = l->lat_end_far_range = clat - 0.5;
  l->lon_start_near_range = l->lon_end_near_range = lon_west;
  l->lon_start_far_range = l->lon_end_far_range = lon_east;
  return meta;
}

// The expected zones follow floor((lon + 180) / 6) + 1: 12.5 gives 192.5 / 6 = 32.08, so 33. A
// boundary belongs to the zone east of it (12.0 is 33), except that 180 stays in 60. Longitudes
// beyond a full turn wrap first: 372.5 is 12.5, and -212.5 is 147.5, zone 55. Values that are not
// finite give META_UNSET_INT.
TEST(GeocodeOptions, UtmZoneOfLongitude) {
  struct {
    double lon;
    int zone;
  } cases[] = {
      {12.5, 33},  {12.0, 33},  {-147.5, 6},  {-180.0, 1},           {179.9, 60},
      {180.0, 60}, {372.5, 33}, {-212.5, 55}, {NAN, META_UNSET_INT}, {INFINITY, META_UNSET_INT}};
  for (auto c : cases)
    EXPECT_EQ(qor_calc_utm_zone(c.lon), c.zone) << c.lon;
  // The central meridian is 6 * zone - 183, the middle of the six-degree strip: 15 for zone 33 and
  // -177 for zone 1.
  EXPECT_DOUBLE_EQ(zone_to_central_meridian(33), 15.0);
  EXPECT_DOUBLE_EQ(zone_to_central_meridian(1), -177.0);
}

TEST(GeocodeOptions, UtmDefaultsFromTheScene) {
  // A southern scene gets the southern false northing whatever was given.
  MetaPtr south = scene(-33, 12.5, 12, 13);
  project_parameters_t pps{};
  // META_UNSET_INT and NAN mark what apply_defaults has to fill in. The false northing is a real 0
  // here, so the 10000000 expected below shows that a given value is replaced.
  pps.utm.zone = META_UNSET_INT;
  pps.utm.lat0 = pps.utm.lon0 = NAN;
  pps.utm.false_northing = 0;
  double height = NAN, pixel = NAN;
  apply_defaults(UNIVERSAL_TRANSVERSE_MERCATOR, &pps, south.get(), &height, &pixel);
  EXPECT_EQ(pps.utm.zone, 33);
  EXPECT_DOUBLE_EQ(pps.utm.lon0, 15.0);
  EXPECT_DOUBLE_EQ(pps.utm.false_northing, 10000000.0);
  EXPECT_DOUBLE_EQ(pps.utm.false_easting, 500000.0);
  EXPECT_DOUBLE_EQ(pps.utm.scale_factor, 0.9996);
  EXPECT_EQ(height, 0.0);
  EXPECT_EQ(pixel, 10.0);
  // The completed parameters must also pass the check without force: the corners at 12 and 13
  // degrees both fall in zone 33.
  check_parameters(UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, &pps, south.get(), 0);

  // A centre on a zone boundary is ambiguous: the refusal names the zones
  // either side, also across 180 degrees.
  const struct {
    double lon;
    const char *zones;
  } boundaries[] = {{12.0, "\"Zone=32\" \\(west of the boundary\\) or \"Zone=33\""},
                    {0.0, "\"Zone=30\" \\(west of the boundary\\) or \"Zone=31\""},
                    {180.0, "\"Zone=60\" \\(west of the boundary\\) or \"Zone=1\""},
                    {-180.0, "-p utm -zone 60 \\(or 1\\)"}};
  for (const auto &b : boundaries) {
    // The corners lie half a degree to each side, so for 12.0 they are at 11.5 and 12.5, in zones
    // 32 and 33. Height and pixel size still hold the values filled in above; only the zone is
    // left open.
    MetaPtr boundary = scene(45, b.lon, b.lon - 0.5, b.lon + 0.5);
    project_parameters_t unset{};
    unset.utm.zone = META_UNSET_INT;
    unset.utm.lat0 = unset.utm.lon0 = NAN;
    EXPECT_FATAL(
        apply_defaults(UNIVERSAL_TRANSVERSE_MERCATOR, &unset, boundary.get(), &height, &pixel),
        std::string("lies on a UTM\nzone boundry(.|\n)*") + b.zones);
  }
}

TEST(GeocodeOptions, UtmZoneAgainstTheScene) {
  // Corners in zones 10 and 11: 10, 11 and 12 pass, 9 does not.
  MetaPtr meta = scene(45, -120, -124, -119);
  // Longitude -124 gives 56 / 6 = 9.3, zone 10, and -119 gives 61 / 6 = 10.2, zone 11; these are
  // the two zones the refusal below names.
  for (int zone : {10, 11, 12}) {
    project_parameters_t pps = geocode_test::utm_params(zone);
    check_parameters(UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, &pps, meta.get(), 0);
  }
  project_parameters_t nine = geocode_test::utm_params(9);
  EXPECT_FATAL(check_parameters(UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, &nine, meta.get(), 0),
               "Zone '9' outside the range of corresponding image coordinates \\(10 to 11\\)");
  // Forced, the same finding is a warning.
  check_parameters(UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, &nine, meta.get(), 1);

  // Across the date line, zone 1 is accepted for zones 60 and 1.
  MetaPtr dateline = scene(60, 180, 178, -178);
  // The corners at 178 and -178 fall in zones 60 and 1, so a plain comparison of zone numbers
  // would see a range running from 1 to 60.
  project_parameters_t one = geocode_test::utm_params(1);
  check_parameters(UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, &one, dateline.get(), 0);

  project_parameters_t nad = geocode_test::utm_params(30);
  // Zone 30 is right for this scene, since -3 gives 177 / 6 = 29.5. Only the datum can be the
  // reason for the two refusals, and the Hughes one holds even when forced.
  MetaPtr europe = scene(45, -3, -4, -2);
  EXPECT_FATAL(check_parameters(UNIVERSAL_TRANSVERSE_MERCATOR, NAD83_DATUM, &nad, europe.get(), 0),
               "Zone '30' outside the supported range \\(2 to 23\\) for NAD83");
  EXPECT_FATAL(check_parameters(UNIVERSAL_TRANSVERSE_MERCATOR, HUGHES_DATUM, &nad, europe.get(), 1),
               "Hughes ellipsoid is only supported for polar stereographic projections");
}

TEST(GeocodeOptions, LatitudeRangesOfPolarAndConicProjections) {
  project_parameters_t ps{};
  ps.ps.slat = 70;
  ps.ps.slon = -45;
  ps.ps.is_north_pole = 1;
  MetaPtr low = scene(55, 10, 9, 11);
  EXPECT_FATAL(check_parameters(POLAR_STEREOGRAPHIC, WGS84_DATUM, &ps, low.get(), 0),
               "below 60 degrees latitude in the polar stereographic map projection is not "
               "supported by this tool");
  // Force lets the same scene at 55 degrees through.
  check_parameters(POLAR_STEREOGRAPHIC, WGS84_DATUM, &ps, low.get(), 1);

  project_parameters_t albers{};
  albers.albers.std_parallel1 = 55;
  albers.albers.std_parallel2 = 65;
  albers.albers.center_meridian = -154;
  albers.albers.orig_latitude = 50;
  // With standard parallels at 55 and 65 the accepted range is 25 to 95, 30 degrees beyond each,
  // and both ends belong to it. The scene centred on 25 has corners at 24.5 and still passes, so
  // not every corner is held to the range.
  for (double lat : {25.0, 60.0, 95.0}) {
    MetaPtr m = scene(lat, -150, -151, -149);
    check_parameters(ALBERS_EQUAL_AREA, WGS84_DATUM, &albers, m.get(), 0);
  }
  MetaPtr south = scene(20, -150, -151, -149);
  EXPECT_FATAL(check_parameters(ALBERS_EQUAL_AREA, WGS84_DATUM, &albers, south.get(), 0),
               "outside the defined range \\(25.0 deg 95.0 deg\\) in the Albers Equal Area");
}

TEST(GeocodeOptions, SanityCheckRefusesIllegalZonesAndTypes) {
  project_parameters_t pps = geocode_test::utm_params(61);
  EXPECT_FATAL(sanity_check(UNIVERSAL_TRANSVERSE_MERCATOR, &pps), "Illegal zone number: 61");
  EXPECT_FATAL(sanity_check(STATE_PLANE, &pps), "sanity_check: illegal projection type!");
  // An unset zone is no error at this stage, because apply_defaults can still derive it from the
  // scene.
  pps.utm.zone = META_UNSET_INT;
  sanity_check(UNIVERSAL_TRANSVERSE_MERCATOR, &pps);
}

TEST(GeocodeOptions, CommandLineOptionsAreTakenOut) {
  set_options_testing(1);
  std::vector<std::string> words = {"qor_geocode", "-p",    "utm",     "--zone", "34",   "-band",
                                    "HH",          "-f",    "-height", "120",    "-pix", "12.5",
                                    "-datum",      "NAD83", "in",      "out"};
  std::vector<char *> argv;
  // The pointers refer to the strings in words, which must neither move nor be resized while argv
  // is in use. The closing null pointer is not counted in argc, as for main.
  for (auto &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  // The parser takes the address of the argument pointer, so it needs a variable of its own;
  // argv.data() is not one.
  char **av = argv.data();
  projection_type_t type;
  double height = 0, pixel = NAN;
  datum_type_t datum;
  spheroid_type_t spheroid;
  resample_method_t method;
  int force = 0;
  char band[256] = "";
  project_parameters_t *pps = get_geocode_options(&argc, &av, &type, &height, &pixel, &datum,
                                                  &spheroid, &method, &force, band);
  ASSERT_NE(pps, nullptr);
  EXPECT_EQ(type, UNIVERSAL_TRANSVERSE_MERCATOR);
  EXPECT_EQ(pps->utm.zone, 34);
  EXPECT_STREQ(band, "HH");
  EXPECT_EQ(force, 1);
  EXPECT_EQ(height, 120.0);
  EXPECT_EQ(pixel, 12.5);
  EXPECT_EQ(datum, NAD83_DATUM);
  // No resampling option is among the words, so bilinear is the default.
  EXPECT_EQ(method, RESAMPLE_BILINEAR);
  // Of 16 words the 13 that form options are removed, which leaves the program name and the two
  // file names in their old order.
  ASSERT_EQ(argc, 3);
  EXPECT_STREQ(av[1], "in");
  EXPECT_STREQ(av[2], "out");
  // The returned block belongs to the caller and is released with free, not delete.
  std::free(pps);
  set_options_testing(0);
}

TEST(GeocodeOptions, ProjectionSummaryAndFunctions) {
  project_parameters_t pps = geocode_test::utm_params(33);
  datum_type_t datum = WGS84_DATUM;
  EXPECT_STREQ(proj_info_as_string(UNIVERSAL_TRANSVERSE_MERCATOR, &pps, &datum),
               "Projection: UTM\n   Zone : 33\n   Datum: WGS84\n\n");
  // A null datum drops the datum line and leaves the rest of the text alone.
  EXPECT_STREQ(proj_info_as_string(UNIVERSAL_TRANSVERSE_MERCATOR, &pps, nullptr),
               "Projection: UTM\n   Zone : 33\n\n");
  project_fn_t f;
  project_inv_fn_t fi;
  // Functions that are not wanted may be passed as null.
  determine_projection_fns(LAT_LONG_PSEUDO_PROJECTION, &f, nullptr, &fi, nullptr);
  double x, y, lat, lon;
  // Angles go in as radians with latitude first, while x is the longitude and y the latitude in
  // degrees. So pi/4 and -pi/2 become y = 45 and x = -90, and the inverse must bring the radians
  // back.
  f(&pps, M_PI / 4, -M_PI / 2, 0, &x, &y, nullptr, WGS84_DATUM);
  EXPECT_DOUBLE_EQ(x, -90.0);
  EXPECT_DOUBLE_EQ(y, 45.0);
  fi(&pps, x, y, 0, &lat, &lon, nullptr, WGS84_DATUM);
  EXPECT_DOUBLE_EQ(lat, M_PI / 4);
  EXPECT_DOUBLE_EQ(lon, -M_PI / 2);
  EXPECT_FATAL(determine_projection_fns(STATE_PLANE, &f, nullptr, nullptr, nullptr),
               "has no projection functions");
}

} // namespace
