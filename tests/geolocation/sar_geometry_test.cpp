// SAR geometry queries on the record: state vectors, azimuth time, slant
// range, Doppler, incidence and look angles, earth radius, and the fatal
// paths for records that cannot answer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qor_meta.h"

namespace {

constexpr double kGM = 3.986004418e14;
constexpr double kR = 7078137.0; // circular orbit radius
const double kN = std::sqrt(kGM / (kR * kR * kR));
constexpr double kTheta0 = 0.5; // orbit angle (= geocentric latitude) at time 0

// Circular polar orbit in the x-z plane.
stateVector circular(double t) {
  double th = kTheta0 + kN * t;
  stateVector s;
  s.pos = {kR * std::cos(th), 0.0, kR * std::sin(th)};
  s.vel = {-kR * kN * std::sin(th), 0.0, kR * kN * std::cos(th)};
  return s;
}

void set_vectors(meta_parameters *meta, const double *times, int n, stateVector (*motion)(double)) {
  FREE(meta->state_vectors);
  meta->state_vectors = meta_state_vectors_init(n);
  meta->state_vectors->year = 2007;
  meta->state_vectors->julDay = 64;
  meta->state_vectors->second = 50529.0;
  for (int k = 0; k < n; ++k) {
    meta->state_vectors->vecs[k].time = times[k];
    meta->state_vectors->vecs[k].vec = motion(times[k]);
  }
}

// A slant-range ('S') or ground-range ('G') record on the circular orbit.
meta_parameters *sar_record(char type) {
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  std::strcpy(meta->general->sensor, "ERS1");
  std::strcpy(meta->general->sensor_name, "SAR");
  meta->general->line_count = 1000;
  meta->general->sample_count = 800;
  meta->general->start_line = 0;
  meta->general->start_sample = 0;
  meta->general->x_pixel_size = 12.5;
  meta->general->y_pixel_size = 4.0;
  meta->sar->image_type = type;
  meta->sar->look_direction = 'R';
  meta->sar->deskewed = 1;
  meta->sar->azimuth_time_per_pixel = 0.0006;
  meta->sar->range_time_per_pixel = 1e-7;
  meta->sar->time_shift = 0.0;
  meta->sar->slant_shift = 0.0;
  meta->sar->slant_range_first_pixel = 830000.0;
  meta->sar->wavelength = 0.0565646;
  meta->sar->original_line_count = 1000;
  meta->sar->original_sample_count = 800;
  const double times[4] = {-10, 0, 10, 20};
  set_vectors(meta, times, 4, circular);
  return meta;
}

#define EXPECT_FATAL(statement, code, pattern)                                                     \
  EXPECT_EXIT(                                                                                     \
      {                                                                                            \
        fflush(stdout);                                                                            \
        dup2(2, 1);                                                                                \
        statement;                                                                                 \
      },                                                                                           \
      ::testing::ExitedWithCode(code), pattern)

TEST(RecordStateVectors, PairwiseHermiteAndExtrapolation) {
  meta_parameters *meta = sar_record('S');
  // Each time takes the pair around it; the circular orbit is followed to
  // a few millimetres (a wrong pair is off by metres).
  for (double t : {-10.0, -3.0, 0.0, 4.0, 10.0, 15.0, 20.0}) {
    SCOPED_TRACE(t);
    stateVector got = meta_get_stVec(meta, t), want = circular(t);
    EXPECT_NEAR(got.pos.x, want.pos.x, 0.01);
    EXPECT_NEAR(got.pos.z, want.pos.z, 0.01);
    EXPECT_NEAR(got.vel.x, want.vel.x, 1e-3);
  }
  // Outside the block: the cubic of the first or last pair.
  const double times[2] = {0, 10};
  set_vectors(meta, times, 2, circular);
  stateVector a = circular(0), b = circular(10), expected;
  interp_stVec(&a, 0, &b, 10, &expected, 20);
  stateVector got = meta_get_stVec(meta, 20);
  EXPECT_DOUBLE_EQ(got.pos.x, expected.pos.x);
  EXPECT_DOUBLE_EQ(got.vel.z, expected.vel.z);
  meta_free(meta);
}

stateVector polynomial_motion(double t) {
  // Degree 8 in t: the nine-point Lagrange form reproduces it exactly.
  double p = 7e6 + 3.0 * t + 1e-3 * t * t - 2e-9 * std::pow(t, 8);
  stateVector s;
  s.pos = {p, -p / 2, p / 3};
  s.vel = {0, 0, 0};
  return s;
}

TEST(RecordStateVectors, NineVectorLagrange) {
  meta_parameters *meta = sar_record('S');
  const double times[9] = {0, 10, 20, 30, 40, 50, 60, 70, 80};
  set_vectors(meta, times, 9, polynomial_motion);
  stateVector node = meta_get_stVec(meta, 40.0);
  EXPECT_EQ(node.pos.x, polynomial_motion(40).pos.x); // a node: that vector exactly
  for (double t : {3.3, 47.0, 79.5}) {
    SCOPED_TRACE(t);
    stateVector s = meta_get_stVec(meta, t);
    EXPECT_NEAR(s.pos.x, polynomial_motion(t).pos.x, 1e-6);
    EXPECT_NEAR(s.pos.z, polynomial_motion(t).pos.z, 1e-6);
    // The velocity is the central difference over one second (not divided).
    EXPECT_NEAR(s.vel.x, polynomial_motion(t + 0.5).pos.x - polynomial_motion(t - 0.5).pos.x, 1e-6);
  }
  vector v;
  interpolate_prc_vector_position(meta->state_vectors, 80.0, &v);
  EXPECT_EQ(v.y, polynomial_motion(80).pos.y);
  meta_free(meta);
}

// Nine vectors over a short span, to the millimetre as a ".meta" file
// keeps them: beyond a node spacing from the span the nine-point polynomial
// would turn the rounding into kilometres; there the outer pair
// extrapolates, following the orbit to metres ten seconds out. Within a
// spacing it is still the nine-point form.
TEST(RecordStateVectors, NineVectorsBeyondTheirSpan) {
  meta_parameters *meta = sar_record('S');
  const double first = -1.0, last = 1.8, spacing = (last - first) / 8;
  FREE(meta->state_vectors);
  meta->state_vectors = meta_state_vectors_init(9);
  for (int k = 0; k < 9; ++k) {
    state_loc &v = meta->state_vectors->vecs[k];
    v.time = first + spacing * k;
    v.vec = circular(v.time);
    for (double *c :
         {&v.vec.pos.x, &v.vec.pos.y, &v.vec.pos.z, &v.vec.vel.x, &v.vec.vel.y, &v.vec.vel.z})
      *c = std::round(*c * 1000.0) / 1000.0;
  }
  for (double t : {first - 0.9 * spacing, 0.3, last + 0.9 * spacing}) {
    const stateVector got = meta_get_stVec(meta, t), nine = meta_interp_stVec(meta, t);
    EXPECT_EQ(got.pos.x, nine.pos.x) << t;
    EXPECT_EQ(got.vel.z, nine.vel.z) << t;
  }
  for (double t : {first - 10.0, first - 2.0, last + 2.0, last + 10.0}) {
    const stateVector got = meta_get_stVec(meta, t), want = circular(t);
    EXPECT_LT(std::hypot(got.pos.x - want.pos.x, got.pos.y - want.pos.y, got.pos.z - want.pos.z),
              std::fabs(t) > 5 ? 100.0 : 2.0)
        << t;
  }
  meta_free(meta);
}

TEST(RecordQueries, SlantRangeImageIsLinear) {
  meta_parameters *meta = sar_record('S');
  meta->general->start_line = 100;
  meta->general->start_sample = 50;
  meta->sar->time_shift = 0.25;
  meta->sar->slant_shift = -3.0;
  EXPECT_DOUBLE_EQ(meta_get_time(meta, 0, 0), 100 * 0.0006 + 0.25);
  EXPECT_DOUBLE_EQ(meta_get_time(meta, 10.5, 7), 110.5 * 0.0006 + 0.25);
  EXPECT_DOUBLE_EQ(meta_get_slant(meta, 3, 0), 50 * 12.5 + 830000.0 - 3.0);
  EXPECT_DOUBLE_EQ(meta_get_slant(meta, 3, 20.5), 70.5 * 12.5 + 830000.0 - 3.0);
  double first, per;
  meta_get_slants(meta, &first, &per);
  EXPECT_EQ(first, 830000.0);
  EXPECT_EQ(per, 12.5);
  meta_free(meta);
}

TEST(RecordQueries, GroundRangeGeometryOnTheSphere) {
  meta_parameters *meta = sar_record('G');
  const double er = 6370000.0, h = 7070000.0, r0 = 830000.0;
  meta->sar->earth_radius = er;
  meta->sar->satellite_height = h;
  EXPECT_NEAR(meta_get_slant(meta, 5, 0), r0, 1e-6);
  double phi0 = std::acos((h * h + er * er - r0 * r0) / (2 * h * er));
  for (double sample : {0.0, 100.0, 799.0}) {
    SCOPED_TRACE(sample);
    double R = meta_get_slant(meta, 5, sample);
    double incid = meta_incid(meta, 5, sample), look = meta_look(meta, 5, sample);
    // Incidence = look + central angle, the ground range being an arc of er.
    EXPECT_NEAR(incid - look, phi0 + sample * 12.5 / er, 1e-12);
    EXPECT_NEAR(slant_from_incid(incid, er, h), R, 1e-6);
    EXPECT_NEAR(look_from_incid(incid, er, h), look, 1e-9);
  }
  EXPECT_NEAR(meta_flat(meta, 0, 400), 0.0, 1e-12);
  EXPECT_GT(meta_flat(meta, 0, 799), 0.0);
  meta_free(meta);
}

TEST(RecordQueries, SatelliteHeightAndEarthRadius) {
  meta_parameters *meta = sar_record('S');
  // From the state vectors: the orbit radius; the radius of the ellipse at
  // the satellite's geocentric latitude.
  EXPECT_NEAR(meta_get_sat_height(meta, 0, 0), kR, 0.01);
  double lat = kTheta0 + kN * meta_get_time(meta, 500, 0);
  double a = 6378137.0, b = 6356752.31414;
  double expected = a * b / std::hypot(b * std::cos(lat), a * std::sin(lat));
  EXPECT_NEAR(meta_get_earth_radius(meta, 500, 0), expected, 0.01);
  EXPECT_NEAR(meta_get_earth_radius_pp(meta), meta_get_earth_radius(meta, 0, 0), 1e-9);
  meta->sar->earth_radius_pp = 6360000.0;
  EXPECT_EQ(meta_get_earth_radius_pp(meta), 6360000.0);

  // A set earth radius wins whatever the image type.
  meta->sar->earth_radius = 6371000.0;
  meta->sar->image_type = 'P';
  EXPECT_EQ(meta_get_earth_radius(meta, 3, 4), 6371000.0);
  // A georeferenced image uses the centre latitude (python: 45 degrees on
  // the default ellipsoid gives 6367417.724913828 m).
  meta->sar->earth_radius = NAN;
  meta->sar->image_type = 'R';
  meta->general->center_latitude = 45.0;
  EXPECT_NEAR(meta_get_earth_radius(meta, 0, 0), 6367417.724913828, 1e-6);
  meta_free(meta);
}

TEST(RecordQueries, DopplerFromCoefficients) {
  meta_parameters *meta = sar_record('S');
  EXPECT_EQ(meta_get_dop(meta, 123, 456), 0.0);
  double *c = meta->sar->range_doppler_coefficients, *a = meta->sar->azimuth_doppler_coefficients;
  c[0] = 100;
  c[1] = -0.5;
  c[2] = 1e-4;
  a[0] = 999; // not used
  a[1] = 0.02;
  a[2] = -1e-5;
  meta->general->start_line = 10;
  double l = 30 + 10, s = 200;
  EXPECT_NEAR(meta_get_dop(meta, 30, 200), 100 - 0.5 * s + 1e-4 * s * s + 0.02 * l - 1e-5 * l * l,
              1e-12);

  // RADARSAT-2: without coefficients 0; with them, the centroid polynomial
  // in the sample's two-way range time relative to the reference time.
  meta->doppler = meta_doppler_init();
  meta->doppler->type = radarsat2_doppler;
  auto *r2 = static_cast<radarsat2_doppler_params *>(MALLOC(sizeof(radarsat2_doppler_params)));
  meta->doppler->r2 = r2;
  r2->doppler_count = 0;
  r2->centroid = r2->rate = nullptr;
  EXPECT_EQ(meta_get_dop(meta, 30, 200), 0.0);
  r2->doppler_count = 3;
  r2->centroid = static_cast<double *>(MALLOC(3 * sizeof(double)));
  r2->rate = static_cast<double *>(MALLOC(3 * sizeof(double)));
  r2->centroid[0] = -50;
  r2->centroid[1] = 2e5;
  r2->centroid[2] = 1e9;
  r2->rate[0] = r2->rate[1] = r2->rate[2] = 0;
  r2->ref_time_centroid = 5.5e-3;
  r2->ref_time_rate = 5.5e-3;
  r2->time_first_sample = 5.4e-3;
  double x = 5.4e-3 + 200 * 1e-7 - 5.5e-3;
  EXPECT_NEAR(meta_get_dop(meta, 30, 200), -50 + 2e5 * x + 1e9 * x * x, 1e-9);
  meta_free(meta);
}

TEST(RecordQueries, TerraSarXDopplerEstimates) {
  meta_parameters *meta = sar_record('S');
  meta->sar->azimuth_time_per_pixel = 0.001;
  meta->doppler = meta_doppler_init();
  meta->doppler->type = tsx_doppler;
  auto *tsx = static_cast<tsx_doppler_params *>(MALLOC(sizeof(tsx_doppler_params)));
  meta->doppler->tsx = tsx;
  tsx->year = 2007;
  tsx->julDay = 64;
  tsx->second = 50529.0; // the state-vector reference instant
  tsx->doppler_count = 3;
  tsx->dop = static_cast<tsx_doppler_t *>(MALLOC(3 * sizeof(tsx_doppler_t)));
  const double c0[3] = {100, 200, 260};
  for (int k = 0; k < 3; ++k) {
    tsx_doppler_t &e = tsx->dop[k];
    e.time = k;
    e.first_range_time = e.reference_time = 5e-3;
    e.poly_degree = 1;
    e.coefficient = static_cast<double *>(MALLOC(2 * sizeof(double)));
    e.coefficient[0] = c0[k];
    e.coefficient[1] = 1e6; // 10 Hz at sample 100
  }
  struct {
    double line, expected;
  } cases[] = {
      {0, 110},                    // on the first estimate
      {500, 160},                  // halfway between the first two
      {1500, 240},                 // halfway between the last two
      {1999, 269.94}, {2000, 270}, // on the last estimate: no pair after it, that estimate holds
      {9000, 270},                 // far beyond: no read past the array
  };
  for (auto &c : cases)
    EXPECT_NEAR(meta_get_dop(meta, c.line, 100), c.expected, 1e-6) << c.line;
  // A pixel before the first estimate keeps the first estimate.
  tsx->second = 50530.0;
  EXPECT_NEAR(meta_get_dop(meta, 500, 100), 110, 1e-6);
  // A single estimate is used as it stands.
  tsx->doppler_count = 1;
  EXPECT_NEAR(meta_get_dop(meta, 500, 100), 110, 1e-6);
  tsx->doppler_count = 3;
  meta_free(meta);
}

TEST(RecordQueries, IncidencePolynomialAndSensors) {
  meta_parameters *meta = sar_record('S');
  meta->sar->earth_radius = 6370000.0;
  meta->sar->satellite_height = 7070000.0;
  double spherical = meta_incid(meta, 0, 100);
  std::strcpy(meta->general->sensor, "alos");
  std::strcpy(meta->general->sensor_name, "sar");
  const double a[6] = {0.1, 1e-4, 1e-8, 1e-12, 1e-16, 1e-20};
  std::copy(a, a + 6, meta->sar->incid_a);
  ASSERT_EQ(meta_uses_incid_polynomial(meta), 1);
  double rho = meta_get_slant(meta, 0, 100) / 1000.0;
  double poly = 0;
  for (int k = 5; k >= 0; --k)
    poly = poly * rho + a[k];
  EXPECT_NEAR(meta_incid(meta, 0, 100), poly, 1e-12);
  meta->sar->incid_a[3] = 0.0; // one zero coefficient: the spherical formula
  EXPECT_EQ(meta_uses_incid_polynomial(meta), 0);
  EXPECT_DOUBLE_EQ(meta_incid(meta, 0, 100), spherical);
  meta->sar->incid_a[3] = 1e-12;
  meta->sar->incid_a[0] = NAN;
  EXPECT_EQ(meta_uses_incid_polynomial(meta), 0);
  std::strcpy(meta->general->sensor, "UAVSAR");
  EXPECT_EQ(meta_incid(meta, 0, 100), 0.0);
  meta_free(meta);
}

TEST(RecordQueries, OriginalPixelsAndSmallQueries) {
  meta_parameters *meta = sar_record('S');
  meta->general->start_line = 7;
  meta->general->start_sample = 3;
  meta->sar->line_increment = 2.5;
  meta->sar->sample_increment = 4.0;
  int ol, os;
  meta_get_original_line_sample(meta, 11, 5, &ol, &os);
  EXPECT_EQ(ol, 34); // 27.5 + 7 truncated
  EXPECT_EQ(os, 23);
  DDR ddr{};
  ddr.line_inc = 2.0;
  ddr.sample_inc = 3.0;
  ddr.master_line = 11;
  ddr.master_sample = 21;
  meta_get_orig(&ddr, 4, 5, &ol, &os);
  EXPECT_EQ(ol, 18);
  EXPECT_EQ(os, 35);
  EXPECT_DOUBLE_EQ(meta_scene_frac(meta, 750), 0.25);
  EXPECT_NEAR(meta_get_k(meta), 2 * M_PI / 0.0565646, 1e-9);
  EXPECT_STREQ(meta_get_system(), "LIL_IEEE");
  meta_free(meta);
}

TEST(RecordQueries, PixelSizesAndVelocities) {
  meta_parameters *meta = sar_record('S');
  meta->sar->earth_radius = 6371000.0;
  // Across track the ground distance of one slant sample is about the pixel
  // size over the sine of the incidence; along track the footprint moves
  // one line's time at the footprint speed.
  float across, along, sat_speed, footprint;
  xpyp_getPixSizes(meta, &across, &along);
  xpyp_getVelocities(meta, &sat_speed, &footprint);
  double incid = meta_incid(meta, 500, 400);
  EXPECT_NEAR(across, 12.5 / std::sin(incid), 0.02 * across);
  EXPECT_NEAR(along, footprint * 0.0006, 0.01 * along);
  // The footprint runs slower than the satellite by about er / r.
  EXPECT_NEAR(footprint, kR * kN * 6371000.0 / kR, 0.02 * footprint);
  EXPECT_GT(sat_speed, 0.8 * footprint);
  EXPECT_LT(sat_speed, 1.2 * footprint);
  meta_free(meta);
}

TEST(RecordQueries, GeoreferencedImageGoesThroughLatitudeAndLongitude) {
  // A slant-range record places two pixels on the ground; a georeferenced
  // ('R') record that holds those latitudes and longitudes per pixel must
  // give back their azimuth times and slant ranges (to the precision of the
  // float grid: about a metre).
  meta_parameters *slant = sar_record('S');
  const double lines[2] = {100, 700}, samples[2] = {50, 600};
  meta_parameters *geo = sar_record('R');
  geo->general->line_count = 2;
  geo->general->sample_count = 2;
  geo->general->center_latitude = 30.0;
  geo->sar->time_shift = 0.125;
  geo->sar->slant_shift = 2.0;
  geo->latlon = meta_latlon_init(2, 2);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      double lat, lon;
      ASSERT_EQ(meta_get_latLon(slant, lines[i], samples[j], 0.0, &lat, &lon), 0);
      geo->latlon->lat[i * 2 + j] = static_cast<float>(lat);
      geo->latlon->lon[i * 2 + j] = static_cast<float>(lon);
    }
  }
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      SCOPED_TRACE(i * 2 + j);
      EXPECT_NEAR(meta_get_time(geo, i, j), meta_get_time(slant, lines[i], samples[j]) + 0.125,
                  3e-4);
      EXPECT_NEAR(meta_get_slant(geo, i, j), meta_get_slant(slant, lines[i], samples[j]) + 2.0,
                  2.0);
    }
  }
  meta_free(slant);
  meta_free(geo);
}

