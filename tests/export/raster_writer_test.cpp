// The raster image writer and the dispatcher: output names, sample layouts,
// palettes, colour modes and side products, judged by GDAL and xmllint.

#include "export_fixture.h"

#include <tiffio.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace export_test;

namespace {

class RasterExport : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_export_"};
  std::string path(const std::string &name) const { return (tmp.path() / name).string(); }
};

std::vector<std::string> run_export(export_format_t format, sample_mapping_t method,
                                    const std::string &in, const std::string &out, int rgb = 0,
                                    const char *lut = nullptr, char **bands = nullptr) {
  int n = 0;
  char **list = nullptr;
  qor_export_bands(format, method, rgb, 0, 0, lut, in.c_str(), out.c_str(), bands, &n, &list);
  return take_list(n, list);
}

TEST_F(RasterExport, OutputNamesByFormatAndProduct) {
  ramp_product(path("one"));
  ramp_product(path("three"), REAL32, 3, "AMP-HH,AMP-HV,AMP-VV");
  const struct {
    export_format_t format;
    const char *product;
    const char *name;
    std::vector<std::string> written;
  } cases[] = {
      {export_format_t::GEOTIFF, "one", "scene", {"scene.tif"}},
      {export_format_t::TIFF, "one", "a.TIFF", {"a.TIFF"}},
      {export_format_t::GEOTIFF, "one", "dot.", {"dot.tif"}},
      {export_format_t::JPEG, "one", "j.jpeg", {"j.jpeg"}},
      {export_format_t::JPEG, "one", "j2", {"j2.jpg"}},
      {export_format_t::PNG, "one", "p.png", {"p.png"}},
      {export_format_t::PGM, "one", "g", {"g.pgm"}},
      {export_format_t::TIFF, "three", "s.tif", {"s_AMP-HH.tif", "s_AMP-HV.tif", "s_AMP-VV.tif"}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> expected;
    for (const auto &w : c.written)
      expected.push_back(path(w));
    EXPECT_EQ(run_export(c.format, MINMAX, path(c.product), path(c.name)), expected)
        << format2str(c.format) << " " << c.name;
    for (const auto &w : expected)
      EXPECT_TRUE(fs::exists(w)) << w;
  }
  // The library writes no KML: a request for it is refused rather than
  // answered with success and no file.
  QOR_EXPECT_FATAL(run_export(export_format_t::KML, MINMAX, path("one"), path("k")),
                   "The export writes no KML: a KML overlay .* is made by qor_export -format kml or "
                   "qor_kml_overlay");
  QOR_EXPECT_FATAL(run_export(static_cast<export_format_t>(42), MINMAX, path("one"), path("k")),
                   "Unknown export format code 42");
  for (const auto &e : fs::directory_iterator(tmp.path()))
    EXPECT_NE(e.path().filename().string()[0], 'k') << e.path();
}

TEST_F(RasterExport, SampleLayoutsReadBackByGdal) {
  // REAL32 with NONE stays float; INTEGER16 stays signed 16-bit; SIGMA gives bytes.
  ramp_product(path("f"));
  auto meta = qor_test::make_record(1, 3, 1, INTEGER16);
  qor_test::write_product(path("i"), meta.get(), {-3, 0, 32767});
  run_export(export_format_t::TIFF, NONE, path("f"), path("f.tif"));
  run_export(export_format_t::TIFF, NONE, path("i"), path("i.tif"));
  run_export(export_format_t::TIFF, MINMAX, path("f"), path("b.tif"));
  EXPECT_EQ(gdal_json(path("f.tif"), "d['bands'][0]['type']"), "Float32");
  EXPECT_EQ(gdal_pixel(path("f.tif"), 3, 2), "11");
  EXPECT_EQ(gdal_json(path("i.tif"), "d['bands'][0]['type']"), "Int16");
  EXPECT_EQ(gdal_pixel(path("i.tif"), 0, 0), "-3");
  EXPECT_EQ(gdal_pixel(path("i.tif"), 2, 0), "32767");
  EXPECT_EQ(gdal_json(path("b.tif"), "d['bands'][0]['type']"), "Byte");
  // 0..11 stretched: 11 -> 255, 5 -> 115
  EXPECT_EQ(gdal_pixel(path("b.tif"), 3, 2), "255");
  EXPECT_EQ(gdal_pixel(path("b.tif"), 1, 1), "115");
  EXPECT_EQ(gdal_json(path("b.tif"), "d['metadata']['IMAGE_STRUCTURE']['COMPRESSION']"), "LZW");
}

TEST_F(RasterExport, Float2IntWritesTheLowSixteenBitsOfTheTruncatedValue) {
  auto meta = qor_test::make_record(1, 3, 1, INTEGER16);
  qor_test::write_product(path("i"), meta.get(), {0, 0, 0});
  TIFF *tif = nullptr;
  GTIF *gtif = nullptr;
  int palette = 0;
  initialize_tiff_file(&tif, &gtif, path("w.tif").c_str(), path("i.meta").c_str(), 0, NONE, 0,
                       &palette, nullptr, nullptr, 0);
  const float line[3] = {40000.7f, -3.9f, std::numeric_limits<float>::quiet_NaN()};
  write_tiff_float2int(tif, line, 0, 3);
  finalize_tiff_file(tif, gtif, 0);
  EXPECT_EQ(gdal_pixel(path("w.tif"), 0, 0), "-25536"); // 40000 - 65536
  EXPECT_EQ(gdal_pixel(path("w.tif"), 1, 0), "-3");
  EXPECT_EQ(gdal_pixel(path("w.tif"), 2, 0), "0");
}

TEST_F(RasterExport, LookUpTablesGivePaletteOrRgbTiffs) {
  // 16 entries: a palette TIFF of 256 entries, the rest black; 256 entries: RGB.
  std::ofstream(path("small.lut")) << "0 0 0 0\n15 255 128 0\n";
  {
    std::ofstream big(path("big.lut"));
    big << "0 0 0 0\n255 255 255 255\n";
  }
  auto meta = qor_test::make_record(1, 3, 1, QOR_BYTE);
  qor_test::write_product(path("b"), meta.get(), {0, 15, 8});
  run_export(export_format_t::TIFF, TRUNCATE, path("b"), path("pal"), 0, path("small.lut").c_str());
  run_export(export_format_t::TIFF, TRUNCATE, path("b"), path("rgb"), 0, path("big.lut").c_str());
  EXPECT_EQ(gdal_json(path("pal.tif"), "len(d['bands'][0]['colorTable']['entries'])"), "256");
  EXPECT_EQ(gdal_json(path("pal.tif"), "d['bands'][0]['colorTable']['entries'][15]"),
            "[255, 128, 0, 255]");
  EXPECT_EQ(gdal_json(path("pal.tif"), "d['bands'][0]['colorTable']['entries'][200]"),
            "[0, 0, 0, 255]");
  EXPECT_EQ(gdal_pixel(path("pal.tif"), 1, 0), "15");
  EXPECT_EQ(gdal_json(path("rgb.tif"), "len(d['bands'])"), "3");
  EXPECT_EQ(gdal_pixel(path("rgb.tif"), 1, 0, 1), "15");
  EXPECT_EQ(gdal_pixel(path("rgb.tif"), 2, 0, 3), "8");
  // The same table too large for a 16-entry palette.
  unsigned short *colors = nullptr;
  QOR_EXPECT_FATAL(lut_to_tiff_palette(&colors, 16, path("big.lut").c_str()),
                   "Look-up table too large \\(256\\) for TIFF");
}

TEST_F(RasterExport, EmbeddedColourMapBecomesAPaletteAndLeavesNoTableBehind) {
  auto meta = qor_test::make_record(1, 2, 1, QOR_BYTE, "CLASS");
  meta->colormap = meta_colormap_init();
  std::snprintf(meta->colormap->look_up_table, 256, "%s", "classes");
  std::snprintf(meta->colormap->band_id, 255, "%s", "class");
  meta->colormap->num_elements = 2;
  meta->colormap->rgb = static_cast<meta_rgb *>(MALLOC(2 * sizeof(meta_rgb)));
  meta->colormap->rgb[0] = {0, 0, 0};
  meta->colormap->rgb[1] = {128, 255, 1};
  qor_test::write_product(path("c"), meta.get(), {1, 0});
  set_qor_tmp_dir(tmp.path().c_str());
  char *bands[50] = {const_cast<char *>("CLASS")};
  run_export(export_format_t::GEOTIFF, TRUNCATE, path("c"), path("c_out"), 0, nullptr, bands);
  set_qor_tmp_dir(".");
  EXPECT_EQ(gdal_json(path("c_out.tif"), "d['bands'][0]['colorTable']['entries'][1]"),
            "[128, 255, 1, 255]");
  for (const auto &e : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().extension() == ".lut", false) << e.path();
  EXPECT_FALSE(fs::exists("tmp_lut_file.lut"));
}

TEST_F(RasterExport, PngJpegAndPgmVariants) {
  auto meta = qor_test::make_record(1, 3, 1, QOR_BYTE);
  qor_test::write_product(path("b"), meta.get(), {0, 100, 200});
  run_export(export_format_t::PNG, NONE, path("b"), path("plain"));
  ramp_product(path("f"));
  run_export(export_format_t::PNG_ALPHA, MINMAX, path("f"), path("alpha"));
  run_export(export_format_t::PNG_GE, NONE, path("b"), path("ge"));
  run_export(export_format_t::JPEG, NONE, path("b"), path("j"));
  run_export(export_format_t::PGM, NONE, path("b"), path("g"));
  EXPECT_EQ(gdal_pixel(path("plain.png"), 1, 0), "100");
  EXPECT_EQ(gdal_json(path("ge.png"), "len(d['bands'])"), "4");
  EXPECT_EQ(gdal_pixel(path("ge.png"), 0, 0, 4), "0"); // black is transparent
  EXPECT_EQ(gdal_pixel(path("ge.png"), 2, 0, 4), "255");
  EXPECT_EQ(gdal_pixel(path("ge.png"), 2, 0, 2), "200");
  EXPECT_TRUE(fs::exists(path("ge.meta")));
  // Transparent black: GDAL reports the grey value 0 as no-data.
  EXPECT_EQ(gdal_json(path("alpha.png"), "d['bands'][0].get('noDataValue')"), "0.0");
  EXPECT_EQ(gdal_pixel(path("alpha.png"), 3, 2), "255");
  EXPECT_EQ(gdal_pixel(path("g.pgm"), 2, 0), "200");
  EXPECT_EQ(qor_test::slurp(path("g.pgm")).substr(0, 11), "P5\n3\n1\n255\n");
  // Quality 100: every grey value within one step.
  EXPECT_NEAR(std::stoi(gdal_pixel(path("j.jpg"), 1, 0)), 100, 1);
}
// The pixels GDAL masks in the first band (no-data value, PNG transparency
// or alpha), as "row,column" texts in reading order.
std::string gdal_masked(const std::string &file) {
  const ChildResult r =
      run_child({"/usr/bin/python3", "-c",
                 "import sys\nimport numpy as np\nfrom osgeo import gdal\n"
                 "ds = gdal.Open(sys.argv[1])\n"
                 "m = ds.GetRasterBand(1).GetMaskBand().ReadAsArray()\n"
                 "print(' '.join('%d,%d' % (r, c) for r, c in zip(*np.nonzero(m == 0))))\n",
                 file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// Transparency, and the no-data tag of scaled bytes, only where there is no
// data: valid samples far below the stretch's lower bound, which the scaling
// takes to 0, and valid samples that a table colours black stay visible, in
// grey, colour and table outputs of floats and in scaled bytes.
TEST_F(RasterExport, TransparentOnlyWhereThereIsNoData) {
  // Bands A, B, C of 3 x 4 samples: A lacks (0,0) and (0,1), B (0,0) and
  // (1,1), C (0,0), (0,1) and (1,1); only (0,0) lacks all three. A's (2,3)
  // is far below the others.
  auto floats = qor_test::make_record(3, 4, 3, REAL32, "A,B,C");
  floats->general->no_data = -9999.0f;
  const float x = -9999.0f;
  qor_test::write_product(path("f"), floats.get(),
                          {x, x,  30, 40, 50, 60, 70, 80, 90, 100, 110, -500, //
                           x, 20, 30, 40, 50, x,  70, 80, 90, 100, 110, 120,  //
                           x, x,  30, 40, 50, x,  70, 80, 90, 100, 110, 120});
  // Bytes with 255 for no data and a low valid sample.
  auto bytes = qor_test::make_record(3, 4, 1, QOR_BYTE, "A");
  bytes->general->no_data = 255.0f;
  qor_test::write_product(path("b"), bytes.get(),
                          {255, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 2});
  // Black for the lower half of the grey levels.
  std::ofstream(path("half.lut")) << "0 0 0 0\n127 0 0 0\n128 255 255 255\n255 255 255 255\n";
  char *a[50] = {const_cast<char *>("A")};
  char *abc[50] = {const_cast<char *>("A"), const_cast<char *>("B"), const_cast<char *>("C")};
  const std::string lut = path("half.lut");
  const struct {
    const char *name;
    export_format_t format;
    sample_mapping_t method;
    const char *product;
    int rgb;
    char **bands;
    const char *table;
    const char *masked;
  } cases[] = {
      {"grey_alpha", export_format_t::PNG_ALPHA, SIGMA, "f", 0, a, nullptr, "0,0 0,1"},
      {"grey_ge", export_format_t::PNG_GE, SIGMA, "f", 0, a, nullptr, "0,0 0,1"},
      {"grey_tiff", export_format_t::TIFF, MINMAX, "f", 0, a, nullptr, "0,0 0,1"},
      {"rgb_alpha", export_format_t::PNG_ALPHA, SIGMA, "f", 1, abc, nullptr, "0,0"},
      {"rgb_ge", export_format_t::PNG_GE, MINMAX, "f", 1, abc, nullptr, "0,0"},
      {"lut_alpha", export_format_t::PNG_ALPHA, MINMAX, "f", 0, a, lut.c_str(), "0,0 0,1"},
      {"lut_ge", export_format_t::PNG_GE, MINMAX, "f", 0, a, lut.c_str(), "0,0 0,1"},
      {"byte_ge", export_format_t::PNG_GE, SIGMA, "b", 0, nullptr, nullptr, "0,0"},
      {"byte_tiff", export_format_t::GEOTIFF, SIGMA, "b", 0, nullptr, nullptr, "0,0"},
  };
  std::map<std::string, std::string> written;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> out =
        run_export(c.format, c.method, path(c.product), path(c.name), c.rgb, c.table, c.bands);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(gdal_masked(out[0]), c.masked);
    written[c.name] = out[0];
  }
  // The low valid sample is the darkest visible grey, not black.
  EXPECT_EQ(gdal_pixel(written["grey_alpha"], 3, 2), "1");
  EXPECT_EQ(gdal_pixel(written["byte_tiff"], 3, 2), "1");
  EXPECT_EQ(gdal_pixel(written["lut_alpha"], 3, 2, 3), "1");
}

TEST_F(RasterExport, ColourModeChannelsAndIgnoredBlue) {
  // Byte and float products, blue "IGNORE": blue is 0 throughout.
  auto bytes = qor_test::make_record(1, 2, 2, QOR_BYTE, "A,B");
  qor_test::write_product(path("b"), bytes.get(), {10, 20, 30, 40});
  auto floats = qor_test::make_record(1, 2, 2, REAL32, "A,B");
  qor_test::write_product(path("f"), floats.get(), {1, 2, 5, 9});
  char *bands[50] = {const_cast<char *>("B"), const_cast<char *>("A"),
                     const_cast<char *>("ignore")};
  run_export(export_format_t::TIFF, TRUNCATE, path("b"), path("rgb_b"), 1, nullptr, bands);
  run_export(export_format_t::TIFF, MINMAX, path("f"), path("rgb_f"), 1, nullptr, bands);
  run_export(export_format_t::TIFF, NONE, path("f"), path("rgb_ff"), 1, nullptr, bands);
  EXPECT_EQ(gdal_pixel(path("rgb_b.tif"), 0, 0, 1), "30");
  EXPECT_EQ(gdal_pixel(path("rgb_b.tif"), 1, 0, 2), "20");
  EXPECT_EQ(gdal_pixel(path("rgb_b.tif"), 1, 0, 3), "0");
  EXPECT_EQ(gdal_pixel(path("rgb_f.tif"), 1, 0, 1), "255"); // 9 of 5..9
  EXPECT_EQ(gdal_pixel(path("rgb_f.tif"), 0, 0, 2), "0");
  EXPECT_EQ(gdal_pixel(path("rgb_f.tif"), 1, 0, 3), "0");
  EXPECT_EQ(gdal_json(path("rgb_ff.tif"), "d['bands'][0]['type']"), "Float32");
  EXPECT_EQ(gdal_pixel(path("rgb_ff.tif"), 1, 0, 1), "9");
  // A missing channel name is a clear error.
  char *two[50] = {const_cast<char *>("A"), const_cast<char *>("B")};
  QOR_EXPECT_FATAL(
      run_export(export_format_t::TIFF, TRUNCATE, path("b"), path("x"), 1, nullptr, two),
      "No band name given for the blue channel");
}

TEST_F(RasterExport, SigmaUsesTheMetadataStatistics) {
  // mean 100, sd 10, range 90..200: bounds 90..120.
  auto meta = qor_test::make_record(1, 3, 1, REAL32, "AMP");
  meta->stats = meta_statistics_init(1);
  meta->stats->band_stats[0].min = 90;
  meta->stats->band_stats[0].max = 200;
  meta->stats->band_stats[0].mean = 100;
  meta->stats->band_stats[0].std_deviation = 10;
  qor_test::write_product(path("s"), meta.get(), {90, 105, 150});
  run_export(export_format_t::PNG, SIGMA, path("s"), path("s"));
  EXPECT_EQ(gdal_pixel(path("s.png"), 0, 0), "0");
  EXPECT_EQ(gdal_pixel(path("s.png"), 1, 0), "127");
  EXPECT_EQ(gdal_pixel(path("s.png"), 2, 0), "255");
}

TEST_F(RasterExport, MatrixAndDecompositionProductsGetDirectories) {
  // C3 with an extra AMP band: the dispatcher keeps the bare name, the
  // writer makes scene/C3 with config.txt and one file per element.
  const std::string c3 = "C11,C12_real,C12_imag,C13_real,C13_imag,C22,C23_real,C23_imag,C33,AMP";
  auto meta = qor_test::make_record(1, 2, 10, REAL32, c3);
  meta->general->image_data_type = POLARIMETRIC_C3_MATRIX;
  qor_test::write_product(path("c3"), meta.get(), std::vector<float>(20, 1.0f));
  auto files = run_export(export_format_t::GEOTIFF, MINMAX, path("c3"), path("scene"));
  ASSERT_EQ(files.size(), 9u);
  EXPECT_EQ(files[0], path("scene/C3/C11.tif"));
  EXPECT_EQ(files[8], path("scene/C3/C33.tif"));
  EXPECT_EQ(qor_test::slurp(path("scene/C3/config.txt")),
            "Nrow\n1\n---------\nNcol\n2\n---------\nPolarCase\nmonostatic\n---------\n"
            "PolarType\nfull\n");
  // A Freeman decomposition: dec/ with the three components; Entropy skipped.
  auto dec = qor_test::make_record(1, 2, 4, REAL32, "Entropy,Freeman_Dbl,Freeman_Odd,Freeman_Vol");
  dec->general->image_data_type = POLARIMETRIC_DECOMPOSITION;
  qor_test::write_product(path("d"), dec.get(), {1, 2, 3, 4, 5, 6, 7, 8});
  files = run_export(export_format_t::PNG, TRUNCATE, path("d"), path("dec"));
  EXPECT_EQ(files,
            (std::vector<std::string>{path("dec/Freeman_Dbl.png"), path("dec/Freeman_Odd.png"),
                                      path("dec/Freeman_Vol.png")}));
  EXPECT_TRUE(fs::exists(path("dec/config.txt")));
  // Each file holds its own band: Freeman_Odd is band 2 of the product.
  EXPECT_EQ(gdal_pixel(path("dec/Freeman_Odd.png"), 1, 0), "6");
}

} // namespace

namespace {

// A lat/long product of `bands` bands, 3 x 4 pixels, values 100 x band + i.
std::string latlon_product(const std::string &base, int bands, const std::string &band_list,
                           image_data_type_t kind, data_type_t type = REAL32) {
  auto meta = qor_test::make_record(3, 4, bands, type, band_list);
  meta->general->image_data_type = kind;
  meta->general->x_pixel_size = meta->general->y_pixel_size = 0.01;
  meta->projection = meta_projection_init();
  meta_projection &p = *meta->projection;
  p.type = LAT_LONG_PSEUDO_PROJECTION;
  p.startX = 13.0;
  p.startY = 45.0;
  p.perX = 0.01;
  p.perY = -0.01;
  std::snprintf(p.units, sizeof p.units, "degrees");
  p.datum = WGS84_DATUM;
  p.spheroid = WGS84_SPHEROID;
  spheroid_axes_lengths(WGS84_SPHEROID, &p.re_major, &p.re_minor);
  std::vector<float> values;
  for (int b = 0; b < bands; ++b)
    for (int i = 0; i < 12; ++i)
      values.push_back(static_cast<float>(i + 100 * b));
  qor_test::write_product(base, meta.get(), values);
  return base;
}

TEST_F(RasterExport, EveryBandOfAMultiBandProductGetsAFileOfItsOwn) {
  // A DEM (as a lat/long GeoTIFF import takes it) and an image whose bands
  // would otherwise share the output name.
  latlon_product(path("dem3"), 3, "01,02,03", DEM);
  latlon_product(path("stokes2"), 2, "S0,S1", POLARIMETRIC_STOKES_MATRIX);
  const struct {
    const char *product, *name;
    std::vector<std::string> written;
  } cases[] = {
      {"dem3", "d", {"d_01.tif", "d_02.tif", "d_03.tif"}},
      {"stokes2", "st", {"st.tif", "st_S1.tif"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.product);
    std::vector<std::string> expected;
    for (const auto &w : c.written)
      expected.push_back(path(w));
    ASSERT_EQ(run_export(export_format_t::GEOTIFF, NONE, path(c.product), path(c.name)), expected);
    for (std::size_t b = 0; b < expected.size(); ++b) {
      EXPECT_EQ(gdal_json(expected[b], "len(d['bands'])"), "1");
      EXPECT_EQ(gdal_pixel(expected[b], 3, 2), std::to_string(11 + 100 * b)) << expected[b];
    }
  }
}

TEST_F(RasterExport, GeoTiffCarriesTheNoDataValueForGdal) {
  struct Case {
    const char *name;
    data_type_t type;
    float no_data;
    sample_mapping_t mapping;
    export_format_t format;
    const char *gdal; // what gdalinfo reports, "None" without the tag
  };
  const Case cases[] = {
      {"float", REAL32, -9999.0f, NONE, export_format_t::GEOTIFF, "-9999.0"},
      {"fraction", REAL32, 0.1f, NONE, export_format_t::GEOTIFF, "0.1"},
      {"int16", INTEGER16, -32768.0f, NONE, export_format_t::GEOTIFF, "-32768.0"},
      {"byte", QOR_BYTE, 0.0f, NONE, export_format_t::GEOTIFF, "0.0"},
      {"unset", REAL32, NAN, NONE, export_format_t::GEOTIFF, "None"},
      // NaN itself as the no-data value: floats carry it as GDAL writes it,
      // integers cannot hold it.
      {"nan", REAL32, meta_nan_no_data(), NONE, export_format_t::GEOTIFF, "NaN"},
      {"nan_int16", INTEGER16, meta_nan_no_data(), NONE, export_format_t::GEOTIFF, "None"},
      // Grey levels scaled from a band with a no-data value keep 0 for it.
      {"scaled", REAL32, -9999.0f, MINMAX, export_format_t::GEOTIFF, "0.0"},
      {"scaled_nan", REAL32, meta_nan_no_data(), SIGMA, export_format_t::GEOTIFF, "0.0"},
      {"scaled_unset", REAL32, NAN, MINMAX, export_format_t::GEOTIFF, "None"},
      {"byte_scaled", QOR_BYTE, 255.0f, SIGMA, export_format_t::GEOTIFF, "0.0"},
      {"byte_truncated", QOR_BYTE, 255.0f, TRUNCATE, export_format_t::GEOTIFF, "255.0"},
      // A plain TIFF carries the tag as well: GDAL reads it in any TIFF.
      {"plain_tiff", REAL32, -9999.0f, NONE, export_format_t::TIFF, "-9999.0"},
      {"plain_tiff_scaled", REAL32, -9999.0f, SIGMA, export_format_t::TIFF, "0.0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = path(c.name);
    latlon_product(base, 1, "", AMPLITUDE_IMAGE, c.type);
    qor_test::MetaPtr meta(meta_read((base + ".meta").c_str()));
    meta->general->no_data = c.no_data;
    meta_write(meta.get(), (base + ".meta").c_str());
    const auto out = run_export(c.format, c.mapping, base, base + "_out");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(gdal_json(out[0], "d['bands'][0].get('noDataValue')"), c.gdal);
  }
}

} // namespace

TEST_F(RasterExport, TiffStripsHoldAtLeast64KiBWithThePredictorOfTheSampleType) {
  // Floats take the floating-point predictor, integers the horizontal one;
  // GDAL reads back every value of a noisy image. Strips are compressed on
  // several threads and written in order: a short last strip, and more
  // strips than are ever in flight at once (the tall narrow image).
  struct Case {
    data_type_t type;
    const char *predictor;
    int bytes;
    int lines, samples;
  } cases[] = {
      {REAL32, "3", 4, 300, 170}, {INTEGER16, "2", 2, 300, 170}, {REAL32, "3", 4, 9001, 60}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.predictor) + " " + std::to_string(c.lines));
    const int lines = c.lines, samples = c.samples;
    auto meta = qor_test::make_record(lines, samples, 1, c.type);
    std::vector<float> v(static_cast<size_t>(lines) * samples);
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = static_cast<float>(std::fmod(i * 7919.0, 1000.0) * (c.type == REAL32 ? 0.37 : 1.0));
    qor_test::write_product(path("p"), meta.get(), v);
    run_export(export_format_t::TIFF, NONE, path("p"), path("p.tif"));
    EXPECT_EQ(gdal_json(path("p.tif"), "d['metadata']['IMAGE_STRUCTURE'].get('PREDICTOR')"),
              c.predictor);
    const int strip = std::stoi(gdal_json(path("p.tif"), "d['bands'][0]['block'][1]"));
    EXPECT_GE(strip * samples * c.bytes, 65536);
    ASSERT_EQ(run_child({"/usr/bin/gdal_translate", "-q", "-of", "ENVI", "-ot", "Float32",
                         path("p.tif"), path("back.raw")})
                  .status,
              0);
    std::ifstream f(path("back.raw"), std::ios::binary);
    std::vector<float> back(v.size());
    f.read(reinterpret_cast<char *>(back.data()), static_cast<std::streamsize>(back.size() * 4));
    ASSERT_TRUE(f.good());
    EXPECT_TRUE(back == v);
  }
}

TEST_F(RasterExport, JpegHuffmanTablesAreMadeForTheImage) {
  // A lossless re-optimisation of the Huffman tables finds nothing to
  // save, and the pixels decode as before.
  const int lines = 120, samples = 160;
  auto meta = qor_test::make_record(lines, samples, 1, QOR_BYTE);
  std::vector<float> v(static_cast<size_t>(lines) * samples);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<float>((i * 37 + (i / samples) * (i / samples)) % 251);
  qor_test::write_product(path("n"), meta.get(), v);
  run_export(export_format_t::JPEG, NONE, path("n"), path("n"));
  ASSERT_EQ(run_child({"/usr/bin/jpegtran", "-optimize", "-copy", "all", "-outfile",
                       path("again.jpg"), path("n.jpg")})
                .status,
            0);
  const auto ours = fs::file_size(path("n.jpg")), again = fs::file_size(path("again.jpg"));
  EXPECT_LE(ours, again + 16) << again;
  ASSERT_EQ(run_child({"/usr/bin/djpeg", "-pnm", "-outfile", path("a.pgm"), path("n.jpg")}).status,
            0);
  ASSERT_EQ(
      run_child({"/usr/bin/djpeg", "-pnm", "-outfile", path("b.pgm"), path("again.jpg")}).status,
      0);
  EXPECT_EQ(qor_test::slurp(path("a.pgm")), qor_test::slurp(path("b.pgm")));
}
