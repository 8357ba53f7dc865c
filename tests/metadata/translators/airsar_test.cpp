// AirSAR headers to the metadata record.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct MetaFree {
  // Ends the life of a record made by airsar2meta, which hands ownership to the caller.
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

// Headers of a polarimetric ground-range scene as the importer fills them.
struct Headers {
  // The braces zero the fields that the constructor does not set, so no test depends on leftover
  // memory.
  airsar_header header{};
  airsar_param_header params{};
  airsar_dem_header dem{};
  Headers() {
    header.sample_count = 1279;
    header.line_count = 1024;
    // The text after the number is there to be cut off by the conversion.
    std::strcpy(header.version, "6.33 BETA");
    std::strcpy(header.range_projection, "GROUND RANGE");
    header.range_pixel_spacing = 6.6621;
    header.azimuth_pixel_spacing = 9.2593;
    std::strcpy(params.site_name, "DEATH VALLEY");
    std::strcpy(params.cct_type, "cm");
    params.cct_id = 1234;
    std::strcpy(params.acquisition_date, "14-MAR-96");
    // 12 x 3600 + 34 x 60 + 56.7895 = 45296.7895.
    params.acquisition_seconds = 45296.7895; // 12:34:56.7895
    params.prf = 418.0;
    params.sampling_rate = 90.0;   // MHz
    params.chirp_bandwidth = 40.0; // MHz
    params.pulse_length = 5.0;     // microseconds
    params.wavelength = 0.2372;
    params.near_slant_range = 9234.5;
    params.deskew_flag = 1;
    params.center_lat = 36.5;
    params.center_lon = -117.0;
    params.gps_altitude = 8350.0;
    params.lat_peg_point = 36.4;
    params.lon_peg_point = -117.1;
    params.head_peg_point = 45.0;
    params.along_track_offset = -100.0;
    params.cross_track_offset = 200.0;
    dem.elevation_increment = 0.5;
    dem.elevation_offset = -1000.0;
    // Eight different numbers instead of real coordinates, so swapped corners or a latitude taken
    // for a longitude show up.
    dem.corner1_lat = 1, dem.corner1_lon = 2;
    dem.corner2_lat = 3, dem.corner2_lon = 4;
    dem.corner3_lat = 5, dem.corner3_lon = 6;
    dem.corner4_lat = 7, dem.corner4_lon = 8;
    // These differ from the same five fields of params, so a test can tell which header a value
    // came from.
    dem.lat_peg_point = 36.45;
    dem.lon_peg_point = -117.05;
    dem.head_peg_point = 46.0;
    dem.along_track_offset = -50.0;
    dem.cross_track_offset = 250.0;
  }
};

