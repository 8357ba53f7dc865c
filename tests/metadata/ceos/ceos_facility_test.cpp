// Metadata records of synthetic CEOS products of the facility families,
// with the values worked out from each facility's rules.

#include "calibrate.h"
#include "qor_meta.h"
#include "sar_geometry.h"
#include "tirvo_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <unistd.h>

#include "../../common/test_temp_dir.h"
#include "ceos_leader_fixture.h"

namespace {

using namespace ceos_fixture;

// Metres per second. The tests turn two-way echo times into one-way slant range with it: 5.5 ms
// gives 5.5 * kC / 2000, about 824429 m.
constexpr double kC = 299792458.0;

class CeosProductTest : public ::testing::Test {
protected:
  qor_test::TempDir dir{"qor_ceosfac_"};
  // The fixture owns the record and frees it after the test. A test that reads several products
  // has to free it and set it back to null itself before the next read: without the free the
  // earlier record leaks, without the null a failed step would let TearDown free it twice.
  meta_parameters *meta = nullptr;

  void TearDown() override {
    if (meta)
      meta_free(meta);
  }

  std::string base(const std::string &name = "scene") { return dir / name; }

  // Writes the leader as scene.L beside a data file scene.D and reads the
  // product's record.
  meta_parameters *read(CeosFileWriter &leader, const std::string &name = "scene",
                        const std::string &leaderName = "scene.L",
                        const std::string &dataName = "scene.D") {
    // Leader and data file must both be in place before meta_create, which gets only the common
    // base name. The ALOS tests pass other file names because those products mark their files with
    // a prefix, LED- and IMG-HH-, instead of an extension.
    leader.write(dir / leaderName);
    write_data_file(dir / dataName);
    // Setting the variable lets the messages through to the terminal for debugging. Nothing is
    // captured then and `output` stays empty, so the checks that search it for a text will not
    // hold.
    const bool show = std::getenv("QOR_TEST_SHOW_OUTPUT") != nullptr;
    if (!show)
      testing::internal::CaptureStdout();
    meta = meta_create(base(name).c_str());
    output = show ? "" : testing::internal::GetCapturedStdout();
    return meta;
  }
  std::string output;

  // meta_create of the product ends the process with a message matching
  // `message`.
  void expect_create_fails(CeosFileWriter &leader, const std::string &message) {
    // In this style the child runs the test again from its start, so it builds its own directory
    // and files before it reaches the statement below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    leader.write(dir / "scene.L");
    write_data_file(dir / "scene.D");
    // The death test matches against standard error, while the message is looked for on standard
    // output as well, hence the dup2. The flush comes first so that text already buffered does not
    // end up in the matched stream. `message` is treated as a regular expression.
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);
          meta_create(base().c_str());
        },
        testing::ExitedWithCode(1), message);
  }
};

// An ERS scene of an ESA-type facility: summary with the time block.
CeosRecordBuilder &esa_dssr(CeosFileWriter &w, const std::string &fac, const std::string &type,
                            int frame, const std::string &mission = "ERS-2") {
  add_descriptor(w);
  char scene[40];
  // The scene name carries the mode and a four-digit frame number. Frame 2655 gives
  // "..._STD_F_XXX2655", from which the tests expect mode "STD" and frame 2655.
  std::snprintf(scene, sizeof scene, "E2_12345_STD_F_XXX%04d", frame);
  CeosRecordBuilder &d = add_dssr(w, fac, mission, type);
  // The direction text at 100 is left blank on purpose, so the direction has to come from the
  // frame number. The value at 1766 is the first range time and the text at 1814 the time of the
  // first line. Callers can chain further fields to replace any of these.
  d.A(36, 32, scene).A(100, 16, " ").F(1766, 16, 5.5).A(1814, 24, "15-MAR-1996 09:59:58.000");
  return d;
}

TEST_F(CeosProductTest, EsaPrecisionImage) {
  CeosFileWriter w;
  esa_dssr(w, "ESRIN", "SAR PRECISION IMAGE", 2655);
  add_ppdr(w);
  // 662 and 740 are the positions of cal_const and bit_error_rate in the ESA facility record. The
  // rate of 1.5 is deliberately above 1 to reach the limit checked below.
  w.add(12288, 200).F(662, 16, 944000.0).F(740, 16, 1.5);
  read(w);
  const meta_general *g = meta->general;
  const meta_sar *s = meta->sar;
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(g->mode, "STD");
  EXPECT_STREQ(s->polarization, "VV");
  EXPECT_EQ(s->azimuth_look_count, 5);
  EXPECT_EQ(s->range_look_count, 1);
  EXPECT_EQ(g->frame, 2655);
  EXPECT_EQ(g->orbit_direction, 'D'); // blank, frame inside 1791..5391
  EXPECT_EQ(g->bit_error_rate, 1.0);  // limited to 1
  EXPECT_EQ(s->image_type, 'G');
  EXPECT_EQ(s->deskewed, 1);
  // The range time is in milliseconds and covers the way there and back: 5.5 / 1000 * kC / 2 is
  // about 824429 m.
  EXPECT_NEAR(s->slant_range_first_pixel, 5.5 * kC / 2000, 1e-6);
  // 2 s over 500 lines is 0.004 s per line, the same step the ascending cases below multiply by
  // 1000 lines for their time shift.
  EXPECT_NEAR(s->azimuth_time_per_pixel, 2.0 / 500, 1e-12);
  EXPECT_EQ(s->time_shift, 0.0);
  // A ground range image of this facility gets zero for both Doppler polynomials. The complex
  // images of the next test take theirs from the summary record.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s->range_doppler_coefficients[i], 0.0);
    EXPECT_EQ(s->azimuth_doppler_coefficients[i], 0.0);
  }
  // The height is measured from the Earth's centre, not from the surface: 7150 km stands against
  // an Earth radius of between 6350 and 6390 km.
  EXPECT_NEAR(s->satellite_height, 7150000.0, 1.0);
  EXPECT_GT(s->earth_radius, 6.35e6);
  EXPECT_LT(s->earth_radius, 6.39e6);
  ASSERT_NE(meta->state_vectors, nullptr);
  ASSERT_NE(meta->location, nullptr);
  EXPECT_NEAR(meta->location->lat_start_near_range, 45.0, 3.0);
  ASSERT_NE(meta->calibration, nullptr);
  EXPECT_EQ(meta->calibration->type, esa_cal);
  EXPECT_EQ(meta->calibration->esa->k, 944000.0);
}

