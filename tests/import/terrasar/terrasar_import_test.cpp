// TerraSAR-X products built from the formats' layouts: the level-1
// annotation with its image data entries, COSAR files written byte by byte
// and detected GeoTIFF layers written by GDAL.

#include "import_sar.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base_util_child.h"
#include "import_fixtures.h"
#include "sar_geometry.h"
#include "test_temp_dir.h"

using namespace qor_import_test;

namespace {

// Writes v with its most significant byte first. The cast to unsigned keeps the shifts well
// defined for negative values; 100000 (0x000186a0) becomes the bytes 00 01 86 a0. The string must
// already reach at + 3, since nothing here grows it.
void put32(std::string &s, std::size_t at, int32_t v) {
  for (int b = 0; b < 4; ++b)
    s[at + b] = static_cast<char>((static_cast<uint32_t>(v) >> (24 - 8 * b)) & 0xff);
}
// Keeps the low 16 bits of v, high byte first, so negative samples come out in two's complement:
// -49 is stored as ff cf. Larger values would lose their upper bits, so the sample formulas have
// to stay within 16 bits.
void put16(std::string &s, std::size_t at, int v) {
  s[at] = static_cast<char>((v >> 8) & 0xff);
  s[at + 1] = static_cast<char>(v & 0xff);
}

// A COSAR burst of rs range and as azimuth samples. Sample (a, s) (both from
// 1) holds I = 100 a + s + seed and Q = -(10 s) + a; first/last valid range
// samples per data line and valid azimuth samples per range sample as given.
struct CosarSpec {
  int rs = 5, as = 3, seed = 0;
  // Entry a - 1 belongs to line a. Left empty, samples 1 to rs are valid on every line; once
  // filled, it needs an entry for each of the as lines, because cosar() indexes it unchecked.
  std::vector<std::pair<int, int>> valid_range; // per azimuth line
  // The two vectors are looked at separately: an empty first_az stands for 1, an empty last_az for
  // as. A filled one needs rs entries.
  std::vector<int> first_az, last_az;           // per range sample
};

// Called by cosar() to fill the file and by the test to work out the expected pixels, so both
// follow one formula. For a = 2, s = 3 and seed 7 it gives 210.
int sample_i(const CosarSpec &c, int a, int s) {
  return 100 * a + s + c.seed;
}
int sample_q(int a, int s) {
  return -10 * s + a;
}

// Builds as + 4 lines of equal length: a header line, a line left zero, two lines of azimuth
// limits, then the data lines. The default burst of 5 x 3 samples has 7 lines of 28 bytes, 196
// bytes in all.
std::string cosar(const CosarSpec &c) {
  const int b = 8 + 4 * c.rs, tnl = c.as + 4;
  std::string f(static_cast<std::size_t>(b) * tnl, '\0');
  // Total size, line length and line count must agree with the string allocated above;
  // RefusedProducts breaks that agreement on purpose. With 5 samples the eight values take 32
  // bytes, 4 more than a line, but the last one is zero and falls on the zero line.
  const int head[8] = {b * tnl, 1, c.rs, c.as, 1, b, tnl, 0};
  for (int i = 0; i < 8; ++i)
    put32(f, 4 * i, head[i]);
  for (int s = 1; s <= c.rs; ++s) {
    // The limits of range sample s stand in the same column as its data, so the first one lies 8
    // bytes into the line (4 + 4 * 1).
    put32(f, 2 * b + 4 + 4 * s, c.first_az.empty() ? 1 : c.first_az[s - 1]);
    put32(f, 3 * b + 4 + 4 * s, c.last_az.empty() ? c.as : c.last_az[s - 1]);
  }
  for (int a = 1; a <= c.as; ++a) {
    const std::size_t line = static_cast<std::size_t>(a + 3) * b;
    const auto v = c.valid_range.empty() ? std::make_pair(1, c.rs) : c.valid_range[a - 1];
    put32(f, line, v.first);
    put32(f, line + 4, v.second);
    for (int s = 1; s <= c.rs; ++s) {
      put16(f, line + 4 + 4 * s, sample_i(c, a, s));
      put16(f, line + 6 + 4 * s, sample_q(a, s));
    }
  }
  return f;
}

std::string read_fixture() {
  return read_file(std::string(QOR_TEST_DATA_DIR) + "/terrasar/TSX1_SSC_scene.xml");
}

// Replaces the first match and leaves later ones alone. A text that is not found fails the test
// but returns s unchanged, so a fixture that no longer fits is reported with the text that was
// looked for.
std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    s.replace(at, from.size(), to);
  return s;
}

struct Layer {
  std::string pol, path, file;
  long size;
  int index;
};

