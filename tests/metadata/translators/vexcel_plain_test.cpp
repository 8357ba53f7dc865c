// Vexcel Plain parameters to the metadata record.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Builds a complete vp_meta in memory, has vp2meta translate it and checks the resulting record;
// no product file is read. Product supplies a consistent ascending scene, and the later tests
// change single fields before the call to reach the fallbacks: absent beams or vectors, a short
// Doppler table, an unusable image duration. Its strings come from text(), whose storage is shared
// by all products. The record is owned by Meta and released with meta_free.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

// Hands out writable strings from a ring of 32 static slots, so nobody frees them, but the 33rd
// call overwrites the first. A Product takes 12 slots, which lets two exist side by side but not
// three.
char *text(const char *t) {
  static char store[32][64];
  static int next = 0;
  char *slot = store[next++ % 32];
  // At most 63 characters are copied, and the slot's last byte keeps its initial zero, so the text
  // is always terminated. strncpy also pads with zeros, which clears what an earlier use left.
  std::strncpy(slot, t, 63);
  return slot;
}

// A one-beam ascending product of 1000 lines at 1 ms per line whose first
// line lies 5 s after the first of three state vectors 10 s apart.
struct Product {
  // The empty braces zero everything the constructor does not set, so pointers start out null and
  // counts at 0.
  vp_meta vp{};
  vp_beam beam{};
  vp_polarization pol{};
  double doppler[4] = {-120.0, 0.25, -0.001, 9.0};
  vp_state_vector sv[3]{};
  // Several fields are pointed at this object's own members: the beam, its polarization, the
  // Doppler table and the vectors. A copied Product would still point into its source, so each
  // test builds its own in place.
  Product() {
    vp.sensor.sensor_name = text("ERS-2");
    vp.sensor.instrument_name = text("AMI");
    vp.sensor.clock_angle = 90.0;
    vp.sensor.nr_beams = 1;
    vp.sensor.beams = &beam;
    beam.beam_name = text("IS2");
    beam.carrier_freq = 5.3e9;
    beam.sampling_freq = 18.96e6;
    beam.PRF = 1679.9;
    beam.chirp_rate = 4.1779e11;
    beam.pulse_length = 3.71e-5;
    beam.NrPolarizations = 1;
    beam.polarizations = &pol;
    pol.polarization = text("VV");
    vp_coefficients &dc = beam.doppler_centroid.doppler_centroid_coefficients;
    dc.number_of_coefficients_first_dimension = 1;
    dc.number_of_coefficients_second_dimension = 4;
    dc.a = doppler;
    vp.sensor.ephemeris.yaw = 0.1;
    vp.sensor.ephemeris.roll = 0.2;
    vp.sensor.ephemeris.pitch = 0.3;
    vp.sensor.ephemeris.NrSV = 3;
    vp.sensor.ephemeris.state_vectors = sv;
    // Times are digits running from year to millisecond: "20100410010010000" is 10 April 2010,
    // 01:00:10.000.
    const char *dates[3] = {"20100410010000000", "20100410010010000", "20100410010020000"};
    for (int i = 0; i < 3; ++i) {
      // The positions lie on a straight line that fits the velocities: 10 s at 7430 m/s are the
      // 74300 m between neighbours in z, and -1100 m/s give the -11000 m in y.
      sv[i].x = 7078137.0;
      sv[i].y = -11000.0 * i;
      sv[i].z = 74300.0 * i;
      sv[i].xv = 0.0, sv[i].yv = -1100.0, sv[i].zv = 7430.0;
      sv[i].Date = text(dates[i]);
    }
    vp.flight_path_direction = text("ASCENDING");
    vp_gli_product &gli = vp.GLIProduct;
    gli.image_desc.Title = text("vexcel scene");
    gli.image_desc.BytesPerPixel = 2;
    gli.image_desc.PixelSpacing = 12.5;
    gli.image_desc.LineSpacing = 12.5;
    gli.image_desc.NrPixels = 800;
    gli.image_desc.NrLines = 1000;
    gli.image_desc.coord.earth_model.major = 6378137.0;
    gli.image_desc.coord.earth_model.minor = 6356752.3141;
    // Each row holds latitude, longitude and a third value left at 0. The fifth row is the scene
    // centre.
    const double corners[5][3] = {
        {0.1, 1.1, 0}, {0.2, 1.9, 0}, {0.5, 1.2, 0}, {0.6, 2.0, 0}, {0.35, 1.55, 0}};
    std::memcpy(gli.image_desc.coord.first_line_first_pixel, corners[0], sizeof corners[0]);
    std::memcpy(gli.image_desc.coord.first_line_last_pixel, corners[1], sizeof corners[1]);
    std::memcpy(gli.image_desc.coord.last_line_first_pixel, corners[2], sizeof corners[2]);
    std::memcpy(gli.image_desc.coord.last_line_last_pixel, corners[3], sizeof corners[3]);
    std::memcpy(gli.image_desc.coord.center_line_center_pixel, corners[4], sizeof corners[4]);
    gli.processor_name = text("VEXCEL FOCUS");
    gli.first_line = text("20100410010005000");
    gli.time_per_line = 0.001;
    gli.OrbitNr = 25341.0;
    gli.OrbitNr_Date = text("20100410005959123");
    gli.near_range = 830000.0;
    gli.skew_flag = 1.0;
    gli.range_looks = 1;
    gli.azimuth_looks = 4;
    gli.processor_bandwidth = 1378.0;
  }
};