TEST_F(CeosProductTest, EsaRefusesAnOrbitDirectionOtherThanAOrD) {
  CeosFileWriter w;
  // The later text at 100 replaces the blank from the helper. A blank is worked out from the
  // frame, but a letter that is neither A nor D ends the process.
  esa_dssr(w, "ESRIN", "SAR PRECISION IMAGE", 2655).A(100, 16, "X");
  add_ppdr(w);
  expect_create_fails(w, "Invalid or missing orbit direction in metadata: orbit_direction = 'X'");
}

// One product of a German or Italian facility. A negative ber stands for no known rate and must
// come out as NaN; dop1 is the linear Doppler value, where -9999999.999 marks the set as not
// given.
struct PafCase {
  const char *name;
  const char *fac;
  int frame;
  double ber;
  double dop1;
  char direction;
};

class PafTest : public CeosProductTest, public ::testing::WithParamInterface<PafCase> {};

TEST_P(PafTest, GermanAndItalianFacilities) {
  const PafCase &c = GetParam();
  CeosFileWriter w;
  // The three Doppler values stand 16 bytes apart from 1478. The middle one goes in as text from
  // std::to_string: the unset marker becomes "-9999999.999000", 15 characters, and still fits the
  // field.
  esa_dssr(w, c.fac, "SAR SINGLE LOOK COMPLEX IMAGE", c.frame, "ERS-1")
      .F(1478, 16, 300.0)
      .right(1494, 16, std::to_string(c.dop1))
      .F(1510, 16, 2.0);
  add_ppdr(w);
  w.add(12288, 200).F(662, 16, 944000.0).F(740, 16, c.ber);
  read(w);
  const meta_sar *s = meta->sar;
  EXPECT_EQ(meta->general->orbit_direction, c.direction);
  if (c.ber < 0) {
    EXPECT_TRUE(std::isnan(meta->general->bit_error_rate));
  } else {
    EXPECT_DOUBLE_EQ(meta->general->bit_error_rate, c.ber);
  }
  EXPECT_EQ(s->image_type, 'S');
  EXPECT_EQ(s->slant_shift, 0.0);
  // An ascending image is shifted by its full duration, 1000 lines of 0.004 s, which is 4 s. A
  // descending one is not shifted.
  EXPECT_NEAR(s->time_shift, c.direction == 'A' ? 1000 * 0.004 : 0.0, 1e-9);
  // The marker in the linear term turns off the whole set: the constant 300.0 in the same record
  // must not be taken over either.
  if (c.dop1 == -9999999.999) {
    // The unset marker keeps the Doppler the common part set (none).
    EXPECT_TRUE(std::isnan(s->range_doppler_coefficients[0]) ||
                s->range_doppler_coefficients[0] != 300.0);
  } else {
    EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[0], 300.0);
    // The divisors are twice the speed of light and the square of that. For dop1 = -50 the linear
    // coefficient becomes about -8.34e-8, while the constant term passes through unscaled.
    EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[1], c.dop1 / 599584916.0);
    EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[2], 2.0 / 3.5950207149472704e17);
  }
  EXPECT_EQ(meta->calibration->type, esa_cal);
}

// Frames 5391 and 5392 sit on either side of the upper limit of the descending range, and 1000
// lies below its lower limit of 1791, so it is ascending again. The rates cover negative, zero and
// an ordinary value.
INSTANTIATE_TEST_SUITE_P(
    Paf, PafTest,
    ::testing::Values(PafCase{"DpafDescending", "D-PAF", 5391, -1.0, -50.0, 'D'},
                      PafCase{"IpafAscending", "I-PAF", 5392, 0.25, -50.0, 'A'},
                      PafCase{"DpafFrame1000", "D-PAF", 1000, 0.0, -50.0, 'A'},
                      PafCase{"UnsetDoppler", "D-PAF", 2655, 0.0, -9999999.999, 'D'}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CeosProductTest, JplSirC) {
  CeosFileWriter w;
  add_descriptor(w);
  // The sensor text is "OTHER", yet the record must say SIR-C, so the name does not come from this
  // field.
  add_dssr(w, "JPL", "STS-68", "REFORMATTED SIGNAL DATA")
      .A(412, 32, "OTHER")
      .F(1478, 16, 120.0)
      .F(1494, 16, 0.5)
      .F(1510, 16, 0.01);
  add_ppdr(w);
  read(w);
  EXPECT_STREQ(meta->general->sensor, "SIR-C");
  EXPECT_EQ(meta->general->sample_count, 812);
  EXPECT_DOUBLE_EQ(meta->sar->azimuth_time_per_pixel, 15.0 / 1000);
  // This product has no facility record and gets a rate of zero. The Beijing product further down,
  // also without one, gets NaN instead.
  EXPECT_EQ(meta->general->bit_error_rate, 0.0);
  EXPECT_NEAR(meta->sar->slant_range_first_pixel, 0.0055 * kC / 2, 1e-6);
  // The linear term is taken as it stands in the record. The German and Italian products divide
  // theirs first.
  EXPECT_DOUBLE_EQ(meta->sar->range_doppler_coefficients[1], 0.5);
  EXPECT_NE(meta->location, nullptr); // also for raw data
  EXPECT_EQ(meta->calibration->type, unknown_cal);
}

// A radiometric data record without coefficients of its own.
void add_raddr_default(CeosFileWriter &w) {
  w.add(4232, 50).F(84, 16, -99.0);
}

// Distances in this record are in kilometres and come out in metres. The positions are those of
// the facility layout: the corners from 156, altitude at 557, center_radius at 849, swath_velocity
// at 1019 and slant_first at 1085.
CeosRecordBuilder &qor_facdr(CeosFileWriter &w) {
  CeosRecordBuilder &f = w.add(1717, 200);
  f.F(156, 17, 45.5)
      .F(173, 17, -119.5)
      .F(190, 17, 44.5)
      .F(207, 17, -119.8)
      .F(224, 17, 45.6)
      .F(241, 17, -120.5)
      .F(258, 17, 44.6)
      .F(275, 17, -120.8)
      .I(353, 9, 2000)
      .F(557, 17, 780.0)
      .F(712, 15, 0.1)
      .F(727, 15, 0.2)
      .F(742, 15, 0.3)
      .F(849, 17, 6370.0)
      .F(1019, 17, 6625.0)
      .A(1074, 4, "YES")
      .A(1078, 7, "GROUND")
      .F(1085, 17, 830.5)
      .F(1332, 17, 1e-5, 8);
  return f;
}

TEST_F(CeosProductTest, QorPrecisionProcessor) {
  CeosFileWriter w;
  add_descriptor(w);
  // The text at 1062 names the processing system and selects the rules below. "FOCUS" or "SKY" in
  // the same place leads to the focus rules instead.
  add_dssr(w, "QOR", "ERS-1", "FUL RES").A(1062, 8, "PREC").F(1478, 16, 250.0);
  add_ppdr(w);
  qor_facdr(w);
  add_raddr_default(w);
  read(w);
  const meta_sar *s = meta->sar;
  EXPECT_STREQ(meta->general->sensor, "ERS1");
  EXPECT_STREQ(meta->general->mode, "STD");
  EXPECT_EQ(s->azimuth_look_count, 5);
  EXPECT_EQ(s->image_type, 'G');
  EXPECT_EQ(s->deskewed, 1);
  // PREC: time per line from the swath velocity, negative, and the shift
  // over the facility's line count.
  EXPECT_DOUBLE_EQ(s->azimuth_time_per_pixel, -12.5 / 6625.0);
  // 12.5 m at 6625 m/s is about 1.887 ms per line, and 2000 lines make 3.774 s. The 2000 comes
  // from the facility record; the other tests shift by 1000 lines. The shift is positive although
  // the time per line is negative.
  EXPECT_DOUBLE_EQ(s->time_shift, 12.5 / 6625.0 * 2000);
  EXPECT_DOUBLE_EQ(s->slant_range_first_pixel, 830500.0);
  EXPECT_DOUBLE_EQ(s->earth_radius, 6370000.0);
  // The altitude of 780 km is added to the radius of 6370 km from the same record.
  EXPECT_DOUBLE_EQ(s->satellite_height, 7150000.0);
  EXPECT_DOUBLE_EQ(s->pitch, 0.3);
  EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[0], 250.0);
  EXPECT_DOUBLE_EQ(meta->general->bit_error_rate, 1e-5);
  ASSERT_NE(meta->location, nullptr);
  // The corners are copied from the facility record and not computed from the orbit, so they can
  // be compared exactly.
  EXPECT_DOUBLE_EQ(meta->location->lat_end_far_range, 44.6);
  EXPECT_DOUBLE_EQ(meta->location->lon_start_far_range, -120.5);
  EXPECT_EQ(meta->calibration->type, qor_cal);
}

