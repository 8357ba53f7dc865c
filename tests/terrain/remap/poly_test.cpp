// Polynomials, tie-point grids and the polynomial remapping, the last
// against scipy.ndimage.map_coordinates.

#include "../../raster/raster_product.h"
#include "../geocode_fixtures.h"
#include "../../geolocation/geo_fixtures.h"
#include "qor.h"
#include "remap_poly.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using qor_test::TempDir;

namespace {

// Lets a unique_ptr own the raw polynomials that poly_allocate, poly_read and fit_poly hand out,
// which have to go back through poly_delete.
struct PolyDeleter {
  void operator()(poly *p) const { poly_delete(p); }
};
using PolyPtr = std::unique_ptr<poly, PolyDeleter>;

// A tie-point file of an n x n grid over a 1000 x 800 SAR area, mapped into
// the map image by `to_map`, in the file's own layout.
void write_tie_points(const std::string &path, int n,
                      const std::function<std::pair<double, double>(double, double)> &to_map) {
  FILE *fp = std::fopen(path.c_str(), "w");
  for (int i = 0; i < n * n; ++i) {
    // The column is i % n and the row i / n, so samples run from 1 to 1401 and lines from 1 to
    // 801. With n = 20, i = 1 gives 1400 / 19 + 1 = 74.68, cut to 74. n must be at least 2, since
    // n - 1 divides.
    const int s = static_cast<int>((i % n) / (n - 1.0) * 1400 + 1);
    const int l = static_cast<int>((i / n) / (n - 1.0) * 800 + 1);
    // The mapping is applied to the truncated integers, the same ones that are printed, so
    // truncation adds no error to the tie points. Only the rounding to five decimals remains, at
    // most 0.000005.
    auto [ms, ml] = to_map(s, l);
    std::fprintf(fp, "%6d %6d %8.5f %8.5f %4.2f\n", s, l, ms, ml, 1.0);
  }
  std::fclose(fp);
}

} // namespace

TEST(Poly, TermsEvaluationAndTextForm) {
  // 1, x, y, x^2, xy, y^2, x^3, x^2y, xy^2, y^3
  const double x = 2.0, y = 3.0;
  // Terms are ordered by total degree, then by rising power of y. Index 7 is x^2y, here 4 * 3 =
  // 12.
  const double terms[] = {1, 2, 3, 4, 6, 9, 8, 12, 18, 27};
  for (int k = 0; k < 10; ++k)
    EXPECT_DOUBLE_EQ(poly_term(k, x, y), terms[k]) << k;
  PolyPtr p(poly_allocate(3));
  ASSERT_EQ(p->nTerms, 10);
  // Signs alternate and magnitudes run from about 1e-6 to 1e4, so the text form has to carry
  // signs, exponents and full precision.
  for (int k = 0; k < 10; ++k)
    p->v[k] = (k + 1) * 0.1234567890123456789 * (k % 2 ? -1 : 1) * std::pow(10.0, k - 5);
  double sum = 0;
  for (int k = 0; k < 10; ++k)
    sum += p->v[k] * terms[k];
  EXPECT_DOUBLE_EQ(poly_eval(p.get(), x, y), sum);

  TempDir dir;
  // Mode w+ lets the same stream be written and then read; C requires a reposition such as rewind
  // between the two.
  FILE *fp = std::fopen((dir / "p.txt").c_str(), "w+");
  poly_write(p.get(), fp);
  std::rewind(fp);
  char line[1024];
  ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
  // The text starts with the degree, left-aligned and padded to six characters.
  EXPECT_EQ(std::string(line).substr(0, 6), "3     ");
  // fgets has consumed the line, so go back to the start, where poly_read expects the degree.
  std::rewind(fp);
  PolyPtr q(poly_read(fp));
  std::fclose(fp);
  ASSERT_EQ(q->degree, 3);
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(q->v[k], p->v[k]) << k; // 18 digits: every bit comes back
  // The number of terms is (d + 1)(d + 2) / 2, which is 0 for degree -1: an empty polynomial is
  // allowed.
  PolyPtr none(poly_allocate(-1));
  EXPECT_EQ(none->nTerms, 0);
}

