// GeoTIFF footprints of GDAL-made GeoTIFFs as CSV, KML and shapefile.

#include "../vector_fixture.h"

#include "geotiff_import.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>

using namespace vector_test;

namespace {

// Derives the outline of GeoTIFFs and checks it against the metadata importer, GDAL and the
// written CSV, KML and shapefile. The helper make creates 40 by 30 pixel images through GDAL's
// Python binding, and catalogue writes the GEOTIFF section that selects the output columns. Most
// expected values come from read_geotiff on the same file, after one test has compared that
// function with independent corners. The last test checks that an image without georeferencing
// ends the program and leaves no output.
class GeotiffFootprint : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_vgtif_"};

  // A GeoTIFF made by GDAL: size, type, EPSG code (0: no georeferencing),
  // origin and pixel size.
  std::string make(const std::string &name, const char *type, int epsg, double x0, double y0,
                   double step, int bands = 1) {
    const std::string path = tmp / name;
    // Numbers travel as command-line text. std::to_string keeps six decimals, enough for the 0.01
    // degree step but not for a step below 0.000001.
    tool({"/usr/bin/python3", "-c",
          "import sys\nfrom osgeo import gdal, osr\n"
          "p, t, e, x0, y0, d, b = sys.argv[1], sys.argv[2], int(sys.argv[3]), "
          "float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]), int(sys.argv[7])\n"
          "ds = gdal.GetDriverByName('GTiff').Create(p, 40, 30, b, gdal.GetDataTypeByName(t))\n"
          "if e:\n"
          "  ds.SetGeoTransform([x0, d, 0, y0, 0, -d])\n"
          "  s = osr.SpatialReference(); s.ImportFromEPSG(e); ds.SetProjection(s.ExportToWkt())\n"
          "ds = None\n",
          path, type, std::to_string(epsg), std::to_string(x0), std::to_string(y0),
          std::to_string(step), std::to_string(bands)});
    return path;
  }
  std::string catalogue(const std::string &body) {
    const std::string path = tmp / "header.lst";
    write_text(path, "[GEOTIFF]\n" + body);
    return path;
  }
  static void has(const std::string &text, const std::string &part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << text;
  }
};

TEST_F(GeotiffFootprint, CornersMatchImportAndGdal) {
  const std::string utm = make("utm.tif", "Float32", 32633, 500000, 5000000, 30);
  // The caller owns the returned footprint, so it is put straight into a unique_ptr.
  std::unique_ptr<geotiff_footprint> fp(read_geotiff(utm.c_str()));
  EXPECT_EQ(fp->format, "floating point");
  EXPECT_EQ(fp->bits_per_sample, 32);
  EXPECT_EQ(fp->planes, "contiguous interlaced");
  EXPECT_EQ(fp->band_count, 1);
  int ignore[MAX_BANDS] = {0};
  MetaPtr meta(read_generic_geotiff_metadata(utm.c_str(), ignore, nullptr));
  ASSERT_TRUE(meta && meta->location);
  // Exact equality is meant: both readers must arrive at the same doubles. Index 0 is the start
  // near corner and index 2 the end far corner.
  EXPECT_EQ(fp->lat[0], meta->location->lat_start_near_range);
  EXPECT_EQ(fp->lon[2], meta->location->lon_end_far_range);
  // The fifth point repeats the first, which closes the ring.
  EXPECT_EQ(fp->lat[4], fp->lat[0]);
  EXPECT_EQ(fp->lon[4], fp->lon[0]);
  // GDAL's corners (upper left, upper right, lower right, lower left) in degrees.
  const std::string corners = tool({"/usr/bin/python3", "-c",
                                    "import json, subprocess, sys\n"
                                    "j = json.loads(subprocess.check_output(['gdalinfo', "
                                    "'-json', sys.argv[1]]))['cornerCoordinates']\n"
                                    "for k in ['upperLeft', 'upperRight', 'lowerRight', "
                                    "'lowerLeft']:\n"
                                    "  print(*j[k])\n",
                                    utm});
  // The corners are printed as x y lines, which suits EPSG:32633. EPSG:4326 has latitude first, so
  // cs2cs returns latitude, longitude and height, the order in which they are read below.
  const ChildResult r = qor_test::run_child(
      {"/bin/sh", "-c", "printf '" + corners + "' | cs2cs -f %.9f EPSG:32633 EPSG:4326"});
  std::istringstream in(r.out);
  for (int k = 0; k < 4; ++k) {
    double lat = 0, lon = 0, z = 0;
    ASSERT_TRUE(in >> lat >> lon >> z) << r.out << r.err;
    // Within one pixel (30 m).
    EXPECT_NEAR(fp->lat[k], lat, 30.0 / 111e3) << k;
    // One degree of latitude is about 111 km, so 30 m is about 0.00027 degrees. A degree of
    // longitude shrinks with the cosine of the latitude: near 45 degrees the tolerance grows to
    // about 0.00038.
    EXPECT_NEAR(fp->lon[k], lon, 30.0 / 111e3 / std::cos(lat * M_PI / 180)) << k;
  }
}

