// GAMMA ISP and MSP parameters to the metadata record. Expected numbers are
// worked out by hand or by a separate python3 computation of the formulas.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Deleter for the Meta pointer below, so that a record goes through meta_free on leaving a test,
// including when a failed ASSERT returns early.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

// One earth-fixed state vector over the equator at 700 km, heading north,
// at the scene start (2010, day 100, 01:00:00).
meta_state_vectors *one_vector() {
  meta_state_vectors *sv = meta_state_vectors_init(1);
  sv->year = 2010;
  // Day 100 of 2010 is 10 April (31 + 28 + 31 = 90 days before it), the acquisition date that Isp
  // sets.
  sv->julDay = 100;
  sv->second = 3600.0;
  // Vector times are seconds relative to the epoch given by year, julDay and second.
  sv->vecs[0].time = 0.0;
  // 6378137 m of equatorial radius plus 700000 m of height, on the x axis and therefore at
  // latitude 0, longitude 0.
  sv->vecs[0].vec.pos = vector{7078137.0, 0.0, 0.0};
  // North is +z and east is +y at this point, so the track leans west by atan(1100 / 7430), about
  // 8.4 degrees.
  sv->vecs[0].vec.vel = vector{0.0, -1100.0, 7430.0};
  return sv;
}

// An ISP record of a single-look slant-range scene, right looking.
struct Isp {
  // Value-initialised, so a field the constructor doesn't set is zero. Tests change single fields
  // after construction and before the conversion.
  gamma_isp g{};
  Isp() {
    std::strcpy(g.title, "scene_0001");
    std::strcpy(g.sensor, "TEST-SAT");
    g.acquisition_year = 2010, g.acquisition_month = 4, g.acquisition_day = 10;
    g.start_time = 3600.0;
    // Twelve seconds after the start. The conversion takes its propagation step from this
    // difference, which the span tests vary.
    g.center_time = 3612.0;
    g.azimuth_line_time = 0.0006;
    g.range_samples = 2000;
    g.azimuth_lines = 4000;
    g.range_looks = 2;
    g.azimuth_looks = 1;
    std::strcpy(g.image_format, "FCOMPLEX");
    std::strcpy(g.image_data_type, "UNKNOWN");
    std::strcpy(g.image_geometry, "SLANT_RANGE");
    g.center_latitude = 0.5;
    g.center_longitude = 4.0;
    g.heading = 350.0;
    g.range_pixel_spacing = 7.8;
    g.azimuth_pixel_spacing = 4.1;
    g.near_range_slc = 850000.0;
    g.azimuth_deskew = 1;
    g.azimuth_angle = 90.0;
    g.radar_frequency = 5.331e9;
    g.adc_sampling_rate = 19.2e6;
    g.chirp_bandwidth = 15.5e6;
    g.prf = 1679.9;
    g.azimuth_proc_bandwidth = 1300.0;
    g.doppler_polynomial[0] = 100.0;
    g.doppler_polynomial[1] = 0.78;
    g.doppler_polynomial[2] = 0.0156;
    // Half the limit of 0.0001 on the cubic term, so the default record converts without a message
    // about it.
    g.doppler_polynomial[3] = 0.00005;
    g.sar_to_earth_center = 7078137.0;
    g.earth_radius_below_sensor = 6378137.0;
    g.earth_semi_major_axis = 6378137.0;
    g.earth_semi_minor_axis = 6356752.3141;
    g.stVec = one_vector();
  }
  // The vectors belong to this struct until gamma_isp2meta takes them and sets stVec to null.
  // After that the record frees them and nothing is left to release here.
  ~Isp() { FREE(g.stVec); }
};

