// RADARSAT-2 complex products: product.xml with its image files written by
// GDAL (two 16-bit sample planes, the uncorrected-data citation), imported
// as amplitude and phase bands in the product's time orderings.

#include "import_sar.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base_util_child.h"
#include "import_fixtures.h"
#include "test_temp_dir.h"

using namespace qor_import_test;

namespace {

// I = 10 r + c + 1 + 100 p, Q = p - r - 2 c for polarisation p, row r and
// column c.
const char *const kWriter = R"(
import sys
import numpy as np
from osgeo import gdal
path, p, bands, citation, dtype = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
r, c = np.mgrid[0:3, 0:4]
planes = [10 * r + c + 1 + 100 * p, p - r - 2 * c]
d = gdal.GetDriverByName('GTiff').Create(path, 4, 3, bands, getattr(gdal, dtype))
if citation:
    d.SetProjection('LOCAL_CS["%s"]' % citation)
for b in range(bands):
    d.GetRasterBand(b + 1).WriteArray(planes[b])
d = None
)";

// Repeats the first plane of the Python writer in C++, so both must be changed together.
// Polarisation 1 at row 2, column 3 gives 20 + 3 + 1 + 100 = 124.
double value_i(int p, int r, int c) {
  return 10 * r + c + 1 + 100 * p;
}
// The second plane of the writer. It is mostly negative, so a lost sign would show in the phase:
// row 1, column 1 of polarisation 0 gives -3.
double value_q(int p, int r, int c) {
  return p - r - 2 * c;
}

// Changes the first match alone. A missing text is recorded as a failure and the string is
// returned as it was, because a fatal gtest check can't be used in a function that returns a
// value.
std::string replace_one(std::string s, const std::string &from, const std::string &to) {
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    s.replace(at, from.size(), to);
  return s;
}

// Builds a small product in a fresh folder for each test: write_tiff makes one image,
// write_product the XML and its tables, and run imports them. The XML and the images must be in
// place before the import.
class Radarsat2 : public testing::Test {
protected:
  qor_test::TempDir dir;
  std::string out = dir / "out";
  // The index in this list is the p of the writer's formula and also the order in which the band
  // pairs are expected.
  const std::vector<std::string> pols = {"HH", "VV", "HV", "VH"};

