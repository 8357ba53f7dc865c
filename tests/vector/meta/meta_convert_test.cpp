// Metadata files to CSV and shapefiles through the dispatcher, judged by
// ogrinfo, gdalsrsinfo and gdalinfo: exact lines, fields, rings and ".prj";
// lists of products whose columns differ; GDAL-made GeoTIFFs imported and
// written as footprints.

#include "meta_vector_fixture.h"
#include "real_data.h"

#include "../../../src/vector/vector_internal.h"
#include "geotiff_import.h"
#include "import_products.h"

#include <chrono>
#include <filesystem>

using namespace meta_vector_test;

namespace {

// Entry names paired with a type, one entry to a line; the three lines that begin with '#' yield
// no column in kMixedHeader. The 19 active entries still come out as 19 columns, but not one to
// one: range_doppler_coefficients spreads into Rng_dop_1 to Rng_dop_3, the two look count entries
// share the one column "Looks", and meta.projection.type has none for this record, though it gives
// "Proc_type" once a projection block is present. Changing an entry here means changing the
// header, the values and the field list of the shapefile test with it.
constexpr const char kMixedCatalogue[] = "meta.general.basename = STRING\n"
                                         "meta.general.sensor = STRING\n"
                                         "# meta.general.sensor_name = STRING\n"
                                         "meta.general.processor = STRING\n"
                                         "meta.general.data_type = STRING\n"
                                         "meta.general.acquisition_date = STRING\n"
                                         "meta.general.orbit = INTEGER\n"
                                         "meta.general.orbit_direction = STRING\n"
                                         "meta.general.line_count = INTEGER\n"
                                         "meta.general.x_pixel_size = DOUBLE\n"
                                         "meta.general.re_minor = DOUBLE\n"
                                         "meta.projection.type = STRING\n"
                                         "meta.sar.image_type = STRING\n"
                                         "meta.sar.look_count = INTEGER\n"
                                         "meta.sar.azimuth_look_count = INTEGER\n"
                                         "#meta.sar.prf = DOUBLE\n"
                                         "meta.sar.wavelength = DOUBLE\n"
                                         "meta.sar.range_doppler_coefficients = DOUBLE\n"
                                         "meta.location.lat_start_near_range = DOUBLE\n"
                                         "meta.location.lon_start_near_range = DOUBLE\n"
                                         "# meta.location.lat_end_far_range = DOUBLE\n"
                                         "meta.location.lon_end_far_range = DOUBLE\n";

// Column titles in catalogue order. They are the writer's own titles rather than the catalogue's
// names, and their numbers tell corners apart: Lat_1 and Lon_1 are start/near range, Lon_4 is
// end/far range.
constexpr const char kMixedHeader[] =
    "Basename,Sensor,Processor,Data_type,Acq_date,Orbit,Direction,Lines,X_pix_size,RE minor,"
    "Image_type,Looks,Wavelength,Rng_dop_1,Rng_dop_2,Rng_dop_3,Lat_1,Lon_1,Lon_4\n";
// Quoting is part of what is tested. Free texts stand in quotes, so the comma in the date does not
// split the field, and a quote inside a text is doubled: ACME "v2", beta becomes "ACME ""v2"",
// beta". Descending and S are expected bare although their entries are declared STRING.
constexpr const char kMixedValues[] =
    "\"scene_1\",\"ERS-2\",\"ACME \"\"v2\"\", beta\",\"REAL32\",\"15-Mar-1996, 10:00:00\",4711,"
    "Descending,3000,7.9048,6356752.314,S,5,0.05656,120.5,-0.0025,0,45.5,-116.75,-115.75\n";

// Gives the tests a scratch directory and a way to put a metadata record on disk, since the
// dispatcher takes paths and not records. GoogleTest builds a new fixture object for each test, so
// files of one test are not seen by another.
class MetaConvert : public ::testing::Test {
protected:
  // EmptyListIsRefusedWithoutOutput counts the entries of this directory, so anything the fixture
  // itself put there would break that count.
  qor_test::TempDir tmp{"qor_meta2vec_"};

