// Slant range to ground range and back, against numpy transcriptions of the
// conversion tables, the bilinear weights and the Doppler refits.

#include "range_fixtures.h"

#include "qor.h"
#include "sar_geometry.h"

#include <cmath>
#include <string>
#include <vector>

using namespace range_test;
using qor_test::TempDir;

namespace {

const char *kSlantToGround = R"PY(
import sys
import numpy as np
a_ = sys.argv[1:]
img, nl, ns, nb = a_[0], int(a_[1]), int(a_[2]), int(a_[3])
h, r, r0 = float(a_[4]), float(a_[5]), float(a_[6])
a, az, b = np.float32(a_[7]), np.float32(a_[8]), np.float32(a_[9])
c1, c2, out = float(a_[10]), float(a_[11]), a_[12]
data = np.fromfile(img, dtype='>f4').reshape(nb, nl, ns).astype(np.float32)
# Slant position of each ground sample.
q = h * h + r * r
p = 2 * r * h
phi0 = np.arccos((h * h + r * r - r0 * r0) / (2 * h * r))
s0 = np.sqrt(h * h + r * r - 2 * h * r * np.cos(phi0))
theta0 = np.arccos((q - s0 * s0) / p)
n = 8 * ns + 1024
e = np.cumsum(np.concatenate(([r * theta0], np.full(n - 1, float(b)))))
spos = ((np.sqrt(q - np.cos(e / r) * p) - s0) / float(a)).astype(np.float32)
gns = int(np.argmax(np.trunc(spos[1:]) > ns)) + 1
# Line position of each ground line (extended precision product).
m = 4 * nl + 1024
prod = np.cumsum(np.concatenate(([np.longdouble(0)], np.full(m - 1, np.longdouble(b)))))
lpos = (prod / np.longdouble(az)).astype(np.float32)
gnl = int(np.argmax(np.trunc(lpos[1:]) > nl)) + 1
# Weights and the bilinear pass.
lidx = np.trunc(lpos[:gnl]).astype(np.int64)
lfrac = (lpos[:gnl] - lidx.astype(np.float32)).astype(np.float32)
lcomp = np.float32(1) - lfrac
low = np.trunc(spos[:gns]).astype(np.int64)
high = low + 1
sfrac = (spos[:gns] - low.astype(np.float32)).astype(np.float32)
scomp = np.float32(1) - sfrac
res = np.zeros((nb, gnl, gns), np.float32)
for band in range(nb):
    pad = np.zeros((nl, ns + 2), np.float32)
    pad[:, :ns] = data[band]
    up = np.zeros(ns + 2, np.float32)
    lo = np.zeros(ns + 2, np.float32)
    for L in range(gnl):
        k = lidx[L]
        if k + 1 < nl:
            up, lo = pad[k], pad[k + 1]
        else:
            up, lo = pad[nl - 1], pad[nl - 1]
        res[band, L] = lcomp[L] * (scomp * up[low] + sfrac * up[high]) + \
            lfrac[L] * (scomp * lo[low] + sfrac * lo[high])
res.astype('<f4').tofile(out)
g = (np.arange(1000) / 1000.0) * (gns - 1)
s = spos[g.astype(np.int64)].astype(np.float64)
k2, k1, k0 = np.polyfit(g, c1 * s + c2 * s * s, 2)
print('gns', gns)
print('gnl', gnl)
print('k0', k0)
print('k1', k1)
print('k2', k2)
)PY";

