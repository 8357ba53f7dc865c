// UAVSAR annotations: line syntax, PolSAR and InSAR readers, translation into
// the metadata record. Expected values are worked out by hand from the
// hand-made annotations in tests/data/uavsar.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs hand-made annotations through the line parser, the PolSAR and InSAR readers and the two
// translators, and compares what comes out at each stage. A reader takes a path and a product kind
// and returns a heap record, which a test holds in Owned and lends to the translator; the
// translated record is a separate object held in Meta. Stored annotations are located with data(),
// while one-off texts go through write_ann() and are removed by the test that wrote them. The
// closing tests run the readers in child processes, because a missing annotation ends the process.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;
// The deleter is a function pointer supplied at run time, so every construction has to pass
// &std::free as second argument. The readers' records are released with free, not delete.
template <typename T> using Owned = std::unique_ptr<T, decltype(&std::free)>;

// Returns a temporary. Calling c_str() on it directly inside a reader call is fine, because it
// lives until that full expression ends; a path needed for longer must be kept in a named string.
std::string data(const char *name) {
  return std::string(QOR_TEST_DATA_DIR) + "/uavsar/" + name;
}

// Writes a small annotation into the temporary directory.
std::string write_ann(const std::string &name, const std::string &text) {
  // The process id keeps test runs that share the temporary directory apart, as in
  // "qor_uavsar_4711unit0.ann" for process 4711. Within one process only the caller's name
  // separates files.
  fs::path p = fs::temp_directory_path() / ("qor_uavsar_" + std::to_string(::getpid()) + name);
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // path is returned. Binary mode keeps "\r\n" and "\n" exactly as the test spelled them.
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

// A result of 1 does not mean that a key was found: comments and blank lines also give 1, with
// both outputs empty. Only text that lacks an equal sign outside the unit gives 0.
TEST(AnnotationLine, KeysValuesAndRejections) {
  struct Case {
    const char *line;
    int result;
    const char *key;
    const char *value;
  };
  // The value ends at the first semicolon and loses its trailing blanks and carriage return, so
  // "A; B ; C" leaves "A". The unit in parentheses belongs to neither output. Rejected lines carry
  // null expectations, which are never compared.
  const Case cases[] = {
      {"Center Wavelength (cm) = 23.8403 ; comment\n", 1, "Center Wavelength", "23.8403"},
      {"slc_mag.set_rows = 7      \n", 1, "slc_mag.set_rows", "7"},
      {"slc_mag.set_rows = 7\r\n", 1, "slc_mag.set_rows", "7"},
      {"  key (a = b) = value\n", 1, "key", "value"}, // '=' inside the unit is passed
      {"Site Description (&) = A; B ; C\n", 1, "Site Description", "A"},
      {"Empty value =\n", 1, "Empty value", ""},
      {"; a comment = with an equal sign\n", 1, "", ""},
      {"\n", 1, "", ""},
      {"   \t  \r\n", 1, "", ""},
      {"", 1, "", ""},
      {"key\n", 0, nullptr, nullptr},
      {"key (unit) without equal sign\n", 0, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    // Neither output can be longer than the line, so its length plus a terminator is enough. The
    // 'x' filling exposes an output that was never written: for the empty line each buffer is a
    // single 'x' that must become the terminator.
    std::string key(std::strlen(c.line) + 1, 'x'), value(std::strlen(c.line) + 1, 'x');
    SCOPED_TRACE(c.line);
    ASSERT_EQ(parse_annotation_line(c.line, key.data(), value.data()), c.result);
    if (c.result) {
      EXPECT_STREQ(key.c_str(), c.key);
      EXPECT_STREQ(value.c_str(), c.value);
    }
  }
}

// One line of this annotation has no key and value form. The reader reports it and carries on, so
// the fields checked below must still be filled.
TEST(PolsarReader, GroundProductAndCommonKeys) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Owned<uavsar_polsar> r(read_uavsar_polsar_params(data("polsar.ann").c_str(), POLSAR_GRD),
                         &std::free);
  // Both streams are joined so that the check holds whichever of them the reader reports on.
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Unable to parse line in annotation file: this line has no key value form"),
            std::string::npos)
      << out;

  EXPECT_STREQ(r->id, "polsar");
  EXPECT_EQ(r->type, POLSAR_GRD);
  EXPECT_STREQ(r->site, "Test Flats, CA");
  EXPECT_STREQ(r->acquisition_mode, "PolSAR");
  EXPECT_EQ(r->row_count, 1000);
  EXPECT_EQ(r->column_count, 2000);
  EXPECT_STREQ(r->projection, "EQA");
  EXPECT_DOUBLE_EQ(r->along_track_offset, 35.0);
  EXPECT_DOUBLE_EQ(r->cross_track_offset, -118.0);
  // The reader keeps the sign: latitude falls by 0.0001 degrees from row to row. The translated
  // record splits this into a positive y_pixel_size and a negative perY.
  EXPECT_DOUBLE_EQ(r->azimuth_pixel_spacing, -0.0001);
  EXPECT_DOUBLE_EQ(r->range_pixel_spacing, 0.0002);
  EXPECT_EQ(r->bytes_per_pixel, 4);
  EXPECT_STREQ(r->value_format, "REAL*4");
  EXPECT_STREQ(r->data_units, "linear power");
  EXPECT_EQ(r->range_look_count, 3);
  EXPECT_EQ(r->azimuth_look_count, 12);
  EXPECT_EQ(r->header_bytes, 0);
  EXPECT_STREQ(r->endianess, "LITTLE ENDIAN");
  EXPECT_DOUBLE_EQ(r->wavelength, 23.8403);
  EXPECT_STREQ(r->look_direction, "Left");
  EXPECT_DOUBLE_EQ(r->slant_range_first_pixel, 13.45);
  EXPECT_DOUBLE_EQ(r->steering_angle, 0.1);
  EXPECT_DOUBLE_EQ(r->altitude, 12500.0);
  EXPECT_STREQ(r->acquisition_date, "17-Jun-2009 19:00:24 UTC");
  EXPECT_STREQ(r->processor, "1.0.7");
  EXPECT_DOUBLE_EQ(r->lon_lower_right, -117.6);
  EXPECT_STREQ(r->polarization, "???"); // no line sets it
}