  // Takes the name without its extension and returns the full path, ready to be a conversion's
  // input or a line of a list. The record is just read through the pointer during the call, so
  // passing get() of a temporary is fine: the temporary lives until the end of the full
  // expression.
  std::string write_meta(const meta_parameters *m, const std::string &name) {
    const std::string path = tmp / (name + ".meta");
    meta_write(m, path.c_str());
    return path;
  }
};

TEST_F(MetaConvert, SarRecordToCsvJudgedByOgr) {
  const std::string in = write_meta(sar_record().get(), "scene");
  const std::string out = tmp / "scene.csv";
  std::string status;
  // The fifth argument tells a single product (0) from a text file that lists products (1); the
  // tests with lists pass 1. The result 1 means success.
  ASSERT_EQ(convert("META", "CSV", in, out, 0, catalogue(tmp, kMixedCatalogue), &status), 1);
  EXPECT_NE(status.find("Successful completion!"), std::string::npos);
  // The whole file is compared, so an extra line, a missing final newline or a number printed with
  // other digits fails here.
  EXPECT_EQ(read_text(out), std::string(kMixedHeader) + kMixedValues);

  // The exact text above fixes the format; this second reading shows that an independent CSV
  // parser takes it apart into the same fields, with the doubled quotes folded back into single
  // ones. Every field shows as String because a CSV file carries no types of its own.
  const std::string info = tool({"/usr/bin/ogrinfo", "-ro", "-al", "-q", out});
  for (const char *line : {"Basename (String) = scene_1", "Processor (String) = ACME \"v2\", beta",
                           "Acq_date (String) = 15-Mar-1996, 10:00:00",
                           "Direction (String) = Descending", "RE minor (String) = 6356752.314",
                           "Rng_dop_2 (String) = -0.0025", "Lon_4 (String) = -115.75"})
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
}

TEST_F(MetaConvert, SarRecordToShapefileJudgedByOgr) {
  const std::string in = write_meta(sar_record().get(), "scene");
  const std::string out = tmp / "footprint";
  // The output is named with ".shp" here and without it in the other shapefile tests. Both forms
  // must lead to the same set of files beside each other.
  ASSERT_EQ(convert("META", "SHAPE", in, out + ".shp", 0, catalogue(tmp, kMixedCatalogue)), 1);
  for (const char *ext : {".shp", ".shx", ".dbf", ".prj"})
    EXPECT_TRUE(std::filesystem::exists(out + ext)) << ext;

  const std::string fields = tool({"/usr/bin/ogrinfo", "-ro", "-so", "-al", out + ".shp"});
  // One unbroken string, so the order of the fields is checked along with their types and widths,
  // and a field slipped in between would fail. Basename is 7 wide, the length of "scene_1". Real
  // (16.7) means 16 characters with 7 decimals, which holds the largest value here:
  // 6356752.3140000 takes 15.
  const std::string expected_fields =
      "Basename: String (7.0)\nSensor: String (15.0)\nProcessor: String (25.0)\n"
      "Data_type: String (25.0)\nAcq_date: String (25.0)\nOrbit: Integer (7.0)\n"
      "Direction: String (20.0)\nLines: Integer (7.0)\nX_pix_size: Real (16.7)\n"
      "RE minor: Real (16.7)\nImage_type: String (25.0)\nLooks: Integer (3.0)\n"
      "Wavelength: Real (16.7)\nRng_dop_1: Real (16.7)\nRng_dop_2: Real (16.7)\n"
      "Rng_dop_3: Real (16.7)\nLat_1: Real (9.4)\nLon_1: Real (9.4)\nLon_4: Real (9.4)\n";
  EXPECT_NE(fields.find(expected_fields), std::string::npos) << fields;
  EXPECT_NE(fields.find("Geometry: Polygon"), std::string::npos);
  EXPECT_NE(fields.find("Feature Count: 1"), std::string::npos);

  const std::string values = tool({"/usr/bin/ogrinfo", "-ro", "-al", "-q", out + ".shp"});
  // Reals come back padded to their field's decimals, hence 7.9048000 and -115.7500. The ring runs
  // around the outline, while the corner columns are numbered by line and range: corner 1 (-116.75
  // 45.5) opens the ring, but corner 4, with Lon_4 = -115.75, is its third point. The first point
  // is repeated at the end to close the polygon.
  for (const char *line :
       {"Basename (String) = scene_1", "Processor (String) = ACME \"v2\", beta",
        "Acq_date (String) = 15-Mar-1996, 10:00:00", "Orbit (Integer) = 4711",
        "Direction (String) = Descending", "X_pix_size (Real) = 7.9048000",
        "RE minor (Real) = 6356752.3140000", "Image_type (String) = S", "Looks (Integer) = 5",
        "Rng_dop_2 (Real) = -0.0025000", "Lon_4 (Real) = -115.7500",
        "POLYGON ((-116.75 45.5,-115.5 45.625,-115.75 44.75,-117 44.625,-116.75 45.5))"})
    EXPECT_NE(values.find(line), std::string::npos) << line << "\n" << values;

  // With -e the tool looks for the EPSG code that matches the file, so the check does not depend
  // on how the ".prj" text is worded.
  const std::string srs = tool({"/usr/bin/gdalsrsinfo", "-e", out + ".prj"});
  EXPECT_NE(srs.find("EPSG:4326"), std::string::npos) << srs;
}

// A list: the first product gives the columns; a later one with more bands
// has the surplus left out with a warning, one with fewer gets empty values.
TEST_F(MetaConvert, ListsFillTheFirstProductsColumns) {
  // Builds a record with n bands whose values tell their band: band b, counted from zero, is named
  // "B" plus b+1 and has the minimum b+0.5. For n = 2 that is B1 with 0.5 and B2 with 1.5, so a
  // value that lands in the wrong column shows at once.
  const auto with_bands = [](int n, const char *name) {
    MetaPtr m = sar_record();
    PUT(m->general->basename, name);
    m->stats = meta_statistics_init(n);
    for (int b = 0; b < n; ++b) {
      PUT(m->stats->band_stats[b].band_id, "B" + std::to_string(b + 1));
      m->stats->band_stats[b].min = b + 0.5;
    }
    return m;
  };
  const std::string list = tmp / "list.txt";
  // The three lines end differently on purpose: trailing blanks, a carriage return with newline,
  // and a plain newline. A path that kept its blanks or its carriage return would name no existing
  // file.
  write_text(list, write_meta(with_bands(2, "two").get(), "two") + "  \n" +
                       write_meta(with_bands(3, "three").get(), "three") + "\r\n" +
                       write_meta(with_bands(1, "one").get(), "one") + "\n");
  const std::string cat = catalogue(tmp, "meta.general.basename = STRING\n"
                                         "meta.stats.band_stats.band_id = STRING\n"
                                         "meta.stats.band_stats.min = DOUBLE\n");

  const std::string csv = tmp / "list.csv";
  std::string status;
  // Warnings may reach stderr or the status text, so both are gathered and searched together.
  testing::internal::CaptureStderr();
  ASSERT_EQ(convert("META", "CSV", list, csv, 1, cat, &status), 1);
  const std::string warnings = testing::internal::GetCapturedStderr() + status;
  // "three" loses its B3 and 2.5, as the columns were settled by the two bands of "two". "one"
  // keeps the separators of its missing second band, so the row still has five fields: an empty
  // text without quotes after "B1" and an empty number at the end.
  EXPECT_EQ(read_text(csv), "Basename,Band_ID_1,Band_ID_2,Minimum_1,Minimum_2\n"
                            "\"two\",\"B1\",\"B2\",0.5,1.5\n"
                            "\"three\",\"B1\",\"B2\",0.5,1.5\n"
                            "\"one\",\"B1\",,0.5,\n");
  EXPECT_NE(warnings.find("no place for 'Band_ID_3'"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("no place for 'Minimum_3'"), std::string::npos) << warnings;

  const std::string shp = tmp / "list";
  // This capture just keeps the same warnings out of the test's output. It has to be ended by
  // GetCapturedStderr, because GoogleTest allows one capture of a stream at a time.
  testing::internal::CaptureStderr();
  ASSERT_EQ(convert("META", "SHAPE", list, shp, 1, cat), 1);
  testing::internal::GetCapturedStderr();
  const std::string values = tool({"/usr/bin/ogrinfo", "-ro", "-al", "-q", shp + ".shp"});
  // Features count from zero, so number 2 is the third product. Its missing band must read as null
  // in both the text and the number field; a zero minimum would look like a measured value.
  EXPECT_NE(values.find("OGRFeature(list):2\n  Basename (String) = one\n  Band_ID_1 (String) = "
                        "B1\n  Band_ID_2 (String) = (null)\n  Minimum_1 (Real) = 0.5000000\n  "
                        "Minimum_2 (Real) = (null)\n"),
            std::string::npos)
      << values;
  // The texts of later products are not cut to the first product's.
  EXPECT_NE(values.find("OGRFeature(list):1\n  Basename (String) = three\n"), std::string::npos);
}

// A settled catalogue file is read once per process, whatever the number of
// conversions that ask for its columns, and read again once it changed.
TEST_F(MetaConvert, ListsReadASettledCatalogueOnce) {
  std::string names;
  for (const char *name : {"a", "b", "c"}) {
    MetaPtr m = sar_record();
    PUT(m->general->basename, name);
    names += write_meta(m.get(), name) + "\n";
  }
  const std::string list = tmp / "list.txt";
  write_text(list, names);
  const std::string cat = catalogue(tmp, "meta.general.basename = STRING\n"
                                         "meta.general.orbit = INTEGER\n");
  // The count of one read holds for a settled file, and the catalogue was written a moment ago, so
  // it is settled before the first conversion.
  settle_file(cat);
  const std::string csv = tmp / "list.csv";
  const std::string expected = "Basename,Orbit\n\"a\",4711\n\"b\",4711\n\"c\",4711\n";
  std::string status;
  // The counter runs for the whole process and other tests may have raised it already, so the
  // checks below use the difference from this value.
  const int before = vector_detail::catalogue_file_reads();
  ASSERT_EQ(convert("META", "CSV", list, csv, 1, cat, &status), 1);
  EXPECT_EQ(read_text(csv), expected);
  // Three products, one read: the columns are not fetched anew for each line of the list.
  EXPECT_EQ(vector_detail::catalogue_file_reads() - before, 1);
  ASSERT_EQ(convert("META", "CSV", list, csv, 1, cat, &status), 1);
  EXPECT_EQ(read_text(csv), expected);
  // Still one in total, so the second conversion added no read.
  EXPECT_EQ(vector_detail::catalogue_file_reads() - before, 1);

  // Rewritten just now: read again, and its new columns used.
  catalogue(tmp, "meta.general.basename = STRING\n");
  // The helper wrote to the same path again, so `cat` now names the shorter catalogue. The result
  // also shows that the earlier CSV is replaced and not appended to.
  ASSERT_EQ(convert("META", "CSV", list, csv, 1, cat, &status), 1);
  EXPECT_EQ(read_text(csv), "Basename\n\"a\"\n\"b\"\n\"c\"\n");
  EXPECT_EQ(vector_detail::catalogue_file_reads() - before, 2);
}

TEST_F(MetaConvert, EmptyListIsRefusedWithoutOutput) {
  const std::string list = tmp / "empty.txt";
  write_text(list, "");
  for (const char *format : {"CSV", "SHAPE", "KML"}) {
    const std::string out = tmp / (std::string("out.") + format);
    // The refusal ends the process, so it runs in a child process and the test goes on in the
    // parent. The message is matched against the child's stderr, which is why stdout is redirected
    // there; the flush comes first so that text buffered earlier still goes to the old stdout and
    // does not mix with what is matched.
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          convert("META", format, list, out, 1, "");
        },
        testing::ExitedWithCode(1), "The list file '.*empty.txt' names no product.");
    // Nothing but the list is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()),
                            std::filesystem::directory_iterator()),
              1)
        << format;
  }
}

