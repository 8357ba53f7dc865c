// GAMMA import: the ISP and MSP parameter readers, the band sets of the
// output with values computed by numpy, the InSAR block and the fatal paths.

#include "import_products.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "import_fixtures.h"
#include "test_temp_dir.h"

using namespace qor_import_test;

namespace {

// The radius is measured from the earth's centre, as the sar_to_earth_center value that isp_par
// writes. Changing it moves the expected states and the parameter files together, since both come
// from orbit_state or from this constant.
constexpr double kOrbitRadius = 7159000.0; // m
constexpr double kGM = 3.986004418e14;     // m^3/s^2

// A circular orbit through 0N 0E heading north: state at t seconds.
void orbit_state(double t, double pos[3], double vel[3]) {
  // Gravity balances the circular motion, so v = sqrt(GM / r), here about 7462 m/s, and the
  // angular rate v / r is about 0.00104 rad/s. Ten seconds between two vectors are then some 75 km
  // along the orbit. A speed that did not fit the radius would give vectors that lie on no
  // circular orbit.
  const double v = std::sqrt(kGM / kOrbitRadius), w = v / kOrbitRadius;
  // At t = 0 the satellite is at (r, 0, 0) and moves along +z with the full speed. The orbit stays
  // in the plane y = 0, so a reader that turned the states about the z axis would show up as a y
  // component.
  pos[0] = kOrbitRadius * std::cos(w * t), pos[1] = 0.0, pos[2] = kOrbitRadius * std::sin(w * t);
  // This is the time derivative of the position, so velocity and position stay at right angles and
  // agree with each other at each t.
  vel[0] = -v * std::sin(w * t), vel[1] = 0.0, vel[2] = v * std::cos(w * t);
}

// State-vector lines: count, first time, interval, then position and
// velocity per vector.
std::string state_vector_lines(int count, double first_time, double interval) {
  std::ostringstream s;
  // The stream's default of six significant digits would round positions by metres. Twelve digits
  // leave five decimals on a position of seven whole digits and eight on a velocity of four, well
  // inside the 1e-3 m and 1e-6 m/s that the tests allow.
  s.precision(12);
  s << "number_of_state_vectors:          " << count << "\n";
  s << "time_of_first_state_vector:  " << first_time << "   s\n";
  s << "state_vector_interval:       " << interval << "   s\n";
  for (int i = 0; i < count; ++i) {
    double p[3], v[3];
    // The orbit clock starts at the first vector, whatever first_time says: vector i is the state
    // at i * interval. A test that wants the expected state must therefore call orbit_state with
    // the time since the first vector, not with seconds of the day.
    orbit_state(i * interval, p, v);
    // The keys count from 1 while i counts from 0, so the state at t = 0 goes under the keys
    // ending in _1.
    s << "state_vector_position_" << i + 1 << ":  " << p[0] << "  " << p[1] << "  " << p[2]
      << "   m   m   m\n";
    s << "state_vector_velocity_" << i + 1 << ":  " << v[0] << "  " << v[1] << "  " << v[2]
      << "   m/s m/s m/s\n";
  }
  return s.str();
}

// An ISP image parameter file of a slant-range scene of `lines` x `samples`
// with three state vectors from the start time.
// The lines follow each other at the line time from the start to the end
// time; `format` is the image format the file states.
std::string isp_par(int lines, int samples, const std::string &date = "2007 6 12",
                    const std::string &first_line = "Gamma Interferometric SAR Processor (ISP) - "
                                                    "Image Parameter File",
                    const std::string &format = "FLOAT") {
  std::ostringstream s;
  s.precision(12);
  // The first and the last line are lines - 1 line times apart, not lines. Three lines give 0.002
  // s, so the end time is 36000.002. The reader compares this span with the stated times and
  // refuses a file where they disagree, so the line count, line time and end time must be changed
  // together.
  const double line_time = 1.0e-3, span = (lines - 1) * line_time;
  // The import tells an ISP file from an MSP file, and a Gamma file from any other, by this first
  // line, which is why tests can replace it. The other values stay the same from test to test,
  // apart from the size, date and format.
  s << first_line << "\n\n"
    << "title:     ERS2 test scene\n"
    << "sensor:    ERS2\n"
    << "date:      " << date << "\n"
    << "start_time:             36000.000000   s\n"
    << "center_time:            " << 36000.0 + span / 2 << "   s\n"
    << "end_time:               " << 36000.0 + span << "   s\n"
    << "azimuth_line_time:     " << line_time << "   s\n"
    << "line_header_size:                  0\n"
    << "range_samples:       " << samples << "\n"
    << "azimuth_lines:       " << lines << "\n"
    << "range_looks:                       1\n"
    << "azimuth_looks:                     1\n"
    << "image_format:               " << format << "\n"
    << "image_geometry:             SLANT_RANGE\n"
    << "center_latitude:        0.1   degrees\n"
    << "center_longitude:       2.0   degrees\n"
    << "heading:                0.0   degrees\n"
    << "range_pixel_spacing:    7.9   m\n"
    << "azimuth_pixel_spacing:  4.0   m\n"
    << "near_range_slc:       830000.0  m\n"
    << "incidence_angle:          23.0   degrees\n"
    << "azimuth_deskew:           ON\n"
    << "azimuth_angle:            90.0   degrees\n"
    << "radar_frequency:        5.3e9   Hz\n"
    << "adc_sampling_rate:      18.96e6   Hz\n"
    << "chirp_bandwidth:        15.55e6   Hz\n"
    << "prf:                    1679.9   Hz\n"
    << "azimuth_proc_bandwidth:   1378.0   Hz\n"
    << "doppler_polynomial:     100.0  1e-4  0.0  0.0  Hz  Hz/m  Hz/m^2  Hz/m^3\n"
    << "sar_to_earth_center:  " << kOrbitRadius << "  m\n"
    << "earth_radius_below_sensor: 6378137.0   m\n"
    << "earth_semi_major_axis:   6378137.0000   m\n"
    << "earth_semi_minor_axis:   6356752.3141   m\n"
    << state_vector_lines(3, 36000.0, 10.0);
  return s.str();
}

// A record from gamma_isp_init has to go back through gamma_isp_free. As a deleter, this also
// releases it when an ASSERT leaves the test early.
struct GammaIspFree {
  void operator()(gamma_isp *g) const { gamma_isp_free(g); }
};
struct GammaMspFree {
  void operator()(gamma_msp *g) const { gamma_msp_free(g); }
};

std::unique_ptr<gamma_isp, GammaIspFree> read_isp(const std::string &file) {
  // The record is owned before it is filled. It comes from the init function because fields whose
  // key is not in the file must read as unset afterwards: the "prf_extra" case below relies on prf
  // still being NaN.
  std::unique_ptr<gamma_isp, GammaIspFree> g(gamma_isp_init());
  gamma_isp_read(file.c_str(), "FLOAT", nullptr, g.get());
  return g;
}

std::unique_ptr<gamma_msp, GammaMspFree> read_msp(const std::string &file) {
  // Works as read_isp does, with the MSP record and its own deleter. The two readers treat flags
  // and default texts differently, so a test must pick the helper that fits the parameters it
  // wrote.
  std::unique_ptr<gamma_msp, GammaMspFree> g(gamma_msp_init());
  gamma_msp_read(file.c_str(), "FLOAT", nullptr, g.get());
  return g;
}

// ---- parameter files ----------------------------------------------------------

TEST(GammaParams, IspAndMspLinesAsTheReadersTakeThem) {
  qor_test::TempDir dir;
  // One row holds one parameter line and the value expected from it. Just the getter for the row's
  // kind is set and the other is null, so isp must agree with it: calling an empty std::function
  // throws. Getters return double so that counts, flags and measured values fit in one table.
  struct Case {
    bool isp;
    std::string line;
    std::function<double(const gamma_isp &)> isp_field;
    std::function<double(const gamma_msp &)> msp_field;
    double expected;
  };
  // The unset prf is turned into -1 in its row because NaN compares unequal to everything, itself
  // included, and EXPECT_DOUBLE_EQ could not pass with it.
  const std::vector<Case> cases = {
      // No blank after the colon; units after the number.
      {true, "range_samples:1000", [](auto &g) { return g.range_samples; }, nullptr, 1000},
      {true, "prf:    1679.902  Hz", [](auto &g) { return g.prf; }, nullptr, 1679.902},
      // The ISP flag is "ON" exactly (blanks around it allowed).
      {true, "azimuth_deskew:      ON  ", [](auto &g) { return g.azimuth_deskew; }, nullptr, 1},
      {true, "azimuth_deskew: on", [](auto &g) { return g.azimuth_deskew; }, nullptr, 0},
      {true, "azimuth_deskew: ONE", [](auto &g) { return g.azimuth_deskew; }, nullptr, 0},
      // Three numbers of a date; further numbers ignored.
      {true, "date: 2007 6 12 10 11 12.5", [](auto &g) { return g.acquisition_day; }, nullptr, 12},
      {true, "doppler_polynomial: 1 2 3 4e-5 Hz", [](auto &g) { return g.doppler_polynomial[3]; },
       nullptr, 4e-5},
      // A key that only begins like a known one is a different key.
      {true, "prf_extra: 5", [](auto &g) { return std::isnan(g.prf) ? -1.0 : g.prf; }, nullptr, -1},
      // The MSP flags: the upper-cased value begins with "ON".
      {false, "azimuth_deskew: on", nullptr, [](auto &g) { return g.azimuth_deskew; }, 1},
      {false, "sec_range_migration: ONE", nullptr, [](auto &g) { return g.sec_range_migration; },
       1},
      {false, "sec_range_migration: OFF", nullptr, [](auto &g) { return g.sec_range_migration; },
       0},
      // azimuth_pixels is a decimal number cut to a whole count.
      {false, "azimuth_pixels: 1234.9", nullptr, [](auto &g) { return g.azimuth_pixels; }, 1234},
      {false, "raw_data_start_time: 10 11 12.25", nullptr,
       [](auto &g) { return g.raw_data_start_second; }, 12.25},
      {false, "map_coordinate_3: 35.5 139.25 12.0", nullptr,
       [](auto &g) { return g.map_coordinate_3[1]; }, 139.25},
  };
  for (const Case &c : cases) {
    const std::string file = dir / "case.par";
    // The file is just a first line and the line under test, so no other key can have filled the
    // field that the getter reads.
    write_text(file, std::string(c.isp ? "ISP" : "MSP") + " parameters\n" + c.line + "\n");
    // The unique_ptr returned by the reader is a temporary that lives to the end of the full
    // expression. The getter copies the number out before the record is freed.
    const double got = c.isp ? c.isp_field(*read_isp(file)) : c.msp_field(*read_msp(file));
    EXPECT_DOUBLE_EQ(got, c.expected) << c.line;
  }
}

// Every key of an MSP processing parameter file into its field: the
// fixture holds each key once, with a value of its own.
TEST(GammaParams, MspFileWithEveryKeyFillsEveryField) {
  const std::string file = std::string(QOR_TEST_DATA_DIR) + "/gamma/msp_all_keys.par";
  // The text is kept beside the parsed record so that the loop below can prove each key is really
  // in the fixture. Without that, a key dropped from the file would show as a wrong value and
  // point at the reader.
  const std::string text = read_file(file);
  auto g = read_msp(file);
  using Values = std::vector<double>;
  // A key, the numbers read from its field or fields, and the numbers the fixture states. Vectors
  // let single values, triples and polynomials share one loop; a date or a clock time is spread
  // over three fields of the record and gathered here into one row.
  struct Field {
    const char *key;
    std::function<Values(const gamma_msp &)> get;
    Values expected;
  };
  // The getters below that capture by reference use these two helpers, so the helpers have to
  // outlive the table.
  const auto three = [](const double *v) { return Values{v[0], v[1], v[2]}; };
  const auto four = [](const double *v) { return Values{v[0], v[1], v[2], v[3]}; };
  // A new MSP key needs a line in the fixture and a row here. Whole-number fields are widened to
  // double, which holds counts of this size exactly, so the comparison loses nothing.
  const std::vector<Field> fields = {
      {"date:",
       [](auto &m) {
         return Values{double(m.acquisition_year), double(m.acquisition_month),
                       double(m.acquisition_day)};
       },
       {2007, 6, 12}},
      {"raw_data_start_time:",
       [](auto &m) {
         return Values{double(m.raw_data_start_hour), double(m.raw_data_start_minute),
                       m.raw_data_start_second};
       },
       {10, 11, 12.25}},
      {"earth_semi_major_axis:",
       [](auto &m) { return Values{m.earth_semi_major_axis}; },
       {6378137.0}},
      {"earth_semi_minor_axis:",
       [](auto &m) { return Values{m.earth_semi_minor_axis}; },
       {6356752.3141}},
      {"scene_center_latitude:",
       [](auto &m) { return Values{m.scene_center_latitude}; },
       {35.1234}},
      {"scene_center_longitude:",
       [](auto &m) { return Values{m.scene_center_longitude}; },
       {139.5678}},
      {"track_angle:", [](auto &m) { return Values{m.track_angle}; }, {-167.25}},
      {"platform_altitude:", [](auto &m) { return Values{m.platform_altitude}; }, {785000.5}},
      {"terrain_height:", [](auto &m) { return Values{m.terrain_height}; }, {12.0}},
      {"sensor_position_vector:",
       [&](auto &m) { return three(m.sensor_position_vector); },
       {-3960000.0, 3310000.0, 4540000.0}},
      {"sensor_velocity_vector:",
       [&](auto &m) { return three(m.sensor_velocity_vector); },
       {-5100.25, -5350.5, -1300.75}},
      {"sensor_acceleration_vector:",
       [&](auto &m) { return three(m.sensor_acceleration_vector); },
       {4.125, -3.5, -5.25}},
      {"pulse_repetition_frequency:",
       [](auto &m) { return Values{m.pulse_repetition_frequency}; },
       {1679.902}},
      {"I_bias:", [](auto &m) { return Values{m.I_bias}; }, {15.512}},
      {"Q_bias:", [](auto &m) { return Values{m.Q_bias}; }, {15.487}},
      {"I_sigma:", [](auto &m) { return Values{m.I_sigma}; }, {7.25}},
      {"Q_sigma:", [](auto &m) { return Values{m.Q_sigma}; }, {7.125}},
      {"IQ_corr:", [](auto &m) { return Values{m.IQ_corr}; }, {0.0012}},
      {"SNR_range_spectrum:", [](auto &m) { return Values{m.SNR_range_spectrum}; }, {11.75}},
      {"DAR_doppler:", [](auto &m) { return Values{m.DAR_doppler}; }, {-220.125}},
      {"DAR_snr:", [](auto &m) { return Values{m.DAR_snr}; }, {9.5}},
      {"doppler_polynomial:",
       [&](auto &m) { return four(m.doppler_polynomial); },
       {-219.5, 1.25e-3, -2.5e-8, 1.0e-12}},
      {"doppler_poly_dot:", [&](auto &m) { return four(m.doppler_poly_dot); }, {0.5, 2.0e-5, 0, 0}},
      {"doppler_poly_ddot:", [&](auto &m) { return four(m.doppler_poly_ddot); }, {0.25, 0, 0, 0}},
      {"sec_range_migration:", [](auto &m) { return Values{double(m.sec_range_migration)}; }, {1}},
      {"azimuth_deskew:", [](auto &m) { return Values{double(m.azimuth_deskew)}; }, {0}},
      {"autofocus_snr:", [](auto &m) { return Values{m.autofocus_snr}; }, {4.75}},
      {"echo_time_delay:", [](auto &m) { return Values{m.echo_time_delay}; }, {5.521e-3}},
      {"receiver_gain:", [](auto &m) { return Values{m.receiver_gain}; }, {-3.0}},
      {"calibration_gain:", [](auto &m) { return Values{m.calibration_gain}; }, {58.25}},
      {"near_range_raw:", [](auto &m) { return Values{m.near_range_raw}; }, {827620.125}},
      {"center_range_raw:", [](auto &m) { return Values{m.center_range_raw}; }, {850123.5}},
      {"far_range_raw:", [](auto &m) { return Values{m.far_range_raw}; }, {872626.875}},
      {"range_pixel_spacing:", [](auto &m) { return Values{m.range_pixel_spacing}; }, {7.90489}},
      {"range_resolution:", [](auto &m) { return Values{m.range_resolution}; }, {9.6415}},
      {"azimuth_bandwidth_fraction:",
       [](auto &m) { return Values{m.azimuth_bandwidth_fraction}; },
       {0.8}},
      {"prefilter_azimuth_offset:",
       [](auto &m) { return Values{double(m.prefilter_azimuth_offset)}; },
       {12}},
      {"total_raw_echoes:", [](auto &m) { return Values{double(m.total_raw_echoes)}; }, {28672}},
      {"offset_to_first_echo_to_process:",
       [](auto &m) { return Values{double(m.offset_to_first_echo_to_process)}; },
       {1024}},
      {"echoes_to_process:", [](auto &m) { return Values{double(m.echoes_to_process)}; }, {26624}},
      {"range_offset:", [](auto &m) { return Values{double(m.range_offset)}; }, {64}},
      {"raw_range_samples:", [](auto &m) { return Values{double(m.raw_range_samples)}; }, {5616}},
      {"near_range_extension:",
       [](auto &m) { return Values{double(m.near_range_extension)}; },
       {128}},
      {"far_range_extension:",
       [](auto &m) { return Values{double(m.far_range_extension)}; },
       {256}},
      {"range_looks:", [](auto &m) { return Values{double(m.range_looks)}; }, {1}},
      {"azimuth_looks:", [](auto &m) { return Values{double(m.azimuth_looks)}; }, {5}},
      {"azimuth_offset:", [](auto &m) { return Values{m.azimuth_offset}; }, {0.61035}},
      {"azimuth_pixel_spacing:", [](auto &m) { return Values{m.azimuth_pixel_spacing}; }, {3.9775}},
      {"azimuth_resolution:", [](auto &m) { return Values{m.azimuth_resolution}; }, {4.8125}},
      {"range_pixels:", [](auto &m) { return Values{double(m.range_pixels)}; }, {4900}},
      {"azimuth_pixels:", [](auto &m) { return Values{m.azimuth_pixels}; }, {5199}},
      {"sensor_latitude:", [](auto &m) { return Values{m.sensor_latitude}; }, {35.0125}},
      {"sensor_longitude:", [](auto &m) { return Values{m.sensor_longitude}; }, {140.4375}},
      {"sensor_track_angle:", [](auto &m) { return Values{m.sensor_track_angle}; }, {-166.875}},
      {"map_coordinate_1:",
       [&](auto &m) { return three(m.map_coordinate_1); },
       {35.625, 139.125, 15.5}},
      {"map_coordinate_2:",
       [&](auto &m) { return three(m.map_coordinate_2); },
       {35.4375, 140.0625, 20.25}},
      {"map_coordinate_3:",
       [&](auto &m) { return three(m.map_coordinate_3); },
       {34.75, 138.9375, 5.0}},
      {"map_coordinate_4:",
       [&](auto &m) { return three(m.map_coordinate_4); },
       {34.5625, 139.875, 8.75}},
      {"map_coordinate_5:",
       [&](auto &m) { return three(m.map_coordinate_5); },
       {35.125, 139.5, 12.0}},
      {"number_of_state_vectors:",
       [](auto &m) { return Values{double(m.number_of_state_vectors)}; },
       {2}},
  };
  for (const Field &f : fields) {
    // The newline before the key makes it match at the start of a line. Otherwise
    // "azimuth_offset:" would also be found inside "prefilter_azimuth_offset:", and the check
    // would pass without a line of its own.
    EXPECT_NE(text.find(std::string("\n") + f.key), std::string::npos) << f.key;
    const Values got = f.get(*g);
    // This has to end the test on a mismatch, since the loop that follows indexes both vectors by
    // the same i.
    ASSERT_EQ(got.size(), f.expected.size()) << f.key;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_DOUBLE_EQ(got[i], f.expected[i]) << f.key << " value " << i;
  }
  // Texts do not fit the table of numbers and are compared one by one.
  EXPECT_STREQ(g->title, "ERS2 scene 12345 frame 2853");
  EXPECT_STREQ(g->channel, "VV");
  EXPECT_STREQ(g->image_format, "FLOAT");
  EXPECT_STREQ(g->image_data_type, "IMAGE");
  // No key: these stay unset.
  EXPECT_EQ(g->orbit, META_UNSET_INT);
  // Unset numbers are NaN, while an unset whole number such as orbit is META_UNSET_INT. The raw
  // ranges in the table are set from keys of their own, and the reader must not copy them into
  // these slant-range fields.
  for (double v : {g->near_range_slc, g->center_range_slc, g->far_range_slc})
    EXPECT_TRUE(std::isnan(v));
  // The two vectors at their own times, counted from the raw data start
  // 2.25 s after the first.
  ASSERT_NE(g->stVec, nullptr);
  // Stops the test before vecs[1] is read from a shorter block.
  ASSERT_EQ(g->stVec->vector_count, 2);
  // The raw data start of 10:11:12.25 is 36000 + 660 + 12.25 = 36672.25 seconds of the day. The
  // first vector lies at 36670, so it gets the time -2.25, and the second, 10 s later, gets 7.75.
  EXPECT_DOUBLE_EQ(g->stVec->second, 36672.25);
  EXPECT_DOUBLE_EQ(g->stVec->vecs[0].time, -2.25);
  EXPECT_DOUBLE_EQ(g->stVec->vecs[1].time, 7.75);
}

TEST(GammaParams, TextsKeepEverythingAfterTheFirstColon) {
  qor_test::TempDir dir;
  const std::string file = dir / "t.par";
  // The lines end in CR LF, and the title has colons and trailing blanks of its own. A reader that
  // split at the last colon would keep "12", and one that left the line end alone would keep a
  // carriage return in the text.
  write_text(file, "ISP\r\ntitle:   pass 1: 10:11:12   \r\nsensor:ERS2\r\n");
  auto isp = read_isp(file);
  EXPECT_STREQ(isp->title, "pass 1: 10:11:12");
  EXPECT_STREQ(isp->sensor, "ERS2");
  // The file has no image_format line. The record still reads FLOAT, which is the format read_isp
  // hands to the reader.
  EXPECT_STREQ(isp->image_format, "FLOAT");
  EXPECT_STREQ(isp->image_data_type, "UNKNOWN");

  // The same path is written again, now as an MSP file. Without a data type the MSP record says
  // IMAGE where the ISP record says UNKNOWN.
  write_text(file, "MSP\nchannel_1_polarization:  HH\ntitle: t\n");
  auto msp = read_msp(file);
  EXPECT_STREQ(msp->channel, "HH");
  EXPECT_STREQ(msp->image_data_type, "IMAGE");
}

// Twelve vectors bring in two-digit numbers: "state_vector_position_1" is also the beginning of
// the keys for vectors 10, 11 and 12. A reader that compared beginnings of keys would give the
// first vector another one's numbers.
TEST(GammaParams, TwelveStateVectorsEachFromItsOwnLines) {
  qor_test::TempDir dir;
  const std::string file = dir / "sv.par";
  // The first vector lies at the start time: the vectors stay as read.
  write_text(file, "ISP\ndate: 2007 6 12\nstart_time: 36000.0 s\n" +
                       state_vector_lines(12, 36000.0, 10.0));
  auto isp = read_isp(file);
  ASSERT_NE(isp->stVec, nullptr);
  EXPECT_EQ(isp->number_of_state_vectors, 12);
  ASSERT_EQ(isp->stVec->vector_count, 12);
  EXPECT_EQ(isp->stVec->year, 2007);
  // The day of the year counts from 1: January to May of 2007 have 151 days, and 12 more make 163.
  EXPECT_EQ(isp->stVec->julDay, 163);
  EXPECT_DOUBLE_EQ(isp->stVec->second, 36000.0);
  for (int i = 0; i < 12; ++i) {
    double p[3], v[3];
    // The expected state is computed afresh from the vector's own time, so vectors stored in the
    // wrong order or under a shifted index fail here.
    orbit_state(i * 10.0, p, v);
    const state_loc &s = isp->stVec->vecs[i];
    EXPECT_DOUBLE_EQ(s.time, i * 10.0);
    EXPECT_NEAR(s.vec.pos.x, p[0], 1e-3) << i;
    EXPECT_NEAR(s.vec.pos.z, p[2], 1e-3) << i;
    EXPECT_NEAR(s.vec.vel.x, v[0], 1e-6) << i;
    EXPECT_NEAR(s.vec.vel.z, v[2], 1e-6) << i;
  }
}

TEST(GammaParams, VectorsAreReferredToTheStartByTheirOwnTimes) {
  qor_test::TempDir dir;
  const std::string file = dir / "sv.par";
  // ISP: image start 2 s after the first vector; MSP: raw data start 3 s
  // after it. The block counts from the start, and each vector keeps the
  // state the file gives at its own time (a propagation to the start would
  // move the orbit by metres over the minutes of a real file).
  const std::string vectors = state_vector_lines(2, 36000.0, 10.0);
  // The header decides which reader is used and sets the image or raw data start. The offset is
  // that start minus the time of the first vector, in seconds.
  struct Case {
    std::string header;
    bool isp;
    double offset;
  };
  for (const Case &c :
       std::vector<Case>{{"ISP\ndate: 2007 6 12\nstart_time: 36002.0 s\n", true, 2.0},
                         {"MSP\ndate: 2007 6 12\nraw_data_start_time: 10 0 3.0\n", false, 3.0}}) {
    write_text(file, c.header + vectors);
    // Both owners are declared outside the branches because sv just borrows the block inside one
    // of the records. Declared inside a branch, the record would be freed before the checks read
    // it.
    std::unique_ptr<gamma_isp, GammaIspFree> isp;
    std::unique_ptr<gamma_msp, GammaMspFree> msp;
    const meta_state_vectors *sv = nullptr;
    if (c.isp)
      isp = read_isp(file), sv = isp->stVec;
    else
      msp = read_msp(file), sv = msp->stVec;
    ASSERT_NE(sv, nullptr);
    // The reference second becomes the start, 36002 for the ISP row and 36003 for the MSP row,
    // where 10 0 3.0 is hours, minutes and seconds.
    EXPECT_DOUBLE_EQ(sv->second, 36000.0 + c.offset);
    for (int i = 0; i < 2; ++i) {
      double p[3], v[3];
      // The offset is left out on purpose: just the time label moves, not the state. With the ISP
      // row the vectors are labelled -2 and 8 but still hold the states for 0 and 10 s on the
      // orbit clock.
      orbit_state(i * 10.0, p, v);
      EXPECT_DOUBLE_EQ(sv->vecs[i].time, i * 10.0 - c.offset);
      EXPECT_NEAR(sv->vecs[i].vec.pos.x, p[0], 1e-3) << i;
      // The file's y is zero throughout, so this line and the one for vel.y catch a state that was
      // turned out of the orbit plane on its way into the record.
      EXPECT_NEAR(sv->vecs[i].vec.pos.y, p[1], 1e-3) << i;
      EXPECT_NEAR(sv->vecs[i].vec.pos.z, p[2], 1e-3) << i;
      EXPECT_NEAR(sv->vecs[i].vec.vel.y, v[1], 1e-6) << i;
    }
  }
}

TEST(GammaParams, StateVectorsOffAnOrbitAreNotUsed) {
  qor_test::TempDir dir;
  const std::string file = dir / "sv.par";
  // A position at the earth's centre, and a satellite too slow to stay up
  // (its orbit falls through the centre): their propagation would never end,
  // so the reader leaves the vectors out.
  for (const char *line : {"state_vector_position_2: 0.0 0.0 0.0 m m m",
                           "state_vector_velocity_2: 0.0 0.0 74.0 m/s m/s m/s"}) {
    // The file starts as a good one and has a single line spoilt, so the warning can be put down
    // to that line alone. The 74 m/s of the second case is about a hundredth of the 7462 m/s a
    // circular orbit needs at this height.
    std::string text =
        "ISP\ndate: 2007 6 12\nstart_time: 36001.5 s\n" + state_vector_lines(2, 36000.0, 10.0);
    // The first 24 characters are the whole key with its number and colon. "position" and
    // "velocity" have eight letters each, so one length serves both lines.
    const std::string key = std::string(line).substr(0, 24);
    const std::size_t at = text.find(key);
    // Replaces the text up to the line break but not the break itself, so the next key still
    // starts on a line of its own.
    text.replace(at, text.find('\n', at) - at, line);
    write_text(file, text);
    // The reader warns on standard output and carries on, so the message is captured in this
    // process and no exit is expected.
    testing::internal::CaptureStdout();
    auto isp = read_isp(file);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("state vector 2 is not on an orbit"),
              std::string::npos)
        << line;
    // One bad vector drops the whole block, the good first vector included. The count field still
    // shows the 2 stated in the file, so it cannot be taken as proof that vectors are there: check
    // stVec.
    EXPECT_EQ(isp->stVec, nullptr);
    EXPECT_EQ(isp->number_of_state_vectors, 2);
  }
}

