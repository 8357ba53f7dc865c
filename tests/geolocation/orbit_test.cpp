// State vectors and orbits. The propagation references come from
// tests/data/orbit/j2_reference.py: datetime for the calendar, the same
// hour-angle formula and frame rotation, and a fixed-step RK4 (0.01 s) of
// the same central-gravity + J2 equations, computed once and pasted here.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "qor_meta.h"

namespace {

constexpr double kT1 = 3382092129.0; // 2007-03-05 14:02:09 in seconds since 1900

stateVector sv(double x, double y, double z, double vx, double vy, double vz) {
  stateVector s;
  s.pos = {x, y, z};
  s.vel = {vx, vy, vz};
  return s;
}

void expect_state_near(const stateVector &a, const stateVector &b, double pos_tol, double vel_tol) {
  EXPECT_NEAR(a.pos.x, b.pos.x, pos_tol);
  EXPECT_NEAR(a.pos.y, b.pos.y, pos_tol);
  EXPECT_NEAR(a.pos.z, b.pos.z, pos_tol);
  EXPECT_NEAR(a.vel.x, b.vel.x, vel_tol);
  EXPECT_NEAR(a.vel.y, b.vel.y, vel_tol);
  EXPECT_NEAR(a.vel.z, b.vel.z, vel_tol);
}

const stateVector kS0 = sv(-2000000.0, 4500000.0, 5000000.0, -5123.45, -4321.0, 1846.7);

TEST(Vectors, ByValueOperations) {
  vector a = vecNew(1, 2, 3), b = vecNew(-4, 5, 0.5), c;
  vecCross(a, b, &c);
  EXPECT_DOUBLE_EQ(c.x, 2 * 0.5 - 3 * 5);
  EXPECT_DOUBLE_EQ(c.y, 3 * -4 - 1 * 0.5);
  EXPECT_DOUBLE_EQ(c.z, 1 * 5 - 2 * -4);
  EXPECT_DOUBLE_EQ(vecDot(a, c), 0.0);
  vecCross(a, b, &a); // the output may alias an input
  EXPECT_DOUBLE_EQ(a.x, c.x);

  // vecMul applies the transpose of the row matrix: a.x*M[0] + a.y*M[1] + a.z*M[2].
  vector M[3] = {vecNew(1, 2, 3), vecNew(4, 5, 6), vecNew(7, 8, 9)};
  vecMul(M, vecNew(1, 0, 2), &c);
  EXPECT_DOUBLE_EQ(c.x, 15);
  EXPECT_DOUBLE_EQ(c.y, 18);
  EXPECT_DOUBLE_EQ(c.z, 21);

  double r, lat, lon;
  cart2sph(vecNew(0, 0, -7), &r, &lat, &lon);
  EXPECT_DOUBLE_EQ(r, 7);
  EXPECT_DOUBLE_EQ(lat, -M_PI / 2);
  EXPECT_EQ(lon, 0.0);
  sph2cart(2.0, 0.3, -1.2, &c);
  cart2sph(c, &r, &lat, &lon);
  EXPECT_NEAR(r, 2.0, 1e-15);
  EXPECT_NEAR(lat, 0.3, 1e-15);
  EXPECT_NEAR(lon, -1.2, 1e-15);
  EXPECT_EQ(atan2_check(0, 0), 0.0);
  EXPECT_NEAR(vecAngle(vecNew(1, 0, 0), vecNew(1, 1, 0)), M_PI / 4, 1e-15);
}

TEST(Interpolation, HermiteReproducesCubicMotion) {
  // Per axis p(t) = a + b t + c t^2 + d t^3 is reproduced exactly, inside
  // and outside the interval.
  auto p = [](double t, double k) { return k + 2 * t - 0.3 * t * t + 0.01 * k * t * t * t; };
  auto v = [](double t, double k) { return 2 - 0.6 * t + 0.03 * k * t * t; };
  auto at = [&](double t) { return sv(p(t, 1), p(t, 2), p(t, 3), v(t, 1), v(t, 2), v(t, 3)); };
  stateVector s1 = at(10), s2 = at(20), out;
  for (double t : {10.0, 13.7, 20.0, 25.0, 4.0}) {
    interp_stVec(&s1, 10, &s2, 20, &out, t);
    expect_state_near(out, at(t), 1e-9 * std::fabs(p(t, 3)) + 1e-9, 1e-9);
  }
  interp_stVec(&s1, 10, &s2, 20, &out, 10);
  EXPECT_EQ(out.pos.x, s1.pos.x); // the first state exactly

  // Uniform straight motion: the midpoint and the same velocity.
  stateVector a = sv(0, 0, 0, 10, -20, 30), b = sv(100, -200, 300, 10, -20, 30);
  interp_stVec(&a, 0, &b, 10, &out, 5);
  expect_state_near(out, sv(50, -100, 150, 10, -20, 30), 1e-12, 1e-12);
}

TEST(Frames, GreenwichHourAngleAgainstIndependentEvaluation) {
  // python: JD0 from date(y-1,12,31).toordinal() + 1721424.5, then the formula.
  struct {
    int y, doy, h, m;
    double s, gha;
  } cases[] = {
      {1975, 1, 0, 0, 0.0, 100.02220416221826},     {1972, 60, 6, 30, 15.5, 255.73760767807107},
      {2000, 1, 12, 0, 0.0, 280.4610160000011},     {2007, 64, 14, 2, 9.123, 13.47871517263411},
      {2026, 351, 18, 9, 13.25, 358.6884971886102}, {1950, 200, 23, 59, 59.999, 297.2057309645861},
  };
  for (auto &c : cases)
    EXPECT_NEAR(utc2gha(c.y, c.doy, c.h, c.m, c.s), c.gha, 1e-9) << c.y << " " << c.doy;
  EXPECT_DOUBLE_EQ(getJulianYear(1975), 2442412.5);
  EXPECT_DOUBLE_EQ(getJulianYear(1972), 2442412.5 - 366 - 365 - 365);
  EXPECT_DOUBLE_EQ(getJulianYear(2000),
                   2451543.5); // python: date(1999,12,31).toordinal() + 1721424.5
  EXPECT_DOUBLE_EQ(getJulianYear(1900), 2415019.5);
  EXPECT_NEAR(sec2gha(kT1), utc2gha(2007, 64, 14, 2, 9.0), 1e-12);
}

TEST(Frames, FixedToInertialRoundTripAndRotation) {
  stateVector s = kS0;
  fixed2gei(&s, 123.4);
  EXPECT_NEAR(std::hypot(s.pos.x, s.pos.y), std::hypot(kS0.pos.x, kS0.pos.y), 1e-6);
  EXPECT_EQ(s.pos.z, kS0.pos.z);
  gei2fixed(&s, 123.4);
  expect_state_near(s, kS0, 1e-6, 1e-9);

  // Hour angle 0 only adds the earth-rotation velocity w x r.
  s = kS0;
  fixed2gei(&s, 0.0);
  const double w = 7.292116792292688e-05;
  expect_state_near(s,
                    sv(kS0.pos.x, kS0.pos.y, kS0.pos.z, kS0.vel.x - w * kS0.pos.y,
                       kS0.vel.y + w * kS0.pos.x, kS0.vel.z),
                    1e-6, 1e-9);
}

TEST(Propagation, AgreesWithIndependentJ2IntegrationToOneMillimetre) {
  struct {
    double dt;
    stateVector expected;
  } cases[] = {
      {60.0, sv(-2304229.943078, 4232977.890121, 5100343.351667, -5014.432429, -4576.843415,
                1496.912575)},
      {600.0, sv(-4592433.163792, 1299732.341303, 5023331.940649, -3224.308050, -6012.934574,
                 -1794.756362)},
      {-600.0,
       sv(1182159.522341, 6146903.214400, 2957646.766662, -5161.888378, -948.227634, 4740.342189)},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.dt);
    expect_state_near(propagate(kS0, kT1, kT1 + c.dt), c.expected, 1e-3, 1e-5);
  }
  // No time step: rotated to inertial and back with the same angle.
  expect_state_near(propagate(kS0, kT1, kT1), kS0, 1e-6, 1e-9);
  // A state without numbers ends at once with no numbers.
  stateVector bad = kS0;
  bad.pos.x = NAN;
  EXPECT_TRUE(std::isnan(propagate(bad, kT1, kT1 + 60).pos.x));
  // An infinite destination has no end to integrate to: no numbers, at once.
  for (double dest : {double(INFINITY), -double(INFINITY)}) {
    stateVector r = propagate(kS0, kT1, dest);
    EXPECT_TRUE(std::isnan(r.pos.x) && std::isnan(r.vel.z)) << dest;
  }
}