// A projection that has no ".prj" of its own draws its footprint in degrees
// beside the WGS 84 ".prj"; an enumeration's name is not cut by its field.
TEST_F(MetaConvert, AlongTrackProjectionGivesDegrees) {
  MetaPtr m = sar_record();
  m->projection = meta_projection_init();
  // The type selects which member of the parameter union counts, here `atct`, so the two are set
  // together.
  m->projection->type = SCANSAR_PROJECTION;
  m->projection->startX = 1000.0;
  m->projection->startY = 2000.0;
  m->projection->perX = m->projection->perY = 12.5;
  m->projection->param.atct.rlocal = 6367000.0;
  const std::string in = write_meta(m.get(), "atct");
  const std::string out = tmp / "atct";
  ASSERT_EQ(convert("META", "SHAPE", in, out, 0,
                    catalogue(tmp, "meta.general.basename = STRING\n"
                                   "meta.projection.type = STRING\n")),
            1);
  const std::string values = tool({"/usr/bin/ogrinfo", "-ro", "-al", out + ".shp"});
  EXPECT_NE(values.find("Proc_type (String) = SCANSAR PROJECTION"), std::string::npos) << values;
  // This is the same first corner that the record gives without a projection, taken from its
  // location block. Had the start values 1000 and 2000 been used, the ring would hold metres
  // beside a ".prj" that promises degrees.
  EXPECT_NE(values.find("POLYGON ((-116.75 45.5,"), std::string::npos) << values;
  EXPECT_NE(tool({"/usr/bin/gdalsrsinfo", "-e", out + ".prj"}).find("EPSG:4326"),
            std::string::npos);
}