TEST(GammaIsp, SceneRecord) {
  Isp isp;
  Meta meta(gamma_isp2meta(&isp.g));
  EXPECT_EQ(isp.g.stVec, nullptr); // taken over by the record
  const meta_general *g = meta->general;
  EXPECT_STREQ(g->basename, "scene_0001");
  EXPECT_STREQ(g->sensor, "TEST-SAT");
  EXPECT_STREQ(g->sensor_name, "???");
  EXPECT_STREQ(g->processor, "GAMMA ISP");
  EXPECT_EQ(g->data_type, COMPLEX_REAL32);
  EXPECT_EQ(g->image_data_type, COMPLEX_IMAGE); // "UNKNOWN" with complex data
  EXPECT_STREQ(g->acquisition_date, "10-Apr-2010");
  EXPECT_EQ(g->orbit, META_UNSET_INT);
  // From the heading of 350 degrees; the bounds are tried in HeadingLookAndGeometryTexts.
  EXPECT_EQ(g->orbit_direction, 'A');
  EXPECT_EQ(g->frame, META_UNSET_INT);
  EXPECT_STREQ(g->bands, "???");
  // Lines come from azimuth_lines and samples from range_samples.
  EXPECT_EQ(g->line_count, 4000);
  EXPECT_EQ(g->sample_count, 2000);
  EXPECT_DOUBLE_EQ(g->x_pixel_size, 7.8);
  EXPECT_DOUBLE_EQ(g->re_minor, 6356752.3141);
  EXPECT_TRUE(std::isnan(g->bit_error_rate));
  EXPECT_TRUE(std::isnan(g->no_data));

  const meta_sar *s = meta->sar;
  EXPECT_EQ(s->image_type, 'S');
  EXPECT_EQ(s->look_direction, 'R');
  EXPECT_EQ(s->multilook, 1); // two range looks
  EXPECT_EQ(s->deskewed, 1);
  // The leading 2 is the two-way path and the divisor 2 is range_looks, so the result is the time
  // of a sample before looks were taken: 15.6 m / 2 / 299792458 m/s.
  EXPECT_NEAR(s->range_time_per_pixel, 2.601799958167193e-08, 1e-22); // 2 * 7.8 / 2 / c
  EXPECT_DOUBLE_EQ(s->azimuth_time_per_pixel, 0.0006);
  EXPECT_DOUBLE_EQ(s->slant_range_first_pixel, 850000.0);
  EXPECT_NEAR(s->wavelength, 0.056235688651284935, 1e-16); // c / 5.331 GHz
  EXPECT_DOUBLE_EQ(s->earth_radius, 6378137.0);
  EXPECT_DOUBLE_EQ(s->earth_radius_pp, 6378137.0);
  // The value is sar_to_earth_center, so this height counts from the centre of the earth, not from
  // the surface 700 km below.
  EXPECT_DOUBLE_EQ(s->satellite_height, 7078137.0);
  EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[0], 100.0);
  // Hz/m times m/pixel: 0.78 Hz/m at 7.8 m pixels is 6.084 Hz/pixel.
  EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[1], 0.78 * 7.8);
  // The quadratic term is per metre squared, so it takes the pixel size twice: 7.8 * 7.8 = 60.84.
  EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[2], 0.0156 * 60.84);
  // In azimuth only the constant term of the polynomial is carried over; its slope runs along
  // range.
  EXPECT_DOUBLE_EQ(s->azimuth_doppler_coefficients[0], 100.0);
  EXPECT_DOUBLE_EQ(s->azimuth_doppler_coefficients[1], 0.0);
  // 15.5 MHz of "chirp_bandwidth:" is a bandwidth, not a rate in Hz/s; with
  // no pulse length there is no chirp rate.
  EXPECT_TRUE(std::isnan(s->chirp_rate));
  EXPECT_TRUE(std::isnan(s->pulse_duration));
  EXPECT_DOUBLE_EQ(s->range_sampling_rate, 19.2e6);
  EXPECT_STREQ(s->polarization, "???");

  // 12 s from start to centre: three vectors 12 s apart, epoch kept.
  const meta_state_vectors *sv = meta->state_vectors;
  ASSERT_NE(sv, nullptr);
  ASSERT_EQ(sv->vector_count, 3);
  EXPECT_EQ(sv->year, 2010);
  EXPECT_EQ(sv->julDay, 100);
  EXPECT_DOUBLE_EQ(sv->second, 3600.0);
  EXPECT_DOUBLE_EQ(sv->vecs[1].time, 12.0);
  EXPECT_DOUBLE_EQ(sv->vecs[2].time, 24.0);
  // The first vector lies at the epoch, so propagation has to give the input back to within a
  // millimetre.
  EXPECT_NEAR(sv->vecs[0].vec.pos.x, 7078137.0, 1e-3); // the vector itself at time 0
}