// Reads one annotation under several kinds, so the differences between the rows below come from
// the kind argument alone. It decides which of the dimension, look and unit keys are taken.
TEST(PolsarReader, LookCountsAndUnitsByKind) {
  struct Case {
    uavsar_type_t type;
    int rows, range_looks, azimuth_looks;
    const char *units;
  };
  const Case cases[] = {
      {POLSAR_SLC, 7, 1, 1, "linear amplitude"},
      {POLSAR_MLC, 3300, 1, 1, "linear power"}, // the MLC look keys are for GRD only
      {POLSAR_GRD, 1000, 3, 12, "linear power"},
      {POLSAR_DAT, META_UNSET_INT, 1, 1, "???"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    testing::internal::CaptureStdout();
    Owned<uavsar_polsar> r(read_uavsar_polsar_params(data("polsar.ann").c_str(), c.type),
                           &std::free);
    // The text is dropped, but the call is needed: googletest allows one stdout capture at a time,
    // and the next pass starts another.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r->type, c.type);
    EXPECT_EQ(r->row_count, c.rows);
    EXPECT_EQ(r->range_look_count, c.range_looks);
    EXPECT_EQ(r->azimuth_look_count, c.azimuth_looks);
    EXPECT_STREQ(r->data_units, c.units);
  }
  // A kind outside the PolSAR kinds reads the common keys only.
  testing::internal::CaptureStdout();
  // The value 9 is not stored as the type; the field stays unset. The peg latitude still arrives
  // because it is a common key.
  Owned<uavsar_polsar> r(
      read_uavsar_polsar_params(data("polsar.ann").c_str(), static_cast<uavsar_type_t>(9)),
      &std::free);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r->type, META_UNSET_INT);
  EXPECT_EQ(r->row_count, META_UNSET_INT);
  EXPECT_DOUBLE_EQ(r->lat_peg_point, 34.9);
}

