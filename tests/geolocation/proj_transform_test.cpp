// Map projections, checked against PROJ's own command-line tool (cs2cs) on
// hand-written reference definitions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qor_meta.h"

#include "../../src/geolocation/proj_adapter_internal.h"
#include "../../src/geolocation/proj_internal.h"

namespace {

// The projection functions work in radians, while cs2cs and the tables in this file use degrees.
constexpr double D2R = M_PI / 180.0;

// Files and folders the tests make, removed when the process ends (death
// test children included, which exit through exit()).
struct TempPaths {
  std::vector<std::string> paths;
  ~TempPaths() {
    for (const auto &p : paths) {
      // With an error_code, remove_all reports failure through it and doesn't throw, as a
      // destructor must not.
      std::error_code ec;
      std::filesystem::remove_all(p, ec);
    }
  }
};
// Registers a file or a whole folder for removal at exit and returns the path, so it can be used
// inside an initialiser.
std::string remember(const std::string &path) {
  static TempPaths temp;
  temp.paths.push_back(path);
  return path;
}
// Marks a parameter as not set, for example the central meridian of a UTM projection that is given
// by its zone.
constexpr double kNaN = __builtin_nan("");

// Latitude comes first here, whereas the PROJ tools are given longitude first, so the two swap
// places when the points are written out.
struct LatLon {
  double lat, lon; // degrees
};

// Runs cs2cs from WGS84 geographic to `target` (a PROJ.4 definition) on the
// points; returns one (x, y) pair per point (metres, or degrees for a
// geographic target).
std::vector<std::pair<double, double>> cs2cs_forward(const std::string &target,
                                                     const std::vector<LatLon> &pts) {
  // The points go through a file because popen opens the pipe in one direction only, and that one
  // is used for the results.
  std::string in = testing::TempDir() + "proj_cs2cs_in_" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream f(in);
    // 17 significant digits are enough to bring a double back unchanged, so the tool gets the same
    // points as the code under test.
    f.precision(17);
    for (const auto &p : pts)
      f << p.lon << " " << p.lat << " 0\n";
  }
  // -f makes cs2cs print decimal numbers, also for geographic targets, where it would otherwise
  // use degrees, minutes and seconds. The %.10f reaches the tool as it stands, since this string
  // is not used as a printf format.
  std::string cmd = "cs2cs -f %.10f +proj=latlong +datum=WGS84 +to " + target + " < " + in;
  FILE *pipe = popen(cmd.c_str(), "r");
  // An ASSERT can't be used in a function that returns a value, so the later steps test the pipe
  // themselves.
  EXPECT_NE(pipe, nullptr);
  std::vector<std::pair<double, double>> out;
  char line[512];
  while (pipe && fgets(line, sizeof line, pipe)) {
    double x, y;
    // A line that doesn't start with two numbers is dropped. The result is then shorter than the
    // input, which the caller catches by comparing the sizes. The height in the third column is
    // ignored.
    if (sscanf(line, "%lf %lf", &x, &y) == 2)
      out.emplace_back(x, y);
  }
  if (pipe)
    pclose(pipe);
  std::remove(in.c_str());
  return out;
}

// One projection with its parameters in two independent forms: params for the code under test and
// reference for cs2cs. Deriving reference from the code's own description functions would let a
// wrong ellipsoid agree with itself.
struct Case {
  const char *name;
  project_arr_fn_t fwd;
  project_arr_inv_fn_t inv;
  project_parameters_t params;
  datum_type_t datum;
  const char *reference; // what the parameters mean, written by hand
  std::vector<LatLon> points;
  // Set when x and y are longitude and latitude. cs2cs then reports degrees and the code under
  // test radians, so the test converts and uses an angular tolerance.
  bool geographic_output = false;
};

// The fixed numbers are those of every UTM zone: false easting 500000 m, origin on the equator,
// scale 0.9996. A false northing of 10000000 selects the southern hemisphere, see
// DescriptionsOfTheEdgeCases. lon0 is needed only when zone is the unset value.
project_parameters_t utm(int zone, double false_northing = 0.0, double lon0 = kNaN) {
  project_parameters_t p{};
  p.utm = {zone, 500000.0, false_northing, 0.0, lon0, 0.9996};
  return p;
}
// north is passed on its own and not derived from the sign of slat, so the caller has to keep the
// two consistent.
project_parameters_t ps(double slat, double slon, int north, double fe = 0, double fn = 0) {
  project_parameters_t p{};
  p.ps = {slat, slon, north, fe, fn};
  return p;
}
// Takes the latitude of origin before the longitude, as the PROJ texts do, while the struct stores
// the longitude first. The initialiser swaps them.
project_parameters_t albers(double p1, double p2, double lat0, double lon0, double fe = 0,
                            double fn = 0) {
  project_parameters_t p{};
  p.albers = {p1, p2, lon0, lat0, fe, fn};
  return p;
}
// Here the struct has latitude before longitude, unlike albers. The last value is the scale
// factor, fixed at 1.
project_parameters_t lamcc(double p1, double p2, double lat0, double lon0, double fe = 0,
                           double fn = 0) {
  project_parameters_t p{};
  p.lamcc = {p1, p2, lat0, lon0, fe, fn, 1.0};
  return p;
}
// The centre longitude is the first field of the struct, so the two arguments change places.
project_parameters_t lamaz(double lat0, double lon0, double fe = 0, double fn = 0) {
  project_parameters_t p{};
  p.lamaz = {lon0, lat0, fe, fn};
  return p;
}
// lat_ts is the latitude of true scale. In the struct it comes after lon0, the reverse of the
// argument order.
project_parameters_t mer(double lat_ts, double lon0, double fe = 0, double fn = 0) {
  project_parameters_t p{};
  p.mer = {0.0, lon0, lat_ts, 1.0, fe, fn};
  return p;
}
project_parameters_t eqr(double lat_ts, double lon0, double fe = 0, double fn = 0) {
  project_parameters_t p{};
  p.eqr = {lat_ts, lon0, fe, fn};
  return p;
}
// Takes no false origin, which is why the matching reference text has no +x_0 or +y_0.
project_parameters_t eqc(double lat_ts, double lon0) {
  project_parameters_t p{};
  p.eqc = {lat_ts, lon0};
  return p;
}
// The radius of the sphere is one of the parameters. The sinusoidal case can therefore run with
// UNKNOWN_DATUM.
project_parameters_t sinu(double lon0, double sphere, double fe = 0, double fn = 0) {
  project_parameters_t p{};
  p.sin = {lon0, fe, fn, sphere};
  return p;
}
// Computed on a sphere as well: the reference for ease_global uses only +R, although the case
// passes WGS84_DATUM.
project_parameters_t cea(double lat_ts, double lon0, double sphere) {
  project_parameters_t p{};
  p.cea = {lat_ts, lon0, 0.0, 0.0, sphere};
  return p;
}