TEST(GammaParamsDeathTest, StateVectorLinesMissingAtTheEndNameTheFile) {
  qor_test::TempDir dir;
  const std::string file = dir / "short.par";
  std::string text =
      "ISP\ndate: 2007 6 12\nstart_time: 36000.0\n" + state_vector_lines(3, 36000.0, 10.0);
  // Cutting at the last velocity key leaves a file that announces three vectors and ends after the
  // third position. The earlier lines stay whole, so the message has to name the velocity of
  // vector 3.
  text.resize(text.rfind("state_vector_velocity_3"));
  write_text(file, text);
  // The body runs in a child process, and EXPECT_EXIT matches its pattern against standard error
  // alone. The message goes to standard output, so dup2 joins the two. Flushing first sends text
  // already buffered to the old output, where it cannot mix with the text being matched.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_isp(file);
      },
      testing::ExitedWithCode(1),
      "short\\.par: the file ends before the velocity of state vector 3");
}

// A Sentinel-1 TOPS sub-swath SLC's parameters: nine bursts of 1828 lines
// stacked, 33.82 s of lines at the line time between a start and an end
// time 30.65 s apart (the bursts overlap). The reader refuses the file
// rather than place its lines as one strip; a line of difference is
// rounding and passes.
TEST(GammaParamsDeathTest, BurstProductIsRefusedByName) {
  qor_test::TempDir dir;
  const std::string file = dir / "s1a-iw1-slc-vv_IW1.slc.par";
  // Builds the file around its end time, the one value the cases vary. There are no state vectors,
  // since the line count, line time and start and end times are enough for the reader to decide.
  auto par = [](double end_time) {
    std::ostringstream s;
    s.precision(12);
    s << "Gamma Interferometric SAR Processor (ISP) - Image Parameter File\n\n"
      << "title:     s1a-iw1-slc-vv-20180106t004006-20180106t004031-020027-0221ec-004.tiff\n"
      << "sensor:    S1A IW IW1 VV\n"
      << "date:      2018 01 06\n"
      << "start_time:              2412.557627   s\n"
      << "center_time:             " << (2412.557627 + end_time) / 2 << "   s\n"
      << "end_time:                " << end_time << "   s\n"
      << "azimuth_line_time:     2.0555563e-03   s\n"
      << "range_samples:                 21658\n"
      << "azimuth_lines:                 16452\n"
      << "image_format:               SCOMPLEX\n"
      << "image_geometry:             SLANT_RANGE\n";
    return s.str();
  };
  // The message's 33.816 s is 16451 intervals of 2.0555563 ms, one fewer than the 16452 lines.
  // Against 30.650 s that leaves 3.17 s, roughly 1540 line times, far beyond the one line time
  // allowed as rounding.
  write_text(file, par(2412.557627 + 30.65));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_isp(file);
      },
      testing::ExitedWithCode(1),
      "s1a-iw1-slc-vv_IW1\\.slc\\.par is a burst \\(TOPS\\) product: its 16452 lines of\n"
      "0\\.00205556 s span 33\\.816 s, but its start_time and end_time lie 30\\.650 s apart");
  // The same lines as one strip (a line's time of rounding either way).
  for (double rounding : {-1.9e-3, 1.9e-3}) {
    // The end time is set to what 16451 intervals give, then moved by 1.9 ms, just under the line
    // time of 2.056 ms. Both signs are tried because rounding may make the stated span longer or
    // shorter.
    write_text(file, par(2412.557627 + 16451 * 2.0555563e-03 + rounding));
    // A refusal would exit the whole test program, so getting a record back is already part of the
    // check.
    EXPECT_EQ(read_isp(file)->azimuth_lines, 16452);
  }
}