// A 1-bit transparency mask after the image (a masked or cloud-optimised
// GeoTIFF) is no image: the layout and the corners are the image's.
TEST_F(GeotiffFootprint, MaskedAndCloudOptimisedFilesGiveTheImagesFootprint) {
  const std::string utm = make("utm16.tif", "Int16", 32633, 500000, 5000000, 30);
  const std::string masked = tmp / "masked.tif", cog = tmp / "cog.tif";
  // The configuration option stores the mask inside the TIFF. Without it GDAL would write a
  // separate .msk file, and the image would have no second directory to mislead the reader.
  tool({"/usr/bin/gdal_translate", "-q", "--config", "GDAL_TIFF_INTERNAL_MASK", "YES", "-mask", "1",
        utm, masked});
  tool({"/usr/bin/gdal_translate", "-q", "-of", "COG", masked, cog});
  std::unique_ptr<geotiff_footprint> plain(read_geotiff(utm.c_str()));
  for (const std::string &file : {masked, cog}) {
    SCOPED_TRACE(file);
    // Had the reader taken its layout from the mask, it would report 1 bit per sample here instead
    // of 16.
    std::unique_ptr<geotiff_footprint> fp(read_geotiff(file.c_str()));
    EXPECT_EQ(fp->format, "signed integer");
    EXPECT_EQ(fp->bits_per_sample, 16);
    EXPECT_EQ(fp->band_count, 1);
    for (int k = 0; k < 5; ++k) {
      EXPECT_DOUBLE_EQ(fp->lat[k], plain->lat[k]) << k;
      EXPECT_DOUBLE_EQ(fp->lon[k], plain->lon[k]) << k;
    }
  }
}

