// Range-Doppler geolocation engine: closed-form geometry on a sphere and
// WGS84 targets from an independent solver (tests/data/rd_geolocate/
// rd_reference.py: Newton iteration on the surface point for range and
// Doppler, computed once and pasted here).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

#include "qor_meta.h"

namespace {

constexpr double kSphere = 6371000.0;
constexpr double kOrbit = kSphere + 700000.0;
constexpr double kSpeed = 7500.0;
constexpr double kLambda = 0.0565646;

stateVector sv(double x, double y, double z, double vx, double vy, double vz) {
  stateVector s;
  s.pos = {x, y, z};
  s.vel = {vx, vy, vz};
  return s;
}

// Satellite over (0, 0) moving east on a circular orbit around a
// non-rotating sphere.
geolocate_context *sphere_context(char side = 'R') {
  stateVector s = sv(kOrbit, 0, 0, 0, kSpeed, 0);
  geolocate_context *g = init_geolocate(&s);
  g->re = g->rp = g->local_radius = kSphere;
  g->earth_rotation = 0.0;
  g->side = side;
  return g;
}

// Look angle at which a beam turned by `yaw` reaches the sphere at range R.
double sphere_look(double R, double yaw) {
  return std::acos((kOrbit * kOrbit + R * R - kSphere * kSphere) /
                   (2 * kOrbit * R * std::cos(yaw)));
}

TEST(RangeDopplerSphere, LookRangeAndZeroDoppler) {
  geolocate_context *g = sphere_context();
  const double R = 850000.0;
  double look = -1;
  ASSERT_EQ(getLook(g, R, 0.0, &look), 0);
  EXPECT_NEAR(look, sphere_look(R, 0), 1e-9);
  EXPECT_NEAR(calcRange(g, look, 0.0), R, 0.1);

  double fd = 1, fdot = 0;
  vector target, relVel;
  EXPECT_EQ(getDoppler(g, look, 0.0, &fd, &fdot, &target, &relVel), 0);
  EXPECT_NEAR(fd, 0.0, 1e-9);
  // Doppler rate -2 v_eff^2 / (lambda R) with v_eff^2 = v^2 - R cos(look) GM / h^2
  // (the satellite's fall towards the centre), GM of the engine.
  double gm = 3.986005e14;
  EXPECT_NEAR(
      fdot, -2.0 / (kLambda * R) * (kSpeed * kSpeed - R * std::cos(look) * gm / (kOrbit * kOrbit)),
      1e-9);

  double yaw = 1;
  EXPECT_EQ(getLookYaw(g, R, 0.0, &look, &yaw), 0);
  EXPECT_EQ(yaw, 0.0);

  // The ground point: south of the eastward track at the central angle.
  double lat, lon, radius;
  ASSERT_EQ(getLoc(g, R, 0.0, &lat, &lon, &radius), 0);
  double central = std::asin(R * std::sin(sphere_look(R, 0)) / kSphere);
  EXPECT_NEAR(lat, -central, 1e-7);
  EXPECT_NEAR(lon, 0.0, 1e-12);
  EXPECT_NEAR(radius, kSphere, 0.1);
  free_geolocate(g);
}

TEST(RangeDopplerSphere, NonZeroDopplerAndLeftLooking) {
  const double R = 850000.0;
  for (double f : {-1500.0, 2200.0}) {
    SCOPED_TRACE(f);
    geolocate_context *g = sphere_context();
    // Closed form: fd = 2 v sin(yaw) / lambda (positive when the beam is
    // turned forward, towards approaching targets).
    double yaw_exact = std::asin(f * kLambda / (2 * kSpeed));
    double look_exact = sphere_look(R, yaw_exact);
    double look, yaw;
    ASSERT_EQ(getLookYaw(g, R, f, &look, &yaw), 0);
    EXPECT_NEAR(yaw, yaw_exact, 0.2 / R);
    EXPECT_NEAR(look, look_exact, 1e-6);
    EXPECT_NEAR(yaw2doppler(g, R, yaw_exact * 180 / M_PI), f, 1e-6);

    double lat, lon, radius;
    ASSERT_EQ(getLoc(g, R, f, &lat, &lon, &radius), 0);
    double ct = std::cos(yaw_exact);
    double tx = kOrbit - R * std::cos(look_exact) * ct, ty = R * std::sin(yaw_exact),
           tz = -R * std::sin(look_exact) * ct;
    EXPECT_NEAR(lat, std::asin(tz / kSphere), 1e-7);
    EXPECT_NEAR(lon, std::atan2(ty, tx), 1e-7);
    free_geolocate(g);
  }

  geolocate_context *g = sphere_context('L');
  double look, yaw, lat, lon, radius;
  ASSERT_EQ(getLookYaw(g, R, 0.0, &look, &yaw), 0);
  EXPECT_NEAR(look, -sphere_look(R, 0), 1e-9);
  ASSERT_EQ(getLoc(g, R, 0.0, &lat, &lon, &radius), 0);
  EXPECT_GT(lat, 0.0); // north of the eastward track
  free_geolocate(g);
}

TEST(RangeDopplerSphere, UnreachableGeometryIsAStatus) {
  geolocate_context *g = sphere_context();
  double look = 42;
  testing::internal::CaptureStdout();
  EXPECT_EQ(getLook(g, 700000.0 - 451.0, 0.0, &look), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("getLook(): Range vector does not reach earth!"), std::string::npos);
  EXPECT_EQ(look, 42);
  EXPECT_EQ(calcRange(g, 1.5, 0.0), -1.0); // the beam passes the sphere

  double lat = 7, lon = 8, radius = 9;
  testing::internal::CaptureStdout();
  EXPECT_EQ(getLoc(g, 1000.0, 0.0, &lat, &lon, &radius), 1);
  // The look cannot be found: yaw2doppler says NaN instead of guessing.
  EXPECT_TRUE(std::isnan(yaw2doppler(g, 1000.0, 2.0)));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(lat, 7);
  EXPECT_EQ(lon, 8);
  free_geolocate(g);
}

// Satellite state (inertial, earth-rotation velocity included) from the
// reference script: 700 km above 35N 100W heading 10 degrees west of north.
const stateVector kSat = sv(-1006824.357782438, -5709984.675839819, 4059852.596464484,
                            -126.895543744, 4295.519558909, 6009.969266631);

TEST(RangeDopplerWgs84, TargetsAgreeWithIndependentSolver) {
  struct {
    double R, f, latc, lon, radius;
  } cases[] = {
      {850000.0, 0.0, 0.621362116260, -1.660244761500, 6370865.7706},
      {850000.0, -1234.5, 0.620741742633, -1.660148710159, 6370878.3472},
  };
  geolocate_context *g = init_geolocate(&kSat);
  for (auto &c : cases) {
    SCOPED_TRACE(c.f);
    double lat, lon, radius;
    ASSERT_EQ(getLoc(g, c.R, c.f, &lat, &lon, &radius), 0);
    // About 0.3 m on the ground: the engine stops within 0.1 m of range
    // and 0.1 m of along-track step.
    EXPECT_NEAR(lat, c.latc, 5e-8);
    EXPECT_NEAR(lon, c.lon, 5e-8);
    EXPECT_NEAR(radius, c.radius, 0.3);
  }
  free_geolocate(g);
}

TEST(RangeDopplerWgs84, LatLongFromTheRecordWithHeight) {
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  meta->sar->image_type = 'S';
  meta->sar->look_direction = 'R';
  meta->sar->wavelength = kLambda;
  struct {
    double R, f, h, latd, lond;
  } cases[] = {
      {850000.0, 0.0, 0.0, 35.7837846024, -95.1250177927},
      {900000.0, 2500.0, 1500.0, 35.9496544145, -94.2305246520},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.h);
    double lat, lon, radius;
    ASSERT_EQ(getLatLongMeta(kSat, meta, c.R, c.f, c.h, &lat, &lon, &radius), 0);
    EXPECT_NEAR(lat, c.latd, 3e-6);
    EXPECT_NEAR(lon, c.lond, 3e-6);
  }
  meta_free(meta);
}

TEST(RangeDopplerFatal, PseudoProjectedRecordIsAnAssertion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  meta->projection = meta_projection_init();
  meta->projection->type = LAT_LONG_PSEUDO_PROJECTION;
  double lat, lon, radius;
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        getLatLongMeta(kSat, meta, 850000.0, 0.0, 0.0, &lat, &lon, &radius);
      },
      ::testing::ExitedWithCode(1),
      "meta->projection == NULL \\|\\| meta->projection->type != LAT_LONG_PSEUDO_PROJECTION");
  meta_free(meta);
}

} // namespace
