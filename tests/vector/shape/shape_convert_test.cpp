// Shapefiles made by ogr2ogr converted to point and polygon lists, CSV and
// KML; refused shape types; the checked writers and the fixed layouts.

#include "vector_fixture.h"
#include "real_data.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>

using namespace vector_test;

namespace {

// The fixture builds its input with ogr2ogr, so the converters are tested on shapefiles they did
// not write themselves. Its layer helpers return a base name without extension, the form in which
// the converters take their input.
class ShapeConvert : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_shp_"};

  // A shapefile made by ogr2ogr from GeoJSON features.
  std::string layer(const std::string &name, const std::string &features,
                    const std::vector<std::string> &options = {}) {
    // GeoJSON coordinates are WGS 84 longitude and latitude. A "-t_srs" in the options therefore
    // moves the points into another system, while "-a_srs" relabels them and leaves the numbers
    // alone.
    const std::string json = tmp / (name + ".geojson");
    write_text(json, "{\"type\":\"FeatureCollection\",\"features\":[" + features + "]}");
    std::vector<std::string> argv = {"/usr/bin/ogr2ogr", "-f", "ESRI Shapefile"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(tmp / (name + ".shp"));
    argv.push_back(json);
    tool(argv);
    return tmp / name;
  }
  static std::string feature(const std::string &props, const std::string &geometry) {
    return "{\"type\":\"Feature\",\"properties\":{" + props + "},\"geometry\":" + geometry + "}";
  }
  // The quotes, the comma, the & and the <b> in the first name put CSV quoting and XML escaping to
  // work. The second point has more decimals than the lists print, so rounding shows.
  std::string points() {
    return layer("points",
                 feature("\"name\":\"north \\\"one\\\", & <b>\",\"n\":7,\"v\":2.5",
                         "{\"type\":\"Point\",\"coordinates\":[16.25,47.5]}") +
                     "," +
                     feature("\"name\":\"two\",\"n\":-3,\"v\":0.1",
                             "{\"type\":\"Point\",\"coordinates\":[-120.123456,-33.98765]}"));
  }
  // Three polygons of two parts each.
  std::string polygons() {
    // Feature i lies at x = 10 * i, so a coordinate tells which feature it came from: i = 2 gives
    // 20 and, by adding ".5" to the text, 20.5. The first ring has four distinct vertices and the
    // second three, which lets the output tell them apart.
    std::string f;
    for (int i = 0; i < 3; ++i) {
      const std::string x = std::to_string(10 * i);
      const std::string ring1 =
          "[[" + x + ",0],[" + x + ",1],[" + x + ".5,1],[" + x + ".5,0],[" + x + ",0]]";
      const std::string ring2 = "[[" + x + ",5],[" + x + ",6],[" + x + ".5,6],[" + x + ",5]]";
      if (i)
        f += ',';
      f += feature("\"id\":" + std::to_string(i + 1),
                   "{\"type\":\"MultiPolygon\",\"coordinates\":[[" + ring1 + "],[" + ring2 + "]]}");
    }
    return layer("polygons", f);
  }
};

// The name and version the converters put into their headers. The exact comparisons in the tests
// below use it, so it has to follow the version the program reports.
constexpr const char kGenerated[] = "vector_convert, part of Quorvane 3.2.1";

// The real projected sample (British National Grid, ".PRJ" in capitals),
// beside the source tree or one level further up for a work tree.
std::string real_poly() {
  // real_data gives an empty string when the sample is absent, and that is passed on so that the
  // test can skip. The 4 is the length of ".shp".
  const std::string shp = qor_test::real_data("shp/poly.shp");
  return shp.empty() ? std::string() : shp.substr(0, shp.size() - 4);
}

// The vertices of every feature of a vector file as ogr2ogr reads them
// (with the extra options, such as a target system), one list of numbers per
// feature: x y (z) of every vertex, rings in order.
std::vector<std::vector<double>> ogr_vertices(const std::string &src, const std::string &csv,
                                              const std::vector<std::string> &extra = {}) {
  // AS_WKT puts the geometry in the first column as quoted text, and the parsing below relies on
  // that.
  std::vector<std::string> argv = {"/usr/bin/ogr2ogr", "-f",        "CSV", "-lco",
                                   "GEOMETRY=AS_WKT",  "-overwrite"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(csv);
  argv.push_back(src);
  tool(argv);
  std::vector<std::vector<double>> features;
  std::istringstream in(read_text(csv));
  std::string line;
  std::getline(in, line); // the header
  while (std::getline(in, line)) {
    // The first quoted field of the line is the geometry. The file is read line by line, so a text
    // attribute with line breaks would split a record; the calls on the converters' own KML pass
    // "-select Name" to keep the description out.
    const std::size_t open = line.find('"'), close = line.find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos)
      continue;
    std::vector<double> numbers;
    const std::string wkt = line.substr(open + 1, close - open - 1);
    for (const char *p = wkt.c_str(); *p;) {
      char *end = nullptr;
      const double v = std::strtod(p, &end);
      // No number starts here, so one character is skipped: "POLYGON Z ((1 2 3," passes over the
      // letters and brackets and yields 1, 2, 3.
      if (end == p) {
        ++p;
        continue;
      }
      numbers.push_back(v);
      p = end;
    }
    features.push_back(numbers);
  }
  return features;
}

// The largest difference between the horizontal coordinates of two feature
// lists, x y pairs against x y z triples.
double largest_difference(const std::vector<std::vector<double>> &pairs,
                          const std::vector<std::vector<double>> &triples) {
  // These checks record a failure without returning: the function has a result, and ASSERT works
  // in void functions alone. The loops stop at the shorter list, so unequal sizes are reported
  // without reading past an end.
  EXPECT_EQ(pairs.size(), triples.size());
  double worst = 0.0;
  for (std::size_t f = 0; f < std::min(pairs.size(), triples.size()); ++f) {
    EXPECT_EQ(pairs[f].size() / 2, triples[f].size() / 3) << "feature " << f;
    // Vertex k starts at 2k in one list and at 3k in the other: for k = 1, elements 2 and 3 are
    // compared with 3 and 4. The height, element 5, is left out.
    for (std::size_t k = 0; 2 * k + 1 < pairs[f].size() && 3 * k + 1 < triples[f].size(); ++k)
      for (int axis = 0; axis < 2; ++axis)
        worst = std::max(worst, std::fabs(pairs[f][2 * k + axis] - triples[f][3 * k + axis]));
  }
  return worst;
}

// The polygons of a vector file as GDAL reads them, multi-polygons taken
// apart, one line per polygon: the vertex counts of its rings, the outer
// ring first.
std::string ogr_polygon_rings(const std::string &file) {
  // OGR counts the closing vertex, so a triangle gives 4. With one line per polygon, the
  // assignment of holes to outer rings can be compared as text.
  return tool({"/usr/bin/python3", "-c",
               "import sys\n"
               "from osgeo import ogr\n"
               "ds = ogr.Open(sys.argv[1])\n"
               "for layer in ds:\n"
               "  for f in layer:\n"
               "    g = f.GetGeometryRef()\n"
               "    polys = [g.GetGeometryRef(i) for i in range(g.GetGeometryCount())] "
               "if g.GetGeometryType() in (ogr.wkbMultiPolygon, ogr.wkbMultiPolygon25D) else [g]\n"
               "    for p in polys:\n"
               "      print(' '.join(str(p.GetGeometryRef(k).GetPointCount()) "
               "for k in range(p.GetGeometryCount())))\n",
               file});
}

TEST_F(ShapeConvert, PointsToPointListCsvAndKml) {
  const std::string in = points();
  const std::string out = tmp / "points.txt";
  EXPECT_EQ(shape2point(in.c_str(), out.c_str()), 1);
  // Latitude comes before longitude, with four decimals: -33.98765 becomes -33.9877 and
  // -120.123456 becomes -120.1235.
  EXPECT_EQ(read_text(out), std::string("# Format: POINT (generated by ") + kGenerated +
                                ")#\n# ID,Latitude,Longitude\n1,47.5000,16.2500\n"
                                "2,-33.9877,-120.1235\n");
  const std::string csv = tmp / "points.csv";
  EXPECT_EQ(shape2csv(in.c_str(), csv.c_str()), 1);
  EXPECT_EQ(read_text(csv), "name,n,v\n\"north \"\"one\"\", & <b>\",7,2.5\n\"two\",-3,0.1\n");
  const std::string kml = tmp / "points.kml";
  EXPECT_EQ(shape2kml(in.c_str(), kml.c_str()), 1);
  const std::string text = read_text(kml);
  // The LookAt is the middle of the whole layer, not this point: (16.25 - 120.123456) / 2 =
  // -51.9367 and (47.5 - 33.98765) / 2 = 6.7562. A point without a height gets 4000.
  EXPECT_NE(text.find("<name>north \"one\", &amp; &lt;b&gt;</name>\n<LookAt>\n"
                      "<longitude> -51.9367</longitude>\n<latitude>   6.7562</latitude>\n"
                      "<range>400000</range>\n</LookAt>\n<Point>\n"
                      "<coordinates>16.250000000000,47.500000000000,4000</coordinates></Point>\n"
                      "</Placemark>\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<!-- Format: SHAPE (generated by " + std::string(kGenerated) +
                      ") -->\n<strong>n</strong>: 7 <br>\n"),
            std::string::npos);
  EXPECT_EQ(xmllint_errors(kml), "");
  // Both KML drivers of GDAL must get the original name back, which shows that the escaping can be
  // undone.
  EXPECT_EQ(ogr_kml_names(kml, "KML"), "'north \"one\", & <b>'\n'two'\n");
  EXPECT_EQ(ogr_kml_names(kml, "LIBKML"), "'north \"one\", & <b>'\n'two'\n");
}

TEST_F(ShapeConvert, TwoPartPolygonsToPolygonListAndKml) {
  const std::string in = polygons();
  const std::string out = tmp / "polygons.txt";
  EXPECT_EQ(shape2polygon(in.c_str(), out.c_str()), 1);
  const std::string text = read_text(out);
  // Every ring is a polygon of its own, without its closing vertex (the
  // shapefile's outer rings run clockwise).
  EXPECT_EQ(text.substr(0, text.find("1,1,")), std::string("# Format: POLYGON (generated by ") +
                                                   kGenerated +
                                                   ") -->\n#\n# Polygon,ID,Latitude,Longitude\n");
  // A row holds polygon number, vertex number, latitude, longitude. The second ring of the first
  // feature becomes polygon 2, and its vertex numbers restart at 1.
  EXPECT_NE(text.find("1,1,0.0000,0.0000\n1,2,1.0000,0.0000\n1,3,1.0000,0.5000\n"
                      "1,4,0.0000,0.5000\n2,1,5.0000,0.0000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("6,3,6.0000,20.5000\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("7,"), std::string::npos);

  const std::string kml = tmp / "polygons.kml";
  EXPECT_EQ(shape2kml(in.c_str(), kml.c_str()), 1);
  const std::string k = read_text(kml);
  std::size_t placemarks = 0;
  for (std::size_t p = 0; (p = k.find("<Placemark>", p)) != std::string::npos; ++p)
    ++placemarks;
  EXPECT_EQ(placemarks, 6u);
  EXPECT_NE(k.find("<coordinates>\n0.000000000000,0.000000000000,4000\n0.000000000000,1."
                   "000000000000,4000\n"),
            std::string::npos);
  EXPECT_EQ(xmllint_errors(kml), "");
  EXPECT_EQ(ogr_kml_names(kml, "KML"), "'1'\n'1'\n'2'\n'2'\n'3'\n'3'\n");
}

// A height stored in the shapefile replaces the fixed one and is written with three decimals, so
// 30.25 becomes 30.250. Flat lines get 0, where flat points and polygons get 4000.
TEST_F(ShapeConvert, ZTypesAndArcsToKml) {
  const std::string pz = layer(
      "pz", feature("\"name\":\"a\"", "{\"type\":\"Point\",\"coordinates\":[1.5,2.5,30.25]}"));
  const std::string lz =
      layer("lz", feature("\"name\":\"l\"",
                          "{\"type\":\"LineString\",\"coordinates\":[[1,2,3],[4,5,6.5]]}"));
  const std::string l2 = layer(
      "l2", feature("\"name\":\"l\"", "{\"type\":\"LineString\",\"coordinates\":[[1,2],[4,5]]}"));
  const std::string kml = tmp / "z.kml";
  EXPECT_EQ(shape2kml(pz.c_str(), kml.c_str()), 1);
  EXPECT_NE(
      read_text(kml).find("<Point>\n<coordinates>1.500000000000,2.500000000000,30.250</coordinates>"
                          "</Point>\n"),
      std::string::npos);
  EXPECT_EQ(shape2kml(lz.c_str(), kml.c_str()), 1);
  EXPECT_NE(read_text(kml).find(
                "<styleUrl>#yellowLineGreenPoly</styleUrl>\n<LineString>\n"
                "<extrude>1</extrude>\n<tessellate>1</tessellate>\n"
                "<altitudeMode>clampToGround</altitudeMode>\n<coordinates>\n"
                "1.000000000000,2.000000000000,3.000\n4.000000000000,5.000000000000,6.500\n"),
            std::string::npos);
  EXPECT_EQ(xmllint_errors(kml), "");
  EXPECT_EQ(shape2kml(l2.c_str(), kml.c_str()), 1);
  EXPECT_NE(
      read_text(kml).find(
          "<coordinates>\n1.000000000000,2.000000000000,0\n4.000000000000,5.000000000000,0\n"),
      std::string::npos);
  EXPECT_EQ(ogr_kml_names(kml, "KML"), "'l'\n");
}

TEST_F(ShapeConvert, RefusedShapeTypes) {
  const std::string pts = points();
  const std::string polys = polygons();
  const std::string line =
      layer("line", feature("\"a\":1", "{\"type\":\"LineString\",\"coordinates\":[[1,2],[4,5]]}"));
  const std::string multi =
      layer("multi", feature("\"a\":1", "{\"type\":\"MultiPoint\",\"coordinates\":[[1,2],[4,5]]}"));
  // "-dim XYM" makes ogr2ogr store the third coordinate as a measure, which gives the shape type
  // PointM instead of PointZ.
  const std::string pm = layer(
      "pm", feature("\"a\":1", "{\"type\":\"Point\",\"coordinates\":[1,2,3]}"), {"-dim", "XYM"});
  const std::string out = tmp / "refused.out";
  // A row pairs a converter with a type it refuses or, in the last one, with a layer that does not
  // exist. The messages are matched as regular expressions, which is how '.*none.dbf' passes over
  // the temporary path.
  const struct {
    int (*convert)(const char *, const char *);
    std::string input;
    const char *message;
  } cases[] = {
      {shape2point, polys, "Shape file contains polygon information!\nUse output format 'polygon'"},
      {shape2point, line, "Shape file data type 'Arc' not supported"},
      {shape2point, multi, "Shape file data type 'Multipoint' not supported"},
      {shape2polygon, pts, "Shape file contains point information!\nUse output format 'point'"},
      {shape2csv, line, "Conversion does not support shape type 'Arc'"},
      {shape2csv, multi, "Conversion does not support shape type 'Multipoint'"},
      {shape2kml, multi, "Conversion does not support shape type 'Multipoint'"},
      {shape2kml, pm, "Conversion does not support shape type 'PointM'"},
      {shape2point, pm, "Unexpected or unrecognized shape file data format"},
      {shape2kml, tmp / "none", "Could not open database file '.*none.dbf'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    // The converters exit on refusal, so they run in a child process. Its stdout is sent to stderr
    // because that is the stream EXPECT_EXIT matches.
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          c.convert(c.input.c_str(), out.c_str());
        },
        testing::ExitedWithCode(1), c.message);
    // The child shares the file system with the test, so an output file it had begun and left
    // behind would show here.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(ShapeConvert, ReadOnlyInputAndBaseNamesWithoutExtension) {
  const std::string in = points();
  for (const char *ext : {".shp", ".shx", ".dbf"})
    std::filesystem::permissions(in + ext, std::filesystem::perms::owner_read);
  const std::string out = tmp / "ro.txt";
  EXPECT_EQ(shape2point(in.c_str(), out.c_str()), 1);
  // A dotted base name without a known extension stays whole.
  const std::string dotted = tmp / "my.layer";
  shape_init(dotted.c_str(), 6);
  EXPECT_TRUE(std::filesystem::exists(dotted + ".shp"));
  EXPECT_TRUE(std::filesystem::exists(dotted + ".shx"));
  EXPECT_TRUE(std::filesystem::exists(dotted + ".dbf"));
}

TEST_F(ShapeConvert, FixedLayoutsAndCheckedWriters) {
  const std::string base = tmp / "foot";
  // Layout 16 makes a polygon layer, and 17 below a point layer. ogrinfo prints a field as
  // (width.decimals), so (5.0) is an integer of up to five characters and (10.4) a number with
  // four decimals.
  shape_init(base.c_str(), 16);
  const std::string info = tool({"/usr/bin/ogrinfo", "-so", "-al", base + ".shp"});
  EXPECT_NE(info.find("Geometry: Polygon"), std::string::npos);
  EXPECT_NE(info.find("STACK_ID: Integer (5.0)"), std::string::npos) << info;
  EXPECT_NE(info.find("F_END_LON: Real (10.4)"), std::string::npos);
  shape_init((tmp / "match").c_str(), 17);
  EXPECT_NE(tool({"/usr/bin/ogrinfo", "-so", "-al", tmp / "match.shp"}).find("Geometry: Point"),
            std::string::npos);

  // Checked writers: NULL for unset numbers, a warned cut for long texts,
  // clockwise rings.
  DBFHandle dbf = nullptr;
  SHPHandle shp = nullptr;
  // Both handles are filled here and must go through close_shape before ogrinfo reads the files,
  // as records may still be buffered until then.
  open_shape(base.c_str(), &dbf, &shp);
  double x[] = {0, 1, 1, 0, 0}, y[] = {0, 0, 1, 1, 0}; // counter-clockwise
  SHPObject *o = SHPCreateSimpleObject(SHPT_POLYGON, 5, x, y, nullptr);
  // The first object becomes record 0. The ring is turned round on writing: the dump at the end
  // starts 0 0,0 1 where the arrays start 0 0,1 0.
  EXPECT_EQ(shape_write_object(shp, o), 0);
  SHPDestroyObject(o);
  testing::internal::CaptureStdout();
  shape_write_integer(dbf, 0, 0, META_UNSET_INT);
  shape_write_integer(dbf, 0, 1, 123456); // 5 wide: does not fit
  // Cut to the first 20 characters, S1A_IW_GRDH_1SDV_202, with a warning. The number that is too
  // wide is stored as NULL instead, since a number cut short would be a different value.
  shape_write_string(dbf, 0, 2, "S1A_IW_GRDH_1SDV_20200101_and_more");
  shape_write_string(dbf, 0, 3, "ERS-1");
  shape_write_double(dbf, 0, 4, NAN);
  // Rounded to the field's four decimals, so -147.123456 reads back as -147.1235.
  shape_write_double(dbf, 0, 11, -147.123456);
  const std::string warnings = testing::internal::GetCapturedStdout();
  close_shape(dbf, shp);
  EXPECT_NE(warnings.find("field 'FRAME_CNT' in record 0 does not fit"), std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find("field 'GRANULE' in record 0 was cut"), std::string::npos);
  const std::string dump = tool({"/usr/bin/ogrinfo", "-al", base + ".shp"});
  EXPECT_NE(dump.find("STACK_ID (Integer) = (null)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("FRAME_CNT (Integer) = (null)"), std::string::npos);
  EXPECT_NE(dump.find("GRANULE (String) = S1A_IW_GRDH_1SDV_202"), std::string::npos);
  EXPECT_NE(dump.find("OFF_NADIR (Real) = (null)"), std::string::npos);
  EXPECT_NE(dump.find("CENTER_LAT (Real) = -147.1235"), std::string::npos);
  EXPECT_NE(dump.find("POLYGON ((0 0,0 1,1 1,1 0,0 0))"), std::string::npos);
}

TEST_F(ShapeConvert, FailedWriteRemovesTheOutput) {
  const std::string in = points();
  const std::string out = tmp / "big.kml";
  // A file size limit of 200 bytes, less than the KML needs, makes a write fail part way. SIGXFSZ
  // must be ignored first: its default action kills the process, while ignoring it leaves the
  // write to fail with an error. The limit is set in the child, so the test itself can go on
  // writing files.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 200;
        setrlimit(RLIMIT_FSIZE, &limit);
        shape2kml(in.c_str(), out.c_str());
      },
      testing::ExitedWithCode(1), "Could not write the output file");
  // The search is for the name anywhere in the path, so a temporary file named after the output
  // counts as a leftover too.
  for (auto &e : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().string().find("big.kml"), std::string::npos) << e.path();
}

TEST_F(ShapeConvert, RealProjectedLayerToKmlAndPolygonListInDegrees) {
  const std::string poly = real_poly();
  if (poly.empty())
    GTEST_SKIP() << "no real sample shapefile on this machine";
  const std::string kml = tmp / "poly.kml";
  ASSERT_EQ(shape2kml(poly.c_str(), kml.c_str()), 1);
  EXPECT_EQ(xmllint_errors(kml), "");
  // ogr2ogr's own transformation to WGS 84 judges the vertices.
  const auto expected = ogr_vertices(poly + ".shp", tmp / "ref.csv", {"-t_srs", "EPSG:4326"});
  ASSERT_EQ(expected.size(), 10u);
  const auto written = ogr_vertices(kml, tmp / "kml.csv", {"-select", "Name"});
  // 1e-7 degree is about one centimetre on the ground.
  EXPECT_LT(largest_difference(expected, written), 1e-7);

  const std::string list = tmp / "poly.txt";
  ASSERT_EQ(shape2polygon(poly.c_str(), list.c_str()), 1);
  std::istringstream in(read_text(list));
  std::string line;
  int vertices = 0;
  while (std::getline(in, line)) {
    if (line[0] == '#')
      continue;
    int polygon = 0, id = 0;
    double lat = 0, lon = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%lf,%lf", &polygon, &id, &lat, &lon), 4) << line;
    // Numbers in the list start at 1, indices at 0. Using the polygon number as feature index
    // holds while each feature of the layer has a single ring; at() throws on a number outside the
    // list.
    const auto &ring = expected.at(static_cast<std::size_t>(polygon - 1));
    // Half of the fourth decimal, 5e-5, is the rounding the list may add, and the rest is margin.
    // Vertex 3 is compared with elements 4 and 5.
    EXPECT_NEAR(lon, ring.at(2 * static_cast<std::size_t>(id - 1)), 5.1e-5) << line;
    EXPECT_NEAR(lat, ring.at(2 * static_cast<std::size_t>(id - 1) + 1), 5.1e-5) << line;
    ++vertices;
  }
  // Guards against a list of header lines alone, for which the loop would compare nothing.
  EXPECT_GT(vertices, 100);
}

// The points start as round degrees, ogr2ogr turns them into feet, and the converters have to
// bring them back. Reading the feet as metres would miss by far more than the four decimals show.
TEST_F(ShapeConvert, StatePlaneFeetLayerToPointListAndKml) {
  // Points written by ogr2ogr in California zone 3 (US survey feet), with
  // the ESRI ".prj" it writes.
  const std::string in = layer(
      "feet",
      feature("\"name\":\"a\"", "{\"type\":\"Point\",\"coordinates\":[-122.25,37.75]}") + "," +
          feature("\"name\":\"b\"", "{\"type\":\"Point\",\"coordinates\":[-121.5,37.125]}"),
      {"-t_srs", "EPSG:2227"});
  ASSERT_TRUE(std::filesystem::exists(in + ".prj"));
  const std::string list = tmp / "feet.txt";
  ASSERT_EQ(shape2point(in.c_str(), list.c_str()), 1);
  const std::string text = read_text(list);
  EXPECT_NE(text.find("\n1,37.7500,-122.2500\n2,37.1250,-121.5000\n"), std::string::npos) << text;
  const std::string kml = tmp / "feet.kml";
  ASSERT_EQ(shape2kml(in.c_str(), kml.c_str()), 1);
  const auto expected = ogr_vertices(in + ".shp", tmp / "ref.csv", {"-t_srs", "EPSG:4326"});
  const auto written = ogr_vertices(kml, tmp / "kml.csv", {"-select", "Name"});
  EXPECT_LT(largest_difference(expected, written), 1e-7);
}

TEST_F(ShapeConvert, PrjStartingWithByteOrderMark) {
  // NAD83 degrees in ESRI well-known text behind a UTF-8 byte-order mark.
  const std::string in = layer(
      "bom",
      feature("\"name\":\"a\"", "{\"type\":\"Point\",\"coordinates\":[-95.375,30.0285]}") + "," +
          feature("\"name\":\"b\"", "{\"type\":\"Point\",\"coordinates\":[-158.5,21.25]}"),
      {"-a_srs", "EPSG:4269"});
  // This replaces the .prj that ogr2ogr wrote. The G after \xBF is no hexadecimal digit, so the
  // escape ends there and the literal needs no break.
  write_text(in + ".prj",
             "\xEF\xBB\xBFGEOGCS[\"GCS_North_American_1983\",DATUM[\"D_North_American_"
             "1983\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\","
             "0.0],UNIT[\"Degree\",0.0174532925199433]]");
  const std::string kml = tmp / "bom.kml";
  ASSERT_EQ(shape2kml(in.c_str(), kml.c_str()), 1);
  const auto expected = ogr_vertices(in + ".shp", tmp / "ref.csv", {"-t_srs", "EPSG:4326"});
  // Fixes the size of the reference, so an empty reference and an empty result cannot agree.
  ASSERT_EQ(expected.size(), 2u);
  const auto written = ogr_vertices(kml, tmp / "kml.csv", {"-select", "Name"});
  EXPECT_LT(largest_difference(expected, written), 1e-7);
  const std::string list = tmp / "bom.txt";
  ASSERT_EQ(shape2point(in.c_str(), list.c_str()), 1);
  EXPECT_NE(read_text(list).find("\n1,30.0285,-95.3750\n2,21.2500,-158.5000\n"), std::string::npos)
      << read_text(list);
}

TEST_F(ShapeConvert, CoordinatesThatCannotBeDegreesAreRefused) {
  // Metres without a ".prj"; a local grid PROJ cannot place on the earth;
  // a ".prj" that is no well-known text.
  const std::string metres =
      layer("metres", feature("\"a\":1", "{\"type\":\"Point\",\"coordinates\":[1,2]}"),
            {"-t_srs", "EPSG:32633"});
  // What remains are metres with no declared system. The northing of a latitude of 2 degrees is
  // over 200000, far outside the range of degrees.
  std::filesystem::remove(metres + ".prj");
  const std::string local =
      layer("local", feature("\"a\":1", "{\"type\":\"Point\",\"coordinates\":[1,2]}"),
            {"-t_srs", "EPSG:32633"});
  write_text(local + ".prj", "LOCAL_CS[\"Site grid\",UNIT[\"Meter\",1]]");
  const std::string garbage =
      layer("garbage", feature("\"a\":1", "{\"type\":\"Point\",\"coordinates\":[1,2]}"));
  // ogr2ogr writes a .prj of its own. It has to go, or the converter could find that one instead
  // of the .PRJ in capitals.
  std::filesystem::remove(garbage + ".prj");
  write_text(garbage + ".PRJ", "PROJCS[\"Made up\",nonsense");
  const std::string out = tmp / "refused.out";
  const struct {
    std::string input;
    const char *message;
  } cases[] = {
      {metres, "The shapefile '.*metres' has no .prj file, and its coordinates \\(x "},
      {local, "The projection 'Site grid' of '.*local.prj' cannot be converted to "
              "longitude/latitude"},
      {garbage, "The projection 'Made up' of '.*garbage.PRJ' is no coordinate system"},
  };
  using Convert = int (*)(const char *, const char *);
  for (const auto &c : cases)
    for (Convert convert : {Convert(shape2point), Convert(shape2kml)}) {
      SCOPED_TRACE(c.message);
      EXPECT_EXIT(
          {
            fflush(stdout);
            dup2(2, 1);
            convert(c.input.c_str(), out.c_str());
          },
          testing::ExitedWithCode(1), c.message);
      EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// ogr2ogr stores outer rings clockwise and holes counter-clockwise in a shapefile, the reverse of
// the order given here, so direction tells a hole from an outer ring. The KML keeps the stored
// direction: the outer square reads 0 0, 0 10, 10 10, 10 0 and its hole 2 2, 4 2, 4 4, 2 4.
TEST_F(ShapeConvert, HolesAreInnerBoundariesAndNullsStayEmpty) {
  // A polygon with a hole; a polygon of two parts whose second part holds
  // the hole; NULL attributes.
  const std::string in = layer(
      "holes",
      feature("\"name\":\"one\",\"n\":null,\"v\":null",
              "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[10,0],[10,10],[0,10],[0,0]],"
              "[[2,2],[2,4],[4,4],[4,2],[2,2]]]}") +
          "," +
          feature(
              "\"name\":\"two\",\"n\":0,\"v\":2.5",
              "{\"type\":\"MultiPolygon\",\"coordinates\":[[[[20,0],[22,0],[22,2],[20,0]]],"
              "[[[30,0],[40,0],[40,10],[30,10],[30,0]],[[32,2],[32,4],[34,4],[34,2],[32,2]]]]}"));
  const std::string kml = tmp / "holes.kml";
  ASSERT_EQ(shape2kml(in.c_str(), kml.c_str()), 1);
  EXPECT_EQ(xmllint_errors(kml), "");
  const std::string dump = tool({"/usr/bin/ogrinfo", "-al", "-q", kml});
  EXPECT_NE(dump.find("POLYGON Z ((0 0 4000,0 10 4000,10 10 4000,10 0 4000,0 0 4000),"
                      "(2 2 4000,4 2 4000,4 4 4000,2 4 4000,2 2 4000))"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("POLYGON Z ((20 0 4000,22 2 4000,22 0 4000,20 0 4000))"), std::string::npos);
  EXPECT_NE(dump.find("POLYGON Z ((30 0 4000,30 10 4000,40 10 4000,40 0 4000,30 0 4000),"
                      "(32 2 4000,34 2 4000,34 4 4000,32 4 4000,32 2 4000))"),
            std::string::npos);
  // One placemark per outer ring, so 'two' comes twice; a hole makes none.
  EXPECT_EQ(ogr_kml_names(kml, "KML"), "'one'\n'two'\n'two'\n");
  const std::string text = read_text(kml);
  // NULL leaves the place after the colon empty, in contrast to the real 0 of the second feature
  // checked next.
  EXPECT_NE(text.find("<strong>n</strong>:  <br>\n<strong>v</strong>:  <br>\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("<strong>n</strong>: 0 <br>\n"), std::string::npos);
}

TEST_F(ShapeConvert, RealLayerHolesGoToTheOuterRingsThatHoldThem) {
  // One shape of four rings stored outer, hole, hole, outer: the second
  // hole lies in the second outer ring, which lies in the first hole.
  const std::string shp = qor_test::real_data("shp/Stacks.shp");
  if (shp.empty())
    GTEST_SKIP() << "no real sample shapefile shp/Stacks.shp on this machine";
  const std::string in = shp.substr(0, shp.size() - 4);
  const std::string kml = tmp / "stacks.kml", ref = tmp / "ref.kml";
  ASSERT_EQ(shape2kml(in.c_str(), kml.c_str()), 1);
  EXPECT_EQ(xmllint_errors(kml), "");
  tool({"/usr/bin/ogr2ogr", "-f", "KML", ref, shp});
  // Holes per polygon as ogr2ogr's own KML has them: one each.
  EXPECT_EQ(ogr_polygon_rings(ref), "7 7\n9 7\n");
  EXPECT_EQ(ogr_polygon_rings(kml), ogr_polygon_rings(ref));
  // One placemark per outer ring; every vertex where ogr2ogr puts it.
  EXPECT_EQ(ogr_kml_names(kml, "KML"), "'3'\n'3'\n");
  auto written = ogr_vertices(kml, tmp / "kml.csv", {"-select", "Name"});
  ASSERT_EQ(written.size(), 2u);
  // ogr2ogr keeps the shape as one feature with two polygons, while the converter writes two
  // placemarks. Joining the vertex lists gives one list on both sides, as largest_difference
  // compares feature by feature.
  written[0].insert(written[0].end(), written[1].begin(), written[1].end());
  written.pop_back();
  EXPECT_LT(largest_difference(ogr_vertices(ref, tmp / "ref.csv"), written), 1e-7);
}

TEST_F(ShapeConvert, TableClaimingMoreRecordsThanItHolds) {
  const std::string in = points();
  // The record count of the dBASE header (bytes 4 to 7) says 2^31 - 1.
  {
    // in together with out keeps the contents; out alone would empty the file. The enclosing block
    // closes the stream, so the change is on disk before the converter opens the table.
    std::fstream dbf(in + ".dbf", std::ios::in | std::ios::out | std::ios::binary);
    dbf.seekp(4);
    const char count[4] = {'\xff', '\xff', '\xff', '\x7f'};
    dbf.write(count, 4);
  }
  const std::string csv = tmp / "points.csv";
  testing::internal::CaptureStdout();
  EXPECT_EQ(shape2csv(in.c_str(), csv.c_str()), 1);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("points.dbf' claims 2147483647 records but holds only 2"), std::string::npos)
      << said;
  EXPECT_EQ(read_text(csv), "name,n,v\n\"north \"\"one\"\", & <b>\",7,2.5\n\"two\",-3,0.1\n");
  const std::string kml = tmp / "points.kml";
  testing::internal::CaptureStdout();
  EXPECT_EQ(shape2kml(in.c_str(), kml.c_str()), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ogr_kml_names(kml, "KML"), "'north \"one\", & <b>'\n'two'\n");
}

// The attributes of every feature as GDAL reads them, one "field=value"
// line each, in field order (the text in the code page the file declares).
std::string ogr_attributes(const std::string &file) {
  // GDAL hands out the decoded strings as UTF-8. Writing encoded bytes to sys.stdout.buffer makes
  // the result independent of the locale Python runs under.
  return tool({"/usr/bin/python3", "-c",
               "import sys\n"
               "from osgeo import gdal\n"
               "ds = gdal.OpenEx(sys.argv[1], gdal.OF_VECTOR)\n"
               "for k in range(ds.GetLayerCount()):\n"
               "  layer = ds.GetLayer(k)\n"
               "  d = layer.GetLayerDefn()\n"
               "  for f in layer:\n"
               "    for i in range(d.GetFieldCount()):\n"
               "      line = d.GetFieldDefn(i).GetName() + '=' + f.GetFieldAsString(i) + '\\n'\n"
               "      sys.stdout.buffer.write(line.encode('utf-8'))\n",
               file});
}

TEST_F(ShapeConvert, TextInTheTablesCodePage) {
  // The field name is outside ASCII as well as the value in each row, so headings and contents
  // must both be decoded.
  const struct {
    const char *encoding, *name, *field, *value;
  } cases[] = {
      {"LATIN1", "M\u00e9xico, \u00d1and\u00fa", "a\u00f1o", "dos mil \u00bd"},
      {"CP1252", "caf\u00e9 \u2013 \u201cquoted\u201d \u20ac", "a\u00f1o", "\u0152uvre"},
      {"CP936", "\u5317\u4eac\u5e02\u533a", "\u5730\u540d", "\u6d77\u6dc0"},
      {"UTF-8", "Z\u00fcrich \u2603 \u5317\u4eac", "\u5730\u540d", "\u00e9t\u00e9"},
      {"LDID/87", "M\u00e9xico", "a\u00f1o", "\u00bf\u00e9?"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.encoding);
    // The row's index names the file, enc0 to enc4, because "LDID/87" holds a slash and could not
    // be part of a file name.
    const std::string name = std::string("enc") + std::to_string(&c - cases);
    const std::string base = layer(
        name,
        feature(std::string("\"name\":\"") + c.name + "\",\"" + c.field + "\":\"" + c.value + "\"",
                "{\"type\":\"Point\",\"coordinates\":[10,50]}"),
        {"-lco", std::string("ENCODING=") + c.encoding});
    // The table holds the text in its code page, and GDAL reads it back.
    const std::string source = ogr_attributes(base + ".shp");
    // Checks the input before the converters run: if ogr2ogr had lost characters on the way in,
    // later differences would say nothing about this program.
    ASSERT_EQ(source, std::string("name=") + c.name + "\n" + c.field + "=" + c.value + "\n");

    const std::string kml = base + ".kml";
    testing::internal::CaptureStdout();
    ASSERT_EQ(shape2kml(base.c_str(), kml.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(xmllint_errors(kml), "");
    EXPECT_EQ(ogr_kml_names(kml, "KML"), std::string("'") + c.name + "'\n");
    const std::string read = ogr_attributes(kml);
    EXPECT_NE(read.find(std::string("<strong>") + c.field + "</strong>: " + c.value + " <br>"),
              std::string::npos)
        << read;

    const std::string csv = base + ".csv";
    ASSERT_EQ(shape2csv(base.c_str(), csv.c_str()), 1);
    EXPECT_EQ(ogr_attributes(csv), source);
  }
}

TEST_F(ShapeConvert, DeclaredUndeclaredAndUnknownCodePages) {
  // "México" in Latin-1 bytes, then the table's declaration changed.
  const std::string base = layer(
      "latin", feature("\"name\":\"M\u00e9xico\"", "{\"type\":\"Point\",\"coordinates\":[1,2]}"),
      {"-lco", "ENCODING=LATIN1"});
  // Byte 29 of the dBASE header is the language driver, the second place where a table can name
  // its code page beside the .cpg file. The stream closes when the lambda returns, so the byte is
  // on disk before the conversion.
  const auto set_driver = [&](unsigned char ldid) {
    std::fstream dbf(base + ".dbf", std::ios::in | std::ios::out | std::ios::binary);
    dbf.seekp(29);
    dbf.put(static_cast<char>(ldid));
  };
  // A recognised .cpg is enough by itself; a blank, unknown or absent one leaves the choice to the
  // language driver. The probe is the single byte E9, the Latin-1 e with acute: another letter in
  // Windows-1251, and invalid UTF-8 before an x. It is then replaced by U+FFFD, unless nothing at
  // all was declared, when the table is read as Windows-1252. The byte-order mark and "ANSI" are
  // separate literals because the A would continue the hexadecimal escape.
  const struct {
    const char *cpg; // null: no .cpg
    unsigned char ldid;
    const char *name;
    // Empty means that the conversion must print nothing; otherwise the output has to contain this
    // text. It is a std::string because rows build it from base.
    std::string warning;
  } cases[] = {
      {"1252", 0, "M\u00e9xico", ""},
      {"\xEF\xBB\xBF"
       "ANSI 1252\r\n",
       0, "M\u00e9xico", ""},
      {"88591", 0, "M\u00e9xico", ""},
      {"ISO 8859-15", 0, "M\u00e9xico", ""},
      {"windows-1252", 0, "M\u00e9xico", ""},
      {"latin1", 0x03, "M\u00e9xico", ""},
      {"  ", 0x57, "M\u00e9xico", ""},
      {nullptr, 0x57, "M\u00e9xico", ""},
      {nullptr, 0xC9, "M\u0439xico", ""}, // the table says Windows-1251
      {"KLINGON-7", 0x57, "M\u00e9xico",
       "The code page 'KLINGON-7' of the database file '" + base +
           ".dbf' is unknown: its texts are read in the code page of its language driver, CP1252"},
      {"KLINGON-7", 0, "M\ufffdxico",
       "The code page 'KLINGON-7' of the database file '" + base +
           ".dbf' is unknown: its texts are read as UTF-8, and bytes that are not UTF-8 are "
           "replaced"},
      {"../../etc/x", 0, "M\ufffdxico", "The code page '../../etc/x' of the database file"},
      {nullptr, 0xFE, "M\ufffdxico",
       "The language driver 254 (LDID/254) of the database file '" + base + ".dbf' is unknown"},
      {nullptr, 0, "M\u00e9xico",
       "The database file '" + base +
           ".dbf' declares no code page and holds texts that are not UTF-8: they are read as "
           "Windows-1252"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.cpg ? c.cpg : "(no .cpg)");
    // A .cpg left by the previous row would answer for the rows that are meant to have none.
    // Removing a file that is not there is no error.
    std::filesystem::remove(base + ".cpg");
    if (c.cpg)
      write_text(base + ".cpg", c.cpg);
    set_driver(c.ldid);
    const std::string kml = tmp / "latin.kml";
    testing::internal::CaptureStdout();
    ASSERT_EQ(shape2kml(base.c_str(), kml.c_str()), 1);
    const std::string said = testing::internal::GetCapturedStdout();
    if (!c.warning.empty())
      EXPECT_NE(said.find(c.warning), std::string::npos) << said;
    else
      EXPECT_EQ(said, "");
    EXPECT_EQ(ogr_kml_names(kml, "KML"), std::string("'") + c.name + "'\n");
  }
}

TEST_F(ShapeConvert, OurTablesDeclareUtf8) {
  // A layer we write holds UTF-8 and says so: GDAL and our own readers
  // read the text back as it was written.
  const std::string base = tmp / "ours";
  shape_init(base.c_str(), 13);
  EXPECT_EQ(read_text(base + ".cpg"), "UTF-8");
  DBFHandle dbf = nullptr;
  SHPHandle shp = nullptr;
  open_shape(base.c_str(), &dbf, &shp);
  double x[] = {0, 0, 1, 1, 0}, y[] = {0, 1, 1, 0, 0};
  SHPObject *o = SHPCreateSimpleObject(SHPT_POLYGON, 5, x, y, nullptr);
  shape_write_object(shp, o);
  SHPDestroyObject(o);
  shape_write_integer(dbf, 0, 0, 1);
  shape_write_string(dbf, 0, 1, "Bogot\u00e1 \u5317\u4eac");
  shape_write_integer(dbf, 0, 2, 3);
  // Closing comes before both readers below, since they open the files anew and see what is on
  // disk.
  close_shape(dbf, shp);
  EXPECT_EQ(ogr_attributes(base + ".shp"),
            "STACK_ID=1\nGRANULE=Bogot\u00e1 \u5317\u4eac\nFRAMES=3\n");
  const std::string kml = tmp / "ours.kml";
  ASSERT_EQ(shape2kml(base.c_str(), kml.c_str()), 1);
  EXPECT_NE(ogr_attributes(kml).find("<strong>GRANULE</strong>: Bogot\u00e1 \u5317\u4eac <br>"),
            std::string::npos);
}

} // namespace
