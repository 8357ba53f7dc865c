// Granule listings of the search service and DATAPOOL to KML and
// shapefiles: header checks, hidden catalogue entries, stacks, centre
// times, rows with a missing corner; judged by xmllint and ogrinfo.

#include "../vector_fixture.h"

#include "vector_listings.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace vector_test;

namespace {

// Turns small granule listings into KML and shapefiles with four converters and examines the
// results by text search, xmllint and ogrinfo. Each test writes its listing into a temporary
// directory; SetUp puts the catalogue there, whose sections choose the columns shown for each kind
// of listing. The converters return 1 on success and 0 when a required column is missing; their
// fourth argument asks for a stack. The last test goes below them and calls the row functions in
// the order they depend on: header check, init, line reader, polygon.
constexpr const char kCatalogue[] = "[VORN]\n"
                                    "Granule_Name = STRING\n"
                                    "Platform = STRING\n"
                                    "Beam_mode = STRING\n"
                                    "Orbit = INTEGER\n"
                                    "# Cloud_Cover = INTEGER\n"
                                    "Off_Nadir_Angle = DOUBLE\n"
                                    "Near_Start_Lat = DOUBLE\n"
                                    "Start_Time = STRING\n"
                                    "Unknown_Entry = STRING\n"
                                    "[DATAPOOL]\n"
                                    "Granule_Name = STRING\n"
                                    "Beam_Mode = STRING\n"
                                    "Size = DOUBLE\n"
                                    "# Url = STRING\n"
                                    "Start_Time = STRING\n";

// The 19 names stand in the same order as the values vorn_row prints; changing one means changing
// the other.
constexpr const char kVornHeader[] =
    "\"Granule Name\",\"Platform\",\"Sensor\",\"Orbit\",\"Beam Mode\",\"Off Nadir Angle\","
    "\"Start Time\",\"End Time\",\"Near Start Lat\",\"Near Start Lon\",\"Far Start Lat\","
    "\"Far Start Lon\",\"Near End Lat\",\"Near End Lon\",\"Far End Lat\",\"Far End Lon\","
    "\"Center Lat\",\"Center Lon\",\"Cloud Cover\"\n";

// Makes a footprint one degree high, from longitude 10 to 11, with its centre half a degree above
// lat. The last corner longitude is passed as text so that a caller can leave it empty. The beam
// mode contains a comma on purpose: it reads correctly only if the quotes are honoured.
std::string vorn_row(const std::string &name, double lat, const std::string &far_end_lon,
                     const std::string &start, const std::string &end) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "\"%s\",\"ALOS\",\"SAR\",1234,\"FBS, dual\",34.3,\"%s\",\"%s\",%.1f,10.0,%.1f,11.0,"
                "%.1f,10.0,%.1f,%s,%.1f,10.5,0\n",
                name.c_str(), start.c_str(), end.c_str(), lat, lat, lat + 1, lat + 1,
                far_end_lon.c_str(), lat + 0.5);
  return buf;
}

class GranuleListing : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_granule_"};
  std::string catalogue = tmp / "header.lst";

  // Entries marked with # are hidden: they go into an XML comment in the KML and get no field in
  // the shapefile. Unknown_Entry matches no column and leaves no line in the KML. The two sections
  // spell the beam mode entry differently, yet both find the column.
  void SetUp() override { write_text(catalogue, kCatalogue); }
  std::string file(const std::string &name, const std::string &text) {
    const std::string path = tmp / name;
    write_text(path, text);
    return path;
  }
  // Each row serves one case: G1 has markup characters in its name, G2 lacks a corner, G3 runs
  // past midnight and G4 is the last row used. The latitudes go up from 40 to 43, so a footprint
  // tells which row it came from.
  std::string listing() {
    return file(
        "vorn.csv",
        std::string(kVornHeader) +
            vorn_row("G1 <a&b>", 40, "11.0", "MAY 01 2008 10:20:30", "MAY 01 2008 10:21:30") +
            vorn_row("G2", 41, "", "MAY 02 2008 10:20:30", "MAY 02 2008 10:21:30") +
            vorn_row("G3", 42, "11.0", "MAY 03 2008 23:59:50", "MAY 04 2008 00:00:20") +
            vorn_row("G4", 43, "11.0", "MAY 05 2008 01:00:00", "MAY 05 2008 01:00:10"));
  }
  // Prints the whole text on a failure, because the part alone does not show what was written in
  // its place.
  static void has(const std::string &text, const std::string &part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << text;
  }
  std::string ogr(const std::string &path) { return tool({"/usr/bin/ogrinfo", "-al", path}); }
};

