// Faraday-rotation correction on quad-pol products that numpy rotated by a
// known angle (one constant, one ramp across the samples): the reported
// average, the corrected channels against the unrotated ones, residuals,
// the threshold, calibrated amplitudes, pass-through bands in any order and
// the refusals.

#include "faraday.h"

#include "sar_products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qor_test::read_product;
using sar_test::MetaPtr;

constexpr int kLines = 8, kSamples = 16;

// Quad-pol bands scattered among twelve further bands (more than a table of
// ten could hold).
const std::vector<std::string> kBands = {
    "EXTRA-0", "PHASE-VV", "AMP-HV", "EXTRA-1", "AMP-HH",  "PHASE-HH", "EXTRA-2",
    "AMP-VV",  "PHASE-HV", "EXTRA-3", "PHASE-VH", "AMP-VH", "EXTRA-4",  "EXTRA-5",
    "EXTRA-6", "EXTRA-7",  "EXTRA-8", "EXTRA-9",  "EXTRA-10", "EXTRA-11"};
const char *const kChannels[4] = {"HH", "HV", "VH", "VV"};

std::string band_list(const std::string &prefix = "") {
  std::string s;
  for (const std::string &b : kBands)
    s += (s.empty() ? "" : ",") + (b.starts_with("EXTRA") ? b : prefix + b);
  return s;
}

int band_index(const std::string &name) {
  return static_cast<int>(std::find(kBands.begin(), kBands.end(), name) - kBands.begin());
}

// numpy writes the rotated product's raster (the bands of kBands) and the
// unrotated channels S0 (HH, HV, VH, VV as complex64 pairs, little-endian).
// The rotation: S = A S0 A, A = [[cos W, sin W], [-sin W, cos W]], with W
// = 10 degrees ("const"), a ramp from 4 to 16 degrees across the samples
// ("ramp"), or 10 degrees over a scene whose first lines / 3 lines are a pure
// dihedral (S11 = -S22, no cross-pol: a rotation leaves it unchanged,
// "dihedral"). make_product returns numpy's textbook estimate of the scene's
// angle, -1/4 arg(<Z12 conj(Z21)>) with Z = C S C, C = [[1, i], [i, 1]], over
// the stored bands.
class Faraday : public testing::Test {
protected:
  qor_test::TempDir dir;
  std::string in = dir / "quad", out = dir / "fixed", truth = dir / "truth.bin";

