// SAR geolocation on the record: slant-range records over a synthetic
// orbit against an independent range/Doppler solver, pixel round trips,
// zero-Doppler time and slant range, corners, per-pixel latitude/longitude
// grids, ALOS reverse polynomials and the ground/slant sample conversions.

#include <gtest/gtest.h>

#include "geo_fixtures.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace geo_test;

namespace {

// The point on the WGS84 ellipsoid at slant range R whose line of sight is
// perpendicular to the earth-fixed satellite velocity, on the right of the
// track: Newton's method on geodetic latitude and longitude.
vector solve_range_zero_doppler(const stateVector &st, double R) {
  // The solver starts from a flat-earth guess and refines it with Newton steps. It shares with the
  // tested code only the orbit state and the slant range, so agreement between the two is real
  // evidence.
  const double rs = std::sqrt(st.pos.x * st.pos.x + st.pos.y * st.pos.y + st.pos.z * st.pos.z);
  const vector r_hat = {st.pos.x / rs, st.pos.y / rs, st.pos.z / rs};
  const double vs = std::sqrt(st.vel.x * st.vel.x + st.vel.y * st.vel.y + st.vel.z * st.vel.z);
  const vector v_hat = {st.vel.x / vs, st.vel.y / vs, st.vel.z / vs};
  // Right of the track: velocity x up.
  const vector right = {v_hat.y * r_hat.z - v_hat.z * r_hat.y,
                        v_hat.z * r_hat.x - v_hat.x * r_hat.z,
                        v_hat.x * r_hat.y - v_hat.y * r_hat.x};
  // Straight down by height and sideways by ground gives a point at range R from the satellite:
  // with R = 850000 and a height of 700000, ground is about 482183. R must be larger than height,
  // otherwise the root is NaN and so is the result.
  const double height = rs - kA;
  const double ground = std::sqrt(R * R - height * height);
  const vector guess = {st.pos.x - r_hat.x * height + right.x * ground,
                        st.pos.y - r_hat.y * height + right.y * ground,
                        st.pos.z - r_hat.z * height + right.z * ground};
  // The geocentric latitude of the guess stands in for the geodetic one. The error does not
  // matter, since the iteration below corrects it. Both angles are kept in degrees, the unit
  // geodetic_to_ecef is given throughout these tests.
  double lat = std::atan2(guess.z, std::hypot(guess.x, guess.y)) / kD2R;
  double lon = std::atan2(guess.y, guess.x) / kD2R;
  // Two conditions fix the point: f1 is the range error in metres, and f2 is the satellite
  // velocity along the line of sight, which vanishes at zero Doppler. Height is held at 0, so
  // latitude and longitude are the only unknowns.
  auto residual = [&](double la, double lo, double *f1, double *f2) {
    const vector t = geodetic_to_ecef(la, lo, 0.0);
    const vector d = {st.pos.x - t.x, st.pos.y - t.y, st.pos.z - t.z};
    const double r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    *f1 = r - R;
    *f2 = (st.vel.x * d.x + st.vel.y * d.y + st.vel.z * d.z) / r; // m/s
  };
  for (int iter = 0; iter < 50; ++iter) {
    double f1, f2, a1, a2, b1, b2;
    // The step for the numerical derivatives is in degrees, about 0.11 m on the ground. That is
    // small against the curvature of the problem and large against rounding in coordinates of
    // millions of metres.
    const double h = 1e-6;
    residual(lat, lon, &f1, &f2);
    residual(lat + h, lon, &a1, &a2);
    residual(lat, lon + h, &b1, &b2);
    // Forward differences fill the 2x2 Jacobian: the first index is the residual (range,
    // velocity), the second the unknown (latitude, longitude).
    const double j11 = (a1 - f1) / h, j12 = (b1 - f1) / h;
    const double j21 = (a2 - f2) / h, j22 = (b2 - f2) / h;
    const double det = j11 * j22 - j12 * j21;
    // Cramer's rule solves J * (dlat, dlon) = (f1, f2), and the solution is then subtracted. The
    // signs of the two numerators belong to this row and column order and must change with it.
    const double dlat = (f1 * j22 - f2 * j12) / det;
    const double dlon = (j11 * f2 - j21 * f1) / det;
    lat -= dlat;
    lon -= dlon;
    // The limit is in degrees and amounts to about a tenth of a micrometre on the ground, far
    // below the 1 m that the comparison with this solver allows.
    if (std::fabs(dlat) + std::fabs(dlon) < 1e-12)
      break;
  }
  return geodetic_to_ecef(lat, lon, 0.0);
}

} // namespace

// Googletest builds a new fixture object for each test, so a test may change the record freely
// without affecting the next one.
class SlantRangeRecord : public ::testing::Test {
protected:
  // The orbit has to stay declared before the record: members are initialised in declaration
  // order, and slant_record takes the orbit as its argument.
  SyntheticOrbit orbit;
  MetaPtr meta = slant_record(orbit);
};

