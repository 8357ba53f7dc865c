// GeoTIFF names and ArcGIS / IMAGINE side files: a side file written by
// GDAL's HFA driver completes the projection of a GeoTIFF whose citation
// marks it as IMAGINE's, and small side files built here by byte position
// reach the dictionary limits and the node search.

#include "geotiff_fixture.h"

#include "arcgis_aux.h"
#include "geotiff_import.h"
#include "qor_meta.h"

#include <geokeys.h>
#include <geotiff.h>
#include <geovalues.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Leaves a one-byte file on disk. The temporary stream is closed at the end of the statement, so
// the file is there before the next name search runs.
void touch(const std::string &path) {
  std::ofstream(path) << "x";
}

// Takes over the GString a name search returns. The text is copied before g_string_free, whose
// TRUE releases the characters as well, and a null answer becomes "(none)" so that a miss compares
// like any other string.
std::string found(GString *name) {
  if (!name)
    return "(none)";
  std::string s = name->str;
  g_string_free(name, TRUE);
  return s;
}

// The searches run on a directory that fills up step by step, so each expectation shows which
// candidate wins over those already there.
TEST(GeotiffNames, CandidatesInOrder) {
  qor_test::TempDir dir("qor_geotiff_names_");
  const std::string base = dir / "scene";
  EXPECT_EQ(found(find_geotiff_name(base.c_str())), "(none)");
  touch(base);
  EXPECT_EQ(found(find_geotiff_name(base.c_str())), base);
  // With the bare name, ".TIF" and ".tif" all present, the lower-case extension is the one
  // returned.
  touch(base + ".TIF");
  touch(base + ".tif");
  EXPECT_EQ(found(find_geotiff_name(base.c_str())), base + ".tif");
  // "scene.aux" is accepted while it stands alone, but "scene.tif.aux" goes before it as soon as
  // both exist.
  touch(base + ".aux");
  EXPECT_EQ(found(find_arcgis_geotiff_aux_name(base.c_str())), base + ".aux");
  touch(base + ".tif.aux");
  EXPECT_EQ(found(find_arcgis_geotiff_aux_name(base.c_str())), base + ".tif.aux");
}

// Zones are six degrees wide and the meridian is 6 * zone - 183, so zone 31 gives 186 - 183 = 3
// degrees east.
TEST(GeotiffNames, UtmHelpers) {
  EXPECT_DOUBLE_EQ(utm_zone_to_central_meridian(1), -177.0);
  EXPECT_DOUBLE_EQ(utm_zone_to_central_meridian(31), 3.0);
  EXPECT_DOUBLE_EQ(utm_zone_to_central_meridian(60), 177.0);
  // Codes 326zz are north and 327zz south, with the zone in the last two digits. 32600 is still
  // taken and gives zone 0, whereas 32661, one past zone 60, ends the process below.
  const struct {
    short code;
    char hem;
    int zone;
  } rows[] = {
      {32601, 'N', 1}, {32660, 'N', 60}, {32701, 'S', 1}, {32760, 'S', 60}, {32600, 'N', 0}};
  for (const auto &r : rows) {
    // The start values occur in none of the rows, so an output that the call left unwritten would
    // fail the comparison.
    char hem = 0;
    int zone = -1;
    utm_zone_and_hemisphere_from_projected_coordinate_system_type_geotiff_geokey(r.code, &hem,
                                                                                 &zone);
    EXPECT_EQ(hem, r.hem) << r.code;
    EXPECT_EQ(zone, r.zone) << r.code;
  }
  char hem = 0;
  int zone = 0;
  // The statement runs in a child process, and the pattern is matched against that child's stderr.
  // Pointing descriptor 1 at descriptor 2 makes text printed to stdout visible to the match; the
  // flush before it keeps earlier buffered output out.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        utm_zone_and_hemisphere_from_projected_coordinate_system_type_geotiff_geokey(32661, &hem,
                                                                                     &zone);
      },
      ::testing::ExitedWithCode(1), "Invalid ProjectedCSTypeGeoKey for GeoTIFF flavor.");
}

// The text after the known name does not matter, as the "(IUGG, 1980)" row shows. A name outside
// the table, here "Airy", falls back to WGS84 instead of failing.
TEST(ArcgisSpheroids, NamesByPrefix) {
  // quietflag is a global that outlives the test, so it is set back to 0 at the end; other tests
  // in this process capture printed warnings.
  quietflag = 2;
  EXPECT_EQ(arcgisSpheroidName2spheroid("GRS 1980(IUGG, 1980)"), GRS1980_SPHEROID);
  EXPECT_EQ(arcgisSpheroidName2spheroid("Clarke 1866"), CLARKE1866_SPHEROID);
  EXPECT_EQ(arcgisSpheroidName2spheroid("International 1924"), INTERNATIONAL1924_SPHEROID);
  EXPECT_EQ(arcgisSpheroidName2spheroid("Airy"), WGS84_SPHEROID);
  quietflag = 0;
}

