// XML rendition of the metadata record.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Lets a unique_ptr release the whole record with meta_free, also when an ASSERT leaves a test
// early.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

// Releases a libxml2 document. A unique_ptr does not call its deleter for null, so a failed load
// can be held in a Doc and tested afterwards.
struct DocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Gives each test a directory of its own and a write helper that returns the XML as text. Tests
// either search that text or parse the file again through path_.
class XmlOut : public testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep tests apart when several of them run at the same time.
    dir_ =
        fs::temp_directory_path() / ("qor_meta_xml_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the record and reads the file back in binary mode, so line ends are compared as they
  // were written. A second call with the same name replaces the file, and path_ then points to the
  // newest output.
  std::string write(const meta_parameters *meta, const std::string &name = "out.xml") {
    path_ = (dir_ / name).string();
    meta_write_xml(meta, path_.c_str());
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  // Path of the file written last; empty until write is called.
  std::string path_;
};

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Smallest record the tests start from: other blocks are added by the tests that need them. The
// '?' is an orbit direction with no text, for which the writer leaves the line out.
Meta general_only() {
  Meta m(raw_init());
  std::snprintf(m->general->basename, sizeof m->general->basename, "scene");
  m->general->data_type = REAL32;
  m->general->orbit_direction = '?';
  return m;
}

} // namespace

TEST_F(XmlOut, GeneralOnlyRecord) {
  Meta m = general_only();
  std::string x = write(m.get());
  // With start position 0, rfind can match at index 0 only, so a result of 0 means that the text
  // begins with this header.
  EXPECT_EQ(x.rfind("<metadata>\n"
                    "  <metadata_type>QuellhavenRemoteSensingCo</metadata_type>\n"
                    "  <meta_version>3.50</meta_version>\n"
                    "  <general>\n"
                    "    <name>scene</name>\n",
                    0),
            0u);
  EXPECT_TRUE(contains(x, "    <data_type>REAL32</data_type>\n"));
  // An unset integer is written as its marker value, while an unset floating point number appears
  // as "nan" further down.
  EXPECT_TRUE(contains(x, "    <orbit>-999999999</orbit>\n    <frame>"));
  EXPECT_FALSE(contains(x, "orbit_direction"));
  EXPECT_TRUE(contains(x, "    <x_pixel_size units=\"m\">nan</x_pixel_size>\n"));
  EXPECT_TRUE(contains(x, "  </general>\n</metadata>\n"));
  // The two closing lines have 13 and 12 characters with their line ends, 25 in all, so nothing
  // may follow the root element.
  EXPECT_EQ(x.size() - x.rfind("  </general>\n</metadata>\n"), 25u);
  EXPECT_EQ(x.find("<sar>"), std::string::npos);

  m->general->orbit_direction = 'D';
  m->general->x_pixel_size = 12.5;
  // General numbers are written with six significant digits, so this comes out as 64.1235.
  m->general->center_latitude = 64.123456;
  x = write(m.get());
  EXPECT_TRUE(contains(x, "    <orbit_direction>descending</orbit_direction>\n"));
  EXPECT_TRUE(contains(x, "    <x_pixel_size units=\"m\">12.5</x_pixel_size>\n"));
  EXPECT_TRUE(contains(x, "    <center_latitude units=\"degrees\">64.1235</center_latitude>\n"));
}