// A list whose second product is not map projected: its corners are drawn in
// the first product's map coordinates, as gdaltransform puts them there. A
// base name with an extension the system does not know is kept whole.
TEST_F(MetaConvert, MixedListFollowsTheFirstProductsProjection) {
  MetaPtr sar = sar_record();
  // The values are latitude and longitude pairs, one per corner, and reappear in the script below
  // with longitude first. They lie near 15 degrees east, the central meridian of UTM zone 33, so
  // the first product's projection suits them.
  meta_location *l = sar->location;
  *l = {45.5, 14.5, 45.6, 15.5, 44.6, 14.4, 44.7, 15.4};
  const std::string list = tmp / "list.txt";
  // The order matters: the projected product comes first and so decides the coordinates of the
  // whole shapefile.
  write_text(list,
             write_meta(utm_record().get(), "utm") + "\n" + write_meta(sar.get(), "sar") + "\n");
  const std::string out = tmp / "mixed.v2";
  ASSERT_EQ(convert("META", "SHAPE", list, out, 1, catalogue(tmp, "")), 1);
  for (const char *ext : {".shp", ".shx", ".dbf", ".prj"})
    EXPECT_TRUE(std::filesystem::exists(out + ext)) << ext;
  // Corners are compared as sets, so neither the starting corner nor the direction of the ring
  // matters; range(4) leaves out the closing point. Rounding to three decimals compares to the
  // millimetre. gdaltransform prints x, y and z for each point, so the twelve numbers are taken in
  // steps of three: 0, 3, 6 and 9. The last value printed is what the two sets do not share, which
  // names the wrong corners when the test fails.
  const std::string verdict = tool(
      {"/usr/bin/python3", "-c",
       "import sys, subprocess\n"
       "from osgeo import ogr\n"
       "ds = ogr.Open(sys.argv[1])\n"
       "layer = ds.GetLayer(0)\n"
       "rings = []\n"
       "for k in range(layer.GetFeatureCount()):\n"
       "  f = layer.GetFeature(k)\n"
       "  g = f.GetGeometryRef()\n"
       "  r = g.GetGeometryRef(0)\n"
       "  rings.append({(round(r.GetX(i), 3), round(r.GetY(i), 3)) for i in range(4)})\n"
       "first = {(500000.0, 4985000.0), (502000.0, 4985000.0), (502000.0, 4984000.0), "
       "(500000.0, 4984000.0)}\n"
       "corners = '14.5 45.5\\n15.5 45.6\\n14.4 44.6\\n15.4 44.7\\n'\n"
       "out = subprocess.run(['gdaltransform', '-s_srs', 'EPSG:4326', '-t_srs', 'EPSG:32633'], "
       "input=corners, capture_output=True, text=True, check=True).stdout.split()\n"
       "second = {(round(float(out[i]), 3), round(float(out[i + 1]), 3)) for i in range(0, 12, "
       "3)}\n"
       "print(rings[0] == first, rings[1] == second, rings[1] ^ second)\n",
       out + ".shp"});
  EXPECT_EQ(verdict, "True True set()\n");
  // No catalogue column: the records hold their number.
  const std::string records = tool({"/usr/bin/ogrinfo", "-ro", "-al", "-q", out + ".shp"});
  EXPECT_NE(records.find("FID (Integer64) = 1"), std::string::npos) << records;
}