TEST(Airsar, PolarimetricSceneWithDemHeader) {
  Headers h;
  // The version header is passed without const because the conversion changes its text, so each
  // test needs its own Headers object.
  Meta meta(airsar2meta(&h.header, &h.params, &h.dem));
  const meta_general *g = meta->general;
  EXPECT_STREQ(h.header.version, "6.33"); // shortened in place
  EXPECT_STREQ(g->basename, "DEATH VALLEY");
  EXPECT_STREQ(g->sensor, "AIRSAR");
  EXPECT_STREQ(g->sensor_name, "SAR");
  EXPECT_STREQ(g->processor, "JPL version 6.33");
  // The seconds are rounded to milliseconds, 56.7895 to 56.790, and appended to the date text of
  // the header.
  EXPECT_STREQ(g->acquisition_date, "14-MAR-96 12:34:56.790");
  EXPECT_EQ(g->orbit, 1234);
  EXPECT_EQ(g->line_count, 1024);
  EXPECT_EQ(g->sample_count, 1279);
  EXPECT_EQ(g->start_line, 0);
  // Range spacing goes to x, along the samples, and azimuth spacing to y, along the lines.
  EXPECT_DOUBLE_EQ(g->x_pixel_size, 6.6621);
  EXPECT_DOUBLE_EQ(g->y_pixel_size, 9.2593);
  EXPECT_DOUBLE_EQ(g->center_latitude, 36.5);
  EXPECT_DOUBLE_EQ(g->re_minor, 6356752.314);
  EXPECT_EQ(g->image_data_type, POLARIMETRIC_IMAGE); // "cm": compared without case
  EXPECT_EQ(g->radiometry, r_SIGMA);
  EXPECT_EQ(g->band_count, 8);

  const meta_sar *s = meta->sar;
  EXPECT_STREQ(s->polarization, "QUAD-POL");
  EXPECT_EQ(s->image_type, 'G');
  EXPECT_EQ(s->deskewed, 1);
  EXPECT_EQ(s->original_line_count, 1024);
  EXPECT_DOUBLE_EQ(s->slant_range_first_pixel, 9234.5);
  EXPECT_DOUBLE_EQ(s->wavelength, 0.2372);
  EXPECT_DOUBLE_EQ(s->prf, 418.0);
  // The header's MHz and microseconds become the record's Hz and seconds;
  // the chirp bandwidth is the range bandwidth the pulse sweeps, so it
  // becomes the chirp rate and never the azimuth bandwidth, which the
  // header does not give.
  EXPECT_DOUBLE_EQ(s->range_sampling_rate, 90.0e6);
  EXPECT_DOUBLE_EQ(s->pulse_duration, 5.0e-6);
  // 40 MHz swept in 5 microseconds is 40e6 / 5e-6 = 8e12 Hz per second.
  EXPECT_DOUBLE_EQ(s->chirp_rate, 40.0e6 / 5.0e-6);
  EXPECT_TRUE(std::isnan(s->azimuth_processing_bandwidth));

  const meta_airsar *a = meta->airsar;
  ASSERT_NE(a, nullptr);
  EXPECT_DOUBLE_EQ(a->scale_factor, 1.0);
  EXPECT_DOUBLE_EQ(a->gps_altitude, 8350.0);
  // The DEM header takes precedence: 36.45 and not the 36.4 of params, and likewise 46 over 45 and
  // 250 over 200 below.
  EXPECT_DOUBLE_EQ(a->lat_peg_point, 36.45);
  EXPECT_DOUBLE_EQ(a->head_peg_point, 46.0);
  EXPECT_DOUBLE_EQ(a->cross_track_offset, 250.0);
  EXPECT_DOUBLE_EQ(a->elevation_increment, 0.5);
  EXPECT_DOUBLE_EQ(a->elevation_offset, -1000.0);
  const meta_location *l = meta->location;
  ASSERT_NE(l, nullptr);
  // The corners run around the image, near then far at the start and far then near at the end.
  // Corner 3 is therefore the far end and corner 4 the near end.
  EXPECT_EQ(l->lat_start_near_range, 1); // corner 1
  EXPECT_EQ(l->lon_start_far_range, 4);  // corner 2
  EXPECT_EQ(l->lat_end_near_range, 7);   // corner 4
  EXPECT_EQ(l->lon_end_far_range, 6);    // corner 3
}

TEST(Airsar, SceneWithoutDemHeader) {
  Headers h;
  // A type other than "cm" gives one band, leaves the radiometry alone and makes the polarization
  // unknown.
  std::strcpy(h.params.cct_type, "SS");
  std::strcpy(h.header.range_projection, "SLANT RANGE");
  // Flag 2 means not deskewed and becomes 0; it is not carried over as a number.
  h.params.deskew_flag = 2;
  Meta meta(airsar2meta(&h.header, &h.params, nullptr));
  EXPECT_EQ(meta->general->band_count, 1);
  EXPECT_EQ(meta->general->radiometry, r_AMP); // as created
  EXPECT_STREQ(meta->sar->polarization, "???");
  EXPECT_EQ(meta->sar->image_type, '?');
  EXPECT_EQ(meta->sar->deskewed, 0);
  const meta_airsar *a = meta->airsar;
  // With a null DEM header the peg point and offsets come from params.
  EXPECT_DOUBLE_EQ(a->lat_peg_point, 36.4);
  EXPECT_DOUBLE_EQ(a->lon_peg_point, -117.1);
  EXPECT_DOUBLE_EQ(a->head_peg_point, 45.0);
  EXPECT_DOUBLE_EQ(a->along_track_offset, -100.0);
  EXPECT_DOUBLE_EQ(a->cross_track_offset, 200.0);
  // The elevation scaling exists only in the DEM header, so without one it stays NaN and is not
  // given a default such as 0.
  EXPECT_TRUE(std::isnan(a->elevation_increment));
  EXPECT_TRUE(std::isnan(a->elevation_offset));
  const meta_location *l = meta->location;
  // The location block is created even without corners; its eight values are then NaN, so a
  // non-null pointer does not mean that the corners are known.
  ASSERT_NE(l, nullptr);
  for (double v : {l->lat_start_near_range, l->lon_start_near_range, l->lat_start_far_range,
                   l->lon_start_far_range, l->lat_end_near_range, l->lon_end_near_range,
                   l->lat_end_far_range, l->lon_end_far_range})
    EXPECT_TRUE(std::isnan(v));
}