TEST_F(CeosProductTest, QorRadarsatBeamModes) {
  struct Case {
    const char *beam1, *mode;
  };
  // The beam name stands at 1768 in the summary record. The known names become the mode unchanged,
  // while "X1" is not one of them and must leave an empty mode.
  for (const Case &c : {Case{"ST7", "ST7"}, Case{"EH3", "EH3"}, Case{"EL1", "EL1"},
                        Case{"FN4", "FN4"}, Case{"X1", ""}}) {
    CeosFileWriter w;
    add_descriptor(w);
    add_dssr(w, "QOR", "RSAT-1", "FUL RES").A(1062, 8, "SP2").A(1768, 4, c.beam1);
    add_ppdr(w);
    qor_facdr(w);
    read(w);
    EXPECT_STREQ(meta->general->mode, c.mode) << c.beam1;
    EXPECT_EQ(meta->sar->azimuth_look_count, 4); // sampling rate 18.96 < 20
    EXPECT_STREQ(meta->sar->polarization, "HH");
    // The loop reads five products into the same member, so each one is freed and cleared before
    // the next.
    meta_free(meta);
    meta = nullptr;
  }
}

TEST(BeamNames, RadarsatBeamTypes) {
  struct Case {
    const char *in, *out;
  };
  // One-letter beam types get the two-letter prefix of this system: F4 becomes FN4, W3 becomes
  // WD3. A name that fits no type is cut to four characters, EXTRA to EXTR, and an empty one stays
  // empty.
  for (const Case &c : {Case{"F4", "FN4"}, Case{"W3", "WD3"}, Case{"S1", "ST1"}, Case{"S7", "ST7"},
                        Case{"EXTRA", "EXTR"}, Case{"", ""}}) {
    // The buffer is full of 'x' beforehand. A missing terminator would leave some of them behind
    // the name, and for the empty input the whole row.
    char name[8] = "xxxxxxx";
    beam_type_to_qor_beamname(c.in, name);
    EXPECT_STREQ(name, c.out) << c.in;
  }
}

// An ALOS PALSAR level 1.1 product of beam 7 in dual polarisation.
void alos_leader(CeosFileWriter &w, int beam, int nchn, const char *sensor_id) {
  add_descriptor(w);
  // The last four digits of the product id are the frame: 0710 gives 710. The off-nadir angle at
  // 1838 and the beam number at 1854 belong to the ALOS block of the summary and feed the mode
  // text.
  add_dssr(w, "EOC", "ALOS", "")
      .A(20, 16, "ALPSRP012340710")
      .I(388, 4, nchn)
      .A(412, 32, sensor_id)
      .A(1094, 16, "1.1")
      .F(1174, 16, 1.0)
      .F(1478, 16, 70.0)
      .F(1494, 16, -0.01)
      .A(1534, 8, "DESCEND")
      .F(1838, 16, 34.3)
      .I(1854, 4, beam);
  // The six incidence coefficients are 10.0 to 15.0, so incid_a[5] must be 15.0. back() is the
  // summary record only as long as nothing follows it, so this loop has to stay ahead of add_ppdr.
  for (int k = 0; k < 6; ++k)
    w.records().back().F(1886 + 20 * k, 20, 10.0 + k, 4);
  add_ppdr(w);
  w.add(1024, 50).F(20, 16, -83.0);
}

TEST_F(CeosProductTest, AlosSingleLookComplex) {
  CeosFileWriter w;
  alos_leader(w, 7, 2, "ALOS -L    -60HH");
  read(w, "ALPSRP001", "LED-ALPSRP001", "IMG-HH-ALPSRP001");
  const meta_general *g = meta->general;
  const meta_sar *s = meta->sar;
  EXPECT_STREQ(g->sensor, "ALOS");
  EXPECT_STREQ(g->processor, "JAXA");
  // The mode combines the beam number with the off-nadir angle and the channels: beam 7 with two
  // channels and 34.3 degrees gives "FBD 34.3 HH+HV".
  EXPECT_STREQ(g->mode, "FBD 34.3 HH+HV");
  EXPECT_NE(output.find("   Beam mode: FBD 34.3 HH+HV\n"), std::string::npos);
  EXPECT_EQ(g->frame, 710);
  EXPECT_EQ(g->orbit_direction, 'D');
  // The image count is one here although the summary announces two channels; the read wrote a
  // single image file.
  EXPECT_EQ(g->band_count, 1);
  EXPECT_EQ(s->image_type, 'S');
  // Descending ALOS: the shift is the scene duration.
  EXPECT_NEAR(s->time_shift, 1000 * s->azimuth_time_per_pixel, 1e-9);
  EXPECT_EQ(s->azimuth_look_count, 4); // sensor id "...60", two channels
  EXPECT_NE(output.find("High-resolution, dual-pol (look count = 4)"), std::string::npos);
  EXPECT_EQ(s->multilook, 0);
  EXPECT_DOUBLE_EQ(s->incid_a[5], 15.0);
  // Neither a map projection nor a JAXA facility record: no transform.
  EXPECT_EQ(meta->transform, nullptr);
  ASSERT_EQ(meta->calibration->type, alos_cal);
  // The factor for HV lies 32 below the -83.0 in the radiometric record. The geocoded product
  // further down has -83.0 itself for HH.
  EXPECT_DOUBLE_EQ(meta->calibration->alos->cf_hv, -115.0);
  // A polarisation the product does not have keeps NaN, so using its factor by mistake cannot pass
  // for a valid result.
  EXPECT_TRUE(std::isnan(meta->calibration->alos->cf_vv));
}

