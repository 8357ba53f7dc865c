// Custom CSV formats described by a catalogue section, and the file probes.

#include "../vector_fixture.h"

#include <unistd.h>

#include <filesystem>

using namespace vector_test;

namespace {

// Converts small CSV files through a catalogue section that names a format's columns, and reads
// the shapefiles back with ogrinfo. SetUp writes the default catalogue into cat, which a test may
// overwrite before converting. Fatal paths run inside quiet in a child process, where the exit
// code and message are matched. The last test runs the file probes over a table of names and
// expected answers.
class CustomFormat : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_vcust_"};
  std::string cat;

  void SetUp() override {
    cat = tmp / "header.lst";
    // The commented HIDDEN line still describes a column of the format, but keeps it out of the
    // shapefile.
    write_text(cat,
               "[MYFORMAT]\nNAME = STRING\nCOUNT = INTEGER\nSCORE = DOUBLE\n# HIDDEN = STRING\n"
               "LATITUDE1 = DOUBLE\nLONGITUDE1 = DOUBLE\n");
  }
  std::string file(const std::string &name, const std::string &text) {
    const std::string path = tmp / name;
    write_text(path, text);
    return path;
  }
  template <class F> static void quiet(F body) {
    // EXPECT_EXIT matches standard error only, so standard output is pointed there. Flushing first
    // sends text already buffered to the old destination instead of into the matched message.
    std::fflush(stdout);
    dup2(2, 1);
    body();
  }
  static void has(const std::string &text, const std::string &part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << text;
  }
};

