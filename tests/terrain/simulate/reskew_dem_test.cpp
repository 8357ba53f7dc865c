// The slant-range DEM and the simulated image of a DEM clipped into the SAR
// frame: flat terrain, holes, the clipping background, lines narrower than
// the edge tidy-up, and the speckle table kept for the process.

#include "terrain_correct.h"

#include "range/range_fixtures.h"
#include "terrain_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace {

using qor_test::MetaPtr;
using qor_test::TempDir;

struct Reskew {
  TempDir dir{"qor_reskew_"};
  range_test::ErsLike p;
  std::vector<float> slant, sim, ground;

  // Clipped DEM lines of width samples + pad over a SAR record of samples.
  void run(int samples, int pad, const std::vector<std::vector<float>> &dem_lines,
           int speckle = 1) {
    p.lines = static_cast<int>(dem_lines.size());
    p.samples = samples;
    MetaPtr sar = range_test::ers_record(p, 'S', 1);
    qor_test::write_product(dir / "sar", sar.get(),
                            std::vector<float>(static_cast<size_t>(p.lines) * samples, 1.0f));
    range_test::ErsLike wide = p;
    wide.samples = samples + pad;
    MetaPtr clip = range_test::ers_record(wide, 'S', 1);
    std::vector<float> v;
    for (const auto &l : dem_lines)
      v.insert(v.end(), l.begin(), l.end());
    qor_test::write_product(dir / "clip", clip.get(), v);
    EXPECT_EQ(reskew_dem_rad((dir / "sar").c_str(), (dir / "clip").c_str(), (dir / "slant").c_str(),
                             (dir / "ground").c_str(), (dir / "sim").c_str(), nullptr, r_AMP,
                             speckle),
              1);
    slant = qor_test::read_product(dir / "slant");
    sim = qor_test::read_product(dir / "sim");
    ground = qor_test::read_product(dir / "ground");
  }
};

TEST(ReskewDem, FlatHolesAndBackground) {
  Reskew r;
  const int n = 300, pad = 400, w = n + pad;
  std::vector<float> flat(w, 0.0f), holes(w, 500.0f), edge(w, 200.0f);
  for (int i = 120; i < 131; ++i)
    holes[i] = -999.0f;
  for (int i = 150; i < w; ++i)
    edge[i] = QOR_CLIPPED_DEM_BACKGROUND;
  r.run(n, pad, {flat, holes, edge});
  ASSERT_EQ(r.slant.size(), static_cast<size_t>(3) * n);

  // Flat at 0 m: heights of 0.01 everywhere, about one input sample per
  // output sample, an even brightness of 50 / (5 + 0.1) on average.
  for (int j = 0; j < n; ++j)
    EXPECT_NEAR(r.slant[j], 0.01f, 1e-6) << j;
  const double mean = std::accumulate(r.sim.begin(), r.sim.begin() + n, 0.0) / n;
  EXPECT_NEAR(mean, 50.0 / 5.1, 0.1 * 50.0 / 5.1);

  // A run of holes in level terrain is bridged at the terrain's height.
  for (int j = 0; j < n; ++j)
    EXPECT_NEAR(r.slant[n + j], 500.0f, 1e-3) << j;

  // The clipping background carries over from where it starts.
  const float *e = &r.slant[2 * n];
  int first_bg = -1;
  for (int j = 0; j < n; ++j)
    if (std::fabs(e[j] - QOR_CLIPPED_DEM_BACKGROUND) < 1e-4f) {
      first_bg = j;
      break;
    }
  ASSERT_GT(first_bg, 100);
  for (int j = first_bg; j < n; ++j)
    EXPECT_NEAR(e[j], QOR_CLIPPED_DEM_BACKGROUND, 1e-4) << j;
  for (int j = 5; j < first_bg - 2; ++j)
    EXPECT_NEAR(e[j], 200.0f, 1e-3) << j;

  // The ground-range DEM is the clipped DEM itself.
  ASSERT_EQ(r.ground.size(), static_cast<size_t>(3) * w);
  EXPECT_EQ(r.ground[w + 125], -999.0f);
  MetaPtr gm = geocode_test::read_meta(r.dir / "ground");
  EXPECT_EQ(gm->sar->image_type, 'G');
  EXPECT_EQ(gm->general->image_data_type, DEM);
  MetaPtr sm = geocode_test::read_meta(r.dir / "sim");
  EXPECT_EQ(sm->general->image_data_type, SIMULATED_IMAGE);
}

TEST(ReskewDem, LinesNarrowerThanTheTidyUp) {
  for (int n : {1, 2, 3, 4}) {
    SCOPED_TRACE(n);
    Reskew r;
    std::vector<float> line(n, -999.0f);
    line[0] = 300.0f;
    r.run(n, 0, {line, std::vector<float>(n, 0.0f)});
    ASSERT_EQ(r.slant.size(), static_cast<size_t>(2) * n);
    for (float v : r.slant)
      EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(ReskewDem, SpeckleTableOfTheFirstCallStays) {
  // Whatever the first call of the process chose, a later call with the
  // other choice keeps it: a flat line is either even or speckled both times.
  auto spread = [](const std::vector<float> &v, int n) {
    const auto [lo, hi] = std::minmax_element(v.begin() + 5, v.begin() + n - 5);
    return *hi - *lo;
  };
  const int n = 200;
  Reskew a, b;
  a.run(n, 0, {std::vector<float>(n, 100.0f)}, 0);
  b.run(n, 0, {std::vector<float>(n, 100.0f)}, 1);
  EXPECT_EQ(spread(a.sim, n) > 0.01f, spread(b.sim, n) > 0.01f);
}

} // namespace
