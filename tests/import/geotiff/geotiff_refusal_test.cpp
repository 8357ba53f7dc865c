// GeoTIFFs the import refuses: the process ends with the system's text (and
// the reason) and leaves no ".meta" behind; and the one georeferencing form
// beside tie points that it reads, a north-up transformation matrix.

#include "geotiff_fixture.h"
#include "real_data.h"

#include "geotiff_import.h"
#include "qor_meta.h"

#include <geo_normalize.h>
#include <geotiffio.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using qor_test::tool;

namespace {

struct Refusal {
  const char *name;
  const char *srs; // empty: none
  const char *type;
  std::vector<std::string> options;
  bool rotate; // written through a VRT with a rotated geotransform
  const char *message;
  bool gcps = false; // georeferenced by 15 x 14 ground control points instead
};

const std::vector<Refusal> &refusals() {
  static const std::vector<Refusal> all = {
      {"point_registered_map_projection",
       "EPSG:32633",
       "Byte",
       {"-mo", "AREA_OR_POINT=Point"},
       false,
       "Only map-projected GeoTIFFs with pixels that represent area are supported"},
      {"rotated",
       "EPSG:32633",
       "Byte",
       {},
       true,
       "georeferenced by a transformation matrix\n\\(ModelTransformationTag\\) that rotates, "
       "shears or flips the grid"},
      {"no_units",
       "",
       "Byte",
       {},
       false,
       "Cannot determine type of linear or angular units in GeoTIFF"},
      {"unsupported_projection",
       "+proj=robin +datum=WGS84",
       "Byte",
       {},
       false,
       "Unsupported projection type found"},
      {"sixty_four_bit_samples",
       "EPSG:32633",
       "Float64",
       {},
       false,
       "Number of Bands: 1\n(.|\n)*Unsupported TIFF type found or required TIFF tags are "
       "missing(.|\n)*Refused: 64-bit Floating Point samples are not supported"},
      {"web_mercator",
       "EPSG:3857",
       "Float32",
       {},
       false,
       "Spherical \\(Web or Pseudo\\) Mercator GeoTIFFs are not supported"},
      {"national_grid_transverse_mercator",
       "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +datum=WGS84 "
       "+units=m",
       "Float32",
       {},
       false,
       "Transverse Mercator GeoTIFFs are supported only as UTM zones(.|\n)*scale factor "
       "0.999601(.|\n)*false easting 400000.000000 m(.|\n)*latitude of origin 49(.|\n)*"
       "central meridian -2.000000 is no UTM zone's"},
      {"transverse_mercator_zone_meridian_other_scale",
       "+proj=tmerc +lat_0=0 +lon_0=15 +k=1 +x_0=500000 +y_0=0 +datum=WGS84 +units=m",
       "Float32",
       {},
       false,
       "Transverse Mercator GeoTIFFs are supported only as UTM zones(.|\n)*scale factor "
       "1.000000 \\(UTM: 0.9996\\)"},
      // Datums the record has no value for: refused by name, never taken
      // for WGS 84 (about 55 m for NTF, more for the others).
      {"ntf_paris_lambert_zone_ii",
       "EPSG:27572",
       "Byte",
       {},
       false,
       "The GeoTIFF's datum, \"Nouvelle Triangulation Francaise \\(Paris\\)\" "
       "\\(EPSG:6807, ellipsoid Clarke 1880 \\(IGN\\)\\), is not one the metadata can hold"},
      {"pulkovo_gauss_kruger",
       "EPSG:28403",
       "Byte",
       {},
       false,
       "datum, \"Pulkovo 1942\\(58\\)\" \\(EPSG:6179, ellipsoid Krassowsky 1940\\), is not one"},
      {"ordnance_survey_national_grid",
       "EPSG:27700",
       "Float32",
       {},
       false,
       "datum, \"Ordnance Survey of Great Britain 1936\" \\(EPSG:6277, ellipsoid Airy 1830\\)"},
      {"unnamed_datum_on_clarke_1880",
       "+proj=lcc +lat_1=20 +lat_2=30 +lat_0=25 +lon_0=10 +x_0=0 +y_0=0 +ellps=clrk80 +units=m",
       "Byte",
       {},
       false,
       "datum, unnamed, on the ellipsoid of semi-axes 6378249.145 and 6356514.966 m, is not one"},
      {"web_mercator_esri",
       "ESRI:102113",
       "Float32",
       {},
       false,
       "Spherical \\(Web or Pseudo\\) Mercator GeoTIFFs are not supported"},
      // Ground control points alone place no grid: the refusal says what the
      // file holds (it has tie points) and why it is not read.
      {"ground_control_points_only",
       "EPSG:32633",
       "Byte",
       {},
       false,
       "GeoTIFF file .*input.tif:\nThe file is georeferenced by 210 ground control points only",
       true},
  };
  return all;
}

// Test names and failure messages name the case, not its bytes.
void PrintTo(const Refusal &c, std::ostream *os) {
  *os << c.name;
}

class GeotiffRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(GeotiffRefusal, EndsWithTheTextAndWritesNoMetadata) {
  const Refusal &r = GetParam();
  qor_test::TempDir dir("qor_geotiff_refusal_");
  const std::string d = dir.path().string();
  const std::string field = qor_test::write_field(d, 20, 12, 1, false, false);
  const std::string tif = d + "/input.tif";
  std::vector<std::string> args = {"gdal_translate", "-q", "-ot", r.type};
  if (*r.srs)
    args.insert(args.end(), {"-a_srs", r.srs});
  if (r.gcps) {
    for (int i = 0; i < 15; ++i)
      for (int j = 0; j < 14; ++j)
        args.insert(args.end(),
                    {"-gcp", std::to_string(i * 1.4), std::to_string(j * 0.9),
                     std::to_string(500000 + i * 42), std::to_string(5000000 - j * 27)});
  } else {
    args.insert(args.end(), {"-a_ullr", "500000", "5000000", "500600", "4999640"});
  }
  args.insert(args.end(), r.options.begin(), r.options.end());
  if (r.rotate) {
    const std::string vrt = d + "/rotated.vrt";
    args.insert(args.end(), {"-of", "VRT", field, vrt});
    tool(args);
    std::ifstream in(vrt);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t at = text.find("<GeoTransform>");
    const size_t end = text.find("</GeoTransform>");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, end - at, "<GeoTransform>500000, 30, 5, 5000000, 5, -30");
    std::ofstream(vrt) << text;
    tool({"gdal_translate", "-q", vrt, tif});
  } else {
    args.insert(args.end(), {"-of", "GTiff", field, tif});
    tool(args);
  }
  const std::string out = d + "/imported";
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_generic_geotiff(tif.c_str(), out.c_str(), nullptr);
      },
      ::testing::ExitedWithCode(1), r.message);
  EXPECT_FALSE(fs::exists(out + ".meta"));
  EXPECT_FALSE(fs::exists(out + ".img"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, GeotiffRefusal, ::testing::ValuesIn(refusals()),
                         [](const ::testing::TestParamInfo<Refusal> &i) { return i.param.name; });

// A real NTF (Paris) / France II file: its longitudes count from the Paris
// meridian and its datum has no value in the record. The import refuses it
// naming the datum and leaves nothing behind; it never places it at
// Greenwich (177 km west) or on WGS 84.
TEST(GeotiffRealData, NtfParisIsRefusedByItsDatum) {
  const fs::path real = qor_test::real_data("geotiff/test_gf.tif");
  if (real.empty())
    GTEST_SKIP() << "no real sample geotiff/test_gf.tif in " << QOR_REALDATA_DIR;
  qor_test::TempDir dir("qor_geotiff_ntf_");
  const std::string out = (dir.path() / "imported").string();
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        import_generic_geotiff(real.c_str(), out.c_str(), nullptr);
      },
      ::testing::ExitedWithCode(1),
      "GeoTIFF file .*test_gf.tif:\nThe GeoTIFF's datum, \"Nouvelle Triangulation Francaise "
      "\\(Paris\\)\" \\(EPSG:6807, ellipsoid Clarke 1880 \\(IGN\\)\\), is not one the "
      "metadata can hold");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A strip that cannot be decoded ends the import; no row is repeated in its
