// The calibration block of CEOS products built from their leaders.

#include "calibrate.h"
#include "qor_meta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "../../common/test_temp_dir.h"
#include "ceos_leader_fixture.h"

namespace {

using ceos_fixture::add_descriptor;
using ceos_fixture::add_dssr;

// Each test writes a small CEOS leader with CeosFileWriter, runs create_cal_params on it through
// params() and compares the resulting meta->calibration block with hand-set numbers. One metadata
// record serves a whole test: params() makes it on first use and later calls put a new result into
// the same record, so a test takes the returned pointer afresh after each call. A test that needs
// more in the record sets `meta` before its first call. AlosCalTest runs the same path over a
// table of beams, and the last tests add a text file beside the leader or pass one instead of it.
class CalParamsTest : public ::testing::Test {
protected:
  qor_test::TempDir dir{"qor_calparams_"};

  meta_parameters *meta = nullptr;
  void TearDown() override {
    if (meta)
      meta_free(meta);
  }

  // Builds the record's block for a product written by `w` as "scene.L".
  meta_calibration *params(CeosFileWriter &w, radiometry_t radiometry = r_AMP,
                           const std::string &leader = "scene.L",
                           report_level_t level = REPORT_LEVEL_WARNING) {
    w.write(dir / leader);
    // A record made by the test itself is kept as it is, so its sample_count is not set here.
    if (!meta) {
      meta = raw_init();
      meta->general->sample_count = 1000;
    }
    // Set on each call because the result depends on it: the SLC factor of 1.3 is applied for
    // r_SIGMA_DB but not for r_AMP.
    meta->general->radiometry = radiometry;
    // The base name is what follows "LED-", so "LED-ALPSRP001" gives "ALPSRP001". A leader without
    // that prefix must be called "scene.L", as the base is then "scene".
    const std::string base = leader.rfind("LED-", 0) == 0 ? leader.substr(4) : "scene";
    create_cal_params((dir / base).c_str(), meta, level);
    return meta->calibration;
  }
};

// Adds a record with three coefficients and 256 noise values. Its length follows from the layout:
// 136 + 256 * 16 = 4232. std::to_string keeps six decimals, so 3e-5 is stored as 0.000030 and
// smaller digits would be lost.
CeosRecordBuilder &add_raddr(CeosFileWriter &w, double c0, double c1, double c2) {
  CeosRecordBuilder &r = w.add(4232, 50);
  r.F(84, 16, c0).right(100, 16, std::to_string(c1)).F(116, 16, c2);
  // A ramp lets a value tell its index: entry 255 must read back as 0.255.
  for (int k = 0; k < 256; ++k)
    r.F(136 + 16 * k, 16, 0.001 * k);
  return r;
}

TEST_F(CalParamsTest, QorCoefficientsDefaultsAndSlcAdjustment) {
  CeosFileWriter w;
  add_descriptor(w);
  add_dssr(w, "QOR", "ERS-1", "FUL RES");
  // None of these three coefficients reaches the block, which gets 11000, 2.2e-05 and 0 instead,
  // while the noise ramp is still taken from the record.
  add_raddr(w, -99, 3e-5, 1.0);
  meta_calibration *cal = params(w);
  ASSERT_EQ(cal->type, qor_cal);
  EXPECT_EQ(cal->qor->a0, 11000);
  EXPECT_EQ(cal->qor->a1, 2.2e-05);
  EXPECT_EQ(cal->qor->a2, 0);
  EXPECT_NEAR(cal->qor->noise[255], 0.255, 1e-12);
  EXPECT_EQ(cal->qor->sample_count, 1000);

  CeosFileWriter slc;
  add_descriptor(slc);
  add_dssr(slc, "QOR", "ERS-1", "COMPLEX");
  add_raddr(slc, 12000, 3e-5, 0.5);
  // The adjustment is announced on stdout, so the capture has to start before the call.
  testing::internal::CaptureStdout();
  cal = params(slc, r_SIGMA_DB);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "Applying calibration adjustment of x1.3 for SLC data."),
            std::string::npos);
  // 3e-5 * 1.3 = 3.9e-5; only a1 is scaled, a2 stays 0.5.
  EXPECT_NEAR(cal->qor->a1, 3.9e-5, 1e-15);
  EXPECT_EQ(cal->qor->a2, 0.5);
  // The same leader read for amplitudes gives the plain 3e-5, which also shows that the factor
  // does not pile up over repeated calls.
  cal = params(slc, r_AMP);
  EXPECT_NEAR(cal->qor->a1, 3e-5, 1e-15);
}

