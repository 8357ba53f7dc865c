// TerraSAR-X product XML (written by the test from the annotation fixture)
// to CSV, KML, shapefile and native metadata.

#include "meta_vector_fixture.h"
#include "real_data.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <sstream>

using namespace meta_vector_test;

namespace {

// The fixture's annotation with `vectors` state vectors 2 s apart (no stop
// time, so that the vectors stay as given) and the given orbit number.
std::string annotation(int vectors, int orbit) {
  std::string xml = read_text(std::string(QOR_TEST_DATA_DIR) + "/terrasar/TSX1_SSC_scene.xml");
  const std::size_t stop = xml.find("      <stop>");
  // The erased length runs up to and including the newline, so the whole line goes. If the tag
  // were absent, erase() would throw std::out_of_range rather than leave the fixture unnoticed as
  // it was.
  xml.erase(stop, xml.find('\n', stop) + 1 - stop);
  // The replaced stretch begins inside the orbit header and ends just before the closing orbit
  // tag. It therefore swallows the header's own end tag, which is why the new text writes
  // </orbitHeader> again before the vectors.
  const std::size_t from = xml.find("        <numStateVectors>");
  const std::size_t to = xml.find("    </orbit>");
  std::ostringstream o;
  o << std::fixed << std::setprecision(3);
  o << "        <numStateVectors>" << vectors << "</numStateVectors>\n      </orbitHeader>\n";
  for (int k = 0; k < vectors; ++k) {
    // Positions move in a straight line at the constant velocity given below. For k = 1, t is 2 s
    // and x becomes -3890017.987 - 12662.798 = -3902680.785, so positions and velocities agree
    // with each other.
    const double t = 2.0 * k;
    // The seconds are 17 + 2k, padded to two digits: 17 for the first vector and 41 for the
    // thirteenth. Minutes are not carried, so 22 vectors, ending at 59, are the most this can
    // write.
    o << "      <stateVec>\n        <timeUTC>2009-03-05T14:03:" << std::setw(2) << std::setfill('0')
      << 17 + 2 * k << ".000000Z</timeUTC>\n"
      << "        <posX>" << -3890017.987 - 6331.398894 * t << "</posX><posY>"
      << -735538.440 + 832.008312 * t << "</posY><posZ>" << 5641489.809 - 4257.258685 * t
      << "</posZ>\n        <velX>-6331.398894</velX><velY>832.008312</velY>"
         "<velZ>-4257.258685</velZ>\n      </stateVec>\n";
  }
  xml.replace(from, to - from, o.str());
  // The first occurrence of the old orbit number is replaced, five characters by however many the
  // new one has; 1001 shortens the text by one.
  const std::size_t orbit_at = xml.find("10421");
  xml.replace(orbit_at, 5, std::to_string(orbit));
  return xml;
}

using Corner = std::pair<double, double>; // longitude, latitude

// The corners of the first feature's outer ring as GDAL reads them (the
// closing vertex left out), sorted.
std::vector<Corner> ogr_corners(const std::string &file) {
  // repr() prints enough digits to restore each double, so the comparison is not limited by this
  // step. The loop stops one point early because a closed ring repeats its first vertex.
  std::istringstream in(tool({"/usr/bin/python3", "-c",
                              "import sys\n"
                              "from osgeo import ogr\n"
                              "ds = ogr.Open(sys.argv[1])\n"
                              "f = ds.GetLayer(0).GetNextFeature()\n"
                              "ring = f.GetGeometryRef().GetGeometryRef(0)\n"
                              "for k in range(ring.GetPointCount() - 1):\n"
                              "  print(repr(ring.GetX(k)), repr(ring.GetY(k)))\n",
                              file}));
  std::vector<Corner> corners;
  // Reading ends at the first thing that is not a number. Output without coordinates thus gives an
  // empty list, which the size check in expect_same_corners() reports.
  for (Corner c; in >> c.first >> c.second;)
    corners.push_back(c);
  // Sorting removes the starting vertex and the direction of the ring from the comparison, as long
  // as the other list is sorted too.
  std::sort(corners.begin(), corners.end());
  return corners;
}

// The four scene corners of an annotation, as the file states them, sorted.
std::vector<Corner> annotation_corners(const std::string &xml) {
  std::vector<Corner> corners;
  // The search runs forward from the corner's opening tag to the first matching tag, and strtod
  // stops at the "<" that follows the number. A tag not found at all gives NAN, which no tolerance
  // accepts.
  const auto number = [&](std::size_t from, const char *tag) {
    const std::size_t at = xml.find(tag, from);
    return at == std::string::npos ? NAN
                                   : std::strtod(xml.c_str() + at + std::strlen(tag), nullptr);
  };
  for (std::size_t at = xml.find("<sceneCornerCoord>"); at != std::string::npos;
       at = xml.find("<sceneCornerCoord>", at + 1))
    corners.emplace_back(number(at, "<lon>"), number(at, "<lat>"));
  std::sort(corners.begin(), corners.end());
  return corners;
}

void expect_same_corners(const std::vector<Corner> &expected, const std::vector<Corner> &got,
                         double tolerance, const std::string &what) {
  SCOPED_TRACE(what);
  // The sizes are settled before any indexing. A failure here returns from this helper alone, and
  // the calling test goes on to its next output.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(got[k].first, expected[k].first, tolerance) << "corner " << k;
    EXPECT_NEAR(got[k].second, expected[k].second, tolerance) << "corner " << k;
  }
}