// Texts with characters special to XML (and bytes that are not UTF-8) still
// give a document that xmllint accepts and that reads back unchanged.
TEST_F(XmlOut, SpecialCharactersAreEscaped) {
  Meta m = general_only();
  std::snprintf(m->general->basename, sizeof m->general->basename, "a&b<c>\"d'");
  // Holds markup as well as text that already looks escaped. The ampersand has to be escaped
  // again, or "&amp;" would read back as a plain "&".
  std::snprintf(m->general->sensor, sizeof m->general->sensor, "</general><x>&amp;");
  // A control character and bytes that form no valid UTF-8; each one is replaced by a '?'. The
  // space after \xff also ends the hex escape, which would otherwise take in the 'b' of "byte".
  std::snprintf(m->general->processor, sizeof m->general->processor, "bad\x01\xff byte\xf8\x88\x80");
  // Two valid two-byte UTF-8 characters, which have to pass through unchanged.
  std::snprintf(m->general->mode, sizeof m->general->mode, "Gr\xc3\xbc\xc3\x9f");
  m->projection = meta_projection_init();
  m->projection->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  std::snprintf(m->projection->units, sizeof m->projection->units, "<&>");
  // The returned text is not needed here; the call creates the file that path_ names for the two
  // parsers below.
  write(m.get());

  // An independent parser checks the file first. Its stderr is joined to stdout because popen
  // captures only the latter, and the messages are wanted when the test fails.
  std::string cmd = "xmllint --noout '" + path_ + "' 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  char buf[1024];
  std::string out;
  while (fgets(buf, sizeof buf, p))
    out += buf;
  // pclose returns the exit status of the command, so a machine without xmllint fails here too.
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_EQ(out, "");

  // The second check goes through the library's own reader, which shows that unescaping gives back
  // the texts put into the record.
  Doc doc(xml_load_file(path_.c_str()));
  ASSERT_TRUE(doc);
  EXPECT_STREQ(xml_get_string_value(doc.get(), "metadata.general.name"), "a&b<c>\"d'");
  EXPECT_STREQ(xml_get_string_value(doc.get(), "metadata.general.sensor"), "</general><x>&amp;");
  EXPECT_STREQ(xml_get_string_value(doc.get(), "metadata.general.processor"),
               "bad?? byte???"); // 0xF8 begins no UTF-8 sequence
  EXPECT_STREQ(xml_get_string_value(doc.get(), "metadata.general.mode"), "Gr\xc3\xbc\xc3\x9f");
  EXPECT_STREQ(xml_get_string_value(doc.get(), "metadata.projection.units"), "<&>");
}

TEST_F(XmlOut, ProjectionLines) {
  Meta m = general_only();
  m->projection = meta_projection_init();
  meta_projection *p = m->projection;
  p->type = LAT_LONG_PSEUDO_PROJECTION;
  p->startX = -120.5;
  p->startY = 40.25;
  // The start values are written with 8 decimals and the pixel sizes with 12, so a small step in
  // degrees keeps its digits.
  p->perX = 0.000277777777;
  p->perY = -0.000277777777;
  p->hem = 'N';
  p->datum = WGS84_DATUM;
  p->spheroid = WGS84_SPHEROID;
  std::string x = write(m.get());
  EXPECT_TRUE(contains(x, "  <projection>\n    <type>LAT_LONG_PSEUDO_PROJECTION</type>\n"
                          "    <startX units=\"degrees\">-120.50000000</startX>\n"
                          "    <startY units=\"degrees\">40.25000000</startY>\n"
                          "    <perX units=\"degrees\">0.000277777777</perX>\n"
                          "    <perY units=\"degrees\">-0.000277777777</perY>\n"));
  EXPECT_TRUE(
      contains(x, "    <hemisphere>northern</hemisphere>\n    <spheroid>WGS84</spheroid>\n"));
  EXPECT_TRUE(contains(x, "    <datum>WGS84</datum>\n"));
  // This projection type has no parameter block, so the height line is directly followed by the
  // end tag.
  EXPECT_TRUE(contains(x, "</height>\n  </projection>\n"));

  // The type decides the units as well as the parameter block: the unchanged start value of -120.5
  // is now labelled in metres, not degrees. The name written also differs from that of the enum
  // constant.
  p->type = ALBERS_EQUAL_AREA;
  // Filled in member order, so 29.5 is the first standard parallel. Angles are written with 4
  // decimals and lengths with 3.
  p->param.albers = {29.5, 45.5, -96.0, 23.0, 0.0, 0.0};
  x = write(m.get());
  EXPECT_TRUE(contains(x, "    <type>ALBERS_CONICAL_EQUAL_AREA</type>\n"));
  EXPECT_TRUE(contains(x, "    <startX units=\"m\">-120.50000000</startX>\n"));
  EXPECT_TRUE(contains(x, "    <albers_conical_equal_area>\n"
                          "      <std_parallel1 units=\"degrees\">29.5000</std_parallel1>\n"));
  EXPECT_TRUE(contains(x, "      <false_northing units=\"m\">0.000</false_northing>\n"
                          "    </albers_conical_equal_area>\n"));
}