TEST(Airsar, ProcessorAndTimeTexts) {
  struct Case {
    const char *version;
    double seconds;
    int deskew;
    const char *processor;
    const char *date;
    int deskewed;
  };
  const Case cases[] = {
      {"5.01", 0.0, 1, "JPL version 5.01", "14-MAR-96 0:0:0.000", 1},
      {"", 3599.9996, 3, "???", "14-MAR-96 1:0:0.000", META_UNSET_INT}, // never 60 seconds
      {"3.5", 59.99949, 0, "JPL version 3.5", "14-MAR-96 0:0:59.999", META_UNSET_INT},
      {"12345678901", 86399.9999, 2, "JPL version 1234", "14-MAR-96 23:59:59.999", 0},
      {"6.3", std::nan(""), 1, "JPL version 6.3", "14-MAR-96", 1}, // no time of day
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    // Built anew in each pass, because the conversion may have shortened the version text of the
    // last one.
    Headers h;
    std::strcpy(h.header.version, c.version);
    h.params.acquisition_seconds = c.seconds;
    h.params.deskew_flag = c.deskew;
    Meta meta(airsar2meta(&h.header, &h.params, nullptr));
    EXPECT_STREQ(meta->general->processor, c.processor);
    EXPECT_STREQ(meta->general->acquisition_date, c.date);
    EXPECT_EQ(meta->sar->deskewed, c.deskewed);
  }
}

TEST(Airsar, ChirpRateOnlyFromAUsableBandwidthAndPulse) {
  struct Case {
    double bandwidth_mhz, pulse_us;
  };
  // Zero, negative and NaN inputs are each tried on either side of the division. In the last case
  // both numbers are positive, but 1e308 MHz overflows to infinity in Hz, so testing the signs
  // alone would not be enough.
  for (const Case c : {Case{0.0, 5.0}, Case{40.0, 0.0}, Case{-40.0, 5.0}, Case{40.0, -5.0},
                       Case{std::nan(""), 5.0}, Case{40.0, std::nan("")}, Case{1e308, 1e-300}}) {
    SCOPED_TRACE(std::to_string(c.bandwidth_mhz) + " MHz, " + std::to_string(c.pulse_us) + " us");
    Headers h;
    h.params.chirp_bandwidth = c.bandwidth_mhz;
    h.params.pulse_length = c.pulse_us;
    Meta meta(airsar2meta(&h.header, &h.params, nullptr));
    // The result is NaN, meaning not known, and never an infinite or negative rate.
    EXPECT_TRUE(std::isnan(meta->sar->chirp_rate));
    EXPECT_TRUE(std::isnan(meta->sar->azimuth_processing_bandwidth));
  }
}

TEST(Airsar, SiteNameFillingItsWholeField) {
  Headers h;
  // The conversion has to stop at the size of the field, since no zero byte marks the end of the
  // name. The basename must still come out terminated, with exactly 50 characters.
  std::memset(h.params.site_name, 'X', sizeof h.params.site_name); // no terminator
  Meta meta(airsar2meta(&h.header, &h.params, nullptr));
  EXPECT_EQ(std::string(meta->general->basename), std::string(50, 'X'));
}

} // namespace