TEST(Propagation, PrintedDateOfAnInstantWithoutNumbers) {
  // printYMDS_date of a count without numbers prints unset fields instead
  // of ending the process with a calendar error.
  char *text = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&text, &size);
  printYMDS_date(kT1 + 0.5, stream);
  printYMDS_date(NAN, stream);
  std::fclose(stream);
  EXPECT_STREQ(text, "2007\n3\n5\n50529.500000\n-999999999\n-999999999\n-999999999\nnan\n");
  free(text);
}

TEST(Propagation, StatesOffAnOrbitEndWithUnsetResults) {
  // A component without a number, and a start at the earth's centre, where
  // the steps would shrink without end: the propagation ends, unset.
  const double starts[][6] = {{7.0e6, NAN, 0.0, 0.0, 7500.0, 0.0}, {0, 0, 0, 0, 0, 0}};
  for (const auto &s : starts) {
    orbital_state_vector *o = orbital_state_vector_new(s[0], s[1], s[2], s[3], s[4], s[5]);
    orbital_state_vector_propagate(o, 10.0);
    EXPECT_TRUE(std::isnan(o->position->x));
    EXPECT_TRUE(std::isnan(o->velocity->z));
    vector_free(o->position);
    vector_free(o->velocity);
    FREE(o);
  }
}