  // The defaults describe an image the importer accepts, so a refusal test can change one property
  // and leave the rest. An empty citation makes the script write no projection at all.
  void write_tiff(const std::string &name, int p, int bands = 2,
                  const std::string &citation = "Uncorrected Satellite Data",
                  const std::string &type = "GDT_Int16") {
    const qor_test::ChildResult r =
        qor_test::run_child({"/usr/bin/python3", "-c", kWriter, dir / name, std::to_string(p),
                             std::to_string(bands), citation, type});
    // A fatal check here leaves this helper only; the test that called it goes on.
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Cuts the sizes in the XML to the 4 samples and 3 lines that the writer produces, and sets the
  // two time orderings the importer acts on.
  void write_product(const std::string &lines = "Increasing",
                     const std::string &pixels = "Increasing") {
    std::string x = read_file(std::string(QOR_TEST_DATA_DIR) + "/radarsat2/product.xml");
    x = replace_one(x, "<numberOfSamplesPerLine>8<", "<numberOfSamplesPerLine>4<");
    x = replace_one(x, "<numberOfLines>400<", "<numberOfLines>3<");
    x = replace_one(x, "<lineTimeOrdering>Increasing<", "<lineTimeOrdering>" + lines + "<");
    x = replace_one(x, "<pixelTimeOrdering>Increasing<", "<pixelTimeOrdering>" + pixels + "<");
    write_text(dir / "product.xml", x);
    // Overwriting must be allowed, since one test calls this several times in the same folder.
    for (const char *lut : {"lutBeta.xml", "lutSigma.xml", "lutGamma.xml"})
      std::filesystem::copy_file(std::string(QOR_TEST_DATA_DIR) + "/radarsat2/" + lut, dir / lut,
                                 std::filesystem::copy_options::overwrite_existing);
  }

  // Passes the product's name without .xml, whereas the refusal tests pass it in full; both forms
  // must work. The printed text is returned because some results are announced there.
  std::string run(radiometry_t r, int amp_only) {
    testing::internal::CaptureStdout();
    import_radarsat2((dir / "product").c_str(), r, out.c_str(), amp_only);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Radarsat2, QuadPolarisationInItsTimeOrderings) {
  for (int p = 0; p < 4; ++p)
    write_tiff("imagery_" + pols[p] + ".tif", p);
  // One axis is flipped in each round, pixels first and then lines, so a mix-up of the two can't
  // cancel out.
  for (const bool flip_lines : {false, true}) {
    const bool flip_pixels = !flip_lines;
    write_product(flip_lines ? "Decreasing" : "Increasing",
                  flip_pixels ? "Decreasing" : "Increasing");
    const std::string printed = run(r_SIGMA, 0);
    // Asking for sigma gives a notice, not a refusal: the checks below still expect plain
    // amplitudes.
    EXPECT_NE(printed.find("Radiometry other than AMPLITUDE is currently not supported."),
              std::string::npos);
    EXPECT_EQ(printed.find("flipped vertically") != std::string::npos, flip_lines);
    EXPECT_EQ(printed.find("flipped horizontally") != std::string::npos, flip_pixels);
    Meta meta(meta_read((out + ".meta").c_str()));
    EXPECT_EQ(meta->general->band_count, 8);
    EXPECT_STREQ(meta->general->bands,
                 "AMP-HH,PHASE-HH,AMP-VV,PHASE-VV,AMP-HV,PHASE-HV,AMP-VH,PHASE-VH");
    EXPECT_NE(meta->calibration, nullptr);
    EXPECT_EQ(std::string(meta->general->basename), dir.path().string() + "/");
    const std::vector<float> img = read_be_floats(out + ".img");
    ASSERT_EQ(img.size(), 8u * 12);
    for (int p = 0; p < 4; ++p)
      for (int line = 0; line < 3; ++line)
        for (int s = 0; s < 4; ++s) {
          const int r = flip_lines ? 2 - line : line, c = flip_pixels ? 3 - s : s;
          const double i = value_i(p, r, c), q = value_q(p, r, c);
          EXPECT_FLOAT_EQ(img[(2 * p) * 12 + line * 4 + s], static_cast<float>(std::hypot(i, q)));
          EXPECT_FLOAT_EQ(img[(2 * p + 1) * 12 + line * 4 + s],
                          static_cast<float>(std::atan2(q, i)));
        }
  }
  // Amplitude only: the first polarisation as the one band "AMP".
  write_product();
  run(r_AMP, 1);
  Meta meta(meta_read((out + ".meta").c_str()));
  EXPECT_EQ(meta->general->band_count, 1);
  EXPECT_STREQ(meta->general->bands, "AMP");
  const std::vector<float> img = read_be_floats(out + ".img");
  ASSERT_EQ(img.size(), 12u);
  EXPECT_FLOAT_EQ(img[5], static_cast<float>(std::hypot(value_i(0, 1, 1), value_q(0, 1, 1))));
}

TEST_F(Radarsat2, UnusableImageFilesAreRefused) {
  write_product();
  // Starts at 1 because the HH image, which is p = 0, is written anew for each case below.
  for (int p = 1; p < 4; ++p)
    write_tiff("imagery_" + pols[p] + ".tif", p);
  struct Case {
    int bands;
    std::string citation, type, pattern;
  } cases[] = {
      {1, "Uncorrected Satellite Data", "GDT_Int16",
       "Problem with number of bands. Was looking for 2, found 1 instead!"},
      {2, "Map Projected", "GDT_Int16",
       "Was looking for 'Uncorrected Satellite Data',\nfound 'Map Projected' instead!"},
      {2, "", "GDT_Int16", "did not find any key!"},
      {2, "Uncorrected Satellite Data", "GDT_Float32",
       "Problem with sampling format. Was looking for integer, found floating point "
       "instead!\nProblem with bits per sample. Was looking for 16, found 32 instead!\n"
       "Problem with data type. Was looking INTEGER16, found REAL32 instead!"},
  };
  // Each round overwrites the HH image. The Float32 case expects three complaints in one output,
  // so the checks of the sampling must all report before the import gives up.
  for (const Case &c : cases) {
    write_tiff("imagery_HH.tif", 0, c.bands, c.citation, c.type);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          import_radarsat2((dir / "product.xml").c_str(), r_AMP, out.c_str(), 0);
        },
        testing::ExitedWithCode(1), c.pattern);
  }
  std::string x = read_file(dir / "product.xml");
  // Edits a copy and leaves x as read, so the next case starts from the original image name. The
  // HH image still has floating-point samples from the last round, yet the text expected here is
  // about its path.
  write_text(dir / "product.xml", replace_one(x, ">imagery_HH.tif<", ">../imagery_HH.tif<"));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_radarsat2((dir / "product.xml").c_str(), r_AMP, out.c_str(), 0);
      },
      testing::ExitedWithCode(1), "not inside the product folder");
  // A detected product is named with what it holds.
  write_text(dir / "product.xml", replace_one(x, "<dataType>Complex<", "<dataType>Magnitude Detected<"));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_radarsat2((dir / "product.xml").c_str(), r_AMP, out.c_str(), 0);
      },
      testing::ExitedWithCode(1),
      "The RADARSAT-2 product .*product.xml holds data of the type Magnitude Detected "
      "\\(dataType\\); only complex \\(SLC\\) products are imported.");
}

} // namespace