// ---- the import ---------------------------------------------------------------------

class GammaImport : public testing::Test {
protected:
  // Twelve samples are few enough to work out by hand. A band of floats takes 48 bytes and a
  // complex raster 96, the numbers that the short raster messages state.
  static constexpr int kLines = 3, kSamples = 4;
  // Members are initialised in the order of declaration and the paths below are built from dir, so
  // it must stay first. It is also destroyed last.
  qor_test::TempDir dir;
  std::string par = dir / "master.mli.par";
  std::string slc_par = dir / "master.slc.par";
  std::string intensity = dir / "master.mli";
  std::string slc = dir / "master.slc";
  std::string igram = dir / "pair.int";
  std::string coherence = dir / "pair.cc";
  // A base name without an extension: the import appends ".img" and ".meta" itself.
  std::string out = dir / "out";

  void SetUp() override {
    write_text(par, isp_par(kLines, kSamples));
    // Same scene as par, but stated as complex. The import sizes and reads the image by this
    // format, so each raster has to be passed with the parameter file that fits it.
    write_text(slc_par, isp_par(kLines, kSamples, "2007 6 12",
                                "Gamma Interferometric SAR Processor (ISP) - Image Parameter File",
                                "FCOMPLEX"));
    // The first four values are the special ones: intensities 4 and 9 have the roots 2 and 3, 0
    // stays 0, and -1 has no real root and becomes NaN.
    write_floats(intensity, {4.0f, 9.0f, 0.0f, -1.0f, 1, 2, 3, 4, 5, 6, 7, 8}, true);
    std::vector<float> pairs;
    for (int i = 0; i < kLines * kSamples; ++i) {
      // Pair 0 is (3, 4) with the amplitude 5, and pair 1 is (0, 0), where an angle has no
      // meaning. The rest vary in sign: i = 2 gives (-1, 1), a phase of 135 degrees, and i = 8
      // gives (2, -0.5), a negative one. A plain arc tangent of the quotient would get the first
      // of these wrong.
      pairs.push_back(i == 0 ? 3.0f : i == 1 ? 0.0f : 0.5f * i - 2.0f);
      pairs.push_back(i == 0 ? 4.0f : i == 1 ? 0.0f : 1.5f - 0.25f * i);
    }
    write_floats(slc, pairs, true);
    // The interferogram holds the same pairs as the complex image, so the values worked out by
    // hand for one hold for the other.
    write_floats(igram, pairs, true);
    write_floats(coherence, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1, 0, 0.25f},
                 true);
  }

  // Inputs of 5000 lines of 64 samples, many blocks of lines; the number
  // of samples.
  int write_many_lines() {
    const int lines = 5000, samples = 64, n = lines * samples;
    // Replaces the small parameter file from SetUp, because its line and sample counts must match
    // the larger rasters written below. The complex image and its parameter file keep their small
    // size, so tests that call this must not import those as if they had grown.
    write_text(par, isp_par(lines, samples));
    std::vector<float> real(n), pairs(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      // The remainders 101, 13 and 7 share no factor with the 64 samples of a line, so
      // neighbouring lines differ and a block written to the wrong place shows up. Remainders 0 to
      // 8 give negative values here, from -3 to -0.04, which must come out as NaN.
      real[i] = static_cast<float>(i % 101) * 0.37f - 3.0f; // some negative intensities
      pairs[2 * i] = static_cast<float>(i % 13) - 6.0f;
      pairs[2 * i + 1] = static_cast<float>(i % 7) * 0.5f - 1.0f;
    }
    write_floats(intensity, real, true);
    write_floats(igram, pairs, true);
    // The coherence repeats the intensity values. Its band is copied while the intensity band is
    // the square root, so mixing up the two bands still gives a different output.
    write_floats(coherence, real, true);
    return n;
  }

  // The expected ".img" by numpy from "kind=path" parts.
  std::string expected(const std::vector<std::string> &parts, int samples = kLines * kSamples) {
    // Each part turns into one or two whole bands, joined in the order given, as big-endian
    // floats. "intensity" gives the root, "complex" and "scomplex" give amplitude then phase,
    // "amplitude" drops the phase, and any other kind, such as "float", is copied. Each call
    // writes the same result file, so compare it before calling again.
    const std::string script = dir / "expect.py", result = dir / "expected.bin";
    write_text(script, R"(import sys
import numpy as np
np.seterr(invalid="ignore")
out, n = sys.argv[1], int(sys.argv[2])
bands = []
for part in sys.argv[3:]:
    kind, path = part.split("=", 1)
    if kind == "intensity":
        bands.append(np.sqrt(np.fromfile(path, ">f4", n)))
    elif kind in ("complex", "scomplex", "amplitude"):
        c = np.fromfile(path, ">i2" if kind == "scomplex" else ">f4", 2 * n)
        c = c.astype(np.float32).reshape(n, 2)
        bands.append(np.hypot(c[:, 0], c[:, 1]))
        if kind != "amplitude":
            bands.append(np.arctan2(c[:, 1], c[:, 0]))
    else:
        bands.append(np.fromfile(path, ">f4", n))
np.concatenate(bands).astype(">f4").tofile(out)
)");
    // The script takes the output path first, then the number of samples in a band, then the
    // parts. That number must be the full lines times samples, or numpy would read just the
    // beginning of each file.
    std::vector<std::string> args = {result, std::to_string(samples)};
    args.insert(args.end(), parts.begin(), parts.end());
    // An ASSERT needs a function that returns void, and this one returns the path, so a failing
    // script is recorded and the function goes on.
    EXPECT_TRUE(run_python(script, args));
    return result;
  }
};