TEST_F(CeosProductTest, AlosBeamOutsideTheTableLeavesTheMode) {
  CeosFileWriter w;
  // Beam 140 has no entry in the mode table. Neither the message nor a beam mode may appear, but
  // the mode must not become empty either.
  alos_leader(w, 140, 1, "ALOS -L    -00HH");
  read(w, "ALPSRP001", "LED-ALPSRP001", "IMG-HH-ALPSRP001");
  EXPECT_EQ(output.find("Beam mode"), std::string::npos);
  EXPECT_STRNE(meta->general->mode, "");
}

// The case where the sensor id does not settle the look count: it ends in "-0", without the two
// digits the other ALOS tests have. The estimate then comes from the pixel sizes.
TEST(AlosLookCount, SquarePixelEstimate) {
  qor_test::TempDir dir{"qor_alos_looks_"};
  CeosFileWriter w;
  add_descriptor(w);
  add_dssr(w, "EOC", "ALOS", "").A(412, 32, "ALOS -L    -0");
  w.write(dir / "LED-X");
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "alos");
  // The estimate is the number of lines that make a pixel about square: 12.5 / 3.1 is 4.03, hence
  // 4 looks. The counts are set to 1 and multilook to 1 first, so the later checks show that the
  // call changed them.
  meta->general->x_pixel_size = 12.5;
  meta->general->y_pixel_size = 3.1;
  meta->sar->azimuth_look_count = 1;
  meta->sar->range_look_count = 1;
  meta->sar->multilook = 1;
  testing::internal::CaptureStdout();
  set_alos_look_count(meta, (dir / "LED-X").c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(meta->sar->azimuth_look_count, 4);
  EXPECT_EQ(meta->sar->multilook, 0);
  EXPECT_NE(out.find("   Estimated look count: 4\n"), std::string::npos);
  meta_free(meta);
}

// ---- focus processors and RADARSAT stations ----------------------------------

TEST_F(CeosProductTest, FocusProcessorGeoreferencedFine) {
  CeosFileWriter w;
  add_descriptor(w);
  add_dssr(w, "CDPF", "RSAT-1", "SAR GEOREF FINE")
      .A(20, 16, "SCENE01234")
      .A(100, 16, "DESCENDING")
      .F(1414, 16, 11.0)
      .F(1478, 16, 22.0);
  add_ppdr(w);
  read(w);
  const meta_sar *s = meta->sar;
  EXPECT_NEAR(s->azimuth_time_per_pixel, 0.004, 1e-12); // inside +-0.07: kept
  // Counted from zero, characters 7 to 9 of "SCENE01234" are "234".
  EXPECT_EQ(meta->general->frame, 234);                 // product id characters 7-9
  EXPECT_STREQ(meta->general->mode, "???");             // no processing parameters
  EXPECT_STREQ(s->polarization, "HH");
  EXPECT_EQ(s->image_type, 'G');
  EXPECT_EQ(s->multilook, 1);
  EXPECT_EQ(s->deskewed, 1);
  EXPECT_EQ(meta->general->bit_error_rate, 0.0);
  EXPECT_EQ(s->time_shift, 0.0);
  EXPECT_NEAR(s->slant_range_first_pixel, 0.0055 * kC / 2, 1e-6);
  // The ellipsoid radius at the platform latitude (45 degrees).
  const double a = 6378137.0, b = 6356752.3, phi = 45.0 * M_PI / 180;
  // The distance from the centre to the ellipsoid, with the latitude taken as the angle at the
  // centre. At 45 degrees it is about 6367418 m, between the two axes.
  EXPECT_NEAR(
      s->earth_radius,
      a * b /
          std::sqrt(b * b * std::cos(phi) * std::cos(phi) + a * a * std::sin(phi) * std::sin(phi)),
      1e-6);
  // The value from 1478, among the cross-track terms, goes to the range polynomial and the one
  // from 1414 to the azimuth polynomial. Using 22 and 11 makes an exchange of the two visible.
  EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[0], 22.0);
  EXPECT_DOUBLE_EQ(s->azimuth_doppler_coefficients[0], 11.0);
  EXPECT_NE(meta->location, nullptr);
  EXPECT_EQ(meta->calibration->type, rsat_cal);
}

TEST_F(CeosProductTest, FocusProcessorRefusesAnOrbitDirectionOtherThanAOrD) {
  CeosFileWriter w;
  add_descriptor(w);
  // Only the first letter of the direction text counts, so "UNKNOWN" is reported as 'U'.
  add_dssr(w, "CDPF", "RSAT-1", "SAR GEOREF FINE").A(100, 16, "UNKNOWN");
  add_ppdr(w);
  expect_create_fails(w, "Invalid or missing orbit direction in metadata: orbit_direction = 'U'");
}

TEST_F(CeosProductTest, QorProductsOfFocusOrLzpTakeTheFocusRules) {
  // The facility is QOR in both rounds and a facility record is present, so the system text alone
  // must turn the product over to the focus rules.
  for (const char *sys : {"FOCUS", "SKY"}) {
    CeosFileWriter w;
    add_descriptor(w);
    add_dssr(w, "QOR", "ERS-1", "SAR PRECISION IMAGE").A(1062, 8, sys).A(100, 16, "DESCENDING");
    add_ppdr(w);
    qor_facdr(w);
    read(w);
    // The focus rules: slant range from the range gate (the QOR rules take
    // the facility record's 830.5 km), the ERS looks, no facility corners.
    EXPECT_NEAR(meta->sar->slant_range_first_pixel, 0.0055 * kC / 2, 1e-6) << sys;
    // The rules may leave the record without corners. If there are any, they must not be those of
    // the facility record, whose far end latitude is 44.6.
    if (meta->location) {
      EXPECT_NE(meta->location->lat_end_far_range, 44.6) << sys;
    }
    meta_free(meta);
    meta = nullptr;
  }
}