  double make_product(const std::string &angles) {
    MetaPtr meta = sar_test::sar_record(kLines, kSamples, static_cast<int>(kBands.size()),
                                        REAL32, band_list());
    std::snprintf(meta->sar->polarization, sizeof meta->sar->polarization, "QUAD-POL");
    meta_write(meta.get(), (in + ".meta").c_str());
    const std::string said = sar_test::numpy(R"(import sys
import numpy as np
img, truth, angles, names, lines, samples = sys.argv[1:7]
lines, samples = int(lines), int(samples)
rng = np.random.default_rng(7)
z = lambda: (rng.normal(size=(lines, samples)) + 1j * rng.normal(size=(lines, samples))) * 0.8
hh, hv, vv = z(), z(), z()
if angles == "dihedral":
    third = lines // 3
    vv[:third] = -hh[:third]
    hv[:third] = 0
s0 = np.array([[hh, hv], [hv, vv]])
if angles in ("const", "dihedral"):
    w = np.full((lines, samples), np.radians(10.0))
else:
    w = np.tile(np.radians(np.linspace(4.0, 16.0, samples)), (lines, 1))
a = np.array([[np.cos(w), np.sin(w)], [-np.sin(w), np.cos(w)]])
s = np.einsum("ijlm,jklm,knlm->inlm", a, s0, a)
chan = {"HH": s[0, 0], "HV": s[0, 1], "VH": s[1, 0], "VV": s[1, 1]}
bands = []
for k, name in enumerate(names.split(",")):
    kind, _, c = name.partition("-")
    if kind == "AMP":
        bands.append(np.abs(chan[c]))
    elif kind == "PHASE":
        bands.append(np.angle(chan[c]))
    else:
        bands.append(np.arange(lines * samples).reshape(lines, samples) * 0.5 + k)
np.array(bands).astype(">f4").tofile(img)
np.array([s0[0, 0], s0[0, 1], s0[1, 0], s0[1, 1]]).astype("<c8").tofile(truth)
stored = {}
for k, name in enumerate(names.split(",")):
    stored[name] = bands[k].astype(np.float32).astype(np.float64)
m = {c: stored["AMP-" + c] * np.exp(1j * stored["PHASE-" + c]) for c in ("HH", "HV", "VH", "VV")}
z12 = m["HV"] - m["VH"] + 1j * (m["HH"] + m["VV"])
z21 = m["VH"] - m["HV"] + 1j * (m["HH"] + m["VV"])
print(np.degrees(-0.25 * np.angle(np.sum(z12 * np.conj(z21)))))
)",
                                             {in + ".img", truth, angles, band_list(),
                                              std::to_string(kLines), std::to_string(kSamples)});
    return std::stod(said);
  }

  std::vector<std::complex<float>> unrotated() const {
    std::vector<std::complex<float>> v(4 * kLines * kSamples);
    std::ifstream(truth, std::ios::binary)
        .read(reinterpret_cast<char *>(v.data()), static_cast<std::streamsize>(v.size() * 8));
    return v;
  }

  // Sample (l, s) of a band of a product read by read_product.
  static float at(const std::vector<float> &p, int band, int l, int s) {
    return p[(static_cast<std::size_t>(band) * kLines + l) * kSamples + s];
  }

  // The corrected channel c at (l, s) as a complex value.
  static std::complex<float> channel(const std::vector<float> &p, int c, int l, int s) {
    const std::string ch = kChannels[c];
    return std::polar(at(p, band_index("AMP-" + ch), l, s), at(p, band_index("PHASE-" + ch), l, s));
  }

  std::string run(double threshold, int keep, int single, radiometry_t radiometry = r_AMP,
                  int kernel = 3) {
    testing::internal::CaptureStdout();
    faraday_correct(in.c_str(), out.c_str(), threshold, keep, single, radiometry, kernel);
    return testing::internal::GetCapturedStdout();
  }

  // Every corrected channel is the unrotated one, samples first .. last - 1.
  void expect_turned_back(const std::vector<float> &got, int first = 0,
                          int last = kSamples) const {
    const std::vector<std::complex<float>> s0 = unrotated();
    for (int c = 0; c < 4; ++c)
      for (int l = 0; l < kLines; ++l)
        for (int s = first; s < last; ++s)
          EXPECT_LT(std::abs(channel(got, c, l, s) - s0[(c * kLines + l) * kSamples + s]), 1e-5)
              << kChannels[c] << " " << l << " " << s;
  }

  // Pass-through bands copied as they were.
  void expect_pass_through() const {
    const std::vector<float> before = read_product(in), after = read_product(out);
    for (std::size_t b = 0; b < kBands.size(); ++b) {
      if (!kBands[b].starts_with("EXTRA"))
        continue;
      for (int i = 0; i < kLines * kSamples; ++i)
        ASSERT_EQ(after[b * kLines * kSamples + i], before[b * kLines * kSamples + i])
            << kBands[b];
    }
  }
};

TEST_F(Faraday, ConstantRotationIsTurnedBack) {
  make_product("const");
  const std::string said = run(-1, 1, 1);
  EXPECT_NE(said.find("Average Faraday Rotation angle: 10.00 degrees."), std::string::npos)
      << said;
  EXPECT_NE(said.find("Applying Faraday Rotation Correction (no threshold specified)"),
            std::string::npos);
  expect_turned_back(read_product(out));
  expect_pass_through();
  MetaPtr meta(meta_read(out.c_str()));
  EXPECT_STREQ(meta->general->bands, band_list().c_str());

  // Kept angles: the per-pixel angle and residuals near 0; no other file.
  MetaPtr angles(meta_read((in + "_farrot").c_str()));
  EXPECT_STREQ(angles->general->bands, "OMEGA,RESIDUALS");
  const std::vector<float> a = read_product(in + "_farrot");
  for (int i = 0; i < kLines * kSamples; ++i) {
    EXPECT_NEAR(a[i], 10.0f, 1e-4);
    EXPECT_LT(a[kLines * kSamples + i], 1e-5);
  }
  EXPECT_FALSE(fs::exists(in + "_residuals.img"));
  EXPECT_FALSE(fs::exists(in + "_smooth.img"));
}