TEST(PolyDeathTest, UnreadablePolynomial) {
  TempDir dir;
  // Degree 2 calls for six coefficients, but the third token is not a number.
  qor_test::write_text(dir / "bad.txt", "2     1.0  2.0  x\n");
  EXPECT_EXIT(
      {
        FILE *fp = std::fopen((dir / "bad.txt").c_str(), "r");
        poly_read(fp);
      },
      ::testing::ExitedWithCode(1), "Couldn't read a polynomial from the given file");
}

// Both mappings are themselves polynomials of degree 2 or less, so a degree 5 fit can represent
// them exactly and the error left comes from rounding. The 400 tie points far outnumber the 21
// terms.
TEST(Poly, DegreeFiveFitsOfAffineAndQuadraticMappings) {
  TempDir dir;
  const struct {
    const char *name;
    std::function<std::pair<double, double>(double, double)> map;
    double tolerance;
  } cases[] = {
      {"affine", [](double s, double l) { return std::pair{0.41 * s - 0.12 * l + 35.5, 0.09 * s + 0.37 * l + 12.25}; },
       1e-4},
      {"quadratic",
       [](double s, double l) {
         return std::pair{0.4 * s + 2e-5 * s * s - 1e-5 * s * l + 10, 0.35 * l + 3e-5 * l * l + 5};
       },
       1e-4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / (std::string(c.name) + ".tie");
    write_tie_points(file, 20, c.map);
    double maxErr = -1;
    poly *fx, *fy, *bx, *by;
    ASSERT_EQ(fit_poly(file.c_str(), 5, &maxErr, &fx, &fy, &bx, &by), 1);
    // Ownership passes to the smart pointers right after the fit succeeds; bx and by stay usable
    // as plain pointers until the end of the loop body.
    PolyPtr pfx(fx), pfy(fy), pbx(bx), pby(by);
    EXPECT_LT(maxErr, 2e-4);
    if (std::string(c.name) == "affine") {
      EXPECT_LT(maxErr, c.tolerance);
    }
    // The backward pair maps SAR positions between the tie points.
    for (double s : {11.5, 700.25, 1300.0})
      for (double l : {7.0, 402.5, 790.0}) {
        // For the affine case s = 11.5, l = 7 gives 4.715 - 0.84 + 35.5 = 39.375 and 1.035 + 2.59
        // + 12.25 = 15.875.
        auto [ms, ml] = c.map(s, l);
        EXPECT_NEAR(poly_eval(bx, s, l), ms, 1e-4);
        EXPECT_NEAR(poly_eval(by, s, l), ml, 1e-4);
      }
  }

  // Tie-point files beyond 66,000 lines.
  const std::string big = dir / "big.tie";
  // A side of 300 points gives 90,000 lines.
  write_tie_points(big, 300, cases[0].map);
  double maxErr = -1;
  poly *fx, *fy, *bx, *by;
  ASSERT_EQ(fit_poly(big.c_str(), 5, &maxErr, &fx, &fy, &bx, &by), 1);
  EXPECT_LT(maxErr, 1e-4);
  poly_delete(fx);
  poly_delete(fy);
  poly_delete(bx);
  poly_delete(by);
}

TEST(PolyDeathTest, MalformedTiePointLine) {
  TempDir dir;
  // Two good lines come first, so the reported number 3 shows that lines are counted from 1.
  qor_test::write_text(dir / "t.tie", "     1      1  1.00000  2.00000 1.00\n"
                                      "     2      1  2.00000  2.00000 1.00\n"
                                      "     3      1  oops  2.00000 1.00\n");
  double e;
  poly *a, *b, *c, *d;
  EXPECT_EXIT(fit_poly((dir / "t.tie").c_str(), 1, &e, &a, &b, &c, &d),
              ::testing::ExitedWithCode(1), "   ERROR: Couldn't read line 3 of tie point file");
}

TEST(TiePointGrid, GridOverASlantImageAndAUtmDem) {
  TempDir dir;
  geo_test::SyntheticOrbit orbit;
  geo_test::MetaPtr sar = geo_test::slant_record(orbit, 200, 200);
  sar->general->band_count = 1;
  sar->general->data_type = REAL32;
  sar->sar->azimuth_time_per_pixel = 0.003;
  qor_test::write_product(dir / "sar", sar.get(), std::vector<float>(200 * 200, 1.0f));
  // A UTM DEM around the scene centre.
  double lat = 0, lon = 0;
  ASSERT_EQ(meta_get_latLon(sar.get(), 100, 100, 0.0, &lat, &lon), 0);
  // UTM zones are 6 degrees wide and counted from 180 degrees west: longitude 15 gives 195 / 6 =
  // 32.5, cut to 32, so zone 33.
  const int zone = static_cast<int>((lon + 180) / 6) + 1;
  double x = 0, y = 0;
  latLon2UTM_zone(lat, lon, 0.0, zone, &x, &y);
  // 200 pixels of 30 m make 6000 m, so a corner 3000 m west and north of the scene centre puts
  // that centre in the middle of the DEM.
  geocode_test::write_utm_product(dir / "dem", zone, lat > 0, x - 3000, y + 3000, 30.0, 200, 200,
                                  1, [](int, int l, int s) { return static_cast<float>(l + s); },
                                  "", DEM);
  double coverage = -1;
  // The -1 arguments leave the choice of size to the function; the 400 lines counted below are a
  // grid of 20 by 20.
  ASSERT_EQ(create_dem_grid_ext((dir / "dem").c_str(), (dir / "sar").c_str(),
                                (dir / "grid.tie").c_str(), -1, -1, -1, &coverage),
            1);
  std::ifstream in(dir / "grid.tie");
  int lines = 0;
  std::string line;
  while (std::getline(in, line))
    ++lines;
  EXPECT_EQ(lines, 400);
  EXPECT_GT(coverage, 10.0);
  EXPECT_LT(coverage, 100.0);

  // A grid of 257 points a side.
  ASSERT_EQ(create_dem_grid_ext((dir / "dem").c_str(), (dir / "sar").c_str(),
                                (dir / "big.tie").c_str(), 200, 200, 257, nullptr),
            1);
  double maxErr;
  poly *fx, *fy, *bx, *by;
  // 257 squared is 66,049 tie points. The limit is looser than for the synthetic mappings because
  // orbit geometry is not an exact polynomial.
  ASSERT_EQ(fit_poly((dir / "big.tie").c_str(), 3, &maxErr, &fx, &fy, &bx, &by), 1);
  EXPECT_LT(maxErr, 0.1);
  poly_delete(fx);
  poly_delete(fy);
  poly_delete(bx);
  poly_delete(by);

  // Fewer than two points leave no spacing to divide by. The upper bound in the message is the
  // largest side whose square, 2,147,395,600, still fits a signed 32-bit int.
  for (int size : {0, 1})
    EXPECT_FATAL(create_dem_grid_ext((dir / "dem").c_str(), (dir / "sar").c_str(),
                                     (dir / "g.tie").c_str(), -1, -1, size, nullptr),
                 "2 to 46340 points a side");
  EXPECT_FATAL(create_dem_grid((dir / "nothing").c_str(), (dir / "sar").c_str(),
                               (dir / "g.tie").c_str()),
               "DEM \\(or mask\\) metadata file missing");
}

namespace {

// Reference resampler. It reads the big-endian image and evaluates both polynomials in the term
// order of poly_term; the first gives the sample, the second the line, hence [iy, ix]. The second
// output marks positions whose right and lower neighbours also lie in the image, as bilinear
// interpolation needs. Both outputs are little-endian.
const char *kMapCoordinates = R"PY(
import sys
import numpy as np
from scipy import ndimage
src, nl, ns, onl, ons, bg, polyfile, out = sys.argv[1:9]
nl, ns, onl, ons, bg = int(nl), int(ns), int(onl), int(ons), float(bg)
img = np.fromfile(src, dtype='>f4').reshape(nl, ns).astype(np.float64)
def read_poly(tokens):
    d = int(tokens.pop(0))
    n = (d + 1) * (d + 2) // 2
    return d, [float(tokens.pop(0)) for _ in range(n)]
tokens = open(polyfile).read().split()
polys = [read_poly(tokens) for _ in range(2)]
def ev(p, x, y):
    d, c = p
    s, k = 0.0, 0
    for n in range(d + 1):
        for q in range(n + 1):
            s = s + c[k] * x ** (n - q) * y ** q
            k += 1
    return s
y, x = np.mgrid[0:onl, 0:ons].astype(np.float64)
ix, iy = ev(polys[0], x, y), ev(polys[1], x, y)
res = ndimage.map_coordinates(img, [iy, ix], order=1, mode='constant', cval=bg)
res.astype('<f4').tofile(out)
inside = ((ix >= 0) & (iy >= 0) & (ix < ns - 1) & (iy < nl - 1)).astype('<f4')
inside.tofile(out + '.inside')
)PY";

} // namespace

