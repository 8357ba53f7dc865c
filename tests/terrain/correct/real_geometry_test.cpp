// Terrain correction over the geometry of a real product: the orbit, timing
// and range of an Envisat ASAR scene (GAMMA parameter file from the real
// samples), a window of it carrying its own sample index, corrected over a
// flat DEM at 250 m: every point comes out where the product's own
// geolocation puts it.

#include "terrain_correct.h"
#include "real_data.h"

#include "../match/match_fixtures.h"
#include "caplib.h"
#include "import_products.h"
#include "raster_lines.h"
#include "terrain_mask.h"
#include "trim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qor_test::MetaPtr;
using qor_test::TempDir;

TEST(RealGeometry, EnvisatWindowCorrectedWhereItsGeolocationSaysSo) {
  const std::string path = qor_test::real_data("gamma/r20090713_VV.slc.par");
  if (path.empty())
    GTEST_SKIP() << "no real sample gamma/r20090713_VV.slc.par in " << QOR_REALDATA_DIR;
  TempDir dir("qor_realgeo_");
  set_qor_tmp_dir(dir.path().c_str());
  MetaPtr sar(meta_read_gamma_isp(path.c_str(), "FLOAT", "AMPLITUDE_IMAGE"));
  ASSERT_NE(sar, nullptr);
  ASSERT_NE(sar->sar, nullptr);
  ASSERT_EQ(sar->sar->image_type, 'S');
  const int lines = 400, samples = 500;
  sar->general->line_count = lines;
  sar->general->sample_count = samples;
  sar->general->band_count = 1;
  sar->general->data_type = REAL32;
  sar->general->radiometry = r_AMP;
  sar->general->bands[0] = '\0';
  sar->sar->deskewed = 1;
  std::vector<float> v(static_cast<size_t>(lines) * samples);
  for (int l = 0; l < lines; ++l)
    for (int s = 0; s < samples; ++s)
      v[static_cast<size_t>(l) * samples + s] = static_cast<float>(s);
  qor_test::write_product(dir / "sar", sar.get(), v);

  // A flat DEM at 250 m around the window.
  MetaPtr dem = match_test::write_dem(dir / "dem", sar.get(), 3000.0);
  {
    MetaPtr dm(meta_read((dir / "dem.meta").c_str()));
    qor_test::write_product(
        dir / "dem", dm.get(),
        std::vector<float>(static_cast<size_t>(dm->general->line_count) * dm->general->sample_count,
                           250.0f));
  }

  MetaPtr meta(meta_read((dir / "sar.meta").c_str()));
  const std::string out_dir = dir.path().string() + "/";
  double dt = 0, dr = 0;
  ASSERT_EQ(match_dem(meta.get(), (dir / "sar").c_str(), (dir / "dem.img").c_str(),
                      (dir / "sar").c_str(), out_dir.c_str(), nullptr, (dir / "sim_trim").c_str(),
                      (dir / "slant_trim").c_str(), (dir / "ground").c_str(), nullptr, 20, 0, 0, 0,
                      1, 1, 0, 1, 1, 1, 0, 0.0, 0.0, &dt, &dr),
            0);
  ASSERT_EQ(trim((dir / "sar").c_str(), (dir / "sar_pad").c_str(), 0, 0, samples + 400, lines), 0);
  deskew_dem((dir / "slant_trim.img").c_str(), (dir / "ground.img").c_str(), (dir / "tc").c_str(),
             (dir / "sar_pad").c_str(), 0, nullptr, (dir / "tc_mask").c_str(), 1, 0, 1, 0);
  set_qor_tmp_dir(".");

  MetaPtr tc(meta_read((dir / "tc.meta").c_str()));
  const double incid = meta_incid(sar.get(), lines / 2, samples / 2);
  EXPECT_NEAR(tc->general->x_pixel_size, sar->general->x_pixel_size / std::sin(incid),
              0.02 * tc->general->x_pixel_size);
  const std::vector<float> out = qor_test::read_product(dir / "tc");
  for (float code : qor_test::read_product(dir / "tc_mask"))
    ASSERT_TRUE(code == QOR_LAYOVER_MASK_NORMAL || code == QOR_LAYOVER_MASK_INVALID) << code;

  const int ns = tc->general->sample_count;
  int checked = 0;
  for (int l = 20; l < lines - 20; l += 90)
    for (int s = 10; s < samples - 10; s += 70) {
      double lat = 0, lon = 0, tl = 0, tj = 0;
      ASSERT_EQ(meta_get_latLon(sar.get(), l, s, 250.0, &lat, &lon), 0);
      ASSERT_EQ(meta_get_lineSamp(tc.get(), lat, lon, 0.0, &tl, &tj), 0);
      const int line = static_cast<int>(tl + 0.5), j = static_cast<int>(tj);
      ASSERT_TRUE(line >= 0 && line < lines && j >= 0 && j + 1 < ns);
      const float *row = &out[static_cast<size_t>(line) * ns];
      const double value = row[j] + (tj - j) * (row[j + 1] - row[j]);
      EXPECT_NEAR(value, s, 0.2) << "line " << l << " sample " << s;
      // Lines stay azimuth times: the correction moves pixels in range only,
      // so the line is that of the point's foot at 0 m (with a real orbit's
      // vertical velocity a fraction of a line from l).
      double l0 = 0, s0 = 0;
      ASSERT_EQ(meta_get_lineSamp(sar.get(), lat, lon, 0.0, &l0, &s0), 0);
      EXPECT_NEAR(tl, l0, 0.05);
      ++checked;
    }
  EXPECT_GT(checked, 10);
}

} // namespace