TEST_F(GammaImport, BandSetsAndValuesAgainstNumpy) {
  // 16-bit complex pairs, and their parameter file.
  const std::string scomplex = dir / "master.sslc", scomplex_par = dir / "master.sslc.par";
  write_text(scomplex_par,
             isp_par(kLines, kSamples, "2007 6 12",
                     "Gamma Interferometric SAR Processor (ISP) - Image Parameter File",
                     "SCOMPLEX"));
  {
    std::string bytes;
    for (int i = 0; i < 2 * kLines * kSamples; ++i) {
      // Gives 24 values between -105 and 105, so both signs are covered. Negative ones show
      // whether the import widens the 16 bits with their sign.
      const int v = (i * 37) % 211 - 105;
      // The high byte goes first, the order numpy reads as ">i2". The first value, -105, is
      // written as the bytes ff 97.
      bytes += static_cast<char>((v >> 8) & 0xff);
      bytes += static_cast<char>(v & 0xff);
    }
    write_text(scomplex, bytes);
  }
  // The data and parameter paths are references to strings that live as long as the test. A
  // temporary in one of these places would be gone before the loop uses it. The parts describe the
  // expected output to expected(), in the order of the band names.
  struct Case {
    const char *name;
    const std::string &data, &parameters;
    bool complex;
    bool with_igram, with_coherence;
    const char *bands;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      // The complex flag ignores the interferogram and the coherence.
      {"complex", slc, slc_par, true, true, true, "AMP,PHASE", {"complex=" + slc}},
      {"scomplex",
       scomplex,
       scomplex_par,
       true,
       false,
       false,
       "AMP,PHASE",
       {"scomplex=" + scomplex}},
      {"stack",
       intensity,
       par,
       false,
       true,
       true,
       "AMP,INTERFEROGRAM_AMP,INTERFEROGRAM_PHASE,COHERENCE",
       {"intensity=" + intensity, "complex=" + igram, "float=" + coherence}},
      // A complex image (by its parameter file) without the flag: its
      // amplitude under the other layers.
      {"complex stack",
       slc,
       slc_par,
       false,
       true,
       true,
       "AMP,INTERFEROGRAM_AMP,INTERFEROGRAM_PHASE,COHERENCE",
       {"amplitude=" + slc, "complex=" + igram, "float=" + coherence}},
      {"coherence",
       intensity,
       par,
       false,
       false,
       true,
       "AMP,COHERENCE",
       {"intensity=" + intensity, "float=" + coherence}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets an output of its own, so files left by one case cannot satisfy the checks of
    // the next. The blank in "complex stack" becomes an underscore in the file name.
    std::string output = out + "_" + c.name;
    std::replace(output.begin(), output.end(), ' ', '_');
    // The interferogram is left out with an empty string and the coherence with a null pointer.
    // The import has to take either as "none", and this call tries both.
    import_gamma(c.data.c_str(), c.parameters.c_str(), nullptr, c.with_igram ? igram.c_str() : "",
                 c.with_coherence ? coherence.c_str() : nullptr, nullptr, c.complex,
                 output.c_str());
    expect_img_matches(output + ".img", expected(c.parts));
    Meta meta(meta_read((output + ".meta").c_str()));
    EXPECT_STREQ(meta->general->bands, c.bands);
    // The names are separated by commas, so the count is one more than the commas: "AMP,PHASE" has
    // one comma and two bands.
    EXPECT_EQ(meta->general->band_count,
              static_cast<int>(std::count(c.bands, c.bands + std::strlen(c.bands), ',')) + 1);
    EXPECT_EQ(meta->general->data_type, REAL32);
    EXPECT_EQ(meta->general->line_count, kLines);
    EXPECT_EQ(meta->general->sample_count, kSamples);
    EXPECT_EQ(meta->insar, nullptr);
  }
  // The hand-checked samples: intensity 4 -> 2, (3, 4) -> 5 and
  // atan2(4, 3), (0, 0) -> 0 and 0, a negative intensity -> NaN.
  const std::vector<float> stack = read_be_floats(out + "_stack.img");
  EXPECT_FLOAT_EQ(stack[0], 2.0f);
  EXPECT_TRUE(std::isnan(stack[3]));
  EXPECT_FLOAT_EQ(stack[12], 5.0f);
  EXPECT_FLOAT_EQ(stack[24], std::atan2(4.0f, 3.0f));
  EXPECT_EQ(stack[13], 0.0f);
  EXPECT_EQ(stack[25], 0.0f);
}

TEST_F(GammaImport, BandsOfManyBlocksOfLines) {
  // Lines are read and written a block at a time: 5000 lines of 64 samples
  // make blocks that end inside each file and a short last block, and the
  // four bands' blocks go to their own places in the output.
  const int n = write_many_lines();
  import_gamma(intensity.c_str(), par.c_str(), nullptr, igram.c_str(), coherence.c_str(), nullptr,
               0, out.c_str());
  expect_img_matches(
      out + ".img",
      expected({"intensity=" + intensity, "complex=" + igram, "float=" + coherence}, n));
}

TEST_F(GammaImport, WriteFailureInTheMiddleIsReportedAndNoRecordWritten) {
  // The output on a device that is always full: the blocks are written
  // while the next ones are converted, and the failure still ends the
  // import with the write error's text and code, before any ".meta".
  write_many_lines();
  // The import opens its usual output name and ends up at the device, where writes fail for lack
  // of space. The link has to exist before the import runs.
  std::filesystem::create_symlink("/dev/full", out + ".img");
  // The code 206 tells the write error from the refused inputs of this suite, which exit with 1.
  // The child works on the same directory, so the check after it can see what the failed import
  // left behind.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_gamma(intensity.c_str(), par.c_str(), nullptr, igram.c_str(), coherence.c_str(),
                     nullptr, 0, out.c_str());
      },
      testing::ExitedWithCode(206), "ERROR writing file");
  EXPECT_FALSE(std::filesystem::exists(out + ".meta"));
}