TEST(Propagation, OrbitObjectKeplerianElementsAndHeight) {
  // Equatorial-plane start on the x axis with an inclined velocity: the
  // inclination is the velocity's tilt, the semi-major axis from vis-viva.
  const double r = 7.0e6, v = 7600.0, inc = 1.7;
  orbital_state_vector *o =
      orbital_state_vector_new(r, 0, 0, 0, v * std::cos(inc), v * std::sin(inc));
  double a, e, i, node, perigee, nu, E, M;
  orbital_state_vector_get_keplerian_elements(o, &a, &e, &i, &node, &perigee, &nu, &E, &M);
  const double gm = 3.986004418e14;
  EXPECT_NEAR(a, 1.0 / (2.0 / r - v * v / gm), 1e-3);
  EXPECT_NEAR(i, inc, 1e-12);
  EXPECT_NEAR(e, std::fabs(r * v * v / gm - 1.0), 1e-12); // at an apsis
  EXPECT_NEAR(orbital_state_vector_height_above_ellipsoid(o), r - 6378137.0, 1e-6);

  orbital_state_vector *copy = orbital_state_vector_copy(o);
  orbital_state_vector_propagate(copy, 0.0);
  EXPECT_EQ(copy->position->x, r);
  orbital_state_vector_propagate(copy, 300.0);
  orbital_state_vector_propagate(copy, -300.0);
  EXPECT_NEAR(copy->position->x, r, 1e-3);
  EXPECT_NEAR(copy->velocity->z, v * std::sin(inc), 1e-6);
  for (orbital_state_vector *p : {o, copy}) {
    vector_free(p->position);
    vector_free(p->velocity);
    free(p);
  }
}

meta_parameters *record_with_vectors(const double *times, const stateVector *vecs, int n) {
  meta_parameters *meta = raw_init();
  meta->state_vectors = meta_state_vectors_init(n);
  meta->state_vectors->year = 2007;
  meta->state_vectors->julDay = 64;
  meta->state_vectors->second = 14 * 3600 + 2 * 60 + 9.5;
  for (int k = 0; k < n; ++k) {
    meta->state_vectors->vecs[k].time = times[k];
    meta->state_vectors->vecs[k].vec = vecs[k];
  }
  return meta;
}

TEST(Propagation, PropagateStateRebuildsTheBlockFromTheNearestVector) {
  // Vectors at -10, 2 and 15 s on one orbit (reference instant kT1 + 0.5 s);
  // the vector at 2 s is the nearest to the reference instant.
  const double times[3] = {-10, 2, 15};
  const stateVector vecs[3] = {
      sv(-1951253.019827, 4540849.921582, 4982196.286229, -5138.993547, -4278.912491, 1901.418239),
      sv(-2012803.421056, 4489183.737807, 5004598.713627, -5119.281333, -4332.004786, 1832.268717),
      sv(-2079210.719014, 4432497.953093, 5027929.449167, -5097.079246, -4388.751074, 1757.017308)};
  const stateVector truth[3] = {
      sv(-2002561.517278, 4497838.949117, 5000922.628720, -5122.618874, -4323.203325, 1843.814793),
      sv(-2028153.708806, 4476167.962757, 5010069.522295, -5114.235921, -4345.171422, 1814.933938),
      sv(-2053703.659773, 4454387.432570, 5019071.881658, -5105.722680, -4367.020798, 1786.001219)};
  meta_parameters *meta = record_with_vectors(times, vecs, 3);
  propagate_state(meta, 3, 5.0);
  const meta_state_vectors *b = meta->state_vectors;
  ASSERT_EQ(b->vector_count, 3);
  EXPECT_EQ(b->num, 3);
  EXPECT_EQ(b->year, 2007);
  EXPECT_EQ(b->julDay, 64);
  EXPECT_DOUBLE_EQ(b->second, 50529.5);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(b->vecs[k].time, 5.0 * k);
    expect_state_near(b->vecs[k].vec, truth[k], 1e-3, 1e-5);
  }
  // Interval 0 with the nearest vector at time 0: every output is that vector.
  propagate_state(meta, 2, 0.0);
  for (int k = 0; k < 2; ++k)
    expect_state_near(meta->state_vectors->vecs[k].vec, truth[0], 1e-3, 1e-5);
  meta_free(meta);
}