// Products are written from the altered annotation under a name of the test's choosing. The
// default orbit equals the number already in the annotation, so it changes nothing.
class TerrasarVector : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_tsx2vec_"};

  std::string product(const std::string &name, int vectors = 4, int orbit = 10421) {
    const std::string path = tmp / (name + ".xml");
    write_text(path, annotation(vectors, orbit));
    return path;
  }
};

TEST_F(TerrasarVector, ThirteenStateVectorsGiveNinetyOneColumns) {
  const std::string in = product("tsx", 13);
  const std::string out = tmp / "tsx.csv";
  // Seven entries are asked for, but the projection type and the band count of the statistics
  // bring no column for this product. What remains is four general columns and the expanded state
  // vectors.
  ASSERT_EQ(convert("TERRASAR", "CSV", in, out, 0,
                    catalogue(tmp, "meta.general.basename = STRING\n"
                                   "meta.general.sensor = STRING\n"
                                   "meta.general.sensor_name = STRING\n"
                                   "meta.general.acquisition_date = STRING\n"
                                   "meta.projection.type = STRING\n"
                                   "meta.stats.band_count = INTEGER\n"
                                   "meta.state.vectors = DOUBLE\n")),
            1);
  const std::vector<std::string> lines = lines_of(read_text(out));
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<std::string> labels = csv_fields(lines[0]);
  const std::vector<std::string> values = csv_fields(lines[1]);
  // Four general columns, 13 x 7 vector columns and the empty field after
  // the trailing separator.
  ASSERT_EQ(labels.size(), 4u + 91u + 1u);
  // This and the check before it guard the fixed indices used below, the highest being 94.
  ASSERT_EQ(values.size(), labels.size());
  EXPECT_EQ(labels.back(), "");
  EXPECT_EQ(
      std::vector<std::string>(labels.begin(), labels.begin() + 12),
      (std::vector<std::string>{"Basename", "Sensor", "Name", "Acq_date", "Time_1", "Pos_x_1",
                                "Pos_y_1", "Pos_z_1", "Vel_x_1", "Vel_y_1", "Vel_z_1", "Time_2"}));
  // Each vector takes seven columns after the four general ones, so the last velocity of the 13th
  // is at 4 + 12 * 7 + 6 = 94 and its time at 88.
  EXPECT_EQ(labels[94], "Vel_z_13");
  // The file on disk is tsx.xml, so this name comes from the annotation and not from the path.
  EXPECT_EQ(values[0], "TSX1_SSC_scene.xml");
  EXPECT_EQ(values[4], "-10"); // 14:03:17, 10 s before the scene start
  // Twelve steps of 2 s after -10 s give 14 s.
  EXPECT_EQ(values[88], "14"); // the 13th vector's time
  EXPECT_EQ(values[94], "-4257.258685");
  // Only the acquisition date stands in quotes.
  EXPECT_EQ(lines[1].find("TSX1_SSC_scene.xml,"), 0u) << lines[1];
  // csv_fields() has already taken the quotes off, so they have to be looked for in the raw line.
  EXPECT_NE(lines[1].find(",\"" + values[3] + "\","), std::string::npos) << lines[1];
}