// A GeoTIFF with IMAGINE's citation beside a side file from GDAL.
class ArcgisSideFile : public ::testing::Test {
protected:
  qor_test::TempDir dir{"qor_arcgis_"};
  std::string tif;
  // Builds the pair of files the tests need: scene.aux holds the full Lambert projection, while
  // scene.tif holds the same grid and a citation but no projection parameters. Whatever parameters
  // a reader reports must therefore come from the side file.
  void SetUp() override {
    quietflag = 2;
    TIFFSetWarningHandler(nullptr);
    const std::string d = dir.path().string();
    const std::string field = qor_test::write_field(d, 16, 12, 1, false, false);
    // The corners agree with the tags written to scene.tif: (101600 - 100000) / 16 columns and
    // (500000 - 498800) / 12 rows both give 100 m pixels.
    qor_test::tool({"gdal_translate", "-q", "-of", "HFA", "-co", "AUX=YES", "-ot", "Byte", "-a_srs",
                    "+proj=lcc +lat_1=30 +lat_2=60 +lat_0=40 +lon_0=-100 +x_0=200000 +y_0=10000 "
                    "+datum=NAD83",
                    "-a_ullr", "100000", "500000", "101600", "498800", field, d + "/scene.aux"});
    tif = d + "/scene.tif";
    // XTIFFOpen registers the GeoTIFF tags with libtiff; with plain TIFFOpen the tie point and
    // pixel scale fields set below would be unknown tags.
    TIFF *t = XTIFFOpen(tif.c_str(), "w");
    const uint32_t w = 16, h = 12;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // Ties raster position (0, 0) to easting 100000, northing 500000. With pixel-is-area rasters
    // that position is the outer corner of the first pixel, not its centre.
    const double tie[6] = {0, 0, 0, 100000, 500000, 0};
    const double scale[3] = {100, 100, 0};
    TIFFSetField(t, TIFFTAG_GEOTIEPOINTS, 6, tie);
    TIFFSetField(t, TIFFTAG_GEOPIXELSCALE, 3, scale);
    GTIF *g = GTIFNew(t);
    GTIFKeySet(g, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
    GTIFKeySet(g, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
    GTIFKeySet(g, ProjLinearUnitsGeoKey, TYPE_SHORT, 1, Linear_Meter);
    // The count of 0 is fine for an ASCII key, since the library measures the string itself. This
    // citation is the mark that identifies the file as IMAGINE's.
    GTIFKeySet(g, GTCitationGeoKey, TYPE_ASCII, 0,
               "IMAGINE GeoTIFF Support\nProjection = Lambert Conformal Conic");
    // Puts the collected keys into the TIFF's tags. It has to come before GTIFFree drops them and
    // before XTIFFClose writes the directory.
    GTIFWriteKeys(g);
    GTIFFree(g);
    // One row of constant value serves all twelve scanlines, which form a single strip because
    // ROWSPERSTRIP equals the height.
    std::vector<unsigned char> row(w, 7);
    for (uint32_t y = 0; y < h; ++y)
      TIFFWriteScanline(t, row.data(), y, 0);
    XTIFFClose(t);
  }
  void TearDown() override { quietflag = 0; }
};

TEST_F(ArcgisSideFile, CompletesTheProjection) {
  EXPECT_EQ(isArcgisGeotiff(tif.c_str()), 1);
  meta_projection *p = meta_projection_init();
  // Preset to a different datum, so that the NAD83 expected below shows the side file's value
  // replacing what the block held before.
  p->datum = WGS84_DATUM;
  ASSERT_EQ(readArcgisAuxProjectionParameters(tif.c_str(), p), 0);
  EXPECT_EQ(p->type, LAMBERT_CONFORMAL_CONIC);
  EXPECT_NEAR(p->param.lamcc.plat1, 30.0, 1e-9);
  EXPECT_NEAR(p->param.lamcc.plat2, 60.0, 1e-9);
  EXPECT_NEAR(p->param.lamcc.lat0, 40.0, 1e-9);
  EXPECT_NEAR(p->param.lamcc.lon0, -100.0, 1e-9);
  EXPECT_DOUBLE_EQ(p->param.lamcc.false_easting, 200000.0);
  EXPECT_DOUBLE_EQ(p->param.lamcc.false_northing, 10000.0);
  EXPECT_EQ(p->datum, NAD83_DATUM);
  // The spheroid has to follow the datum: NAD83 is defined on GRS 1980.
  EXPECT_EQ(p->spheroid, GRS1980_SPHEROID);
  // The first pixel's centre lies at (100050, 499950). Half a pixel of 50 m outwards gives the
  // corner (100000, 500000), the same corner the GeoTIFF's tie point names.
  EXPECT_DOUBLE_EQ(p->startX, 100000.0); // pixel centres moved to the outer corner
  EXPECT_DOUBLE_EQ(p->startY, 500000.0);
  EXPECT_DOUBLE_EQ(p->perX, 100.0);
  EXPECT_DOUBLE_EQ(p->perY, -100.0);
  FREE(p);

  // The metadata reader takes the projection from the side file.
  int ignore[MAX_BANDS] = {0};
  meta_parameters *meta = read_generic_geotiff_metadata(tif.c_str(), ignore, nullptr);
  EXPECT_EQ(meta->projection->type, LAMBERT_CONFORMAL_CONIC);
  EXPECT_EQ(meta->projection->datum, NAD83_DATUM);
  // GRS 1980 and WGS84 share this semi-major axis, so the value confirms the size of the ellipsoid
  // but does not tell the two apart; the datum check above does that.
  EXPECT_NEAR(meta->general->re_major, 6378137.0, 1e-6);
  meta_free(meta);

  // Without the side file the reader answers -1 and leaves the block alone.
  fs::remove(dir / "scene.aux");
  // The citation is still in the GeoTIFF, but without a side file next to it the answer is 0.
  EXPECT_EQ(isArcgisGeotiff(tif.c_str()), 0);
  meta_projection *q = meta_projection_init();
  EXPECT_EQ(readArcgisAuxProjectionParameters(tif.c_str(), q), -1);
  EXPECT_EQ(static_cast<int>(q->type), META_UNSET_INT);
  FREE(q);
}

// ---- side files built by byte position --------------------------------------------------

void le32(std::string &s, size_t at, int32_t v) {
  // Writes the lowest byte first whatever the host's order: 600 (0x0258) becomes 58 02 00 00. The
  // shift is done on the unsigned value so negative numbers are well defined. The string must
  // already reach at + 4 bytes, as nothing here grows it.
  for (int i = 0; i < 4; ++i)
    s[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
}

// Header tag, data header at 20, a root node at 64 with an optional child
// node of the given type at 200 whose data (at 400) is `data`, and the
// dictionary text at 600.
std::string hfa(const std::string &dictionary, const std::string &child_type = {},
                const std::string &data = {}, int32_t child_prev = 0) {
  // Zero bytes everywhere mean "no link" in the node fields and end the names and types copied in
  // without a terminator. The length of exactly 600 is what puts the appended dictionary at the
  // offset stored in the header.
  std::string s(600, '\0');
  // The label fills bytes 0 to 14, byte 15 stays zero and ends it, and the offset of the data
  // header follows at 16.
  std::memcpy(s.data(), "EHFA_HEADER_TAG", 15);
  le32(s, 16, 20);
  le32(s, 20, 1);   // version
  le32(s, 28, 64);  // root
  // The header's fields are packed, so this one sits at 20 + 14 and not on a four-byte boundary.
  le32(s, 34, 600); // dictionary
  // Offsets within a node, as used throughout these tests: next 0, previous 4, parent 8, child 12,
  // data offset 16, data size 20, name 24, type 88, time stamp 120. A node thus takes 124 bytes.
  std::memcpy(s.data() + 64 + 88, "root", 4);
  if (!child_type.empty()) {
    le32(s, 64 + 12, 200);
    // Zero for a well-formed first child. Any other value gives it a previous sibling, which the
    // readers treat as a broken tree.
    le32(s, 200 + 4, child_prev);
    le32(s, 200 + 8, 64);
    le32(s, 200 + 16, 400);
    le32(s, 200 + 20, static_cast<int32_t>(data.size()));
    // The type field ends at the time stamp, so a type name has to stay below 32 characters to
    // keep its closing zero.
    std::memcpy(s.data() + 200 + 88, child_type.data(), child_type.size());
    // There are 200 bytes between the data and the dictionary; longer data would run past the end
    // of the string.
    std::memcpy(s.data() + 400, data.data(), data.size());
  }
  return s + dictionary;
}

// Builds a dictionary text with the given numbers of objects and items. objects(1, 2) gives
// "{1:litem0,1:litem1,}Object0,.", where each item is a count of 1, the type character l and a
// name such as item0. The final ",." is the end mark.
std::string objects(int count, int items = 1) {
  std::string d;
  for (int i = 0; i < count; ++i) {
    d += "{";
    for (int k = 0; k < items; ++k)
      d += "1:litem" + std::to_string(k) + ",";
    d += "}Object" + std::to_string(i) + ",";
  }
  return d + ".";
}

TEST(ArcgisDictionary, LimitsAndNodeSearch) {
  quietflag = 2;
  qor_test::TempDir dir("qor_hfa_");
  const std::string aux = dir / "x.aux";
  // The stream is a temporary, closed when the statement ends, so the bytes are complete on disk
  // before the next call opens the file by name.
  auto write = [&](const std::string &bytes) {
    std::ofstream(aux, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  // The projection number is the four-byte value at offset 2 of the node's data, behind a two-byte
  // field left at zero.
  std::string projection(16, '\0');
  le32(projection, 2, 9); // projection number 9: not one the system reads

  // 63 objects, and below 63 items in one object, are the largest counts accepted. The table of
  // fatal texts holds the first refused count, 64, for both.
  write(hfa(objects(63), "Eprj_ProParameters", projection));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), 9);
  write(hfa(objects(1, 63), "Eprj_ProParameters", projection));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), 9);
  // The child has the type searched for, yet the broken previous link makes the search give up on
  // it, so the answer is the same as for a missing node.
  write(hfa(objects(1), "Eprj_ProParameters", projection, /*child_prev=*/64));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), -1); // a child with a previous sibling
  write(hfa(objects(1)));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), -1); // no such node
  // A file with a foreign label is answered with -1; it does not end the process as a malformed
  // dictionary does.
  write(std::string("NOT_A_HFA_FILE_") + std::string(64, '\0'));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), -1);

  // In order: one object and one item too many, a type character that does not exist, an enum
  // announcing zero members, and an object with no name after its closing brace. Each ends the
  // process with status 1.
  const struct {
    std::string dictionary;
    const char *message;
  } fatal[] = {
      {objects(64), "too many data type objects"},
      {objects(1, 64), "Too many items in data dictionary object"},
      {"{1:Qbad,}Object,.", "Invalid or unsupported data type"},
      {"{1:e0:,kind,}Object,.", "enum type with no members"},
      {"{1:litem,}", "Invalid data dictionary record"},
  };
  for (const auto &f : fatal) {
    write(hfa(f.dictionary, "Eprj_ProParameters", projection));
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          getArcgisProjType(aux.c_str());
        },
        ::testing::ExitedWithCode(1), f.message)
        << f.dictionary;
  }
  quietflag = 0;
}