TEST_F(SlantRangeRecord, PixelsMatchAnIndependentRangeDopplerSolution) {
  const std::array<std::array<double, 2>, 5> pixels = {
      {{0.0, 0.0}, {100.0, 200.0}, {500.0, 500.0}, {999.0, 0.0}, {250.5, 999.25}}};
  for (const auto &p : pixels) {
    SCOPED_TRACE("line " + std::to_string(p[0]) + " sample " + std::to_string(p[1]));
    double lat = 0, lon = 0;
    ASSERT_EQ(meta_get_latLon(meta.get(), p[0], p[1], 0.0, &lat, &lon), 0);
    // Line gives time and sample gives slant range, both counted from pixel 0. With the 0.05 s
    // lines and 20 m samples the other tests use, pixel (250.5, 999.25) is at 12.525 s and 849985
    // m, so fractional pixels are covered too.
    const double t = p[0] * meta->sar->azimuth_time_per_pixel;
    const double R = meta->sar->slant_range_first_pixel + p[1] * meta->general->x_pixel_size;
    const vector expected = solve_range_zero_doppler(orbit.at(t), R);
    EXPECT_LT(distance(geodetic_to_ecef(lat, lon, 0.0), expected), 1.0);
  }
}

TEST_F(SlantRangeRecord, HeightMovesThePointUpAlongTheRangeSphere) {
  double lat0, lon0, lat1, lon1;
  ASSERT_EQ(meta_get_latLon(meta.get(), 300, 300, 0.0, &lat0, &lon0), 0);
  ASSERT_EQ(meta_get_latLon(meta.get(), 300, 300, 1000.0, &lat1, &lon1), 0);
  const stateVector st = orbit.at(300 * 0.05);
  const double R = 830000.0 + 300 * 20.0;
  // Both points keep the slant range; the raised one is 1000 m above the
  // ellipsoid.
  EXPECT_NEAR(distance(geodetic_to_ecef(lat1, lon1, 1000.0), st.pos), R, 1.0);
  EXPECT_NEAR(distance(geodetic_to_ecef(lat0, lon0, 0.0), st.pos), R, 1.0);
  // Both points are converted at height 0, so the distance is the horizontal shift alone and the
  // 1000 m of height cannot satisfy the check. At a fixed range a raised point lies further out
  // from the track.
  EXPECT_GT(distance(geodetic_to_ecef(lat1, lon1, 0.0), geodetic_to_ecef(lat0, lon0, 0.0)), 100.0);
}

TEST_F(SlantRangeRecord, LineSampleInvertsLatLonWithinATenthOfAPixel) {
  const std::array<std::array<double, 2>, 4> pixels = {
      {{100.0, 200.0}, {10.0, 990.0}, {900.0, 50.0}, {500.0, 500.0}}};
  for (const auto &p : pixels) {
    // The same height goes into both directions. Inverting with another height would find a
    // different pixel, because height shifts a point in range.
    for (double height : {0.0, 500.0}) {
      SCOPED_TRACE("line " + std::to_string(p[0]) + " sample " + std::to_string(p[1]) + " height " +
                   std::to_string(height));
      double lat, lon, line = -1, sample = -1;
      ASSERT_EQ(meta_get_latLon(meta.get(), p[0], p[1], height, &lat, &lon), 0);
      ASSERT_EQ(meta_get_lineSamp(meta.get(), lat, lon, height, &line, &sample), 0);
      // A hundredth of a pixel is 0.2 m of slant range here.
      EXPECT_NEAR(line, p[0], 0.01);
      EXPECT_NEAR(sample, p[1], 0.01);
    }
  }
}

// One search of the pixel finder, from start pixels near and far from the
// answer; a record whose pixels cannot be located fails it and leaves the
// outputs alone.
TEST_F(SlantRangeRecord, OneSearchFindsThePixelFromAnyStart) {
  double lat, lon;
  ASSERT_EQ(meta_get_latLon(meta.get(), 100.0, 200.0, 0.0, &lat, &lon), 0);
  // The starts are the middle of the image, its first pixel and a direct neighbour of the answer.
  // The search must end at the same pixel from each, so the start can affect only the effort.
  for (const auto &start : std::array<std::array<double, 2>, 3>{{{500, 500}, {0, 0}, {99, 201}}}) {
    SCOPED_TRACE("from " + std::to_string(start[0]) + ", " + std::to_string(start[1]));
    double line = -1, sample = -1;
    ASSERT_EQ(
        meta_get_lineSamp_imp(meta.get(), lat, lon, 0.0, start[0], start[1], 0.2, &line, &sample),
        0);
    EXPECT_NEAR(line, 100.0, 0.01);
    EXPECT_NEAR(sample, 200.0, 0.01);
  }
  // A slant range shorter than the satellite's height reaches no ground.
  meta->sar->slant_range_first_pixel = 1000.0;
  // The -1 values are markers: the failed search has to return 1 and leave them as they are.
  double line = -1, sample = -1;
  EXPECT_EQ(meta_get_lineSamp_imp(meta.get(), lat, lon, 0.0, 500, 500, 0.2, &line, &sample), 1);
  EXPECT_EQ(line, -1);
  EXPECT_EQ(sample, -1);
}

