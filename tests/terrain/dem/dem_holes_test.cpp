// DEM hole filling against a numpy transcription of the rule: nearest valid
// height in each of the four directions, inverse-distance weights, sides
// without a valid height left out, runs longer than 250 samples unfilled.

#include "../../raster/raster_product.h"
#include "../geocode_fixtures.h"
#include "dem_holes.h"
#include "qor.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using qor_test::TempDir;

namespace {

// Checks three entry points for DEM hole filling (file, array and float image) on small synthetic
// terrains with holes punched at chosen pixels. The file form is compared pixel by pixel with this
// script, which reads the same big-endian image and writes little-endian floats. The script takes
// neighbours from the untouched input z, so a filled pixel does not feed the next one, and a hole
// with no valid side keeps its value. The array and float image forms are checked against
// hand-computed values and each other.
const char *kTranscription = R"PY(
import sys
import numpy as np
src, nl, ns, cutoff, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
z = np.fromfile(src, dtype='>f4').reshape(nl, ns).astype(np.float64)
hole = z < np.float32(cutoff)
res = z.copy()
for y in range(nl):
    x = 0
    while x < ns:
        if not hole[y, x]:
            x += 1
            continue
        right = x
        while right < ns - 1 and hole[y, right]:
            right += 1
        if right - x > 250:
            x = right + 1
            continue
        sides = []
        left = x - 1
        while left >= 0 and hole[y, left]:
            left -= 1
        if left >= 0:
            sides.append((z[y, left], x - left))
        if not hole[y, right]:
            sides.append((z[y, right], right - x))
        up = y - 1
        while up >= 0 and hole[up, x]:
            up -= 1
        if up >= 0:
            sides.append((z[up, x], y - up))
        down = y
        while down < nl - 1 and hole[down, x]:
            down += 1
        if not hole[down, x]:
            sides.append((z[down, x], down - y))
        if sides:
            w = sum(1.0 / d for _, d in sides)
            res[y, x] = sum(v / d for v, d in sides) / w
        x += 1
res.astype('<f4').tofile(out)
)PY";

struct Case {
  const char *name;
  int lines, samples;
  std::vector<std::pair<int, int>> holes; // (line, sample)
};

std::vector<float> terrain(int nl, int ns) {
  std::vector<float> v(static_cast<size_t>(nl) * ns);
  for (int y = 0; y < nl; ++y)
    for (int x = 0; x < ns; ++x)
      v[static_cast<size_t>(y) * ns + x] = static_cast<float>(100 + 3 * x + 5 * y + (x * y) % 7);
  return v;
}

std::vector<std::pair<int, int>> run(int line, int from, int count) {
  std::vector<std::pair<int, int>> h;
  for (int x = from; x < from + count; ++x)
    h.push_back({line, x});
  return h;
}

} // namespace

