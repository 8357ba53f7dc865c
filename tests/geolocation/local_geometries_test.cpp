// Local image geometries: the ScanSAR along-track/cross-track frame and the
// peg-point geometry of airborne products.

#include <gtest/gtest.h>

#include "geo_fixtures.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace geo_test;

namespace {

// A right-looking ScanSAR record whose frame follows the synthetic orbit.
MetaPtr scansar_record(const SyntheticOrbit &orbit) {
  MetaPtr meta = slant_record(orbit, 400, 300);
  meta->sar->image_type = 'P';
  meta->projection = meta_projection_init();
  meta_projection *p = meta->projection;
  p->type = SCANSAR_PROJECTION;
  p->re_major = kA;
  p->re_minor = kA * (1.0 - kF);
  p->param.atct.rlocal = 6371000.0;
  stateVector st = orbit.at(0.0);
  fixed2gei(&st, 0.0);
  atct_init(p, st);
  p->perX = 100.0;
  p->perY = 100.0;
  // Cross track: x = -theta * rlocal for a right-looking record, and the
  // right of the track has theta < 0 (away from the orbit normal), so the
  // right-looking swath lies at positive x.
  p->startX = 200000.0;
  p->startY = -5000.0; // along track
  return meta;
}

// North and east components (metres) of the offset from a to b at a.
void north_east(double lat_a, double lon_a, vector a, vector b, double *north, double *east) {
  const double phi = lat_a * kD2R, lam = lon_a * kD2R;
  const vector d = {b.x - a.x, b.y - a.y, b.z - a.z};
  *east = -std::sin(lam) * d.x + std::cos(lam) * d.y;
  *north = -std::sin(phi) * std::cos(lam) * d.x - std::sin(phi) * std::sin(lam) * d.y +
           std::cos(phi) * d.z;
}

MetaPtr peg_record(bool uavsar, double peg_lat, double peg_lon, double heading) {
  MetaPtr meta = new_record(2000, 1500);
  meta->general->x_pixel_size = 5.0;
  meta->general->y_pixel_size = 5.0;
  if (uavsar) {
    meta->uavsar = meta_uavsar_init();
    meta->uavsar->lat_peg_point = peg_lat;
    meta->uavsar->lon_peg_point = peg_lon;
    meta->uavsar->head_peg_point = heading;
    meta->uavsar->along_track_offset = -500.0;
    meta->uavsar->cross_track_offset = -1000.0;
  } else {
    meta->airsar = meta_airsar_init();
    meta->airsar->lat_peg_point = peg_lat;
    meta->airsar->lon_peg_point = peg_lon;
    meta->airsar->head_peg_point = heading;
    meta->airsar->along_track_offset = -500.0;
    meta->airsar->cross_track_offset = -1000.0;
  }
  return meta;
}

} // namespace

TEST(ScanSar, ForwardAndInverseAgree) {
  SyntheticOrbit orbit;
  MetaPtr meta = scansar_record(orbit);
  // Points right of the track near the orbit's start.
  for (double x : {200000.0, 220000.0, 235000.0}) {
    for (double y : {-5000.0, 0.0, 30000.0}) {
      double lat, lon, h;
      scan_to_latlon(meta.get(), x, y, 0.0, &lat, &lon, &h);
      double x2, y2, z2;
      ASSERT_EQ(latlon_to_proj(meta->projection, 'R', lat * kD2R, lon * kD2R, 0.0, &x2, &y2, &z2),
                1);
      EXPECT_NEAR(x2, x, 1e-5);
      EXPECT_NEAR(y2, y, 1e-5);
    }
  }
}