TEST_F(GranuleListing, MissingColumnsWriteNothing) {
  std::string header = kVornHeader;
  // The 14 characters are the comma, two quotes and the 11 letters and blanks of the name, so the
  // rest of the header stays well formed.
  header.erase(header.find(",\"Far End Lon\""), 14);
  const std::string one = file("one.csv", header + "\"x\"\n");
  const std::string none = file("none.csv", "\"Sensor\"\n");
  // All missing columns are named, in this fixed order, before the file is refused; the check does
  // not stop at the first.
  const std::string all_lines =
      "Missing: Granule Name\nMissing: Near Start Lat\nMissing: Near Start Lon\n"
      "Missing: Far Start Lat\nMissing: Far Start Lon\nMissing: Near End Lat\n"
      "Missing: Near End Lon\nMissing: Far End Lat\nMissing: Far End Lon\n"
      "Required data columns missing, cannot process this file.\n";
  using Conv = int (*)(const char *, const char *, int, int, const char *);
  // The casts give the list one element type, so the four converters can share the same checks.
  for (Conv conv : {Conv(vorn2kml_ext), Conv(vorn2shape_ext), Conv(datapool2kml_ext),
                    Conv(datapool2shape_ext)}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(conv(one.c_str(), (tmp / "out").c_str(), 0, 0, catalogue.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Missing: Far End Lon\nRequired data columns missing, cannot process this file.\n");
    testing::internal::CaptureStdout();
    // The stack flag is set here: the header check applies to stacks as well.
    EXPECT_EQ(conv(none.c_str(), (tmp / "out").c_str(), 0, 1, catalogue.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), all_lines);
  }
  // Counting the entries also catches an output file that was created and then left empty.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()),
                          std::filesystem::directory_iterator()),
            3); // the catalogue and the two listings only
}

TEST_F(GranuleListing, SearchServiceToKml) {
  const std::string in = listing();
  ASSERT_EQ(vorn2kml_ext(in.c_str(), (tmp / "v.kml").c_str(), 0, 0, catalogue.c_str()), 1);
  const std::string kml = read_text(tmp / "v.kml");
  EXPECT_EQ(xmllint_errors(tmp / "v.kml"), "");
  // The row with an empty corner is left out.
  EXPECT_EQ(ogr_kml_names(tmp / "v.kml", "KML"), "'G1 <a&b>'\n'G3'\n'G4'\n");
  // The name is escaped, the hidden cloud cover sits in an XML comment, and each number has its
  // own precision: four decimals for the latitude, one for the angle.
  has(kml, "<!-- Format: VORN (generated by vector_convert, part of Quorvane 3.2.1) -->\n"
           "<strong>Granule Name</strong>: G1 &lt;a&amp;b&gt; <br>\n"
           "<strong>Platform</strong>: ALOS <br>\n"
           "<strong>Beam mode</strong>: FBS, dual <br>\n"
           "<strong>Orbit</strong>: 1234 <br>\n"
           "<!--<strong>Cloud Cover</strong>: 0 <br>-->\n"
           "<strong>Off Nadir Angle</strong>: 34.3 <br>\n"
           "<strong>Near Start Lat</strong>: 40.0000 <br>\n"
           "<strong>Start Time</strong>: MAY 01 2008 10:20:30 <br>\n"
           "</td></tr></table>\n");
  // The centre of G1: latitude 40 + 0.5 and longitude 10.5, as given in the row.
  has(kml, "    <longitude>10.5000</longitude>\n    <latitude>40.5000</latitude>\n");
  // The ring ends on its first corner, and each corner has the height 7000.
  has(ogr(tmp / "v.kml"), "POLYGON Z ((10 40 7000,11 40 7000,11 41 7000,10 41 7000,10 40 7000))");
}