TEST(GammaIsp, LongScenePropagatesAtMostFifteenSecondsApart) {
  struct Case {
    double span;
    int count;
    double step;
  };
  // The vectors cover twice the span, from the start past the centre to the end. The expected step
  // is the span halved until it is at most 15 s: 40 becomes 20, then 10, which gives 80 / 10 + 1 =
  // 9 vectors. A centre before the start gives the same count with negative times.
  const Case cases[] = {{12.0, 3, 12.0}, {15.0, 3, 15.0}, {40.0, 9, 10.0}, {-40.0, 9, -10.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.span);
    Isp isp;
    isp.g.center_time = isp.g.start_time + c.span;
    Meta meta(gamma_isp2meta(&isp.g));
    // Has to stop the test on a mismatch, as the loop below indexes c.count vectors.
    ASSERT_EQ(meta->state_vectors->vector_count, c.count);
    for (int i = 0; i < c.count; ++i)
      EXPECT_DOUBLE_EQ(meta->state_vectors->vecs[i].time, i * c.step);
  }
}

TEST(GammaIsp, ImageCornersAreLocated) {
  Isp isp;
  Meta meta(gamma_isp2meta(&isp.g));
  const meta_location *l = meta->location;
  ASSERT_NE(l, nullptr);
  // Right of a northbound track over (0N, 0E), some 400 km across.
  for (double lat : {l->lat_start_near_range, l->lat_start_far_range, l->lat_end_near_range,
                     l->lat_end_far_range})
    EXPECT_LT(std::fabs(lat), 5.0);
  // From 700 km up, a slant range of 850 km reaches about 4.1 degrees along the ground, and 2000
  // pixels of 7.8 m add only a little. The bounds leave wide room around that, enough to catch a
  // scene placed on the wrong side, where longitudes would be negative.
  for (double lon : {l->lon_start_near_range, l->lon_start_far_range, l->lon_end_near_range,
                     l->lon_end_far_range}) {
    EXPECT_GT(lon, 0.5);
    EXPECT_LT(lon, 10.0);
  }
  // Looking right from a northbound track is looking east, so longitude grows with range.
  EXPECT_GT(l->lon_start_far_range, l->lon_start_near_range);
}

TEST(GammaIsp, HeadingLookAndGeometryTexts) {
  struct Case {
    double heading;
    double azimuth_angle;
    const char *geometry;
    char direction, look, image_type;
  };
  // Headings are taken modulo 360, and those strictly between 90 and 270 descend: -165.2 is 194.8
  // and gives 'D', while -90 is 270 and 450 is 90, both 'A'. An azimuth angle of zero or more
  // looks right, a negative one left. The geometry text ignores case, and "GROUND_RANG" without
  // its last letter still counts as ground range, but "GROUND" gives '?'.
  const Case cases[] = {
      {90.0, 90.0, "slant_range", 'A', 'R', 'S'},   {270.0, 0.0, "GROUND_RANGE", 'A', 'R', 'G'},
      {180.0, -90.0, "GROUND_RANG", 'D', 'L', 'G'}, {90.0001, -0.1, "GROUND", 'D', 'L', '?'},
      {269.999, 90.0, "", 'D', 'R', '?'},           {-165.2, 90.0, "SLANT_RANGE", 'D', 'R', 'S'},
      {-12.27, 90.0, "SLANT_RANGE", 'A', 'R', 'S'}, {-90.0, 90.0, "SLANT_RANGE", 'A', 'R', 'S'},
      {450.0, 90.0, "SLANT_RANGE", 'A', 'R', 'S'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.heading);
    Isp isp;
    isp.g.heading = c.heading;
    isp.g.azimuth_angle = c.azimuth_angle;
    std::strcpy(isp.g.image_geometry, c.geometry);
    Meta meta(gamma_isp2meta(&isp.g));
    EXPECT_EQ(meta->general->orbit_direction, c.direction);
    EXPECT_EQ(meta->sar->look_direction, c.look);
    EXPECT_EQ(meta->sar->image_type, c.image_type);
  }
}