TEST_F(CustomFormat, PointsWithTypedFields) {
  // CRLF line ends are cut; "x" is no integer (NULL); a record whose
  // coordinate does not read is left out.
  const std::string in =
      file("my.csv", "# Format: myformat\r\nNAME,COUNT,SCORE,HIDDEN,LATITUDE2,LONGITUDE2\r\n"
                     "alpha,12,1.5,secret,45.25,-120.5\r\nbeta,x,2.25,s,-10.5,170.25\r\n"
                     "gamma,3,4,s,north,10\r\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The file says myformat and the call MYFORMAT, so the comparison must ignore case.
  ASSERT_EQ(custom2shape_ext(in.c_str(), "MYFORMAT", (tmp / "my").c_str(), cat.c_str()), 1);
  const std::string said =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  has(said, "Line 5: a coordinate does not read");
  const std::string info = tool({"/usr/bin/ogrinfo", "-al", tmp / "my.shp"});
  has(info, "Geometry: Point");
  has(info, "Feature Count: 2");
  // The file's LATITUDE2 and LONGITUDE2 columns fill the fields that the catalogue calls LATITUDE1
  // and LONGITUDE1.
  has(info, "NAME: String (255.0)\nCOUNT: Integer64 (10.0)\nSCORE: Real (20.10)\n"
            "LATITUDE1: Real (20.10)\nLONGITUDE1: Real (20.10)\n");
  EXPECT_EQ(info.find("HIDDEN"), std::string::npos);
  // The geometry is written x first, so longitude -120.5 stands before latitude 45.25.
  has(info, "  NAME (String) = alpha\n  COUNT (Integer64) = 12\n  SCORE (Real) = 1.5000000000\n"
            "  LATITUDE1 (Real) = 45.2500000000\n  LONGITUDE1 (Real) = -120.5000000000\n"
            "  POINT (-120.5 45.25)");
  has(info, "  NAME (String) = beta\n  COUNT (Integer64) = (null)\n");
  has(info, "POINT (170.25 -10.5)");
}

TEST_F(CustomFormat, PolygonOfTwoPairs) {
  // LAT_ and LON_ act as prefixes: the file's LAT_A, LAT_B and LAT_C belong to one catalogue
  // entry. Its three pairs make a polygon where a single pair makes a point.
  write_text(cat, "[MYFORMAT]\nNAME = STRING\nLAT_ = DOUBLE\nLON_ = DOUBLE\n");
  const std::string in =
      file("p.csv", "# Format: MYFORMAT extra\nNAME,LAT_A,LON_A,LAT_B,LON_B,LAT_C,LON_C\n"
                    "tri,10,20,11,21,12,20\n");
  ASSERT_EQ(custom2shape_ext(in.c_str(), "myformat", (tmp / "p").c_str(), cat.c_str()), 1);
  const std::string info = tool({"/usr/bin/ogrinfo", "-al", tmp / "p.shp"});
  has(info, "Geometry: Polygon");
  has(info, "Feature Count: 1");
  EXPECT_TRUE(std::filesystem::exists(tmp / "p.prj"));
}

TEST_F(CustomFormat, RefusalsAreExact) {
  // The messages are regular expressions, hence the escaped parentheses. In the third case the
  // header has LAT1 and LAT2 but only LON1, giving the counts 2 and 1. In the last, the name is
  // given in lower case and reported in upper case.
  const struct {
    std::string text, format, message;
  } cases[] = {
      {"# Format: OTHER\nNAME,LAT,LON\n", "MYFORMAT",
       "Format in the file \\(OTHER\\) does not match reqested format \\(MYFORMAT\\),"},
      {"NAME,LAT,LON\n", "MYFORMAT",
       "The file \\(.*in.csv\\) does not contain any format information.\nIn its current form it "
       "can only be ingested as generic csv file."},
      {"# Format: MYFORMAT\nNAME,LAT1,LON1,LAT2\n1,2,3,4\n", "MYFORMAT",
       "Number of lat \\(2\\) and lon \\(1\\) columns not matching."},
      {"# Format: unknown\nNAME,LAT,LON\n", "unknown",
       "Don't currently know anything about the requested format \\(UNKNOWN\\).\nHowever it can "
       "be added to 'header.lst' file in the share directory\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    const std::string in = file("in.csv", c.text);
    EXPECT_EXIT(quiet([&] {
                  custom2shape_ext(in.c_str(), c.format.c_str(), (tmp / "o").c_str(), cat.c_str());
                }),
                testing::ExitedWithCode(1), c.message);
    // The child process shares the file system, so a table opened before the refusal would be
    // visible here.
    EXPECT_FALSE(std::filesystem::exists(tmp / "o.dbf"));
  }
  // KML: checked, then refused as unsupported by the dispatcher.
  const std::string in = file("k.csv", "# Format: MYFORMAT\nNAME,LAT,LON\na,1,2\n");
  ConfigPtr cfg(init_fill_vector_convert_config());
  // The formats are set directly in the configuration, so vector_convert does the choosing here,
  // not a direct converter call.
  std::snprintf(cfg->input_format, sizeof cfg->input_format, "MYFORMAT");
  std::snprintf(cfg->output_format, sizeof cfg->output_format, "KML");
  std::snprintf(cfg->input_file, sizeof cfg->input_file, "%s", in.c_str());
  std::snprintf(cfg->output_file, sizeof cfg->output_file, "%s", (tmp / "k.kml").c_str());
  std::snprintf(cfg->header_file, sizeof cfg->header_file, "%s", cat.c_str());
  EXPECT_EXIT(quiet([&] { vector_convert(cfg.get()); }), testing::ExitedWithCode(1),
              "Conversion not supported.");
}

TEST_F(CustomFormat, Probes) {
  const std::string meta = file("scene.meta", "meta_version: 3.0\ngeneral {\n    name: scene\n}\n");
  const std::string point = file("pts.csv", "# File type, point\n1,2,3\n");
  const std::string poly = file("poly.csv", "# File type        , polygon\n1,2\n");
  // The probe is later given x.meta, so it has to find this file by adding .par to the name.
  const std::string par = file("x.meta.par", "a: b\n   Processor_Name: SKY 1.0\n");
  tool({"/usr/bin/python3", "-c",
        "import sys\nfrom osgeo import gdal, osr\n"
        "d = gdal.GetDriverByName('GTiff').Create(sys.argv[1], 4, 4, 1)\n"
        "d.SetGeoTransform([10, 1, 0, 50, 0, -1]); s = osr.SpatialReference(); "
        "s.ImportFromEPSG(4326); d.SetProjection(s.ExportToWkt()); d = None\n"
        "d = gdal.GetDriverByName('GTiff').Create(sys.argv[2], 4, 4, 1); d = None\n",
        tmp / "geo.tif", tmp / "plain.tif"});
  const std::string json =
      file("p.geojson", "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                        "\"properties\":{\"id\":1},\"geometry\":{\"type\":\"Point\","
                        "\"coordinates\":[1,2]}}]}");
  tool({"/usr/bin/ogr2ogr", "-f", "ESRI Shapefile", tmp / "layer.shp", json});
  // The only feature has id 1, so the filter selects none. The result is a shapefile without
  // features, for which isshape must answer 0.
  tool({"/usr/bin/ogr2ogr", "-f", "ESRI Shapefile", "-where", "id = 5", tmp / "empty.shp", json});
  const struct {
    int (*probe)(const char *);
    std::string name;
    int expected;
  } cases[] = {
      {ismetadata, meta, 1},
      {ismetadata, tmp / "scene", 1},
      {ismetadata, point, 0},
      {ispoint, point, 1},
      {ispoint, tmp / "pts", 1},
      {ispoint, poly, 0},
      {ispolygon, poly, 1},
      {ispolygon, point, 0},
      {ispolygon, tmp / "none", 0},
      {isparfile, tmp / "x.meta", 1},
      {isparfile, meta, 0},
      {isgeotiff, tmp / "geo.tif", 1},
      {isgeotiff, tmp / "geo", 1},
      {isgeotiff, tmp / "plain.tif", 0},
      {isgeotiff, meta, 0},
      {isshape, tmp / "layer.shp", 1},
      {isshape, tmp / "empty.shp", 0},
      {isshape, meta, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.probe(c.name.c_str()), c.expected) << c.name;
  // This probe takes no file name, so it does not fit the function pointer type of the table.
  EXPECT_EQ(isrgps(), 0);
}

} // namespace