TEST_F(GranuleListing, StackedSearchServiceAndDatapool) {
  const std::string in = listing();
  ASSERT_EQ(vorn2kml_ext(in.c_str(), (tmp / "s.kml").c_str(), 0, 1, catalogue.c_str()), 1);
  const std::string kml = read_text(tmp / "s.kml");
  EXPECT_EQ(xmllint_errors(tmp / "s.kml"), "");
  // A stack is one placemark for all granules, named after the last row used.
  EXPECT_EQ(ogr_kml_names(tmp / "s.kml", "KML"), "'G4 stack'\n");
  // The centre time is halfway between start and end. For G3, 23:59:50 to 00:00:20 is 30 seconds,
  // so 15 are added and the date moves on to 4 May. G2 is missing from the table because of its
  // empty corner, and Frame Number is empty because the listing has no such column.
  has(kml, "<strong>Platform</strong>: ALOS <br>\n<strong>Sensor</strong>: SAR <br>\n"
           "<strong>Beam mode</strong>: FBS, dual <br>\n"
           "<strong>Frame Number</strong>:  <br>\n"
           "<strong>Off Nadir Angle</strong>: 34.3 <br><br>\n"
           "<table border=\"1\" cellpadding=\"5\"><tr>\n"
           "<td><strong>Granule Name</strong></td><td><strong>Center Time</strong></td></tr>\n"
           "<tr><td>G1 &lt;a&amp;b&gt;</td><td>01-MAY-2008 10:21:00</td></tr>\n"
           "<tr><td>G3</td><td>04-MAY-2008 00:00:05</td></tr>\n"
           "<tr><td>G4</td><td>05-MAY-2008 01:00:05</td></tr>\n</table>\n");
  // The footprint of the last used line.
  has(kml, "       10.0000,43.0000,7000\n");

  ASSERT_EQ(vorn2shape_ext(in.c_str(), (tmp / "s").c_str(), 0, 1, catalogue.c_str()), 1);
  const std::string shp = ogr(tmp / "s.shp");
  // One feature for each usable row: four rows less G2.
  has(shp, "Feature Count: 3");
  has(shp, "GRAN_NAME: String (50.0)\nPLATFORM: String (50.0)\nBEAM_MODE: String (50.0)\n"
           "ORBIT: Integer (7.0)\nOFF_NADIR: Real (16.4)\nNSTART_LAT: Real (16.4)\n"
           "START_TIME: String (50.0)\n");
  EXPECT_EQ(shp.find("CLOUDCOVER"), std::string::npos);
  // The attributes stay those of the granule itself, latitude 43 for G4, although the geometry is
  // shared.
  has(shp, "  GRAN_NAME (String) = G4\n  PLATFORM (String) = ALOS\n"
           "  BEAM_MODE (String) = FBS, dual\n  ORBIT (Integer) = 1234\n"
           "  OFF_NADIR (Real) = 34.3000\n  NSTART_LAT (Real) = 43.0000\n");
  // Every record of a stack carries the first granule's footprint.
  std::size_t at = 0;
  int rings = 0;
  // The ring runs the other way round than in the KML, since the outer ring of a shapefile goes
  // clockwise.
  while ((at = shp.find("POLYGON ((10 40,10 41,11 41,11 40,10 40))", at)) != std::string::npos) {
    ++rings;
    // Moves past the start of the match; without it the search would find the same ring again
    // forever.
    ++at;
  }
  EXPECT_EQ(rings, 3);

  // The row has no quotes and its dates are written year first, unlike those of the search
  // service.
  const std::string dp =
      file("dp.csv", std::string("\"Granule Name\",\"Beam Mode\",\"Start Time\",\"End Time\","
                                 "\"Near Start Lat\",\"Near Start Lon\",\"Far Start Lat\","
                                 "\"Far Start Lon\",\"Near End Lat\",\"Near End Lon\","
                                 "\"Far End Lat\",\"Far End Lon\",\"Size (MB)\",\"URL\"\n") +
                         "D1,WB1,2008-05-01 10:20:30,2008-05-01 10:21:30,1,2,1,3,2,2,2,3,12.345,"
                         "http://x/?a=1&b=2\n");
  ASSERT_EQ(datapool2kml_ext(dp.c_str(), (tmp / "d.kml").c_str(), 0, 1, catalogue.c_str()), 1);
  const std::string dkml = read_text(tmp / "d.kml");
  has(dkml, "<!-- Format: DATAPOOL (generated by vector_convert, part of Quorvane 3.2.1)-->\n");
  // The same centre as for G1, printed in the same form although the input dates are written
  // differently.
  has(dkml, "<tr><td>D1</td><td>01-MAY-2008 10:21:00</td></tr>\n");
  EXPECT_EQ(xmllint_errors(tmp / "d.kml"), "");
  ASSERT_EQ(datapool2kml_ext(dp.c_str(), (tmp / "d1.kml").c_str(), 0, 0, catalogue.c_str()), 1);
  // The size is rounded to two decimals, 12.345 to 12.35, and the & of the hidden URL is escaped
  // even inside the comment.
  has(read_text(tmp / "d1.kml"), "<strong>Beam mode</strong>: WB1 <br>\n"
                                 "<strong>Size (MB)</strong>: 12.35 <br>\n"
                                 "<!--<strong>URL</strong>: http://x/?a=1&amp;b=2 <br>-->\n");
  ASSERT_EQ(datapool2shape_ext(dp.c_str(), (tmp / "d").c_str(), 0, 0, catalogue.c_str()), 1);
  const std::string dshp = ogr(tmp / "d.shp");
  has(dshp, "  GRAN_NAME (String) = D1\n  BEAM_MODE (String) = WB1\n  SIZE_MB (Real) = 12.35\n");
}