TEST_F(GammaImport, FirstLineWithIspAndMspIsIsp) {
  // Both names stand in one first line, so the result depends on which the import looks for first.
  write_text(par, isp_par(kLines, kSamples, "2007 6 12", "ISP and MSP parameters"));
  import_gamma(intensity.c_str(), par.c_str(), nullptr, nullptr, nullptr, nullptr, 0, out.c_str());
  Meta meta(meta_read((out + ".meta").c_str()));
  EXPECT_STREQ(meta->general->processor, "GAMMA ISP");
  // An ISP product is recorded as a stack even with the intensity alone. The MSP test below
  // expects an amplitude image for the same raster.
  EXPECT_EQ(meta->general->image_data_type, INSAR_STACK);
}

TEST_F(GammaImport, InsarBlockFromSlaveAndBaseline) {
  const std::string slave = dir / "slave.slc.par", baseline = dir / "pair.base";
  // The slave's date is twelve days after the master's, which is the temporal baseline expected
  // below.
  write_text(slave, isp_par(kLines, kSamples, "2007 6 24"));
  const std::string initial = "initial_baseline(TCN):   0.0  -115.5  -34.25   m   m   m\n"
                              "initial_baseline_rate:   0.0  0.125  -0.25   m/s m/s m/s\n";
  // c and n are the second and third numbers of a TCN line, c_rate and n_rate those of the rate
  // line. They are the values the import should pick, not always the first ones in the file.
  struct Case {
    const char *name;
    std::string baseline_text;
    bool swap; // master and slave dates the other way round
    double c, n, c_rate, n_rate;
  };
  // A precision baseline of exactly zero counts as not given, and its rates of 1.0 are then
  // ignored too. One of 1e-8 m is small but not zero, so it replaces the initial baseline and
  // brings its own rates, 1 and 2.
  const std::vector<Case> cases = {
      {"initial only", initial, false, -115.5, -34.25, 0.125, -0.25},
      {"zero precision",
       initial + "precision_baseline(TCN): 0.0 0.0 0.0 m m m\n"
                 "precision_baseline_rate: 0.0 1.0 1.0 m/s m/s m/s\n",
       true, -115.5, -34.25, 0.125, -0.25},
      {"tiny precision",
       initial + "precision_baseline(TCN): 0.0 1e-8 1e-8 m m m\n"
                 "precision_baseline_rate: 0.0 1.0 2.0 m/s m/s m/s\n",
       false, 1e-8, 1e-8, 1.0, 2.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_text(baseline, c.baseline_text);
    // With the dates the other way round the expected temporal baseline is still 12, not -12: it
    // is a distance in days without a sign.
    const std::string &m = c.swap ? slave : par, &s = c.swap ? par : slave;
    import_gamma(intensity.c_str(), m.c_str(), s.c_str(), nullptr, nullptr, baseline.c_str(), 0,
                 out.c_str());
    Meta meta(meta_read((out + ".meta").c_str()));
    ASSERT_NE(meta->insar, nullptr);
    const meta_insar *insar = meta->insar;
    EXPECT_STREQ(insar->processor, "GAMMA");
    // The image names are the parameter file names without the directory and the final ".par":
    // master.mli.par gives master.mli. They do not come from the data file or the title.
    EXPECT_STREQ(insar->master_image, c.swap ? "slave.slc" : "master.mli");
    EXPECT_STREQ(insar->slave_image, c.swap ? "master.mli" : "slave.slc");
    EXPECT_EQ(insar->baseline_temporal, 12);
    // A right-looking spaceborne SAR looks some 15 to 30 degrees off nadir.
    EXPECT_GT(insar->center_look_angle, 10.0);
    EXPECT_LT(insar->center_look_angle, 40.0);
    // The ".meta" keeps baselines to 0.1 m, rates to six digits.
    const double th = insar->center_look_angle * M_PI / 180.0;
    // Rounding to 0.1 m is off by at most 0.05 m, and the tolerance adds a little for the
    // arithmetic. The initial baseline of (-115.5, -34.25) has the length 120.47 m.
    EXPECT_NEAR(insar->baseline_length, std::hypot(c.c, c.n), 0.051);
    // Parallel and perpendicular parts are c and n turned by the look angle, so together they keep
    // the length. At 20 degrees, -115.5 and -34.25 would give about -7.3 m parallel and -120.2 m
    // perpendicular. Swapping sine and cosine, or a sign, breaks these checks but not the one for
    // the length.
    EXPECT_NEAR(insar->baseline_parallel, c.c * std::sin(th) - c.n * std::cos(th), 0.051);
    EXPECT_NEAR(insar->baseline_perpendicular, c.c * std::cos(th) + c.n * std::sin(th), 0.051);
    EXPECT_NEAR(insar->baseline_parallel_rate, c.c_rate * std::sin(th) - c.n_rate * std::cos(th),
                1e-5);
    EXPECT_NEAR(insar->baseline_perpendicular_rate,
                c.c_rate * std::cos(th) + c.n_rate * std::sin(th), 1e-5);
    // The constant term of the Doppler polynomial that isp_par writes.
    EXPECT_DOUBLE_EQ(insar->doppler, 100.0);
    // Critical baseline of a 15.55 MHz chirp at C band, some hundreds of
    // metres to a few kilometres.
    EXPECT_GT(insar->baseline_critical, 300.0);
    EXPECT_LT(insar->baseline_critical, 3000.0);
    // tan(incidence) * slant range * wavelength * range bandwidth / c, with
    // the parameter file's chirp bandwidth; the chirp rate of the record is
    // no bandwidth (the parameters give no pulse length to form it).
    const double l = meta->general->line_count / 2, smp = meta->general->sample_count / 2;
    EXPECT_NEAR(insar->baseline_critical,
                std::tan(meta_incid(meta.get(), l, smp)) * meta_get_slant(meta.get(), l, smp) *
                    meta->sar->wavelength * 15.55e6 / 299792456.2,
                0.051);
    EXPECT_TRUE(std::isnan(meta->sar->chirp_rate));
  }
}

TEST_F(GammaImport, NoInsarBlockWithoutBothFilesOrWithAnUnreadableBaseline) {
  const std::string slave = dir / "slave.slc.par", baseline = dir / "pair.base";
  write_text(slave, isp_par(kLines, kSamples, "2007 6 24"));
  write_text(baseline, "initial_baseline(TCN):   0.0  -115.5  -34.25   m   m   m\n"
                       "initial_baseline_rate:   0.0  0.125  -0.25   m/s m/s m/s\n");
  // Each pair leaves out one of the two files, once as null and once as an empty string. The cast
  // of the null gives both pairs the same type, which the braced list needs.
  for (auto [s, b] : {std::pair{slave.c_str(), static_cast<const char *>(nullptr)},
                      std::pair{static_cast<const char *>(""), baseline.c_str()}}) {
    import_gamma(intensity.c_str(), par.c_str(), s, nullptr, nullptr, b, 0, out.c_str());
    Meta meta(meta_read((out + ".meta").c_str()));
    EXPECT_EQ(meta->insar, nullptr);
  }
  // A baseline file that does not scan leaves the baseline unset, with a
  // warning; the temporal baseline is still there.
  write_text(baseline, "initial_baseline(TCN): none\n");
  // The earlier outputs are written over from here on. The import goes on after the warning, so
  // its text is captured instead of expecting an exit.
  testing::internal::CaptureStdout();
  import_gamma(intensity.c_str(), par.c_str(), slave.c_str(), nullptr, nullptr, baseline.c_str(), 0,
               out.c_str());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("the baseline is left unset"),
            std::string::npos);
  Meta meta(meta_read((out + ".meta").c_str()));
  ASSERT_NE(meta->insar, nullptr);
  // Unset means NaN here, not zero: a baseline of zero length would be a real statement about the
  // pair. The temporal part comes from the two dates and does not need the baseline file.
  EXPECT_TRUE(std::isnan(meta->insar->baseline_length));
  EXPECT_EQ(meta->insar->baseline_temporal, 12);
}