// A node tree whose links run in a circle ends the search instead of looping.
TEST(ArcgisDictionary, CircularNodeLinksEndTheSearch) {
  quietflag = 2;
  qor_test::TempDir dir("qor_hfa_loop_");
  const std::string aux = dir / "loop.aux";
  // No node has the type searched for, so the search cannot stop early at a match and has to
  // notice by itself that the links lead back to places already visited.
  std::string bytes = hfa(objects(1), "Eprj_Other", "");
  le32(bytes, 200, 200);     // the child's next sibling is itself
  le32(bytes, 200 + 12, 64); // and its child is the root
  std::ofstream(aux, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), -1);
  quietflag = 0;
}

// Side files far deeper than any IMAGINE writes: a chain of nodes each the
// child of the one before (the wanted node last), and a dictionary object
// whose items each define the next nested object.
std::string child_chain(int depth, const std::string &last_type) {
  // The base file has no child node; the chain is appended behind its dictionary and hooked to the
  // root afterwards.
  std::string s = hfa(objects(1));
  // Nodes start 16 bytes apart although each takes 124, so they overlap. That works because the
  // child link at 12 to 15 is the one field set in the inner nodes: the name at 24 and type at 88
  // begin on the zero parent fields of later nodes and read as empty.
  const int32_t start = static_cast<int32_t>(s.size()), spacing = 16;
  // The extra 124 bytes let the last node be read in full. At a depth of 50000 the file has 620 +
  // 800000 + 124 bytes; without the overlap it would be over 6 MB.
  s.resize(static_cast<std::size_t>(start + spacing * depth + 124), '\0');
  le32(s, 64 + 12, start);
  for (int k = 0; k < depth; ++k) {
    const int32_t at = start + spacing * k;
    // The bottom node gets child 0, which ends the chain.
    le32(s, static_cast<std::size_t>(at) + 12, k + 1 < depth ? at + spacing : 0);
  }
  const std::size_t last = static_cast<std::size_t>(start + spacing * (depth - 1));
  std::memcpy(s.data() + last + 88, last_type.data(), last_type.size());
  // Bytes 40 to 63 lie unused between the data header, which ends at 37, and the root at 64, so
  // the data fits there without moving anything.
  le32(s, last + 16, 40); // its data: the projection number at 42
  le32(s, 42, 4);
  return s;
}