TEST(GammaDataTypes, FormatAndImageDataTypeTexts) {
  struct Case {
    const char *format, *image_type;
    int data_type, isp_image_type, msp_image_type;
  };
  const int unset = META_UNSET_INT;
  // Format names and image types match in either case, except "UNKNOWN", which then takes its
  // meaning from the data: complex formats give COMPLEX_IMAGE, float gives IMAGE. Text after a
  // known type is ignored, as "DEM heights" shows. The MSP side doesn't know the stacks:
  // "image_layer_stack" counts as IMAGE there, and "INSAR_STACK" stays unset.
  const Case cases[] = {
      {"FCOMPLEX", "UNKNOWN", COMPLEX_REAL32, COMPLEX_IMAGE, COMPLEX_IMAGE},
      {"scomplex", "UNKNOWN", COMPLEX_INTEGER16, COMPLEX_IMAGE, COMPLEX_IMAGE},
      {"float", "UNKNOWN", REAL32, IMAGE, IMAGE},
      {"SHORT", "image_layer_stack", INTEGER16, IMAGE_LAYER_STACK, IMAGE},
      {"BYTE", "INSAR_STACK", QOR_BYTE, INSAR_STACK, unset},
      {"INT", "POLARIMETRIC_C3_MATRIX", unset, POLARIMETRIC_C3_MATRIX, POLARIMETRIC_C3_MATRIX},
      {"FLOAT", "polarimetric_image", REAL32, POLARIMETRIC_IMAGE, POLARIMETRIC_IMAGE},
      {"FLOAT", "DEM heights", REAL32, DEM, DEM},
      {"FLOAT", "unknown", REAL32, unset, unset}, // "UNKNOWN" only as it stands
      {"FLOAT", "COHERENCE", REAL32, unset, unset},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.image_type);
    Isp isp;
    std::strcpy(isp.g.image_format, c.format);
    std::strcpy(isp.g.image_data_type, c.image_type);
    Meta meta(gamma_isp2meta(&isp.g));
    EXPECT_EQ(meta->general->data_type, c.data_type);
    EXPECT_EQ(meta->general->image_data_type, c.isp_image_type);

    // A zeroed record without state vectors is enough, since only the two type fields are looked
    // at.
    gamma_msp msp{};
    std::strcpy(msp.image_format, c.format);
    std::strcpy(msp.image_data_type, c.image_type);
    Meta m2(gamma_msp2meta(&msp));
    EXPECT_EQ(m2->general->data_type, c.data_type);
    EXPECT_EQ(m2->general->image_data_type, c.msp_image_type);
  }
}

TEST(GammaIsp, WithoutStateVectorsTheOrbitIsLeftAlone) {
  Isp isp;
  FREE(isp.g.stVec);
  // Nulled by hand so that the conversion finds no vectors and ~Isp doesn't free the block a
  // second time.
  isp.g.stVec = nullptr;
  testing::internal::CaptureStdout();
  Meta meta(gamma_isp2meta(&isp.g));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("no state vectors"), std::string::npos) << out;
  EXPECT_EQ(meta->state_vectors, nullptr);
  // The rest of the record is still filled; only the orbit is missing.
  EXPECT_EQ(meta->general->line_count, 4000);
}