TEST_F(CeosProductTest, RadarsatStationFrames) {
  CeosFileWriter rsi;
  add_descriptor(rsi);
  add_dssr(rsi, "RSI", "RSAT-1", "SAR GEOREF FINE")
      .A(20, 16, "R1_PRD_123X")
      .A(100, 16, "DESCENDING");
  add_ppdr(rsi);
  read(rsi);
  // Characters 7 to 9 of "R1_PRD_123X" are digits and give the frame.
  EXPECT_EQ(meta->general->frame, 123);
  EXPECT_EQ(meta->sar->image_type, 'G');
  EXPECT_EQ(meta->sar->azimuth_look_count, 1);
  EXPECT_STREQ(meta->sar->polarization, "HH");
  EXPECT_EQ(meta->calibration->type, rsat_cal);
  meta_free(meta);
  meta = nullptr;

  CeosFileWriter kacst;
  add_descriptor(kacst);
  add_dssr(kacst, "KACST", "RSAT-1", "SAR GEOREF FINE")
      .A(20, 16, "R1_PRD_X12")
      .A(100, 16, "DESCENDING");
  add_ppdr(kacst);
  read(kacst);
  // The same three characters are "X12" here. They are not a number, so the frame falls back to
  // zero and the message says so.
  EXPECT_EQ(meta->general->frame, 0);
  EXPECT_NE(output.find("Frame number defaulting to zero (0)."), std::string::npos);
  EXPECT_EQ(meta->calibration->type, unknown_cal);
}

// An ALOS level 1.5 product with its map projection record.
TEST_F(CeosProductTest, AlosGeocodedOrGeoreferencedByDopplerAndName) {
  struct Case {
    const char *name;
    char image_type;
    bool warns;
  };
  // The names differ in one character after "H1.5_": G gives a geocoded image 'P', an underscore
  // gives 'R' and a warning.
  for (const Case &c :
       {Case{"ALPSRP001-H1.5_GUA", 'P', false}, Case{"ALPSRP001-H1.5__UA", 'R', true}}) {
    CeosFileWriter w;
    add_descriptor(w);
    add_dssr(w, "EOC", "ALOS", "STANDARD GEOCODED IMAGE")
        .A(20, 16, "ALPSRP012340710")
        .A(412, 32, "ALOS -L    -60")
        .A(1094, 16, "1.5")
        .F(1174, 16, 2.0)
        .A(1534, 8, "DESCEND")
        .I(1854, 4, 7);
    // The map projection record supplies the geometry: pixel spacing at 92 and 108, Earth radius
    // at 172, altitude at 188, speed at 204. The corners follow from 1072 clockwise, starting at
    // the top left.
    CeosRecordBuilder &m = w.add(1620, 20);
    m.A(28, 32, "GEOREFERENCED")
        .I(60, 16, 800)
        .I(76, 16, 1000)
        .F(92, 16, 12.5)
        .F(108, 16, 12.5)
        .F(172, 16, 6371000.0)
        .F(188, 16, 779000.0)
        .F(204, 16, 6625.0)
        .A(412, 32, "UTM-PROJECTION")
        .A(476, 4, "11")
        .F(480, 16, 500000.0)
        .F(512, 16, -117.0)
        .F(576, 16, 0.9996)
        .F(1072, 16, 45.6)
        .F(1088, 16, -120.6)
        .F(1104, 16, 45.5)
        .F(1120, 16, -119.5)
        .F(1136, 16, 44.5)
        .F(1152, 16, -119.6)
        .F(1168, 16, 44.6)
        .F(1184, 16, -120.7);
    // Two groups of eight coefficients, 1264 to 1423 and 1424 to 1583. The value tells the slot: k
    // + 0.5 in the first group, -k - 0.25 in the second.
    for (int k = 0; k < 8; ++k)
      m.F(1264 + 20 * k, 20, k + 0.5, 4).F(1424 + 20 * k, 20, -k - 0.25, 4);
    add_ppdr(w);
    w.add(1024, 50).F(20, 16, -83.0);
    read(w, c.name, std::string("LED-") + c.name, std::string("IMG-HH-") + c.name);
    const meta_sar *s = meta->sar;
    EXPECT_EQ(s->image_type, c.image_type) << c.name;
    EXPECT_EQ(output.find("non-geocoded") != std::string::npos, c.warns) << c.name;
    EXPECT_DOUBLE_EQ(s->azimuth_time_per_pixel, 12.5 / 6625.0);
    EXPECT_DOUBLE_EQ(s->earth_radius, 6371000.0);
    // 6371000 m of radius plus 779000 m of altitude, both from the map projection record.
    EXPECT_DOUBLE_EQ(s->satellite_height, 7150000.0);
    EXPECT_EQ(s->chirp_rate, 7.0);
    EXPECT_EQ(s->azimuth_look_count, 2); // sensor id "...60", one channel
    ASSERT_NE(meta->transform, nullptr);
    EXPECT_STREQ(meta->transform->type, "ground");
    EXPECT_EQ(meta->transform->parameter_count, 4);
    // y begins with the fifth value of the first group, k = 4, so 4.5. s ends with the last value
    // of the second group, k = 7, so -7.25. Each of the four polynomials therefore has four terms.
    EXPECT_DOUBLE_EQ(meta->transform->y[0], 4.5);
    EXPECT_DOUBLE_EQ(meta->transform->s[3], -7.25);
    EXPECT_DOUBLE_EQ(meta->transform->source_pixel_size, 12.5);
    // Descending: the scene starts at the top right corner.
    EXPECT_DOUBLE_EQ(meta->location->lat_start_near_range, 45.5);
    // Seen from the top right start, the far end is the bottom left corner, the fourth in the
    // record, with longitude -120.7.
    EXPECT_DOUBLE_EQ(meta->location->lon_end_far_range, -120.7);
    if (c.image_type == 'P') {
      ASSERT_NE(meta->projection, nullptr);
      EXPECT_EQ(meta->projection->type, UNIVERSAL_TRANSVERSE_MERCATOR);
      EXPECT_EQ(meta->projection->datum, ITRF97_DATUM);
    }
    EXPECT_DOUBLE_EQ(meta->calibration->alos->cf_hh, -83.0);
    meta_free(meta);
    meta = nullptr;
  }
}

