// Format codes and the dispatcher.

#include "vector_fixture.h"

#include "../../src/vector/vector_internal.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

using namespace vector_test;

namespace {

// Checks the mapping between format names and codes, the dispatcher that picks a converter for a
// pair of formats, and the helpers that escape text and print numbers. The Dispatch fixture keeps
// one configuration record: set() fills in the formats and files, and vector_convert() then works
// from that record, so other settings stay in force from one conversion to the next. Converter
// output is judged by outside tools or by its exact text. Refused pairs end the process and
// therefore run in a child.
TEST(FormatCodes, NamesAndCodes) {
  // Case makes no difference in the spellings listed, and LEADER and CEOS share code 2. Names that
  // match nothing, including the empty one and "SHAPE " with its trailing blank, fall to 26, the
  // code of text.
  const struct {
    const char *name;
    int code;
  } names[] = {
      {"META", 1},     {"meta", 1},        {"LEADER", 2},      {"CEOS", 2},      {"KML", 3},
      {"shape", 4},    {"Shape", 4},       {"SHAPE", 4},       {"POINT", 6},     {"polygon", 7},
      {"SMAP", 8},     {"FOOT_PRINT", 16}, {"MULTIMATCH", 17}, {"VORN", 18},     {"DATAPOOL", 19},
      {"GEOTIFF", 20}, {"AUIG", 21},       {"HAP", 22},        {"terrasar", 23}, {"STF", 24},
      {"CSV", 25},     {"text", 26},       {"", 26},           {"MYFORMAT", 26}, {"SHAPE ", 26}};
  for (const auto &n : names)
    EXPECT_EQ(str2format(n.name), n.code) << n.name;
  EXPECT_EQ(str2format(nullptr), 26);
  // The way back is not symmetrical: code 2 gives CEOS, never LEADER, and 26 gives an empty name
  // although "text" maps to it.
  for (const auto &[code, name] : {std::pair{1, "META"}, std::pair{2, "CEOS"}, std::pair{24, "STF"},
                                   std::pair{4, "SHAPE"}, std::pair{26, ""}, std::pair{5, ""}}) {
    // The caller owns the returned string and has to release it, also when it is empty.
    char *text = format2str(code);
    EXPECT_STREQ(text, name);
    FREE(text);
  }
}

class Dispatch : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_vdisp_"};
  ConfigPtr cfg{init_fill_vector_convert_config()};

  // Changes just the two formats and the two files; a flag such as stack keeps its value across
  // calls. snprintf cuts a name that is longer than its field.
  void set(const char *in_format, const char *out_format, const std::string &in,
           const std::string &out) {
    std::snprintf(cfg->input_format, sizeof cfg->input_format, "%s", in_format);
    std::snprintf(cfg->output_format, sizeof cfg->output_format, "%s", out_format);
    std::snprintf(cfg->input_file, sizeof cfg->input_file, "%s", in.c_str());
    std::snprintf(cfg->output_file, sizeof cfg->output_file, "%s", out.c_str());
  }
  // Builds the input with ogr2ogr, so the shapefile does not depend on the converters under test.
  // Its single point carries the attribute id = "a", which the CSV check looks for.
  std::string point_layer() {
    const std::string json = tmp / "p.geojson";
    write_text(json, "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                     "\"properties\":{\"id\":\"a\"},\"geometry\":{\"type\":\"Point\","
                     "\"coordinates\":[1,2]}}]}");
    tool({"/usr/bin/ogr2ogr", "-f", "ESRI Shapefile", tmp / "p.shp", json});
    return tmp / "p.shp";
  }
};