TEST_F(Faraday, RampCorrectedBySmoothedAngles) {
  // The scene's angle weighs each pixel by how strongly its rotation shows
  // (numpy's estimate, not the plain mean of 10 degrees).
  const double estimate = make_product("ramp");
  EXPECT_GT(std::fabs(estimate - 10.0), 0.05);
  const std::string said = run(5, 1, 0);
  char text[80];
  std::snprintf(text, sizeof text, "Average Faraday Rotation angle: %.2f degrees.", estimate);
  EXPECT_NE(said.find(text), std::string::npos) << said << "numpy: " << estimate;
  EXPECT_NE(said.find("Applying Faraday Rotation Correction (exceeds threshold angle of 5.0)"),
            std::string::npos);
  EXPECT_NE(said.find("Smoothing rotation angle image (kernel size 3)"), std::string::npos);
  const std::vector<float> got = read_product(out);
  const std::vector<std::complex<float>> s0 = unrotated();
  // The box mean of a linear ramp is its centre value away from the left
  // and right edges, where the kernel is cut.
  for (int c = 0; c < 4; ++c)
    for (int l = 0; l < kLines; ++l)
      for (int s = 1; s < kSamples - 1; ++s)
        EXPECT_LT(std::abs(channel(got, c, l, s) - s0[(c * kLines + l) * kSamples + s]), 1e-5)
            << kChannels[c] << " " << l << " " << s;
  MetaPtr angles(meta_read((in + "_farrot").c_str()));
  EXPECT_EQ(angles->general->band_count, 3);
  EXPECT_STREQ(angles->general->bands, "OMEGA,OMEGA_SMOOTH,RESIDUALS");
  const std::vector<float> a = read_product(in + "_farrot");
  EXPECT_NEAR(at(a, 0, 3, 0), 4.0f, 1e-4);
  EXPECT_NEAR(at(a, 0, 3, 15), 16.0f, 1e-4);
  EXPECT_NEAR(at(a, 1, 3, 7), at(a, 0, 3, 7), 1e-4);
  EXPECT_LT(at(a, 2, 3, 7), 1e-5);
  EXPECT_FALSE(fs::exists(in + "_smooth.img"));
  EXPECT_FALSE(fs::exists(in + "_residuals.img"));

  // Without keep the angle images go.
  run(-1, 0, 0);
  for (const char *suffix : {"_farrot", "_smooth", "_residuals"}) {
    EXPECT_FALSE(fs::exists(in + suffix + ".img")) << suffix;
    EXPECT_FALSE(fs::exists(in + suffix + ".meta")) << suffix;
  }
}

// The first two of eight lines are a pure dihedral, whose rotation cannot
// be seen (its circular cross terms vanish): the scene's angle is the 10
// degrees of the rest, not the 7.50 that counting the dihedral pixels as 0
// would give, and turning back by it restores every pixel, the dihedral
// unchanged.
TEST_F(Faraday, UnobservableDihedralLeavesTheAngle) {
  const double estimate = make_product("dihedral");
  EXPECT_NEAR(estimate, 10.0, 1e-3);
  const std::string said = run(-1, 1, 1);
  EXPECT_NE(said.find("Average Faraday Rotation angle: 10.00 degrees."), std::string::npos) << said;
  expect_turned_back(read_product(out));
  // The per-pixel angles of the observable pixels are the rotation.
  const std::vector<float> a = read_product(in + "_farrot");
  for (int l = kLines / 3; l < kLines; ++l)
    for (int s = 0; s < kSamples; ++s)
      EXPECT_NEAR(at(a, 0, l, s), 10.0f, 1e-3) << l << " " << s;
}

TEST_F(Faraday, BelowThresholdWritesTheInputChannels) {
  make_product("const");
  const std::string said = run(20, 1, 0);
  EXPECT_NE(said.find("Not applying Faraday Rotation Correction (below threshold angle of 20.0)\n"
                      "Generating output ..."),
            std::string::npos)
      << said;
  const std::vector<float> before = read_product(in), after = read_product(out);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_NEAR(after[i], before[i], 1e-5) << i;
  // No residuals and no smoothing; the kept angle image has one band.
  MetaPtr angles(meta_read((in + "_farrot").c_str()));
  EXPECT_STREQ(angles->general->bands, "OMEGA");
  EXPECT_FALSE(fs::exists(in + "_smooth.img"));
  EXPECT_FALSE(fs::exists(in + "_residuals.img"));

  // The single angle without keep writes no angle image at all.
  fs::remove(in + "_farrot.img");
  fs::remove(in + "_farrot.meta");
  run(20, 0, 1);
  EXPECT_FALSE(fs::exists(in + "_farrot.meta"));
}

