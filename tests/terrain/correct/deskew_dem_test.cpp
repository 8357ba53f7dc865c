// Geometric terrain correction and the layover/shadow mask, judged against
// a numpy transcription of the textbook geometry (terrain_geometry.py):
// ridges across an ERS-like swath with the earth radius and the satellite
// height set.

#include "terrain_correct.h"

#include "caplib.h"
#include "range/range_fixtures.h"
#include "terrain_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using qor_test::MetaPtr;
using qor_test::TempDir;

constexpr int kSamples = 3000;

std::vector<std::pair<int, int>> runs_of(const float *v, int n, float code) {
  std::vector<std::pair<int, int>> runs;
  for (int j = 0; j < n; ++j)
    if (v[j] == code) {
      int e = j;
      while (e + 1 < n && v[e + 1] == code)
        ++e;
      runs.emplace_back(j, e);
      j = e;
    }
  return runs;
}

// Keeps the temporary directory of the process on the test's folder.
struct TmpDirScope {
  explicit TmpDirScope(const std::string &dir) { set_qor_tmp_dir(dir.c_str()); }
  ~TmpDirScope() { set_qor_tmp_dir("."); }
};

class DeskewDem : public ::testing::Test {
protected:
  TempDir dir{"qor_deskew_"};
  TmpDirScope tmp{dir.path().string()};
  range_test::ErsLike p;
  int lines = 0;
  double ground_pixel = 0;
  std::vector<float> dem, codes, pos;

  void SetUp() override {
    p.lines = 4;
    p.samples = kSamples;
    p.r0 = 830000.0;
    p.x_pixel = 7.9;
    for (double &d : p.doppler)
      d = 0.0;
    auto v = range_test::run_python(
        dir, script(),
        {std::to_string(p.earth_radius), std::to_string(p.sat_height), std::to_string(p.r0),
         std::to_string(p.x_pixel), std::to_string(kSamples), dir.path().string()});
    lines = static_cast<int>(v["lines"]);
    ground_pixel = v["ground_pixel"];
    ASSERT_EQ(lines, 4);
    dem = range_test::read_raw(dir / "dem.raw");
    codes = range_test::read_raw(dir / "codes.raw");
    pos = range_test::read_raw(dir / "pos.raw");
    ASSERT_EQ(dem.size(), static_cast<size_t>(lines) * kSamples);

    MetaPtr sr = range_test::ers_record(p, 'S', 1);
    qor_test::write_product(dir / "sr_dem", sr.get(), std::vector<float>(dem.size(), 0.0f));
    qor_test::write_product(dir / "gr_dem", sr.get(), dem);
    range_test::write_ramp_product(dir / "sar", p);
  }

  static std::string script() {
    std::ifstream in(std::string(QOR_SOURCE_DIR) + "/tests/terrain/correct/terrain_geometry.py");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void run(const char *maskIn, int do_interp, int fill, int nearest = 0) {
    const std::string mi = maskIn ? dir / maskIn : "";
    deskew_dem((dir / "sr_dem").c_str(), (dir / "gr_dem").c_str(), (dir / "out").c_str(),
               (dir / "sar").c_str(), 0, maskIn ? mi.c_str() : nullptr, (dir / "mask").c_str(),
               do_interp, fill, 2, nearest);
  }
};

TEST_F(DeskewDem, LayoverAndShadowRunsMatchTheTextbookGeometry) {
  run(nullptr, 1, 0);
  const std::vector<float> out = qor_test::read_product(dir / "out");
  const std::vector<float> mask = qor_test::read_product(dir / "mask");
  ASSERT_EQ(mask.size(), static_cast<size_t>(lines) * kSamples);

  MetaPtr om = geocode_test::read_meta(dir / "out");
  EXPECT_EQ(om->sar->image_type, 'G');
  EXPECT_NEAR(om->general->x_pixel_size, ground_pixel, 1e-6 * ground_pixel);
  MetaPtr mm = geocode_test::read_meta(dir / "mask");
  EXPECT_STREQ(mm->general->bands, "LAYOVER_MASK");

  const char *what[4] = {"near-range layover", "foreshortening", "far-range shadow", "all three"};
  for (int l = 0; l < lines; ++l) {
    SCOPED_TRACE(what[l]);
    const float *m = &mask[static_cast<size_t>(l) * kSamples];
    const float *e = &codes[static_cast<size_t>(l) * kSamples];
    for (float code : {QOR_LAYOVER_MASK_LAYOVER, QOR_LAYOVER_MASK_SHADOW}) {
      auto got = runs_of(m, kSamples, code), want = runs_of(e, kSamples, code);
      ASSERT_EQ(got.size(), want.size()) << "code " << code;
      for (size_t r = 0; r < got.size(); ++r) {
        EXPECT_NEAR(got[r].first, want[r].first, 1) << "code " << code << " run " << r;
        EXPECT_NEAR(got[r].second, want[r].second, 1) << "code " << code << " run " << r;
      }
    }
    // Every pixel sampled inside the line sits where the geometry puts it.
    int compared = 0;
    for (int j = 0; j < kSamples; ++j) {
      const float s = pos[static_cast<size_t>(l) * kSamples + j];
      if (m[j] == QOR_LAYOVER_MASK_NORMAL && s > 2 && s < kSamples - 3) {
        EXPECT_NEAR(out[static_cast<size_t>(l) * kSamples + j], s, 0.05) << "pixel " << j;
        ++compared;
      }
    }
    EXPECT_GT(compared, kSamples * 3 / 4);
  }
  // The foreshortened slope has no layover.
  EXPECT_TRUE(runs_of(&mask[kSamples], kSamples, QOR_LAYOVER_MASK_LAYOVER).empty());
  EXPECT_FALSE(runs_of(&mask[0], kSamples, QOR_LAYOVER_MASK_LAYOVER).empty());
  EXPECT_FALSE(runs_of(&mask[2 * kSamples], kSamples, QOR_LAYOVER_MASK_SHADOW).empty());
}

} // namespace