// Turns the fixture into the annotation of the given layers. Sizes, paths and indices are taken as
// they come, which lets the tests describe products that contradict their files.
std::string annotation(const std::vector<Layer> &layers, const std::string &type,
                       const std::string &format, const std::string &direction, int rows = 3000,
                       int cols = 2000) {
  std::string entries;
  for (const Layer &l : layers)
    entries += "<imageData layerIndex=\"" + std::to_string(l.index) + "\"><polLayer>" + l.pol +
               "</polLayer><file><location><path>" + l.path + "</path><filename>" + l.file +
               "</filename></location><size>" + std::to_string(l.size) +
               "</size></file></imageData>";
  std::string x = read_fixture();
  // The entries keep the order of the list, whatever their index says. The layer count below
  // follows the list too, so an empty list gives numberOfLayers 0.
  x = replace_all(x, "</browseImage>", "</browseImage>" + entries);
  x = replace_all(x, "<numberOfLayers>2<",
                  "<numberOfLayers>" + std::to_string(layers.size()) + "<");
  // The search texts quote the fixture's present values together with their tags, so that the same
  // value in another element is not hit. Changing these values in the fixture means changing them
  // here.
  x = replace_all(x, "<imageDataType>COMPLEX<", "<imageDataType>" + type + "<");
  x = replace_all(x, "<imageDataFormat>COSAR<", "<imageDataFormat>" + format + "<");
  x = replace_all(x, "DESCENDING", direction);
  x = replace_all(x, "<numberOfRows>3000<", "<numberOfRows>" + std::to_string(rows) + "<");
  x = replace_all(x, "<numberOfColumns>2000<", "<numberOfColumns>" + std::to_string(cols) + "<");
  return x;
}

class Terrasar : public testing::Test {
protected:
  // Has to stay the first member: members are initialised in the order of declaration, and xml and
  // out are built from it.
  qor_test::TempDir dir;
  std::string xml = dir / "scene.xml";
  std::string out = dir / "out";

  void SetUp() override { std::filesystem::create_directory(dir / "IMAGEDATA"); }