TEST(VexcelPlain, AscendingProduct) {
  Product p;
  Meta meta(vp2meta(&p.vp));
  const meta_general *g = meta->general;
  EXPECT_STREQ(g->basename, "vexcel scene");
  EXPECT_STREQ(g->sensor, "AMI");
  EXPECT_STREQ(g->sensor_name, "ERS-2");
  EXPECT_STREQ(g->mode, "IS2");
  EXPECT_STREQ(g->processor, "VEXCEL FOCUS");
  EXPECT_EQ(g->data_type, INTEGER16);
  EXPECT_EQ(g->image_data_type, AMPLITUDE_IMAGE);
  EXPECT_EQ(g->radiometry, r_AMP);
  EXPECT_STREQ(g->acquisition_date, "10-Apr-2010");
  EXPECT_EQ(g->orbit, 25341);
  EXPECT_EQ(g->orbit_direction, 'A');
  EXPECT_EQ(g->band_count, 1);
  EXPECT_STREQ(g->bands, "AMP");
  EXPECT_EQ(g->line_count, 1000);
  EXPECT_EQ(g->sample_count, 800);
  EXPECT_DOUBLE_EQ(g->center_latitude, 0.35);
  EXPECT_DOUBLE_EQ(g->center_longitude, 1.55);

  const meta_sar *s = meta->sar;
  EXPECT_EQ(s->image_type, 'G');
  EXPECT_EQ(s->look_direction, 'R');
  EXPECT_EQ(s->azimuth_look_count, 4);
  EXPECT_EQ(s->deskewed, 1);
  // Two-way travel time across one pixel: 25 m at the speed of light, about 83.4 ns.
  EXPECT_NEAR(s->range_time_per_pixel, 2 * 12.5 / 299792456.2, 1e-20);
  EXPECT_DOUBLE_EQ(s->time_shift, 1.0); // 1000 lines x 0.001 s, ascending
  EXPECT_NEAR(s->wavelength, 299792456.2 / 5.3e9, 1e-15);
  EXPECT_DOUBLE_EQ(s->prf, 1679.9);
  EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[0], -120.0);
  EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[1], 0.25);
  EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[2], -0.001);
  EXPECT_DOUBLE_EQ(s->azimuth_doppler_coefficients[0], 0.0);
  EXPECT_DOUBLE_EQ(s->range_sampling_rate, 18.96e6);
  EXPECT_DOUBLE_EQ(s->pulse_duration, 3.71e-5);
  EXPECT_STREQ(s->polarization, "VV");
  EXPECT_EQ(s->multilook, 1);
  EXPECT_DOUBLE_EQ(s->pitch, 0.3);
  EXPECT_TRUE(std::isnan(s->earth_radius_pp));
  EXPECT_DOUBLE_EQ(meta->location->lat_start_far_range, 0.2);
  EXPECT_DOUBLE_EQ(meta->location->lon_end_near_range, 1.2);
  EXPECT_DOUBLE_EQ(meta->location->lat_end_far_range, 0.6);

  // Three vectors over the image from the first line (01:00:05).
  const meta_state_vectors *sv = meta->state_vectors;
  ASSERT_NE(sv, nullptr);
  ASSERT_EQ(sv->vector_count, 3);
  EXPECT_EQ(sv->year, 2010);
  // 31 + 28 + 31 + 10 = 100, counting 1 January as day 1. The seconds below are those of the first
  // line: 01:00:05 is 3605.
  EXPECT_EQ(sv->julDay, 100);
  EXPECT_DOUBLE_EQ(sv->second, 3605.0);
  // The image lasts 1000 x 0.001 = 1 s, and three vectors spread evenly over it are 0.5 s apart.
  EXPECT_DOUBLE_EQ(sv->vecs[1].time, 0.5);
  EXPECT_DOUBLE_EQ(sv->vecs[2].time, 1.0);
  // Propagated 5 s on from the vector at 01:00:00.
  EXPECT_NEAR(sv->vecs[0].vec.pos.z, 5 * 7430.0, 200.0);
  // Measured from the Earth's centre, not from the ground, which is why it is close to the
  // vectors' x coordinate.
  EXPECT_NEAR(s->satellite_height, 7078137.0, 2000.0);
  EXPECT_GT(s->earth_radius, 6356000.0);
  EXPECT_LT(s->earth_radius, 6378200.0);
}