TEST(PolsarTranslation, GroundGridRecord) {
  testing::internal::CaptureStdout();
  Owned<uavsar_polsar> r(read_uavsar_polsar_params(data("polsar.ann").c_str(), POLSAR_GRD),
                         &std::free);
  testing::internal::GetCapturedStdout();
  // The translator only borrows the reader's record. Both objects live to the end of the test and
  // are freed separately, each by its own deleter.
  Meta meta(uavsar_polsar2meta(r.get()));
  const meta_general *g = meta->general;
  EXPECT_STREQ(g->basename, "Test Flats, CA");
  EXPECT_STREQ(g->sensor, "UAVSAR");
  EXPECT_STREQ(g->sensor_name, "PolSAR");
  EXPECT_STREQ(g->processor, "JPL version 1.0.7");
  EXPECT_STREQ(g->mode, "GRD");
  EXPECT_EQ(g->image_data_type, POLARIMETRIC_C3_MATRIX);
  EXPECT_EQ(g->data_type, REAL32);
  EXPECT_EQ(g->radiometry, r_GAMMA);
  EXPECT_EQ(g->no_data, 0.0f);
  EXPECT_EQ(g->band_count, 1);
  EXPECT_EQ(g->line_count, 1000);
  EXPECT_EQ(g->sample_count, 2000);
  EXPECT_DOUBLE_EQ(g->x_pixel_size, 0.0002);
  EXPECT_DOUBLE_EQ(g->y_pixel_size, 0.0001);
  EXPECT_DOUBLE_EQ(g->re_major, 6378137.0);
  EXPECT_NEAR(g->re_minor, 6356752.314245152, 1e-6); // sqrt(a^2 (1 - e^2))
  EXPECT_NEAR(g->center_latitude, 34.95, 1e-12);     // 35 - 0.0001 * 1000 / 2
  EXPECT_NEAR(g->center_longitude, -117.8, 1e-12);   // -118 + 0.0002 * 2000 / 2

  const meta_sar *s = meta->sar;
  EXPECT_EQ(s->image_type, 'P');
  EXPECT_EQ(s->look_direction, 'L');
  EXPECT_STREQ(s->polarization, "QUAD-POL");
  EXPECT_EQ(s->range_look_count, 3);
  EXPECT_EQ(s->azimuth_look_count, 12);
  EXPECT_EQ(s->multilook, 1);
  EXPECT_EQ(s->deskewed, 1);
  // The reader holds this range in kilometres and the record wants metres: 13.45 x 1000 = 13450.
  // The wavelength likewise goes from 23.8403 cm to 0.238403 m.
  EXPECT_DOUBLE_EQ(s->slant_range_first_pixel, 13450.0);
  EXPECT_DOUBLE_EQ(s->wavelength, 0.238403);
  // The expected value equals b / sqrt(1 - e^2 cos^2 34.9), the ellipsoid's radius with 34.9
  // degrees taken as an angle at the Earth's centre: 6356752.314 x 1.0022591 = 6371112.96.
  EXPECT_NEAR(s->earth_radius, 6371112.959902162, 1e-6); // at the peg latitude 34.9
  EXPECT_DOUBLE_EQ(s->pulse_duration, 0.04 / 1000.0);
  // "Bandwidth (MHz) = 80" is the range bandwidth: 80 MHz over 40 us.
  EXPECT_DOUBLE_EQ(s->chirp_rate, 80e6 / 40e-6);
  // The annotation's one bandwidth belongs to range and is used up in the chirp rate, so the
  // azimuth field has to stay NaN instead of receiving a copy.
  EXPECT_TRUE(std::isnan(s->azimuth_processing_bandwidth));
  EXPECT_DOUBLE_EQ(s->yaw, 1.5);
  EXPECT_DOUBLE_EQ(s->pitch, -2.0);

  // A fatal check, since the lines after it dereference the pointer; a slant product has no
  // projection block at all.
  ASSERT_NE(meta->projection, nullptr);
  const meta_projection *p = meta->projection;
  EXPECT_EQ(p->type, LAT_LONG_PSEUDO_PROJECTION);
  EXPECT_STREQ(p->units, "degrees");
  EXPECT_EQ(p->hem, 'N');
  // The annotation's offsets name the centre of the first pixel, while the projection starts at
  // its outer corner, half a pixel away: 35 + 0.0001 / 2 = 35.00005 and -118 - 0.0002 / 2 =
  // -118.0001.
  EXPECT_NEAR(p->startY, 35.00005, 1e-12);
  EXPECT_NEAR(p->startX, -118.0001, 1e-12);
  EXPECT_DOUBLE_EQ(p->perY, -0.0001);
  EXPECT_DOUBLE_EQ(p->perX, 0.0002);
  EXPECT_EQ(p->spheroid, WGS84_SPHEROID);
  EXPECT_EQ(p->datum, WGS84_DATUM);

  ASSERT_NE(meta->uavsar, nullptr);
  EXPECT_STREQ(meta->uavsar->id, "polsar");
  EXPECT_DOUBLE_EQ(meta->uavsar->gps_altitude, 12500.0);
  EXPECT_DOUBLE_EQ(meta->uavsar->head_peg_point, 120.0);
  ASSERT_NE(meta->location, nullptr);
  // The corners agree with the grid: 35 - 0.0001 x 1000 = 34.9 at the end and -118 + 0.0002 x 2000
  // = -117.6 at the far side.
  EXPECT_DOUBLE_EQ(meta->location->lat_start_near_range, 35.0);
  EXPECT_DOUBLE_EQ(meta->location->lon_start_far_range, -117.6);
  EXPECT_DOUBLE_EQ(meta->location->lat_end_near_range, 34.9);
  EXPECT_DOUBLE_EQ(meta->location->lon_end_far_range, -117.6);
}