// Opens the given number of nested objects around a single plain item and closes them again: a
// depth of 1 gives "{1:x{1:lv,}t,}Deep,.".
std::string nested_dictionary(int depth) {
  std::string d = "{";
  for (int i = 0; i < depth; ++i)
    d += "1:x{";
  d += "1:lv,";
  for (int i = 0; i < depth; ++i)
    d += "}t,";
  return d + "}Deep,.";
}

TEST(ArcgisDictionary, DeepTreesAreWalkedAndDeepNestingIsRefused) {
  quietflag = 2;
  qor_test::TempDir dir("qor_hfa_deep_");
  const std::string aux = dir / "deep.aux";
  auto write = [&](const std::string &bytes) {
    std::ofstream(aux, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  // 50,000 levels of children: the node at the bottom is found, and the
  // dump walks them all.
  write(child_chain(50000, "Eprj_ProParameters"));
  // The 4 is the number child_chain stores at offset 42, so this answer proves the bottom node was
  // reached and its data pointer followed.
  EXPECT_EQ(getArcgisProjType(aux.c_str()), 4);
  // Same chain, but the bottom node has another type: the search has to go through the whole depth
  // before it can answer -1.
  write(child_chain(50000, "Eprj_Nothing"));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), -1);
  {
    FILE *fp = std::fopen(aux.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    testing::internal::CaptureStdout();
    traverseNodes(fp, 64);
    const std::string printed = testing::internal::GetCapturedStdout();
    std::fclose(fp);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 50001 * 11);
  }

  // Nesting to 32 levels parses; deeper is refused naming the file, also
  // 50,000 levels at once (no deep stack, no copy of the text per level).
  std::string projection(16, '\0');
  le32(projection, 2, 1);
  write(hfa(nested_dictionary(32), "Eprj_ProParameters", projection));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), 1);
  // 33 is the first depth over the limit; 50000 shows that the refusal comes before the nesting
  // can exhaust the stack.
  for (int depth : {33, 50000}) {
    write(hfa(nested_dictionary(depth), "Eprj_ProParameters", projection));
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          getArcgisProjType(aux.c_str());
        },
        ::testing::ExitedWithCode(1),
        "The data dictionary of the ArcGIS metadata \\(.aux\\) file .*deep.aux nests its objects "
        "more than 32 levels deep")
        << depth;
  }
  // The text alone: the same limit.
  hfa_dictionary_item items[HFA_MAX_DICTIONARY_ITEMS];
  // Parse_ObjectString_to_Items expects the text that follows an object's opening brace, hence the
  // first character is cut off.
  const std::string inner = nested_dictionary(40).substr(1);
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        Parse_ObjectString_to_Items(inner.c_str(), items);
      },
      ::testing::ExitedWithCode(1), "data dictionary nests its objects more than 32 levels deep");
  quietflag = 0;
}