// Recomputes gr2sr_pixsiz, which resamples in range only. Each slant sample is turned into a
// fractional ground sample, with lengths scaled by the earth radius. The scan stops at the first
// position not below ns, and a NaN from arccos stops it too because the test is negated; one
// sample fewer than that index is kept. Neighbours are clamped to the last column, not padded with
// zeros as in the script above. The polynomial is fitted without its constant term, so callers add
// k0 to the old c0.
const char *kGroundToSlant = R"PY(
import sys
import numpy as np
a_ = sys.argv[1:]
img, nl, ns, nb = a_[0], int(a_[1]), int(a_[2]), int(a_[3])
h, r, r0, gpix = float(a_[4]), float(a_[5]), float(a_[6]), float(a_[7])
pix = np.float32(a_[8])
c1, c2, out = float(a_[9]), float(a_[10]), a_[11]
data = np.fromfile(img, dtype='>f4').reshape(nb, nl, ns).astype(np.float32)
phi0 = np.arccos((h * h + r * r - r0 * r0) / (2 * h * r))
s0 = np.sqrt(h * h + r * r - 2 * h * r * np.cos(phi0))
f = np.float32
g = gpix
H = (h - r) / r + 1
Q = 1 + H * H
P = 2 * H
ratio = s0 / r
g0 = r * np.arccos((Q - ratio * ratio) / P)
n = 8 * ns + 1024
i = np.arange(n).astype(np.float64)
x = (np.float64(pix) * i + s0) / r
with np.errstate(invalid='ignore'):
    pos = ((r * np.arccos((Q - x * x) / P) - g0) / g).astype(np.float32)
stop = np.nonzero(~(pos < f(ns)))[0][0]
ons = int(stop) - 1
low = np.trunc(pos[:ons]).astype(np.int64)
high = low + 1
frac = (pos[:ons] - low.astype(np.float32)).astype(np.float32)
comp = f(1) - frac
low = np.minimum(low, ns - 1)
high = np.minimum(high, ns - 1)
res = (data[:, :, low] * comp + data[:, :, high] * frac).astype(np.float32)
res.astype('<f4').tofile(out)
xs = (ons - 1) * (np.arange(1000) / 1000.0)
pp = pos[xs.astype(np.int64)].astype(np.float64)
k2, k1, k0 = np.polyfit(xs, c1 * pp + c2 * pp * pp, 2)
print('ons', ons)
print('k0', k0)
print('k1', k1)
print('k2', k2)
)PY";

// Formats a double for a script's command line. Seventeen significant digits let Python's float()
// restore the same value, so a difference in the results cannot come from rounded arguments.
std::string num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// Largest difference of two equally long arrays.
double max_diff(const std::vector<float> &a, const std::vector<float> &b) {
  // A size mismatch is reported but does not stop the test; the loop then covers only the common
  // length, so neither vector is read past its end.
  EXPECT_EQ(a.size(), b.size());
  double worst = 0.0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    worst = std::fmax(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
  return worst;
}

} // namespace