TEST(ScanSar, FrameFollowsTheOrbit) {
  SyntheticOrbit orbit;
  MetaPtr meta = scansar_record(orbit);
  // The point under the satellite at time 0 lies on the frame's origin line
  // (cross track 0), and along-track distance grows with time.
  auto nadir = [&](double t, double *x, double *y) {
    const stateVector st = orbit.at(t);
    const double lon = std::atan2(st.pos.y, st.pos.x);
    const double lat_c = std::asin(
        st.pos.z / std::sqrt(st.pos.x * st.pos.x + st.pos.y * st.pos.y + st.pos.z * st.pos.z));
    const double ratio = kA / (kA * (1.0 - kF));
    const double lat = std::atan(std::tan(lat_c) * ratio * ratio);
    double z;
    latlon_to_proj(meta->projection, 'R', lat, lon, 0.0, x, y, &z);
  };
  double x0, y0, x1, y1;
  nadir(0.0, &x0, &y0);
  nadir(10.0, &x1, &y1);
  EXPECT_NEAR(x0, 0.0, 1.0);
  EXPECT_NEAR(y0, 0.0, 1.0);
  // About 6.7 km/s of ground speed on a 6371 km sphere; the earth turns
  // beneath the inertial frame, so only the order of magnitude is fixed.
  EXPECT_GT(y1, 60000.0);
  EXPECT_LT(y1, 75000.0);
}

TEST(ScanSar, PixelRoundTripThroughTheRecord) {
  SyntheticOrbit orbit;
  MetaPtr meta = scansar_record(orbit);
  for (const auto &p : std::array<std::array<double, 2>, 3>{{{10, 20}, {200, 150}, {390, 290}}}) {
    double lat, lon, line, sample;
    ASSERT_EQ(meta_get_latLon(meta.get(), p[0], p[1], 0.0, &lat, &lon), 0);
    ASSERT_EQ(meta_get_lineSamp(meta.get(), lat, lon, 0.0, &line, &sample), 0);
    EXPECT_NEAR(line, p[0], 0.01);
    EXPECT_NEAR(sample, p[1], 0.01);
  }
}

TEST(ScanSar, TerrainHeightMovesThePointAcrossTrack) {
  SyntheticOrbit orbit;
  MetaPtr meta = scansar_record(orbit);
  const double x = 210000.0, y = 0.0;
  double lat0, lon0, lat1, lon1, h;
  scan_to_latlon(meta.get(), x, y, 0.0, &lat0, &lon0, &h);
  scan_to_latlon(meta.get(), x, y, 1000.0, &lat1, &lon1, &h);
  EXPECT_EQ(h, 1000.0);
  // The ground point lies right of the track; the raised target keeps the
  // slant range of the ground point (to the frame's spherical accuracy) and
  // so lies farther from the track.
  const stateVector s0 = orbit.at(0.0);
  vector right;
  vecCross(s0.vel, s0.pos, &right);
  auto across = [&](const vector &t) {
    return (right.x * (t.x - s0.pos.x) + right.y * (t.y - s0.pos.y) + right.z * (t.z - s0.pos.z)) /
           vecMagnitude(right);
  };
  const vector ground = geodetic_to_ecef(lat0, lon0, 0.0);
  const vector raised = geodetic_to_ecef(lat1, lon1, 1000.0);
  EXPECT_GT(across(ground), 0.0);
  EXPECT_GT(across(raised), across(ground) + 100.0);
  EXPECT_NEAR(distance(raised, s0.pos), distance(ground, s0.pos), 50.0);
  double x0, y0, x1, y1, z;
  latlon_to_proj(meta->projection, 'R', lat0 * kD2R, lon0 * kD2R, 0.0, &x0, &y0, &z);
  latlon_to_proj(meta->projection, 'R', lat1 * kD2R, lon1 * kD2R, 0.0, &x1, &y1, &z);
  EXPECT_NEAR(y1, y0, 1.0);
  // A raised target is seen nearer the track (layover): it sits farther out.
  EXPECT_GT(std::fabs(x1 - x0), 100.0);
  EXPECT_LT(std::fabs(x1 - x0), 5000.0);
}