TEST_F(SlantRangeRecord, GroundRangeImageRoundTrip) {
  // As a ground-range image, the record has samples evenly spaced on the ground, so 830000 + 20 *
  // sample no longer gives the slant range. The expected range therefore comes from
  // meta_get_slant, while the time of a line stays line * 0.05.
  meta->sar->image_type = 'G';
  for (const auto &p : std::array<std::array<double, 2>, 3>{{{50, 60}, {500, 900}, {990, 10}}}) {
    double lat, lon, line, sample;
    ASSERT_EQ(meta_get_latLon(meta.get(), p[0], p[1], 0.0, &lat, &lon), 0);
    // The slant range of a ground-range pixel is that of the ground distance
    // from the first pixel.
    const double R = meta_get_slant(meta.get(), p[0], p[1]);
    EXPECT_NEAR(distance(geodetic_to_ecef(lat, lon, 0.0), orbit.at(p[0] * 0.05).pos), R, 1.0);
    ASSERT_EQ(meta_get_lineSamp(meta.get(), lat, lon, 0.0, &line, &sample), 0);
    EXPECT_NEAR(line, p[0], 0.01);
    EXPECT_NEAR(sample, p[1], 0.01);
  }
}

TEST_F(SlantRangeRecord, SquintedPixelsHaveTheirDopplerAndSide) {
  // The Doppler centroid of a pixel, recomputed from the located point with
  // the earth-fixed orbit (-2 v.(S - T) / (lambda R), positive for an
  // approaching target), is the record's own; the point lies on the look
  // side and ahead of the zero-Doppler time for a positive Doppler.
  meta->sar->deskewed = 0;
  // Clearing the deskewed flag matters: a deskewed record reports a Doppler of 0, as
  // TimeSlantDopplerOfADeskewedImage checks, and the centroids set below would have no effect.
  // Both sides are run with both signs to catch sign errors that cancel in a single case.
  for (char side : {'R', 'L'}) {
    for (double f0 : {-2500.0, 1500.0}) {
      SCOPED_TRACE(std::string(1, side) + " " + std::to_string(f0));
      meta->sar->look_direction = side;
      meta->sar->range_doppler_coefficients[0] = f0;
      double lat, lon;
      ASSERT_EQ(meta_get_latLon(meta.get(), 500.0, 500.0, 0.0, &lat, &lon), 0);
      const double t = 500 * 0.05;
      // The satellite state is the one at the pixel's own time, 500 * 0.05 = 25 s, and not at the
      // closest approach to the point. Only at that time does the point show the Doppler f0.
      const stateVector st = orbit.at(t);
      const vector target = geodetic_to_ecef(lat, lon, 0.0);
      const vector d = {st.pos.x - target.x, st.pos.y - target.y, st.pos.z - target.z};
      const double R = distance(st.pos, target);
      EXPECT_NEAR(R, 830000.0 + 500 * 20.0, 0.5);
      const double f =
          -2.0 * (st.vel.x * d.x + st.vel.y * d.y + st.vel.z * d.z) / (meta->sar->wavelength * R);
      EXPECT_NEAR(f, f0, 0.1);
      // Right of the track: (v x S) . (S - T) is negative.
      const double across = (st.vel.y * st.pos.z - st.vel.z * st.pos.y) * d.x +
                            (st.vel.z * st.pos.x - st.vel.x * st.pos.z) * d.y +
                            (st.vel.x * st.pos.y - st.vel.y * st.pos.x) * d.z;
      EXPECT_EQ(across < 0.0, side == 'R');
      double zero_time, slant;
      latLon2timeSlant(meta.get(), lat, lon, &zero_time, &slant, nullptr);
      // A positive Doppler means the satellite is still approaching the point at 25 s, so its
      // zero-Doppler time comes later; for a negative one it has already passed.
      EXPECT_EQ(zero_time > t, f0 > 0.0);

      double line, sample;
      // The inverse must allow for the squint as well. Zero-Doppler time alone would give a line
      // other than 500.
      ASSERT_EQ(meta_get_lineSamp(meta.get(), lat, lon, 0.0, &line, &sample), 0);
      EXPECT_NEAR(line, 500.0, 0.01);
      EXPECT_NEAR(sample, 500.0, 0.01);
    }
  }
}

TEST_F(SlantRangeRecord, LatLonToTimeSlantFindsZeroDoppler) {
  double lat, lon;
  ASSERT_EQ(meta_get_latLon(meta.get(), 400.0, 600.0, 0.0, &lat, &lon), 0);
  // The Doppler starts at 1e9 so that an output that is never written fails the 1 Hz check below.
  double time = 0, slant = 0, doppler = 1e9;
  latLon2timeSlant(meta.get(), lat, lon, &time, &slant, &doppler);
  // A deviation of 1e-4 s is 0.002 of a line at 0.05 s per line.
  EXPECT_NEAR(time, 400 * 0.05, 1e-4);
  EXPECT_NEAR(slant, 830000.0 + 600 * 20.0, 0.5);
  // Satellite and target velocity in one frame: about 0 Hz, not the ~10 kHz
  // of an earth-fixed velocity against an inertial one.
  EXPECT_LT(std::fabs(doppler), 1.0);

  // The Doppler pointer is optional, and passing null must not change the other two results.
  double t2, r2;
  latLon2timeSlant(meta.get(), lat, lon, &t2, &r2, nullptr);
  EXPECT_DOUBLE_EQ(t2, time);
  EXPECT_DOUBLE_EQ(r2, slant);
}