// The building blocks the readers are made of, called on their own.
TEST(ArcgisDictionary, BuildingBlocks) {
  quietflag = 2;
  qor_test::TempDir dir("qor_hfa_blocks_");
  const std::string aux = dir / "x.aux";
  // Root (64) with a first child A (200) of type Eprj_Other whose own child
  // A1 (300) has a previous sibling, A's next sibling B (400, Eprj_Datum),
  // and the root's next sibling R (500, Eprj_Datum).
  std::string bytes = hfa(objects(1), "Eprj_Other", "");
  // The nodes lie 100 bytes apart but take 124, so neighbours overlap. The fields set below were
  // placed to miss one another; moving a node or lengthening a type name can overwrite a link of
  // the next one.
  bytes.resize(700, '\0');
  le32(bytes, 200 + 12, 300);
  // This previous link is what makes A1 invalid as a first child.
  le32(bytes, 300 + 4, 200);
  le32(bytes, 200, 400);
  std::memcpy(bytes.data() + 400 + 24, "B", 1);
  std::memcpy(bytes.data() + 400 + 88, "Eprj_Datum", 10);
  le32(bytes, 64, 500);
  std::memcpy(bytes.data() + 500 + 24, "R", 1);
  std::memcpy(bytes.data() + 500 + 88, "Eprj_Datum", 10);
  // R's time stamp falls on byte 620, directly behind the 20 characters of dictionary text that
  // start at 600. A longer dictionary from objects() would be overwritten here.
  le32(bytes, 500 + 120, 77);
  std::ofstream(aux, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FILE *fp = std::fopen(aux.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  hfa_header_tag tag;
  // The reads depend on each other: the tag holds the offset of the data header, and the data
  // header holds the offset of the root node used for GetNode.
  GetAuxHeader(fp, &tag);
  const hfa_data_header header = GetDataHeader(fp, &tag);
  EXPECT_EQ(header.version, 1);
  EXPECT_EQ(header.root_node_offset, 64);
  EXPECT_EQ(header.dictionary_offset, 600);
  hfa_node root, found;
  GetNode(fp, header.root_node_offset, &root);
  EXPECT_STREQ(root.type, "root");
  EXPECT_EQ(root.child, 200);
  EXPECT_EQ(root.next, 500);
  // A's branch is given up at A1, so B is never reached: the search goes on
  // with the root's sibling R.
  quietflag = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(FindNode(fp, &root, "Eprj_Datum", &found), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("non-NULL prev pointer"),
            std::string::npos);
  quietflag = 2;
  EXPECT_STREQ(found.name, "R");
  EXPECT_EQ(found.time_stamp, 77);
  // A matches before its own child is looked at, so the broken link at A1 does not get in the way
  // of this search.
  EXPECT_EQ(FindNode(fp, &root, "Eprj_Other", &found), 1);
  EXPECT_EQ(found.child, 300);
  testing::internal::CaptureStdout();
  EXPECT_EQ(FindNode(fp, &root, "Eprj_MapInfo", &found), 0);
  testing::internal::GetCapturedStdout();
  // A failed search clears the result; the node found by the call before does not linger in it.
  EXPECT_STREQ(found.type, "");
  EXPECT_EQ(found.next, 0);
  std::fclose(fp);

  // Objects one by one, and one object's items.
  const char *text = "{1:lnumber,1:e2:one,two,kind,}First,{1:x{1:dx,}Xy,corner,}Second,.";
  hfa_dictionary_object object{};
  // The return value points just behind the object's name and comma, so it can be passed in again
  // to get the next object. At the closing "." it is null, which ends such a loop.
  const char *rest = getObjectToken(text, &object);
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(object.name, "First");
  // The text between the braces is kept whole, including the comma after its last item.
  EXPECT_STREQ(object.objectString, "1:lnumber,1:e2:one,two,kind,");
  rest = getObjectToken(rest, &object);
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(object.name, "Second");
  EXPECT_STREQ(rest, ".");
  EXPECT_EQ(getObjectToken(rest, &object), nullptr);
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        getObjectToken("{1:lx,}", &object);
      },
      ::testing::ExitedWithCode(1),
      "getObjectToken\\(\\) ERROR: Invalid data dictionary record in file");

  hfa_dictionary_item items[HFA_MAX_DICTIONARY_ITEMS];
  // The commas inside the enum's member list and inside the nested braces do not separate items,
  // so this text counts as three. In "1:e2:one,two,kind," the 2 says how many names are members;
  // the name after them belongs to the item.
  ASSERT_EQ(
      Parse_ObjectString_to_Items("1:lnumber,1:e2:one,two,kind,1:x{1:dx,1:dy,}Xy,corner,", items),
      3);
  EXPECT_STREQ(items[0].name, "number");
  EXPECT_EQ(items[1].numEnums, 2);
  EXPECT_STREQ(items[1].enumNames[1], "two");
  EXPECT_STREQ(items[2].definedTypeName, "Xy");
  ASSERT_EQ(items[2].numNestedItems, 2);
  EXPECT_STREQ(items[2].nestedItems[1].name, "y");
  // The array itself is on the stack; this releases what the parser attached to the items, such as
  // the nested ones.
  freeItems(items, 3);
  // The last row announces two enum members but brings one, so the second name is empty and the
  // text is refused.
  const struct {
    const char *text, *message;
  } refused[] = {
      {"", "Empty object string"},
      {"1:Qbad,", "Invalid or unsupported data type"},
      {"1:o,name,", "empty predefined type name"},
      {"1:e2:one,", "empty enum element name"},
  };
  for (const auto &r : refused)
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          Parse_ObjectString_to_Items(r.text, items);
        },
        ::testing::ExitedWithCode(1), r.message)
        << r.text;

  for (char c : std::string("124CcSseLltfdmMbox"))
    EXPECT_EQ(validDataType(c), 1) << c;
  // Near misses: '*' marks an indirection and is not a type, 3 is missing between the valid 2 and
  // 4, and the terminating zero must not count as a match.
  for (char c : {'a', 'Q', 'z', 'P', '*', '\0', ' ', '3'})
    EXPECT_EQ(validDataType(c), 0) << int(c);
  // Reads the first byte of a 16-bit 1, which is 1 on a little-endian host and 0 otherwise, as an
  // independent check of the function's answer.
  uint16_t probe = 1;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  EXPECT_EQ(local_machine_is_little_endian(), first == 1 ? 1 : 0);
  quietflag = 0;
}

// ---- the parts of a side file as the dumps and the value readers see them --------------

// Objects with an element count, pointer and enum items, a predefined type,
// a nested object, and an item whose name is missing.
const char *const kDictionary = "{1:lnumber,0:pcname,1:e2:one,two,kind,1:oEprj_Size,size,"
                                "1:x{1:dx,1:dy,}Eprj_Coordinate,corner,}Eprj_Thing,"
                                "{1:sflag,1:L}Eprj_Size,.";

using Table = std::vector<hfa_dictionary_object>;