TEST_F(Faraday, CalibratedAmplitudes) {
  make_product("const");
  const std::string said = run(-1, 0, 1, r_SIGMA);
  EXPECT_NE(said.find("Selected output calibration: Sigma\n"), std::string::npos);
  MetaPtr meta(meta_read(out.c_str()));
  EXPECT_EQ(meta->general->radiometry, r_SIGMA);
  EXPECT_STREQ(meta->general->bands, band_list("SIGMA-").c_str());
  const std::vector<float> got = read_product(out);
  const std::vector<std::complex<float>> s0 = unrotated();
  for (int c = 0; c < 4; ++c) {
    const std::string ch = kChannels[c];
    for (int l = 0; l < kLines; ++l)
      for (int s = 0; s < kSamples; ++s) {
        const std::complex<float> want = s0[(c * kLines + l) * kSamples + s];
        const float sigma = static_cast<float>(sar_test::kA1) * std::norm(want);
        EXPECT_NEAR(at(got, band_index("AMP-" + ch), l, s), sigma, 1e-5 * sigma + 1e-9);
        EXPECT_NEAR(std::remainder(at(got, band_index("PHASE-" + ch), l, s) - std::arg(want),
                                   2 * M_PI),
                    0.0, 1e-4);
      }
  }
  expect_pass_through();

  // In decibels, a pixel without power (its four amplitudes 0) is the
  // product's declared no-data value, not -infinity.
  std::vector<float> raster = read_product(in);
  for (int c = 0; c < 4; ++c)
    raster[static_cast<std::size_t>(band_index(std::string("AMP-") + kChannels[c])) * kLines *
           kSamples] = 0.0f;
  MetaPtr rec(meta_read((in + ".meta").c_str()));
  qor_test::write_product(in, rec.get(), raster);
  run(-1, 0, 1, r_SIGMA_DB);
  MetaPtr db(meta_read(out.c_str()));
  EXPECT_EQ(db->general->radiometry, r_SIGMA_DB);
  EXPECT_EQ(db->general->no_data, -40.0f);
  const std::vector<float> dbs = read_product(out);
  for (int c = 0; c < 4; ++c) {
    const int b = band_index(std::string("AMP-") + kChannels[c]);
    EXPECT_EQ(at(dbs, b, 0, 0), -40.0f) << kChannels[c];
    for (int i = 1; i < kLines * kSamples; ++i)
      ASSERT_TRUE(std::isfinite(at(dbs, b, i / kSamples, i % kSamples)) &&
                  at(dbs, b, i / kSamples, i % kSamples) != -40.0f)
          << kChannels[c] << " " << i;
  }
}

TEST_F(Faraday, Refusals) {
  make_product("const");
  struct Case {
    const char *name;
    std::function<void(meta_parameters *)> change;
    radiometry_t radiometry;
    const char *pattern;
  };
  const std::vector<Case> cases = {
      {"UAVSAR",
       [](meta_parameters *m) {
         std::snprintf(m->general->sensor, sizeof m->general->sensor, "UAVSAR");
       },
       r_AMP, "Faraday rotation correction of UAVSAR data is not supported at this time"},
      {"calibrated", [](meta_parameters *m) { m->general->radiometry = r_SIGMA; }, r_AMP,
       "This image is already calibrated\\. Faraday Rotation can\nonly be applied"},
      {"power output", nullptr, r_POWER, "Invalid radiometry: 8"},
      {"no VV",
       [](meta_parameters *m) {
         std::string b = m->general->bands;
         b.replace(b.find("AMP-VV"), 6, "AMP-XX");
         std::snprintf(m->general->bands, sizeof m->general->bands, "%s", b.c_str());
       },
       r_AMP, "Not all required bands found-- is this SLC quad-pol data\\?"},
  };
  std::ifstream text_in(in + ".meta", std::ios::binary);
  const std::string meta_text{std::istreambuf_iterator<char>(text_in), {}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MetaPtr meta(meta_read(in.c_str()));
    if (c.change)
      c.change(meta.get());
    meta_write(meta.get(), (in + ".meta").c_str());
    QOR_EXPECT_FATAL(faraday_correct(in.c_str(), out.c_str(), -1, 0, 1, c.radiometry, 3),
                     c.pattern);
    EXPECT_FALSE(fs::exists(out + ".img"));
    qor_test::write_text(in + ".meta", meta_text);
  }
}

} // namespace