TEST_F(TerrasarVector, KmlShapefileAndMetadataOfLists) {
  // The three products differ in their orbit number, which later shows the order of the records
  // and which product was kept.
  const std::string a = product("a", 4, 1001), b = product("b", 4, 1002), c = product("c", 4, 1003);
  const std::string list = tmp / "list.txt";
  // The second path has blanks after it, which must not become part of the file name; the status
  // check below looks for the bare path.
  write_text(list, a + "\n" + b + "  \n" + c + "\n");

  std::string status;
  const std::string kml = tmp / "out.kml";
  ASSERT_EQ(convert("TERRASAR", "KML", list, kml, 1, "", &status), 1);
  EXPECT_EQ(xmllint_errors(kml), "");
  const std::string text = read_text(kml);
  int placemarks = 0;
  for (std::size_t at = text.find("<Placemark>"); at != std::string::npos;
       at = text.find("<Placemark>", at + 1))
    ++placemarks;
  EXPECT_EQ(placemarks, 3);
  std::size_t at = 0;
  for (const std::string &name : {a, b, c}) {
    // Starting from the previous hit makes this a check of the order as well as of the presence of
    // the three status lines.
    at = status.find("File: " + name + "\n\n", at);
    EXPECT_NE(at, std::string::npos) << name << "\n" << status;
  }

  const std::string shp = tmp / "tsx";
  ASSERT_EQ(convert("TERRASAR", "SHAPE", list, shp + ".shp", 1,
                    catalogue(tmp, "meta.general.orbit = INTEGER\n"
                                   "meta.general.acquisition_date = STRING\n"
                                   "meta.projection.type = STRING\n")),
            1);
  const std::string values = tool({"/usr/bin/ogrinfo", "-ro", "-al", "-q", shp + ".shp"});
  // The feature numbers count from 0 in list order. The polygon has four corners and repeats the
  // first, 13.21 52.61, to close the ring.
  for (const char *line :
       {"OGRFeature(tsx):0\n  Orbit (Integer) = 1001\n  Acq_date (String) = 05-Mar-2009 14:03:35",
        "OGRFeature(tsx):1\n  Orbit (Integer) = 1002\n",
        "OGRFeature(tsx):2\n  Orbit (Integer) = 1003\n",
        "POLYGON ((13.21 52.61,13.52 52.64,13.58 52.39,13.27 52.36,13.21 52.61))"})
    EXPECT_NE(values.find(line), std::string::npos) << line << "\n" << values;
  EXPECT_NE(tool({"/usr/bin/gdalsrsinfo", "-e", shp + ".prj"}).find("EPSG:4326"),
            std::string::npos);

  const std::string meta = tmp / "out.meta";
  ASSERT_EQ(convert("TERRASAR", "META", list, meta, 1, ""), 1);
  MetaPtr last(meta_read(meta.c_str()));
  // A native metadata file holds one record, and for a list it is that of the last product.
  EXPECT_EQ(last->general->orbit, 1003);
}