// A slant product has no map grid to take a centre from, so the translator must compute one from
// the peg point, the heading and the range. The test recomputes the distance and the bearing
// independently and allows for its rounder sphere.
TEST(PolsarTranslation, SlantCentreFromPegGeometry) {
  testing::internal::CaptureStdout();
  Owned<uavsar_polsar> r(read_uavsar_polsar_params(data("polsar.ann").c_str(), POLSAR_SLC),
                         &std::free);
  testing::internal::GetCapturedStdout();
  Meta meta(uavsar_polsar2meta(r.get()));
  const meta_general *g = meta->general;
  EXPECT_STREQ(g->mode, "SLC");
  EXPECT_EQ(g->image_data_type, POLARIMETRIC_S2_MATRIX);
  EXPECT_EQ(meta->sar->multilook, 0);
  EXPECT_EQ(meta->sar->range_look_count, 1);
  EXPECT_EQ(meta->sar->image_type, 'S');
  EXPECT_EQ(meta->projection, nullptr);
  // The centre (line 3, sample 4950) lies 3 m along track from the peg and
  // 13450 + 4950 x 1.665514 m in slant range from the platform, 12500 m
  // above the peg sphere, at the terrain height of 700 m: on a sphere of
  // about 6371 km that is an arc of some 18.19 km to the left of the heading
  // (120 - 90 = 30 degrees from north).
  const double d2r = M_PI / 180.0;
  const double ra = 6371000.0, rp = ra + 12500.0, rt = ra + 700.0;
  const double slant = 13450.0 + 4950 * 1.665514;
  // Law of cosines in the triangle of Earth's centre, platform and target. Its sides are rp, rt
  // and the slant range; the angle at the centre times the sphere's radius is the ground arc.
  const double across = ra * std::acos((rp * rp + rt * rt - slant * slant) / (2 * rp * rt));
  const double dlat = (g->center_latitude - 34.9) * d2r;
  const double dlon = (g->center_longitude + 117.9) * d2r;
  // Haversine form of the great-circle distance from the peg at 34.9, -117.9 to the computed
  // centre. It stays accurate for small angles, where an arc cosine would lose digits.
  const double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(34.9 * d2r) * std::cos(g->center_latitude * d2r) * std::sin(dlon / 2) *
                       std::sin(dlon / 2);
  const double distance = 2 * 6371000.0 * std::asin(std::sqrt(h));
  // The 3 m along track hardly count here: beside 18.19 km they lengthen the distance by less than
  // a millimetre and turn the bearing by about 0.01 degrees.
  EXPECT_NEAR(distance, std::hypot(across, 3.0), 30.0);
  // East offset over north offset, with the longitude difference shrunk by the cosine of the
  // latitude. A look to the wrong side would give 210 degrees, which as an atan2 result is -150.
  const double bearing = std::atan2(dlon * std::cos(34.9 * d2r), dlat) / d2r;
  EXPECT_NEAR(bearing, 30.0, 0.5);
}