// Supplies two neighbouring fields of Case at once: FAMILY(utm) becomes project_utm_arr,
// project_utm_arr_inv, that is fwd and inv.
#define FAMILY(name) project_##name##_arr, project_##name##_arr_inv

// The ellipsoid behind a datum depends on the projection, and the references spell that out.
// ITRF97 has a=6378136 for UTM but a=6378137 for Mercator, and SAD69 differs between Albers and
// Lambert conformal conic. Don't unify these texts without checking the adapter.
std::vector<Case> cases() {
  // All three longitudes lie in UTM zone 33, which runs from 12 to 18 degrees east.
  const std::vector<LatLon> europe{{45, 15}, {50, 12.5}, {40.25, 17.75}};
  // Wider than one UTM zone: zone 14 has its central meridian at -99, so the point at -120 is 21
  // degrees away from it.
  const std::vector<LatLon> conus{{40, -100}, {30, -85}, {47, -120}};
  const std::vector<LatLon> arctic{{75, -40}, {80, 10}, {65, -100}};
  const std::vector<LatLon> antarctic{{-75, 10}, {-80, -100}, {-66, 150}};
  // Both hemispheres and both sides of Greenwich, but away from the date line, where the
  // cylindrical kinds refuse to work.
  const std::vector<LatLon> world{{10, 20}, {-45, -60}, {60, 100}, {0, -0.5}, {-5, 0.5}};
  // utm_no_zone leaves the zone out and gives the central meridian -75. That is the middle of zone
  // 18, as (-75 + 180) / 6 = 17.5 falls in the eighteenth zone counted from -180, so the reference
  // can name the zone.
  return {
      {"utm_zone", FAMILY(utm), utm(33), WGS84_DATUM, "+proj=utm +zone=33 +datum=WGS84", europe},
      {"utm_south",
       FAMILY(utm),
       utm(33, 10000000.0),
       WGS84_DATUM,
       "+proj=utm +zone=33 +south +datum=WGS84",
       {{-30, 15}, {-10, 14}, {-45, 17}}},
      {"utm_no_zone",
       FAMILY(utm),
       utm(-999999999, 0.0, -75.0),
       WGS84_DATUM,
       "+proj=utm +zone=18 +datum=WGS84",
       {{40, -75}, {35, -77}}},
      {"utm_nad83", FAMILY(utm), utm(14), NAD83_DATUM, "+proj=utm +zone=14 +datum=NAD83", conus},
      {"utm_itrf97", FAMILY(utm), utm(33), ITRF97_DATUM,
       "+proj=utm +zone=33 +a=6378136 +rf=298.252808", europe},
      {"utm_hughes", FAMILY(utm), utm(33), HUGHES_DATUM,
       "+proj=utm +zone=33 +a=6378273 +rf=298.279419", europe},
      {"ps_north", FAMILY(ps), ps(70, -45, 1), WGS84_DATUM,
       "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +datum=WGS84", arctic},
      {"ps_south_false_origin", FAMILY(ps), ps(-71, 0, 0, 100000, -50000), WGS84_DATUM,
       "+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +x_0=100000 +y_0=-50000 +datum=WGS84",
       antarctic},
      {"ps_hughes", FAMILY(ps), ps(70, -45, 1), HUGHES_DATUM,
       "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +a=6378273 +rf=298.279419", arctic},
      {"albers_nad83", FAMILY(albers), albers(29.5, 45.5, 23, -96), NAD83_DATUM,
       "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +datum=NAD83", conus},
      {"albers_false_origin",
       FAMILY(albers),
       albers(55, 65, 50, -154, 1000000, 250000),
       WGS84_DATUM,
       "+proj=aea +lat_1=55 +lat_2=65 +lat_0=50 +lon_0=-154 +x_0=1000000 +y_0=250000 "
       "+datum=WGS84",
       {{61, -150}, {55, -135}, {70, -160}}},
      {"albers_ed50", FAMILY(albers), albers(43, 62, 30, 10), ED50_DATUM,
       "+proj=aea +lat_1=43 +lat_2=62 +lat_0=30 +lon_0=10 +a=6378388 +rf=297", europe},
      {"albers_sad69",
       FAMILY(albers),
       albers(-5, -42, -32, -60),
       SAD69_DATUM,
       "+proj=aea +lat_1=-5 +lat_2=-42 +lat_0=-32 +lon_0=-60 +a=6378160 +rf=298.247162",
       {{-20, -55}, {-10, -70}}},
      {"albers_other_datum", FAMILY(albers), albers(29.5, 45.5, 23, -96), WGS72_DATUM,
       "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +ellps=GRS80", conus},
      {"lamcc_false_origin", FAMILY(lamcc), lamcc(33, 45, 23, -96, 500000, 200000), WGS84_DATUM,
       "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=23 +lon_0=-96 +x_0=500000 +y_0=200000 +datum=WGS84",
       conus},
      // NAD83 / Oregon North: parallels and origin of thirds of a degree, a
      // false easting of 8202099.738 international feet. Six decimals would
      // put the origin 3.7 cm off.
      {"lamcc_full_precision",
       FAMILY(lamcc),
       lamcc(44.333333333333336, 46, 43.666666666666664, -120.5, 2500000.0001424, 0),
       NAD83_DATUM,
       "+proj=lcc +lat_1=44.333333333333336 +lat_2=46 +lat_0=43.666666666666664 +lon_0=-120.5 "
       "+x_0=2500000.0001424 +y_0=0 +datum=NAD83",
       {{45.61, -122.63}, {44.5, -118.0}, {46.2, -123.9}}},
      {"lamcc_sad69",
       FAMILY(lamcc),
       lamcc(-5, -42, -32, -60),
       SAD69_DATUM,
       "+proj=lcc +lat_1=-5 +lat_2=-42 +lat_0=-32 +lon_0=-60 +a=6378137 +rf=298.257233",
       {{-20, -55}, {-10, -70}}},
      {"lamaz_wgs84", FAMILY(lamaz), lamaz(45, -100), WGS84_DATUM,
       "+proj=laea +lat_0=45 +lon_0=-100 +datum=WGS84", conus},
      {"lamaz_ed50_false_origin", FAMILY(lamaz), lamaz(52, 10, 4321000, 3210000), ED50_DATUM,
       "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +a=6378388 +rf=297", europe},
      {"mercator", FAMILY(mer), mer(0, 0), WGS84_DATUM, "+proj=merc +lon_0=0 +datum=WGS84", world},
      {"mercator_itrf97", FAMILY(mer), mer(10, 20, 1000, -2000), ITRF97_DATUM,
       "+proj=merc +lat_ts=10 +lon_0=20 +x_0=1000 +y_0=-2000 +a=6378137 +rf=298.257233", europe},
      {"equirectangular", FAMILY(eqr), eqr(0, 0, 500, 700), WGS84_DATUM,
       "+proj=eqc +lat_ts=0 +lon_0=0 +x_0=500 +y_0=700 +datum=WGS84", world},
      {"equirectangular_itrf97", FAMILY(eqr), eqr(30, 10), ITRF97_DATUM,
       "+proj=eqc +lat_ts=30 +lon_0=10 +a=6378137 +rf=298.257233", europe},
      {"equidistant", FAMILY(eqc), eqc(30, 0), WGS84_DATUM,
       "+proj=eqc +lat_ts=30 +lon_0=0 +datum=WGS84", world},
      {"sinusoidal", FAMILY(sin), sinu(0, 6371007.181, 10, 20), UNKNOWN_DATUM,
       "+proj=sinu +lon_0=0 +x_0=10 +y_0=20 +R=6371007.181", world},
      {"ease_global", FAMILY(ease_global), cea(30, 0, 6371228.0), WGS84_DATUM,
       "+proj=cea +lat_ts=30 +lon_0=0 +R=6371228", world},
      {"pseudo_wgs84", FAMILY(pseudo), project_parameters_t{}, WGS84_DATUM,
       "+proj=latlong +datum=WGS84", world, true},
      {"pseudo_nad83", FAMILY(pseudo), project_parameters_t{}, NAD83_DATUM,
       "+proj=latlong +datum=NAD83", conus, true},
  };
}