// GeoTIFFs made by GDAL, imported and written as footprint shapefiles: the
// ring is the image's box as gdalinfo gives it, whatever the sign of the
// pixel spacing, and the ".prj" is the GeoTIFF's coordinate system.
TEST_F(MetaConvert, ImportedGeotiffFootprintsMatchGdal) {
  // The upper left corner and the signed pixel spacing, with y negative as rows run south. With 50
  // by 40 pixels, the first case spans 1500 by 1200 metres: x from 500000 to 501500 and y from
  // 5000000 down to 4998800.
  const struct {
    const char *srs;
    double ulx, uly, pixel_x, pixel_y;
  } cases[] = {
      {"EPSG:32633", 500000.0, 5000000.0, 30.0, -30.0},
      {"EPSG:3413", -200000.0, -1000000.0, 250.0, -250.0},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.srs);
    const std::string tif = tmp / ("in" + std::to_string(n) + ".tif");
    // GDAL's geotransform is ordered x origin, x spacing, row rotation, y origin, column rotation,
    // y spacing, which is why the arguments are picked as 3, 5, 4, 6. Setting the dataset to None
    // closes it; until then the file may not be completely written.
    tool({"/usr/bin/python3", "-c",
          "import sys\n"
          "from osgeo import gdal, osr\n"
          "ds = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 50, 40, 1, gdal.GDT_Float32)\n"
          "ds.SetGeoTransform([float(sys.argv[3]), float(sys.argv[5]), 0.0, float(sys.argv[4]), "
          "0.0, float(sys.argv[6])])\n"
          "s = osr.SpatialReference(); s.SetFromUserInput(sys.argv[2])\n"
          "ds.SetProjection(s.ExportToWkt())\n"
          "ds.GetRasterBand(1).Fill(1.0)\n"
          "ds = None\n",
          tif, c.srs, std::to_string(c.ulx), std::to_string(c.uly), std::to_string(c.pixel_x),
          std::to_string(c.pixel_y)});
    // A base name without extension: the importer adds its own, and the conversion then reads base
    // + ".meta".
    const std::string base = tmp / ("imported" + std::to_string(n));
    import_generic_geotiff(tif.c_str(), base.c_str(), nullptr);
    const std::string out = tmp / ("box" + std::to_string(n));
    ASSERT_EQ(convert("META", "SHAPE", base + ".meta", out, 0,
                      catalogue(tmp, "meta.general.basename = STRING\n")),
              1);
    // Corners from gdalinfo, ring from ogrinfo, both as Python sees them.
    const std::string verdict =
        tool({"/usr/bin/python3", "-c",
              "import sys, json, subprocess\n"
              "from osgeo import ogr, osr\n"
              "info = json.loads(subprocess.run(['gdalinfo', '-json', sys.argv[1]], "
              "capture_output=True, check=True).stdout)\n"
              "cc = info['cornerCoordinates']\n"
              "want = {tuple(round(v, 6) for v in cc[k]) for k in "
              "('upperLeft', 'upperRight', 'lowerRight', 'lowerLeft')}\n"
              "ds = ogr.Open(sys.argv[2])\n"
              "layer = ds.GetLayer(0)\n"
              "feature = layer.GetNextFeature()\n"
              "ring = feature.GetGeometryRef().GetGeometryRef(0)\n"
              "got = {(round(ring.GetX(i), 6), round(ring.GetY(i), 6)) for i in range(4)}\n"
              "a = osr.SpatialReference(); a.SetFromUserInput(sys.argv[3])\n"
              "b = osr.SpatialReference(); b.SetFromUserInput(info['coordinateSystem']['wkt'])\n"
              "print('ring', 'same' if got == want else (sorted(got), sorted(want)))\n"
              "print('srs', 'same' if a.ExportToProj4() == b.ExportToProj4() else "
              "(a.ExportToProj4(), b.ExportToProj4()))\n",
              tif, out + ".shp", out + ".prj"});
    // The script prints "same" or both sides of the difference, so a failure shows the values. The
    // coordinate systems are compared in PROJ.4 form because the ".prj" and the GeoTIFF may name
    // the same system in different words.
    EXPECT_EQ(verdict, "ring same\nsrs same\n");
    ++n;
  }
}

} // namespace