TEST_F(GeotiffFootprint, CsvRowWithHiddenLatitudes) {
  const std::string geo = make("geo.tif", "Int16", 4326, 10.0, 50.0, 0.01, 2);
  // The commented LAT entry hides the latitudes, while the single LON entry expands to LON1
  // through LON4.
  const std::string cat =
      catalogue("ID = STRING\nFORMAT = STRING\nBITS_SAMPLES = INTEGER\nPLANES = STRING\n"
                "NUM_BANDS = INTEGER\n# LAT = DOUBLE\nLON = DOUBLE\n");
  ASSERT_EQ(geotiff2csv_ext(geo.c_str(), (tmp / "g.csv").c_str(), cat.c_str()), 1);
  std::unique_ptr<geotiff_footprint> fp(read_geotiff(geo.c_str()));
  EXPECT_EQ(fp->planes, "contiguous interlaced");
  std::string row = "\"" + geo + "\",\"signed integer\",16,\"contiguous interlaced\",2";
  // Only four corners are columns; the closing fifth point is left out.
  for (int k = 0; k < 4; ++k)
    row += std::string(",") + lf(fp->lon[k]);
  EXPECT_EQ(read_text(tmp / "g.csv"),
            "ID,FORMAT,BITS_SAMPLES,PLANES,NUM_BANDS,LON1,LON2,LON3,LON4\n" + row + "\n");
  EXPECT_NEAR(fp->lon[0], 10.0, 0.01);
  // 40 columns of 0.01 degrees reach from 10.0 to 10.4. The 30 rows give the lower edge 50 - 0.3 =
  // 49.7, seen in the polygon further down.
  EXPECT_NEAR(fp->lon[1], 10.4, 0.01);

  // KML: a hidden column travels as a comment; ogrinfo reads the polygon.
  const std::string hidden_id = catalogue("# ID = STRING\nFORMAT = STRING\nLAT = DOUBLE\n");
  ASSERT_EQ(geotiff2kml_ext(geo.c_str(), (tmp / "g.kml").c_str(), hidden_id.c_str()), 1);
  const std::string kml = read_text(tmp / "g.kml");
  EXPECT_EQ(xmllint_errors(tmp / "g.kml"), "");
  has(kml, "<!--<strong>ID</strong>: " + geo +
               " <br>-->\n<strong>Format</strong>: signed "
               "integer <br>\n<strong>Lat [1]</strong>: 50 <br>\n");
  const std::string dump = tool({"/usr/bin/ogrinfo", "-al", tmp / "g.kml"});
  has(dump, "Feature Count: 1");
  has(dump, "POLYGON Z ((10 50 7000,10.4 50.0 7000,10.4 49.7 7000,10.0 49.7 7000,10 50 7000))");
}

TEST_F(GeotiffFootprint, ShapefileOfAList) {
  const std::string a = make("a.tif", "Float32", 32633, 500000, 5000000, 30);
  // 196 letters and the extension make a file name of 200 characters, far beyond the 50 that the
  // ID field holds.
  const std::string b = make(std::string(196, 'n') + ".tif", "Int16", 4326, 10, 50, 0.01);
  const std::string list = tmp / "list.txt";
  // The blanks after the first name must be trimmed, or that file would not be found.
  write_text(list, a + "  \n" + b + "\n");
  testing::internal::CaptureStdout();
  // The last argument says that the input is a list of files and not an image itself.
  ASSERT_EQ(geotiff2shape(list.c_str(), (tmp / "fp").c_str(), 1), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string info = tool({"/usr/bin/ogrinfo", "-al", tmp / "fp.shp"});
  has(info, "Feature Count: 2");
  has(info, "Bits_sampl: Integer (5.0)");
  has(info, "Lat1: Real (9.4)");
  has(info, "  Format (String) = floating point\n  Bits_sampl (Integer) = 32\n"
            "  Planes (String) = contiguous interlaced\n  Num_bands (Integer) = 1\n");
  has(info, "  Lon1 (Real) = 10.0000\n");
  // Easting 500000 lies on the central meridian of UTM zone 33, which is 15 degrees east.
  has(info, "  Lon1 (Real) = 15.0000\n");
  // The long name is cut to the 50 characters of its field, with a warning.
  has(info, "  ID (String) = " + b.substr(0, 50) + "\n");
  EXPECT_TRUE(std::filesystem::exists(tmp / "fp.prj"));
}

TEST_F(GeotiffFootprint, WithoutGeoreferencingNothingIsWritten) {
  // Code 0 makes the script skip both the geotransform and the projection, so the origin and step
  // have no effect.
  const std::string plain = make("plain.tif", "Byte", 0, 0, 0, 1);
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        geotiff2shape(plain.c_str(), (tmp / "x").c_str(), 0);
      },
      testing::ExitedWithCode(1), "GeoTIFF .*plain.tif contains no location information");
  // The check runs in the parent after the child has exited, so it sees what the child left on
  // disk.
  EXPECT_FALSE(std::filesystem::exists(tmp / "x.dbf"));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        geotiff2csv(plain.c_str(), (tmp / "x.csv").c_str());
      },
      testing::ExitedWithCode(1), "GeoTIFF .*plain.tif contains no location information");
  EXPECT_FALSE(std::filesystem::exists(tmp / "x.csv"));
}

} // namespace