TEST_F(XmlOut, ChoicesAndOptionalLines) {
  Meta m = general_only();
  m->optical = meta_optical_init();
  // The level is a one-letter code in the record and a word in the XML: "g" becomes "geocoded". A
  // letter without a word, such as the "x" below, leaves the line out.
  std::snprintf(m->optical->correction_level, sizeof m->optical->correction_level, "g");
  m->calibration = meta_calibration_init();
  m->calibration->type = alos_cal;
  // MALLOC leaves the memory unset, so the members are given values before the record is written.
  // NaN marks a factor as not available.
  m->calibration->alos = static_cast<alos_cal_params *>(MALLOC(sizeof(alos_cal_params)));
  *m->calibration->alos = {NAN, NAN, NAN, NAN};
  std::string x = write(m.get());
  EXPECT_TRUE(contains(x, "\n   <correction_level>geocoded</correction_level>\n"));
  // With all factors NaN the type line is directly followed by the end tag.
  EXPECT_TRUE(contains(x, "  <calibration>\n    <type>ALOS</type>\n  </calibration>\n"));

  // One factor with a value brings back just its own line; the other three stay out.
  m->calibration->alos->cf_hv = -83.0;
  std::snprintf(m->optical->correction_level, sizeof m->optical->correction_level, "x");
  x = write(m.get());
  EXPECT_FALSE(contains(x, "correction_level"));
  EXPECT_TRUE(contains(x, "    <type>ALOS</type>\n    <cf_hv>-83</cf_hv>\n  </calibration>\n"));
}

TEST_F(XmlOut, TsxDopplerEstimates) {
  Meta m = general_only();
  m->doppler = meta_doppler_init();
  m->doppler->type = tsx_doppler;
  // Zeroed and filled by hand, then hung into the record, which is responsible for it from then
  // on.
  auto *t = static_cast<tsx_doppler_params *>(CALLOC(1, sizeof(tsx_doppler_params)));
  t->year = 2010;
  t->julDay = 45;
  t->second = 3600.5;
  t->doppler_count = 2;
  t->dop = static_cast<tsx_doppler_t *>(CALLOC(2, sizeof(tsx_doppler_t)));
  for (int i = 0; i < 2; ++i) {
    t->dop[i].time = i * 1.5;
    t->dop[i].poly_degree = 1;
    // A polynomial of degree 1 has two coefficients, so this array is always one longer than
    // poly_degree.
    t->dop[i].coefficient = static_cast<double *>(MALLOC(2 * sizeof(double)));
    t->dop[i].coefficient[0] = 10.0 + i;
    t->dop[i].coefficient[1] = -0.25;
  }
  m->doppler->tsx = t;
  std::string x = write(m.get());
  // Estimates are numbered from 1 in the XML, whereas their coefficients are numbered from 0.
  EXPECT_TRUE(contains(x, "  <doppler>\n    <type>TSX</type>\n    <year>2010</year>\n"
                          "    <julDay>45</julDay>\n    <second>3600.500000</second>\n"
                          "    <doppler_count>2</doppler_count>\n    <estimate num=\"1\">\n"));
  // Only the second estimate can match: its first coefficient is 10 + 1 = 11, and the doppler end
  // tag follows it.
  EXPECT_TRUE(contains(x, "    <polynomial_degree>1</polynomial_degree>\n"
                          "    <coefficient num=\"0\">11</coefficient>\n"
                          "    <coefficient num=\"1\">-0.25</coefficient>\n"
                          "    </estimate>\n  </doppler>\n"));
  EXPECT_TRUE(contains(x, "    <estimate num=\"2\">\n    <time units=\"s\">1.5</time>\n"));
}

