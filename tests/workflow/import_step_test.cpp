// The workflow's import of a single-look complex CEOS product, which
// multilooks it (by the leader's looks unless the configuration gives
// others): bright targets of an ERS-2 scene, imported, geocoded to UTM and
// exported, lie where the scene's own timing and ranging put them on the
// ellipsoid, as numpy and GDAL find them.

#include "driver_fixture.h"

#include "../import/ceos/ceos_import_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using driver_test::config;
using driver_test::DriverTest;
using qor_test::ChildResult;

constexpr int kLines = 400, kSamples = 160;
constexpr double kFirstLine = 35998.0; // 09:59:58.000, seconds of day
constexpr double kLineTime = 0.0005;   // the centre, 200 lines on, at 09:59:58.100
constexpr double kFirstRange = 5.5e-3 * 299792458.0 / 2;
constexpr double kRangeSpacing = 12.5;
// Fractional lines and samples of the targets, and their power widths.
constexpr double kTargets[3][2] = {{100.4, 40.3}, {210.7, 85.6}, {305.2, 120.1}};
constexpr double kSigmaLine = 6.0, kSigmaSample = 3.0;

class ImportStep : public DriverTest {
protected:
  void write_scene() const {
    CeosFileWriter w;
    ceos_fixture::add_descriptor(w);
    ceos_fixture::add_dssr(w, "D-PAF", "ERS-2", "SAR SINGLE LOOK COMPLEX IMAGE")
        .A(36, 32, "E2_12345_STD_F_XXX2655")
        .A(68, 32, "19960315095958100")
        .A(100, 16, " ")
        .F(1766, 16, 5.5)
        .A(1814, 24, "15-MAR-1996 09:59:58.000")
        .F(116, 16, 45.27) // the scene centre, about where the orbit puts it
        .F(132, 16, -119.2)
        .F(1686, 16, 3.32); // line spacing: the ground track between lines
    ceos_fixture::add_ppdr(w);
    w.add(12288, 200).F(662, 16, 944000.0).F(740, 16, 0.0);
    w.write(path("scene.L"));
    ceos_import_test::DataLayout d;
    d.lines = kLines;
    d.samples = kSamples;
    d.bytes = 4;
    d.complex = true;
    ceos_import_test::write_data(path("scene.D"), d, 1, [](int y, unsigned char *image) {
      for (int x = 0; x < kSamples; ++x) {
        double re = 0, im = 0;
        for (const auto &t : kTargets) {
          const double dy = y - t[0], dx = x - t[1];
          const double a = 12000.0 * std::exp(-dy * dy / (4 * kSigmaLine * kSigmaLine) -
                                              dx * dx / (4 * kSigmaSample * kSigmaSample));
          re += a * std::cos(0.3 * y + 0.7 * x);
          im += a * std::sin(0.3 * y + 0.7 * x);
        }
        const long iq[2] = {std::lround(re), std::lround(im)};
        for (int k = 0; k < 2; ++k) {
          const auto v = static_cast<uint16_t>(static_cast<int16_t>(iq[k]));
          image[4 * x + 2 * k] = static_cast<unsigned char>(v >> 8);
          image[4 * x + 2 * k + 1] = static_cast<unsigned char>(v);
        }
      }
    });
    std::ostringstream json;
    json.precision(17);
    json << "{\"radius\": 7150000.0, \"lon\": -116.0, \"t_ref\": 36000.0, \"t0\": " << kFirstLine
         << ", \"dt\": " << kLineTime << ", \"r0\": " << kFirstRange
         << ", \"dr\": " << kRangeSpacing << ", \"window\": 200, \"targets\": [";
    for (int k = 0; k < 3; ++k)
      json << (k ? ", " : "") << "[" << kTargets[k][0] << ", " << kTargets[k][1] << "]";
    json << "]}";
    write("scene.json", json.str());
  }
};

} // namespace

TEST_F(ImportStep, MultilookedComplexCeosProductPutsItsTargetsOnTheMap) {
  write_scene();
  const struct {
    const char *name, *looks;
  } cases[] = {
      {"leader looks (5 x 1)", ""},
      {"4 x 2 looks", "multilook SLC = 1\nazimuth look count = 4\nrange look count = 2\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // (10 m is finer than half the multilooked pixels: forced)
    const ChildResult r = run_config(
        config("input file = scene\noutput file = map\nimport = 1\ngeocoding = 1\nexport = 1\n"
               "status file = run.status\n",
               std::string("[Import]\nformat = CEOS\n") + c.looks +
                   "\n[Geocoding]\nprojection = utm\npixel spacing = 10\n"
                   "resampling = BILINEAR\nforce = 1\n"
                   "\n[Export]\nformat = GEOTIFF\nbyte conversion = NONE\nband = AMP\n"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(status(), "Done") << log();
    const ChildResult judged = qor_test::run_child(
        {"/usr/bin/python3",
         std::string(QOR_SOURCE_DIR) + "/tests/workflow/slc_target_map_judge.py",
         path("scene.json"), path("map_AMP.tif")});
    ASSERT_EQ(judged.status, 0) << judged.out << judged.err;
    std::istringstream lines(judged.out);
    std::string line;
    int targets = 0;
    while (std::getline(lines, line)) {
      const std::size_t at = line.find("\"miss\": ");
      ASSERT_NE(at, std::string::npos) << line;
      const double miss = std::stod(line.substr(at + 8));
      // A pixel of the map is 10 m, an input line 3.3 m along the track and
      // an input sample about 25 m across it.
      EXPECT_LT(miss, 3.0) << line;
      ++targets;
    }
    EXPECT_EQ(targets, 3) << judged.out;
  }
}
