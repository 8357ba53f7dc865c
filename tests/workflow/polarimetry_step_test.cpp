// The workflow's polarimetry step on small quad-pol products: every
// decomposition flag through calibration and export (GDAL reads the
// GeoTIFFs), Sinclair on products with and without the scattering matrix,
// Pauli on UAVSAR products, the Cloude-Pottier side products and the
// techniques that are not supported.

#include "driver_fixture.h"

#include "../sar/sar_products.h"
#include "polarimetry.h"
#include "qor_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using driver_test::config;
using driver_test::DriverTest;
using driver_test::entries;
using driver_test::gdal_json;
using qor_test::ChildResult;
namespace fs = std::filesystem;

// Amplitude and phase alternate channel by channel, so this order is a contract with quad_pol,
// which must append its bands in the same sequence. A band written elsewhere would be read under
// the wrong name.
constexpr const char *kS2Bands = "AMP-HH,PHASE-HH,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH,AMP-VV,PHASE-VV";

// Reads one band, row by row, through GDAL in a child Python process. The band number counts from
// 1 and matters only for multi-band files; a single-band file comes back as a 2-D array and the
// number is ignored. The values are printed with repr, which loses no digits, so callers may
// compare them exactly. A failed child is recorded with EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::vector<float> tif_values(const std::string &file, int band = 1) {
  const ChildResult r = qor_test::run_child({"/usr/bin/python3", "-c",
                                             "import sys\nfrom osgeo import gdal\n"
                                             "a=gdal.Open(sys.argv[1]).ReadAsArray()\n"
                                             "a=a[int(sys.argv[2])-1] if a.ndim==3 else a\n"
                                             "print(' '.join(repr(float(v)) for v in a.ravel()))",
                                             file, std::to_string(band)});
  EXPECT_EQ(r.status, 0) << r.err;
  return sar_test::floats_of(r.out);
}

// Keeps the order that entries gives and drops other files, such as metadata. Callers compare the
// result with ordered lists, so the order counts as well as the names.
std::vector<std::string> tifs(const fs::path &dir) {
  std::vector<std::string> out;
  for (const std::string &f : entries(dir))
    if (f.ends_with(".tif"))
      out.push_back(f);
  return out;
}

class PolarimetryStep : public DriverTest {
protected:
  // The two sizes differ on purpose of the checks: GDAL reports width first, so a correct export
  // reads "[6, 7]" and swapped axes would show.
  static constexpr int kLines = 7, kSamples = 6;

  // A quad-pol amplitude/phase product of random reciprocal scattering
  // matrices with the calibration scheme of the SAR tests.
  void quad_pol(const std::string &name, const char *sensor = "SYNTH") {
    sar_test::MetaPtr meta = sar_test::sar_record(kLines, kSamples, 8, REAL32, kS2Bands);
    meta->general->image_data_type = POLARIMETRIC_IMAGE;
    meta->sar->multilook = 1;
    std::snprintf(meta->sar->polarization, sizeof meta->sar->polarization, "QUAD-POL");
    std::snprintf(meta->general->sensor, sizeof meta->general->sensor, "%s", sensor);
    // The generator is local and has a fixed seed, so each call writes the same pixel values
    // whatever the name or sensor. Tests compare against results computed from the product rather
    // than literals, as the standard leaves the exact output of normal_distribution to the
    // library.
    std::mt19937 rng(5);
    std::normal_distribution<float> g;
    const int n = kLines * kSamples;
    // Both arrays are planar: channel c of pixel k lies at c * n + k, with channels 0 to 3 being
    // HH, HV, VH and VV.
    std::vector<float> amp(4 * n), phase(4 * n);
    for (int k = 0; k < n; ++k) {
      const float hh = 50 + 10 * g(rng), hv = 10 + 3 * g(rng), vv = 40 + 10 * g(rng);
      // The one hv value serves both cross-polarized channels, which makes the matrix reciprocal
      // in amplitude.
      const float values[4] = {hh, hv, hv, vv};
      const float ph[4] = {g(rng), 0.3f * g(rng), 0, g(rng)};
      for (int c = 0; c < 4; ++c) {
        // A normal draw can be negative, while an amplitude cannot.
        amp[c * n + k] = std::fabs(values[c]);
        // VH takes the HV phase stored at n + k one pass earlier, so channel 1 must be filled
        // before channel 2. The 0 in ph[2] only holds the place and is never stored.
        phase[c * n + k] = c == 2 ? phase[n + k] : ph[c];
      }
    }
    // Interleaves the planar arrays into whole bands, amplitude then phase for each channel: 8
    // bands of 42 values, 336 in all.
    std::vector<float> v;
    for (int c = 0; c < 4; ++c) {
      v.insert(v.end(), amp.begin() + c * n, amp.begin() + (c + 1) * n);
      v.insert(v.end(), phase.begin() + c * n, phase.begin() + (c + 1) * n);
    }
    qor_test::write_product(path(name), meta.get(), v);
  }