TEST_F(SlantRangeRecord, TimeSlantDopplerOfADeskewedImage) {
  // The marker 123 shows that the zero expected below is really written and not just left over.
  double time, slant, doppler = 123.0;
  meta_get_timeSlantDop(meta.get(), 20.0, 30.0, &time, &slant, &doppler);
  EXPECT_DOUBLE_EQ(time, 20.0 * 0.05);
  EXPECT_DOUBLE_EQ(slant, 830000.0 + 30.0 * 20.0);
  EXPECT_EQ(doppler, 0.0);

  // The reverse: time, slant range and Doppler back to the same point.
  double lat, lon, lat2, lon2;
  ASSERT_EQ(meta_get_latLon(meta.get(), 20.0, 30.0, 0.0, &lat, &lon), 0);
  // EXPECT_DOUBLE_EQ allows only 4 units in the last place, so the route through time and slant
  // range has to agree with the pixel route down to rounding, not merely to some ground tolerance.
  ASSERT_EQ(meta_timeSlantDop2latLon(meta.get(), time, slant, 0.0, 0.0, &lat2, &lon2), 0);
  EXPECT_DOUBLE_EQ(lat2, lat);
  EXPECT_DOUBLE_EQ(lon2, lon);
}

TEST_F(SlantRangeRecord, UnreachableRangeIsAFailedGeolocation) {
  double lat = 7.0, lon = 8.0;
  // A slant range shorter than the satellite height never meets the earth.
  EXPECT_NE(meta_timeSlantDop2latLon(meta.get(), 1.0, 100000.0, 0.0, 0.0, &lat, &lon), 0);
  EXPECT_EQ(lat, 7.0);
  EXPECT_EQ(lon, 8.0);
}

TEST_F(SlantRangeRecord, CornerCoordinatesCreateTheLocationBlock) {
  // The block must be absent at first for the test to show its creation. The returned pointer is
  // the record's own block, not a copy, so the caller must not free it separately.
  ASSERT_EQ(meta->location, nullptr);
  meta_location *loc = meta_get_corner_coords(meta.get());
  ASSERT_NE(loc, nullptr);
  EXPECT_EQ(loc, meta->location);
  double lat, lon;
  meta_get_latLon(meta.get(), 1000.0, 1000.0, 0.0, &lat, &lon);
  EXPECT_DOUBLE_EQ(loc->lat_end_far_range, lat);
  EXPECT_DOUBLE_EQ(loc->lon_end_far_range, lon);
  meta_get_latLon(meta.get(), 0.0, 0.0, 0.0, &lat, &lon);
  EXPECT_DOUBLE_EQ(loc->lat_start_near_range, lat);

  double lat_min, lat_max, lon_min, lon_max;
  meta_get_bounding_box(meta.get(), &lat_min, &lat_max, &lon_min, &lon_max);
  EXPECT_LT(lat_min, lat_max);
  EXPECT_LT(lon_min, lon_max);
  EXPECT_LE(lat_min, loc->lat_start_near_range);
  EXPECT_GE(lat_max, loc->lat_start_near_range);
}

TEST(SarGeolocation, ToleranceIsAProcessSetting) {
  const double before = meta_get_lineSamp_tolerance();
  EXPECT_DOUBLE_EQ(before, 0.2);
  meta_set_lineSamp_tolerance(0.5);
  EXPECT_DOUBLE_EQ(meta_get_lineSamp_tolerance(), 0.5);
  // The tolerance is shared by the whole process. Without this line, later tests in the same run
  // would search with 0.5, and a repeated run would fail the check of the 0.2 default.
  meta_set_lineSamp_tolerance(before);
}

// ---- corner interpolation ----------------------------------------------------------------

// A location block missing its start corners places no pixel: the query
// fails instead of giving a non-finite position with success.
TEST(CornerInterpolation, UnsetCornersGiveNoPosition) {
  MetaPtr meta = new_record(64, 64);
  meta->general->center_latitude = 64.5;
  meta->general->center_longitude = -147.5;
  meta->location = meta_location_init();
  meta_location *loc = meta->location;
  loc->lat_end_near_range = 64.45;
  loc->lon_end_near_range = -147.6;
  loc->lat_end_far_range = 64.45;
  loc->lon_end_far_range = -147.4;
  for (const double line : {0.0, 32.0, 63.0}) {
    double lat = 0.0, lon = 0.0;
    EXPECT_NE(meta_get_latLon(meta.get(), line, 10.0, 0.0, &lat, &lon), 0) << line;
  }
}