// Parses kDictionary into a table owned by the caller and checks each form an item can take, then
// the variant that extracts the texts but no items.
TEST(ArcgisDictionary, ParsedTableOfObjectsAndItems) {
  Table table(HFA_MAX_DICTIONARY_OBJECTS);
  testing::internal::CaptureStdout();
  ASSERT_EQ(ParseDictionary(kDictionary, table.data(), static_cast<int>(table.size())), 2);
  const std::string printed = testing::internal::GetCapturedStdout();
  // The missing name at the end of an object becomes "???" with a warning.
  EXPECT_NE(printed.find("found missing data type name"), std::string::npos);

  const hfa_dictionary_object &thing = table[0], &size = table[1];
  EXPECT_STREQ(thing.name, "Eprj_Thing");
  EXPECT_STREQ(size.name, "Eprj_Size");
  EXPECT_STREQ(size.objectString, "1:sflag,1:L");
  // The objects are linked by pointers into the table itself, so the vector must not be resized or
  // copied from while these links are in use.
  EXPECT_EQ(thing.prev, nullptr);
  EXPECT_EQ(thing.next, &size);
  EXPECT_EQ(size.prev, &thing);
  EXPECT_EQ(size.next, nullptr);
  // The blank slot is part of the result. It is why a table needs one slot more than there are
  // objects, as the tables of three and two slots below show.
  EXPECT_STREQ(table[2].name, ""); // the slot after the last object
  EXPECT_STREQ(table[2].objectString, "");

  ASSERT_EQ(thing.numItems, 5);
  const hfa_dictionary_item *it = thing.items;
  EXPECT_STREQ(it[0].name, "number");
  EXPECT_EQ(it[0].dataType, 'l');
  // A blank stands for no indirection.
  EXPECT_EQ(it[0].indirection, ' ');
  // "0:pcname" splits into the count 0, the pointer mark p, the type c and the name "name".
  EXPECT_EQ(it[1].number, 0);
  EXPECT_EQ(it[1].indirection, 'p');
  EXPECT_EQ(it[1].dataType, 'c');
  ASSERT_EQ(it[2].numEnums, 2);
  EXPECT_STREQ(it[2].enumNames[0], "one");
  EXPECT_STREQ(it[2].enumNames[1], "two");
  EXPECT_STREQ(it[2].name, "kind");
  // An o item refers to another object by name, whereas the x item below brings its definition
  // along in braces.
  EXPECT_STREQ(it[3].predefinedTypeName, "Eprj_Size");
  EXPECT_STREQ(it[3].name, "size");
  EXPECT_EQ(it[4].dataType, 'x');
  EXPECT_STREQ(it[4].definedTypeName, "Eprj_Coordinate");
  EXPECT_STREQ(it[4].name, "corner");
  ASSERT_EQ(it[4].numNestedItems, 2);
  EXPECT_STREQ(it[4].nestedItems[1].name, "y");
  EXPECT_EQ(it[4].nestedItems[1].dataType, 'd');
  ASSERT_EQ(size.numItems, 2);
  EXPECT_STREQ(size.items[1].name, "???");
  // The vector starts with zeroed slots, so the loop can cover the whole table: slots without an
  // object pass an item count of 0.
  for (const hfa_dictionary_object &o : table)
    freeItems(const_cast<hfa_dictionary_item *>(o.items), o.numItems);

  // The texts and names alone.
  Table strs(4);
  EXPECT_EQ(ParseDictionaryToObjectStrs(kDictionary, strs.data(), 4), 2);
  EXPECT_STREQ(strs[1].name, "Eprj_Size");
  // This variant does not parse the items, so there is nothing to release for this table.
  EXPECT_EQ(strs[0].numItems, 0);

  // A table of three slots holds two objects; as many objects as slots end
  // the process.
  Table small(3);
  EXPECT_EQ(ParseDictionaryToObjectStrs(kDictionary, small.data(), 3), 2);
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        Table two(2);
        ParseDictionaryToObjectStrs(kDictionary, two.data(), 2);
      },
      ::testing::ExitedWithCode(1),
      "ERROR: Infile contains too many data type objects in the data dictionary");
}

TEST(ArcgisDictionary, DumpOfTheParsedDictionary) {
  const char *dictionary = "{1:e2:one,two,kind,1:x{1:dx,}Eprj_Xy,corner,}Eprj_Thing,.";
  Table table(4);
  ASSERT_EQ(ParseDictionary(dictionary, table.data(), 4), 1);
  testing::internal::CaptureStdout();
  PrintDictionary(dictionary, table.data());
  const std::string printed = testing::internal::GetCapturedStdout();
  freeItems(table[0].items, table[0].numItems);
  // The comparison is exact, blanks included. A nested item is printed four columns further in and
  // before the last line of the item that holds it, which is why "Previous type defn" of "corner"
  // comes after the block for "x".
  EXPECT_EQ(printed, "\nDATA DICTIONARY (raw, unparsed):\n"
                     "===================================="
                     "\n{1:e2:one,two,kind,1:x{1:dx,}Eprj_Xy,corner,}Eprj_Thing,.\n"
                     "\nDATA DICTIONARY (parsed):\n"
                     "============================="
                     "\n-------------------\n"
                     "    OBJECT NO: 0\n"
                     "  OBJECT NAME: \"Eprj_Thing\"\n"
                     "Number of Items: 2\n"
                     "\n  ITEM DESCRIPTION:\n"
                     "    Item name: \"kind\"\n"
                     "    Number of elements: 1\n"
                     "    Indirection type: none\n"
                     "    Data type: 'e' (EMIF_T_ENUM)\n"
                     "    Defined type name: none\n"
                     "    Number of enums: 2\n"
                     "      Enum 0: \"one\"\n"
                     "      Enum 1: \"two\"\n"
                     "    Number of nested items: 0\n"
                     "    Previous type defn: none\n"
                     "\n  ITEM DESCRIPTION:\n"
                     "    Item name: \"corner\"\n"
                     "    Number of elements: 1\n"
                     "    Indirection type: none\n"
                     "    Data type: 'x' (EMIF_T_DEFINED)\n"
                     "    Defined type name: Eprj_Xy\n"
                     "    Number of enums: 0\n"
                     "    Number of nested items: 1\n"
                     "\n      ITEM DESCRIPTION:\n"
                     "        Item name: \"x\"\n"
                     "        Number of elements: 1\n"
                     "        Indirection type: none\n"
                     "        Data type: 'd' (EMIF_T_DOUBLE)\n"
                     "        Defined type name: none\n"
                     "        Number of enums: 0\n"
                     "        Number of nested items: 0\n"
                     "        Previous type defn: none\n"
                     "    Previous type defn: none\n"
                     "\n");
  // A type character outside the table is named as such.
  hfa_dictionary_item odd{};
  // An item like this cannot come from the parser, which ends the process on an unknown type
  // character, so it is filled in by hand.
  odd.dataType = 'Q';
  odd.indirection = '*';
  std::snprintf(odd.predefinedTypeName, sizeof odd.predefinedTypeName, "Eprj_Size");
  testing::internal::CaptureStdout();
  PrintItems(&odd, 1, 0);
  const std::string item = testing::internal::GetCapturedStdout();
  EXPECT_NE(item.find("  Data type: 'Q' (Undefined type)\n"), std::string::npos);
  EXPECT_NE(item.find("  Indirection type: '*'\n"), std::string::npos);
  EXPECT_NE(item.find("  Previous type defn: Eprj_Size\n"), std::string::npos);
}