// Converts a ramp product to 12.5 m ground pixels and back to 7.9 m slant pixels, checking each
// step against its script and then the round trip against the original ramp and Doppler. The
// second script reads the image and record that the first conversion wrote, so an early failure
// also shows up in later checks.
TEST(SlantGround, SlantToGroundAndBackMatchNumpyTranscriptions) {
  TempDir dir;
  const ErsLike p;
  const std::string in = dir / "slant", gr = dir / "ground", sr = dir / "back";
  write_ramp_product(in, p);
  ASSERT_EQ(slant_to_ground_pixsiz(in.c_str(), gr.c_str(), 12.5f), 1);

  // The arguments must follow the order in which the script unpacks sys.argv. Only the linear and
  // quadratic Doppler terms are passed; the constant is added back in the comparison below.
  auto py = run_python(dir, kSlantToGround,
                       {in + ".img", std::to_string(p.lines), std::to_string(p.samples), "2",
                        num(p.sat_height), num(p.earth_radius), num(p.r0), num(p.x_pixel),
                        num(p.y_pixel), "12.5", num(p.doppler[1]), num(p.doppler[2]),
                        dir / "expected_ground.raw"});
  MetaPtr g(meta_read((gr + ".meta").c_str()));
  // If the script printed nothing, py[...] inserts 0 for the missing key, so the count comparison
  // fails rather than passing unnoticed.
  EXPECT_EQ(g->general->sample_count, static_cast<int>(py["gns"]));
  EXPECT_EQ(g->general->line_count, static_cast<int>(py["gnl"]));
  EXPECT_EQ(g->sar->image_type, 'G');
  EXPECT_DOUBLE_EQ(g->general->x_pixel_size, 12.5);
  EXPECT_DOUBLE_EQ(g->general->y_pixel_size, 12.5);
  // Lines are now 12.5 m apart instead of 4 m, so each one spans 3.125 times the original 1/1680
  // s.
  EXPECT_NEAR(g->sar->azimuth_time_per_pixel, 12.5 / p.y_pixel / 1680.0, 1e-12);
  EXPECT_LT(max_diff(qor_test::read_product(gr), read_raw(dir / "expected_ground.raw")), 1e-3);
  // The refitted Doppler: c0 + k0, k1, k2 of numpy.polyfit.
  EXPECT_NEAR(g->sar->range_doppler_coefficients[0], p.doppler[0] + py["k0"], 1e-6);
  EXPECT_NEAR(g->sar->range_doppler_coefficients[1], py["k1"], 1e-8);
  EXPECT_NEAR(g->sar->range_doppler_coefficients[2], py["k2"], 1e-10);

  // Back to slant range at the original pixel size.
  ASSERT_EQ(gr2sr_pixsiz(gr.c_str(), sr.c_str(), static_cast<float>(p.x_pixel)), 1);
  // Starts from the Doppler coefficients refitted by the first conversion, not from those in p,
  // since they are the ones that describe the ground-range input.
  auto py2 = run_python(dir, kGroundToSlant,
                        {gr + ".img", std::to_string(g->general->line_count),
                         std::to_string(g->general->sample_count), "2", num(p.sat_height),
                         num(p.earth_radius), num(p.r0), "12.5", num(p.x_pixel),
                         num(g->sar->range_doppler_coefficients[1]),
                         num(g->sar->range_doppler_coefficients[2]), dir / "expected_slant.raw"});
  MetaPtr s(meta_read((sr + ".meta").c_str()));
  EXPECT_EQ(s->general->sample_count, static_cast<int>(py2["ons"]));
  EXPECT_EQ(s->general->line_count, g->general->line_count);
  EXPECT_EQ(s->sar->image_type, 'S');
  // The azimuth spacing stays at the ground product's 12.5 m, and the line count with it: going
  // back to slant range does not undo the resampling of lines.
  EXPECT_DOUBLE_EQ(s->general->y_pixel_size, 12.5);
  const std::vector<float> back = qor_test::read_product(sr);
  EXPECT_LT(max_diff(back, read_raw(dir / "expected_slant.raw")), 1e-3);
  EXPECT_NEAR(s->sar->range_doppler_coefficients[0],
              g->sar->range_doppler_coefficients[0] + py2["k0"], 1e-6);
  EXPECT_NEAR(s->sar->range_doppler_coefficients[1], py2["k1"], 1e-8);
  EXPECT_NEAR(s->sar->range_doppler_coefficients[2], py2["k2"], 1e-10);

  // The round trip gives the slant samples back (inside the swath) and the
  // Doppler at each sample.
  const int ons = s->general->sample_count;
  for (int j = 0; j < std::min(ons, p.samples - 2); ++j) {
    EXPECT_NEAR(back[static_cast<size_t>(10) * ons + j], j, 0.05) << j;
    // Compares Doppler values rather than coefficients, as two successive fits may shift the terms
    // slightly against each other. At j = 77 the original gives 300 - 3.85 + 0.119 = 296.27.
    const double d0 = p.doppler[0] + p.doppler[1] * j + p.doppler[2] * j * j;
    const double *c = s->sar->range_doppler_coefficients;
    EXPECT_NEAR(c[0] + c[1] * j + c[2] * j * j, d0, 0.05) << j;
  }
}

TEST(SlantGround, NegativePixelSizeGivesSquareAzimuthPixels) {
  TempDir dir;
  const ErsLike p;
  const std::string in = dir / "slant", gr = dir / "ground";
  write_ramp_product(in, p);
  ASSERT_EQ(slant_to_ground(in.c_str(), gr.c_str()), 1);
  MetaPtr g(meta_read((gr + ".meta").c_str()));
  EXPECT_DOUBLE_EQ(g->general->x_pixel_size, p.y_pixel);
  EXPECT_DOUBLE_EQ(g->general->y_pixel_size, p.y_pixel);
  // With output and input lines both 4 m apart, positions are 0, 1, 2 and so on. Position 60 does
  // not yet exceed the line count of 60, so it is kept and makes 61 lines.
  EXPECT_EQ(g->general->line_count, p.lines + 1);
}

