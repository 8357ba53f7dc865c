// Point lists and polygon texts to KML and shapefiles, judged by ogrinfo.

#include "../vector_fixture.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

using namespace vector_test;

namespace {

// Turns point lists and polygon texts into KML and shapefiles and reads the results back through
// ogrinfo and xmllint. Inputs are written by file, and ogr dumps a result as text in which has
// looks for fragments. Fatal inputs run inside quiet in a child process, after which the parent
// checks that no output file was left. The polygon shapefile test gets its inputs from
// polygon_text, which computes the vertices.
class PointPolygon : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_vlist_"};

  std::string file(const std::string &name, const std::string &text) {
    const std::string path = tmp / name;
    write_text(path, text);
    return path;
  }
  std::string ogr(const std::string &path) { return tool({"/usr/bin/ogrinfo", "-al", path}); }
  // Runs a fatal path with its messages on standard error.
  template <class F> static void quiet(F body) {
    // The exit tests match standard error only. Flushing before the redirection keeps earlier
    // buffered output out of the matched text.
    std::fflush(stdout);
    dup2(2, 1);
    body();
  }
  static void has(const std::string &text, const std::string &part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << text;
  }
};

TEST_F(PointPolygon, PointsToKmlAndShapefile) {
  // The list mixes a comment, a blank line, a quoted name, padded numbers and a record with too
  // few fields.
  const std::string in = file("p.csv", "# points\n\n\"Station A\",45.5,-120.25\nabc,-10.125,170.5\n"
                                       "7, 1.5 , 2.5\nbroken,12\n");
  testing::internal::CaptureStdout();
  ASSERT_EQ(point2kml(in.c_str(), (tmp / "p.kml").c_str()), 1);
  const std::string status = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, "Line 6: invalid -- ignored.\n");
  const std::string kml = read_text(tmp / "p.kml");
  EXPECT_EQ(xmllint_errors(tmp / "p.kml"), "");
  // The name keeps the quotes, the description's ID does not.
  has(kml, "  <name>\"Station A\"</name>\n");
  has(kml, "      <strong>ID</strong>: Station A <br>\n");
  has(kml, "    <coordinates>-120.250000,45.500000,0</coordinates>\n");
  EXPECT_EQ(ogr_kml_names(tmp / "p.kml", "KML"), "'\"Station A\"'\n'abc'\n'7'\n");
  const std::string dump = ogr(tmp / "p.kml");
  has(dump, "POINT Z (170.5 -10.125 0)");

  // The second conversion is captured only to keep its messages out of the test log.
  testing::internal::CaptureStdout();
  ASSERT_EQ(point2shape(in.c_str(), (tmp / "p").c_str()), 1);
  testing::internal::GetCapturedStdout();
  const std::string shp = ogr(tmp / "p.shp");
  has(shp, "Geometry: Point");
  has(shp, "ID: String (255.0)");
  has(shp, "LAT: Real (9.4)");
  // Named points keep their names (not 0).
  has(shp, "  ID (String) = Station A\n  LAT (Real) = 45.5000\n  LON (Real) = -120.2500\n"
           "  POINT (-120.25 45.5)");
  has(shp, "  ID (String) = abc\n");
  has(shp, "  ID (String) = 7\n  LAT (Real) = 1.5000\n  LON (Real) = 2.5000\n");
  EXPECT_TRUE(std::filesystem::exists(tmp / "p.prj"));
}

TEST_F(PointPolygon, EmptyPointListToKmlLeavesNoFile) {
  const std::string in = file("empty.csv", "# nothing\n");
  // A file holding only a comment counts as having no points.
  EXPECT_EXIT(quiet([&] { point2kml(in.c_str(), (tmp / "e.kml").c_str()); }),
              testing::ExitedWithCode(1),
              "Not enough points \\(lines\\) in point CSV file .*empty.csv.");
  EXPECT_FALSE(std::filesystem::exists(tmp / "e.kml"));
}