TEST(CornerInterpolation, CornersAndRoundTrip) {
  MetaPtr meta = new_record(1000, 800);
  meta->general->center_longitude = -47.5;
  meta->location = meta_location_init();
  meta_location *loc = meta->location;
  // A scene south of the equator.
  loc->lat_start_near_range = -10.0;
  loc->lon_start_near_range = -48.0;
  loc->lat_start_far_range = -10.1;
  loc->lon_start_far_range = -47.0;
  loc->lat_end_near_range = -11.0;
  loc->lon_end_near_range = -48.2;
  loc->lat_end_far_range = -11.1;
  loc->lon_end_far_range = -47.2;

  const std::array<std::array<double, 4>, 4> corners = {{{0, 0, -10.0, -48.0},
                                                         {0, 800, -10.1, -47.0},
                                                         {1000, 0, -11.0, -48.2},
                                                         {1000, 800, -11.1, -47.2}}};
  for (const auto &c : corners) {
    double lat, lon;
    ASSERT_EQ(meta_get_latLon(meta.get(), c[0], c[1], 0.0, &lat, &lon), 0);
    EXPECT_NEAR(lat, c[2], 1e-9);
    EXPECT_NEAR(lon, c[3], 1e-9);
  }
  double lat, lon;
  ASSERT_EQ(meta_get_latLon(meta.get(), 500, 400, 0.0, &lat, &lon), 0);
  // The mean of the four corner latitudes is -10.55. The check asks only that the middle lies
  // between the extremes; the precise demand is the round trip below.
  EXPECT_LT(lat, -10.0);
  EXPECT_GT(lat, -11.1);

  double line, sample;
  ASSERT_EQ(meta_get_lineSamp(meta.get(), lat, lon, 0.0, &line, &sample), 0);
  EXPECT_NEAR(line, 500.0, 0.1);
  EXPECT_NEAR(sample, 400.0, 0.1);
}

// ---- per-pixel latitude/longitude grids -----------------------------------------------------

namespace {

// A slightly rotated grid: about 0.002 degrees per pixel.
MetaPtr latlon_grid_record(int lines, int samples) {
  MetaPtr meta = new_record(lines, samples);
  // The size corresponds to the 0.002 degree spacing at 108000 m per degree, which makes 216 m. It
  // should follow any change of the spacing below, except where a test sets a mismatch on purpose.
  meta->general->x_pixel_size = 0.002 * 108000.0;
  meta->latlon = meta_latlon_init(lines, samples);
  for (int l = 0; l < lines; ++l)
    for (int s = 0; s < samples; ++s) {
      // The arrays are stored line by line. The cast comes before the multiplication so that the
      // product is formed in size_t and not in int.
      const std::size_t i = static_cast<std::size_t>(l) * samples + s;
      // Pixel (150, 125) gets latitude 60 - 0.3 + 0.0375 = 59.7375 and longitude 10 + 0.25 + 0.03
      // = 10.28. A float near 60 resolves about 0.000004 degrees, far finer than the pixel
      // spacing, so neighbours stay distinct.
      meta->latlon->lat[i] = static_cast<float>(60.0 - 0.002 * l + 0.0003 * s);
      meta->latlon->lon[i] = static_cast<float>(10.0 + 0.002 * s + 0.0002 * l);
    }
  return meta;
}

} // namespace

TEST(LatLonGrid, LineSampleFindsWholePixels) {
  MetaPtr meta = latlon_grid_record(300, 250);
  const std::array<std::array<int, 2>, 6> pixels = {
      {{0, 0}, {150, 125}, {299, 249}, {17, 230}, {280, 3}, {120, 249}}};
  for (const auto &p : pixels) {
    SCOPED_TRACE("line " + std::to_string(p[0]) + " sample " + std::to_string(p[1]));
    double lat, lon;
    ASSERT_EQ(meta_get_latLon(meta.get(), p[0], p[1], 0.0, &lat, &lon), 0);
    // A point a third of a pixel off the pixel centre.
    lat += 0.0006;
    double line = -1, sample = -1;
    ASSERT_EQ(meta_get_lineSamp(meta.get(), lat, lon, 0.0, &line, &sample), 0);
    // The offset of 0.0006 degrees is 0.3 of the line spacing, so the original pixel is still the
    // nearest. Grid lookups return whole pixels, which is why the comparison is exact.
    EXPECT_EQ(line, p[0]);
    EXPECT_EQ(sample, p[1]);
  }
}

TEST(LatLonGrid, PointOutsideTheGridTakesTheNearestPixel) {
  MetaPtr meta = latlon_grid_record(64, 64);
  double line = -1, sample = -1;
  // Far north-west of the grid: the whole-grid scan returns the nearest pixel.
  ASSERT_EQ(meta_get_lineSamp(meta.get(), 61.0, 9.0, 0.0, &line, &sample), 0);
  EXPECT_EQ(line, 0.0);
  EXPECT_EQ(sample, 0.0);
}