TEST_F(GranuleListing, UnquotedHeaderReadsLikeAQuotedOne) {
  // A spreadsheet's re-save writes the header names without quotes.
  std::string header;
  // Only the header loses its quotes. The row keeps them, as its beam mode contains a comma.
  for (const char *c = kVornHeader; *c; ++c)
    if (*c != '"')
      header += *c;
  // The times "x" and "y" are no dates, which does not matter here: without a stack no centre time
  // is worked out.
  const std::string in = file("u.csv", header + vorn_row("G1", 40, "11.0", "x", "y"));
  ASSERT_EQ(vorn2kml_ext(in.c_str(), (tmp / "u.kml").c_str(), 0, 0, catalogue.c_str()), 1);
  EXPECT_EQ(ogr_kml_names(tmp / "u.kml", "KML"), "'G1'\n");
  ASSERT_EQ(vorn2shape_ext(in.c_str(), (tmp / "u").c_str(), 0, 0, catalogue.c_str()), 1);
  const std::string shp = ogr(tmp / "u.shp");
  has(shp, "Feature Count: 1");
  has(shp, "  GRAN_NAME (String) = G1\n  PLATFORM (String) = ALOS\n");
  has(shp, "POLYGON ((10 40,10 41,11 41,11 40,10 40))");
}