// The lines end in CRLF, so a carriage return left on a value would break the string comparisons.
// The same file is then read as a ground kind, which takes its own rows, columns, projection and
// spacings.
TEST(InsarReader, SlantAndGroundKindsFromCrlfAnnotation) {
  Owned<uavsar_insar> slant(read_uavsar_insar_params(data("insar.ann").c_str(), INSAR_INT),
                            &std::free);
  EXPECT_STREQ(slant->id, "insar");
  EXPECT_EQ(slant->type, INSAR_INT);
  EXPECT_STREQ(slant->site, "Rosamond, CA");
  EXPECT_STREQ(slant->processing_mode, "RPI");
  EXPECT_STREQ(slant->polarization, "HH");
  EXPECT_EQ(slant->bytes_per_pixel, 8);
  EXPECT_STREQ(slant->value_format, "COMPLEX");
  EXPECT_STREQ(slant->data_units, "dimensionless");
  EXPECT_EQ(slant->row_count, 5000);
  EXPECT_EQ(slant->column_count, 3300);
  EXPECT_STREQ(slant->projection, "SCX");
  EXPECT_DOUBLE_EQ(slant->azimuth_pixel_spacing, 7.2);
  EXPECT_DOUBLE_EQ(slant->slant_range_first_pixel, 13.0); // the later line wins
  // The two pass times are joined with a comma and a blank into one field.
  EXPECT_STREQ(slant->acquisition_date, "2009-06-17 19:00:24 UTC, 2009-07-01 18:55:10 UTC");
  // Unavailable numbers become NaN, in either letter case, and do not stop the reading: the next
  // corner still gets its value.
  EXPECT_TRUE(std::isnan(slant->lat_upper_left)); // "N/A"
  EXPECT_TRUE(std::isnan(slant->lon_upper_left)); // "n/a"
  EXPECT_DOUBLE_EQ(slant->lon_upper_right, 130.15);

  Owned<uavsar_insar> hgt(read_uavsar_insar_params(data("insar.ann").c_str(), INSAR_HGT_GRD),
                          &std::free);
  EXPECT_EQ(hgt->row_count, 2000);
  EXPECT_EQ(hgt->column_count, 3000);
  EXPECT_STREQ(hgt->projection, "EQA");
  EXPECT_STREQ(hgt->data_units, "meters");
  // Ground kinds ignore the near-range key that gave 13.0 for the slant kind above, so the common
  // starting range of 12.5 km remains.
  EXPECT_DOUBLE_EQ(hgt->slant_range_first_pixel, 12.5); // the common key only
  EXPECT_DOUBLE_EQ(hgt->azimuth_pixel_spacing, -0.00005);
}

// An annotation of version 2.2 names the look direction "Radar Look
// Direction" and gives the pulse length in microseconds and the range
// bandwidth in MHz; the record takes each in its own unit.
TEST(InsarReader, Version22KeysAndUnits) {
  Owned<uavsar_insar> r(read_uavsar_insar_params(data("insar_v22.ann").c_str(), INSAR_INT),
                        &std::free);
  EXPECT_STREQ(r->look_direction, "Left");
  // Units change twice on the way. The reader brings 40 microseconds to 0.04 ms, and the
  // translator brings that to 40e-6 s; a slip in either step shows up as a factor of 1000.
  EXPECT_DOUBLE_EQ(r->pulse_length, 0.04); // ms
  EXPECT_DOUBLE_EQ(r->bandwidth, 80.0);    // MHz
  EXPECT_DOUBLE_EQ(r->slant_range_first_pixel, 13.4508);
  EXPECT_STREQ(r->acquisition_date, "17-Jun-2009 19:00:24 UTC, 01-Jul-2009 18:55:10 UTC");
  Meta meta(uavsar_insar2meta(r.get()));
  const meta_sar *s = meta->sar;
  EXPECT_EQ(s->look_direction, 'L');
  EXPECT_DOUBLE_EQ(s->pulse_duration, 40e-6);
  EXPECT_DOUBLE_EQ(s->chirp_rate, 80e6 / 40e-6);
  EXPECT_TRUE(std::isnan(s->azimuth_processing_bandwidth));
  EXPECT_DOUBLE_EQ(s->slant_range_first_pixel, 13450.8);
  EXPECT_DOUBLE_EQ(s->wavelength, 0.238403);
}

