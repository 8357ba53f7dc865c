// PolSARpro: the recognisers of matrices, decompositions, segmentations and
// parameters, the geocoding test, and geocoded imports (band order and
// names, byte order, decibels, image data types) with their refusals.

#include "polsarpro.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "caplib.h"
#include "import_fixtures.h"
#include "import_test_util.h"
#include "polsarpro_fixture.h"
#include "test_temp_dir.h"

using namespace polsarpro_test;
using qor_import_test::Meta;

namespace {

// Drives the PolSARpro recognisers and the importer against small band files written into a
// temporary folder. The element lists give the order in which imported bands are expected, and an
// element's place in its list sets the values checked later: band b holds 100 * b + 10 * line +
// sample. The helpers matrix and decomposition turn the recognisers' C strings into Outcome values
// that a table of cases can compare, while band reads one band back from the written image.
// Imports that must be refused end the process, so they run in death tests through import_dying.
const std::vector<std::string> kT3 = {"T11", "T12_real", "T12_imag", "T13_real", "T13_imag",
                                      "T22", "T23_real", "T23_imag", "T33"};
// The position matters as well as the name: C22 stands at index 3, so its first sample is expected
// to be 300 after the import.
const std::vector<std::string> kC2 = {"C11", "C12_real", "C12_imag", "C22"};

// Owns its strings, so a result can still be compared after the recogniser's C strings are freed.
// A null name is stored as "-" and an empty name as "", which keeps the two apart; a null message
// and an empty one look the same here.
struct Outcome {
  int result;
  std::string name;    // matrix or display name ("-" when not set)
  std::string message; // "" when null
};

// Copies the text and then frees it, so the pointer must be null or owned by the caller; null
// gives the empty string. The pointer arrives by value, so the caller's variable keeps the old
// address and has to be reset before it is tested again.
std::string take(char *text) {
  std::string s = text ? text : "";
  FREE(text);
  return s;
}

// Both outputs start as null, so a recogniser that leaves one untouched can be told from one that
// sets it.
Outcome matrix(const std::string &path) {
  char *name = nullptr, *message = nullptr;
  const int r = isPolsarproMatrix(path.c_str(), &name, &message);
  // The null test on the name comes before take, because take turns null into "" and the "-" mark
  // would be lost.
  return {r, name ? take(name) : "-", take(message)};
}

// The decomposition counterpart of matrix, with the same "-" for a name left null, so both kinds
// of case table read alike.
Outcome decomposition(const std::string &path) {
  char *name = nullptr, *message = nullptr;
  const int r = isPolsarproDecomposition(path.c_str(), &name, &message);
  return {r, name ? take(name) : "-", take(message)};
}

// T3 and t3 are two folders here, so the test relies on a file system that tells upper from lower
// case. The name reported is the folder's own spelling.
TEST(PolsarproRecognise, MatrixDirectoriesByDirectoryOrFileInside) {
  qor_test::TempDir dir;
  write_bands(dir / "T3", kT3);
  write_bands(dir / "t3", kT3);
  write_bands(dir / "C2", {"C11", "C12_real", "C12_imag"}); // C22 missing
  write_bands(dir / "X9", kC2);
  write_bands(dir / "C2_VVVH", kC2); // a complete C2 matrix in a folder named otherwise

  // An incomplete C2 leaves the name unset, while a complete matrix in a folder with another name
  // reports that folder together with result 0. A path to a file is judged by the folder around
  // it: C2_VVVH/C11.bin is refused for C2_VVVH although C11 is a proper element.
  struct Case {
    std::string path;
    Outcome want;
  } cases[] = {
      {dir / "T3", {1, "T3", ""}},
      {dir / "T3/", {1, "T3", ""}},
      {dir / "T3/T11.bin", {1, "T3", ""}},
      {dir / "t3", {1, "t3", ""}},
      {dir / "C2",
       {0, "-", "Data file (" + (dir / "C2/C22.bin") + ") of C2 matrix element missing."}},
      {dir / "X9",
       {0, "X9",
        "Matrix does not exist: the folder (X9) must be named after its matrix (C2, C3, C4, T3 "
        "or T4)."}},
      {dir / "C2_VVVH/C11.bin",
       {0, "C2_VVVH",
        "Matrix does not exist: the folder (C2_VVVH) must be named after its matrix (C2, C3, C4, "
        "T3 or T4)."}},
  };
  for (const Case &c : cases) {
    const Outcome got = matrix(c.path);
    EXPECT_EQ(got.result, c.want.result) << c.path;
    EXPECT_EQ(got.name, c.want.name) << c.path;
    EXPECT_EQ(got.message, c.want.message) << c.path;
  }

  // This has to follow the table, whose first rows need a complete T3. The data file T33.bin stays
  // in place, so the message must name the missing header and not the data.
  std::filesystem::remove(dir / "T3/T33.bin.hdr");
  EXPECT_EQ(matrix(dir / "T3").message,
            "Header file (" + (dir / "T3/T33.bin.hdr") + ") of T3 matrix element missing.");

  // An empty path gives 0 without a name or a message, so a caller can't count on a text after
  // every refusal.
  char *name = nullptr, *message = nullptr;
  EXPECT_EQ(isPolsarproMatrix("", &name, &message), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(message, nullptr);
}

// A decomposition is found from the name of one component, and then its sibling files in the same
// folder are checked. Yamaguchi4 and Krogager are left one component short on purpose, and nothing
// of VanZyl3 is written.
TEST(PolsarproRecognise, DecompositionsByComponentName) {
  qor_test::TempDir dir;
  write_bands(dir.path().string(),
              {"Freeman_Dbl", "Freeman_Odd", "Freeman_Vol", "Freeman2_Ground", "Freeman2_Vol",
               "TSVM_alpha_s1", "TSVM_alpha_s2", "TSVM_alpha_s3", "TSVM_alpha_s", "TSVM_phi_s",
               "TSVM_tau_m", "TSVM_psi", "TSVM_x", "Yamaguchi4_Dbl", "Yamaguchi4_Odd",
               "Yamaguchi4_Vol", "Krogager_Kd", "Krogager_Kh"});
  // The name is set as soon as the file name is recognised, even when the result is 0. So
  // tsvm_ALPHA_s2.bin still yields "Touzi alpha_s", though no file of that spelling exists. A file
  // name that fits no decomposition, such as entropy.bin, yields an empty name and not a null one,
  // hence "" where the matrix table has "-".
  struct Case {
    std::string file;
    Outcome want;
  } cases[] = {
      {"Freeman_Vol.bin", {1, "Freeman 3", ""}},
      {"Freeman2_Vol.bin", {1, "Freeman 2", ""}},
      {"TSVM_alpha_s2.bin", {1, "Touzi alpha_s", ""}},
      {"tsvm_ALPHA_s2.bin",
       {0, "Touzi alpha_s", "Decomposition file (tsvm_ALPHA_s2.bin) does not exist."}},
      {"TSVM_x.bin", {1, "Touzi 4 components", ""}},
      {"Yamaguchi4_Vol.bin",
       {0, "Yamaguchi 4", "Data file (Yamaguchi4_Hlx.bin) of Yamaguchi 4 decomposition missing."}},
      {"Krogager_Kd.bin",
       {0, "Krogager", "Data file (Krogager_Ks.bin) of Krogager decomposition missing."}},
      {"VanZyl3_Vol.bin", {0, "Van Zyl 3", "Decomposition file (VanZyl3_Vol.bin) does not exist."}},
      {"entropy.bin", {0, "", "Decomposition file does not exist."}},
  };
  for (const Case &c : cases) {
    const Outcome got = decomposition(dir / c.file);
    EXPECT_EQ(got.result, c.want.result) << c.file;
    EXPECT_EQ(got.name, c.want.name) << c.file;
    EXPECT_EQ(got.message, c.want.message) << c.file;
  }
  // Removed after the loop because the Freeman 3 row needs all three headers. The question is
  // asked about Freeman_Vol, yet the message names Freeman_Odd, which shows that the siblings'
  // headers are checked too.
  std::filesystem::remove(dir / "Freeman_Odd.bin.hdr");
  EXPECT_EQ(decomposition(dir / "Freeman_Vol.bin").message,
            "Header file (Freeman_Odd.bin.hdr) of Freeman 3 decomposition missing.");
}

// Three situations share one folder: wishart is complete, entropy loses its header, and slant has
// a header without geocoding.
TEST(PolsarproRecognise, SegmentationsParametersAndGeocoding) {
  qor_test::TempDir dir;
  write_bands(dir.path().string(), {"wishart", "entropy"});
  write_band(dir / "slant.bin", {.geocoded = false}, [](int, int) { return 1.0f; });
  std::filesystem::remove(dir / "entropy.bin.hdr");
  // One variable serves all the calls. Success must leave it null, which the check after the first
  // call relies on.
  char *message = nullptr;
  EXPECT_EQ(isPolsarproSegmentation((dir / "wishart.bin").c_str(), &message), 1);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(isPolsarproParameter((dir / "entropy.bin").c_str(), &message), 0);
  EXPECT_EQ(take(message), "PolSARPro metadata file (entropy.bin.hdr) for parameter missing.");
  EXPECT_EQ(isPolsarproSegmentation((dir / "none.bin").c_str(), &message), 0);
  EXPECT_EQ(take(message), "PolSARPro data file for segmentation missing.");
  // take has freed the last text but can't clear this variable, so without the reset the null
  // check below would look at a stale address.
  message = nullptr;
  EXPECT_EQ(isPolsarproParameter(nullptr, &message), 0);
  EXPECT_EQ(message, nullptr);

  // Both files have a header, so the answer comes from what the header says and not from whether
  // it exists.
  EXPECT_EQ(isGeocoded((dir / "wishart.bin").c_str()), 1);
  EXPECT_EQ(isGeocoded((dir / "slant.bin").c_str()), 0);
}

// The bands of an imported product, big-endian floats.
std::vector<float> band(const std::string &out, const meta_parameters *meta, int b) {
  // Widening one factor before the multiplication makes the product a size_t, so a large image
  // doesn't overflow int.
  const size_t n = static_cast<size_t>(meta->general->line_count) * meta->general->sample_count;
  // The bands lie one after the other in the image, so band b starts b * n samples in. With 3
  // lines of 4 samples, n is 12 and band 3 covers samples 36 to 47.
  return import_test::read_be_floats(out + ".img", b * n, n);
}

// Codes 7, 11 and 12 lie between known formats and 0, 15 and -1 lie outside them; these six must
// all give "UNKNOWN" and not a null pointer, which a caller could not print.
TEST(PolsarproRecognise, InputFormatNames) {
  const std::vector<std::pair<int, const char *>> kCases = {
      {1, "STF"},        {2, "CEOS"},         {3, "GENERIC GEOTIFF"}, {4, "BIL"},
      {5, "GRIDFLOAT"},  {6, "AIRSAR"},       {7, "UNKNOWN"},         {8, "VP"},
      {9, "JAXA_L0"},    {10, "ALOS_MOSAIC"}, {11, "UNKNOWN"},        {12, "UNKNOWN"},
      {13, "POLSARPRO"}, {14, "GAMMA"},       {0, "UNKNOWN"},         {15, "UNKNOWN"},
      {-1, "UNKNOWN"}};
  for (const auto &[code, name] : kCases)
    EXPECT_STREQ(input_format_to_str(code), name) << code;
}

// The keyword is given in lower case here and in upper case in the other tests, so both spellings
// must select the matrix import.
TEST(PolsarproImport, GeocodedMatrixKeepsElementOrderAndValues) {
  qor_test::TempDir dir;
  write_bands(dir / "C2", kC2);
  const std::string out = dir / "out";
  import_polsarpro((dir / "C2").c_str(), nullptr, nullptr, "polarimetric_matrix", 0, out.c_str());
  Meta meta(meta_read(out.c_str()));
  EXPECT_EQ(meta->general->band_count, 4);
  EXPECT_STREQ(meta->general->bands, "C11,C12_real,C12_imag,C22");
  EXPECT_EQ(meta->general->image_data_type, POLARIMETRIC_C2_MATRIX);
  EXPECT_EQ(meta->general->data_type, REAL32);
  // Fatal on purpose, since the next line reads through this pointer.
  ASSERT_NE(meta->projection, nullptr);
  EXPECT_EQ(meta->projection->type, UNIVERSAL_TRANSVERSE_MERCATOR);
  // Four bands of 12 samples at 4 bytes each make 192 bytes, so a surplus band or line would show
  // here even if the samples below were right.
  EXPECT_EQ(std::filesystem::file_size(out + ".img"), 4u * 12 * 4);
  for (int b = 0; b < 4; ++b) {
    const std::vector<float> v = band(out, meta.get(), b);
    ASSERT_EQ(v.size(), 12u);
    // The first and last sample of each band tell both a swapped band and a shifted one: band 2
    // must run from 200 to 223.
    EXPECT_EQ(v[0], 100.0f * b);
    EXPECT_EQ(v[11], 100.0f * b + 23.0f); // line 2, sample 3
  }
}

// Each Freeman band covers one side of the conversion to decibels: Dbl runs from -1 to 2 along a
// line, Odd is a power of ten that grows by line, and Vol is constant.
TEST(PolsarproImport, DecompositionInDecibelsAndOneBandKinds) {
  qor_test::TempDir dir;
  const Grid g;
  write_band(dir / "Freeman_Dbl.bin", g, [](int x, int) { return x - 1.0f; });
  write_band(dir / "Freeman_Odd.bin", g, [](int, int y) { return std::pow(10.0f, y); });
  write_band(dir / "Freeman_Vol.bin", g, [](int, int) { return 2.0f; });
  const std::string out = dir / "dec";
  // The input is named without its .bin extension and the ancillary file is an empty string, which
  // must count as no ancillary file just as null does.
  import_polsarpro((dir / "Freeman_Vol").c_str(), "", nullptr, "POLARIMETRIC_DECOMPOSITION", 1,
                   out.c_str());
  Meta meta(meta_read(out.c_str()));
  EXPECT_STREQ(meta->general->bands, "Freeman_Dbl,Freeman_Odd,Freeman_Vol");
  EXPECT_EQ(meta->general->image_data_type, POLARIMETRIC_DECOMPOSITION);
  const std::vector<float> dbl = band(out, meta.get(), 0), odd = band(out, meta.get(), 1);
  // Zero and negative power have no logarithm, so both are expected at the fixed value -150.
  // Sample 2 holds 1, whose logarithm is 0.
  EXPECT_FLOAT_EQ(dbl[0], -150.0f); // -1: negative
  EXPECT_FLOAT_EQ(dbl[1], -150.0f); // 0
  EXPECT_FLOAT_EQ(dbl[2], 0.0f);
  EXPECT_FLOAT_EQ(odd[8], 20.0f);
  EXPECT_NEAR(band(out, meta.get(), 2)[5], 3.0103f, 1e-4);

  // The decibel flag is for decompositions only; one-band kinds keep values.
  struct Case {
    // The keyword passed to the importer. AMPLITUDE_IMAGE is expected as the general
    // POLARIMETRIC_IMAGE type, as is ALPHA in the radar geometry test.
    const char *keyword;
    image_data_type_t type;
    const char *bands;
  } cases[] = {{"POLARIMETRIC_SEGMENTATION", POLARIMETRIC_SEGMENTATION, "POLSARPRO"},
               {"POLARIMETRIC_PARAMETER", POLARIMETRIC_PARAMETER, "POLSARPRO"},
               {"AMPLITUDE_IMAGE", POLARIMETRIC_IMAGE, "???"}};
  // The values are zero or negative, so a conversion to decibels by mistake would turn them into
  // the floor value and be noticed.
  write_band(dir / "wishart.bin", g, [](int x, int) { return -1.0f * x; });
  for (const Case &c : cases) {
    // The same output name is used again in each round, so the metadata and the samples must be
    // read before the next import replaces them.
    import_polsarpro((dir / "wishart.bin").c_str(), nullptr, "", c.keyword, 1, out.c_str());
    Meta one(meta_read(out.c_str()));
    EXPECT_EQ(one->general->image_data_type, c.type) << c.keyword;
    EXPECT_EQ(one->general->band_count, 1) << c.keyword;
    EXPECT_STREQ(one->general->bands, c.bands) << c.keyword;
    EXPECT_EQ(band(out, one.get(), 0)[3], -3.0f) << c.keyword;
  }
}

// Runs inside the child process of a death test. EXPECT_EXIT matches its pattern against standard
// error alone, so standard output is joined to it first.
void import_dying(const std::string &in, const char *ancillary, const char *keyword,
                  const std::string &out) {
  // Flushing first sends text buffered before the redirection to the old standard output;
  // otherwise it would end up in the output that is matched.
  fflush(stdout);
  dup2(2, 1);
  import_polsarpro(in.c_str(), ancillary, nullptr, keyword, 0, out.c_str());
  // An import that returns ends the child with status 0, which fails the check for status 1.
  exit(0);
}

// The files are shared by all the death tests. Each import runs in a child process, so its exit
// leaves this process and its temporary folder intact for the next check.
TEST(PolsarproImport, Refusals) {
  qor_test::TempDir dir;
  // ENVI data type 6 is a complex type, which has no place in a band of plain floats.
  write_band(dir / "complex.bin", {.envi_data_type = 6}, [](int, int) { return 0.0f; });
  write_band(dir / "slant.bin", {.geocoded = false}, [](int, int) { return 1.0f; });
  qor_import_test::write_text(dir / "leader.txt", "not a product\n");
  write_bands(dir.path().string(), {"entropy"});
  const std::string out = dir / "out";
  EXPECT_EXIT(import_dying(dir / "complex.bin", nullptr, "POLARIMETRIC_PARAMETER", out),
              testing::ExitedWithCode(1), "ENVI data type 6");
  EXPECT_EXIT(import_dying(dir / "slant.bin", nullptr, "POLARIMETRIC_PARAMETER", out),
              testing::ExitedWithCode(1), "Please add ancillary files to the PolSARpro input");
  // The patterns are regular expressions, so the literal parentheses are escaped and .* stands for
  // the temporary folder in front of leader.txt.
  EXPECT_EXIT(
      import_dying(dir / "slant.bin", (dir / "leader.txt").c_str(), "POLARIMETRIC_PARAMETER", out),
      testing::ExitedWithCode(1),
      "Ancillary file is in an unsupported format \\(required\\):\n.*leader.txt");
  // entropy.bin exists and is a good parameter file. It is refused here because its name belongs
  // to no decomposition.
  EXPECT_EXIT(import_dying(dir / "entropy.bin", nullptr, "POLARIMETRIC_DECOMPOSITION", out),
              testing::ExitedWithCode(1), "Decomposition file does not exist.");
  // No T3 folder has been written in this test, so the plain text without a folder name is
  // expected.
  EXPECT_EXIT(import_dying(dir / "T3", nullptr, "POLARIMETRIC_MATRIX", out),
              testing::ExitedWithCode(1), "Matrix does not exist.");
  // The elements are complete, so the folder's name is the one thing left to refuse.
  write_bands(dir / "C2_VVVH", kC2);
  EXPECT_EXIT(import_dying(dir / "C2_VVVH", nullptr, "POLARIMETRIC_MATRIX", out),
              testing::ExitedWithCode(1),
              "the folder \\(C2_VVVH\\) must be named after its matrix \\(C2, C3, C4, T3 or T4\\)");
  EXPECT_EXIT(import_dying(dir / "none.bin", nullptr, "POLARIMETRIC_SEGMENTATION", out),
              testing::ExitedWithCode(1), "PolSARPro data file for segmentation missing.");
}

} // namespace

#include "ceos_import_fixture.h"

namespace {

// Data in the radar geometry of a CEOS product: the product's amplitude is
// band 1 and gives the geometry; the PolSARpro band follows it.
TEST(PolsarproImport, RadarGeometryBehindCeosAmplitude) {
  // The scene is 6 lines of 40 samples, written as a leader (.L) and a data file (.D) with the
  // same stem.
  qor_test::TempDir dir;
  const std::string scene = dir / "scene";
  ceos_import_test::DataLayout d;
  d.lines = 6;
  d.samples = 40;
  CeosFileWriter w;
  ceos_fixture::add_descriptor(w);
  ceos_fixture::add_dssr(w, "ESRIN", "ERS-2", "SAR PRECISION IMAGE")
      .A(36, 32, "E2_12345_STD_F_XXX2655")
      .A(100, 16, "DESCENDING")
      .F(1766, 16, 5.5)
      .A(1814, 24, "15-MAR-1996 09:59:58.000");
  ceos_fixture::add_ppdr(w);
  w.add(12288, 200).F(662, 16, 944000.0).F(740, 16, 1.5);
  w.write(scene + ".L");
  ceos_import_test::write_data(scene + ".D", d, 11);
  // The leader is read ahead of the import to learn the look count, because the size of the
  // PolSARpro band has to be derived from it.
  Meta ancillary(meta_read((scene + ".L").c_str()));
  const int looks = ancillary->sar->azimuth_look_count;
  // The count is a divisor just below, so a zero must stop the test here. The integer division is
  // kept at 1 or more: 3 looks give 6 / 3 = 2 lines, while 8 looks would give 0 and are raised to
  // 1.
  ASSERT_GT(looks, 0);

  // PolSARpro data multilooked by the look count in azimuth.
  const Grid g{40, 6 / looks > 0 ? 6 / looks : 1, false};
  // A base of 1000 keeps the written samples well away from the zeros that fill the rest of the
  // band.
  write_band(dir / "alpha.bin", g, [](int x, int y) { return 1000.0f + 10 * y + x; });
  const std::string out = dir / "out";
  import_polsarpro((dir / "alpha.bin").c_str(), (scene + ".L").c_str(), nullptr, "ALPHA", 0,
                   out.c_str());
  Meta meta(meta_read(out.c_str()));
  EXPECT_EQ(meta->general->band_count, 2);
  EXPECT_STREQ(meta->general->bands, "AMP,POLSARPRO");
  EXPECT_EQ(meta->general->image_data_type, POLARIMETRIC_IMAGE);
  ASSERT_NE(meta->sar, nullptr);
  const int lines = meta->general->line_count, samples = meta->general->sample_count;
  // Index 1, because the amplitude takes index 0.
  const std::vector<float> polsarpro = band(out, meta.get(), 1);
  ASSERT_EQ(polsarpro.size(), static_cast<size_t>(lines) * samples);
  // Two full bands of 4-byte samples: the PolSARpro band takes as much room as the amplitude even
  // though it has fewer lines of data.
  EXPECT_EQ(std::filesystem::file_size(out + ".img"), 2u * lines * samples * 4);
  EXPECT_EQ(samples, 40);
  EXPECT_EQ(polsarpro[0], 1000.0f);
  EXPECT_EQ(polsarpro[39], 1039.0f);
  // The amplitude of a detected product is scaled by its look count in
  // azimuth, so it has more lines than the PolSARpro data; those lines of
  // the PolSARpro band stay 0 and the band keeps its place in the file.
  ASSERT_GT(lines, g.lines);
  EXPECT_EQ(polsarpro[static_cast<size_t>(g.lines) * samples], 0.0f);
  EXPECT_EQ(polsarpro.back(), 0.0f);
}

} // namespace

namespace {

// Builds one annotation line with the key padded to 40 columns: mlcHHHH has 7 characters and gets
// 33 blanks. A key longer than 40 would be cut by the resize, so keys must stay shorter.
std::string annotation_key(const std::string &k, const std::string &v) {
  std::string line = k;
  line.resize(40, ' ');
  return line + "(&)             = " + v + "\n";
}

// A T3 matrix in the radar geometry of a 2 x 3 UAVSAR MLC product: the
// product's amplitude (the square root of its HHHH power) is band 1, the
// nine matrix elements follow.
TEST(PolsarproImport, RadarGeometryMatrixBehindUavsarAmplitude) {
  // The annotation comes from the shared test data and has its row and column counts of 3300 cut
  // to 2 and 3, so that tiny image files match it.
  qor_test::TempDir dir;
  std::string a = qor_import_test::read_file(std::string(QOR_TEST_DATA_DIR) + "/uavsar/polsar.ann");
  for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
           {"= 3300\nmlc_pwr.set_cols", "= 2\nmlc_pwr.set_cols"},
           {"mlc_pwr.set_cols                        (pixels)        = 3300",
            "mlc_pwr.set_cols                        (pixels)        = 3"}}) {
    // The first pattern reaches into the following set_cols line so that it finds the right 3300.
    // Its replacement puts that key back, which the second pattern needs in order to match.
    const size_t at = a.find(from);
    // A changed annotation text must stop the test here, since replace with npos as its position
    // would throw.
    ASSERT_NE(at, std::string::npos) << from;
    a.replace(at, from.size(), to);
  }
  a += "; Products of uavsar.jpl.nasa.gov\n";
  // 3 samples, 2 lines and no geocoding, the same size as the edited annotation declares.
  const Grid g{3, 2, false};
  for (const char *p : {"HHHH", "HVHV", "VVVV", "HHHV", "HHVV", "HVVV"}) {
    a += annotation_key(std::string("mlc") + p, std::string("s_") + p + ".mlc");
    // The name holds two channels of two letters. Equal channels give a real power, as in HVHV;
    // different ones give a complex product, as in HHHV, where the second letter H differs from
    // the fourth letter V.
    const bool complex = p[1] != p[3] || p[0] != p[2];
    std::vector<float> v;
    for (int i = 0; i < 6; ++i) {
      // Four times a square has a whole root, 2 * (i + 1), so the expected amplitude needs no
      // rounding. The complex files get a zero imaginary part after each value.
      v.push_back(4.0f * (i + 1) * (i + 1));
      if (complex)
        v.push_back(0.0f);
    }
    qor_import_test::write_floats(dir / (std::string("s_") + p + ".mlc"), v, false);
  }
  const std::string ann = dir / "scene.ann";
  qor_import_test::write_text(ann, a);
  write_bands(dir / "T3", kT3, g);