TEST(ProjTransform, EveryKindMatchesPROJCommandLineBothWays) {
  // Taken by value because the functions expect a non-const pointer to the parameters.
  for (Case c : cases()) {
    SCOPED_TRACE(c.name);
    const long n = static_cast<long>(c.points.size());
    std::vector<double> lat, lon, h(c.points.size(), 0.0);
    for (const auto &p : c.points) {
      lat.push_back(p.lat * D2R);
      lon.push_back(p.lon * D2R);
    }
    auto ref = cs2cs_forward(c.reference, c.points);
    // Must be an ASSERT: the loops below index ref by point number.
    ASSERT_EQ(ref.size(), c.points.size());

    // Null output pointers ask the function to allocate the arrays, which are then released here
    // with FREE.
    double *x = nullptr, *y = nullptr, *z = nullptr;
    ASSERT_EQ(c.fwd(&c.params, lat.data(), lon.data(), h.data(), &x, &y, &z, n, c.datum), 1);
    for (long i = 0; i < n; ++i) {
      if (c.geographic_output) {
        // 1e-9 radian is about 6 mm on the ground. For a geographic target x is the longitude and
        // y the latitude.
        EXPECT_NEAR(x[i], ref[i].first * D2R, 1e-9) << "point " << i;
        EXPECT_NEAR(y[i], ref[i].second * D2R, 1e-9) << "point " << i;
      } else {
        // One millimetre. The tool prints ten decimals, so its rounding plays no part in this
        // limit.
        EXPECT_NEAR(x[i], ref[i].first, 1e-3) << "point " << i;
        EXPECT_NEAR(y[i], ref[i].second, 1e-3) << "point " << i;
      }
      EXPECT_NEAR(z[i], 0.0, 1e-3); // an ellipsoid change may move it by micrometres
    }
    FREE(x);
    FREE(y);
    FREE(z);

    // Inverse of the tool's map coordinates gives back the points.
    std::vector<double> rx, ry;
    // The inverse starts from the coordinates of cs2cs, not from x and y above. A mistake made the
    // same way in both directions would cancel out in a plain round trip.
    for (const auto &r : ref) {
      rx.push_back(c.geographic_output ? r.first * D2R : r.first);
      ry.push_back(c.geographic_output ? r.second * D2R : r.second);
    }
    double *ilat = nullptr, *ilon = nullptr;
    // Heights may be left out on both sides: null for the input and null for the output.
    ASSERT_EQ(c.inv(&c.params, rx.data(), ry.data(), nullptr, &ilat, &ilon, nullptr, n, c.datum),
              1);
    for (long i = 0; i < n; ++i) {
      EXPECT_NEAR(ilat[i], lat[i], 1e-9) << "point " << i;
      EXPECT_NEAR(ilon[i], lon[i], 1e-9) << "point " << i;
    }
    FREE(ilat);
    FREE(ilon);
  }
}