TEST(LatLonGrid, PixelsOutsideTheArraysTakeTheEdgeAndCornersStayInside) {
  MetaPtr meta = latlon_grid_record(20, 30);
  double lat, lon;
  // The far corners ask for pixel (line_count, sample_count): the last pixel.
  meta_location *loc = meta_get_corner_coords(meta.get());
  EXPECT_FLOAT_EQ(static_cast<float>(loc->lat_end_far_range), meta->latlon->lat[20 * 30 - 1]);
  EXPECT_FLOAT_EQ(static_cast<float>(loc->lon_end_far_range), meta->latlon->lon[20 * 30 - 1]);
  // Each index is clamped separately: line -5 becomes 0 and sample 100 becomes 29, which is
  // element 29 of the arrays.
  ASSERT_EQ(meta_get_latLon(meta.get(), -5.0, 100.0, 0.0, &lat, &lon), 0);
  EXPECT_FLOAT_EQ(static_cast<float>(lat), meta->latlon->lat[29]);
  // NaN has no nearest edge to clamp to, so it must be reported as a failure.
  EXPECT_NE(meta_get_latLon(meta.get(), NAN, 1.0, 0.0, &lat, &lon), 0);
}

TEST(LatLonGrid, PixelSizeThatDoesNotFitTheGridStillFindsThePixel) {
  MetaPtr meta = latlon_grid_record(200, 200);
  // A pixel size 100 times too small makes every narrowing overshoot.
  meta->general->x_pixel_size = 0.00002 * 108000.0;
  double lat, lon, line, sample;
  meta_get_latLon(meta.get(), 77, 133, 0.0, &lat, &lon);
  // The pixel size may guide the lookup but must not decide its answer: with 2.16 m instead of 216
  // m the exact pixel is still required.
  ASSERT_EQ(meta_get_lineSamp(meta.get(), lat, lon, 0.0, &line, &sample), 0);
  EXPECT_EQ(line, 77.0);
  EXPECT_EQ(sample, 133.0);
}

// ---- ALOS transform blocks ----------------------------------------------------------------------

namespace {

// Forward: lat = 35 + 0.0001 * sample, lon = 139 + 0.0002 * line (25
// coefficients about the origin), reverse the exact inverse.
MetaPtr alos_record() {
  MetaPtr meta = new_record(1000, 1000);
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "ALOS");
  std::snprintf(meta->general->sensor_name, sizeof meta->general->sensor_name, "SAR");
  meta->sar = meta_sar_init();
  meta->sar->image_type = 'S';
  meta->transform = meta_transform_init();
  meta_transform *t = meta->transform;
  // The type has to agree with image type 'S' above. SlantImageWithGroundTransform changes it and
  // expects the process to end.
  std::snprintf(t->type, sizeof t->type, "slant");
  t->parameter_count = 25;
  for (int i = 0; i < 25; ++i)
    t->x[i] = t->y[i] = t->l[i] = t->s[i] = 0.0;
  t->origin_pixel = 0.0;
  t->origin_line = 0.0;
  // In this 25-term form x gives the latitude and y the longitude. The term f^i g^j sits at index
  // 24 - 5i - j in the slots used here: 24 is the constant, 19 is f and 23 is g.
  t->x[24] = 35.0;
  t->x[19] = 0.0001; // f^1 g^0
  t->y[24] = 139.0;
  t->y[23] = 0.0002; // f^0 g^1
  t->origin_lat = 35.0;
  t->origin_lon = 139.0;
  t->l[19] = 1.0 / 0.0001; // sample from Y = lat - origin_lat
  t->s[23] = 1.0 / 0.0002; // line from X = lon - origin_lon
  return meta;
}

} // namespace