// Every value comes in the unit its line gives and is kept in the record's:
// lengths in metres (the first slant range in kilometres, the wavelength in
// centimetres), angles in degrees, the pulse length in milliseconds, the
// bandwidth in MHz; a line without a unit or with "&" keeps its number.
TEST(AnnotationUnits, ValuesAreBroughtToTheRecordsUnits) {
  struct Case {
    const char *line;
    // A pointer to member lets each row name the field its line fills, so one loop can check them
    // all. It limits the table to fields of type double.
    double uavsar_polsar::*field;
    double expected;
  };
  // Examples of the scaling: 4e-5 s x 1000 = 0.04 ms, 8e7 Hz / 1e6 = 80 MHz, 12.5 km x 1000 =
  // 12500 m. A unit of the wrong kind, as in the last row, leaves the number as it is.
  const Case cases[] = {
      {"Pulse Length (microsec) = 40", &uavsar_polsar::pulse_length, 0.04},
      {"Pulse Length (usec) = 27.5", &uavsar_polsar::pulse_length, 0.0275},
      {"Pulse Length (ms) = 0.04", &uavsar_polsar::pulse_length, 0.04},
      {"Pulse Length (s) = 4e-5", &uavsar_polsar::pulse_length, 0.04},
      {"Pulse Length (&) = 0.04", &uavsar_polsar::pulse_length, 0.04},
      {"Pulse Length = 0.04", &uavsar_polsar::pulse_length, 0.04},
      {"Bandwidth (MHz) = 80", &uavsar_polsar::bandwidth, 80.0},
      {"Bandwidth (Hz) = 8e7", &uavsar_polsar::bandwidth, 80.0},
      {"Bandwidth (kHz) = 40000", &uavsar_polsar::bandwidth, 40.0},
      {"Image Starting Range (km) = 13.45", &uavsar_polsar::slant_range_first_pixel, 13.45},
      {"Image Starting Range (m) = 13450", &uavsar_polsar::slant_range_first_pixel, 13.45},
      {"Center Wavelength (cm) = 23.8403", &uavsar_polsar::wavelength, 23.8403},
      {"Center Wavelength (m) = 0.238403", &uavsar_polsar::wavelength, 23.8403},
      {"Global Average Altitude (km) = 12.5", &uavsar_polsar::altitude, 12500.0},
      {"Global Average Squint Angle (rad) = 0.01", &uavsar_polsar::squint_angle,
       0.01 * 57.29577951308232},
      {"Global Average Yaw (deg) = 1.5", &uavsar_polsar::yaw, 1.5},
      {"set_plat (MHz) = 34.9", &uavsar_polsar::lat_peg_point, 34.9}, // no angle unit
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path =
        write_ann("unit" + std::to_string(n++) + ".ann", std::string(c.line) + "\n");
    Owned<uavsar_polsar> r(read_uavsar_polsar_params(path.c_str(), POLSAR_MLC), &std::free);
    // The tolerance is relative because scaling may round the last bits of a value. unique_ptr has
    // no ->* operator, hence the raw pointer.
    EXPECT_NEAR(r.get()->*c.field, c.expected, 1e-12 * std::fabs(c.expected));
    // Reached even after a mismatch, since EXPECT checks do not leave the test; the temporary file
    // is not left behind.
    fs::remove(path);
  }
  // The InSAR near range: metres without a unit, as the key has always been.
  for (const auto &[line, km] : {std::pair{"Slant Range Data at Near Range = 13000", 13.0},
                                 {"Slant Range Data at Near Range (&) = 13000", 13.0},
                                 {"Slant Range Data at Near Range (km) = 13", 13.0}}) {
    SCOPED_TRACE(line);
    // One name serves all passes, because each pass removes its file before the next one writes.
    const std::string path = write_ann("near.ann", std::string(line) + "\n");
    Owned<uavsar_insar> r(read_uavsar_insar_params(path.c_str(), INSAR_COR), &std::free);
    // Here a bare number means metres, 13000 / 1000 = 13 km, whereas a bare number for the other
    // keys is already in the record's unit.
    EXPECT_DOUBLE_EQ(r->slant_range_first_pixel, km);
    fs::remove(path);
  }
}