// place and no ".meta" claims a finished product.
TEST(GeotiffDamaged, UnreadableStripIsFatal) {
  qor_test::TempDir dir("qor_geotiff_damaged_");
  const std::string d = dir.path().string();
  const std::string field = qor_test::write_field(d, 64, 40, 1, false, true);
  const std::string tif = d + "/input.tif";
  tool({"gdal_translate", "-q", "-ot", "Float32", "-a_srs", "EPSG:32633", "-a_ullr", "500000",
        "5000000", "501920", "4998800", "-co", "COMPRESS=DEFLATE", "-co", "BLOCKYSIZE=8", field,
        tif});
  // Overwrite the middle of the file (inside the compressed strips).
  const auto size = fs::file_size(tif);
  {
    std::fstream f(tif, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size / 2));
    const std::string junk(64, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  const std::string out = d + "/imported";
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        quietflag = 1;
        import_generic_geotiff(tif.c_str(), out.c_str(), nullptr);
      },
      ::testing::ExitedWithCode(1), "Unable to read strip");
  EXPECT_FALSE(fs::exists(out + ".meta"));
  EXPECT_FALSE(fs::exists(out + ".img"));
  EXPECT_FALSE(fs::exists(out + ".partial.img"));
}

} // namespace

// A north-up grid given by a transformation matrix (ModelTransformationTag)
// instead of a tie point and pixel scale is the same grid: it imports where
// GDAL places it.
TEST(GeotiffMatrix, NorthUpMatrixImportsAsTiePointAndScale) {
  qor_test::TempDir dir("qor_geotiff_matrix_");
  const std::string tif = dir / "matrix.tif";
  {
    TIFF *t = XTIFFOpen(tif.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3);
    double m[16] = {30, 0, 0, 500010, 0, -30, 0, 5000020, 0, 0, 0, 0, 0, 0, 0, 1};
    TIFFSetField(t, TIFFTAG_GEOTRANSMATRIX, 16, m);
    GTIF *g = GTIFNew(t);
    GTIFKeySet(g, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
    GTIFKeySet(g, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
    GTIFKeySet(g, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, 32633);
    GTIFKeySet(g, ProjLinearUnitsGeoKey, TYPE_SHORT, 1, Linear_Meter);
    GTIFWriteKeys(g);
    GTIFFree(g);
    unsigned char row[4] = {1, 2, 3, 4};
    for (int r = 0; r < 3; ++r)
      TIFFWriteScanline(t, row, static_cast<uint32_t>(r), 0);
    XTIFFClose(t);
  }
  const std::string out = dir / "imported";
  import_generic_geotiff(tif.c_str(), out.c_str(), nullptr);
  meta_parameters *meta = meta_read((out + ".meta").c_str());
  ASSERT_NE(meta, nullptr);
  const qor_test::GdalFacts f = qor_test::gdal_facts(tif);
  EXPECT_EQ(meta->projection->startX, f.gt[0]);
  EXPECT_EQ(meta->projection->perX, f.gt[1]);
  EXPECT_EQ(meta->projection->startY, f.gt[3]);
  EXPECT_EQ(meta->projection->perY, f.gt[5]);
  EXPECT_EQ(meta->projection->param.utm.zone, 33);
  meta_free(meta);
}