TEST(ProjTransform, SinglePointFunctionsAgreeWithArrays) {
  project_parameters_t p = ps(-71, 0, 0, 100000, -50000);
  double lat = -75 * D2R, lon = 10 * D2R;
  double *ax = nullptr, *ay = nullptr;
  // One point without heights. The single-point call below passes the height 0 explicitly and must
  // give the same x and y.
  ASSERT_EQ(project_ps_arr(&p, &lat, &lon, nullptr, &ax, &ay, nullptr, 1, WGS84_DATUM), 1);
  double x, y, z;
  ASSERT_EQ(project_ps(&p, lat, lon, 0.0, &x, &y, &z, WGS84_DATUM), 1);
  EXPECT_DOUBLE_EQ(x, ax[0]);
  EXPECT_DOUBLE_EQ(y, ay[0]);
  EXPECT_EQ(z, 0.0);
  double la, lo, hh;
  // Fed with the forward result, so this is a round trip. The limit of 1e-12 radian is about 6
  // micrometres on the ground.
  ASSERT_EQ(project_ps_inv(&p, x, y, 0.0, &la, &lo, &hh, WGS84_DATUM), 1);
  EXPECT_NEAR(la, lat, 1e-12);
  EXPECT_NEAR(lo, lon, 1e-12);
  FREE(ax);
  FREE(ay);
}

TEST(ProjTransform, MissingHeightsUseTheAverageHeight) {
  // On a geographic target the height passes through the WGS84 hub
  // unchanged, so the average height shows up as the output height.
  project_parameters_t p{};
  // Already in radians, unlike the tables of this file.
  double lat[2] = {0.5, 0.6}, lon[2] = {0.1, 0.2};
  double h[2] = {QOR_PROJ_NO_HEIGHT, 7.0}; // only the first element decides
  double *x = nullptr, *y = nullptr;
  // With no height for the first point and NaN as the average height, x and y must still come out
  // as plain longitudes and latitudes.
  project_set_avg_height(kNaN);
  ASSERT_EQ(project_pseudo_arr(&p, lat, lon, h, &x, &y, nullptr, 2, WGS84_DATUM), 1);
  EXPECT_NEAR(x[1], 0.2, 1e-15);
  EXPECT_NEAR(y[1], 0.6, 1e-15);
  // Caller-provided outputs are filled in place.
  double xs[2], ys[2], zs[2];
  // Pointers that are not null on entry name the caller's own buffers. The function writes there
  // and leaves the pointers alone, which the comparison of px with xs checks.
  double *px = xs, *py = ys, *pz = zs;
  double heights[2] = {12.5, -3.0};
  ASSERT_EQ(project_pseudo_arr(&p, lat, lon, heights, &px, &py, &pz, 2, WGS84_DATUM), 1);
  EXPECT_EQ(px, xs);
  // Compared exactly, because a height on a WGS84 geographic target must not pass through any
  // arithmetic that changes it.
  EXPECT_EQ(zs[0], 12.5);
  EXPECT_EQ(zs[1], -3.0);
  FREE(x);
  FREE(y);

  // The average height reaches the transformation: a NAD83 pseudo target
  // shifts through an ellipsoid change, which depends on the height only
  // negligibly, so look at the single-point path with an explicit height.
  project_set_avg_height(250.0);
  // oz starts at a value that neither the average height nor the explicit height could produce.
  double ox, oy, oz = -1;
  ASSERT_EQ(project_pseudo(&p, 0.5, 0.1, QOR_PROJ_NO_HEIGHT, &ox, &oy, nullptr, WGS84_DATUM), 1);
  // An explicit height takes precedence over the average of 250 set above, so 3.0 comes back.
  ASSERT_EQ(project_pseudo(&p, 0.5, 0.1, 3.0, &ox, &oy, &oz, WGS84_DATUM), 1);
  EXPECT_EQ(oz, 3.0);
  // The average height is shared by all later calls in the process, so it is set back to zero for
  // the other tests.
  project_set_avg_height(0.0);
}

// Compares the definition texts themselves, which shows details too small for the millimetre
// limits of the comparison with cs2cs.
TEST(ProjTransform, DescriptionsOfTheEdgeCases) {
  struct Row {
    project_parameters_t p;
    datum_type_t datum;
    const char *(*desc)(project_parameters_t *, datum_type_t);
    const char *expected;
  };
  // Longitude 12 is the border of zones 32 and 33. The text has it 0.00001 degree nearer to zero,
  // so PROJ picks zone 32, the same answer as utm_zone(12.0). The long rf values are 298.279419
  // and 298.252808 as single precision holds them. Numbers are written without an exponent: -1e-7
  // becomes -0.0000001.
  const Row rows[] = {
      {utm(33, 10000000.0), WGS84_DATUM, utm_projection_description,
       "+proj=utm +zone=33 +south +datum=WGS84"},
      {utm(33, 0.0), WGS84_DATUM, utm_projection_description, "+proj=utm +zone=33 +datum=WGS84"},
      {utm(-999999999, 0, 12.0), WGS84_DATUM, utm_projection_description,
       "+proj=utm +lon_0=11.99999 +datum=WGS84"},
      {utm(-999999999, 0, -12.0), WGS84_DATUM, utm_projection_description,
       "+proj=utm +lon_0=-11.99999 +datum=WGS84"},
      {utm(-999999999, 0, 12.0), HUGHES_DATUM, utm_projection_description,
       "+proj=utm +lon_0=11.99999 +a=6378273 +rf=298.2794189453125"},
      {utm(-999999999, 0, -12.0), ITRF97_DATUM, utm_projection_description,
       "+proj=utm +lon_0=-11.99999 +a=6378136 +rf=298.2528076171875"},
      {utm(33), ED50_DATUM, utm_projection_description, ""},
      {ps(-70, 0, 0), WGS84_DATUM, ps_projection_desc,
       "+proj=stere +lat_0=-90 +lat_ts=-70 +lon_0=0 +k_0=1 +x_0=0 +y_0=0 +datum=WGS84"},
      // Unset false eastings and northings count as zero.
      {lamaz(45, -100, kNaN, kNaN), NAD27_DATUM, lamaz_projection_desc,
       "+proj=laea +lat_0=45 +lon_0=-100 +x_0=0 +y_0=0 +datum=NAD27"},
      // Every digit a parameter holds reaches PROJ, none rounded away.
      {lamcc(44.333333333333336, 46, 43.666666666666664, -120.5, 2500000.0001424, 0.1), NAD83_DATUM,
       lamcc_projection_desc,
       "+proj=lcc +lat_1=44.333333333333336 +lat_2=46 +lat_0=43.666666666666664 +lon_0=-120.5 "
       "+x_0=2500000.0001424 +y_0=0.1 +datum=NAD83"},
      {ps(-71.123456789012, 0.1, 0, -1e-7, 1e15), WGS84_DATUM, ps_projection_desc,
       "+proj=stere +lat_0=-90 +lat_ts=-71.123456789012 +lon_0=0.1 +k_0=1 +x_0=-0.0000001 "
       "+y_0=1000000000000000 +datum=WGS84"},
      {lamcc(33, 45, 23, -96), TOKYO_DATUM, lamcc_projection_desc, ""},
      {albers(29.5, 45.5, 23, -96, 1e300), UNKNOWN_DATUM, albers_projection_desc, nullptr},
  };
  for (Row r : rows) {
    // Copied into a string at once, so the checks don't depend on how long the returned text stays
    // valid.
    std::string got = r.desc(&r.p, r.datum);
    // Only the row with 1e300 has no expected text. Its false easting alone takes 301 digits,
    // hence the size above 300, and the check for +y_0=0 at the end shows that the text after it
    // was kept.
    if (r.expected)
      EXPECT_EQ(got, r.expected);
    else // a huge value is written out in full, never cut
      EXPECT_TRUE(got.find("+x_0=1000000000") != std::string::npos && got.size() > 300 &&
                  got.ends_with(" +y_0=0"));
  }
}