// Both keys write the same field for a slant kind, so their order in the file decides. Neither key
// has precedence of its own.
TEST(InsarReader, LaterRangeLineWinsInEitherOrder) {
  struct Case {
    const char *text;
    double km;
  };
  const Case cases[] = {
      {"Image Starting Range (km) = 12.5\nSlant Range Data at Near Range (m) = 13000\n", 13.0},
      {"Slant Range Data at Near Range (m) = 13000\nImage Starting Range (km) = 12.5\n", 12.5},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string path = write_ann("order" + std::to_string(n++) + ".ann", c.text);
    Owned<uavsar_insar> r(read_uavsar_insar_params(path.c_str(), INSAR_UNW), &std::free);
    EXPECT_DOUBLE_EQ(r->slant_range_first_pixel, c.km);
    // The separator is written even when both times are missing, so an empty result is ", " and
    // not "".
    EXPECT_STREQ(r->acquisition_date, ", "); // no pass times
    fs::remove(path);
  }
}

// Each value is cut to its own field with room left for the terminator. The lines after the
// oversized one must still be read, so its tail may not be mistaken for a line.
TEST(InsarReader, LongLinesAndValuesAreCutToTheirFields) {
  std::string site(2000, 'S');
  std::string text = "Site Description = " + site + "\nProcessor Version Number = 1234567890123\n" +
                     "Time of Acquisition for Pass 1 = " + std::string(80, '1') + "\n";
  std::string path = write_ann("long.ann", text);
  Owned<uavsar_insar> r(read_uavsar_insar_params(path.c_str(), INSAR_AMP), &std::free);
  EXPECT_EQ(std::string(r->site), site.substr(0, 254));
  EXPECT_STREQ(r->processor, "123456789");
  // The 80 digits are cut to 49 before joining; then come the separator and an empty second time.
  EXPECT_EQ(std::string(r->acquisition_date), std::string(49, '1') + ", ");
  fs::remove(path);
}