// ---- DERA, West Freugh, Tromso, Beijing -------------------------------------------

// A processing parameter record: first and last line 4 s apart, the given
// beams (incidence 23 degrees), Doppler centroid 150 Hz, satellite height and
// first slant range.
void add_ppr(CeosFileWriter &w, std::initializer_list<const char *> beams, double slant) {
  CeosRecordBuilder &r = w.add(7532, 120);
  // The times use the day of the year: day 75 of the leap year 1996 is 15 March, the date of the
  // other records. 4 s over 1000 lines give the 0.004 s per line the tests expect.
  r.A(149, 21, "1996-075 09:59:58.000")
      .A(170, 21, "1996-075 10:00:02.000")
      .I(927, 4, static_cast<int>(beams.size()))
      .I(2704, 4, 1)
      .F(2740, 16, 150.0)
      .F(4648, 16, 7100000.0)
      .I(4882, 4, 1)
      .F(4907, 16, slant, 3);
  int k = 0;
  for (const char *b : beams) {
    // A beam entry is 44 bytes long, with the name at its start and the incidence angle 12 bytes
    // in. The third beam therefore stands at 931 + 88 = 1019.
    r.A(931 + 44 * k, 3, b).F(943 + 44 * k, 16, 23.0);
    ++k;
  }
}

TEST_F(CeosProductTest, DeraPrecisionImage) {
  // A slant range of zero means none was given and has to be computed from the incidence angle.
  // Any real value, as in the second round, is used directly.
  for (double slant : {0.0, 845000.0}) {
    CeosFileWriter w;
    esa_dssr(w, "DERA", "PRI", 2655).A(100, 16, "D");
    add_ppdr(w);
    add_ppr(w, {"S2"}, slant);
    read(w);
    const meta_sar *s = meta->sar;
    EXPECT_STREQ(meta->general->mode, "PRI");
    EXPECT_EQ(s->image_type, 'G');
    EXPECT_EQ(s->azimuth_look_count, 4);
    EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[0], 150.0);
    EXPECT_EQ(s->range_doppler_coefficients[1], 0.0);
    EXPECT_NEAR(s->azimuth_time_per_pixel, 0.004, 1e-12);
    // The parameter record says 7100000 m, but this facility takes the height from the orbit. The
    // Tromso product below does use the parameter record.
    EXPECT_NEAR(s->satellite_height, 7150000.0, 1e-3); // the middle state vector
    // The expected range uses the radius and height the record ended up with, so it tests the
    // choice of rule and the angle in radians, not the radius itself.
    const double expected =
        slant == 0.0 ? slant_from_incid(23.0 * M_PI / 180, s->earth_radius, s->satellite_height)
                     : slant;
    EXPECT_NEAR(s->slant_range_first_pixel, expected, 1e-6) << slant;
    meta_free(meta);
    meta = nullptr;
  }
}

TEST_F(CeosProductTest, WestFreughScansarNarrow) {
  // The two values lie on either side of the limit. 999 is taken as not usable and replaced by the
  // range from the incidence angle, 1000 is kept as it stands.
  for (double slant : {999.0, 1000.0}) {
    CeosFileWriter w;
    add_descriptor(w);
    add_dssr(w, "UK-WFS", "ERS-1", "SCANSAR WIDE").A(100, 16, "D").A(1534, 8, "DECREASE");
    add_ppdr(w);
    // These three beams decide the mode: the result is SNB although the product type says "SCANSAR
    // WIDE".
    add_ppr(w, {"W2", "S5", "S6"}, slant);
    read(w);
    const meta_sar *s = meta->sar;
    EXPECT_STREQ(meta->general->mode, "SNB");
    EXPECT_EQ(s->image_type, 'P');
    ASSERT_NE(meta->projection, nullptr);
    EXPECT_EQ(meta->projection->type, SCANSAR_PROJECTION);
    EXPECT_EQ(s->azimuth_look_count, 4);
    EXPECT_NEAR(s->azimuth_time_per_pixel, 0.004, 1e-9);
    EXPECT_EQ(s->time_shift, 0.0); // descending, lines in decreasing time
    EXPECT_DOUBLE_EQ(s->range_doppler_coefficients[0], 150.0);
    if (slant < 1000) {
      EXPECT_NEAR(s->slant_range_first_pixel,
                  slant_from_incid(23.0 * M_PI / 180, s->earth_radius, s->satellite_height), 1e-6);
    } else {
      EXPECT_EQ(s->slant_range_first_pixel, 1000.0);
    }
    meta_free(meta);
    meta = nullptr;
  }
}

TEST_F(CeosProductTest, TromsoRawAndBeijingRaw) {
  CeosFileWriter tromso;
  add_descriptor(tromso);
  add_dssr(tromso, "TRNS", "ERS-1", "UNPROCESSED SIGNAL DATA").A(100, 16, "D");
  add_ppdr(tromso);
  add_ppr(tromso, {"S2"}, 0.0);
  read(tromso);
  EXPECT_EQ(meta->general->image_data_type, RAW_IMAGE);
  EXPECT_EQ(meta->sar->image_type, 'S');
  EXPECT_EQ(meta->sar->azimuth_look_count, 1);
  EXPECT_DOUBLE_EQ(meta->sar->satellite_height, 7100000.0); // from the parameters
  EXPECT_NEAR(meta->sar->azimuth_time_per_pixel, 0.004, 1e-9);
  EXPECT_NEAR(meta->sar->slant_range_first_pixel,
              slant_from_incid(23.0 * M_PI / 180, meta->sar->earth_radius, 7100000.0), 1e-6);
  meta_free(meta);
  meta = nullptr;

  CeosFileWriter beijing;
  add_descriptor(beijing);
  // Frame 1000 and a blank direction text make the pass ascending, because 1000 lies outside 1791
  // to 5391. That is also why a time shift is expected below.
  add_dssr(beijing, "Beijing", "ERS-2", "SAR RAW DATA")
      .A(68, 32, "15-MAR-1996 10:00:00.000")
      .A(36, 32, "E2_12345_STD_F_XXX1000")
      .A(100, 16, " ")
      .F(1766, 16, 5.5);
  add_ppdr(beijing);
  read(beijing);
  EXPECT_EQ(meta->general->orbit_direction, 'A');
  EXPECT_EQ(meta->sar->image_type, 'S');
  EXPECT_STREQ(meta->general->bands, "VV");
  EXPECT_TRUE(std::isnan(meta->general->bit_error_rate)); // no facility record
  // Time per line from the orbit: the line spacing over the ground speed.
  EXPECT_GT(meta->sar->azimuth_time_per_pixel, 12.5 / 7500);
  EXPECT_LT(meta->sar->azimuth_time_per_pixel, 12.5 / 6000);
  EXPECT_NEAR(meta->sar->time_shift, 1000 * meta->sar->azimuth_time_per_pixel, 1e-9);
  // The calibration type follows from the product even though the factor itself is missing and
  // stays NaN.
  EXPECT_EQ(meta->calibration->type, esa_cal);
  EXPECT_TRUE(std::isnan(meta->calibration->esa->k));
}