TEST_F(GranuleListing, DatapoolResavedBySpreadsheet) {
  // No quotes in the header, "NA" and "None" for missing numbers, a
  // Sentinel-1 granule name of 67 characters.
  const std::string name = "S1A_IW_GRDH_1SDV_20200101T010203_20200101T010228_030603_038196_ABCD";
  // Guards the test data: the field width expected below is the length of this name.
  ASSERT_EQ(name.size(), 67u);
  const std::string in =
      file("dp.csv", "Granule Name,Beam Mode,Start Time,End Time,Near Start Lat,Near Start Lon,"
                     "Far Start Lat,Far Start Lon,Near End Lat,Near End Lon,Far End Lat,"
                     "Far End Lon,Size (MB),Off Nadir Angle,Orbit\n" +
                         name +
                         ",IW,2020-01-01 01:02:03,2020-01-01 01:02:28,1,2,1,3,2,2,2,3,"
                         "None,NA,NA\n"
                         "D2,IW,2020-01-02 01:02:03,2020-01-02 01:02:28,1,2,1,3,2,2,2,3,"
                         "12.5,30.25,7\n");
  // A catalogue of its own, so that the three number columns holding "None" and "NA" are shown.
  const std::string cat = file("dp.lst", "[DATAPOOL]\nGranule_Name = STRING\nSize = DOUBLE\n"
                                         "Off_Nadir_Angle = DOUBLE\nOrbit = INTEGER\n");
  ASSERT_EQ(datapool2shape_ext(in.c_str(), (tmp / "d").c_str(), 0, 0, cat.c_str()), 1);
  const std::string shp = ogr(tmp / "d.shp");
  has(shp, "Feature Count: 2");
  // The field grows with the longest name, to 67 here, where the shorter names of the other tests
  // give 50. A fixed width would cut the name.
  has(shp, "GRAN_NAME: String (67.0)\n");
  // A missing number has to be stored as NULL; a 0 could not be told from a real value.
  has(shp, "  GRAN_NAME (String) = " + name +
               "\n  SIZE_MB (Real) = (null)\n"
               "  OFF_NADIR (Real) = (null)\n  ORBIT (Integer) = (null)\n");
  has(shp, "  GRAN_NAME (String) = D2\n  SIZE_MB (Real) = 12.50\n"
           "  OFF_NADIR (Real) = 30.25\n  ORBIT (Integer) = 7\n");
  ASSERT_EQ(datapool2kml_ext(in.c_str(), (tmp / "d.kml").c_str(), 0, 0, cat.c_str()), 1);
  EXPECT_EQ(ogr_kml_names(tmp / "d.kml", "KML"), "'" + name + "'\n'D2'\n");
  // The description leaves the missing numbers empty, as the table leaves
  // them NULL; the stack's heading too.
  const std::string kml = read_text(tmp / "d.kml");
  has(kml, "<strong>Granule Name</strong>: " + name +
               " <br>\n<strong>Size (MB)</strong>:  <br>\n"
               "<strong>Off Nadir Angle</strong>:  <br>\n<strong>Orbit</strong>:  <br>\n");
  // The description prints the angle with one decimal. 30.25 lies exactly between two values and
  // goes to the even digit, 30.2, while the shapefile keeps 30.25.
  has(kml, "<strong>Granule Name</strong>: D2 <br>\n<strong>Size (MB)</strong>: 12.50 <br>\n"
           "<strong>Off Nadir Angle</strong>: 30.2 <br>\n<strong>Orbit</strong>: 7 <br>\n");
  ASSERT_EQ(datapool2kml_ext(in.c_str(), (tmp / "s.kml").c_str(), 0, 1, cat.c_str()), 1);
  EXPECT_EQ(xmllint_errors(tmp / "s.kml"), "");
  // The angle in the heading stays empty although D2 has one: it is taken from the first row,
  // whose angle is "NA".
  has(read_text(tmp / "s.kml"), "<strong>Frame Number</strong>:  <br>\n"
                                "<strong>Off Nadir Angle</strong>:  <br><br>\n");
  // Missing numbers are held as NaN in the record, and this makes sure that the marker does not
  // reach the text.
  EXPECT_EQ(kml.find("nan"), std::string::npos);
}