TEST(InsarTranslation, GroundAndSlantRecords) {
  Owned<uavsar_insar> r(read_uavsar_insar_params(data("insar.ann").c_str(), INSAR_AMP_GRD),
                        &std::free);
  Meta meta(uavsar_insar2meta(r.get()));
  const meta_general *g = meta->general;
  EXPECT_STREQ(g->sensor_name, "InSAR");
  EXPECT_STREQ(g->mode, "AMP_GRD");
  EXPECT_EQ(g->image_data_type, AMPLITUDE_IMAGE);
  EXPECT_EQ(g->radiometry, r_AMP);
  EXPECT_STREQ(g->processor, "JPL version 2.1");
  EXPECT_STREQ(g->acquisition_date, "2009-06-17 19:00:24 UTC, 2009-07-01 18:55:10 UTC");
  EXPECT_NEAR(g->center_latitude, -12.55, 1e-12); // -12.5 - 0.00005 * 2000 / 2
  // 130 + 0.00005 x 3000 / 2 = 130.075, from the first pixel's longitude and half the columns.
  EXPECT_NEAR(g->center_longitude, 130.075, 1e-12);
  const meta_sar *s = meta->sar;
  EXPECT_STREQ(s->polarization, "HH");
  EXPECT_EQ(s->range_look_count, 3);
  EXPECT_EQ(s->azimuth_look_count, 12);
  EXPECT_EQ(s->multilook, 1);
  EXPECT_EQ(s->image_type, 'P');
  EXPECT_EQ(s->look_direction, 'R');
  // Unlike the PolSAR translation, this one leaves the Earth radius unset.
  EXPECT_TRUE(std::isnan(s->earth_radius));
  ASSERT_NE(meta->projection, nullptr);
  EXPECT_EQ(meta->projection->hem, 'S');
  EXPECT_NEAR(meta->projection->startY, -12.499975, 1e-12);
  EXPECT_NEAR(meta->projection->startX, 129.999975, 1e-12);
  ASSERT_NE(meta->location, nullptr);
  // The location block is still created when a corner reads "N/A"; the NaN is passed on, so users
  // of the block must test its values.
  EXPECT_TRUE(std::isnan(meta->location->lat_start_near_range));

  Owned<uavsar_insar> c(read_uavsar_insar_params(data("insar.ann").c_str(), INSAR_COR), &std::free);
  Meta slant(uavsar_insar2meta(c.get()));
  EXPECT_STREQ(slant->general->mode, "COR");
  EXPECT_EQ(slant->general->image_data_type, COHERENCE_IMAGE);
  EXPECT_EQ(slant->projection, nullptr);
  // Slant kinds get the centre pixel's position: 2500 x 7.2 m along the
  // heading of 10 degrees and, right of it, the ground that 13000 + 1650 x
  // 4.99654 m of slant range reach from 12495 m above the terrain (height
  // 0): some 17.2 km.
  const double d2r = M_PI / 180.0, e2 = 0.00669437999015;
  const double w = 1.0 - e2 * std::sin(12.55 * d2r) * std::sin(12.55 * d2r);
  // N is the ellipsoid's radius of curvature east-west and M the one north-south. They turn small
  // longitude and latitude differences into metres.
  const double N = 6378137.0 / std::sqrt(w), M = 6378137.0 * (1.0 - e2) / (w * std::sqrt(w));
  // Offsets are counted from the peg at latitude -12.55 and longitude 130.07, hence the plus sign
  // here and the minus sign below.
  const double north = (slant->general->center_latitude + 12.55) * d2r * M;
  const double east = (slant->general->center_longitude - 130.07) * d2r * N * std::cos(12.55 * d2r);
  const double ra = N, rp = ra + 12495.0, range = 13000.0 + 1650 * 4.99654;
  const double across = ra * std::acos((rp * rp + ra * ra - range * range) / (2 * rp * ra));
  const double along = 2500 * 7.2;
  const double heading = 10.0 * d2r;
  // Projects the offset onto the heading, which must give 2500 x 7.2 = 18000 m. The next check
  // projects it onto the direction to the right of the heading; a left look would make that result
  // negative.
  EXPECT_NEAR(north * std::cos(heading) + east * std::sin(heading), along, 50.0);
  EXPECT_NEAR(east * std::cos(heading) - north * std::sin(heading), across, 50.0);
  EXPECT_EQ(slant->sar->image_type, 'S');
  EXPECT_DOUBLE_EQ(slant->sar->slant_range_first_pixel, 13000.0);
  EXPECT_DOUBLE_EQ(slant->sar->wavelength, 0.238403);
  EXPECT_DOUBLE_EQ(slant->uavsar->lat_peg_point, -12.55);
}

} // namespace

namespace {

using UavsarDeathTest = testing::Test;

// The DeathTest suffix in the suite's name makes googletest run these tests ahead of the others.
TEST_F(UavsarDeathTest, MissingAnnotationEndsTheProcess) {
  // In this style the child starts the test binary afresh and runs only this test up to the
  // statement, instead of continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string missing = data("no_such_product.ann");
  // EXPECT_EXIT matches its pattern against stderr only. Stdout is therefore flushed and then
  // pointed at stderr, so the file name is found whichever stream the reader prints it on.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_uavsar_polsar_params(missing.c_str(), POLSAR_MLC);
      },
      testing::ExitedWithCode(203), "no_such_product.ann");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_uavsar_insar_params(missing.c_str(), INSAR_INT);
      },
      testing::ExitedWithCode(203), "no_such_product.ann");
}

} // namespace