// ---- optical ---------------------------------------------------------------------

CeosRecordBuilder &scene_header(CeosFileWriter &w, const std::string &product_id,
                                const std::string &sensor) {
  add_descriptor(w);
  CeosRecordBuilder &h = w.add(4680, 18);
  // The values are chosen so that the source of a result can be seen. There are two scene centres,
  // 35.1 and 35.2 degrees, and the text at 490 repeats orbit 06543 and ends in frame 02710. The
  // four corners follow from 1732, first the two of the first line, then the two of the last.
  h.A(20, 16, product_id)
      .F(52, 16, 35.1)
      .F(68, 16, 140.1)
      .A(116, 32, " ")
      .F(212, 16, 35.2)
      .F(228, 16, 140.2)
      .A(308, 16, "ALOS")
      .A(324, 16, sensor)
      .I(340, 16, 6543)
      .A(356, 16, "D")
      .A(372, 16, "+12.5")
      .A(400, 8, "15MAR07")
      .A(452, 14, "SUNELV045AZ150")
      .A(466, 12, "PRCDEFG")
      .A(490, 16, "ALAV2A0654302710")
      .I(1412, 16, 4)
      .I(1428, 16, 7100)
      .I(1444, 16, 7200)
      .F(1732, 16, 35.5)
      .F(1748, 16, 140.5)
      .F(1764, 16, 35.4)
      .F(1780, 16, 141.2)
      .F(1796, 16, 34.9)
      .F(1812, 16, 140.4)
      .F(1828, 16, 34.8)
      .F(1844, 16, 141.1);
  return h;
}

CeosRecordBuilder &alos_map_projection(CeosFileWriter &w) {
  CeosRecordBuilder &m = w.add(3960, 36);
  m.F(44, 16, 9.5)
      .F(60, 16, 9.6)
      .I(92, 4, 0)
      .I(96, 12, 54)
      .F(540, 16, 10.0)
      .F(556, 16, 10.0)
      .A(764, 16, "GRS80")
      .F(780, 16, 6378137.0)
      .F(796, 16, 6356752.314)
      .A(812, 16, "ITRF97");
  // 40 coefficients from 956 to 1916. Each is 1.5 times its index, so a test can tell from a value
  // which slot it was read from.
  for (int k = 0; k < 40; ++k)
    m.F(956 + 24 * k, 24, 1.5 * k, 6);
  return m;
}

// The easting and northing of a point from an independent projection tool,
// on the ellipsoid the system gives UTM zones of the ITRF97 datum.
bool utm54(double lat, double lon, double &x, double &y) {
  char cmd[320];
  // Longitude goes in before latitude, as the tool expects. The doubled percent sign passes the
  // tool its own format; errors are discarded, and a missing tool shows as output without two
  // numbers.
  std::snprintf(cmd, sizeof cmd,
                "echo '%.10f %.10f' | cs2cs -f %%.4f +proj=longlat +a=6378136 "
                "+rf=298.2528076171875 +to +proj=utm +zone=54 +a=6378136 "
                "+rf=298.2528076171875 2>/dev/null",
                lon, lat);
  FILE *p = popen(cmd, "r");
  if (!p)
    return false;
  // Only easting and northing are read, the height after them is ignored. Any other count makes
  // the function return false.
  const int n = std::fscanf(p, "%lf %lf", &x, &y);
  pclose(p);
  return n == 2;
}

TEST_F(CeosProductTest, AvnirGeoreferencedUtm) {
  CeosFileWriter w;
  scene_header(w, "O1B2G_U_", "AVNIR-2");
  alos_map_projection(w);
  w.write(dir / "scene.L");
  // The optical tests call ceos_init on an empty record directly, without a data file. The record
  // goes into the fixture's member, so it is freed like the others.
  meta = raw_init();
  ceos_init(base().c_str(), meta, REPORT_LEVEL_NONE);
  const meta_general *g = meta->general;
  EXPECT_EQ(meta->sar, nullptr);
  EXPECT_EQ(meta->calibration, nullptr);
  EXPECT_STREQ(g->sensor, "ALOS");
  EXPECT_STREQ(g->sensor_name, "AVNIR");
  EXPECT_STREQ(g->mode, "1B2G");
  // The georeferenced product uses the second scene centre, at 212, and not the 35.1 at 52.
  EXPECT_DOUBLE_EQ(g->center_latitude, 35.2);
  EXPECT_STREQ(g->acquisition_date, "15-MAR-07");
  EXPECT_EQ(g->frame, 2710);
  EXPECT_EQ(g->orbit, 6543);
  EXPECT_EQ(g->orbit_direction, 'D');
  EXPECT_EQ(g->band_count, 4);
  EXPECT_EQ(g->line_count, 7200);
  EXPECT_EQ(g->sample_count, 7100);
  EXPECT_EQ(g->x_pixel_size, 10.0);
  EXPECT_EQ(g->no_data, 0.0f);
  ASSERT_NE(meta->optical, nullptr);
  EXPECT_STREQ(meta->optical->pointing_direction, "Off-nadir");
  EXPECT_DOUBLE_EQ(meta->optical->off_nadir_angle, 12.5);
  EXPECT_DOUBLE_EQ(meta->optical->sun_elevation_angle, 45);
  EXPECT_DOUBLE_EQ(meta->optical->sun_azimuth_angle, 150);
  EXPECT_EQ(meta->optical->correction_level[0], 'G');
  ASSERT_NE(meta->location, nullptr);
  EXPECT_DOUBLE_EQ(meta->location->lat_end_near_range, 34.9);
  EXPECT_DOUBLE_EQ(meta->location->lon_start_far_range, 141.2);
  const meta_projection *p = meta->projection;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type, UNIVERSAL_TRANSVERSE_MERCATOR);
  EXPECT_EQ(p->param.utm.zone, 54);
  // The central meridian follows from the zone: 6 * 54 - 183 = 141 degrees.
  EXPECT_EQ(p->param.utm.lon0, 141.0);
  EXPECT_EQ(p->param.utm.false_easting, 500000.0);
  EXPECT_EQ(p->param.utm.false_northing, 0.0);
  EXPECT_EQ(p->param.utm.scale_factor, 0.9996);
  // Negative because the lines run from north to south.
  EXPECT_EQ(p->perY, -10.0);
  EXPECT_EQ(p->hem, 'N');
  EXPECT_EQ(p->spheroid, GRS1980_SPHEROID);
  EXPECT_EQ(p->datum, ITRF97_DATUM);
  double x = 0, y = 0;
  // The first corner of the scene header must be the origin of the projection, to within a
  // centimetre. A missing tool counts as a failure, so the comparison cannot drop out unnoticed.
  if (utm54(35.5, 140.5, x, y)) {
    EXPECT_NEAR(p->startX, x, 0.01);
    EXPECT_NEAR(p->startY, y, 0.01);
  } else {
    ADD_FAILURE() << "cs2cs did not run";
  }
}

