// Geometric terrain correction and the layover/shadow mask, judged against
// a numpy transcription of the textbook geometry (terrain_geometry.py):
// ridges across an ERS-like swath with the earth radius and the satellite
// height set.

#include "terrain_correct.h"

#include "caplib.h"
#include "range/range_fixtures.h"
#include "terrain_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  double ground_pixel = 0, theta = 0;
  std::vector<float> dem, codes, pos;

  virtual const char *mode() const { return "ridges"; }

  void SetUp() override {
    p.lines = mode() == std::string("ridges") ? 4 : 5;
    p.samples = kSamples;
    p.r0 = 830000.0;
    p.x_pixel = 7.9;
    for (double &d : p.doppler)
      d = 0.0;
    auto v = range_test::run_python(dir, script(),
                                    {std::to_string(p.earth_radius), std::to_string(p.sat_height),
                                     std::to_string(p.r0), std::to_string(p.x_pixel),
                                     std::to_string(kSamples), dir.path().string(), mode()});
    lines = static_cast<int>(v["lines"]);
    ground_pixel = v["ground_pixel"];
    theta = v["theta"];
    ASSERT_EQ(lines, mode() == std::string("ridges") ? 4 : 5);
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

// Planes tilted by the incidence angle plus and minus 3 degrees, towards the
// radar and away from it beyond the grazing angle, and a cone's cross-section
// (75 degree flanks), corrected as the terrain-correction chain corrects
// them: the slant-range DEM made from the DEM by the simulation step, which
// keeps one height per slant-range cell and so loses a slope in layover, and
// the ground-range DEM beside it; with either DEM kind the mask describes the
// terrain. Judged against the closed form (layover where a slope towards the
// radar exceeds the incidence, shadow where one away from it exceeds 90
// degrees less the incidence) and against the fold and look-angle tests on
// the whole line.
class DeskewDemPlanes : public DeskewDem {
protected:
  const char *mode() const override { return "planes"; }
  std::vector<float> closed;

  void SetUp() override {
    DeskewDem::SetUp();
    closed = range_test::read_raw(dir / "closed.raw");
    // The chain's slant-range and ground-range DEMs, from the DEM clipped
    // into the SAR frame.
    qor_test::write_product(dir / "clip", range_test::ers_record(p, 'S', 1).get(), dem);
    ASSERT_EQ(reskew_dem_rad((dir / "sar").c_str(), (dir / "clip").c_str(),
                             (dir / "sr_dem").c_str(), (dir / "gr_dem").c_str(),
                             (dir / "sim").c_str(), nullptr, r_AMP, 1),
              1);
  }
};

TEST_F(DeskewDemPlanes, RadarFacingSlopesAreLayoverAndFarSlopesShadow) {
  ASSERT_GT(theta, 15.0);
  ASSERT_LT(theta, 30.0);
  const char *what[5] = {"towards the radar, incidence + 3", "towards the radar, incidence - 3",
                         "away, 90 - incidence + 3", "away, 90 - incidence - 3", "cone"};
  for (int kind : {1, 2}) {
    deskew_dem((dir / "sr_dem").c_str(), (dir / "gr_dem").c_str(), (dir / "out").c_str(),
               (dir / "sar").c_str(), 0, nullptr, (dir / "mask").c_str(), 1, 0, kind, 0);
    const std::vector<float> mask = qor_test::read_product(dir / "mask");
    const std::vector<float> out = qor_test::read_product(dir / "out");
    ASSERT_EQ(mask.size(), static_cast<size_t>(lines) * kSamples);
    for (int l = 0; l < lines; ++l) {
      SCOPED_TRACE(std::string(what[l]) + ", DEM kind " + std::to_string(kind));
      const float *m = &mask[static_cast<size_t>(l) * kSamples];
      // Every pixel seen, layover included, is sampled where its true
      // height puts it in slant range (the slant-range DEM keeps one height
      // per slant-range cell: up to a pixel on a slope just short of the
      // incidence, where seven ground pixels share a cell).
      const double tolerance = kind == 2 ? 0.05 : 1.0;
      int far = 0;
      for (int j = 0; j < kSamples; ++j) {
        const float s = pos[static_cast<size_t>(l) * kSamples + j];
        const float got = out[static_cast<size_t>(l) * kSamples + j];
        if ((m[j] == QOR_LAYOVER_MASK_NORMAL || m[j] == QOR_LAYOVER_MASK_LAYOVER) && s > 2 &&
            s < kSamples - 3 && std::fabs(got - s) > tolerance && ++far <= 3)
          ADD_FAILURE() << "pixel " << j << " (code " << m[j] << ") sampled at " << got
                        << ", its slant position " << s;
      }
      EXPECT_EQ(far, 0);
      const float *c = &closed[static_cast<size_t>(l) * kSamples];
      const float *e = &codes[static_cast<size_t>(l) * kSamples];
      // The closed form, pixel by pixel on the planes.
      int on = 0, wrong = 0;
      for (int j = 0; j < kSamples; ++j) {
        if (c[j] == 0.0f)
          continue;
        ++on;
        const bool ok = c[j] == QOR_LAYOVER_MASK_NORMAL
                            ? m[j] != QOR_LAYOVER_MASK_LAYOVER && m[j] != QOR_LAYOVER_MASK_SHADOW
                            : m[j] == c[j];
        if (!ok && ++wrong <= 3)
          ADD_FAILURE() << "pixel " << j << ": mask " << m[j] << ", closed form " << c[j];
      }
      EXPECT_GT(on, 20);
      EXPECT_EQ(wrong, 0) << "of " << on << " pixels on the planes";
      // The whole line: the runs of the fold and look-angle tests.
      for (float code : {QOR_LAYOVER_MASK_LAYOVER, QOR_LAYOVER_MASK_SHADOW}) {
        auto got = runs_of(m, kSamples, code), want = runs_of(e, kSamples, code);
        EXPECT_EQ(got.size(), want.size()) << "code " << code;
        for (size_t r = 0; r < std::min(got.size(), want.size()); ++r) {
          EXPECT_NEAR(got[r].first, want[r].first, 1) << "code " << code << " run " << r;
          EXPECT_NEAR(got[r].second, want[r].second, 1) << "code " << code << " run " << r;
        }
      }
    }
  }
}

TEST_F(DeskewDem, UserMaskFillInterpolationAndSideProducts) {
  // A user mask in the SAR frame: samples 1000-1099 masked, 2000-2009 of
  // value 2 (outside the user's area).
  MetaPtr mm = range_test::ers_record(p, 'S', 1);
  std::vector<float> m(static_cast<size_t>(lines) * kSamples, 1.0f);
  for (int l = 0; l < lines; ++l) {
    for (int s = 1000; s < 1100; ++s)
      m[static_cast<size_t>(l) * kSamples + s] = 0.0f;
    for (int s = 2000; s < 2010; ++s)
      m[static_cast<size_t>(l) * kSamples + s] = 2.0f;
  }
  qor_test::write_product(dir / "user", mm.get(), m);

  const struct { int interp, fill; } cases[] = {{1, 7}, {0, 7}, {1, -1}, {0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("interp " + std::to_string(c.interp) + " fill " + std::to_string(c.fill));
    run("user", c.interp, c.fill);
    // The same run without the mask gives the sampled positions.
    const std::vector<float> out = qor_test::read_product(dir / "out");
    const std::vector<float> mask = qor_test::read_product(dir / "mask");
    run(nullptr, 1, 0);
    const std::vector<float> plain = qor_test::read_product(dir / "out");
    int masked = 0, outside = 0, hidden = 0;
    for (int l = 0; l < lines; ++l)
      for (int j = 0; j < kSamples; ++j) {
        const size_t k = static_cast<size_t>(l) * kSamples + j;
        const float sp = plain[k], code = mask[k];
        if (code == QOR_LAYOVER_MASK_USER_MASKED) {
          ++masked;
          EXPECT_GE(sp, 999.5f);
          EXPECT_LT(sp, 1099.5f);
          EXPECT_EQ(out[k], c.fill == -1 ? sp : static_cast<float>(c.fill)) << j;
        } else if (sp > 1000.5f && sp < 1098.5f) {
          EXPECT_TRUE(code == QOR_LAYOVER_MASK_LAYOVER || code == QOR_LAYOVER_MASK_SHADOW)
              << "line " << l << " pixel " << j << " code " << code;
        }
        if (code == QOR_LAYOVER_MASK_INVALID && sp > 100 && sp < kSamples - 100) {
          ++outside;
          EXPECT_GE(sp, 1999.5f);
          EXPECT_LT(sp, 2009.5f);
        }
        if (code == QOR_LAYOVER_MASK_LAYOVER || code == QOR_LAYOVER_MASK_SHADOW) {
          ++hidden;
          if (c.interp)
            EXPECT_EQ(out[k], sp);
          else
            EXPECT_EQ(out[k], 0.0f);
        }
      }
    EXPECT_GT(masked, 4 * 30);
    EXPECT_GT(outside, 4 * 3);
    EXPECT_GT(hidden, 100);
  }

  // Side products: ellipsoid incidence per slant pixel, the height used.
  const std::vector<float> side = qor_test::read_product(dir / "terrcorr_side_products");
  MetaPtr sm = geocode_test::read_meta(dir / "terrcorr_side_products");
  EXPECT_STREQ(sm->general->bands, "INCIDENCE_ANGLE_ELLIPSOID,DEM_HEIGHT");
  ASSERT_EQ(side.size(), static_cast<size_t>(2) * lines * kSamples);
  const double Re = p.earth_radius, H = p.sat_height;
  for (int j : {0, 1234, kSamples - 1}) {
    const double R = p.r0 + j * p.x_pixel;
    const double incid = M_PI - std::acos((Re * Re - H * H + R * R) / (2 * Re * R));
    EXPECT_NEAR(side[j], incid * 180.0 / M_PI, 1e-4) << j;
  }
  const size_t height_band = static_cast<size_t>(lines) * kSamples;
  EXPECT_NEAR(side[height_band + 100], 100.0f, 1e-3);
  EXPECT_GT(*std::max_element(side.begin() + height_band, side.end()), 1500.0f);
}

// DEM voids inside the scene (a block of 40 samples of -32767 in the
// ground-range DEM, which the output grid resamples) are counted and named in
// a warning, hold no data (0) in the output and 5 in the mask: one run where
// the clean run had normal pixels, the count the warning gives; the pixels
// around the run and the other lines keep their values.
TEST_F(DeskewDem, DemVoidsAreCountedWarnedAndMarked) {
  run(nullptr, 1, 0);
  const std::vector<float> clean = qor_test::read_product(dir / "out");
  const std::vector<float> clean_mask = qor_test::read_product(dir / "mask");
  std::vector<float> holed = dem;
  const size_t row = kSamples; // line 1: the foreshortened slope, no layover
  for (int j = 1000; j < 1040; ++j)
    holed[row + j] = -32767.0f;
  MetaPtr sr = range_test::ers_record(p, 'S', 1);
  qor_test::write_product(dir / "gr_dem", sr.get(), holed);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run(nullptr, 1, 0);
  const std::string said =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  const std::vector<float> out = qor_test::read_product(dir / "out");
  const std::vector<float> mask = qor_test::read_product(dir / "mask");
  std::vector<std::pair<int, int>> marked;
  for (const auto &r : runs_of(&mask[row], kSamples, QOR_LAYOVER_MASK_INVALID))
    if (clean_mask[row + r.first] == QOR_LAYOVER_MASK_NORMAL)
      marked.push_back(r);
  ASSERT_EQ(marked.size(), 1u) << said;
  const auto [first, last] = marked[0];
  const int count = last - first + 1;
  EXPECT_GE(count, 38);
  EXPECT_LE(count, 46);
  EXPECT_NE(said.find("The DEM has voids (heights below -900 m) under " + std::to_string(count) +
                      " pixels of the scene"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("smooth dem holes = 1"), std::string::npos);
  for (int j = first; j <= last; ++j)
    EXPECT_EQ(out[row + j], 0.0f) << j;
  for (int j = 0; j < kSamples; ++j)
    if (j < first - 3 || j > last + 3) {
      EXPECT_EQ(mask[row + j], clean_mask[row + j]) << j;
      EXPECT_EQ(out[row + j], clean[row + j]) << j;
    }
  // Every band, the other lines untouched.
  for (size_t k = 0; k < clean.size(); ++k) {
    const size_t line = k / kSamples % static_cast<size_t>(lines), j = k % kSamples;
    if (line != 1) {
      ASSERT_EQ(out[k], clean[k]) << k;
    } else if (static_cast<int>(j) >= first && static_cast<int>(j) <= last) {
      ASSERT_EQ(out[k], 0.0f) << k;
    }
  }
}

TEST_F(DeskewDem, RefusedInputs) {
  MetaPtr mm = range_test::ers_record(p, 'S', 1);
  mm->general->sample_count = kSamples - 1;
  qor_test::write_product(dir / "narrow", mm.get(),
                          std::vector<float>(static_cast<size_t>(lines) * (kSamples - 1), 1.0f));
  EXPECT_FATAL(run("narrow", 1, 0), "The mask and the SAR image must be the same size.");
  EXPECT_FATAL(deskew_dem((dir / "sr_dem").c_str(), (dir / "narrow").c_str(), (dir / "out").c_str(),
                          (dir / "sar").c_str(), 0, nullptr, nullptr, 1, 0, 2, 0),
               "Slant/Ground mismatch. 3000 2999");
  EXPECT_FATAL(deskew_dem((dir / "sr_dem").c_str(), nullptr, (dir / "out").c_str(), nullptr, 0,
                          nullptr, nullptr, 1, 0, 1, 0),
               "a SAR image is required");
  MetaPtr projected = range_test::ers_record(p, 'P', 1);
  meta_write(projected.get(), (dir / "sr_dem.meta").c_str());
  EXPECT_FATAL(run(nullptr, 1, 0), "DEM cannot be map projected for this program to work!");
}

} // namespace