namespace {

// Real products' parameter files (Envisat ASAR, Sentinel-1) read into
// metadata and written with the share directory's catalogue: the footprint
// holds the scene centre the product's own processor computed, and the CSV
// carries it (to the four decimals of the ".meta" file).
TEST(MetaConvertRealData, GammaProductsFootprintsHoldTheirSceneCentres) {
  // An empty path means the products are not installed on this machine; the test is then skipped
  // and does not count as failed.
  const std::string found = qor_test::real_data("gamma");
  if (found.empty())
    GTEST_SKIP() << "no real products in " << QOR_REALDATA_DIR;
  const std::string dir = found + "/";
  qor_test::TempDir tmp{"qor_meta2vec_real_"};
  // A parameter file does not go in alone: the sample type and the kind of image are handed to the
  // reader with it, complex for the ".slc" product and float amplitude for the multilooked one.
  const struct {
    const char *par, *data_type, *image_data_type;
  } cases[] = {{"r20090713_VV.slc.par", "SCOMPLEX", "COMPLEX_IMAGE"},
               {"r20180106_VV_8rlks_mli.par", "FLOAT", "AMPLITUDE_IMAGE"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.par);
    MetaPtr m(meta_read_gamma_isp((dir + c.par).c_str(), c.data_type, c.image_data_type));
    // Both cases use the same file names, so the second pass has to replace the metadata, the
    // shapefile and the CSV of the first.
    const std::string in = tmp / "product.meta";
    meta_write(m.get(), in.c_str());
    const std::string shp = tmp / "product", csv = tmp / "product.csv";
    ASSERT_EQ(convert("META", "SHAPE", in, shp, 0, ""), 1);
    ASSERT_EQ(convert("META", "CSV", in, csv, 0, ""), 1);
    // The centre is read straight from the parameter file, past the code under test. The point is
    // built as longitude then latitude, the order of the footprint's x and y. Rounding to four
    // decimals shifts a value by at most 0.00005, so the limit of 0.0001 accepts the rounding but
    // not a wrong fourth decimal beyond it.
    const std::string verdict =
        tool({"/usr/bin/python3", "-c",
              "import sys, re, csv\n"
              "from osgeo import ogr\n"
              "par = open(sys.argv[1]).read()\n"
              "lat = float(re.search(r'center_latitude:\\s*(\\S+)', par).group(1))\n"
              "lon = float(re.search(r'center_longitude:\\s*(\\S+)', par).group(1))\n"
              "ds = ogr.Open(sys.argv[2])\n"
              "layer = ds.GetLayer(0)\n"
              "feature = layer.GetNextFeature()\n"
              "point = ogr.CreateGeometryFromWkt('POINT (%r %r)' % (lon, lat))\n"
              "row = list(csv.DictReader(open(sys.argv[3])))[0]\n"
              "print(feature.GetGeometryRef().Contains(point), "
              "abs(float(row['Center_lat']) - lat) < 1e-4, "
              "abs(float(row['Center_lon']) - lon) < 1e-4)\n",
              dir + c.par, shp + ".shp", csv});
    EXPECT_EQ(verdict, "True True True\n");
  }
}

} // namespace