TEST(DemHoles, FillingMatchesTheTranscription) {
  // A run of 250 starting at sample 5 ends at 254, so the next valid sample is 255 and 255 - 5 =
  // 250 still passes the limit. One more hole makes the distance 251 and the whole run is skipped.
  const Case cases[] = {
      {"single hole", 7, 9, {{3, 4}}},
      {"two-wide run", 7, 9, {{3, 4}, {3, 5}}},
      {"edge hole", 7, 9, {{0, 4}, {3, 8}}},
      {"corner holes", 7, 9, {{0, 0}, {6, 8}, {0, 8}}},
      {"block of holes", 9, 9, {{3, 3}, {3, 4}, {4, 3}, {4, 4}, {5, 4}}},
      {"run of 250", 5, 260, run(2, 5, 250)},
      {"run of 251", 5, 260, run(2, 5, 251)},
      {"height at the cutoff", 5, 5, {}},
  };
  // The script receives the same cutoff as the text "-900" below, so the two must change together.
  const float cutoff = -900.0f;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<float> v = terrain(c.lines, c.samples);
    for (auto [y, x] : c.holes)
      v[static_cast<size_t>(y) * c.samples + x] = -32768.0f;
    if (c.holes.empty())
      v[7] = cutoff;
    qor_test::MetaPtr meta = qor_test::make_record(c.lines, c.samples);
    meta->general->image_data_type = DEM;
    qor_test::write_product(dir / "dem", meta.get(), v);
    interp_dem_holes_file((dir / "dem").c_str(), (dir / "filled").c_str(), cutoff, 0);

    const std::string script = dir / "fill.py", out = dir / "expected.raw";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(script) << kTranscription;
    ASSERT_EQ(geocode_test::run_tool({"/usr/bin/python3", script, dir / "dem.img",
                                      std::to_string(c.lines), std::to_string(c.samples),
                                      "-900", out},
                                     "", dir / "py.log"),
              0);
    std::ifstream in(out, std::ios::binary);
    std::vector<float> expected(v.size());
    in.read(reinterpret_cast<char *>(expected.data()),
            static_cast<std::streamsize>(expected.size() * sizeof(float)));
    const std::vector<float> got = qor_test::read_product(dir / "filled");
    ASSERT_EQ(got.size(), expected.size());
    // The tolerance is 0.1 percent plus 0.001, about 0.13 for a height of 132 but about 33 for an
    // unfilled -32768. The long run therefore gets an exact check below.
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], expected[i], 1e-3 * std::fabs(expected[i]) + 1e-3) << i;
    if (c.holes.size() == 251) {
      EXPECT_EQ(got[2 * c.samples + 130], -32768.0f);
    }
    if (c.holes.size() == 250) {
      EXPECT_GT(got[2 * c.samples + 130], 0.0f);
    }
    if (c.holes.empty()) {
      EXPECT_EQ(got, v);
    }
    // The record is the input's, unchanged.
    EXPECT_EQ(qor_test::read_product(dir / "dem").size(), got.size());
  }
}

TEST(DemHoles, AHoleWithoutValidNeighboursKeepsItsValue) {
  // A line of holes in a one-line image: no side has a valid height.
  qor_test::MetaPtr meta = qor_test::make_record(1, 6);
  // With one valid side the weight cancels out: (10 / d) / (1 / d) is 10 at any distance d.
  std::vector<float> v(6, -32768.0f);
  v[5] = 10.0f;
  interp_dem_holes_data(meta.get(), v.data(), -900.0f, 0);
  for (int x = 0; x < 5; ++x)
    EXPECT_FLOAT_EQ(v[x], 10.0f) << "filled from the right only";
  std::vector<float> all(6, -32768.0f);
  interp_dem_holes_data(meta.get(), all.data(), -900.0f, 0);
  for (float h : all)
    EXPECT_EQ(h, -32768.0f);

  // The float image and the array fill alike.
  qor_test::MetaPtr m2 = qor_test::make_record(7, 9);
  std::vector<float> a = terrain(7, 9);
  a[3 * 9 + 4] = a[3 * 9 + 5] = a[0] = -1000.0f;
  // Width comes first here, while make_record takes lines first. The image is built while the
  // array still has its holes.
  FloatImage *img = float_image_new_from_memory(9, 7, a.data());
  EXPECT_EQ(interp_dem_holes_float_image(img, -900.0f, 0), 7);
  interp_dem_holes_data(m2.get(), a.data(), -900.0f, 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_FLOAT_EQ(float_image_get_pixel(img, x, y), a[y * 9 + x]);
  float_image_free(img);
}

TEST(DemHoles, ConstrainedVariantFillsSmallHolesOnly) {
  qor_test::MetaPtr meta = qor_test::make_record(20, 20);
  std::vector<float> a = terrain(20, 20);
  a[5 * 20 + 5] = -1000.0f;
  for (int x = 2; x < 18; ++x)
    a[12 * 20 + x] = -1000.0f; // 16 wide
  FloatImage *img = float_image_new_from_memory(20, 20, a.data());
  interp_dem_holes_float_image_constrained(meta.get(), img, -900.0f, 0, 10, 10, 0.0, 1);
  // The four neighbours are 143, 145, 141 and 147, each one pixel away, so their mean is 144.
  EXPECT_NEAR(float_image_get_pixel(img, 5, 5), 144.0, 3.0);
  // This pixel has valid heights directly above and below, so the unconstrained rule would have
  // filled it.
  EXPECT_EQ(float_image_get_pixel(img, 8, 12), -1000.0f);
  float_image_free(img);
}