TEST_F(Dispatch, ShapefileInputRunsItsConverters) {
  const std::string in = point_layer();
  set("Shape", "point", in, tmp / "out.shp");
  testing::internal::CaptureStdout();
  EXPECT_EQ(vector_convert(cfg.get()), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  // The message repeats the format names as they were spelled in the record and the output name
  // with its extension.
  EXPECT_EQ(out, "Converting from Shape to point:\n  " + in + " -> " + (tmp / "out.shp") +
                     ".\nSuccessful completion!\n");
  // ".shp" is cut for shapefile output only.
  EXPECT_TRUE(std::filesystem::exists(tmp / "out.shp"));
  set("SHAPE", "KML", in, tmp / "out.kml");
  testing::internal::CaptureStdout();
  EXPECT_EQ(vector_convert(cfg.get()), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(xmllint_errors(tmp / "out.kml"), "");
  set("shape", "CSV", in, tmp / "out.csv");
  testing::internal::CaptureStdout();
  EXPECT_EQ(vector_convert(cfg.get()), 1);
  testing::internal::GetCapturedStdout();
  // One heading line and one row: the attributes are written, the coordinates of the point are
  // not.
  EXPECT_EQ(read_text(tmp / "out.csv"), "id\n\"a\"\n");
}

TEST_F(Dispatch, ListingsAndKmlInputRunTheirConverters) {
  // A stacked granule listing to a shapefile (".shp" cut), then its KML back
  // to a granule list.
  const std::string in = tmp / "g.csv";
  write_text(in, "\"Granule Name\",\"Near Start Lat\",\"Near Start Lon\",\"Far Start Lat\","
                 "\"Far Start Lon\",\"Near End Lat\",\"Near End Lon\",\"Far End Lat\","
                 "\"Far End Lon\"\nA,1,1,1,2,2,1,2,2\nB,3,3,3,4,4,3,4,4\n");
  // Stays set for the conversions that follow, so the KML read back at the end was written as a
  // stack and must still give both granule names.
  cfg->stack = 1;
  set("VORN", "SHAPE", in, tmp / "g.shp");
  testing::internal::CaptureStdout();
  EXPECT_EQ(vector_convert(cfg.get()), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Successful completion!"),
            std::string::npos);
  // Stacking does not merge records in a shapefile: two granules give two features.
  EXPECT_NE(tool({"/usr/bin/ogrinfo", "-al", tmp / "g.shp"}).find("Feature Count: 2"),
            std::string::npos);
  set("VORN", "KML", in, tmp / "g.kml");
  // One capture spans both conversions; it is closed after the second.
  testing::internal::CaptureStdout();
  EXPECT_EQ(vector_convert(cfg.get()), 1);
  set("KML", "VORN", tmp / "g.kml", tmp / "g.txt");
  EXPECT_EQ(vector_convert(cfg.get()), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_text(tmp / "g.txt"), "A\nB\n");
}

TEST_F(Dispatch, UnsupportedAndPendingPairsEndTheProcess) {
  const struct {
    // The file names are mere placeholders, so the expected message is the refusal of the pair,
    // not a complaint about a file. A format the dispatcher knows is still refused if the pair has
    // no converter, as with SHAPE to SHAPE.
    const char *in, *out, *message;
  } cases[] = {
      {"META", "META", "Conversion not supported."},
      {"POINT", "CSV", "Conversion not supported."},
      {"STF", "SHAPE", "Conversion not supported."},
      {"FOOT_PRINT", "KML", "Conversion not supported."},
      {"KML", "MULTIMATCH", "Conversion not supported."},
      {"SHAPE", "SHAPE", "Conversion not supported."},
      {"MYFORMAT", "CSV", "Conversion not supported."},
      {"KML", "GEOTIFF", "Conversion not supported."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.in) + " -> " + c.out);
    set(c.in, c.out, "in", "out");
    // The heading is printed before the refusal. The group (.|\n)* lets any text, line breaks
    // included, stand between the two.
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          vector_convert(cfg.get());
        },
        testing::ExitedWithCode(1),
        std::string("Converting from ") + c.in + " to " + c.out + ":\n  in -> out.\n(.|\n)*" +
            c.message);
  }
}

TEST(DispatchNames, ShapeOutputNameLosesItsShpExtension) {
  using vector_detail::converter_output_name;
  // The extension goes only for code 4, in either case, and only at the end of the name:
  // "/a.shp/layer" is kept whole, as are names under codes 3 and 6.
  EXPECT_EQ(converter_output_name(4, "/a/layer.SHP"), "/a/layer");
  EXPECT_EQ(converter_output_name(4, "/a/layer.shp"), "/a/layer");
  EXPECT_EQ(converter_output_name(4, "/a/layer.kml"), "/a/layer.kml");
  EXPECT_EQ(converter_output_name(4, "/a.shp/layer"), "/a.shp/layer");
  EXPECT_EQ(converter_output_name(3, "/a/layer.shp"), "/a/layer.shp");
  EXPECT_EQ(converter_output_name(6, "out.SHP"), "out.SHP");
}

// The escapers every writer calls.
TEST(Escapers, XmlAndCsv) {
  using namespace vector_detail;
  EXPECT_EQ(xml_escape("plain text, \"quoted\" 'x' \xc3\xa9"),
            "plain text, \"quoted\" 'x' \xc3\xa9");
  // A parser turns a raw carriage return into a line feed, so it is written as a character
  // reference; the line feed itself can stay.
  EXPECT_EQ(xml_escape("a&b<c>d\r\ne"), "a&amp;b&lt;c&gt;d&#13;\ne");
  // In a description, a carriage return with its line feed counts as one line break and gives a
  // single reference.
  EXPECT_EQ(xml_escape("a\r\nb\nc", XmlText::Description), "a&#10;b&#10;c");
  // With the > escaped, the text can close neither a CDATA section nor a comment around it.
  EXPECT_EQ(xml_escape("]]>-->", XmlText::Description), "]]&gt;--&gt;");
  // Bytes XML cannot carry: control characters, broken or overlong UTF-8.
  const std::string broken = std::string("a\x01") + "b\xff\xc0\xaf" + "c\xe2\x82";
  const std::string r = "\xef\xbf\xbd";
  // Each bad byte gives its own replacement character: one for the control character, three for ff
  // c0 af, and two for the sequence that breaks off after e2 82.
  EXPECT_EQ(xml_escape(broken), "a" + r + "b" + r + r + r + "c" + r + r);
  EXPECT_EQ(csv_quoted("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csv_field("plain"), "plain");
  // Unlike csv_quoted, csv_field adds quotes only where the text needs them, here for the comma.
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_STREQ(lf(12.5), "12.5");
  EXPECT_STREQ(lf(1234567.123456789), "1234567.1235");
  // Values that are not finite print as nothing, so no "nan" or "inf" reaches an output file.
  EXPECT_STREQ(lf(NAN), "");
  EXPECT_STREQ(lf(INFINITY), "");
  EXPECT_STREQ(lf(-INFINITY), "");
  // A tiny value must not be rounded to zero, which a fixed number of decimals would do.
  EXPECT_STREQ(lf(-1.5e-300), "-1.5e-300");
  // exact keeps all the decimals of the value and gives a whole number its ".0".
  EXPECT_EQ(exact(45.0), "45.0");
  EXPECT_EQ(exact(-45.123456789), "-45.123456789");
}

} // namespace