  const std::string out = dir / "out";
  import_polsarpro((dir / "T3").c_str(), ann.c_str(), nullptr, "POLARIMETRIC_MATRIX", 0,
                   out.c_str());
  Meta meta(meta_read(out.c_str()));
  EXPECT_EQ(meta->general->band_count, 10);
  EXPECT_EQ(std::string(meta->general->bands),
            "AMP,T11,T12_real,T12_imag,T13_real,T13_imag,T22,T23_real,T23_imag,T33");
  EXPECT_EQ(meta->general->image_data_type, POLARIMETRIC_T3_MATRIX);
  EXPECT_EQ(meta->general->line_count, 2);
  EXPECT_EQ(meta->general->sample_count, 3);
  ASSERT_NE(meta->sar, nullptr);
  // The matrix has as many lines as the product, 2, and the metadata must not be marked as
  // multilooked.
  EXPECT_EQ(meta->sar->multilook, 0);
  const std::vector<float> amp = band(out, meta.get(), 0);
  ASSERT_EQ(amp.size(), 6u);
  EXPECT_FLOAT_EQ(amp[5], 12.0f); // sqrt(4 * 36)
  // T33 is index 8 in kT3 and moves to band 9 behind the amplitude. Its values keep the base of
  // its own index, 800.
  const std::vector<float> t33 = band(out, meta.get(), 9);
  ASSERT_EQ(t33.size(), 6u);
  EXPECT_EQ(t33[0], 800.0f);
  EXPECT_EQ(t33[5], 812.0f); // line 1, sample 2
}

} // namespace