// Uses sizes above 100,000 in each direction, and reads pixels near the far end to show that the
// output is filled there and not merely declared that long.
TEST(SlantGround, OutputsBeyondOneHundredThousandLinesAndSamplesAreWhole) {
  TempDir dir;
  ErsLike p;
  p.lines = 150000;
  p.samples = 3;
  const std::string in = dir / "long", gr = dir / "long_gr";
  write_ramp_product(in, p);
  // Asking for the azimuth pixel size makes line positions whole numbers, so band 1 must hold
  // exact line indices with no interpolation.
  ASSERT_EQ(slant_to_ground_pixsiz(in.c_str(), gr.c_str(), static_cast<float>(p.y_pixel)), 1);
  MetaPtr g(meta_read((gr + ".meta").c_str()));
  // An assertion, because the offsets below index into v using this line count.
  ASSERT_EQ(g->general->line_count, 150001);
  const std::vector<float> v = qor_test::read_product(gr);
  const size_t ns = g->general->sample_count;
  // Bands are stored one after the other, so band 1 starts after all lines of band 0.
  const size_t band1 = static_cast<size_t>(g->general->line_count) * ns;
  EXPECT_FLOAT_EQ(v[band1 + 149999 * ns], 149999.0f);
  EXPECT_FLOAT_EQ(v[band1 + 120000 * ns + 1], 120000.0f);

  // A wide ground-range image gives more than 100,000 slant samples.
  ErsLike w;
  // The slant extent is shorter than the ground extent, so 110,000 ground samples of 1 m need a
  // slant pixel as fine as 0.3 m to give more than 100,000 output samples.
  w.lines = 2;
  w.samples = 110000;
  w.x_pixel = 1.0;
  const std::string wide = dir / "wide", wsr = dir / "wide_sr";
  write_ramp_product(wide, w, 'G', 1);
  ASSERT_EQ(gr2sr_pixsiz(wide.c_str(), wsr.c_str(), 0.3f), 1);
  MetaPtr s(meta_read((wsr + ".meta").c_str()));
  EXPECT_GT(s->general->sample_count, 100000);
  const std::vector<float> sv = qor_test::read_product(wsr);
  // The last slant samples still come from the far end of the ground swath.
  EXPECT_GT(sv[s->general->sample_count - 1], 109990.0f);
}

// Both records share the same first slant range, so only start_sample places the cut: its first
// pixel lies at 830000 + 50 * 7.9 = 830395 m. The ramp holds full-image indices, so that pixel has
// the value 50.
TEST(SlantGround, CutImagesKeepTheirPlaceInRange) {
  TempDir dir;
  ErsLike full;
  full.samples = 200;
  ErsLike cut = full;
  cut.samples = 150;
  cut.start_sample = 50;
  const std::string f = dir / "full", c = dir / "cut";
  MetaPtr fm = write_ramp_product(f, full);
  MetaPtr cm = write_ramp_product(c, cut);
  ASSERT_EQ(slant_to_ground_pixsiz(c.c_str(), (dir / "cut_gr").c_str(), 12.5f), 1);
  MetaPtr cg(meta_read((dir / "cut_gr.meta").c_str()));
  // The first ground pixel lies at the slant range of the input's first
  // stored pixel, and holds that pixel's value.
  EXPECT_NEAR(meta_get_slant(cg.get(), 0, 0), meta_get_slant(fm.get(), 0, 50), 1e-3);
  const std::vector<float> v = qor_test::read_product(dir / "cut_gr");
  EXPECT_NEAR(v[0], 50.0f, 1e-4);
  // Its Doppler is the input's at the same slant range.
  const double *k = cg->sar->range_doppler_coefficients;
  // 300 - 2.5 + 0.05 = 297.55, which must become the constant term because the output's sample 0
  // is the full image's sample 50.
  const double d50 = full.doppler[0] + full.doppler[1] * 50 + full.doppler[2] * 2500;
  EXPECT_NEAR(k[0], d50, 0.05);

  // Ground range cut the same way comes back at its own slant range.
  ASSERT_EQ(slant_to_ground_pixsiz(f.c_str(), (dir / "full_gr").c_str(), 12.5f), 1);
  MetaPtr fg(meta_read((dir / "full_gr.meta").c_str()));
  // Built directly as ground range with the pixel size of full_gr, starting at its sample 40. Only
  // the geometry is compared, so its ramp values do not matter.
  ErsLike gcut = full;
  gcut.x_pixel = 12.5;
  gcut.samples = 60;
  gcut.start_sample = 40;
  write_ramp_product(dir / "gcut", gcut, 'G', 1);
  ASSERT_EQ(gr2sr_pixsiz((dir / "gcut").c_str(), (dir / "gcut_sr").c_str(), 7.9f), 1);
  MetaPtr gs(meta_read((dir / "gcut_sr.meta").c_str()));
  EXPECT_NEAR(meta_get_slant(gs.get(), 0, 0), meta_get_slant(fg.get(), 0, 40), 1e-2);
}