// Every block at once: the document is well-formed and in block order.
TEST_F(XmlOut, AllBlocksWellFormed) {
  Meta m = general_only();
  m->sar = meta_sar_init();
  m->sar->image_type = 'S';
  m->sar->look_direction = 'R';
  m->optical = meta_optical_init();
  m->state_vectors = meta_state_vectors_init(2);
  m->projection = meta_projection_init();
  m->projection->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  m->transform = meta_transform_init();
  m->transform->parameter_count = 25;
  m->airsar = meta_airsar_init();
  m->uavsar = meta_uavsar_init();
  m->dem = meta_dem_init();
  m->stats = meta_statistics_init(2);
  m->location = meta_location_init();
  m->calibration = meta_calibration_init();
  m->calibration->type = rsat_cal;
  m->calibration->rsat = static_cast<rsat_cal_params *>(CALLOC(1, sizeof(rsat_cal_params)));
  m->calibration->rsat->n = 5000; // more than the table holds: written up to its size
  m->colormap = meta_colormap_init();
  m->colormap->num_elements = 2;
  m->colormap->rgb = static_cast<meta_rgb *>(CALLOC(2, sizeof(meta_rgb)));
  // The second entry is read back below as "255  007  000", each value padded to three digits.
  m->colormap->rgb[1] = {255, 7, 0};
  m->insar = meta_insar_init();
  std::string x = write(m.get());

  Doc doc(xml_load_file(path_.c_str()));
  ASSERT_TRUE(doc);
  const char *order[] = {"general",   "sar",         "optical",  "state", "projection",
                         "transform", "airsar",      "uavsar",   "dem",   "statistics",
                         "location",  "calibration", "colormap", "insar"};
  size_t last = 0;
  for (const char *block : order) {
    // The line break, the two spaces and the end of the line restrict the match to a block
    // directly below the root, not a deeper element or a longer name.
    size_t at = x.find(std::string("\n  <") + block + ">\n");
    ASSERT_NE(at, std::string::npos) << block;
    // Each block has to start after the one before it. The first passes against 0 because the
    // header lines precede it.
    EXPECT_GT(at, last) << block;
    last = at;
  }
  // Two header elements, the metadata type and the version, plus the 14 blocks listed above.
  EXPECT_EQ(xml_get_children_count(doc.get(), "metadata"), 2 + 14);
  EXPECT_STREQ(xml_get_string_value(doc.get(), "metadata.sar.image_type"), "slant range");
  EXPECT_STREQ(xml_get_string_value(doc.get(), "metadata.sar.look_direction"), "right");
  EXPECT_STREQ(xml_get_string_attribute(doc.get(), "metadata.transform.j[3].coeeficient"), "3");
  // Path indexes count from 0 and the num attribute of state vectors from 1, so vector[1] carries
  // "2".
  EXPECT_STREQ(xml_get_string_attribute(doc.get(), "metadata.state.vector[1].num"), "2");
  EXPECT_EQ(xml_get_children_count(doc.get(), "metadata.state.vector"), 7);
  EXPECT_STREQ(xml_get_string_value(doc.get(), "metadata.colormap.idx[1]"), "255  007  000");
  EXPECT_STREQ(xml_get_string_attribute(doc.get(), "metadata.colormap.idx[1].element"), "001");
  EXPECT_STREQ(xml_get_string_value(doc.get(), "metadata.calibration.lut[1023]"), "0");
  EXPECT_STREQ(xml_get_string_value(doc.get(), "metadata.calibration.lut[1024]"), "???");
}

TEST(XmlOutDeathTest, WriteFailureIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // On Linux this device can be opened, but writes to it fail as on a full disk. That reaches the
  // write error, status 206, separately from the open error.
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  Meta m = general_only();
  EXPECT_EXIT(meta_write_xml(m.get(), "/dev/full"), testing::ExitedWithCode(206), "");
  // The directory does not exist, so opening the file already fails and gives a different status,
  // 203.
  EXPECT_EXIT(meta_write_xml(m.get(), "/nonexistent-dir/x.xml"), testing::ExitedWithCode(203), "");
}