TEST(GammaIsp, ImplausibleSceneSpanIsNotPropagated) {
  // Start plus: an absurd span, none, and zero (vectors of one shared time).
  for (double span : {1.0e300, std::nan(""), 0.0}) {
    Isp isp;
    // Adding 3600 changes neither 1e300 nor NaN, so both reach the conversion as they are. NaN
    // compares false with everything, so a plain upper bound on the span wouldn't stop it.
    isp.g.center_time = isp.g.start_time + span;
    testing::internal::CaptureStdout();
    Meta meta(gamma_isp2meta(&isp.g));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("state vectors are kept as they are"), std::string::npos) << out;
    ASSERT_NE(meta->state_vectors, nullptr);
    // One vector is what one_vector supplied; a propagated orbit has at least three.
    EXPECT_EQ(meta->state_vectors->vector_count, 1);
  }
}

using GammaDeathTest = testing::Test;

TEST_F(GammaDeathTest, LargeCubicDopplerTermIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Isp isp;
  // Twice the limit of 0.0001.
  isp.g.doppler_polynomial[3] = 0.0002;
  // EXPECT_EXIT matches only stderr, while this message goes to stdout, so the child points
  // descriptor 1 at descriptor 2. The flush comes first, or text already buffered would end up in
  // the matched output. The parent's streams aren't touched.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        gamma_isp2meta(&isp.g);
      },
      testing::ExitedWithCode(1),
      "GAMMA doppler polynomial has a large cubic term\n\\(0.000200 versus limit of 0.0001\\) "
      "and is not well modeled by a\nquadratic.");
  // Zero in all other fields, as the cubic term alone is enough to end the conversion.
  gamma_msp msp{};
  msp.doppler_polynomial[3] = 0.5;
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        gamma_msp2meta(&msp);
      },
      testing::ExitedWithCode(1), "large cubic term\n\\(0.500000 versus limit of 0.0001\\)");
}

// The reader dates the vectors from the file's date; a record that comes
// with another date (a day of the year no year has, a year outside the
// Gregorian ones the reader takes) is refused by name before the orbit is
// rebuilt from it. The last day of a leap year is a date.
TEST_F(GammaDeathTest, ImpossibleStateVectorDateIsRefusedByName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pairs sit just outside the calendar or at the ends of int: 2010 has 365 days and 2012 has
  // 366, so 366 and 367 are the first days past their years.
  const struct {
    int year, day;
  } cases[] = {{2010, INT_MIN}, {2010, 0}, {2010, 366}, {2012, 367}, {1200, 10}, {INT_MAX, 10}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.day);
    // A new record for each pair. The conversion runs only in the child, so the parent's vectors
    // stay with isp and its destructor frees them.
    Isp isp;
    isp.g.stVec->year = c.year;
    isp.g.stVec->julDay = c.day;
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          gamma_isp2meta(&isp.g);
        },
        testing::ExitedWithCode(1),
        "GAMMA parameters date their state vectors day " + std::to_string(c.day) + " of the year " +
            std::to_string(c.year) + ", which is no date.");
  }
  Isp leap;
  leap.g.stVec->year = 2012;
  // 31 December 2012. The acquisition date still says April 2010, and the conversion accepts the
  // two side by side.
  leap.g.stVec->julDay = 366;
  testing::internal::CaptureStdout();
  Meta meta(gamma_isp2meta(&leap.g));
  testing::internal::GetCapturedStdout();
  ASSERT_NE(meta->state_vectors, nullptr);
  // Propagation keeps the epoch day and doesn't roll over into the next year.
  EXPECT_EQ(meta->state_vectors->julDay, 366);
}

TEST(GammaIsp, NegativeCubicTermPassesWithAWarning) {
  Isp isp;
  // Far beyond the limit in size, but only a positive term is fatal; a negative one warns and the
  // conversion goes on.
  isp.g.doppler_polynomial[3] = -0.5;
  testing::internal::CaptureStdout();
  Meta meta(gamma_isp2meta(&isp.g));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("large negative cubic term"), std::string::npos) << out;
  EXPECT_DOUBLE_EQ(meta->sar->range_doppler_coefficients[0], 100.0);

  // The first conversion took the vectors and left stVec null, so the second needs its own.
  isp.g.stVec = one_vector();
  isp.g.doppler_polynomial[3] = 0.0001; // at the limit: no message
  testing::internal::CaptureStdout();
  Meta quiet(gamma_isp2meta(&isp.g));
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("cubic"), std::string::npos);
}