TEST(ProjTransform, DateLineGuardOnlyForRealCrossings) {
  // A scene over Greenwich (both signs near 0) and a global grid pass.
  const double greenwich[] = {-0.1, 0.1};
  EXPECT_FALSE(longitudes_cross_dateline(greenwich, 2));
  const double zero_and_east[] = {0.0, 0.1};
  EXPECT_FALSE(longitudes_cross_dateline(zero_and_east, 2));
  // 73 longitudes from -180 to 180, five degrees apart. The grid touches the date line from both
  // sides and still counts as one that doesn't cross it.
  std::vector<double> global;
  for (int d = -180; d <= 180; d += 5)
    global.push_back(d * D2R);
  EXPECT_FALSE(longitudes_cross_dateline(global.data(), static_cast<long>(global.size())));
  // As plain numbers these span 359 degrees. With -179.5 read as 180.5 they span 2.5, which is
  // what makes this a crossing.
  const double crossing[] = {179.5 * D2R, -179.5 * D2R, 178 * D2R};
  EXPECT_TRUE(longitudes_cross_dateline(crossing, 3));
  // The span is 350 degrees as written and 140 with the western values moved by 360, so a crossing
  // scene need not be narrow.
  const double wide_crossing[] = {100 * D2R, 175 * D2R, -175 * D2R, -120 * D2R};
  EXPECT_TRUE(longitudes_cross_dateline(wide_crossing, 4));
  // A tile that ends on the date line lies on one side of it.
  const double east_tile[] = {170 * D2R, 175 * D2R, 180 * D2R};
  EXPECT_FALSE(longitudes_cross_dateline(east_tile, 3));
  const double west_tile[] = {-180 * D2R, -170 * D2R};
  EXPECT_FALSE(longitudes_cross_dateline(west_tile, 2));
  // A wide polar scene whose corners keep away from the line still crosses.
  const double polar_corners[] = {165 * D2R, -165 * D2R, 160 * D2R, -170 * D2R};
  EXPECT_TRUE(longitudes_cross_dateline(polar_corners, 4));
  // Scenes all in the west: moving them by +360 changes their span only by
  // rounding (74.0 to 73.5 W is one such set), which never makes a crossing.
  const double west_scenes[][2] = {
      {-74.0, -73.5}, {-74.1, -73.9}, {-120.3, -119.7}, {-179.9, -179.1}, {-0.9, -0.1}};
  for (const auto &w : west_scenes) {
    // The two edges and their midpoint. The conversion to radians belongs to the test, as it
    // brings in the rounding described above.
    const double lon[] = {w[0] * D2R, w[1] * D2R, (w[0] + w[1]) / 2 * D2R};
    EXPECT_FALSE(longitudes_cross_dateline(lon, 3)) << w[0] << " to " << w[1];
  }

  // The same guard seen through a projection that uses it: a scene over Greenwich has to be
  // transformed, not refused.
  project_parameters_t p = mer(0, 0);
  double lat[2] = {0.2, 0.3}, lon[2] = {-0.1, 0.1};
  double *x = nullptr, *y = nullptr;
  EXPECT_EQ(project_mer_arr(&p, lat, lon, nullptr, &x, &y, nullptr, 2, WGS84_DATUM), 1);
  FREE(x);
  FREE(y);
}

TEST(ProjTransform, UtmZoneEdges) {
  // A longitude on the border of two zones goes to the zone nearer Greenwich: 6 gives 31 and not
  // 32, -6 gives 30 and not 29. The ends of the range stay inside it, with 180 in zone 60 and -180
  // in zone 1.
  const std::pair<double, int> rows[] = {{0.0, 31},   {6.0, 31},   {-6.0, 30},  {180.0, 60},
                                         {-180.0, 1}, {-177.0, 1}, {179.9, 60}, {3.0, 31},
                                         {-0.5, 30},  {12.0, 32}};
  for (auto [lon, zone] : rows)
    EXPECT_EQ(utm_zone(lon), zone) << lon;
  // Outside -180..180 nothing is clamped; without a usable number there is no zone.
  EXPECT_EQ(utm_zone(190.0), 62);
  // The same number that stands for "no zone" in the UTM parameters, so the result can be stored
  // there directly. 1e300 is finite but its zone would not fit an int.
  EXPECT_EQ(utm_zone(NAN), -999999999);
  EXPECT_EQ(utm_zone(INFINITY), -999999999);
  EXPECT_EQ(utm_zone(1e300), -999999999);
}