TEST(AlosTransform, ReverseTransformIsChosenOnceAndInvertsTheForward) {
  MetaPtr meta = alos_record();
  double lat, lon;
  ASSERT_EQ(meta_get_latLon(meta.get(), 300.0, 700.0, 0.0, &lat, &lon), 0);
  EXPECT_NEAR(lat, 35.0 + 0.0001 * 700.0, 1e-12);
  EXPECT_NEAR(lon, 139.0 + 0.0002 * 300.0, 1e-12);

  double line, sample;
  testing::internal::CaptureStdout();
  ASSERT_EQ(meta_get_lineSamp(meta.get(), lat, lon, 0.0, &line, &sample), 0);
  ASSERT_EQ(meta_get_lineSamp(meta.get(), lat, lon, 0.0, &line, &sample), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // Two calls must print the message once. The choice is stored in use_reverse_transform on the
  // first call and reused afterwards, so the lookup writes to the record.
  EXPECT_EQ(out, "PALSAR -- Using reverse transform block.\n");
  EXPECT_EQ(meta->transform->use_reverse_transform, 1);
  EXPECT_NEAR(line, 300.0, 1e-6);
  EXPECT_NEAR(sample, 700.0, 1e-6);
}

TEST(AlosTransform, HeightCorrectionWithASubunitySampleScaling) {
  MetaPtr meta = alos_record();
  meta_general *g = meta->general;
  g->x_pixel_size = 10.0;
  g->orbit_direction = 'D';
  g->sample_scaling = 0.5; // truncates to 0: never a divisor
  meta_sar *sar = meta->sar;
  sar->slant_range_first_pixel = 850000.0;
  sar->slant_shift = 0.0;
  sar->earth_radius = 6371000.0;
  sar->satellite_height = 7071000.0;
  double line, sample, line0, sample0;
  // The output is captured only to keep the message about the chosen transform out of the test
  // log; its text is discarded.
  testing::internal::CaptureStdout();
  ASSERT_EQ(meta_get_lineSamp(meta.get(), 35.05, 139.06, 0.0, &line0, &sample0), 0);
  ASSERT_EQ(meta_get_lineSamp(meta.get(), 35.05, 139.06, 800.0, &line, &sample), 0);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(std::isfinite(sample));
  // Height acts across the track only, so the line must be exactly the same with and without it.
  EXPECT_EQ(line, line0);
  // Descending: a raised point moves to a larger sample.
  EXPECT_GT(sample, sample0);
  EXPECT_LT(sample - sample0, 1000.0);
}

TEST(AlosTransform, OtherSensorsUseTheIterativeSearch) {
  MetaPtr meta = alos_record();
  // Only the sensor changes. The valid reverse coefficients stay in the record, so the message and
  // the flag below show that the sensor decides, not the presence of coefficients.
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "OTHER");
  double lat, lon, line, sample;
  meta_get_latLon(meta.get(), 420.0, 80.0, 0.0, &lat, &lon);
  testing::internal::CaptureStdout();
  ASSERT_EQ(meta_get_lineSamp(meta.get(), lat, lon, 0.0, &line, &sample), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Not PALSAR -- Using iterative reverse transform.\n");
  EXPECT_EQ(meta->transform->use_reverse_transform, 0);
  // The tolerance is wider than the 1e-6 of the reverse polynomials because a search stops once it
  // is close enough.
  EXPECT_NEAR(line, 420.0, 0.1);
  EXPECT_NEAR(sample, 80.0, 0.1);
}

TEST(AlosTransform, ForwardPolynomialsOfFourAndTenTerms) {
  MetaPtr meta = alos_record();
  meta_transform *t = meta->transform;
  for (int i = 0; i < 25; ++i)
    t->x[i] = t->y[i] = 0.0;
  // Counts 4 and 10 count pixels from 1.
  t->parameter_count = 4;
  // The roles differ from the 25-term form: here y gives the latitude and x the longitude.
  // Counting from 1 turns the arguments 3 and 1 into X = 4 and Y = 2, so the latitude is 10 + 1 +
  // 1 = 12 and the longitude 20 + 0.001 * 8 = 20.008.
  t->y[0] = 10.0;
  t->y[1] = 0.5;  // Y
  t->y[2] = 0.25; // X
  t->x[0] = 20.0;
  t->x[3] = 0.001; // X*Y
  double lat, lon, h;
  alos_to_latlon(meta.get(), 3.0, 1.0, 0.0, &lat, &lon, &h);
  EXPECT_DOUBLE_EQ(lat, 10.0 + 0.5 * 2.0 + 0.25 * 4.0);
  EXPECT_DOUBLE_EQ(lon, 20.0 + 0.001 * 8.0);

  t->parameter_count = 10;
  for (int i = 0; i < 10; ++i)
    t->y[i] = t->x[i] = 0.0;
  // The term order changes with the count: index 1 is X among ten terms but Y among four. With X =
  // 4 and Y = 2 the latitude is 4 + 2^3 = 12 and the longitude 4^2 = 16.
  t->y[1] = 1.0; // X
  t->y[9] = 1.0; // Y^3
  t->x[4] = 1.0; // X^2
  alos_to_latlon(meta.get(), 3.0, 1.0, 0.0, &lat, &lon, &h);
  EXPECT_DOUBLE_EQ(lat, 4.0 + 8.0);
  EXPECT_DOUBLE_EQ(lon, 16.0);
}

// ---- ground/slant range sample conversion ----------------------------------------------------

TEST(GroundSlant, ConversionsInvertEachOtherAndFollowTheLawOfCosines) {
  MetaPtr meta = new_record(100, 2000);
  meta->general->x_pixel_size = 12.5;
  meta->sar = meta_sar_init();
  meta->sar->image_type = 'G';
  // This height is measured from the centre of the earth, not from the ground: it is one side of
  // the triangle that the law of cosines is applied to below.
  meta->sar->satellite_height = 7078137.0;
  meta->sar->earth_radius = 6371000.0;
  meta->sar->slant_range_first_pixel = 850000.0;
  meta->sar->slant_shift = 0.0;
  meta->transform = meta_transform_init();
  // The two sizes differ on purpose, since equal ones would hide a conversion that mixes them up.
  meta->transform->source_pixel_size = 10.0; // slant
  meta->transform->target_pixel_size = 12.5; // ground

  const double h = 7078137.0, er = 6371000.0, r0 = 850000.0;
  // phi0 is the angle at the earth's centre between the satellite and the first pixel. Ground
  // sample 777 lies 9712.5 m further along the surface, which adds 9712.5 / 6371000, about
  // 0.001524 rad.
  const double phi0 = std::acos((h * h + er * er - r0 * r0) / (2 * h * er));
  for (double ground : {0.0, 1.0, 777.0, 1999.0}) {
    const double slant = map_gr2sr(meta.get(), 50.0, ground);
    const double phi = phi0 + ground * 12.5 / er;
    const double R = std::sqrt(h * h + er * er - 2 * h * er * std::cos(phi));
    // Slant samples count from the first pixel in steps of 10 m, so ground sample 0 must map to
    // slant sample 0.
    EXPECT_NEAR(slant, (R - r0) / 10.0, 1e-6);
    EXPECT_NEAR(map_slant_to_ground(meta.get(), 50.0, slant), ground, 1e-6);
  }
}

// ---- fatal paths ------------------------------------------------------------------------------

class GeolocationDeathTest : public ::testing::Test {
protected:
  // In the threadsafe style the child process runs the test again from its beginning up to the
  // EXPECT_EXIT, so the setup before it must be repeatable. Googletest restores its flags after
  // each test, hence the setting in SetUp.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(GeolocationDeathTest, RecordWithoutGeometryEndsTheProcess) {
  MetaPtr meta = new_record(10, 10);
  std::snprintf(meta->general->basename, sizeof meta->general->basename, "lonely");
  double lat, lon;
  // The pattern is matched against the child's stderr only, so stdout is pointed at stderr to
  // catch a message printed on either. Flushing first keeps earlier buffered text out of the
  // match. The redirection happens in the child and leaves the test process alone.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        meta_get_latLon(meta.get(), 1, 1, 0, &lat, &lon);
      },
      ::testing::ExitedWithCode(1),
      "Couldn't figure out what kind of image this is: the metadata of lonely hold no map "
      "projection, SAR geometry, transform or location block that places its pixels on the "
      "ground.");
}