TEST_F(GranuleListing, StackTimesOutOfRangeAreLeftOut) {
  const std::string header =
      "\"Granule Name\",\"Start Time\",\"End Time\",\"Near Start Lat\",\"Near Start Lon\","
      "\"Far Start Lat\",\"Far Start Lon\",\"Near End Lat\",\"Near End Lon\",\"Far End Lat\","
      "\"Far End Lon\"\n";
  // Each pair has exactly one bad time, so each row tests one limit: day, year, month, the leap
  // day of 2007, hour 24, minute 60, a negative second and a year before 1900. The very large
  // numbers also must not wrap round into a valid date.
  const struct {
    const char *start, *end;
  } cases[] = {
      {"2008-05-2147483647 10:20:30", "2008-05-01 10:21:30"},
      {"2008-01--2147483648 10:20:30", "2008-05-01 10:21:30"},
      {"2008-05-01 10:20:30", "99999999999-05-01 10:21:30"},
      {"2008-13-01 10:20:30", "2008-05-01 10:21:30"},
      {"2007-02-29 10:20:30", "2008-05-01 10:21:30"},
      {"2008-05-01 24:00:00", "2008-05-01 10:21:30"},
      {"2008-05-01 10:60:00", "2008-05-01 10:21:30"},
      {"2008-05-01 10:20:-5", "2008-05-01 10:21:30"},
      {"1899-12-31 10:20:30", "2008-05-01 10:21:30"},
  };
  std::string rows = header;
  for (const auto &c : cases)
    rows += std::string("G,") + c.start + "," + c.end + ",1,2,1,3,2,2,2,3\n";
  // A row that must pass: 2008 has a 29 February, and half of the 20 seconds takes 23:59:50 to
  // midnight on 1 March.
  rows += "OK,2008-02-29 23:59:50,2008-03-01 00:00:10,1,2,1,3,2,2,2,3\n";
  const std::string in = file("stack.csv", rows);
  testing::internal::CaptureStdout();
  // Bad times do not make the conversion fail; the granule stays in the table without a centre
  // time.
  ASSERT_EQ(datapool2kml_ext(in.c_str(), (tmp / "s.kml").c_str(), 0, 1, catalogue.c_str()), 1);
  const std::string said = testing::internal::GetCapturedStdout();
  const std::string kml = read_text(tmp / "s.kml");
  EXPECT_EQ(xmllint_errors(tmp / "s.kml"), "");
  std::size_t left_out = 0;
  for (std::size_t at = 0;
       (at = kml.find("<tr><td>G</td><td>?\?\?</td></tr>\n", at)) != std::string::npos; ++at)
    ++left_out;
  EXPECT_EQ(left_out, std::size(cases)) << kml;
  has(kml, "<tr><td>OK</td><td>01-MAR-2008 00:00:00</td></tr>\n");
  // Every bad time is named with its line.
  has(said, "stack.csv, line 2: the start time '2008-05-2147483647 10:20:30' is no valid date "
            "and time");
  has(said, "stack.csv, line 4: the end time '99999999999-05-01 10:21:30'");
  has(said, "stack.csv, line 10: the start time '1899-12-31 10:20:30'");
}