TEST(RecordQueriesFatal, MissingOrUnusableGeometry) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  meta_parameters *meta = sar_record('S');
  FREE(meta->state_vectors);
  meta->state_vectors = nullptr;
  // Reported as errors are, naming the cause and no function.
  EXPECT_FATAL(meta_get_stVec(meta, 0), 1,
               "\\*\\* Error: \\*+\nThe metadata has no state vectors: the SAR geometry of the "
               "image \\(the ground position of a pixel\\) cannot be computed without them.");
  const double one[1] = {0};
  set_vectors(meta, one, 1, circular);
  EXPECT_FATAL(meta_get_stVec(meta, 0), 1,
               "The metadata has only 1 state vector: the SAR geometry of the image \\(the ground "
               "position of a pixel\\) needs at least two.");
  set_vectors(meta, one, 0, circular);
  EXPECT_FATAL(meta_get_stVec(meta, 0), 1, "The metadata has only 0 state vectors:");
  EXPECT_FATAL(
      {
        vector v;
        interpolate_prc_vector_position(meta->state_vectors, 0, &v);
      },
      1, "This function needs nine state vectors.");

  meta->sar->image_type = 'X';
  for (int slant = 0; slant < 2; ++slant)
    EXPECT_FATAL(slant ? meta_get_slant(meta, 0, 0) : meta_get_time(meta, 0, 0), 1,
                 "The metadata gives the SAR image type 'X': the SAR geometry of the image cannot "
                 "be computed, which needs the image type S \\(slant range\\), G \\(ground "
                 "range\\), P \\(map-projected\\) or R \\(georeferenced\\).");
  meta->sar->image_type = 'P';
  EXPECT_FATAL(meta_get_dop(meta, 0, 0), 1,
               "failed assertion .meta->sar && \\(meta->sar->image_type == 'S'");
  meta->projection = meta_projection_init();
  EXPECT_FATAL(meta_get_earth_radius(meta, 0, 0), 1, "Center latitude must be valid.");
  meta->projection->type = LAT_LONG_PSEUDO_PROJECTION;
  EXPECT_FATAL(meta_incid(meta, 0, 0), 1, "meta->projection == NULL \\|\\| meta->projection->type");
  EXPECT_FATAL(slant_from_incid(0.5, 6371000.0, 6000000.0), 1,
               "Satellite orbit is below the Earth's surface!");
  meta_free(meta);
}

} // namespace