TEST(PegPoint, PegPixelIsThePegPointAndAxesFollowTheHeading) {
  MetaPtr meta = peg_record(false, 34.2, -118.1, 30.0);
  // Pixel (100, 200) cancels both offsets: the peg point itself.
  double lat, lon;
  ASSERT_EQ(meta_get_latLon(meta.get(), 100.0, 200.0, 0.0, &lat, &lon), 0);
  EXPECT_NEAR(lat, 34.2, 1e-9);
  EXPECT_NEAR(lon, -118.1, 1e-9);

  const vector peg = geodetic_to_ecef(34.2, -118.1, 0.0);
  double north, east;
  // 1000 m along track: along the heading.
  meta_get_latLon(meta.get(), 300.0, 200.0, 0.0, &lat, &lon);
  north_east(34.2, -118.1, peg, geodetic_to_ecef(lat, lon, 0.0), &north, &east);
  EXPECT_NEAR(north, 1000.0 * std::cos(30.0 * kD2R), 0.5);
  EXPECT_NEAR(east, 1000.0 * std::sin(30.0 * kD2R), 0.5);
  // 1000 m cross track: a right angle to the heading.
  meta_get_latLon(meta.get(), 100.0, 400.0, 0.0, &lat, &lon);
  north_east(34.2, -118.1, peg, geodetic_to_ecef(lat, lon, 0.0), &north, &east);
  EXPECT_NEAR(std::hypot(north, east), 1000.0, 0.5);
  EXPECT_NEAR(north * std::cos(30.0 * kD2R) + east * std::sin(30.0 * kD2R), 0.0, 0.5);
  // s, c, h form a right-handed frame with h up: c grows to the left.
  EXPECT_NEAR(east, 1000.0 * std::sin(-60.0 * kD2R), 0.5);

  // A height raises the point along the peg sphere's normal.
  meta_get_latLon(meta.get(), 100.0, 200.0, 250.0, &lat, &lon);
  EXPECT_NEAR(lat, 34.2, 1e-6);
  EXPECT_NEAR(lon, -118.1, 1e-6);
}

TEST(PegPoint, TransformationIsComputedOncePerPegPoint) {
  MetaPtr meta = peg_record(false, 12.345, 67.89, 100.0);
  double lat, lon;
  testing::internal::CaptureStdout();
  meta_get_latLon(meta.get(), 1, 1, 0, &lat, &lon);
  meta_get_latLon(meta.get(), 2, 2, 0, &lat, &lon);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Calculating airsar transformation parameters...\n");
  meta->airsar->head_peg_point = 101.0;
  testing::internal::CaptureStdout();
  meta_get_latLon(meta.get(), 1, 1, 0, &lat, &lon);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Calculating airsar transformation parameters...\n");
}

TEST(PegPoint, UavsarMatchesAirsarQuietlyAndRoundTrips) {
  MetaPtr air = peg_record(false, -3.5, 140.0, 200.0);
  MetaPtr uav = peg_record(true, -3.5, 140.0, 200.0);
  testing::internal::CaptureStdout();
  double lat_a, lon_a, lat_u, lon_u;
  meta_get_latLon(air.get(), 700.0, 900.0, 120.0, &lat_a, &lon_a);
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  meta_get_latLon(uav.get(), 700.0, 900.0, 120.0, &lat_u, &lon_u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_DOUBLE_EQ(lat_u, lat_a);
  EXPECT_DOUBLE_EQ(lon_u, lon_a);

  double line, sample;
  ASSERT_EQ(meta_get_lineSamp(uav.get(), lat_u, lon_u, 120.0, &line, &sample), 0);
  EXPECT_NEAR(line, 700.0, 0.01);
  EXPECT_NEAR(sample, 900.0, 0.01);
}

TEST(PegPointDeathTest, MissingBlocksEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MetaPtr meta = new_record(10, 10);
  double lat, lon;
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        airsar_to_latlon(meta.get(), 1, 1, 0, &lat, &lon);
      },
      ::testing::ExitedWithCode(1), "airsar_to_latlon\\(\\) called with no airsar block!");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        uavsar_to_latlon(meta.get(), 1, 1, 0, &lat, &lon);
      },
      ::testing::ExitedWithCode(1), "uavsar_to_latlon\\(\\) called with no uavsar block!");
}
