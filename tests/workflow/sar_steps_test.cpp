// The workflow's complex-to-polar, Faraday and calibration steps on small
// SAR products, judged by GDAL after export, and the calibration that the
// polarimetric decompositions ask for.

#include "driver_fixture.h"

#include "../sar/sar_products.h"
#include "qor_convert.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <complex>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using driver_test::config;
using driver_test::DriverTest;
using driver_test::entries;
using driver_test::gdal_json;
using qor_test::ChildResult;
namespace fs = std::filesystem;

// The values of band `band` of a raster as GDAL reads them, as text.
std::string gdal_values(const std::string &file, int band = 1) {
  const ChildResult r = qor_test::run_child(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom osgeo import gdal\n"
       "a=gdal.Open(sys.argv[1]).ReadAsArray()\n"
       "a=a[int(sys.argv[2])-1] if a.ndim==3 else a\n"
       "print(' '.join(repr(float(v)) for v in a.ravel()))",
       file, std::to_string(band)});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

std::vector<float> values_of(const std::string &file, int band = 1) {
  return sar_test::floats_of(gdal_values(file, band));
}

class SarSteps : public DriverTest {};

TEST_F(SarSteps, ComplexToPolarThenExport) {
  sar_test::MetaPtr meta = sar_test::sar_record(2, 3, 1, COMPLEX_REAL32, "COMPLEX-VV");
  meta_write(meta.get(), path("slc.meta").c_str());
  const std::vector<complexFloat> line0 = {{3, 4}, {0, 0}, {-1, 0}}, line1 = {{0, -2}, {6, 8}, {1, 1}};
  FILE *f = std::fopen(path("slc.img").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  put_complexFloat_line(f, meta.get(), 0, line0.data());
  put_complexFloat_line(f, meta.get(), 1, line1.data());
  std::fclose(f);
  fs::create_directory(path("out"));
  const ChildResult r = run_config(
      config("input file = slc.img\noutput file = out/r\nimport = 0\nc2p = 1\nexport = 1\n"
             "status file = run.status\n",
             "[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(status(), "Done");
  // One file per band, named after the bands the conversion gave, and the
  // metadata of the product they came from.
  EXPECT_EQ(entries(path("out")),
            (std::vector<std::string>{"r.meta", "r_AMP-VV.tif", "r_PHASE-VV.tif"}));
  const std::string amp_tif = path("out/r_AMP-VV.tif"), phase_tif = path("out/r_PHASE-VV.tif");
  EXPECT_EQ(gdal_json(amp_tif, "d['bands'][0]['type']"), "Float32");
  const std::vector<float> amp = values_of(amp_tif), phase = values_of(phase_tif);
  EXPECT_EQ(amp, (std::vector<float>{5, 0, 1, 2, 10, std::sqrt(2.0f)}));
  EXPECT_EQ(phase, (std::vector<float>{std::atan2(4.0f, 3.0f), 0, static_cast<float>(M_PI),
                                       static_cast<float>(-M_PI / 2), std::atan2(8.0f, 6.0f),
                                       static_cast<float>(M_PI / 4)}));
}

// The input declares no no-data value (as importers leave it): its zero
// amplitude has no power, which is -40 dB, the declared no-data value, and
// the byte 0 both as the calibration's own bytes and as the export's.
TEST_F(SarSteps, CalibrationThenExport) {
  sar_test::MetaPtr meta = sar_test::sar_record(1, 6, 1, REAL32, "AMP-HH");
  meta->general->no_data = static_cast<float>(META_UNSET_DOUBLE);
  qor_test::write_product(path("amp"), meta.get(), {100, 1000, 1, 0, 250, 37.5f});
  for (const char *scaling : {"0 NONE", "1 NONE", "0 SIGMA"}) {
    SCOPED_TRACE(scaling);
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
    const std::string scale(scaling, 1), conversion(scaling + 2);
    const ChildResult r = run_config(
        config("input file = amp\noutput file = out/r\nimport = 0\ncalibration = 1\nexport = 1\n"
               "status file = run.status\n",
               "[Calibration]\nradiometry = SIGMA_DB\nwoods hole scale = " + scale +
                   "\n\n[Export]\nformat = GEOTIFF\nbyte conversion = " + conversion + "\n"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string tif = path("out/r.tif");
    ASSERT_TRUE(fs::exists(tif)) << ::testing::PrintToString(entries(path("out")));
    const std::vector<float> got = values_of(tif);
    ASSERT_EQ(got.size(), 6u);
    if (scale == "1") {
      EXPECT_EQ(gdal_json(tif, "d['bands'][0]['type']"), "Byte");
      EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + 4),
                (std::vector<float>{164, 255, 1, 0}));
    } else if (conversion == "SIGMA") {
      EXPECT_EQ(gdal_json(tif, "d['bands'][0]['type']"), "Byte");
      EXPECT_EQ(gdal_json(tif, "d['bands'][0]['noDataValue']"), "0.0");
      EXPECT_EQ(got[3], 0.0f);
      for (int s : {0, 1, 2, 4, 5})
        EXPECT_GE(got[s], 1.0f) << s;
    } else {
      EXPECT_EQ(gdal_json(tif, "d['bands'][0]['type']"), "Float32");
      EXPECT_NEAR(got[0], -6.576, 1e-3);
      EXPECT_NEAR(got[1], 10 * std::log10(22.0), 1e-4);
      // The zero amplitude is the declared no-data value, not -infinity:
      // GDAL's statistics leave it out and are finite.
      EXPECT_EQ(got[3], -40.0f);
      EXPECT_EQ(gdal_json(tif, "d['bands'][0]['noDataValue']"), "-40.0");
      const ChildResult st = qor_test::run_child({"/usr/bin/gdalinfo", "-stats", tif});
      ASSERT_EQ(st.status, 0) << st.err;
      EXPECT_NE(st.out.find("Minimum=-46.576, Maximum=13.424, Mean="), std::string::npos) << st.out;
      EXPECT_EQ(st.out.find("inf"), std::string::npos) << st.out;
      EXPECT_EQ(st.out.find("nan"), std::string::npos) << st.out;
    }
  }
}

// The import radiometry turns the calibration step on: a GeoTIFF has no
// calibration parameters, which the step reports.
TEST_F(SarSteps, ImportRadiometryCalibrates) {
  fs::copy_file(driver_test::kSampleTiff, path("scene.tif"));
  fs::create_directory(path("out"));
  const ChildResult r = run_config(
      config("input file = scene.tif\noutput file = out/r\nimport = 1\nexport = 1\n"
             "status file = run.status\n",
             "[Import]\nformat = GEOTIFF\nradiometry = SIGMA_IMAGE\noutput db = 1\n\n"
             "[Export]\nformat = GEOTIFF\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("This data cannot be calibrated, missing calibration block."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("not available in this build"), std::string::npos);
  EXPECT_TRUE(entries(path("out")).empty());
}

TEST_F(SarSteps, FaradayCorrectionThenExport) {
  // A reciprocal scattering matrix rotated by 10 degrees:
  // S = A S0 A, A = [[cos W, sin W], [-sin W, cos W]].
  const int samples = 4;
  const double w = 10.0 * M_PI / 180.0, c = std::cos(w), s = std::sin(w);
  std::vector<std::complex<double>> hh, hv, vv;
  for (int i = 0; i < samples; ++i) {
    hh.emplace_back(1.0 + 0.3 * i, -0.5);
    hv.emplace_back(0.2, 0.1 * i - 0.3);
    vv.emplace_back(-0.7, 0.4 + 0.2 * i);
  }
  std::vector<float> values;
  std::vector<std::complex<double>> rotated[4];
  for (int i = 0; i < samples; ++i) {
    // A S0
    const auto a00 = c * hh[i] + s * hv[i], a01 = c * hv[i] + s * vv[i];
    const auto a10 = -s * hh[i] + c * hv[i], a11 = -s * hv[i] + c * vv[i];
    rotated[0].push_back(a00 * c - a01 * s);
    rotated[1].push_back(a00 * s + a01 * c);
    rotated[2].push_back(a10 * c - a11 * s);
    rotated[3].push_back(a10 * s + a11 * c);
  }
  for (int k = 0; k < 4; ++k) {
    for (const auto &v : rotated[k])
      values.push_back(static_cast<float>(std::abs(v)));
    for (const auto &v : rotated[k])
      values.push_back(static_cast<float>(std::arg(v)));
  }
  sar_test::MetaPtr meta = sar_test::sar_record(
      1, samples, 8, REAL32,
      "AMP-HH,PHASE-HH,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH,AMP-VV,PHASE-VV");
  qor_test::write_product(path("quad"), meta.get(), values);
  fs::create_directory(path("out"));
  const ChildResult r = run_config(
      config("input file = quad\noutput file = out/r\nimport = 0\npolarimetry = 1\nexport = 1\n"
             "intermediates = 1\nstatus file = run.status\n",
             "[Polarimetry]\nfaraday correction = 1\nfaraday_fix threshold = -1\n\n"
             "[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err << log();
  EXPECT_NE(r.out.find("Average Faraday Rotation angle: 10.00 degrees."), std::string::npos)
      << r.out;
  const std::string files = qor_test::read_text_file(path("run.files"));
  // The angle image lies beside the step's input, here the input product.
  EXPECT_NE(files.find("Faraday: quad_farrot.img\n"), std::string::npos) << files;
  EXPECT_TRUE(fs::exists(path("quad_farrot.img")));
  // The corrected amplitudes are those of the unrotated matrix.
  std::vector<std::string> tifs;
  for (const std::string &f : entries(path("out")))
    if (f.ends_with(".tif"))
      tifs.push_back(f);
  EXPECT_EQ(tifs.size(), 8u) << ::testing::PrintToString(tifs);
  const std::vector<float> amp_hh = values_of(path("out/r_AMP-HH.tif")),
                           amp_hv = values_of(path("out/r_AMP-HV.tif")),
                           amp_vv = values_of(path("out/r_AMP-VV.tif"));
  ASSERT_EQ(amp_hh.size(), static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    EXPECT_NEAR(amp_hh[i], std::abs(hh[i]), 1e-5) << i;
    EXPECT_NEAR(amp_hv[i], std::abs(hv[i]), 1e-5) << i;
    EXPECT_NEAR(amp_vv[i], std::abs(vv[i]), 1e-5) << i;
  }
}

// ---- the calibration the decompositions ask for ------------------------------------

// Runs the processing chain on `input` in a child process (the decomposition
// step that follows the calibration ends it: the one-band product is not
// quad-pol); true when the chain calibrated, i.e. left a calibrated product.
bool chain_calibrates(const std::string &dir, const std::string &input,
                      void (*set)(convert_config *)) {
  const std::string cfg_file = dir + "/c.cfg";
  qor_test::write_text_file(cfg_file,
                            config("input file = " + input + "\noutput file = " + dir +
                                       "/out\nimport = 0\ntmp dir = " + dir + "\n",
                                   "[Calibration]\nradiometry = SIGMA\n"));
  fs::remove(dir + "/calibrate.meta");
  fs::remove(dir + "/out.meta");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    convert_config *cfg = read_convert_config(cfg_file.c_str());
    set(cfg);
    do_processing(cfg, input.c_str(), 0);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // In the temporary directory when a later step follows, else the output
  // (which, without any step, holds the input as it was).
  for (const std::string &name : {dir + "/calibrate.meta", dir + "/out.meta"}) {
    if (!fs::exists(name))
      continue;
    meta_parameters *meta = meta_read(name.c_str());
    const bool calibrated = meta->general->radiometry != r_AMP;
    meta_free(meta);
    if (calibrated)
      return true;
  }
  return false;
}

TEST(SarStepsChain, DecompositionsAskForCalibrationButPauliOnUavsar) {
  qor_test::TempDir dir;
  sar_test::MetaPtr meta = sar_test::sar_record(1, 3, 1, REAL32, "AMP-HH");
  qor_test::write_product(dir / "plain", meta.get(), {10, 20, 30});
  std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "UAVSAR");
  qor_test::write_product(dir / "uav", meta.get(), {10, 20, 30});
  const std::string plain = dir / "plain", uav = dir / "uav", d = dir.path().string();

  struct Case {
    const char *name;
    void (*set)(convert_config *);
    bool plain, uavsar;
  };
  const Case cases[] = {
      {"pauli", [](convert_config *c) { c->general->polarimetry = c->polarimetry->pauli = 1; },
       true, false},
      {"freeman durden",
       [](convert_config *c) { c->general->polarimetry = c->polarimetry->freeman_durden = 1; },
       true, true},
      {"cloude pottier",
       [](convert_config *c) { c->general->polarimetry = c->polarimetry->cloude_pottier = 1; },
       true, true},
      {"extended cloude pottier",
       [](convert_config *c) { c->general->polarimetry = c->polarimetry->cloude_pottier_ext = 1; },
       true, true},
      {"entropy anisotropy alpha",
       [](convert_config *c) { c->general->polarimetry = c->polarimetry->cloude_pottier_nc = 1; },
       true, true},
      {"calibration without polarimetry", [](convert_config *c) { c->general->calibration = 1; },
       true, false /* UAVSAR has no sigma */},
      {"calibration with sinclair",
       [](convert_config *c) {
         c->general->calibration = c->general->polarimetry = c->polarimetry->sinclair = 1;
       },
       false, false},
      // The section's flags count only when polarimetry is on.
      {"pauli without polarimetry", [](convert_config *c) { c->polarimetry->pauli = 1; }, false,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chain_calibrates(d, plain, c.set), c.plain);
    if (std::string(c.name) != "calibration without polarimetry") {
      EXPECT_EQ(chain_calibrates(d, uav, c.set), c.uavsar);
    }
  }
}

} // namespace