// A record without a base name (unset, "???") is not named by its marker.
TEST_F(GeolocationDeathTest, RecordWithoutGeometryOrNameSaysTheImage) {
  MetaPtr meta = new_record(10, 10);
  // This guards the premise: if new_record ever set a name, the test would no longer reach the
  // wording for a nameless record.
  ASSERT_STREQ(meta->general->basename, "???");
  double lat, lon;
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        meta_get_latLon(meta.get(), 1, 1, 0, &lat, &lon);
      },
      ::testing::ExitedWithCode(1), "the metadata of the image hold no map projection");
}

// The ground/slant conversions scale by the transform block of ALOS records:
// on any other record (a TerraSAR-X product, say) they refuse, naming it.
TEST_F(GeolocationDeathTest, GroundSlantConversionsWithoutTransformBlockEndTheProcess) {
  MetaPtr meta = new_record(100, 2000);
  std::snprintf(meta->general->basename, sizeof meta->general->basename, "tsx_scene");
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "TSX-1");
  meta->sar = meta_sar_init();
  meta->sar->image_type = 'G';
  // The pointer type makes both conversions run through the same check, and the text beside each
  // one is the part of the message that must name its direction.
  const struct {
    double (*convert)(const meta_parameters *, double, double);
    const char *conversion;
  } cases[] = {{map_gr2sr, "ground range to slant range"},
               {map_slant_to_ground, "slant range to ground range"}};
  // Every pass starts its own child, so the exit in the first case does not keep the second from
  // running. The parentheses around the sensor are escaped because the expected text is a regular
  // expression.
  for (const auto &c : cases)
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          c.convert(meta.get(), 1.0, 1.0);
        },
        ::testing::ExitedWithCode(1),
        std::string("Cannot convert ") + c.conversion +
            " for the product tsx_scene \\(TSX-1\\): its metadata has no transform block")
        << c.conversion;
}

TEST_F(GeolocationDeathTest, SlantImageWithGroundTransformEndsTheProcess) {
  MetaPtr meta = alos_record();
  std::snprintf(meta->transform->type, sizeof meta->transform->type, "GROUND");
  double lat, lon;
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        meta_get_latLon(meta.get(), 1, 1, 0, &lat, &lon);
      },
      ::testing::ExitedWithCode(1), "ground transform block with a slant range image");
}

TEST_F(GeolocationDeathTest, InvalidImageTypeInTimeSlantDoppler) {
  SyntheticOrbit orbit;
  MetaPtr meta = slant_record(orbit);
  // The records in these tests use 'S' and 'G'; a letter outside the known types must stop the
  // process instead of being treated as one of them.
  meta->sar->image_type = 'X';
  double t, r;
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        meta_get_timeSlantDop(meta.get(), 1, 1, &t, &r, nullptr);
      },
      ::testing::ExitedWithCode(1),
      "The metadata gives the SAR image type 'X': the SAR geometry of the image cannot be "
      "computed");
}

TEST_F(GeolocationDeathTest, AlosTransformWithAnUnsupportedCountFailsInOrder) {
  MetaPtr meta = alos_record();
  // The tests above use 4, 10 and 25 terms; 7 is none of these.
  meta->transform->parameter_count = 7;
  double lat, lon, h;
  // ExitedWithCode(1) requires an ordinary exit, so a crash by signal would fail the test even if
  // the message had been printed first.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        alos_to_latlon(meta.get(), 1, 1, 0, &lat, &lon, &h);
      },
      ::testing::ExitedWithCode(1), "unsupported number of transform parameters \\(7\\)");
}
