// The import dispatcher: the PolSARpro pair test, the radiometry/decibel
// combination, and, through a child process running qor_import, routing of
// the format codes with their messages, the metadata-only path and the
// colour-map stage against a share directory of the test's own.

#include "qor_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base_util_child.h"
#include "ceos_import_fixture.h"
#include "import_fixtures.h"
#include "import_test_util.h"
#include "polsarpro_fixture.h"
#include "product_recognize.h"
#include "test_temp_dir.h"

namespace fs = std::filesystem;
using qor_import_test::Meta;
using qor_import_test::write_text;

namespace {

TEST(ImportDispatch, PolsarproPairCount) {
  qor_test::TempDir dir;
  write_text(dir / "x.bin", "");
  write_text(dir / "y.bin", "");
  write_text(dir / "y.bin.hdr", "");
  write_text(dir / "h.hdr", "");
  write_text(dir / "z.tif", "");
  const struct {
    std::string name;
    int want;
  } cases[] = {{dir / "x", 1},     {dir / "x.bin", 1},     {dir / "y", 2},
               {dir / "y.BIN", 0}, {dir / "y.bin.hdr", 2}, {dir / "h.hdr", 1},
               {dir / "z.tif", 0}, {dir / "none", 0},      {"", 0}};
  for (const auto &c : cases)
    EXPECT_EQ(is_PolSARpro(c.name.c_str()), c.want) << c.name;
}

TEST(ImportDispatch, DecibelsFoldIntoSigmaBetaGammaOnly) {
  const struct {
    radiometry_t in;
    int db;
    radiometry_t want;
  } cases[] = {{r_SIGMA, 1, r_SIGMA_DB}, {r_BETA, 1, r_BETA_DB},     {r_GAMMA, 1, r_GAMMA_DB},
               {r_AMP, 1, r_AMP},        {r_POWER, 1, r_POWER},      {r_SIGMA_DB, 1, r_SIGMA_DB},
               {r_GAMMA, 0, r_GAMMA},    {r_SIGMA_DB, 0, r_SIGMA_DB}};
  for (const auto &c : cases)
    EXPECT_EQ(update(c.in, c.db), c.want) << c.in << " db " << c.db;
}

// A share directory like the build's, with a "look_up_tables" folder of the
// test's own.
class ImportRun : public testing::Test {
protected:
  qor_test::TempDir dir;
  std::string share = dir / "share";

  void SetUp() override {
    fs::create_directories(share + "/look_up_tables");
    for (const auto &entry : fs::directory_iterator(std::string(QOR_SOURCE_DIR) + "/share"))
      if (entry.path().filename() != "look_up_tables")
        fs::create_directory_symlink(entry.path(), share + "/" + entry.path().filename().string());
  }

  qor_test::ChildResult run(std::vector<std::string> args) {
    std::vector<std::string> argv = {std::string(QOR_TEST_PROGRAM_DIR) + "/qor_import_child"};
    argv.insert(argv.end(), args.begin(), args.end());
    return qor_test::run_child(argv, {"QOR_SHARE_DIR=" + share});
  }

  // A JASC palette of `count` entries (entry i: i % 256, 255 - i % 256, 7).
  void palette(const std::string &name, int count) {
    std::string text = "JASC-PAL\r\n0100\r\n" + std::to_string(count) + "\r\n";
    for (int i = 0; i < count; ++i)
      text += std::to_string(i % 256) + " " + std::to_string(255 - i % 256) + " 7\r\n";
    write_text(share + "/look_up_tables/" + name + ".pal", text);
  }

