// Band lookup by plain name: the radiometry prefix of calibrated products,
// UAVSAR names and the shared miss flag.

#include "band_lookup.h"

#include "sar_products.h"

#include <gtest/gtest.h>

namespace {

TEST(BandLookup, CalibratedNamesByRadiometry) {
  const struct {
    radiometry_t radiometry;
    const char *name;
  } cases[] = {{r_AMP, "AMP-HH"},           {r_SIGMA, "SIGMA-AMP-HH"},
               {r_BETA, "BETA-AMP-HH"},     {r_GAMMA, "GAMMA-AMP-HH"},
               {r_SIGMA_DB, "SIGMA_DB-AMP-HH"}, {r_BETA_DB, "BETA_DB-AMP-HH"},
               {r_GAMMA_DB, "GAMMA_DB-AMP-HH"}, {r_POWER, "POWER-AMP-HH"}};
  sar_test::MetaPtr meta = sar_test::sar_record(1, 1, 1, REAL32, "X");
  for (const auto &c : cases) {
    meta->general->radiometry = c.radiometry;
    EXPECT_STREQ(get_cal_band_name(meta.get(), "AMP-HH"), c.name);
  }
  // UAVSAR products keep their plain names whatever their radiometry.
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "UAVSAR");
  meta->general->radiometry = r_SIGMA;
  EXPECT_STREQ(get_cal_band_name(meta.get(), "C11"), "C11");
}

TEST(BandLookup, FindsPrefixedBandsAndMissesClearOneFlag) {
  sar_test::MetaPtr meta = sar_test::sar_record(
      1, 1, 4, REAL32, "SIGMA-AMP-HH,SIGMA-PHASE-HH,SIGMA-AMP-HV,SIGMA-PHASE-HV");
  meta->general->radiometry = r_SIGMA;
  int found = 1;
  EXPECT_EQ(find_band(meta.get(), "AMP-HV", &found), 2);
  EXPECT_EQ(find_band(meta.get(), "PHASE-HH", &found), 1);
  EXPECT_EQ(found, 1);
  testing::internal::CaptureStdout();
  EXPECT_LT(find_band(meta.get(), "AMP-VV", &found), 0);
  EXPECT_LT(find_band(meta.get(), "PHASE-VV", &found), 0);
  EXPECT_EQ(find_band(meta.get(), "AMP-HH", &found), 0);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(found, 0); // a later hit does not set it again
  EXPECT_NE(said.find("Band 'AMP-VV' not found."), std::string::npos) << said;

  // A UAVSAR record with sigma radiometry looks for the plain name.
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "UAVSAR");
  std::snprintf(meta->general->bands, sizeof meta->general->bands, "C11,C22,C33,C12_real");
  found = 1;
  EXPECT_EQ(find_band(meta.get(), "C33", &found), 2);
  EXPECT_EQ(found, 1);
}

} // namespace