TEST_F(CeosProductTest, PrismRegisteredBackwardAndNoSceneTime) {
  CeosFileWriter w;
  scene_header(w, "P1B2R__B", "PRISM").A(116, 32, "20070315 01:02:03");
  alos_map_projection(w);
  w.write(dir / "scene.L");
  meta = raw_init();
  ceos_init(base().c_str(), meta, REPORT_LEVEL_NONE);
  EXPECT_STREQ(meta->general->sensor_name, "PRISM");
  EXPECT_STREQ(meta->general->mode, "1B2R");
  EXPECT_STREQ(meta->optical->pointing_direction, "Backward");
  EXPECT_STREQ(meta->general->acquisition_date, "???");
  // The registered product sets no background value, where the georeferenced one above uses zero.
  EXPECT_TRUE(std::isnan(meta->general->no_data));
  // This product keeps the image geometry: it gets the coefficients of a transform instead of a
  // map projection, though both tests write the same projection record.
  EXPECT_EQ(meta->projection, nullptr);
  ASSERT_NE(meta->transform, nullptr);
  EXPECT_EQ(meta->transform->parameter_count, 10);
  // The 40 values fall into groups of ten. y[1] is index 1, so 1.5; x[0] is index 10, so 15.0;
  // l[9] is index 39, so 58.5.
  EXPECT_DOUBLE_EQ(meta->transform->y[1], 1.5);
  EXPECT_DOUBLE_EQ(meta->transform->x[0], 15.0);
  EXPECT_DOUBLE_EQ(meta->transform->l[9], 58.5);
}

// ---- entry ---------------------------------------------------------------------

TEST_F(CeosProductTest, UnknownFacilityEndsTheProcess) {
  CeosFileWriter w;
  add_descriptor(w);
  add_dssr(w, "NOWHERE", "ERS-1", "SAR PRECISION IMAGE");
  add_ppdr(w);
  expect_create_fails(w, "Unknown CEOS facility! Data cannot be imported at this time.");
}

// Comparing the written text covers every field of the file at once and treats NaN as equal to
// NaN, which a comparison of the values would not.
std::string meta_text(meta_parameters *m, const std::string &path) {
  meta_write(m, path.c_str());
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(CeosProductTest, MetaReadFallsBackToTheLeader) {
  CeosFileWriter w;
  esa_dssr(w, "ESRIN", "SAR PRECISION IMAGE", 2655);
  add_ppdr(w);
  w.add(12288, 200).F(662, 16, 944000.0).F(740, 16, 0.001);
  read(w);
  testing::internal::CaptureStdout();
  // No .meta file exists under the base name, so meta_read has to build the record from the leader
  // and must reach the same result as meta_create.
  meta_parameters *via_read = meta_read(base().c_str());
  testing::internal::GetCapturedStdout();
  const std::string created = meta_text(meta, dir / "created.meta");
  EXPECT_EQ(meta_text(via_read, dir / "read.meta"), created);
  meta_free(via_read);
  // The second half reads a real metadata file, which must come out unchanged when written again.
  meta_parameters *again = meta_read((dir / "created.meta").c_str());
  EXPECT_EQ(meta_text(again, dir / "again.meta"), created);
  meta_free(again);
}

TEST_F(CeosProductTest, FocusingParameterFileOverridesTheGeometry) {
  CeosFileWriter w;
  esa_dssr(w, "ESRIN", "SAR PRECISION IMAGE", 2655);
  add_ppdr(w);
  w.write(dir / "scene.L");
  write_data_file(dir / "scene.D");
  // The braces set every member to zero, so the ones not assigned below have a defined value in
  // the file.
  tirvo_params p{};
  p.nlooks = 5;
  p.deskew_flag = 0;
  p.range_fs = 18.96e6f;
  p.prf = 1679.9f;
  p.earth_radius = 6370000.0f;
  p.height = 780000.0f;
  p.velocity = 7550.0f;
  p.range_first = 830000.0f;
  p.wavelength = 0.0566f;
  p.dop_const = 0.1f;
  p.dop_lin = 1e-5f;
  p.dop_quad = 0.0f;
  // The parameter file must be written before meta_create, which picks it up beside the leader.
  print_params((dir / "scene.L").c_str(), &p, "test");
  testing::internal::CaptureStdout();
  meta = meta_create((dir / "scene.L").c_str());
  testing::internal::GetCapturedStdout();
  // The speed of light over twice the sampling rate: 299792458 / (2 * 18.96e6) is 7.9059 m.
  EXPECT_NEAR(meta->general->x_pixel_size, 7.9059, 1e-4);
  // The parameters are floats, so the expected value is the float widened to double; a plain
  // 1679.9 would differ in the later digits.
  EXPECT_DOUBLE_EQ(meta->sar->prf, double(1679.9f));
  EXPECT_DOUBLE_EQ(meta->sar->satellite_height, 6370000.0 + 780000.0);
  EXPECT_DOUBLE_EQ(meta->sar->azimuth_doppler_coefficients[0], double(0.1f));
  EXPECT_EQ(meta->sar->azimuth_doppler_coefficients[1], 0.0);
  // The precision image alone would give 1, as in the first test. The zero shows that the
  // parameter file wins.
  EXPECT_EQ(meta->sar->deskewed, 0);
  // The way flown between two pulses, 7550 / 1679.9 = 4.494 m, is scaled from the orbit radius of
  // 7150 km down to the ground at 6370 km, which gives about 4.004 m. The five looks do not enter.
  EXPECT_NEAR(meta->general->y_pixel_size, 6370000.0 * (7550.0 / 1679.9) / 7150000.0, 1e-4);
}

} // namespace