// An MSP record of a descending scene.
gamma_msp msp_record() {
  gamma_msp m{};
  std::strcpy(m.title, "raw_0002");
  std::strcpy(m.channel, "VV");
  std::strcpy(m.image_data_type, "IMAGE");
  std::strcpy(m.image_format, "FLOAT");
  m.acquisition_year = 2003, m.acquisition_month = 12, m.acquisition_day = 1;
  m.earth_semi_major_axis = 6378137.0;
  m.earth_semi_minor_axis = 6356752.3141;
  m.scene_center_latitude = 45.2;
  m.scene_center_longitude = 7.5;
  // One degree past the bound: -91 is 269 and descends, while -90 counts as ascending.
  m.track_angle = -91.0;
  m.sensor_position_vector[0] = 4517590.9;
  m.sensor_position_vector[1] = 100000.0;
  m.sensor_position_vector[2] = 5320000.0;
  m.pulse_repetition_frequency = 1680.0;
  m.doppler_polynomial[0] = 50.0, m.doppler_polynomial[1] = 0.5, m.doppler_polynomial[2] = 0.01;
  m.azimuth_deskew = 1;
  m.range_pixel_spacing = 7.8;
  m.azimuth_pixel_spacing = 4.0;
  m.offset_to_first_echo_to_process = 100;
  m.echoes_to_process = 27000;
  m.range_offset = 10;
  m.raw_range_samples = 5616;
  m.range_looks = 1;
  m.azimuth_looks = 5;
  m.range_pixels = 5000;
  // A pixel count held as floating point, with a fraction so that rounding can be told from
  // truncation.
  m.azimuth_pixels = 5199.6;
  m.sensor_latitude = 45.0;
  // One latitude and longitude pair per map coordinate, all eight numbers different, so the value
  // found in the location block tells which corner it came from.
  const double corners[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  std::memcpy(m.map_coordinate_1, corners[0], sizeof corners[0]);
  std::memcpy(m.map_coordinate_2, corners[1], sizeof corners[1]);
  std::memcpy(m.map_coordinate_3, corners[2], sizeof corners[2]);
  std::memcpy(m.map_coordinate_4, corners[3], sizeof corners[3]);
  // Unset on purpose, to see that the slant range to the first pixel then stays NaN.
  m.near_range_slc = META_UNSET_DOUBLE;
  // Whoever receives the record owns these vectors until gamma_msp2meta takes them; without a
  // conversion they must be freed by hand.
  m.stVec = one_vector();
  return m;
}

TEST(GammaMsp, Helpers) {
  gamma_msp m = msp_record();
  // re = a b / sqrt(b^2 cos^2 phi + a^2 sin^2 phi) at 45 degrees;
  // r = |(4517590.9, 100000, 5320000)| = 6980044.95256; v = sqrt(9.81 re^2 / r).
  EXPECT_NEAR(get_gamma_msp_earth_radius_below_sensor(&m), 6367417.724893727, 1e-6);
  // The orbital speed v is about 7548.6 m/s, which at the ground is v * re / r = 6886.1 m/s. The
  // 4.0 m line spacing divided by that gives 0.00058088 s.
  EXPECT_NEAR(get_gamma_msp_azimuth_time_per_pixel(&m), 0.000580879610978224, 1e-15);
  // The helpers only read the record, so the vectors are still the test's to free.
  FREE(m.stVec);
}

TEST(GammaMsp, DescendingAndAscendingRecords) {
  gamma_msp m = msp_record();
  Meta d(gamma_msp2meta(&m));
  EXPECT_EQ(m.stVec, nullptr);
  const meta_general *g = d->general;
  EXPECT_STREQ(g->basename, "raw_0002");
  EXPECT_STREQ(g->sensor, "???");
  EXPECT_STREQ(g->processor, "GAMMA MSP");
  // The day is padded with a blank to two characters, hence the leading space.
  EXPECT_STREQ(g->acquisition_date, " 1-Dec-2003");
  EXPECT_EQ(g->orbit_direction, 'D');
  EXPECT_STREQ(g->bands, "VV");
  EXPECT_EQ(g->line_count, 5200); // 5199.6 rounded
  EXPECT_EQ(g->sample_count, 5000);
  EXPECT_DOUBLE_EQ(g->center_latitude, 45.2);
  const meta_sar *s = d->sar;
  EXPECT_EQ(s->image_type, '?');
  EXPECT_EQ(s->look_direction, '?');
  EXPECT_EQ(s->azimuth_look_count, 5);
  // The flag follows the range looks, here 1; the five azimuth looks don't set it.
  EXPECT_EQ(s->multilook, 0);
  // Lines skipped plus lines processed, 100 + 27000; the samples below add up likewise, 10 + 5616.
  EXPECT_EQ(s->original_line_count, 27100);
  EXPECT_EQ(s->original_sample_count, 5626);
  // With a single range look nothing is divided out, so the time is twice that of the ISP scene at
  // the same 7.8 m spacing.
  EXPECT_NEAR(s->range_time_per_pixel, 2 * 2.601799958167193e-08, 1e-22);
  EXPECT_NEAR(s->azimuth_time_per_pixel, 0.000580879610978224, 1e-15);
  EXPECT_TRUE(std::isnan(s->slant_range_first_pixel));
  EXPECT_DOUBLE_EQ(s->time_shift, 0.0);
  EXPECT_TRUE(std::isnan(s->wavelength));
  EXPECT_NEAR(s->earth_radius, 6367417.724893727, 1e-6);
  // Length of the sensor position vector, again counted from the centre of the earth.
  EXPECT_NEAR(s->satellite_height, 6980044.9525603205, 1e-6);
  EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[1], 0.5); // unscaled
  EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[2], 0.01);
  EXPECT_DOUBLE_EQ(s->azimuth_doppler_coefficients[0], 0.0);
  EXPECT_TRUE(std::isnan(s->chirp_rate));
  ASSERT_NE(d->state_vectors, nullptr);
  EXPECT_EQ(d->state_vectors->vector_count, 1); // no propagation
  const meta_location *l = d->location;
  // Which map coordinate becomes which corner depends on the orbit direction. Between this record
  // and the ascending one below, start near trades places with end far, and start far with end
  // near.
  EXPECT_EQ(l->lat_start_near_range, 3); // map coordinate 2
  EXPECT_EQ(l->lon_start_far_range, 2);  // 1
  EXPECT_EQ(l->lat_end_near_range, 7);   // 4
  EXPECT_EQ(l->lon_end_far_range, 6);    // 3

  gamma_msp a = msp_record();
  a.track_angle = -90.0;
  Meta asc(gamma_msp2meta(&a));
  EXPECT_EQ(asc->general->orbit_direction, 'A');
  // An ascending record is shifted by the duration of its original lines, 27100 * 0.00058088 s or
  // about 15.74 s, where the descending one has zero.
  EXPECT_NEAR(asc->sar->time_shift, 27100 * 0.000580879610978224, 1e-9);
  l = asc->location;
  EXPECT_EQ(l->lat_start_near_range, 5); // map coordinate 3
  EXPECT_EQ(l->lon_start_far_range, 8);  // 4
  EXPECT_EQ(l->lat_end_near_range, 1);   // 1
  EXPECT_EQ(l->lon_end_far_range, 4);    // 2

  gamma_msp n = msp_record();
  // NaN has no integer value, so the line count has to come out unset rather than as the result of
  // a cast.
  n.azimuth_pixels = std::nan("");
  Meta no_lines(gamma_msp2meta(&n));
  EXPECT_EQ(no_lines->general->line_count, META_UNSET_INT);
}

} // namespace