TEST_F(TerrasarVector, MapProjectedProductHasOneFootprintInKmlCsvAndShapefile) {
  // A real enhanced ellipsoid-corrected (UTM) annotation: every output draws
  // the scene corners the annotation states, not the frame of its map grid.
  const std::string eec = qor_test::real_data(
      "terrasar/TDX1_SAR__EEC_RE___SM_S_SRA_20210805T210730_20210805T210738.xml");
  // The annotation is not available everywhere, and without it the test is skipped rather than
  // failed.
  if (eec.empty())
    GTEST_SKIP() << "no real TerraSAR-X EEC annotation on this machine";
  const std::vector<Corner> scene = annotation_corners(read_text(eec));
  // Without this check an annotation in which no corners were found would give an empty list that
  // could match an empty footprint.
  ASSERT_EQ(scene.size(), 4u);

  const std::string kml = tmp / "eec.kml";
  ASSERT_EQ(convert("TERRASAR", "KML", eec, kml, 0, ""), 1);
  expect_same_corners(scene, ogr_corners(kml), 1e-11, "KML");

  const std::string shp = tmp / "eec";
  ASSERT_EQ(convert("TERRASAR", "SHAPE", eec, shp + ".shp", 0,
                    catalogue(tmp, "meta.general.basename = STRING\n")),
            1);
  // The tolerance is tighter than for KML because a shapefile stores binary doubles, while KML
  // carries the coordinates as decimal text.
  expect_same_corners(scene, ogr_corners(shp + ".shp"), 1e-12, "shapefile");
  // The product itself is on a UTM grid, but the corners are drawn in degrees, so the projection
  // file must name the geographic system.
  EXPECT_NE(tool({"/usr/bin/gdalsrsinfo", "-e", shp + ".prj"}).find("EPSG:4326"),
            std::string::npos);

  const std::string csv = tmp / "eec.csv";
  // The catalogue gets its own file name so that it does not overwrite the header.lst written for
  // the shapefile above.
  ASSERT_EQ(convert("TERRASAR", "CSV", eec, csv, 0,
                    catalogue(tmp,
                              "meta.location.lat_start_near_range = DOUBLE\n"
                              "meta.location.lon_start_near_range = DOUBLE\n"
                              "meta.location.lat_start_far_range = DOUBLE\n"
                              "meta.location.lon_start_far_range = DOUBLE\n"
                              "meta.location.lat_end_near_range = DOUBLE\n"
                              "meta.location.lon_end_near_range = DOUBLE\n"
                              "meta.location.lat_end_far_range = DOUBLE\n"
                              "meta.location.lon_end_far_range = DOUBLE\n",
                              "location.lst")),
            1);
  const std::vector<std::string> lines = lines_of(read_text(csv));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Lat_1,Lon_1,Lat_2,Lon_2,Lat_3,Lon_3,Lat_4,Lon_4,");
  const std::vector<std::string> values = csv_fields(lines[1]);
  // Eight coordinates and the empty field after the trailing separator make nine, which keeps the
  // pairs read below within bounds.
  ASSERT_EQ(values.size(), 9u);
  std::vector<Corner> listed;
  // The columns come as latitude then longitude, while a Corner holds the longitude first, hence
  // the swapped indices.
  for (std::size_t k = 0; k < 8; k += 2)
    listed.emplace_back(std::strtod(values[k + 1].c_str(), nullptr),
                        std::strtod(values[k].c_str(), nullptr));
  // The columns list both start corners and then both end corners, near range first, which is not
  // the order in the annotation necessarily; sorting makes them comparable. With three digits
  // before the decimal point, eleven significant digits leave eight decimals, so rounding errs by
  // up to half of 1e-8.
  std::sort(listed.begin(), listed.end());
  // Eleven significant digits: within 5e-9 degrees.
  expect_same_corners(scene, listed, 5e-9, "CSV");
}

TEST_F(TerrasarVector, MissingProductIsNamed) {
  const std::string missing = tmp / "missing.xml";
  // All four outputs must fail alike, with the same message, before any of them has created a
  // file.
  for (const char *format : {"CSV", "KML", "SHAPE", "META"}) {
    SCOPED_TRACE(format);
    // The child's standard output is joined to its standard error, the stream the pattern is
    // matched against, after flushing what was buffered before.
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          convert("TERRASAR", format, missing, tmp / "out", 0, "");
        },
        testing::ExitedWithCode(1), "Metadata file \\(.*missing.xml\\) does not exist!");
    // The count covers every entry, so the directory must have been empty from the start. This
    // test therefore writes neither a product nor a catalogue; adding one would break the check.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()),
                            std::filesystem::directory_iterator()),
              0);
  }
}

} // namespace