  // Runs the driver on the product "quad", which the test must have written first. The flags go
  // into [Polarimetry], and general is appended to the general settings, so each of its lines
  // needs its own line feed. Calibration to SIGMA is requested in every run; whether it takes
  // place depends on the decomposition and the sensor.
  ChildResult run_polarimetry(const std::string &flags, const std::string &general = "",
                              const std::string &sections = "") {
    // Emptying the folder first means a later listing shows this run's files alone, but it also
    // discards the previous run's output. A test must read what it needs before calling again.
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
    return run_config(config("input file = quad\noutput file = out/r\nimport = 0\n"
                             "polarimetry = 1\nexport = 1\nstatus file = run.status\n" +
                                 general,
                             "[Polarimetry]\n" + flags + "\n[Calibration]\nradiometry = SIGMA\n\n" +
                                 sections +
                                 "[Export]\nformat = GEOTIFF\nbyte conversion = NONE\n"));
  }
};

TEST_F(PolarimetryStep, EveryDecompositionFlagThroughCalibrationAndExport) {
  quad_pol("quad");
  struct Case {
    const char *flag;
    std::vector<std::string> files;
    // Whether the run's output must mention "Calibrating".
    bool calibrated;
  };
  const std::vector<Case> cases = {
      {"pauli = 1", {"r_HH+VV.tif", "r_HH-VV.tif", "r_HV+VH.tif"}, true},
      {"sinclair = 1", {"r_HH.tif", "r_HV+VH_2.tif", "r_VV.tif"}, false},
      {"cloude pottier = 1", {"r.tif"}, true},
      {"extended cloude pottier = 1", {"r.tif"}, true},
      {"entropy anisotropy alpha = 1", {"r_Alpha.tif", "r_Anisotropy.tif", "r_Entropy.tif"}, true},
      {"freeman durden = 1", {"r_Pd.tif", "r_Ps.tif", "r_Pv.tif"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flag);
    const ChildResult r = run_polarimetry(std::string(c.flag) + "\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(status(), "Done");
    EXPECT_EQ(tifs(path("out")), c.files);
    // Comparing two truth values checks both directions: the message must appear for calibrated
    // cases and must be absent for sinclair.
    EXPECT_EQ(r.out.find("Calibrating") != std::string::npos, c.calibrated) << r.out;
    for (const std::string &f : c.files) {
      EXPECT_EQ(gdal_json(path("out/" + f), "d['size']"), "[6, 7]");
      EXPECT_EQ(gdal_json(path("out/" + f), "d['bands'][0]['type']"), "Float32");
    }
  }
  // Calibration scales every channel's power alike: entropy, anisotropy and
  // alpha of the calibrated product are those of the amplitudes.
  ASSERT_EQ(run_polarimetry("entropy anisotropy alpha = 1\n").status, 0);
  // The run just above repeats a case of the loop because the later freeman durden run emptied
  // out/. The reference is computed in process from the uncalibrated product.
  cpx2entropy_anisotropy_alpha(path("quad").c_str(), path("direct").c_str(), 0);
  const std::vector<float> direct = qor_test::read_product(path("direct"));
  const std::size_t n = kLines * kSamples;
  // Counts through the reference's bands, which lie one after another in the order of the names
  // below: Entropy starts at 0, Anisotropy at 42 and Alpha at 84.
  int band = 0;
  for (const char *name : {"Entropy", "Anisotropy", "Alpha"}) {
    SCOPED_TRACE(name);
    const std::vector<float> got = tif_values(path(std::string("out/r_") + name + ".tif"));
    // Must stop the test on a mismatch, since the loop below indexes got up to n - 1.
    ASSERT_EQ(got.size(), n);
    // The second letter picks the tolerance: only "Alpha" has an 'l' there and gets 2e-3, while
    // "Entropy" and "Anisotropy" both have an 'n' and get 1e-4.
    for (std::size_t k = 0; k < n; ++k)
      EXPECT_NEAR(got[k], direct[band * n + k], name[1] == 'l' ? 2e-3 : 1e-4) << k;
    ++band;
  }
  // The classes are Cloude-Pottier zones.
  const ChildResult r = run_polarimetry("cloude pottier = 1\n");
  ASSERT_EQ(r.status, 0);
  for (float v : tif_values(path("out/r.tif")))
    EXPECT_TRUE(v >= 1 && v <= 8) << v;
}

TEST_F(PolarimetryStep, CloudePottierSideProductsAreListed) {
  quad_pol("quad");
  const ChildResult r =
      run_polarimetry("cloude pottier = 1\n", "intermediates = 1\ntmp dir = work\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string files = qor_test::read_text_file(path("run.files"));
  const std::size_t hist = files.find("Cloude-Pottier Histogram: ");
  const std::size_t map = files.find("Entropy-Alpha Class Map: ");
  // Both labels must be found before listed is called, as it does arithmetic on their positions.
  ASSERT_NE(hist, std::string::npos) << files;
  ASSERT_NE(map, std::string::npos) << files;
  // Returns the rest of the line after a label. If the line is the file's last and has no line
  // feed, find gives npos, the length becomes larger than what is left, and substr stops at the
  // end of the text.
  const auto listed = [&](std::size_t at, const char *label) {
    at += std::strlen(label);
    return files.substr(at, files.find('\n', at) - at);
  };
  const std::string hist_file = listed(hist, "Cloude-Pottier Histogram: ");
  EXPECT_TRUE(hist_file.ends_with("polarimetry_combined_hist.img")) << hist_file;
  EXPECT_TRUE(listed(map, "Entropy-Alpha Class Map: ").ends_with("polarimetry_class_map.img"));
  // A relative name in the listing is taken from the test's directory, not from the directory this
  // process runs in.
  const std::string hist_path = fs::path(hist_file).is_absolute() ? hist_file : path(hist_file);
  ASSERT_TRUE(fs::exists(hist_path)) << hist_path;
  // 2097152 bytes, a size that has nothing to do with the 42 pixels of the scene.
  EXPECT_EQ(fs::file_size(hist_path), 1024u * 1024 * 2);
}

// Without export or geocoding the decomposition is the run's output, its
// histograms and class map beside it.
TEST_F(PolarimetryStep, DecompositionAsTheOutput) {
  quad_pol("quad");
  fs::create_directory(path("out"));
  // Calls run_config directly because run_polarimetry always switches export on.
  const ChildResult r = run_config(
      config("input file = quad\noutput file = out/r\nimport = 0\npolarimetry = 1\n"
             "status file = run.status\n",
             "[Polarimetry]\nextended cloude pottier = 1\n\n[Calibration]\nradiometry = SIGMA\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The full listing is compared, so a stray file fails the test too: six products, each with
  // .hdr, .img and .meta.
  EXPECT_EQ(
      entries(path("out")),
      (std::vector<std::string>{
          "r.hdr", "r.img", "r.meta", "r_alpha_anisotropy_hist.hdr", "r_alpha_anisotropy_hist.img",
          "r_alpha_anisotropy_hist.meta", "r_anisotropy_entropy_hist.hdr",
          "r_anisotropy_entropy_hist.img", "r_anisotropy_entropy_hist.meta", "r_class_map.hdr",
          "r_class_map.img", "r_class_map.meta", "r_combined_hist.hdr", "r_combined_hist.img",
          "r_combined_hist.meta", "r_entropy_alpha_hist.hdr", "r_entropy_alpha_hist.img",
          "r_entropy_alpha_hist.meta"}));
  EXPECT_EQ(fs::file_size(path("out/r_class_map.img")), 512u * 1024);
}

TEST_F(PolarimetryStep, SinclairWithoutTheScatteringMatrixExportsHhHvVv) {
  sar_test::MetaPtr meta = sar_test::sar_record(4, 5, 4, REAL32, "HH,HV,VH,VV");
  meta->general->image_data_type = POLARIMETRIC_IMAGE;
  std::snprintf(meta->sar->polarization, sizeof meta->sar->polarization, "QUAD-POL");
  // Each band has its own range of values, starting at 1, 51, 101 and 151, so a single pixel tells
  // which band was exported. VH's 101 must not turn up.
  std::vector<float> values;
  for (int b = 0; b < 4; ++b)
    for (int k = 0; k < 20; ++k)
      values.push_back(static_cast<float>(1 + k + 50 * b));
  qor_test::write_product(path("quad"), meta.get(), values);
  const ChildResult r = run_polarimetry("sinclair = 1\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Generating Sinclair"), std::string::npos);
  EXPECT_NE(r.out.find("Red band  : HH\nGreen band: HV\nBlue band : VV"), std::string::npos)
      << r.out;
  EXPECT_EQ(tifs(path("out")), (std::vector<std::string>{"r.tif"}));
  EXPECT_EQ(gdal_json(path("out/r.tif"), "len(d['bands'])"), "3");
  // Red is HH (band 0), green HV (band 1), blue VV (band 3).
  EXPECT_EQ(tif_values(path("out/r.tif"), 1)[0], 1.0f);
  // The stored values arrive unchanged, although the configuration asks for SIGMA.
  EXPECT_EQ(tif_values(path("out/r.tif"), 2)[0], 51.0f);
  EXPECT_EQ(tif_values(path("out/r.tif"), 3)[0], 151.0f);
}

// UAVSAR products come calibrated: Pauli runs on them as they are, and an
// RGB listing of the Pauli channels makes one colour GeoTIFF.
TEST_F(PolarimetryStep, PauliOnUavsarAndItsColourComposite) {
  quad_pol("quad", "UAVSAR");
  const ChildResult r = run_polarimetry("pauli = 1\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Calibrating"), std::string::npos) << r.out;
  cpx2pauli(path("quad").c_str(), path("direct").c_str(), 0);
  const std::vector<float> direct = qor_test::read_product(path("direct"));
  // HH-VV is the first band of the reference. Exact equality is possible because no calibration
  // has scaled the exported values.
  EXPECT_EQ(tif_values(path("out/r_HH-VV.tif")),
            std::vector<float>(direct.begin(), direct.begin() + kLines * kSamples));

  // The second run bypasses run_polarimetry, so the three files of the first must be cleared here
  // for the listing to show r.tif alone.
  fs::remove_all(path("out"));
  fs::create_directory(path("out"));
  const ChildResult rgb = run_config(
      config("input file = quad\noutput file = out/r\nimport = 0\npolarimetry = 1\nexport = 1\n",
             "[Polarimetry]\npauli = 1\n\n[Export]\nformat = GEOTIFF\nbyte conversion = SIGMA\n"
             "rgb banding = HH-VV,HV+VH,HH+VV\n"));
  ASSERT_EQ(rgb.status, 0) << rgb.out << rgb.err;
  EXPECT_EQ(tifs(path("out")), (std::vector<std::string>{"r.tif"}));
  EXPECT_EQ(gdal_json(path("out/r.tif"), "[b['type'] for b in d['bands']]"),
            "['Byte', 'Byte', 'Byte']");
  EXPECT_EQ(gdal_json(path("out/r.tif"), "d['size']"), "[6, 7]");
}

TEST_F(PolarimetryStep, UnsupportedTechniquesAndRefusalsEndTheRun) {
  quad_pol("quad");
  // Holds the same pixels as "quad"; the sensor name alone makes the driver refuse freeman durden.
  quad_pol("uav", "UAVSAR");
  struct Case {
    const char *input, *flags, *message;
  };
  const Case cases[] = {
      {"quad", "k-means wishart = 1\n", "K-means Wishart clustering not supported yet."},
      {"uav", "freeman durden = 1\n",
       "Only the pauli polarimetric decomposition is supported for UAVSAR data"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
    const ChildResult r = run_config(
        config(std::string("input file = ") + c.input +
                   "\noutput file = out/r\nimport = 0\npolarimetry = 1\nexport = 1\n"
                   "status file = run.status\n",
               std::string("[Polarimetry]\n") + c.flags +
                   "\n[Calibration]\nradiometry = GAMMA_DB\n\n[Export]\nformat = GEOTIFF\n"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(status(), "Error");
    // A refused run must leave no partial product behind, not even metadata.
    EXPECT_TRUE(entries(path("out")).empty());
  }
}

} // namespace