TEST_F(PointPolygon, PolygonToKml) {
  const std::string in =
      file("poly.txt", "  # Format: POLYGON\n# ID,latitude,longitude\n    1,10.0000,20.0000\n"
                       "11,21\n1,2,3,4\n    3,12.0000,20.0000\n");
  testing::internal::CaptureStdout();
  ASSERT_EQ(polygon2kml(in.c_str(), (tmp / "poly.kml").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Line 5: invalid -- ignored.\n");
  const std::string kml = read_text(tmp / "poly.kml");
  EXPECT_EQ(xmllint_errors(tmp / "poly.kml"), "");
  has(kml, "      <strong>Vertices</strong>: 3<br>\n  <strong>Lat [1]</strong>:   10.0000 <br>\n");
  // The view centre is the mean of the vertices: (20 + 21 + 20) / 3 = 20.3333 and (10 + 11 + 12) /
  // 3 = 11.
  has(kml, "    <longitude>  20.3333</longitude>\n    <latitude>  11.0000</latitude>\n");
  // The ring is closed by repeating the first vertex, so three vertices give four points.
  has(ogr(tmp / "poly.kml"), "POLYGON Z ((20 10 4000,21 11 4000,20 12 4000,20 10 4000))");

  // The commented third line is no vertex, which leaves two, one short of a polygon.
  const std::string two = file("two.txt", "1,10,20\n2,11,21\n# 3,4,5\n");
  EXPECT_EXIT(quiet([&] { polygon2kml(two.c_str(), (tmp / "two.kml").c_str()); }),
              testing::ExitedWithCode(1),
              "Not enough polygon vertices \\(lines\\) in polygon CSV file .*two.txt.");
  EXPECT_FALSE(std::filesystem::exists(tmp / "two.kml"));
}

std::string polygon_text(int n) {
  std::string s = "# Format: POLYGON\n# ID,latitude,longitude\n";
  char line[64];
  for (int k = 0; k < n; ++k) {
    // The vertices lie on a circle of one degree around 40 N, 10 E. For k = 0 this gives latitude
    // 40 and longitude 11; for n = 4 and k = 3 it gives 39 and 10.
    const double a = 6.283185307179586 * k / n;
    std::snprintf(line, sizeof line, "%5d,%.4f,%.4f\n", k + 1, 40 + std::sin(a), 10 + std::cos(a));
    s += line;
  }
  return s;
}

TEST_F(PointPolygon, PolygonListsToShapefile) {
  // The last polygon (4 vertices) sets the layout; the first leaves LAT4/LON4 NULL.
  const std::string p3 = file("p3.txt", polygon_text(3));
  const std::string p4 = file("p4.txt", polygon_text(4));
  // The blanks after the first name check that list entries are trimmed.
  const std::string list = file("list.txt", p3 + "  \n" + p4 + "\n");
  ASSERT_EQ(polygon2shape(list.c_str(), (tmp / "l").c_str(), 1), 1);
  const std::string shp = ogr(tmp / "l.shp");
  has(shp, "Geometry: Polygon");
  has(shp, "Feature Count: 2");
  has(shp, "LON4: Real (9.4)");
  has(shp,
      "OGRFeature(l):0\n  ID (String) = 1\n  LAT1 (Real) = 40.0000\n  LON1 (Real) = 11.0000\n");
  has(shp, "  LAT4 (Real) = (null)\n  LON4 (Real) = (null)\n");
  // Both files number their vertices from 1, so the ID 2 of the second feature is not its first
  // vertex number.
  has(shp, "OGRFeature(l):1\n  ID (String) = 2\n");
  has(shp, "  LAT4 (Real) = 39.0000\n  LON4 (Real) = 10.0000\n");

  // 10 vertices: ID and LAT1 .. LON10; 11 vertices: only ID.
  const std::string p10 = file("p10.txt", polygon_text(10));
  ASSERT_EQ(polygon2shape(p10.c_str(), (tmp / "t").c_str(), 0), 1);
  has(tool({"/usr/bin/ogrinfo", "-so", "-al", tmp / "t.shp"}), "LON10: Real (9.4)");
  // One vertex past the limit drops the coordinate fields entirely; they are not cut off after the
  // tenth pair.
  const std::string p11 = file("p11.txt", polygon_text(11));
  ASSERT_EQ(polygon2shape(p11.c_str(), (tmp / "e").c_str(), 0), 1);
  const std::string e = tool({"/usr/bin/ogrinfo", "-so", "-al", tmp / "e.shp"});
  has(e, "ID: String (255.0)\n");
  EXPECT_EQ(e.find("LAT1"), std::string::npos);
}

TEST_F(PointPolygon, PolygonWithoutFormatLineIsNoShapefile) {
  const std::string in = file("plain.txt", "1,10,20\n2,11,21\n3,12,20\n");
  testing::internal::CaptureStdout();
  // The KML converter accepts a file without a format line, which shows that the refusal below is
  // about that line and not the vertices.
  EXPECT_EQ(polygon2kml(in.c_str(), (tmp / "ok.kml").c_str()), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EXIT(quiet([&] { polygon2shape(in.c_str(), (tmp / "no").c_str(), 0); }),
              testing::ExitedWithCode(1),
              "Input file is not a polygon CSV file.\nCheck 'vector_convert -help' for the "
              "correct format.");
  EXPECT_FALSE(std::filesystem::exists(tmp / "no.dbf"));
}

} // namespace