TEST_F(GammaImport, MspProductIsAnAmplitudeImage) {
  const std::string msp = dir / "scene.msp.par";
  // The 3.7 azimuth pixels are cut to 3, which with 4 range pixels fits the twelve intensities of
  // the fixture. Rounding up to 4 lines would ask for more bytes than the raster holds.
  write_text(msp, "MSP processing parameters\ntitle: msp scene\ndate: 2007 6 12\n"
                  "raw_data_start_time: 10 0 0.0\nchannel_1: HH\n"
                  "range_pixels: 4\nazimuth_pixels: 3.7\nrange_pixel_spacing: 7.9\n"
                  "azimuth_pixel_spacing: 4.0\nearth_semi_major_axis: 6378137.0\n"
                  "earth_semi_minor_axis: 6356752.3141\nsensor_latitude: 0.0\n"
                  "sensor_position_vector: 7159000.0 0.0 0.0\n" +
                      state_vector_lines(2, 36000.0, 10.0));
  import_gamma(intensity.c_str(), msp.c_str(), nullptr, nullptr, nullptr, nullptr, 0, out.c_str());
  Meta meta(meta_read((out + ".meta").c_str()));
  EXPECT_STREQ(meta->general->processor, "GAMMA MSP");
  EXPECT_EQ(meta->general->image_data_type, AMPLITUDE_IMAGE);
  EXPECT_EQ(meta->general->line_count, 3);
  EXPECT_STREQ(meta->general->bands, "AMP");
  ASSERT_NE(meta->state_vectors, nullptr);
  // The raw data start of 10:00:00 is 36000 s, the time of the first vector, so the block's
  // reference time is the same second.
  EXPECT_DOUBLE_EQ(meta->state_vectors->second, 36000.0);

  // The single-step form copies the data file beside the ".meta".
  import_gamma_msp(intensity.c_str(), msp.c_str(), "FLOAT", nullptr, (dir / "copy").c_str());
  // The bytes are equal, so the samples are still intensities here, while import_gamma above takes
  // their square root.
  EXPECT_EQ(read_file(dir / "copy.img"), read_file(intensity));
  EXPECT_TRUE(std::filesystem::exists(dir / "copy.meta"));
}