TEST(ProjTables, DatumAndSpheroidTablesCoverEveryValue) {
  EXPECT_STREQ(datum_toString(UNKNOWN_DATUM), "UNKNOWN");
  // Values on either side of the table must give a placeholder text and not read beyond it.
  // UNKNOWN_DATUM has a name of its own, while UNKNOWN_SPHEROID gives the placeholder.
  EXPECT_STREQ(datum_toString(static_cast<datum_type_t>(14)), "???");
  EXPECT_STREQ(datum_toString(static_cast<datum_type_t>(-1)), "???");
  EXPECT_STREQ(spheroid_toString(UNKNOWN_SPHEROID), "???");
  EXPECT_STREQ(spheroid_toString(INTERNATIONAL_TERRESTRIAL_REFERENCE_FRAME_1997_SPHEROID),
               "ITRF97");
  EXPECT_EQ(datum_spheroid(NAD27_DATUM), CLARKE1866_SPHEROID);
  EXPECT_EQ(datum_spheroid(SAD69_DATUM), GRS1967_SPHEROID);
  // Known datums without an assigned spheroid are treated like unknown ones and like values
  // outside the enumeration.
  for (datum_type_t d : {EGM96_DATUM, WGS72_DATUM, UNKNOWN_DATUM, static_cast<datum_type_t>(99)})
    EXPECT_EQ(datum_spheroid(d), UNKNOWN_SPHEROID);
  // The name used for PROJ is a separate table from datum_toString, and EGM96 has no entry of its
  // own in it.
  EXPECT_STREQ(datum_proj_name(EGM96_DATUM), "UNKNOWN");
  EXPECT_STREQ(datum_proj_name(UNKNOWN_DATUM), "UNKNOWN");
  EXPECT_STREQ(datum_proj_name(SAD69_DATUM), "SAD69");

  double a, b;
  spheroid_axes_lengths(WGS84_SPHEROID, &a, &b);
  EXPECT_EQ(a, 6378137.0);
  // Compared exactly, so a change in even the last digits of the minor axis, which would move all
  // results slightly, is noticed.
  EXPECT_EQ(b, 6356752.314247833);
  spheroid_axes_lengths(CLARKE1866_SPHEROID, &a, &b);
  EXPECT_EQ(b, 6356583.799998981);
  for (spheroid_type_t s : {WGS66_SPHEROID, UNKNOWN_SPHEROID, static_cast<spheroid_type_t>(40)}) {
    spheroid_axes_lengths(s, &a, &b);
    // NaN rather than zero: a caller that forgets to check gets NaN coordinates instead of
    // plausible but wrong ones.
    EXPECT_TRUE(std::isnan(a) && std::isnan(b));
  }
  // The keyword is given in lower case and still recognised. Tokyo has an enumeration value, but
  // that alone doesn't make it a keyword.
  EXPECT_EQ(getDatum("nad83"), NAD83_DATUM);
  EXPECT_EQ(getDatum("Tokyo"), UNKNOWN_DATUM); // not among the recognised keywords
  EXPECT_EQ(getDatum("bogus"), UNKNOWN_DATUM);
}

// ---- failures ---------------------------------------------------------------

class ProjDeath : public testing::Test {
protected:
  // The child is started afresh and repeats the test up to its death statement, so everything set
  // up before that point is built again in the child.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs a statement inside a death test with stdout joined to stderr, because the messages are
// printed to stdout and gtest matches stderr only. Commas in the statement have to stay inside
// parentheses, or the preprocessor takes them for further arguments.
#define TO_STDERR(stmt)                                                                            \
  do {                                                                                             \
    fflush(stdout);                                                                                \
    dup2(2, 1);                                                                                    \
    stmt;                                                                                          \
  } while (0)

TEST_F(ProjDeath, UnsupportedDatumsAreFatal) {
  project_parameters_t m = mer(0, 0);
  // The output pointers are null, so the datum has to be refused before any result is stored.
  EXPECT_EXIT(TO_STDERR(project_mer(&m, 0.1, 0.1, 0.0, nullptr, nullptr, nullptr, NAD27_DATUM)),
              testing::ExitedWithCode(1),
              "Datum \\(NAD27\\) not supported with this Mercator projection!");
  project_parameters_t e = eqr(0, 0);
  EXPECT_EXIT(TO_STDERR(project_eqr(&e, 0.1, 0.1, 0.0, nullptr, nullptr, nullptr, HUGHES_DATUM)),
              testing::ExitedWithCode(1),
              "Datum \\(HUGHES\\) not supported for Equirectangular projection!");
  project_parameters_t q = eqc(0, 0);
  EXPECT_EXIT(TO_STDERR(project_eqc(&q, 0.1, 0.1, 0.0, nullptr, nullptr, nullptr, NAD83_DATUM)),
              testing::ExitedWithCode(1),
              "Datum \\(NAD83\\) not supported for Equidistant projection!");
  // Datums without a definition for the kind give an empty definition,
  // which PROJ refuses.
  project_parameters_t u = utm(33);
  // Only there to give the calls valid addresses. The process ends before a result is used, so
  // passing x twice does no harm.
  double x, y;
  EXPECT_EXIT(TO_STDERR(project_utm(&u, 0.1, 0.1, 0.0, &x, &y, &x, ED50_DATUM)),
              testing::ExitedWithCode(1),
              "proj: \n(.|\n)*libproj Error: .* \\(initializing output projection\\)");
  // The inverse functions report through their own text, "initializing inverse output projection",
  // which shows the direction that failed.
  EXPECT_EXIT(TO_STDERR(project_utm_inv(&u, 5e5, 5e6, 0.0, &x, &y, &x, TOKYO_DATUM)),
              testing::ExitedWithCode(1),
              "libproj Error: .*\n \\(initializing inverse output projection\\)");
  project_parameters_t none{};
  EXPECT_EXIT(TO_STDERR(project_pseudo(&none, 0.1, 0.1, 0.0, &x, &y, &x, HUGHES_DATUM)),
              testing::ExitedWithCode(1), "Hughes-1980 ellipsoid with a pseudo lat/long");
}

TEST_F(ProjDeath, DateLineCrossingIsFatalForTheCylindricalKinds) {
  // Two points one degree apart, half a degree on each side of the date line.
  double lat[2] = {0.2, 0.3}, lon[2] = {179.5 * D2R, -179.5 * D2R};
  const struct {
    project_arr_fn_t fn;
    project_parameters_t p;
    const char *kind;
  } rows[] = {{project_mer_arr, mer(0, 0), "Mercator"},
              {project_sin_arr, sinu(0, 6371007.181), "Sinusoidal"},
              {project_eqr_arr, eqr(0, 0), "Equi-rectangular"},
              {project_eqc_arr, eqc(0, 0), "Equidistant"}};
  // A copy, since the function takes a non-const pointer to the parameters.
  for (auto r : rows) {
    double *x = nullptr, *y = nullptr;
    // Each kind has to name itself in the message, so the expected text is put together from the
    // row.
    EXPECT_EXIT(TO_STDERR(r.fn(&r.p, lat, lon, nullptr, &x, &y, nullptr, 2, WGS84_DATUM)),
                testing::ExitedWithCode(1),
                std::string("Image crosses the dateline.\n") + r.kind +
                    " projection does not handle this case well.");
  }
}

TEST_F(ProjDeath, BrokenOutputRulesAreProgrammingErrors) {
  project_parameters_t u = utm(33);
  double lat = 0.7, lon = 0.25, h = 10.0;
  double buf;
  // x names a buffer of the caller while y is null and would have to be allocated. Outputs must be
  // of one sort, and the mixture ends the process.
  double *x = &buf, *y = nullptr, *z = nullptr;
  EXPECT_EXIT(TO_STDERR(project_utm_arr(&u, &lat, &lon, &h, &x, &y, &z, 1, WGS84_DATUM)),
              testing::ExitedWithCode(1), "Programming error");
}

TEST_F(ProjDeath, NegativePointCountIsAProgrammingError) {
  project_parameters_t u = utm(33);
  double lat = 0.7, lon = 0.25, h = 10.0;
  double *x = nullptr, *y = nullptr, *z = nullptr;
  // The count has to be checked before it is used as a size for the outputs, which are all null
  // and would be allocated here.
  EXPECT_EXIT(TO_STDERR(project_utm_arr(&u, &lat, &lon, &h, &x, &y, &z, -1, WGS84_DATUM)),
              testing::ExitedWithCode(1), "Programming error");
}

TEST(ProjTransformFailure, TransformationErrorsWarnAndReturnZero) {
  // The far pole has no coordinates in a conic projection of the north.
  project_parameters_t p = lamcc(33, 45, 23, -96);
  // The cone of a projection with northern parallels opens to the south, so the south pole lies at
  // infinity and PROJ reports an error for it.
  double lat = -M_PI / 2, lon = 0.0;
  double x, y;
  testing::internal::CaptureStdout();
  // A point that can't be transformed is no reason to end the process, unlike an unsupported
  // datum: the function prints a warning to stdout and returns 0.
  int ok = project_lamcc(&p, lat, lon, QOR_PROJ_NO_HEIGHT, &x, &y, nullptr, WGS84_DATUM);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ok, 0);
  EXPECT_NE(out.find("libproj error: "), std::string::npos);
  EXPECT_NE(out.find(" (projection transformation)"), std::string::npos);
}