  // Returns what the import printed. It suits imports that come back; a refused product ends the
  // process, so those cases run the import inside EXPECT_EXIT.
  std::string run(radiometry_t r, int amp_only, const std::string &input) {
    testing::internal::CaptureStdout();
    import_terrasar(input.c_str(), r, out.c_str(), amp_only);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Terrasar, ComplexLayersBecomeAmplitudeAndPhase) {
  // HH: range samples 2..4 valid on every line, azimuth 2..3 valid in them
  // (range sample 5 would allow line 1 but is not valid on every line).
  CosarSpec hh;
  // The samples common to 1..5, 2..5 and 1..4 are 2..4, hence the sample count of 3 below.
  hh.valid_range = {{1, 5}, {2, 5}, {1, 4}};
  hh.first_az = {1, 2, 1, 1, 1};
  hh.last_az = {3, 3, 3, 3, 2};
  CosarSpec vv = hh;
  vv.seed = 7;
  const std::string hh_bytes = cosar(hh), vv_bytes = cosar(vv);
  write_text(dir / "IMAGEDATA/IMAGE_HH.cos", hh_bytes);
  write_text(dir / "IMAGEDATA/IMAGE_VV.cos", vv_bytes);
  // The size given for VV is wrong on purpose, that of HH is right. The mismatch must be printed
  // for VV alone and must not stop the import.
  write_text(xml, annotation({{"HH", "IMAGEDATA", "IMAGE_HH.cos", long(hh_bytes.size()), 1},
                              {"VV", "IMAGEDATA", "IMAGE_VV.cos", 12345, 2}},
                             "COMPLEX", "COSAR", "DESCENDING"));
  // The name without ".xml" finds the annotation.
  const std::string printed = run(r_SIGMA_DB, 0, dir / "scene");
  EXPECT_NE(printed.find("   ImageDataType: COMPLEX, imageDataFormat: COSAR\n"), std::string::npos);
  EXPECT_NE(printed.find("   Radiometry: calibrated sigma (decibel)\n"), std::string::npos);
  EXPECT_NE(printed.find("Size of data file (" + dir / "IMAGEDATA/IMAGE_VV.cos" +
                         ") differ from metadata!"),
            std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("IMAGE_HH.cos) differ"), std::string::npos);

  Meta meta(meta_read((out + ".meta").c_str()));
  EXPECT_EQ(meta->general->band_count, 4);
  EXPECT_STREQ(meta->general->bands, "AMP-HH,PHASE-HH,AMP-VV,PHASE-VV");
  EXPECT_EQ(meta->general->line_count, 2);
  EXPECT_EQ(meta->general->sample_count, 3);
  // Complex layers stay amplitude and phase, and the record says so.
  EXPECT_NE(meta->general->image_data_type, SIGMA_IMAGE);
  ASSERT_NE(meta->calibration, nullptr);

  // Bands follow one another as whole planes of 2 x 3 pixels, so band k starts at k * 6.
  const std::vector<float> img = read_be_floats(out + ".img");
  ASSERT_EQ(img.size(), 4u * 2 * 3);
  for (int layer = 0; layer < 2; ++layer) {
    const CosarSpec &c = layer ? vv : hh;
    for (int line = 0; line < 2; ++line)
      for (int s = 0; s < 3; ++s) {
        const double i = sample_i(c, line + 2, s + 2), q = sample_q(line + 2, s + 2);
        const std::size_t at = static_cast<std::size_t>(line) * 3 + s;
        EXPECT_FLOAT_EQ(img[(2 * layer) * 6 + at], static_cast<float>(std::hypot(i, q)));
        EXPECT_FLOAT_EQ(img[(2 * layer + 1) * 6 + at], static_cast<float>(std::atan2(q, i)));
      }
  }

  // Amplitude only: the first layer's amplitude as "AMP".
  run(r_AMP, 1, xml);
  Meta amp(meta_read((out + ".meta").c_str()));
  EXPECT_EQ(amp->general->band_count, 1);
  EXPECT_STREQ(amp->general->bands, "AMP");
  const std::vector<float> amp_img = read_be_floats(out + ".img");
  ASSERT_EQ(amp_img.size(), 6u);
  // The second run wrote over the same output, so the comparison uses the planes held in memory.
  // Exact equality also shows that asking for sigma did not scale the amplitude.
  EXPECT_EQ(amp_img, std::vector<float>(img.begin(), img.begin() + 6));
}

TEST_F(Terrasar, DetectedLayersCalibratedAndFlipped) {
  // A 4 x 3 unsigned 16-bit GeoTIFF written by GDAL.
  write_text(dir / "in.asc", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                             "1 2 3 4\n100 200 300 400\n1000 2000 65535 0\n");
  const qor_test::ChildResult g =
      qor_test::run_child({"/usr/bin/gdal_translate", "-q", "-of", "GTiff", "-ot", "UInt16",
                           dir / "in.asc", dir / "IMAGEDATA/IMAGE_HH.tif"});
  ASSERT_EQ(g.status, 0) << g.err;
  const long size = static_cast<long>(std::filesystem::file_size(dir / "IMAGEDATA/IMAGE_HH.tif"));
  // Rows and columns are set to those of the GeoTIFF, and the size is taken from the file, as GDAL
  // decides how long it gets.
  write_text(xml, annotation({{"HH", "IMAGEDATA", "IMAGE_HH.tif", size, 1}}, "DETECTED", "GEOTIFF",
                             "ASCENDING", 3, 4));
  // 65535 would turn negative if the samples were read as signed 16-bit values; 0 is the pixel
  // without signal.
  const float dn[3][4] = {{1, 2, 3, 4}, {100, 200, 300, 400}, {1000, 2000, 65535, 0}};

  run(r_AMP, 0, xml);
  std::vector<float> img = read_be_floats(out + ".img");
  ASSERT_EQ(img.size(), 12u);
  // Ascending: file row 0 is the last line.
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(img[(2 - r) * 4 + j], dn[r][j]);
  Meta meta(meta_read((out + ".meta").c_str()));
  EXPECT_STREQ(meta->general->bands, "HH");
  EXPECT_EQ(meta->general->band_count, 1);

  // beta0 = ks DN^2, sigma0 = beta0 sin(incidence), gamma0 = beta0 tan(incidence);
  // power, or decibels.
  const struct {
    radiometry_t r;
    image_data_type_t type;
    // Both values mean the same level: 10 * log10(0.0001) = -40.
    float no_data;
  } cases[] = {{r_SIGMA, SIGMA_IMAGE, 0.0001f}, {r_BETA, BETA_IMAGE, 0.0001f},
               {r_GAMMA, GAMMA_IMAGE, 0.0001f}, {r_SIGMA_DB, SIGMA_IMAGE, -40.0f},
               {r_BETA_DB, BETA_IMAGE, -40.0f}, {r_GAMMA_DB, GAMMA_IMAGE, -40.0f}};
  for (const auto &c : cases) {
    run(c.r, 0, xml);
    Meta cal(meta_read((out + ".meta").c_str()));
    EXPECT_EQ(cal->general->image_data_type, c.type);
    EXPECT_EQ(cal->general->no_data, c.no_data);
    img = read_be_floats(out + ".img");
    // Relies on the decibel enumerators coming after the power ones in radiometry_t.
    const bool db = c.r >= r_SIGMA_DB;
    for (int r = 0; r < 3; ++r)
      for (int j = 0; j < 4; ++j) {
        // A DN of 0 has no logarithm, so there is no decibel value to compare with.
        if (dn[r][j] == 0)
          continue;
        const double theta = meta_incid(cal.get(), r, j);
        // DN 100 gives 0.12, or about -9.2 dB. DN 1 gives about -49.2 dB, which is expected as it
        // is although it lies below the no-data value.
        const double beta = 1.2e-05 * dn[r][j] * dn[r][j];
        const double v = c.r == r_BETA || c.r == r_BETA_DB     ? beta
                         : c.r == r_SIGMA || c.r == r_SIGMA_DB ? beta * std::sin(theta)
                                                               : beta * std::tan(theta);
        // The powers run from about 1e-5 to 5e4, so their tolerance is relative, while decibels
        // get a fixed one.
        EXPECT_NEAR(img[(2 - r) * 4 + j], db ? 10 * std::log10(v) : v, db ? 1e-3 : 1e-5 * v)
            << c.r << ": " << r << "," << j;
      }
  }
}

TEST_F(Terrasar, RefusedProducts) {
  CosarSpec c;
  const std::string bytes = cosar(c);
  write_text(dir / "IMAGEDATA/IMAGE_HH.cos", bytes);
  // One byte is missing while the header still announces 7 lines of 28 bytes. The size in the
  // annotation differs as well, but that alone would bring just a warning.
  write_text(dir / "short.cos", bytes.substr(0, bytes.size() - 1));
  std::string lying = bytes;
  put32(lying, 8, 100000); // range samples beyond the line length
  write_text(dir / "IMAGEDATA/lying.cos", lying);
  const long n = static_cast<long>(bytes.size());
  struct Case {
    std::vector<Layer> layers;
    // A regular expression searched for in the child's standard error. The files named
    // elsewhere.cos are not created here, so the folder message shows that the location is checked
    // before the file's existence.
    const char *pattern;
  } cases[] = {
      {{{"HH", "IMAGEDATA", "IMAGE_HH.cos", n, 2}},
       "attribute: 2\n.*LayerIndex of imageData in metadata out of order!"},
      {{{"HH", "..", "elsewhere.cos", n, 1}}, "not inside the product folder"},
      {{{"HH", "/tmp", "elsewhere.cos", n, 1}}, "not inside the product folder"},
      {{{"HH", "IMAGEDATA", "missing.cos", n, 1}}, "Data file \\(.*missing.cos\\) does not exist!"},
      {{{"HH", ".", "short.cos", n, 1}}, "more lines than the file holds"},
      {{{"HH", "IMAGEDATA", "lying.cos", n, 1}}, "range lines too short for their samples"},
      {{}, "product .*scene\\.xml lists no image layers \\(numberOfLayers 0\\): it holds no "
           "image to import"},
  };
  for (const Case &k : cases) {
    write_text(xml, annotation(k.layers, "COMPLEX", "COSAR", "DESCENDING"));
    // EXPECT_EXIT matches standard error alone, so the child sends its standard output there too.
    // The flush comes first, so that text still buffered goes to the old output and not into the
    // matched text.
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          import_terrasar(xml.c_str(), r_AMP, out.c_str(), 0);
        },
        testing::ExitedWithCode(1), k.pattern);
  }
  // A second layer of another size.
  CosarSpec wide;
  // This file is valid taken alone; the refusal comes from comparing it with the first layer. Its
  // size in the annotation is also off, which again only warns.
  wide.rs = 6;
  write_text(dir / "IMAGEDATA/wide.cos", cosar(wide));
  write_text(xml, annotation({{"HH", "IMAGEDATA", "IMAGE_HH.cos", n, 1},
                              {"VV", "IMAGEDATA", "wide.cos", n, 2}},
                             "COMPLEX", "COSAR", "DESCENDING"));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_terrasar(xml.c_str(), r_AMP, out.c_str(), 0);
      },
      testing::ExitedWithCode(1),
      "holds 3 lines of 6 valid samples; the first layer holds 3 lines of 5");
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_terrasar((dir / "none").c_str(), r_AMP, out.c_str(), 0);
      },
      testing::ExitedWithCode(1), "Metadata file \\(.*none.xml\\) does not exist!");
  write_text(xml, annotation({{"HH", "IMAGEDATA", "IMAGE_HH.cos", n, 1}}, "DETECTED", "COSAR",
                             "DESCENDING"));
  // Leaves the format at COSAR and swaps in a type that is neither COMPLEX nor DETECTED, so the
  // pair matches no reader.
  write_text(xml, replace_all(read_file(xml), "<imageDataType>DETECTED<", "<imageDataType>MIXED<"));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_terrasar(xml.c_str(), r_AMP, out.c_str(), 0);
      },
      testing::ExitedWithCode(1),
      "Data type \\(MIXED\\) and data format \\(COSAR\\) currently not supported!");
}

} // namespace