TEST(RemapPoly, EqualsMapCoordinatesAndKeepsTheBackgroundAtTheEdges) {
  TempDir dir;
  const int nl = 90, ns = 110, onl = 70, ons = 80;
  geocode_test::write_utm_product(
      dir / "dem", 33, true, 400000, 5000000, 30.0, nl, ns, 1,
      [](int, int l, int s) { return static_cast<float>(100 + 10 * std::sin(0.1 * s) + 0.5 * l * l / 90 + s); },
      "", DEM);
  // SAR position -> map image position: a rotation and a quadratic term,
  // reaching past the map image on two sides.
  PolyPtr bx(poly_allocate(2)), by(poly_allocate(2)), fx(poly_allocate(1)), fy(poly_allocate(1));
  // Output pixel (0, 0) maps to (-6.3, -4.1), off the image. Pixel (10, 10) maps to sample -6.3 +
  // 12 + 3.1 + 0.2 = 9.0 and line -4.1 - 2.5 + 11 + 0.1 + 0.05 = 4.55, inside it.
  const double bxc[6] = {-6.3, 1.2, 0.31, 0.002, 0.0, 0.0};
  const double byc[6] = {-4.1, -0.25, 1.1, 0.0, 0.001, 0.0005};
  std::copy(bxc, bxc + 6, bx->v);
  std::copy(byc, byc + 6, by->v);
  FILE *fp = std::fopen((dir / "polys.txt").c_str(), "w");
  poly_write(bx.get(), fp);
  poly_write(by.get(), fp);
  // Closing flushes the polynomials to disk before the script reads them.
  std::fclose(fp);
  const float bg = -3.333f;
  // The output size is given as samples, then lines. fx and fy get no coefficients here, and the
  // expected image depends on bx and by alone.
  ASSERT_EQ(remap_poly(fx.get(), fy.get(), bx.get(), by.get(), ons, onl, (dir / "dem").c_str(),
                       (dir / "clip").c_str(), bg),
            1);
  const std::string script = dir / "mc.py", out = dir / "expected.raw";
  // The temporary stream is destroyed at the end of this statement, so the script is complete on
  // disk before Python starts.
  std::ofstream(script) << kMapCoordinates;
  ASSERT_EQ(geocode_test::run_tool({"/usr/bin/python3", script, dir / "dem.img",
                                    std::to_string(nl), std::to_string(ns), std::to_string(onl),
                                    std::to_string(ons), "-3.333", dir / "polys.txt", out},
                                   "", dir / "py.log"),
            0);
  auto raw = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b{std::istreambuf_iterator<char>(in), {}};
    std::vector<float> v(b.size() / 4);
    // Copies the bytes unswapped, which matches the script's little-endian output on a
    // little-endian host.
    std::memcpy(v.data(), b.data(), v.size() * 4);
    return v;
  };
  const std::vector<float> expected = raw(out), inside = raw(out + ".inside");
  const std::vector<float> got = qor_test::read_product(dir / "clip");
  ASSERT_EQ(got.size(), static_cast<size_t>(onl) * ons);
  ASSERT_EQ(expected.size(), got.size());
  int interior = 0, edge = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    // Inside, the tolerance is relative to a value that is never near zero, as the image stays
    // above 90. Elsewhere the pixel must equal the background exactly, with no blending at the
    // edge, and the script's value is not used.
    if (inside[i] != 0.0f) {
      EXPECT_NEAR(got[i], expected[i], 1e-4 * std::fabs(expected[i])) << i;
      ++interior;
    } else {
      EXPECT_EQ(got[i], bg) << i;
      ++edge;
    }
  }
  // Both branches must have been exercised; the output has 5600 pixels in total.
  EXPECT_GT(interior, 1000);
  EXPECT_GT(edge, 100);
  qor_test::MetaPtr m(meta_read((dir / "clip.meta").c_str()));
  // The output record takes its size from the arguments, not from the 90 x 110 input.
  EXPECT_EQ(m->general->line_count, onl);
  EXPECT_EQ(m->general->sample_count, ons);
  EXPECT_EQ(m->general->data_type, REAL32);
}