TEST(VexcelPlain, DescendingProductWithoutBeamsOrVectors) {
  Product p;
  p.vp.flight_path_direction = text("descending"); // case-sensitive: not ascending
  // Only the count changes; the beam pointer stays set. The count alone must keep the translator
  // from using the beam, which leaves the mode and the wavelength unset.
  p.vp.sensor.nr_beams = 0;
  p.vp.sensor.ephemeris.NrSV = 0;
  p.vp.GLIProduct.OrbitNr = std::nan("");
  // Far beyond the range of an int, so the flag must end up as the unset marker, just as the NaN
  // orbit number does.
  p.vp.GLIProduct.skew_flag = 1e20;
  p.vp.GLIProduct.image_desc.BytesPerPixel = 8;
  p.vp.GLIProduct.OrbitNr_Date = nullptr;
  testing::internal::CaptureStdout();
  Meta meta(vp2meta(&p.vp));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("no state vectors"), std::string::npos) << out;
  EXPECT_EQ(meta->general->orbit_direction, 'D');
  EXPECT_DOUBLE_EQ(meta->sar->time_shift, 0.0);
  EXPECT_EQ(meta->general->orbit, META_UNSET_INT);
  EXPECT_EQ(meta->sar->deskewed, META_UNSET_INT);
  EXPECT_EQ(meta->general->data_type, META_UNSET_INT);
  EXPECT_STREQ(meta->general->mode, "???");
  EXPECT_STREQ(meta->general->acquisition_date, "???");
  EXPECT_TRUE(std::isnan(meta->sar->wavelength));
  EXPECT_EQ(meta->state_vectors, nullptr);
  EXPECT_TRUE(std::isnan(meta->sar->earth_radius));
}

TEST(VexcelPlain, ShortDopplerTableAndFirstLineBeforeTheVectors) {
  Product p;
  // The array behind the table still holds -0.001 as its third entry. Reading 0.0 below shows that
  // the stated dimension limits the translation, not the memory.
  p.beam.doppler_centroid.doppler_centroid_coefficients.number_of_coefficients_second_dimension = 2;
  p.vp.GLIProduct.first_line = text("20100410005955000"); // 5 s before the first vector
  p.vp.GLIProduct.time_per_line = 0.002;
  Meta meta(vp2meta(&p.vp));
  EXPECT_DOUBLE_EQ(meta->sar->range_doppler_coefficients[1], 0.25);
  EXPECT_DOUBLE_EQ(meta->sar->range_doppler_coefficients[2], 0.0); // not in the table
  EXPECT_DOUBLE_EQ(meta->sar->time_shift, 2.0);
  // 00:59:55 is 3595 s into the day. The image now lasts 1000 x 0.002 = 2 s, so the last vector is
  // at 2.0.
  EXPECT_DOUBLE_EQ(meta->state_vectors->second, 3595.0);
  EXPECT_DOUBLE_EQ(meta->state_vectors->vecs[2].time, 2.0);
  // Propagated 5 s back from the vector at 01:00:00.
  EXPECT_NEAR(meta->state_vectors->vecs[0].vec.pos.z, -5 * 7430.0, 200.0);
}

TEST(VexcelPlain, UnusableImageDurationKeepsTheVectorsAsRead) {
  // A missing time per line reads NaN; an absurd one would keep the
  // propagation running; zero would give vectors of one shared time. Either
  // way the file's vectors stay, timed from the first line (5 s before the
  // first vector).
  for (double time_per_line : {std::nan(""), 1.0e9, 0.0}) {
    // A fresh Product for each pass, so no changed field carries over.
    Product p;
    p.vp.GLIProduct.time_per_line = time_per_line;
    testing::internal::CaptureStdout();
    Meta meta(vp2meta(&p.vp));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("kept as read"), std::string::npos) << out;
    const meta_state_vectors *sv = meta->state_vectors;
    ASSERT_NE(sv, nullptr);
    ASSERT_EQ(sv->vector_count, 3);
    // The reference time is still the first line, 01:00:05. The vectors of 01:00:00, 01:00:10 and
    // 01:00:20 therefore get the times -5, 5 and 15, with positions and velocities untouched.
    EXPECT_DOUBLE_EQ(sv->second, 3605.0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(sv->vecs[i].time, -5.0 + 10.0 * i) << i;
      EXPECT_DOUBLE_EQ(sv->vecs[i].vec.pos.z, 74300.0 * i) << i;
      EXPECT_DOUBLE_EQ(sv->vecs[i].vec.vel.y, -1100.0) << i;
    }
    // The vectors survive, but the Earth radius and satellite height are not derived in this case
    // and stay NaN.
    EXPECT_TRUE(std::isnan(meta->sar->earth_radius));
    EXPECT_TRUE(std::isnan(meta->sar->satellite_height));
  }
}

} // namespace