// Holds one side file and an open stream on it for tests that call the low-level readers. A test
// may call open() several times; each call replaces the file's content and the stream.
class ArcgisParts : public ::testing::Test {
protected:
  qor_test::TempDir dir{"qor_hfa_parts_"};
  // Initialised from dir, so it has to stay declared after it.
  std::string aux = dir / "x.aux";
  FILE *fp = nullptr;
  // The old stream is closed before the file is rewritten. A failed assertion here returns from
  // open() but not from the test that called it.
  void open(const std::string &bytes) {
    if (fp)
      std::fclose(fp);
    std::ofstream(aux, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    fp = std::fopen(aux.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
  }
  void TearDown() override {
    if (fp)
      std::fclose(fp);
  }
};

// "Eimg_MapInformation" data as files hold it: each pointer's elements
// right after its 8 bytes.
std::string map_information() {
  // The pointers are absolute file offsets, so the block is valid at 400, where hfa() puts it. The
  // text at 408 has 4 characters with its zero, the next count and pointer follow at 412 and 416,
  // and the 7 characters at 420 end after 27 bytes.
  std::string data(27, '\0');
  le32(data, 0, 4);
  le32(data, 4, 408);
  std::memcpy(data.data() + 8, "UTM", 4);
  le32(data, 12, 7);
  le32(data, 16, 420);
  std::memcpy(data.data() + 20, "meters", 7);
  return data;
}

TEST_F(ArcgisParts, HeaderDictionaryTextAndMapInformation) {
  const std::string dictionary = objects(1);
  open(hfa(dictionary + "junk after the end mark", "Eimg_MapInformation", map_information()));
  hfa_header_tag tag;
  GetAuxHeader(fp, &tag);
  EXPECT_STREQ(tag.label, "EHFA_HEADER_TAG");
  EXPECT_EQ(tag.header_offset, 20);
  // The returned text is a fresh buffer that the caller has to release, also when it is empty.
  char *text = GetDataDictionary(fp, 600);
  EXPECT_STREQ(text, dictionary.c_str()); // cut after ",."
  FREE(text);
  arcgis_eimg_map_information info;
  readArcgisEimg_MapInformation(fp, 400, &info);
  EXPECT_STREQ(info.projection, "UTM");
  EXPECT_STREQ(info.units, "meters");
  arcgis_eimg_map_information by_name;
  // The same values by the other way in: this call opens the file by name and finds the node by
  // its type, where the one above was told the offset of the data.
  getArcgisEimg_MapInformation(aux.c_str(), &by_name);
  EXPECT_STREQ(by_name.projection, "UTM");
  EXPECT_STREQ(by_name.units, "meters");
  // Empty pointers keep the fields unset.
  readArcgisEimg_MapInformation(fp, 100, &info);
  EXPECT_STREQ(info.projection, "???");
  EXPECT_STREQ(info.units, "???");

  // A dictionary without its end mark is kept whole, with a warning; one
  // past the end of the file is empty.
  open(hfa("{1:lx,}Obj,"));
  testing::internal::CaptureStdout();
  text = GetDataDictionary(fp, 600);
  EXPECT_STREQ(text, "{1:lx,}Obj,");
  FREE(text);
  text = GetDataDictionary(fp, 100000);
  EXPECT_STREQ(text, "");
  FREE(text);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Dictionary is not properly terminated."), std::string::npos);

  // A file shorter than the tag.
  open("EHFA_");
  // The part of the tag the file does not reach reads as zero, which also ends the shortened
  // label.
  GetAuxHeader(fp, &tag);
  EXPECT_STREQ(tag.label, "EHFA_");
  EXPECT_EQ(tag.header_offset, 0);
}

TEST_F(ArcgisParts, NodeTreeDump) {
  std::string bytes = hfa(objects(1), "Eprj_MapInfo", "abc");
  // The first child's type, "Eprj_MapInfo", fills bytes 288 to 299 and takes its closing zero from
  // the first byte of the node at 300. A next link set in that second child would run into the
  // printed type.
  le32(bytes, 200, 300); // a second child after the first
  le32(bytes, 300 + 4, 200);
  le32(bytes, 300 + 8, 64);
  std::memcpy(bytes.data() + 300 + 24, "Map_Info", 8);
  std::memcpy(bytes.data() + 300 + 88, "Eprj_Datum", 10);
  le32(bytes, 300 + 120, 1234);
  std::memcpy(bytes.data() + 64 + 24, "root", 4);
  open(bytes);
  testing::internal::CaptureStdout();
  traverseNodes(fp, 64);
  const std::string printed = testing::internal::GetCapturedStdout();
  // The offsets appear in hexadecimal: 0x00c8 is 200, 0x012c is 300, 0x0190 is 400 and 0x0040 is
  // the root at 64. The walk starts at the root, but the text expected here describes its two
  // children.
  EXPECT_EQ(printed, "\n    DATA NODE (at offset 0x00c8):\n"
                     "        Node name: \"\"\n"
                     "        Node type: \"Eprj_MapInfo\"\n"
                     "        Bytes of data: 3\n"
                     "        Data offset: 0x0190\n"
                     "        Time stamp: 0\n"
                     "        Parent: 0x0040\n"
                     "        Child: 0x0000\n"
                     "        Prev: 0x0000\n"
                     "        Next: 0x012c\n"
                     "\n    DATA NODE (at offset 0x012c):\n"
                     "        Node name: \"Map_Info\"\n"
                     "        Node type: \"Eprj_Datum\"\n"
                     "        Bytes of data: 0\n"
                     "        Data offset: 0x0000\n"
                     "        Time stamp: 1234\n"
                     "        Parent: 0x0040\n"
                     "        Child: 0x0000\n"
                     "        Prev: 0x00c8\n"
                     "        Next: 0x0000\n");

  // A first child with a previous sibling ends the walk.
  open(hfa(objects(1), "Eprj_MapInfo", "abc", /*child_prev=*/64));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        traverseNodes(fp, 64);
      },
      ::testing::ExitedWithCode(1),
      "ERROR: traverseNodes\\(\\) found a child with non-NULL prev pointer");
}

