// ENVI export judged by GDAL, its refusals, and the PolSARpro folders,
// configuration texts and element files.

#include "formats_fixture.h"

#include <filesystem>

namespace fs = std::filesystem;
using namespace formats_test;
using export_test::gdal_json;
using export_test::gdal_pixel;
using qor_test::run_child;

namespace {

// Works on products named by a base name in a temporary directory that is built anew for each
// test. The record is written as base.meta and base.img, envi exports it as base_out.bsq, and the
// header is then looked for as base_out.hdr.
class Envi : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_envi_"};
  std::string in(const std::string &n) const { return tmp / n; }
  void envi(const std::string &base) {
    export_as_envi((base + ".meta").c_str(), (base + ".img").c_str(), (base + "_out.bsq").c_str());
  }
};

// Runs gdalsrsinfo with the output form asked for, here epsg or proj4. A failing exit status is
// recorded as a test failure, but the trimmed text is still returned, so the caller's own checks
// run as well.
std::string srs(const std::string &file, const char *form) {
  const auto r = run_child({"/usr/bin/gdalsrsinfo", "-o", form, file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string s = r.out;
  // The UTM test takes the text after the last newline, which would be empty if a trailing newline
  // stayed in place.
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  while (!s.empty() && (s.front() == '\n' || s.front() == ' '))
    s.erase(s.begin());
  return s;
}

TEST_F(Envi, PlainProductIsCopiedWithAHeaderGdalReads) {
  auto m = qor_test::make_record(3, 4, 2, REAL32, "HH,HV");
  // 3 lines x 4 samples x 2 bands take 24 values.
  qor_test::write_product(in("plain"), m.get(), std::vector<float>(24, 2.5f));
  envi(in("plain"));
  EXPECT_EQ(slurp(in("plain.img")), slurp(in("plain_out.bsq")));
  const std::string hdr = slurp(in("plain_out.hdr"));
  // In an ENVI header data type 4 is a 32-bit float and byte order 1 is big-endian. The samples
  // are copied byte for byte, so the header has to declare the order they already have in the
  // product.
  EXPECT_NE(hdr.find("data type = 4\n"), std::string::npos) << hdr;
  EXPECT_NE(hdr.find("byte order = 1\n"), std::string::npos);
  EXPECT_EQ(hdr.find("map info"), std::string::npos);
  // GDAL gives the size as columns then rows, so 3 lines of 4 samples read as [4, 3].
  EXPECT_EQ(gdal_json(in("plain_out.bsq"), "(d['size'], len(d['bands']))"), "([4, 3], 2)");
  EXPECT_EQ(gdal_pixel(in("plain_out.bsq"), 3, 2, 2), "2.5");
}

TEST_F(Envi, ByteProductsDeclareBytes) {
  auto m = qor_test::make_record(2, 2, 1, QOR_BYTE, "01");
  // 200 does not fit a signed byte, so reading it back at column 1, row 1 also shows that the
  // samples are taken as unsigned.
  qor_test::write_product(in("optical"), m.get(), {1, 2, 3, 200});
  envi(in("optical"));
  EXPECT_EQ(gdal_json(in("optical_out.bsq"), "d['bands'][0]['type']"), "Byte");
  EXPECT_EQ(gdal_pixel(in("optical_out.bsq"), 1, 1), "200");
}

TEST_F(Envi, MapProjectionsAsGdalReadsThem) {
  // UTM names its datum (an ENVI header without one reads as NAD27).
  auto utm = utm_record(5, 6);
  name_bands(utm.get(), 1, "AMP");
  write(in("utm"), utm.get());
  envi(in("utm"));
  // (GDAL names no ENVI UTM system, hence its doubt; the code is the last line.)
  const std::string epsg = srs(in("utm_out.bsq"), "epsg");
  // If the output is a single line, rfind returns npos, and adding 1 wraps it to 0, so the whole
  // text is compared.
  EXPECT_EQ(epsg.substr(epsg.rfind('\n') + 1), "EPSG:32633") << epsg;
  // The order is corner x, pixel width, rotation, corner y, rotation, pixel height. The height is
  // negative because northings fall from line to line.
  EXPECT_EQ(gdal_json(in("utm_out.bsq"), "d['geoTransform'] == [400000, 30, 0, 5500000, 0, -30]"),
            "True");

  struct Case {
    const char *name;
    MetaPtr meta;
    std::vector<std::string> parts;
  } cases[] = {
      {"ps", ps_record(4, 4, true), {"+proj=stere", "+lat_0=90", "+lat_ts=70", "+lon_0=-45"}},
      {"pss", ps_record(4, 4, false), {"+proj=stere", "+lat_0=-90", "+lat_ts=-71"}},
      {"aea",
       albers_record(4, 4),
       {"+proj=aea", "+lat_0=23", "+lon_0=-96", "+lat_1=29.5", "+lat_2=45.5"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    name_bands(c.meta.get(), 1, "AMP");
    write(in(c.name), c.meta.get());
    envi(in(c.name));
    const std::string p4 = srs(in(std::string(c.name) + "_out.bsq"), "proj4");
    // The space added after each part ends the number: without it "+lat_0=23" would also be found
    // in "+lat_0=23.5".
    for (const auto &part : c.parts)
      EXPECT_NE(p4.find(part + " "), std::string::npos) << p4;
    EXPECT_NE(p4.find("+datum=WGS84"), std::string::npos) << p4;
  }
}

TEST_F(Envi, RefusalsWriteNothing) {
  auto merc = geo_test::projected_record(MERCATOR, 0, 0, 10, -10, 2, 2);
  name_bands(merc.get(), 1, "AMP");
  write(in("merc"), merc.get());
  QOR_EXPECT_FATAL(envi(in("merc")), "Unknown or unsupported projection type encountered");
  auto cpx = qor_test::make_record(2, 2, 1, COMPLEX_REAL32, "HH");
  // ramp supplies one float per sample, so the product is written as REAL32. Afterwards the
  // metadata alone is rewritten as complex, which is enough to bring about the refusal.
  cpx->general->data_type = REAL32;
  write(in("cpx"), cpx.get());
  cpx->general->data_type = COMPLEX_REAL32;
  meta_write(cpx.get(), in("cpx.meta").c_str());
  QOR_EXPECT_FATAL(envi(in("cpx")), "Input data cannot be complex");
  QOR_EXPECT_FATAL(
      export_as_esri(in("merc.meta").c_str(), in("merc.img").c_str(), in("merc_out.esri").c_str()),
      "ESRI format export is not yet supported");
  // Neither a header nor a sample file may be left behind, so a refusal has to come before the
  // first output is created.
  for (const char *f :
       {"merc_out.hdr", "merc_out.bsq", "cpx_out.hdr", "cpx_out.bsq", "merc_out.esri"})
    EXPECT_FALSE(fs::exists(in(f))) << f;
}

class PolSARpro : public Envi {
protected:
  // The export hands back a count and an allocated array of names. take_list copies the names in
  // their order, which the tests compare, and frees the strings and the array.
  std::vector<std::string> run(const std::string &base, const std::string &out) {
    int n = 0;
    char **list = nullptr;
    export_polsarpro((base + ".meta").c_str(), (base + ".img").c_str(), out.c_str(), &n, &list);
    return export_test::take_list(n, list);
  }
};

// Nrow 3 and Ncol 4 are fixed in the text, so a product compared with it must have 3 lines of 4
// samples.
constexpr const char *kConfig =
    "Nrow\n3\n---------\nNcol\n4\n---------\nPolarCase\nmonostatic\n---------\nPolarType\nfull\n";

TEST_F(PolSARpro, T3MatrixWithUtmGetsItsFolderAndBothConfigurations) {
  auto m = utm_record(3, 4);
  name_bands(m.get(), 10, "AMP,T11,T12_real,T12_imag,T13_real,T13_imag,T22,T23_real,T23_imag,T33");
  // Set after name_bands, which resets the type to AMPLITUDE_IMAGE.
  m->general->image_data_type = POLARIMETRIC_T3_MATRIX;
  m->general->start_line = 4;
  write(in("t3"), m.get());
  const auto files = run(in("t3"), in("out"));
  const std::string dir = in("out/T3");
  // Ten bands give nine files, since AMP is no matrix element. The assertion stops the test here,
  // before files[8] is read from a shorter list.
  ASSERT_EQ(files.size(), 9u);
  EXPECT_EQ(files[0], dir + "/T11.bin");
  EXPECT_EQ(files[8], dir + "/T33.bin");
  EXPECT_EQ(slurp(dir + "/config.txt"), kConfig);
  EXPECT_EQ(slurp(dir + "/config_quorvane.txt"),
            "Sensor\nERS-2\n---------\nMapInfo\nmap info = {UTM, 5, 1, 400000.000, 5500000.000, "
            "30.000, 30.000, 33, North, WGS-84}\n---------\nWaveUnit\nwavelength units = "
            "meters\n---------\nMapProj\nUTM\n400000.000000\n5500000.000000\n30.000000\n30."
            "000000\n33\nNorth,\n");
  // Element files are little-endian floats that GDAL reads through their
  // headers: T22 is band 6 of the product (1000 x 6 + 10 x line + sample).
  EXPECT_EQ(fs::file_size(dir + "/T22.bin"), 3u * 4u * 4u);
  EXPECT_EQ(gdal_pixel(dir + "/T22.bin", 3, 2), "6023");
  EXPECT_EQ(gdal_json(dir + "/T22.bin", "d['bands'][0]['description']"), "T22.bin");

  // A second run reuses the folder and overwrites the files.
  testing::internal::CaptureStdout();
  // The returned names are dropped because this run is made for its message, which has to quote
  // the folder from the first run.
  run(in("t3"), in("out"));
  EXPECT_NE(
      testing::internal::GetCapturedStdout().find("Output directory (" + dir + ") already exists."),
      std::string::npos);
}

TEST_F(PolSARpro, MatrixAndDecompositionLayouts) {
  // The folder follows the band names more than the declared type: T bands under a C2 type go to
  // T2. C55 lies outside a C4 matrix and gets no file, and a decomposition is written straight
  // into the output folder without a matrix subfolder.
  struct Case {
    const char *name;
    image_data_type_t type;
    std::string bands;
    std::string folder;
    std::vector<std::string> written;
  } cases[] = {
      // A C3 band list that also holds C44 is a C4 matrix.
      {"c3",
       POLARIMETRIC_C3_MATRIX,
       "C11,C12_real,C33,C44,C55",
       "out_c3/C4",
       {"C11.bin", "C12_real.bin", "C33.bin", "C44.bin"}},
      {"t2",
       POLARIMETRIC_C2_MATRIX,
       "T11,T12_real,T12_imag,T22",
       "out_t2/T2",
       {"T11.bin", "T12_real.bin", "T12_imag.bin", "T22.bin"}},
      {"fr",
       POLARIMETRIC_DECOMPOSITION,
       "Freeman_Dbl,Freeman_Odd,Freeman_Vol",
       "out_fr",
       {"Freeman_Dbl.bin", "Freeman_Odd.bin", "Freeman_Vol.bin"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto m = qor_test::make_record(3, 4);
    // The band count is the number of commas plus one: the first list has 4 commas and so 5 bands.
    const int n = static_cast<int>(std::count(c.bands.begin(), c.bands.end(), ',')) + 1;
    name_bands(m.get(), n, c.bands);
    m->general->image_data_type = c.type;
    write(in(c.name), m.get());
    const auto files = run(in(c.name), in(std::string("out_") + c.name));
    std::vector<std::string> expected;
    for (const auto &w : c.written)
      expected.push_back(in(c.folder) + "/" + w);
    // Comparing whole lists checks the order as well, and would show an extra file such as
    // C55.bin.
    EXPECT_EQ(files, expected);
    EXPECT_EQ(slurp(in(c.folder) + "/config.txt"), kConfig);
    // Unlike the UTM product above, these records are given no map projection, and no second
    // configuration is expected.
    EXPECT_FALSE(fs::exists(in(c.folder) + "/config_quorvane.txt"));
    // Here .hdr is added after .bin, while the ENVI export puts it in place of .bsq.
    for (const auto &f : expected)
      EXPECT_TRUE(fs::exists(f + ".hdr")) << f;
  }
}

// For bands that form no matrix the output name is a prefix for file names and not a folder. AMP
// is passed over when other bands are present, but an image that has nothing else still has to
// give a file, named without a band suffix.
TEST_F(PolSARpro, PlainBandsGetAFileEachAndAnOnlyAmpBandIsWritten) {
  auto m = qor_test::make_record(3, 4);
  name_bands(m.get(), 3, "AMP,HH,HV");
  write(in("plain"), m.get());
  const auto files = run(in("plain"), in("plain_out"));
  EXPECT_EQ(files, (std::vector<std::string>{in("plain_out_HH.bin"), in("plain_out_HV.bin")}));
  EXPECT_EQ(gdal_pixel(in("plain_out_HV.bin"), 0, 1), "2010");

  auto one = qor_test::make_record(3, 4);
  name_bands(one.get(), 1, "AMP");
  write(in("amp"), one.get());
  EXPECT_EQ(run(in("amp"), in("amp_out")), std::vector<std::string>{in("amp_out.bin")});
}

TEST_F(PolSARpro, ABandListWithoutAMatrixIsRefused) {
  auto m = qor_test::make_record(3, 4);
  name_bands(m.get(), 2, "HH,HV");
  // The type promises a C3 matrix, but neither HH nor HV names one of its elements, so no folder
  // can be chosen.
  m->general->image_data_type = POLARIMETRIC_C3_MATRIX;
  write(in("bad"), m.get());
  QOR_EXPECT_FATAL(run(in("bad"), in("bad_out")),
                   "The bands do not correspond to matrix type \\(POLARIMETRIC_C3_MATRIX\\)");
}

TEST_F(PolSARpro, QuorvaneConfigurationOfAPolarStereographicProduct) {
  auto m = ps_record(3, 4, true);
  name_bands(m.get(), 1, "AMP");
  m->general->start_line = 2;
  m->general->start_sample = 7;
  // Called directly on the record, so no product has to be written first. The ProjInfo values 70
  // and -45 come from slat and slon of ps_record, and the MapProj part ends at NO UTM, without the
  // corner, pixel size and zone lines that a UTM product gets.
  generate_quorvane_config_file(in("cfg.txt").c_str(), m.get());
  EXPECT_EQ(slurp(in("cfg.txt")),
            "Sensor\nERS-2\n---------\nMapInfo\nmap info = {Polar Stereographic, 3, 8, "
            "-200000.000, 200000.000, 100.000, 100.000, WGS-84}\n---------\nProjInfo\nprojection "
            "info = {31, 6378137.000, 6356752.314, 70.0000, -45.0000, 0.0, 0.0, WGS-84, Polar "
            "Stereographic}\n---------\nWaveUnit\nwavelength units = "
            "meters\n---------\nMapProj\nNO UTM\n");
}

} // namespace