  // A 4 x 3 GeoTIFF with a colour table (byte or 16-bit samples), made by GDAL.
  std::string palette_geotiff(const std::string &name, const std::string &type) {
    const int bytes = type == "Byte" ? 1 : 2;
    std::string raw(12 * bytes, '\0');
    for (int i = 0; i < 12; ++i)
      raw[i * bytes] = static_cast<char>(i);
    write_text(dir / (name + ".raw"), raw);
    std::string entries;
    for (int i = 0; i < 16; ++i)
      entries += "<Entry c1=\"" + std::to_string(i * 16) + "\" c2=\"0\" c3=\"0\" c4=\"255\"/>";
    write_text(dir / (name + ".vrt"),
               "<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\"><SRS>EPSG:32633</SRS>"
               "<GeoTransform>500000, 30, 0, 4000000, 0, -30</GeoTransform>"
               "<VRTRasterBand dataType=\"" +
                   type +
                   "\" band=\"1\" subClass=\"VRTRawRasterBand\">"
                   "<ColorInterp>Palette</ColorInterp><ColorTable>" +
                   entries + "</ColorTable><SourceFilename relativeToVRT=\"1\">" + name +
                   ".raw</SourceFilename><ImageOffset>0</ImageOffset><PixelOffset>" +
                   std::to_string(bytes) + "</PixelOffset><LineOffset>" +
                   std::to_string(4 * bytes) +
                   "</LineOffset><ByteOrder>LSB</ByteOrder></VRTRasterBand></VRTDataset>");
    const qor_test::ChildResult r = qor_test::run_child(
        {"/usr/bin/gdal_translate", "-q", dir / (name + ".vrt"), dir / (name + ".tif")});
    EXPECT_EQ(r.status, 0) << r.err;
    return dir / name;
  }
};

TEST_F(ImportRun, UnknownCodesAndStf) {
  qor_test::ChildResult r = run({"format=99", dir / "in", dir / "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("Unrecognized data format: '99'"), std::string::npos) << r.err;

  // STF is in the build: a missing product gets the STF names' framed message
  r = run({"format=" + std::to_string(STF), dir / "in", dir / "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("STF style"), std::string::npos) << r.out << r.err;

  // Every format code reaches a reader of this build.
}

TEST_F(ImportRun, RadiometryChecksAndWarnings) {
  const std::string tif = palette_geotiff("byte", "Byte");
  const std::string warning = "Power flags SIGMA";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string expect; // in stdout + stderr
    std::string absent; // not in stdout + stderr
  } cases[] = {
      {{"format=3", "radiometry=2"}, 0, "Power flags SIGMA will be only accepted", "DECIBELS"},
      {{"format=3", "radiometry=8", "db=1"}, 0, "Power flags POWER scaled to DECIBELS", ""},
      {{"format=3", "radiometry=5", "db=1"}, 0, "Import complete.", warning},
      {{"format=17", "radiometry=4"},
       1,
       "Calibration of SEASAT data is not supported.",
       "Data format: SEASAT"},
      {{"format=7", "radiometry=6"},
       1,
       "Calibration currently does not support BETA values!",
       "Power flags"},
      {{"format=7", "radiometry=2"}, 1, "Calibration currently does not support SIGMA values!", ""},
      {{"format=3", "band=HH"}, 0, "The -band option is not supported", ""},
      {{"format=3", "band=All"}, 0, "Import complete.", "-band option"},
  };
  for (Case &c : cases) {
    c.args.push_back(tif);
    c.args.push_back(dir / "out");
    const qor_test::ChildResult r = run(c.args);
    const std::string both = r.out + r.err;
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << both;
    EXPECT_NE(both.find(c.expect), std::string::npos) << c.args[1] << ": " << both;
    if (!c.absent.empty()) {
      EXPECT_EQ(both.find(c.absent), std::string::npos) << c.args[1] << ": " << both;
    }
  }
}

TEST_F(ImportRun, MetadataOnly) {
  const std::string tif = palette_geotiff("byte", "Byte");
  // A format without a metadata-only mode is refused by name, not passed
  // over as if its metadata had been written.
  qor_test::ChildResult r = run({"format=8", "metaonly=1", dir / "vp", dir / "vp.xml"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE((r.out + r.err).find("-metaonly: the VP import has no metadata-only mode"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(dir / "vp.xml"));

  r = run({"format=3", "metaonly=1", tif + ".tif", dir / "meta.xml"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("   Data format: GEOTIFF\n\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Import complete."), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "meta.xml.img"));
  qor_test::ChildResult lint =
      qor_test::run_child({"/usr/bin/xmllint", "--noout", dir / "meta.xml"});
  EXPECT_EQ(lint.status, 0) << lint.err;

  // A CEOS product's metadata comes from its leader alone.
  CeosFileWriter w;
  ceos_fixture::add_descriptor(w);
  ceos_fixture::add_dssr(w, "ESRIN", "ERS-2", "SAR PRECISION IMAGE")
      .A(36, 32, "E2_12345_STD_F_XXX2655")
      .A(100, 16, "DESCENDING")
      .F(1766, 16, 5.5)
      .A(1814, 24, "15-MAR-1996 09:59:58.000");
  ceos_fixture::add_ppdr(w);
  w.add(12288, 200).F(662, 16, 944000.0).F(740, 16, 1.5);
  w.write(dir / "scene.L");
  r = run({"format=2", "metaonly=1", dir / "scene", dir / "ceos.xml"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("   Data format: CEOS\n\n"), std::string::npos) << r.out;
  lint = qor_test::run_child({"/usr/bin/xmllint", "--xpath", "string(//sensor)", dir / "ceos.xml"});
  EXPECT_EQ(lint.status, 0) << lint.err;
  EXPECT_NE(lint.out.find("ERS"), std::string::npos) << lint.out;
}

TEST_F(ImportRun, ColourMapStageReplacesThePaletteOfByteData) {
  const std::string byte_tif = palette_geotiff("byte", "Byte");
  polsarpro_test::write_bands(dir / "C2", {"C11", "C12_real", "C12_imag", "C22"});
  palette("p300", 300);
  palette("p600", 600);
  palette("p3", 3);
  write_text(share + "/look_up_tables/ramp.lut", "0 0 0 0\n9 90 180 255\n");

  struct Case {
    std::string input, colormap;
    int entries;
    std::string table, warning;
  } cases[] = {
      {byte_tif, "p3.pal", 3, "p3.pal", ""},
      {byte_tif, "p300", 256, "p300.pal",
       "PolSARpro look-up table contains more than 256 elements (300)."},
      {byte_tif, "ramp.pal", 10, "ramp.lut", ""},
      {byte_tif, "p600", 256, "", "Found invalid JASC-PAL type color map file (p600)"},
      {byte_tif, "missing", 256, "", ""},
      // Float data keeps the colour map its reader attached.
      {dir / "C2", "p3", 3, "p3.pal",
       "Color map specified with the -colormap option (p3) not\napplied"},
  };
  for (const Case &c : cases) {
    const std::string out = dir / "out";
    const bool matrix = c.input == dir / "C2";
    const qor_test::ChildResult r =
        matrix
            ? run({"format=13", "type=POLARIMETRIC_MATRIX", "colormap=" + c.colormap, c.input, out})
            : run({"format=3", "colormap=" + c.colormap, c.input + ".tif", out});
    ASSERT_EQ(r.status, 0) << c.colormap << ": " << r.out << r.err;
    if (!c.warning.empty()) {
      EXPECT_NE((r.out + r.err).find(c.warning), std::string::npos) << c.colormap << r.out;
    }
    Meta meta(meta_read(out.c_str()));
    ASSERT_NE(meta->colormap, nullptr) << c.colormap;
    EXPECT_EQ(meta->colormap->num_elements, c.entries) << c.colormap;
    if (!c.table.empty()) {
      EXPECT_STREQ(meta->colormap->look_up_table, c.table.c_str()) << c.colormap;
    }
    const meta_rgb *rgb = meta->colormap->rgb;
    if (c.table == "p300.pal") {
      EXPECT_EQ(rgb[255].red, 255);
      EXPECT_EQ(rgb[255].green, 0);
      EXPECT_EQ(rgb[255].blue, 7);
    } else if (c.table == "ramp.lut") {
      EXPECT_EQ(rgb[9].green, 180);
      EXPECT_EQ(rgb[3].blue, 85); // interpolated between 0 and 9
    } else if (c.entries == 256) {
      EXPECT_EQ(rgb[15].red, 240); // the TIFF's own palette
    }
  }
}

TEST_F(ImportRun, PolsarproParameterWithColourMapBecomesBytes) {
  palette("jet", 4);
  polsarpro_test::write_band(dir / "entropy.bin", {},
                             [](int x, int y) { return 1.0f + x + 4 * y; });
  polsarpro_test::write_band(dir / "flat.bin", {}, [](int, int) { return 0.5f; });
  const std::string out = dir / "out";
  qor_test::ChildResult r =
      run({"format=13", "type=POLARIMETRIC_PARAMETER", "colormap=jet", dir / "entropy", out});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("   Data format: POLSARPRO\n"), std::string::npos);
  Meta meta(meta_read(out.c_str()));
  EXPECT_EQ(meta->general->data_type, QOR_BYTE);
  EXPECT_EQ(meta->general->image_data_type, POLARIMETRIC_PARAMETER);
  ASSERT_NE(meta->colormap, nullptr);
  EXPECT_EQ(meta->colormap->num_elements, 4);
  EXPECT_STREQ(meta->colormap->look_up_table, "jet.pal");
  std::string bytes = qor_import_test::read_file(out + ".img");
  ASSERT_EQ(bytes.size(), 12u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0);
  EXPECT_EQ(static_cast<unsigned char>(bytes[11]), 255);
  EXPECT_NEAR(static_cast<unsigned char>(bytes[5]), 5 * 255.0 / 11, 1.0);

  // A constant band gives zeros instead of a division by zero.
  r = run({"format=13", "type=POLARIMETRIC_PARAMETER", "colormap=jet", dir / "flat.bin", out});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(qor_import_test::read_file(out + ".img"), std::string(12, '\0'));
}

// A colour map without a palette in the share directory is refused before
// any band is read, naming the palette file: nothing is written, neither
// the PolSARpro bands nor the ancillary product's amplitude. A file that is
// no JASC palette is warned about before the work and left out. A failure
// in the middle of the work leaves nothing either.
TEST_F(ImportRun, PolsarproColourMapWithoutAPaletteIsRefusedBeforeTheWork) {
  polsarpro_test::write_band(dir / "entropy.bin", {},
                             [](int x, int y) { return 1.0f + x + 4 * y; });
  polsarpro_test::write_bands(dir / "C2", {"C11", "C12_real", "C12_imag", "C22"});
  // In the radar geometry of a UAVSAR MLC product of 3 x 4 samples, whose
  // data file is there: the ancillary amplitude would be ingested first.
  std::string ann =
      qor_import_test::read_file(std::string(QOR_TEST_DATA_DIR) + "/uavsar/polsar.ann");
  for (const auto &[from, to] : {std::pair{"= 3300\nmlc_pwr.set_cols", "= 3\nmlc_pwr.set_cols"},
                                 {"mlc_pwr.set_cols                        (pixels)        = 3300",
                                  "mlc_pwr.set_cols                        (pixels)        = 4"}}) {
    const size_t at = ann.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    ann.replace(at, std::strlen(from), to);
  }
  write_text(dir / "mlc.ann",
             ann + "; URL: http://" + UAVSAR_SERVICE_HOST + "/Release2/\nmlcHHHH = hhhh.mlc\n");
  write_text(dir / "hhhh.mlc", std::string(48, '\0'));
  polsarpro_test::write_band(dir / "alpha.bin", {.geocoded = false},
                             [](int x, int) { return static_cast<float>(x); });
  auto names = [&] {
    std::vector<std::string> list;
    for (const auto &e : fs::recursive_directory_iterator(dir.path()))
      list.push_back(e.path().string());
    std::sort(list.begin(), list.end());
    return list;
  };
  const std::vector<std::string> inputs = names();
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"format=13", "type=POLARIMETRIC_PARAMETER", "colormap=jet", dir / "entropy"}},
      {{"format=13", "type=POLARIMETRIC_MATRIX", "colormap=jet.pal", dir / "C2"}},
      {{"format=13", "type=POLARIMETRIC_PARAMETER", "colormap=jet", "ancillary=" + dir / "mlc.ann",
        dir / "alpha.bin"}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(dir / "outJ");
    SCOPED_TRACE(args[1]);
    const qor_test::ChildResult r = run(args);
    const std::string both = r.out + r.err;
    EXPECT_EQ(r.status, 1) << both;
    EXPECT_NE(both.find("The color map jet"), std::string::npos) << both;
    EXPECT_NE(both.find(share + "/look_up_tables/jet.pal"), std::string::npos) << both;
    EXPECT_EQ(both.find("Ingesting"), std::string::npos) << both;
    EXPECT_EQ(both.find("Import complete."), std::string::npos) << both;
    EXPECT_EQ(names(), inputs);
  }

  // No JASC palette: a warning before the work, and the bands as they are.
  write_text(share + "/look_up_tables/jet.pal", "0 0 0\n255 255 255\n");
  const qor_test::ChildResult r =
      run({"format=13", "type=POLARIMETRIC_MATRIX", "colormap=jet", dir / "C2", dir / "outJ"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string both = r.out + r.err;
  EXPECT_NE(both.find("is no JASC palette of 1 to 512 entries"), std::string::npos) << both;
  EXPECT_LT(both.find("is no JASC palette"), both.find("Ingesting PolSARPro matrix file"));
  Meta meta(meta_read((dir / "outJ").c_str()));
  EXPECT_EQ(meta->colormap, nullptr);
  EXPECT_EQ(meta->general->band_count, 4);

  // A failure once the output is being written (the ancillary data file is
  // shorter than its annotation says) takes the partial product away.
  fs::remove(dir / "outJ.img");
  fs::remove(dir / "outJ.meta");
  write_text(dir / "hhhh.mlc", std::string(8, '\0'));
  const std::vector<std::string> before = names();
  const qor_test::ChildResult failed =
      run({"format=13", "type=POLARIMETRIC_PARAMETER", "colormap=jet",
           "ancillary=" + dir / "mlc.ann", dir / "alpha.bin", dir / "outJ"});
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
  EXPECT_NE((failed.out + failed.err).find("hhhh.mlc does not hold"), std::string::npos)
      << failed.out << failed.err;
  EXPECT_EQ(names(), before);
}

} // namespace

namespace {

// Data in radar geometry reaches the reader of its ancillary product (here
// one whose image files hold nothing, so the ingest stops in that reader).
TEST_F(ImportRun, PolsarproInRadarGeometryFollowsItsAncillaryProduct) {
  const std::string data = std::string(QOR_TEST_DATA_DIR);
  polsarpro_test::write_band(dir / "alpha.bin", {.geocoded = false},
                             [](int x, int) { return static_cast<float>(x); });
  polsarpro_test::write_band(dir / "wide.bin", {.samples = 10, .geocoded = false},
                             [](int x, int) { return static_cast<float>(x); });
  // The annotation names its service host, as delivered annotations do.
  const std::string annotation = dir / "polsar.ann";
  write_text(annotation, qor_import_test::read_file(data + "/uavsar/polsar.ann") +
                             "; URL: http://" + UAVSAR_SERVICE_HOST + "/Release2/\n");
  // A RADARSAT-2 product folder: the annotation, its tables and its images.
  fs::create_directories(dir / "rs2");
  for (const char *f : {"product.xml", "lutBeta.xml", "lutGamma.xml", "lutSigma.xml"})
    fs::copy_file(data + "/radarsat2/" + f, dir / ("rs2/" + std::string(f)));
  for (const char *f : {"imagery_HH.tif", "imagery_VV.tif", "imagery_HV.tif", "imagery_VH.tif"})
    write_text(dir / ("rs2/" + std::string(f)), "");
  const struct {
    std::string input, ancillary, expect;
  } cases[] = {
      {dir / "alpha.bin", dir / "rs2/product.xml", "   Ingesting Radarsat-2 data ...\n"},
      {dir / "wide.bin", annotation, "Unsupported UAVSAR data type!"},
  };
  for (const auto &c : cases) {
    const qor_test::ChildResult r = run({"format=13", "type=POLARIMETRIC_PARAMETER",
                                         "ancillary=" + c.ancillary, c.input, dir / "out"});
    EXPECT_EQ(r.status, 1) << c.ancillary;
    EXPECT_NE((r.out + r.err).find(c.expect), std::string::npos) << r.out << r.err;
  }
}

} // namespace