// The single-step ISP import on numpy-made rasters: complex data becomes
// amplitude and phase (also when multilooking is asked, with a warning),
// complex data kept complex and float data are copied as they are.
TEST_F(GammaImport, IspSingleStepOnNumpyRasters) {
  const std::string script = dir / "make.py", cpx = dir / "np.slc", flt = dir / "np.mli",
                    want = dir / "np_expected.bin";
  // Pair 1 is made of negative zeros, whose arctan2 is -pi by the floating-point rules. The
  // expected file sets amplitude and phase to 0 wherever the pair is zero, so the import must test
  // for zero before it takes the angle. The parts are cut to 32 bits first, as they are in the
  // file.
  write_text(script, R"(import sys
import numpy as np
cpx, flt, want = sys.argv[1:4]
c = (np.arange(12) * 0.75 - 4).astype(np.float32) + 1j * (2.5 - 0.5 * np.arange(12))
c[0] = 3 + 4j
c[1] = complex(-0.0, -0.0)
c.astype(">c8").tofile(cpx)
np.linspace(0.5, 6, 12).astype(">f4").tofile(flt)
amp = np.where(c == 0, 0, np.abs(c))
ph = np.where(c == 0, 0, np.arctan2(c.imag.astype(np.float32), c.real.astype(np.float32)))
np.concatenate([amp, ph]).astype(">f4").tofile(want)
)");
  ASSERT_TRUE(run_python(script, {cpx, flt, want}));

  // The two flags before the output name ask to keep complex data and to multilook. Set together
  // they still give amplitude and phase. Keeping the data complex is tested further down, with the
  // first flag alone.
  for (int multilook : {0, 1}) {
    const std::string polar = dir / ("polar" + std::to_string(multilook));
    testing::internal::CaptureStdout();
    // The parameter file says FLOAT, but the data are read as pairs: in this single-step form the
    // format comes from the argument.
    import_gamma_isp(cpx.c_str(), par.c_str(), "FCOMPLEX", "COMPLEX_IMAGE", multilook, multilook,
                     polar.c_str());
    const std::string said = testing::internal::GetCapturedStdout();
    // Checks both directions: the warning must appear when multilooking is asked for and must stay
    // away when it is not.
    EXPECT_EQ(said.find("does not multilook") != std::string::npos, multilook == 1) << said;
    expect_img_matches(polar + ".img", want);
    Meta meta(meta_read((polar + ".meta").c_str()));
    EXPECT_EQ(meta->general->data_type, REAL32);
    EXPECT_EQ(meta->general->band_count, 2);
    EXPECT_STREQ(meta->general->bands, "AMP,PHASE");
    // No record of an intermediate complex image may be left beside the result.
    EXPECT_FALSE(std::filesystem::exists(polar + "_cpx.meta"));
  }
  const std::vector<float> polar = read_be_floats(dir / "polar0.img");
  EXPECT_FLOAT_EQ(polar[0], 5.0f);
  EXPECT_FLOAT_EQ(polar[12], std::atan2(4.0f, 3.0f));
  EXPECT_EQ(polar[1], 0.0f);
  EXPECT_EQ(polar[13], 0.0f);

  import_gamma_isp(cpx.c_str(), par.c_str(), "FCOMPLEX", "COMPLEX_IMAGE", 1, 0,
                   (dir / "kept").c_str());
  // Bytes are compared, not values, so even the negative zeros of pair 1 have to survive the copy.
  EXPECT_EQ(read_file(dir / "kept.img"), read_file(cpx));
  Meta kept(meta_read((dir / "kept.meta").c_str()));
  EXPECT_EQ(kept->general->data_type, COMPLEX_REAL32);

  import_gamma_isp(flt.c_str(), par.c_str(), "FLOAT", "AMPLITUDE_IMAGE", 0, 0,
                   (dir / "float").c_str());
  // As with the MSP copy, float data pass through without a square root, whatever they mean.
  EXPECT_EQ(read_file(dir / "float.img"), read_file(flt));
  Meta amp(meta_read((dir / "float.meta").c_str()));
  EXPECT_EQ(amp->general->data_type, REAL32);
  EXPECT_EQ(amp->general->line_count, kLines);
  EXPECT_EQ(amp->general->sample_count, kSamples);
}