TEST(SlantGroundDeathTest, RefusesWhatItCannotConvert) {
  TempDir dir;
  ErsLike p;
  write_ramp_product(dir / "ground", p, 'G');
  EXPECT_FATAL(slant_to_ground((dir / "ground").c_str(), (dir / "out").c_str()),
               "slant_to_ground only works with slant range images!");
  // The image type must be checked before any output is created, so a refused input leaves neither
  // a record nor an image.
  EXPECT_FALSE(fileExists((dir / "out.meta").c_str()));
  EXPECT_FALSE(fileExists((dir / "out.img").c_str()));

  write_ramp_product(dir / "slant", p);
  EXPECT_FATAL(
      slant_to_ground_pixsiz((dir / "slant").c_str(), (dir / "out").c_str(), 0.0f),
      "pixel sizes must be positive and finite");
  // NaN compares false with everything, so a plain "size <= 0" test would let it through; hence a
  // case of its own.
  EXPECT_FATAL(
      slant_to_ground_pixsiz((dir / "slant").c_str(), (dir / "out").c_str(), NAN),
      "pixel sizes must be positive and finite");
  ErsLike flat = p;
  flat.y_pixel = 0.0; // a negative request becomes the azimuth size: 0
  write_ramp_product(dir / "flat", flat);
  EXPECT_FATAL(slant_to_ground((dir / "flat").c_str(), (dir / "out").c_str()),
               "pixel sizes must be positive and finite");
  EXPECT_FATAL(gr2sr_pixsiz((dir / "ground").c_str(), (dir / "out").c_str(), 0.0f),
               "pixel sizes must be positive and finite");
  EXPECT_FATAL(gr2sr((dir / "slant").c_str(), (dir / "out").c_str()),
               "gr2sr only works with ground range images!");
  // Every refused call above names the same output, so one check covers them all.
  EXPECT_FALSE(fileExists((dir / "out.meta").c_str()));
}

TEST(SlantGround, DerivedSlantPixelFollowsTheOriginalSampleCount) {
  TempDir dir;
  ErsLike p;
  p.x_pixel = 12.5;
  MetaPtr m = ers_record(p, 'G', 1);
  m->sar->range_sampling_rate = 18.96e6;
  // 160 original samples against 80 stored ones mean two looks, which halves the effective
  // sampling rate. The expected slant pixel is therefore about 15.81 m, where a single look would
  // give 7.91 m.
  m->sar->original_sample_count = p.samples * 2; // multilooked by 2 in range
  std::vector<float> v(static_cast<size_t>(p.lines) * p.samples, 1.0f);
  qor_test::write_product(dir / "g", m.get(), v);
  ASSERT_EQ(gr2sr((dir / "g").c_str(), (dir / "s").c_str()), 1);
  MetaPtr s(meta_read((dir / "s.meta").c_str()));
  EXPECT_NEAR(s->general->x_pixel_size, 299792456.2 / (2 * 18.96e6 / 2), 1e-3);
  EXPECT_EQ(s->general->line_count, p.lines);
  // pp: the processor's earth radius.
  m->sar->earth_radius_pp = 6371000.0;
  // Writes the same record again, now with the processor's radius set; for this variant only the
  // return status is checked.
  qor_test::write_product(dir / "g2", m.get(), v);
  ASSERT_EQ(gr2sr_pixsiz_pp((dir / "g2").c_str(), (dir / "s2").c_str(), 7.9f), 1);
}