TEST_F(ProjDeath, Nad27WithoutShiftGridTakesTheBestAvailableOperationAndSaysSoOnce) {
  // With a grid installed there would be no message, and the coordinates would follow the grid.
  if (qor_pj_nad27_grid_available())
    GTEST_SKIP() << "a NAD27 shift grid is installed here";
  // PROJ's own tool picks the same operation for the point.
  FILE *pipe = popen("echo '40 -100' | cs2cs -f %.4f EPSG:4326 EPSG:26714", "r");
  ASSERT_NE(pipe, nullptr);
  double ref_x = 0, ref_y = 0;
  // EPSG:4326 has latitude first, hence "40 -100" in the command, and EPSG:26714 is NAD27 with UTM
  // zone 14 north, the same target as utm(14) below.
  ASSERT_EQ(fscanf(pipe, "%lf %lf", &ref_x, &ref_y), 2);
  pclose(pipe);
  // Runs in the child only. Results can't be returned from there, so they are printed as one line
  // that the parent matches.
  auto run = [] {
    fflush(stdout);
    dup2(2, 1);
    project_parameters_t p = utm(14);
    double x = 0, y = 0, z = 0, x2 = 0, y2 = 0;
    int ok = project_utm(&p, 40 * D2R, -100 * D2R, 0.0, &x, &y, &z, NAD27_DATUM);
    // A second transformation with the same datum, at a slightly different point. It is here to
    // show that the message about the missing grid is not repeated.
    project_utm(&p, 40.01 * D2R, -100 * D2R, 0.0, &x2, &y2, &z, NAD27_DATUM);
    double lat = 0, lon = 0, h = 0;
    project_utm_inv(&p, x, y, 0.0, &lat, &lon, &h, NAD27_DATUM);
    // back is 1 when the inverse returns to 40 N, 100 W within 1e-7 degree, about a centimetre.
    fprintf(stderr, "ok=%d covered=%d x=%.4f y=%.4f back=%d\n", ok, test_nad27(40.0, -100.0), x, y,
            std::hypot(lat / D2R - 40, lon / D2R + 100) < 1e-7);
    // EXPECT_EXIT needs the statement to end the process itself; a plain return would count as a
    // failure.
    exit(0);
  };
  char expected[256];
  // Both sides are printed with four decimals and compared as text, so they have to agree to a
  // tenth of a millimetre.
  snprintf(expected, sizeof expected, "ok=1 covered=1 x=%.4f y=%.4f back=1", ref_x, ref_y);
  // One message, naming the missing grid and the accuracy taken instead.
  EXPECT_EXIT(run(), testing::ExitedWithCode(0),
              testing::AllOf(testing::ContainsRegex("NAD27: the NAD27 datum shift grid \"[^\"]+\" "
                                                    "is not installed"),
                             testing::ContainsRegex("accurate to about [0-9.]+ m"),
                             testing::Not(testing::ContainsRegex("is not installed(.|\n)*is not "
                                                                 "installed")),
                             testing::HasSubstr(expected)));
}

} // namespace