TEST_F(CalParamsTest, QorScansarTakesTheBuiltInNoiseVector) {
  CeosFileWriter w;
  add_descriptor(w);
  add_dssr(w, "QOR", "RSAT-1", "SCANSAR").A(1872, 32, "SSPSWB016.CALPARMS");
  add_raddr(w, 10000, 3e-5, 0);
  // Made before params() so that the ScanSAR projection is already in the record when the scheme
  // is chosen.
  meta = raw_init();
  meta->projection = meta_projection_init();
  meta->projection->type = SCANSAR_PROJECTION;
  testing::internal::CaptureStdout();
  meta_calibration *cal = params(w);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("noise vector sspswb016"),
            std::string::npos);
  ASSERT_EQ(cal->type, qor_scansar_cal);
  EXPECT_EQ(cal->qor_scansar->a1, 3e-5);
  const double *noise = cal->qor_scansar->noise;
  // The leader's own ramp would give 0 here, so 0.1070 shows that the vector came from the
  // built-in table.
  EXPECT_NEAR(noise[0], 0.1070, 1e-12);
  EXPECT_NEAR(noise[227], 0.007794, 1e-12);
  // Entry 227 is the single minimum of the first 242 values; the entries from 242 on are filled
  // with 1.0.
  for (int i = 0; i < 242; ++i) {
    if (i != 227)
      EXPECT_GT(noise[i], noise[227]) << i;
  }
  for (int i = 242; i < 256; ++i)
    EXPECT_EQ(noise[i], 1.0);
  EXPECT_NEAR(noise[128], 0.02, 2e-3);

  // Without projection block and with another mode: the plain scheme.
  FREE(meta->projection);
  // Cleared because both the next params() call and meta_free in TearDown look at this pointer
  // after the block is gone.
  meta->projection = nullptr;
  EXPECT_EQ(params(w)->type, qor_cal);
}

TEST_F(CalParamsTest, EsaAndRadarsatSchemes) {
  CeosFileWriter esa;
  add_descriptor(esa);
  add_dssr(esa, "D-PAF", "ERS-2", "SAR SINGLE LOOK COMPLEX IMAGE");
  esa.add(12288, 200).F(662, 16, 944000.5).F(740, 16, 1e-4);
  meta_calibration *cal = params(esa);
  ASSERT_EQ(cal->type, esa_cal);
  EXPECT_EQ(cal->esa->k, 944000.5);
  EXPECT_EQ(cal->esa->ref_incid, 23.0);

  // A FOCUS product's table holds its first gain throughout.
  CeosFileWriter rsat;
  add_descriptor(rsat);
  add_dssr(rsat, "QOR", "RSAT-1", "SLANT RANGE COMPLEX").A(1062, 8, "FOCUS");
  CeosRecordBuilder &r = rsat.add(4096, 50);
  // Three gains 256 samples apart, 700, 800 and 900, then the offset 33. The gains differ so that
  // the FOCUS rule shows: lut[2] must be 700, not 900.
  r.I(60, 8, 3).I(84, 4, 256).F(88, 16, 700).F(104, 16, 800).F(120, 16, 900).F(172, 16, 33);
  cal = params(rsat);
  ASSERT_EQ(cal->type, rsat_cal);
  EXPECT_EQ(cal->rsat->slc, 1);
  EXPECT_EQ(cal->rsat->focus, 1);
  EXPECT_EQ(cal->rsat->n, 3);
  EXPECT_EQ(cal->rsat->samp_inc, 256);
  EXPECT_EQ(cal->rsat->lut[2], 700);
  EXPECT_EQ(cal->rsat->a3, 33);

  // A station product of no calibration scheme gets an empty block.
  CeosFileWriter other;
  add_descriptor(other);
  add_dssr(other, "JPL", "SIR-C", "REFORMATTED SIGNAL DATA");
  EXPECT_EQ(params(other)->type, unknown_cal);
}

// One leader and the factors expected from it. The name becomes part of the test name, so it must
// be unique and alphanumeric.
struct AlosCase {
  const char *name;
  int beam, nchn;
  const char *product_id;
  double off_nadir;
  const char *level;
  double hh, hv, vh, vv; // NaN: no channel
};

// CalParamsTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AlosCalTest : public CalParamsTest, public ::testing::WithParamInterface<AlosCase> {};

TEST_P(AlosCalTest, FactorsPerBeamAndLevel) {
  const AlosCase &c = GetParam();
  CeosFileWriter w;
  add_descriptor(w);
  add_dssr(w, "EOC", "ALOS", "")
      .A(20, 16, c.product_id)
      .I(388, 4, c.nchn)
      .A(1094, 16, c.level)
      .F(1254, 16, 14000)
      .F(1838, 16, c.off_nadir)
      .I(1854, 4, c.beam);
  // The one factor in the leader. Level 1.5 rows expect it unchanged, level 1.1 rows expect -83 -
  // 32 = -115.
  w.add(1024, 50).F(20, 16, -83.0);
  meta_calibration *cal = params(w, r_AMP, "LED-ALPSRP001", REPORT_LEVEL_NONE);
  ASSERT_EQ(cal->type, alos_cal);
  // NaN never compares equal, not even to itself, so a missing channel needs its own check.
  auto expect = [](double got, double want) {
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(got)) << got;
    else
      EXPECT_DOUBLE_EQ(got, want);
  };
  expect(cal->alos->cf_hh, c.hh);
  expect(cal->alos->cf_hv, c.hv);
  expect(cal->alos->cf_vh, c.vh);
  expect(cal->alos->cf_vv, c.vv);
}