TEST_F(ArcgisParts, LittleEndianValuesByTypeAndOffset) {
  std::string bytes = {'\xFF', '\xFE', '\xFF', '\xFF', '\xFF'}; // 0..4
  const float f = 1.5f;
  const double d = -2.25;
  bytes.append(reinterpret_cast<const char *>(&f), 4); // 5..8 (the host is little-endian)
  bytes.append(reinterpret_cast<const char *>(&d), 8); // 9..16
  bytes += "hello";                                    // 17..21
  open(bytes);
  // Capital letters read signed and small ones unsigned values; e has the width of s, and t that
  // of l. At offset 1 the bytes FE FF give -2 or 65534. The last row reads FF FF FF and then the
  // lowest byte of the float, which is 00 for 1.5, hence 0x00FFFFFF.
  const struct {
    int64_t offset;
    char type;
    int64_t value;
  } kInts[] = {{0, 'C', -1},           {0, 'c', 255},          {1, 'S', -2},
               {1, 's', 65534},        {1, 'e', 65534},        {1, 'L', -2},
               {1, 'l', 4294967294LL}, {1, 't', 4294967294LL}, {2, 'L', 0x00FFFFFF}};
  for (const auto &c : kInts) {
    int64_t v = 7;
    DHFAGetIntegerValFromOffset(fp, c.offset, &v, c.type);
    EXPECT_EQ(v, c.value) << c.type << " at " << c.offset;
  }
  // An unknown type character gives 0 and reads nothing.
  int64_t v = 7;
  // The position is set to a known place because the next check is that the failed read did not
  // move it; the read after that then takes the FF at 3.
  std::fseek(fp, 3, SEEK_SET);
  DHFAGetIntegerVal(fp, &v, 'd');
  EXPECT_EQ(v, 0);
  EXPECT_EQ(std::ftell(fp), 3);
  // Reading on from the position.
  DHFAGetIntegerVal(fp, &v, 'c');
  EXPECT_EQ(v, 255);
  float fv = 0;
  // Leaves the position at 9, behind the four bytes, which is where the next call expects the
  // double.
  DHFAGetFloatValFromOffset(fp, 5, &fv);
  EXPECT_EQ(fv, 1.5f);
  double dv = 0;
  DHFAGetDoubleVal(fp, &dv); // right after the float
  EXPECT_EQ(dv, -2.25);
  DHFAGetDoubleValFromOffset(fp, 9, &dv);
  EXPECT_EQ(dv, -2.25);
  // Past the end of the file: zero.
  DHFAGetDoubleValFromOffset(fp, 22, &dv);
  EXPECT_EQ(dv, 0.0);
  DHFAGetIntegerValFromOffset(fp, 1000, &v, 'L');
  EXPECT_EQ(v, 0);

  char text[8];
  // The filler shows which bytes a call wrote: a z that survives was not touched.
  std::memset(text, 'z', sizeof text);
  DHFAGetStringFromOffset(fp, 17, 4, text); // four bytes read, three kept
  EXPECT_STREQ(text, "hel");
  std::memset(text, 'z', sizeof text);
  // Unlike DHFAGetStringFromOffset, this writes exactly the number of bytes asked for and no
  // terminator, so the caller must add one before using the text as a C string.
  DHFAGetStringValFromOffset(fp, 17, 5, text); // all five kept, nothing added
  EXPECT_EQ(std::string(text, 6), "helloz");
  std::memset(text, 'z', sizeof text);
  std::fseek(fp, 19, SEEK_SET);
  DHFAGetString(fp, 6, text); // "llo" and then the end of the file
  EXPECT_STREQ(text, "llo");
  // The stream is at its end, so both bytes come back as zero and the old "ll" is gone.
  DHFAGetStringVal(fp, 2, text);
  EXPECT_EQ(std::string(text, 2), std::string(2, '\0'));

  unsigned char raw[4];
  std::fseek(fp, 0, SEEK_SET);
  DHFAfread(raw, 4, fp);
  // Reverses the four bytes in place: FF FE FF FF from the file becomes FF FF FE FF, so the FE
  // moves from index 1 to index 2.
  DHFAswab(raw, 4);
  EXPECT_EQ(raw[0], 0xFF);
  EXPECT_EQ(raw[1], 0xFF);
  EXPECT_EQ(raw[2], 0xFE);
  EXPECT_EQ(raw[3], 0xFF);
}

} // namespace