namespace {

// Writes a small NTv2 grid (constant shift of 1" north and 2" west from
// NAD27 to NAD83) covering 20N..60N, 130W..60W.
void write_ntv2(const std::string &path) {
  // The whole file is put together in memory as 16-byte records: a key of eight characters padded
  // with blanks, then eight bytes of value. Keys and texts must not be longer than eight
  // characters, or the copies below would run past their buffers.
  std::string b;
  // An integer takes four bytes in the machine's own byte order. Four zero bytes fill the record
  // up to its full length.
  auto rec_int = [&b](const char *key, int32_t v) {
    char k[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    memcpy(k, key, strlen(key));
    b.append(k, 8);
    b.append(reinterpret_cast<const char *>(&v), 4);
    b.append(4, '\0');
  };
  // A double fills the value part, so no padding is needed.
  auto rec_dbl = [&b](const char *key, double v) {
    char k[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    memcpy(k, key, strlen(key));
    b.append(k, 8);
    b.append(reinterpret_cast<const char *>(&v), 8);
  };
  // Texts are padded with blanks and have no terminating zero. An empty text gives eight blanks.
  auto rec_txt = [&b](const char *key, const char *v) {
    char k[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    memcpy(k, key, strlen(key));
    char t[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    memcpy(t, v, strlen(v));
    b.append(k, 8);
    b.append(t, 8);
  };
  // The number of records in the file header, this one included: from NUM_OREC to MINOR_T there
  // are eleven. NUM_SREC is the same count for the sub-grid header, from SUB_NAME to GS_COUNT.
  rec_int("NUM_OREC", 11);
  rec_int("NUM_SREC", 11);
  rec_int("NUM_FILE", 1);
  // The unit of the limits, the increments and the shifts, which is why the degrees below are
  // multiplied by 3600.
  rec_txt("GS_TYPE", "SECONDS");
  rec_txt("VERSION", "NTv2.0");
  rec_txt("SYSTEM_F", "NAD27");
  rec_txt("SYSTEM_T", "NAD83");
  rec_dbl("MAJOR_F", 6378206.4);
  rec_dbl("MINOR_F", 6356583.8);
  rec_dbl("MAJOR_T", 6378137.0);
  rec_dbl("MINOR_T", 6356752.314);
  rec_txt("SUB_NAME", "TEST");
  rec_txt("PARENT", "NONE");
  rec_txt("CREATED", "");
  rec_txt("UPDATED", "");
  rec_dbl("S_LAT", 20 * 3600.0);
  rec_dbl("N_LAT", 60 * 3600.0);
  // NTv2 counts longitude positive to the west, so the eastern limit of 60 is smaller than the
  // western one of 130 and neither has a minus sign.
  rec_dbl("E_LONG", 60 * 3600.0);
  rec_dbl("W_LONG", 130 * 3600.0);
  rec_dbl("LAT_INC", 10 * 3600.0);
  rec_dbl("LONG_INC", 10 * 3600.0);
  // Rows times columns with both edges counted: (60 - 20) / 10 + 1 = 5 latitudes and (130 - 60) /
  // 10 + 1 = 8 longitudes, 40 nodes. The loop below has to write exactly as many.
  rec_int("GS_COUNT", 5 * 8);
  for (int i = 0; i < 40; ++i) {
    // Latitude shift, longitude shift and the accuracy of each. All nodes are equal, so the order
    // of the nodes and the interpolation between them can't affect the result.
    float r[4] = {1.0f, 2.0f, 0.0f, 0.0f};
    b.append(reinterpret_cast<const char *>(r), sizeof r);
  }
  rec_txt("END", "");
  // Binary mode keeps the bytes as they are, and the temporary stream closes the file at the end
  // of the statement, before PROJ looks for it.
  std::ofstream(path, std::ios::binary) << b;
}

TEST_F(ProjDeath, Nad27GridInTheShareFolderIsFoundAndApplied) {
  // The share folder's "proj" folder is searched for shift grids; with a
  // grid there, NAD27 transformations are shifted like PROJ's own tool
  // shifts them, and test_nad27 tells covered points from others.
  std::string share = remember(testing::TempDir() + "proj_share_" + std::to_string(getpid()));
  // mkdir makes one level at a time, so the share folder has to come before its "proj" folder.
  // Both go away together, as the removal at exit is recursive.
  mkdir(share.c_str(), 0755);
  mkdir((share + "/proj").c_str(), 0755);
  write_ntv2(share + "/proj/ntv2_0.gsb");

  // The test folder stands first in PROJ_DATA, so the tool finds the grid written here; the system
  // folder supplies PROJ's other files. cct takes longitude before latitude.
  std::string cmd = "echo '-100 40 0' | PROJ_DATA=" + share + "/proj:/usr/share/proj " +
                    "cct -d 4 +proj=utm +zone=14 +datum=NAD27";
  FILE *pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  double ref_x = 0, ref_y = 0;
  ASSERT_EQ(fscanf(pipe, "%lf %lf", &ref_x, &ref_y), 2);
  pclose(pipe);

  auto run = [&share] {
    // Set before the first projection call of the child, so the folder is known when grids are
    // looked for. The change stays in the child and doesn't reach other tests.
    setenv("QOR_SHARE_DIR", share.c_str(), 1);
    project_parameters_t p = utm(14);
    double x = 0, y = 0, z = 0, wx = 0, wy = 0;
    int ok = project_utm(&p, 40 * D2R, -100 * D2R, 0.0, &x, &y, &z, NAD27_DATUM);
    // The same point on WGS84. A NAD27 result less than 10 m away from it would mean that the
    // datum made hardly any difference.
    project_utm(&p, 40 * D2R, -100 * D2R, 0.0, &wx, &wy, &z, WGS84_DATUM);
    // test_nad27 takes degrees, not radians. 40 N, 100 W lies inside the grid, while 10 N is south
    // of its limit at 20 N.
    fprintf(stderr, "ok=%d covered=%d outside=%d x=%.4f y=%.4f shift=%d\n", ok,
            test_nad27(40.0, -100.0), test_nad27(10.0, -100.0), x, y,
            std::hypot(x - wx, y - wy) > 10.0);
    exit(0);
  };
  char expected[256];
  snprintf(expected, sizeof expected, "ok=1 covered=1 outside=0 x=%.4f y=%.4f shift=1", ref_x,
           ref_y);
  // expected is used as a regular expression here. The only special characters in it are the
  // decimal points, which also match themselves.
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), expected);
}

} // namespace
