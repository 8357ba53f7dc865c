// qor_calibrate, qor_calpol and faraday_fix run as processes on a synthetic
// quad-pol product: their options reach the library calls (seen in the
// output records), their messages and statuses.

#include "../sar/sar_products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using qor_test::ChildResult;

constexpr int kLines = 16, kSamples = 16;

std::string tool(const char *name) {
  return std::string(QOR_BINARY_DIR) + "/" + name;
}

class SarToolsTest : public ::testing::Test {
protected:
  qor_test::ScratchDir dir{"sar_tools"};

  void SetUp() override {
    // Quad-pol amplitudes and phases of random scattering matrices.
    sar_test::MetaPtr meta =
        sar_test::sar_record(kLines, kSamples, 8, REAL32,
                             "AMP-HH,PHASE-HH,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH,AMP-VV,PHASE-VV");
    std::snprintf(meta->sar->polarization, sizeof meta->sar->polarization, "QUAD-POL");
    meta->general->image_data_type = POLARIMETRIC_IMAGE;
    std::mt19937 rng(5);
    std::normal_distribution<float> n(0.0f, 1.0f);
    std::vector<float> v;
    for (int b = 0; b < 8; ++b)
      for (int i = 0; i < kLines * kSamples; ++i)
        v.push_back(b % 2 == 0 ? 50.0f + 20.0f * std::fabs(n(rng)) : 3.0f * std::tanh(n(rng)));
    qor_test::write_product(dir.str("quad"), meta.get(), v);
  }
  ChildResult run(const char *name, const std::vector<std::string> &args) {
    std::vector<std::string> argv = {tool(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    return qor_test::run_child(argv, {}, dir.path());
  }
  sar_test::MetaPtr out_meta(const std::string &base = "out") {
    return sar_test::MetaPtr(meta_read(dir.str(base + ".meta").c_str()));
  }
};

TEST_F(SarToolsTest, CalibrateOptionsGiveTheRadiometry) {
  struct Case {
    std::vector<std::string> options;
    radiometry_t radiometry;
    data_type_t type;
  };
  const std::vector<Case> cases = {
      {{"-sigma"}, r_SIGMA, REAL32},
      {{"-db", "-BETA"}, r_BETA_DB, REAL32},
      {{"-db", "-Gamma"}, r_GAMMA_DB, REAL32},
      {{"--db", "-quiet", "-gamma"}, r_GAMMA_DB, REAL32},
      {{"-wh_scale", "-db", "-sigma"}, r_SIGMA_DB, QOR_BYTE},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"quad", "out"});
    const ChildResult r = run("qor_calibrate", args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const bool quiet = c.options.size() > 1 && c.options[1] == "-quiet";
    EXPECT_EQ(r.out.find("Done.\n") != std::string::npos, !quiet) << r.out;
    const sar_test::MetaPtr m = out_meta();
    EXPECT_EQ(m->general->radiometry, c.radiometry) << c.options.back();
    EXPECT_EQ(m->general->data_type, c.type) << c.options.back();
    std::filesystem::remove(dir.path() / "out.meta");
  }
}

// A scene with zero-amplitude edge pixels and no declared no-data value (as
// importers leave it), calibrated to decibels by the tool and exported as a
// GeoTIFF: GDAL sees exactly the edge as no data (-40, the record's value)
// and finite statistics over the rest, for every radiometry. The two byte
// paths agree: the export in bytes and the tool's own bytes (-wh_scale) hold
// 0 exactly at the edge, and 1 to 255 elsewhere.
TEST_F(SarToolsTest, CalibrateToDecibelsLeavesNoInfinity) {
  sar_test::MetaPtr meta = sar_test::sar_record(kLines, kSamples, 1, REAL32, "AMP-HH");
  meta->general->no_data = static_cast<float>(META_UNSET_DOUBLE);
  std::vector<float> amp(kLines * kSamples);
  for (int i = 0; i < kLines * kSamples; ++i) {
    const int s = i % kSamples;
    amp[i] = s < 2 || s == kSamples - 1 ? 0.0f : 20.0f + static_cast<float>(i % 7) * 15.0f;
  }
  qor_test::write_product(dir.str("amp"), meta.get(), amp);
  // The band's no-data value, the number of its pixels at 0 / at the no-data
  // value, whether those are exactly the edge, whether every value is
  // finite, the statistics finite and above -40, and the smallest value off
  // the edge.
  const char *const judge =
      "import sys\nimport numpy as np\nfrom osgeo import gdal\n"
      "d=gdal.Open(sys.argv[1]);b=d.GetRasterBand(1);a=b.ReadAsArray().astype(float)\n"
      "nd=b.GetNoDataValue();hole=a==(0 if nd is None else nd)\n"
      "edge=np.zeros(a.shape,bool);edge[:,[0,1,a.shape[1]-1]]=True\n"
      "st=b.ComputeStatistics(False)\n"
      "print(nd, int(hole.sum()), bool((hole==edge).all()), bool(np.isfinite(a).all()),"
      " bool(np.isfinite(st).all()), st[0] > -40, a[~edge].min())";
  const std::string holes = " " + std::to_string(3 * kLines) + " True True True True ";
  for (const char *r : {"-sigma", "-beta", "-gamma"}) {
    SCOPED_TRACE(r);
    ChildResult c = run("qor_calibrate", {"-db", r, "amp", "db"});
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_EQ(out_meta("db")->general->no_data, -40.0f);
    c = run("qor_calibrate", {"-wh_scale", r, "amp", "bytes"});
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    // The byte product declares the 0 of its holes.
    EXPECT_EQ(out_meta("bytes")->general->no_data, 0.0f);
    struct Export {
      std::vector<std::string> args;
      const char *no_data; // the band's no-data value, or null: not judged
    };
    const Export exports[] = {
        {{"db", "db.tif"}, "-40.0"},
        {{"-byte", "minmax", "db", "db.tif"}, "0.0"},
        {{"-byte", "sigma", "db", "db.tif"}, "0.0"},
        {{"bytes", "db.tif"}, "0.0"},
        {{"-byte", "minmax", "bytes", "db.tif"}, "0.0"},
    };
    for (const Export &e : exports) {
      SCOPED_TRACE(e.args.front());
      std::vector<std::string> args = {"-format", "geotiff"};
      args.insert(args.end(), e.args.begin(), e.args.end());
      c = run("qor_export", args);
      ASSERT_EQ(c.status, 0) << c.out << c.err;
      const ChildResult j =
          qor_test::run_child({"/usr/bin/python3", "-c", judge, dir.str("db.tif")});
      ASSERT_EQ(j.status, 0) << j.err;
      const std::size_t first = j.out.find(' '), last = j.out.rfind(' ');
      if (e.no_data) {
        EXPECT_EQ(j.out.substr(0, first), e.no_data) << j.out;
      }
      EXPECT_EQ(j.out.substr(first, last + 1 - first), holes) << j.out;
      // Off the edge: a value, never the hole's 0 in bytes.
      EXPECT_GE(std::stod(j.out.substr(last)), e.args.front() == "db" ? -39.0 : 1.0) << j.out;
      std::filesystem::remove(dir.path() / "db.tif");
    }
  }
}

TEST_F(SarToolsTest, CalibrateRefusals) {
  ChildResult r = run("qor_calibrate", {"-sigma", "quad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Insufficient arguments.  Expected 3, got 2.\n\nUsage:\n   qor_calibrate "
                       "[-db] [-wh_scale] -sigma | -gamma | -beta <input file> <output file>\n"),
            std::string::npos)
      << r.out;
  r = run("qor_calibrate", {"-db", "-x", "-sigma", "quad", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Unknown argument: -x\n"), std::string::npos) << r.out;
  r = run("qor_calibrate", {"-power", "quad", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("Unknown radiometry (-power)"), std::string::npos);
  r = run("qor_calibrate", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nUsage:\n   qor_calibrate"), std::string::npos);
  r = run("qor_calibrate", {"-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Tool name:\n   qor_calibrate"), std::string::npos);
}

TEST_F(SarToolsTest, CalpolDecompositions) {
  struct Case {
    std::vector<std::string> options;
    int bands;
  };
  // Default: amplitude, Pauli, entropy, anisotropy, alpha, Sinclair.
  const std::vector<Case> cases = {{{}, 10}, {{"-pauli"}, 4}, {{"-sinclair"}, 3}};
  for (const Case &c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"quad", "out"});
    const ChildResult r = run("qor_calpol", args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(out_meta()->general->band_count, c.bands) << r.out;
    std::filesystem::remove(dir.path() / "out.meta");
  }
}

TEST_F(SarToolsTest, CalpolBoundaryAndRefusals) {
  ChildResult r = run("qor_calpol", {"-make-feasible-boundary", "100"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Generating entropy/alpha boundary curve file: ea_boundary.txt\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Number of points: 100\n"), std::string::npos);
  EXPECT_GT(std::filesystem::file_size(dir.path() / "ea_boundary.txt"), 0u);

  r = run("qor_calpol", {"-pauli", "-freeman", "quad", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err)
                .find("Use only one of the -pauli, -sinclair, -freeman or -c "
                      "options."),
            std::string::npos);
  r = run("qor_calpol", {"-debug", "quad", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("Debug mode no longer available."), std::string::npos);
  r = run("qor_calpol", {"quad", "out", "more"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Unknown argument: quad\n"), std::string::npos);
  r = run("qor_calpol", {"quad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nUsage:\n   qor_calpol"), std::string::npos);
  r = run("qor_calpol", {"-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Tool name:\n   qor_calpol"), std::string::npos);
}

TEST_F(SarToolsTest, FaradayFix) {
  ChildResult r = run("faraday_fix", {"-single-angle", "-ksize", "3", "-db", "quad", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("-db option ignored.  No calibration radiometry (-sigma, -beta, or "
                       "-gamma) was specified."),
            std::string::npos)
      << r.out << r.err;
  EXPECT_NE(r.out.find("Using kernel size: 3\n"), std::string::npos);
  EXPECT_EQ(out_meta()->general->band_count, 8);

  r = run("faraday_fix", {"-k", "-sigma", "-threshold", "0.5", "-ksize", "3", "quad", "cal"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(out_meta("cal")->general->radiometry, r_SIGMA);

  r = run("faraday_fix", {"-sigma", "-gamma", "quad", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err)
                .find("More than one calibration option (-sigma, -beta, or -gamma) "
                      "was specified."),
            std::string::npos);
  r = run("faraday_fix", {"-threshold", "quad", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("   *****You need 1 arguments for the keyword -threshold.\n\n"),
            std::string::npos)
      << r.out;
  r = run("faraday_fix", {"quad"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Insufficient arguments.\n"), std::string::npos);
}

// One quad-pol scene, rotated by a ramp of 4 to 16 degrees across the
// samples, of speckled surface and volume pixels over four decades of
// brightness with pure dihedrals and pure surface pixels among them, its
// amplitudes written at scales 1 to 1e5 (importers' DN amplitudes reach 1e4
// on bright land). Scaling every channel by one constant changes no angle:
// faraday_fix finds numpy's estimate, -1/4 arg(sum of Z12 conj(Z21)), over
// each 5 x 5 box (cut at the edges) and over the scene at every scale, and
// turns the channels back by the same angles (amplitudes in proportion to
// the scale).
TEST_F(SarToolsTest, FaradayAnglesDoNotDependOnTheScale) {
  constexpr int lines = 24, samples = 100, n = lines * samples;
  const char *const bands = "AMP-HH,PHASE-HH,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH,AMP-VV,PHASE-VV";
  const char *const scene = R"(import sys
import numpy as np
img, scale, lines, samples = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = np.random.default_rng(84)
z = lambda: rng.normal(size=(lines, samples)) + 1j * rng.normal(size=(lines, samples))
hh, hv, vv = z(), 0.3 * z(), z()
kind = rng.integers(0, 5, size=(lines, samples))
vv = np.where(kind == 0, -hh, np.where(kind == 1, hh, vv))  # dihedral, surface
hv = np.where(kind <= 1, 0, hv)
bright = np.exp(rng.uniform(np.log(1e-2), np.log(1e2), size=(lines, samples)))
s0 = np.array([[hh, hv], [hv, vv]]) * bright
w = np.tile(np.radians(np.linspace(4.0, 16.0, samples)), (lines, 1))
a = np.array([[np.cos(w), np.sin(w)], [-np.sin(w), np.cos(w)]])
s = np.einsum("ijlm,jklm,knlm->inlm", a, s0, a) * scale
out = []
for c in (s[0, 0], s[0, 1], s[1, 0], s[1, 1]):
    out += [np.abs(c), np.angle(c)]
np.array(out).astype(">f4").tofile(img)
)";
  const char *const judge = R"(import sys
import numpy as np
img, lines, samples, k = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
b = np.fromfile(img, ">f4").astype(np.float64).reshape(8, lines, samples)
m = [b[2 * c] * np.exp(1j * b[2 * c + 1]) for c in range(4)]
hh, hv, vh, vv = m
z = (hv - vh + 1j * (hh + vv)) * np.conj(vh - hv + 1j * (hh + vv))
h = k // 2
box = [[np.degrees(-0.25 * np.angle(z[max(l - h, 0):l + h + 1, max(s - h, 0):s + h + 1].sum()))
        for s in range(samples)] for l in range(lines)]
print(np.degrees(-0.25 * np.angle(z.sum())), " ".join(repr(float(v)) for v in np.ravel(box)))
)";
  sar_test::MetaPtr meta = sar_test::sar_record(lines, samples, 8, REAL32, bands);
  std::snprintf(meta->sar->polarization, sizeof meta->sar->polarization, "QUAD-POL");
  std::vector<float> reference[2]; // the corrected product at scale 1, per mode
  for (const double scale : {1.0, 1e3, 1e4, 1e5}) {
    SCOPED_TRACE(scale);
    const std::string base = "quad_" + std::to_string(static_cast<long>(scale));
    meta_write(meta.get(), dir.str(base + ".meta").c_str());
    sar_test::numpy(scene, {dir.str(base + ".img"), std::to_string(scale), std::to_string(lines),
                            std::to_string(samples)});
    const std::vector<float> want = sar_test::floats_of(sar_test::numpy(
        judge, {dir.str(base + ".img"), std::to_string(lines), std::to_string(samples), "5"}));
    ASSERT_EQ(want.size(), 1u + n);
    for (int single = 0; single < 2; ++single) {
      SCOPED_TRACE(single ? "single angle" : "per pixel");
      std::vector<std::string> args = {"-keep", "-ksize", "5", base, "fixed"};
      if (single)
        args.insert(args.begin(), "-single-angle");
      const ChildResult r = run("faraday_fix", args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      char said[80];
      std::snprintf(said, sizeof said, "Average Faraday Rotation angle: %.2f degrees.", want[0]);
      EXPECT_NE(r.out.find(said), std::string::npos) << r.out << "numpy: " << want[0];
      if (!single) {
        const std::vector<float> angles = qor_test::read_product(dir.str(base + "_farrot"));
        ASSERT_EQ(angles.size(), 3u * n);
        int off = 0;
        for (int i = 0; i < n; ++i)
          off += std::fabs(angles[n + i] - want[1 + i]) > 1e-3;
        EXPECT_EQ(off, 0) << "box angles away from numpy's";
      }
      std::vector<float> fixed = qor_test::read_product(dir.str("fixed"));
      ASSERT_EQ(fixed.size(), 8u * n);
      for (int b = 0; b < 8; b += 2)
        for (int i = 0; i < n; ++i)
          fixed[b * n + i] /= static_cast<float>(scale);
      if (reference[single].empty()) {
        reference[single] = fixed;
        continue;
      }
      // Amplitudes to 1e-5 of the pixel's strongest channel; phases of the
      // channels above 1e-3 of it (the others hold rounding alone).
      const std::vector<float> &ref = reference[single];
      int off = 0;
      for (int i = 0; i < n; ++i) {
        const float top = std::max({ref[i], ref[2 * n + i], ref[4 * n + i], ref[6 * n + i]});
        for (int b = 0; b < 8; b += 2) {
          const std::size_t a = static_cast<std::size_t>(b) * n + i, p = a + n;
          off += std::fabs(fixed[a] - ref[a]) > 1e-5f * top;
          if (ref[a] > 1e-3f * top)
            off += std::fabs(std::remainder(fixed[p] - ref[p], 2 * M_PI)) > 1e-3;
        }
      }
      EXPECT_EQ(off, 0) << "pixels corrected otherwise than at scale 1";
    }
  }
}

} // namespace