// The states a propagation may start from: near the scene in time, at the
// distance of an earth orbit, slower than the escape speed and on an orbit
// that does not fall into the earth. Anything else once kept the propagation
// integrating for minutes (a gap of years, a state at rest).
TEST(Propagation, ImplausibleStateVectorsAreLeftOut) {
  // A circular orbit of radius 6892 km, earth-fixed, and a scene of 100 s.
  const stateVector good =
      sv(-3890017.987, -735538.440, 5641489.809, -6331.398894, 832.008312, -4257.258685);
  auto scaled = [](stateVector s, double position, double velocity) {
    vecScale(&s.pos, position);
    vecScale(&s.vel, velocity);
    return s;
  };
  struct Case {
    const char *what;
    double time;
    stateVector state;
    bool kept;
  } cases[] = {
      {"at the scene", 0.0, good, true},
      {"a day before the scene", -86400.0, good, true},
      {"a day after the scene's end", 86500.0, good, true},
      {"more than a day before", -86401.0, good, false},
      {"more than a day after the end", 86501.0, good, false},
      {"at no time", NAN, good, false},
      {"inside the earth", 0.0, scaled(good, 6.2e6 / 6892000.0, 1.0), false},
      {"beyond the geostationary ring", 0.0, scaled(good, 8.0, 0.35), false},
      {"faster than the escape speed", 0.0, scaled(good, 1.0, 1.5), false},
      {"at rest, falling into the earth", 0.0, scaled(good, 1.0, 0.0), false},
  };
  const int n = static_cast<int>(std::size(cases));
  std::vector<double> times;
  std::vector<stateVector> states;
  for (const Case &c : cases) {
    times.push_back(c.time);
    states.push_back(c.state);
  }
  meta_parameters *meta = record_with_vectors(times.data(), states.data(), n);
  testing::internal::CaptureStdout();
  const int dropped = drop_implausible_state_vectors(meta->state_vectors, 100.0);
  const std::string warnings = testing::internal::GetCapturedStdout();
  int kept = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.kept)
      continue;
    ASSERT_LT(kept, meta->state_vectors->vector_count);
    EXPECT_EQ(meta->state_vectors->vecs[kept].time, c.time);
    ++kept;
  }
  EXPECT_EQ(meta->state_vectors->vector_count, kept);
  EXPECT_EQ(meta->state_vectors->num, kept);
  EXPECT_EQ(dropped, n - kept);
  EXPECT_NE(warnings.find("State vector 4 (-86401 s from the reference time) is more than a day "
                          "from the scene: left out."),
            std::string::npos)
      << warnings;
  meta_free(meta);
}

TEST(PropagationFatal, EmptyBlockEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  meta_parameters *meta = record_with_vectors(nullptr, nullptr, 0);
  EXPECT_EXIT(propagate_state(meta, 3, 1.0), ::testing::ExitedWithCode(1),
              "   ERROR: Couldn't find any nearby state vectors in propagate_state!");
  FREE(meta->state_vectors);
  meta->state_vectors = nullptr; // no block at all: the same message, no crash
  EXPECT_EXIT(propagate_state(meta, 3, 1.0), ::testing::ExitedWithCode(1),
              "   ERROR: Couldn't find any nearby state vectors in propagate_state!");
  meta_free(meta);
}

// A block dated on a day that no year has (a day of the year taken from a
// record unchecked) is refused by name, before either rebuild counts
// seconds from it; day 366 of any year still counts.
TEST(PropagationFatal, ImpossibleDatesAreRefusedByName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const double times[3] = {-10, 2, 15};
  const stateVector vecs[3] = {
      sv(-1951253.019827, 4540849.921582, 4982196.286229, -5138.993547, -4278.912491, 1901.418239),
      sv(-2012803.421056, 4489183.737807, 5004598.713627, -5119.281333, -4332.004786, 1832.268717),
      sv(-2079210.719014, 4432497.953093, 5027929.449167, -5097.079246, -4388.751074, 1757.017308)};
  for (int day : {0, -1, 367, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(day);
    meta_parameters *meta = record_with_vectors(times, vecs, 3);
    meta->state_vectors->julDay = day;
    const std::string says = "The state vectors are dated day " + std::to_string(day) +
                             " of the year 2007: no year has that day.";
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          interpolate_state(meta, 3, 5.0);
        },
        ::testing::ExitedWithCode(1), says);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          propagate_state(meta, 3, 5.0);
        },
        ::testing::ExitedWithCode(1), says);
    meta_free(meta);
  }
  meta_parameters *meta = record_with_vectors(times, vecs, 3);
  meta->state_vectors->julDay = 366;
  interpolate_state(meta, 3, 5.0);
  EXPECT_EQ(meta->state_vectors->julDay, 366);
  EXPECT_EQ(meta->state_vectors->vector_count, 3);
  meta_free(meta);
}

} // namespace
