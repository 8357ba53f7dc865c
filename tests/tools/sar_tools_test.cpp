// qor_calibrate, qor_calpol and faraday_fix run as processes on a synthetic
// quad-pol product: their options reach the library calls (seen in the
// output records), their messages and statuses.

#include "../sar/sar_products.h"

#include <gtest/gtest.h>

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

// A scene with zero-amplitude edge pixels, calibrated to decibels by the
// tool and exported as a GeoTIFF: GDAL sees exactly the edge as no data
// (-40, the record's value) and finite statistics over the rest, for every
// radiometry.
TEST_F(SarToolsTest, CalibrateToDecibelsLeavesNoInfinity) {
  sar_test::MetaPtr meta = sar_test::sar_record(kLines, kSamples, 1, REAL32, "AMP-HH");
  std::vector<float> amp(kLines * kSamples);
  for (int i = 0; i < kLines * kSamples; ++i) {
    const int s = i % kSamples;
    amp[i] = s < 2 || s == kSamples - 1 ? 0.0f : 20.0f + static_cast<float>(i % 7) * 15.0f;
  }
  qor_test::write_product(dir.str("amp"), meta.get(), amp);
  for (const char *r : {"-sigma", "-beta", "-gamma"}) {
    SCOPED_TRACE(r);
    ChildResult c = run("qor_calibrate", {"-db", r, "amp", "db"});
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_EQ(out_meta("db")->general->no_data, -40.0f);
    c = run("qor_export", {"-format", "geotiff", "db", "db.tif"});
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    const ChildResult judge = qor_test::run_child(
        {"/usr/bin/python3", "-c",
         "import sys\nimport numpy as np\nfrom osgeo import gdal\n"
         "d=gdal.Open(sys.argv[1]);b=d.GetRasterBand(1);a=b.ReadAsArray()\n"
         "st=b.ComputeStatistics(False)\n"
         "print(b.GetNoDataValue(), int((a==b.GetNoDataValue()).sum()),"
         " bool(np.isfinite(a).all()), bool(np.isfinite(st).all()), st[0] > -40)",
         dir.str("db.tif")});
    ASSERT_EQ(judge.status, 0) << judge.err;
    EXPECT_EQ(judge.out, "-40.0 " + std::to_string(3 * kLines) + " True True True\n");
    std::filesystem::remove(dir.path() / "db.tif");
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

} // namespace