// For the P1.S rows the off-nadir angle matters: beam 20 fills VV at 25.5 degrees but HH at 26.0.
// Beam 140 still yields an alos_cal block, with all four factors NaN.
INSTANTIATE_TEST_SUITE_P(
    Beams, AlosCalTest,
    ::testing::Values(AlosCase{"DualLevel11", 7, 2, "P1.1", 34.3, "1.1", -115, -115, NAN, NAN},
                      AlosCase{"SingleVV15", 20, 1, "P1.5", 21.5, "1.5", NAN, NAN, NAN, -83},
                      AlosCase{"Quad", 3, 4, "P1.1", 21.5, "1.1", -115, -115, -115, -115},
                      AlosCase{"WideBeamBelow25", 9, 1, "P1.S", 24.6, "1.5", -83, NAN, NAN, NAN},
                      AlosCase{"WideBeamKeeps", 20, 1, "P1.S", 25.5, "1.5", NAN, NAN, NAN, -83},
                      AlosCase{"WideBeamAt26", 20, 1, "P1.S", 26.0, "1.5", -83, NAN, NAN, NAN},
                      AlosCase{"OutsideTable", 140, 1, "P1.5", 34.3, "1.5", NAN, NAN, NAN, NAN}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CalParamsTest, AlosRecalibrationFromTheWorkreport) {
  CeosFileWriter w;
  add_descriptor(w);
  add_dssr(w, "EOC", "ALOS", "").I(388, 4, 2).A(1094, 16, "1.1").I(1854, 4, 7);
  w.add(1024, 50).F(20, 16, -83.0);
  {
    // The workreport is found by the base name of the product, next to "LED-ALPSRP001".
    std::ofstream report(dir / "ALPSRP001.txt");
    report << "Img_SceneCenterDateTime=\"20070101 10:00:00.000\"\r\n"
           << "Ver_PSR_CorPrcSigmaSAR=\"9.01\"\r\n";
  }
  testing::internal::CaptureStdout();
  meta_calibration *cal = params(w, r_AMP, "LED-ALPSRP001", REPORT_LEVEL_STATUS);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("published by JAXA are automatically applied:\nHH: -83.20\nHV: -80.20\n"),
            std::string::npos)
      << out;
  // The published -83.20 and -80.20 replace the leader's -83.0, and level 1.1 takes off 32 as
  // before: -115.2 and -112.2.
  EXPECT_DOUBLE_EQ(cal->alos->cf_hh, -115.2);
  EXPECT_DOUBLE_EQ(cal->alos->cf_hv, -112.2);
  EXPECT_TRUE(std::isnan(cal->alos->cf_vv));

  // A newer processor keeps the product's factors; so does a workreport
  // that names no version, with a warning.
  {
    // Opening the stream again truncates the file, so the report now holds the version line alone.
    std::ofstream report(dir / "ALPSRP001.txt");
    report << "Ver_PSR_CorPrcSigmaSAR=\"9.02\"\n";
  }
  cal = params(w, r_AMP, "LED-ALPSRP001", REPORT_LEVEL_STATUS);
  // Back to the leader's factor: -83 - 32 = -115.
  EXPECT_DOUBLE_EQ(cal->alos->cf_hh, -115.0);
  {
    std::ofstream report(dir / "ALPSRP001.txt");
    report << "Img_SceneCenterDateTime=\"20070101 10:00:00.000\"\n";
  }
  testing::internal::CaptureStdout();
  cal = params(w, r_AMP, "LED-ALPSRP001", REPORT_LEVEL_STATUS);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("names no processor version"),
            std::string::npos);
  EXPECT_DOUBLE_EQ(cal->alos->cf_hh, -115.0);
  EXPECT_DOUBLE_EQ(cal->alos->cf_hv, -115.0);
}

TEST_F(CalParamsTest, UnknownProductWarnsAndExtSetsNoData) {
  std::ofstream(dir / "plain.txt") << "nothing\n";
  // This test calls the _ext function directly, with a file that is no CEOS leader, and so makes
  // the record itself.
  meta = raw_init();
  testing::internal::CaptureStdout();
  create_cal_params_ext((dir / "plain.txt").c_str(), meta, 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Unknown calibration parameter scheme!"),
            std::string::npos);
  EXPECT_EQ(meta->calibration->type, unknown_cal);
  EXPECT_EQ(meta->general->no_data, -40.0f);
  // The last argument decides the no-data value: nonzero gives -40, zero gives 0.
  create_cal_params_ext((dir / "plain.txt").c_str(), meta, 0);
  EXPECT_EQ(meta->general->no_data, 0.0f);
}

} // namespace
