// The radiometric branch of the geometric terrain correction on a plane
// tilted across the swath, judged by the closed form of the projection
// angle: on a slope of angle a facing the radar the image-plane normal and
// the terrain normal give the factor sin(theta - a) / sin(theta). How a band
// takes the factor follows the record's radiometry as well as its name.

#include "terrain_correct.h"

#include "../../geolocation/geo_fixtures.h"
#include "range/range_fixtures.h"
#include "sar_geometry.h"
#include "terrain_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using qor_test::TempDir;

constexpr int kLines = 6, kSamples = 600;

struct TmpDirScope {
  explicit TmpDirScope(const std::string &dir) { set_qor_tmp_dir(dir.c_str()); }
  ~TmpDirScope() { set_qor_tmp_dir("."); }
};

TEST(DeskewDemRadiometric, TiltedPlaneGivesTheProjectionAngleFactorAndItsSlope) {
  TempDir dir{"qor_deskew_rad_"};
  TmpDirScope tmp{dir.path().string()};
  geo_test::SyntheticOrbit orbit;
  geo_test::MetaPtr meta = geo_test::slant_record(orbit, kLines, kSamples);
  meta->general->band_count = 1;
  meta->general->data_type = REAL32;
  meta->general->radiometry = r_AMP;
  std::snprintf(meta->general->bands, sizeof meta->general->bands, "HH");
  // Heights rising away from the radar: a slope facing it, about 9 degrees.
  std::vector<float> dem(static_cast<size_t>(kLines) * kSamples);
  for (int l = 0; l < kLines; ++l)
    for (int i = 0; i < kSamples; ++i)
      dem[static_cast<size_t>(l) * kSamples + i] = 100.0f + 5.0f * i;
  qor_test::write_product(dir / "sr_dem", meta.get(), std::vector<float>(dem.size(), 0.0f));
  qor_test::write_product(dir / "gr_dem", meta.get(), dem);
  qor_test::write_product(dir / "sar", meta.get(), std::vector<float>(dem.size(), 4.0f));

  auto run = [&](int radiometric) {
    deskew_dem((dir / "sr_dem").c_str(), (dir / "gr_dem").c_str(), (dir / "out").c_str(),
               (dir / "sar").c_str(), radiometric, nullptr, (dir / "mask").c_str(), 1, -1, 2, 0);
    return qor_test::read_product(dir / "out");
  };
  const std::vector<float> plain = run(0);
  const std::vector<float> corrected = run(1);

  geo_test::MetaPtr side_meta(meta_read((dir / "terrcorr_side_products.meta").c_str()));
  EXPECT_STREQ(side_meta->general->bands,
               "INCIDENCE_ANGLE_ELLIPSOID,DEM_HEIGHT,RADIOMETRIC_CORRECTION,ANGLES");
  ASSERT_EQ(side_meta->general->band_count, 4);
  const std::vector<float> side = qor_test::read_product(dir / "terrcorr_side_products");
  ASSERT_EQ(side.size(), static_cast<size_t>(4) * kLines * kSamples);
  const size_t band = static_cast<size_t>(kLines) * kSamples;
  auto at = [&](int b, int l, int j) {
    return side[b * band + static_cast<size_t>(l) * kSamples + j];
  };

  // The ellipsoid geometry of the ground-range grid, in closed form.
  geo_test::MetaPtr out_meta(meta_read((dir / "out.meta").c_str()));
  const double gp = out_meta->general->x_pixel_size;
  const double Re = meta_get_earth_radius(meta.get(), kLines / 2, kSamples / 2);
  const double H = meta_get_sat_height(meta.get(), kLines / 2, kSamples / 2);
  const double R0 = meta->sar->slant_range_first_pixel;
  const double phi0 = std::acos((Re * Re + H * H - R0 * R0) / (2 * H * Re));

  int checked = 0;
  for (int l = 1; l < kLines - 1; ++l)
    for (int j = 20; j < kSamples - 20; j += 7) {
      const double slope = std::atan((at(1, l, j + 1) - at(1, l, j - 1)) / (2.0 * gp));
      const double phi = phi0 + j * gp / Re;
      const double R = std::sqrt(Re * Re + H * H - 2 * Re * H * std::cos(phi));
      const double theta = std::asin(H * std::sin(phi) / R);
      const double want = std::sin(theta - slope) / std::sin(theta);
      ASSERT_GT(slope, 0.1) << "the plane should be tilted";
      EXPECT_NEAR(at(2, l, j), want, 0.01 * want) << "line " << l << " sample " << j;
      EXPECT_NEAR(at(3, l, j), slope * 180.0 / M_PI, 0.1) << "line " << l << " sample " << j;
      // An uncalibrated amplitude takes the square root of the factor.
      const size_t k = static_cast<size_t>(l) * kSamples + j;
      EXPECT_NEAR(corrected[k], plain[k] * std::sqrt(at(2, l, j)), 1e-4 * plain[k]);
      ++checked;
    }
  EXPECT_GT(checked, 300);

  // A band named after its polarisation is what the record's radiometry
  // says: a power takes the factor, decibels 10 log10 of it added; a phase
  // stays as it is, whatever the radiometry.
  const struct {
    radiometry_t radiometry;
    const char *band;
    int kind; // 0 power, 1 decibel, 2 unchanged
  } cases[] = {
      {r_POWER, "HH", 0}, {r_SIGMA, "VV", 0}, {r_SIGMA_DB, "HH", 1}, {r_POWER, "PHASE-HH", 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.band);
    meta->general->radiometry = c.radiometry;
    std::snprintf(meta->general->bands, sizeof meta->general->bands, "%s", c.band);
    qor_test::write_product(dir / "sar", meta.get(), std::vector<float>(dem.size(), 4.0f));
    const std::vector<float> base = run(0), got = run(1);
    const std::vector<float> factors = qor_test::read_product(dir / "terrcorr_side_products");
    int compared = 0;
    for (int l = 1; l < kLines - 1; ++l)
      for (int j = 20; j < kSamples - 20; j += 7) {
        const size_t k = static_cast<size_t>(l) * kSamples + j;
        const double f = factors[2 * band + k];
        const double want = c.kind == 0   ? base[k] * f
                            : c.kind == 1 ? base[k] + 10 * std::log10(f)
                                          : base[k];
        ASSERT_GT(std::fabs(f - 1), 0.05);
        EXPECT_NEAR(got[k], want, 1e-4 * std::fabs(want) + 1e-5) << "line " << l << " sample " << j;
        ++compared;
      }
    EXPECT_GT(compared, 300);
  }
  // The first and last lines and samples carry no slope.
  for (int j : {0, 100, kSamples - 1}) {
    EXPECT_EQ(corrected[j], 0.0f);
    EXPECT_EQ(corrected[static_cast<size_t>(kLines - 1) * kSamples + j], 0.0f);
    EXPECT_EQ(at(2, 0, j), 0.0f);
  }
  for (int l = 0; l < kLines; ++l) {
    EXPECT_EQ(corrected[static_cast<size_t>(l) * kSamples], 0.0f);
    EXPECT_EQ(corrected[static_cast<size_t>(l) * kSamples + kSamples - 1], 0.0f);
  }
}

} // namespace