TEST_F(GranuleListing, RecordsOfARow) {
  vorn_granule v;
  vorn_init(&v);
  EXPECT_EQ(v.granule_type, "???");
  EXPECT_EQ(v.path_number, -999999999);
  EXPECT_TRUE(std::isnan(v.faraday_rotation));

  FILE *fp = std::fopen(listing().c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  std::string header;
  int columns = 0;
  // Reads the header line from the open file and hands back its text and column count.
  // read_vorn_line needs both to match values to names.
  EXPECT_EQ(check_vorn_location(fp, header, &columns), 1);
  std::fclose(fp);
  EXPECT_EQ(columns, 19);
  const std::string row =
      vorn_row("G1", 40, "11.5", "MAY 01 2008 10:20:30", "MAY 01 2008 10:21:30");
  // substr drops the newline that vorn_row puts at the end.
  ASSERT_EQ(read_vorn_line(header, columns, row.substr(0, row.size() - 1), &v), 1);
  EXPECT_EQ(v.granule_name, "G1");
  EXPECT_EQ(v.beam_mode, "FBS, dual");
  EXPECT_EQ(v.orbit, 1234);
  EXPECT_DOUBLE_EQ(v.off_nadir_angle, 34.3);
  EXPECT_EQ(v.start_time, "MAY 01 2008 10:20:30");
  EXPECT_DOUBLE_EQ(v.center_lat, 40.5);
  // A real 0 from the row, distinct from the marker for a missing number.
  EXPECT_EQ(v.cloud_cover, 0);
  // The listing has no such column, so the value from vorn_init is still there.
  EXPECT_EQ(v.granule_type, "???");
  // Near start, far start, far end, near end, near start.
  double lon[5], lat[5];
  get_polygon_location(&v, lon, lat);
  // The far end longitude of 11.5 differs from the far start at 11, so swapping the two corners
  // would be noticed. The fifth point repeats the first to close the ring.
  const double want_lon[5] = {10, 11, 11.5, 10, 10}, want_lat[5] = {40, 40, 41, 41, 40};
  for (int k = 0; k < 5; ++k) {
    EXPECT_DOUBLE_EQ(lon[k], want_lon[k]) << k;
    EXPECT_DOUBLE_EQ(lat[k], want_lat[k]) << k;
  }
  const std::string gap = vorn_row("G2", 40, "", "", "");
  // Cleared first, because the record still holds the values of G1 and a row overwrites only what
  // it contains.
  vorn_init(&v);
  // 0 marks a row with a missing corner, which the converters leave out.
  EXPECT_EQ(read_vorn_line(header, columns, gap, &v), 0);

  // DATAPOOL names, quoted or not, and a number field without a number.
  const std::string dp = file("dp.csv", "Granule Name,\"Size (MB)\",Ascending or Descending?,"
                                        "Orbit,Near Start Lat,Near Start Lon,Far Start Lat,"
                                        "Far Start Lon,Near End Lat,Near End Lon,Far End Lat,"
                                        "Far End Lon\n");
  fp = std::fopen(dp.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(check_datapool_location(fp, header, &columns), 1);
  std::fclose(fp);
  datapool_granule d;
  datapool_init(&d);
  ASSERT_EQ(read_datapool_line(header, columns, "D1,12.5,ASCENDING,NA,1,2,3,4,5,6,7,8", &d), 1);
  EXPECT_EQ(d.granule_name, "D1");
  EXPECT_DOUBLE_EQ(d.size_mb, 12.5);
  EXPECT_EQ(d.orbit_direction, "ASCENDING");
  // "NA" is no number, so the marker stays, yet the row as a whole is still accepted.
  EXPECT_EQ(d.orbit, -999999999);
  EXPECT_EQ(d.url, "???");
  get_polygon_location(&d, lon, lat);
  // The corners are numbered 1 to 8 in column order, near end before far end. The ring has to
  // visit the far end first, so the longitudes run 2, 4, 8, 6 and back to 2; in column order the
  // outline would cross itself.
  const double dp_lon[5] = {2, 4, 8, 6, 2}, dp_lat[5] = {1, 3, 7, 5, 1};
  for (int k = 0; k < 5; ++k) {
    EXPECT_DOUBLE_EQ(lon[k], dp_lon[k]) << k;
    EXPECT_DOUBLE_EQ(lat[k], dp_lat[k]) << k;
  }
}

} // namespace