TEST_F(GammaImport, FatalTexts) {
  // The call is stored as a function so that it runs inside the child process of EXPECT_EXIT. The
  // pattern is a regular expression, so dots and brackets of the message are escaped.
  struct Case {
    const char *name;
    std::function<void()> run;
    std::string pattern;
  };
  const std::string missing = dir / "missing.mli";
  const std::string missing_par = dir / "missing.par";
  const std::string plain = dir / "plain.par";
  write_text(plain, "Some other parameter file\ntitle: x\n");
  const std::string other_format = dir / "short.par";
  const std::string short_data = dir / "short.mli";
  // Three floats are 12 bytes, while the parameter file asks for 3 lines of 4 samples of 4 bytes,
  // 48 in all.
  write_floats(short_data, {1, 2, 3}, true);
  // The cases capture the paths by reference and are run before the test ends. The one with the
  // SHORT format writes its parameter file within the call, so in the child process too.
  const std::vector<Case> cases = {
      {"missing files",
       [&] {
         import_gamma(missing.c_str(), missing_par.c_str(), nullptr, nullptr, nullptr, nullptr, 0,
                      out.c_str());
       },
       "Could not find all files!\nMissing amplitude image file \\(.*missing\\.mli\\)\n"
       "Missing metadata file \\(.*missing\\.par\\)"},
      {"missing complex",
       [&] {
         import_gamma(missing.c_str(), par.c_str(), nullptr, nullptr, nullptr, nullptr, 1,
                      out.c_str());
       },
       "Missing complex image file \\(.*missing\\.mli\\)"},
      {"not gamma",
       [&] {
         import_gamma(intensity.c_str(), plain.c_str(), nullptr, nullptr, nullptr, nullptr, 0,
                      out.c_str());
       },
       "Metadata file \\(.*plain\\.par\\) is not in Gamma format"},
      {"short raster",
       [&] {
         import_gamma(short_data.c_str(), par.c_str(), nullptr, nullptr, nullptr, nullptr, 0,
                      out.c_str());
       },
       "short\\.mli holds 12 bytes, fewer than the 48 bytes of 3 lines of 4 samples"},
      // The parameter file's image format sizes the samples: float
      // intensities under a complex file's parameters are half its size.
      {"intensity file under complex parameters",
       [&] {
         import_gamma(intensity.c_str(), slc_par.c_str(), nullptr, nullptr, nullptr, nullptr, 0,
                      out.c_str());
       },
       "master\\.mli holds 48 bytes, fewer than the 96 bytes of 3 lines of 4 samples"},
      {"complex flag on a float image",
       [&] {
         import_gamma(slc.c_str(), par.c_str(), nullptr, nullptr, nullptr, nullptr, 1, out.c_str());
       },
       "master\\.mli\\.par\\) gives the image format FLOAT: the image is not complex"},
      {"image format not read",
       [&] {
         write_text(other_format, isp_par(kLines, kSamples, "2007 6 12",
                                          "Gamma Interferometric SAR Processor (ISP) - Image "
                                          "Parameter File",
                                          "SHORT"));
         import_gamma(intensity.c_str(), other_format.c_str(), nullptr, nullptr, nullptr, nullptr,
                      0, out.c_str());
       },
       "short\\.par\\) gives the image format SHORT, which this import does not read"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All these refusals exit with 1, so the pattern is what tells them apart. The output name is
    // shared by the cases, and the check after each one would also catch a file created by an
    // earlier case.
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          c.run();
        },
        testing::ExitedWithCode(1), c.pattern);
    // Nothing is created before the inputs are known to be whole.
    EXPECT_FALSE(std::filesystem::exists(out + ".img"));
  }
}

} // namespace
