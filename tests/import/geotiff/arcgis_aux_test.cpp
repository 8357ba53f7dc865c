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

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void touch(const std::string &path) {
  std::ofstream(path) << "x";
}

std::string found(GString *name) {
  if (!name)
    return "(none)";
  std::string s = name->str;
  g_string_free(name, TRUE);
  return s;
}

TEST(GeotiffNames, CandidatesInOrder) {
  qor_test::TempDir dir("qor_geotiff_names_");
  const std::string base = dir / "scene";
  EXPECT_EQ(found(find_geotiff_name(base.c_str())), "(none)");
  touch(base);
  EXPECT_EQ(found(find_geotiff_name(base.c_str())), base);
  touch(base + ".TIF");
  touch(base + ".tif");
  EXPECT_EQ(found(find_geotiff_name(base.c_str())), base + ".tif");
  touch(base + ".aux");
  EXPECT_EQ(found(find_arcgis_geotiff_aux_name(base.c_str())), base + ".aux");
  touch(base + ".tif.aux");
  EXPECT_EQ(found(find_arcgis_geotiff_aux_name(base.c_str())), base + ".tif.aux");
}

TEST(GeotiffNames, UtmHelpers) {
  EXPECT_DOUBLE_EQ(utm_zone_to_central_meridian(1), -177.0);
  EXPECT_DOUBLE_EQ(utm_zone_to_central_meridian(31), 3.0);
  EXPECT_DOUBLE_EQ(utm_zone_to_central_meridian(60), 177.0);
  const struct {
    short code;
    char hem;
    int zone;
  } rows[] = {
      {32601, 'N', 1}, {32660, 'N', 60}, {32701, 'S', 1}, {32760, 'S', 60}, {32600, 'N', 0}};
  for (const auto &r : rows) {
    char hem = 0;
    int zone = -1;
    utm_zone_and_hemisphere_from_projected_coordinate_system_type_geotiff_geokey(r.code, &hem,
                                                                                 &zone);
    EXPECT_EQ(hem, r.hem) << r.code;
    EXPECT_EQ(zone, r.zone) << r.code;
  }
  char hem = 0;
  int zone = 0;
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        utm_zone_and_hemisphere_from_projected_coordinate_system_type_geotiff_geokey(32661, &hem,
                                                                                     &zone);
      },
      ::testing::ExitedWithCode(1), "Invalid ProjectedCSTypeGeoKey for GeoTIFF flavor.");
}

TEST(ArcgisSpheroids, NamesByPrefix) {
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
  void SetUp() override {
    quietflag = 2;
    TIFFSetWarningHandler(nullptr);
    const std::string d = dir.path().string();
    const std::string field = qor_test::write_field(d, 16, 12, 1, false, false);
    qor_test::tool({"gdal_translate", "-q", "-of", "HFA", "-co", "AUX=YES", "-ot", "Byte", "-a_srs",
                    "+proj=lcc +lat_1=30 +lat_2=60 +lat_0=40 +lon_0=-100 +x_0=200000 +y_0=10000 "
                    "+datum=NAD83",
                    "-a_ullr", "100000", "500000", "101600", "498800", field, d + "/scene.aux"});
    tif = d + "/scene.tif";
    TIFF *t = XTIFFOpen(tif.c_str(), "w");
    const uint32_t w = 16, h = 12;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const double tie[6] = {0, 0, 0, 100000, 500000, 0};
    const double scale[3] = {100, 100, 0};
    TIFFSetField(t, TIFFTAG_GEOTIEPOINTS, 6, tie);
    TIFFSetField(t, TIFFTAG_GEOPIXELSCALE, 3, scale);
    GTIF *g = GTIFNew(t);
    GTIFKeySet(g, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
    GTIFKeySet(g, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
    GTIFKeySet(g, ProjLinearUnitsGeoKey, TYPE_SHORT, 1, Linear_Meter);
    GTIFKeySet(g, GTCitationGeoKey, TYPE_ASCII, 0,
               "IMAGINE GeoTIFF Support\nProjection = Lambert Conformal Conic");
    GTIFWriteKeys(g);
    GTIFFree(g);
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
  EXPECT_EQ(p->spheroid, GRS1980_SPHEROID);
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
  EXPECT_NEAR(meta->general->re_major, 6378137.0, 1e-6);
  meta_free(meta);

  // Without the side file the reader answers -1 and leaves the block alone.
  fs::remove(dir / "scene.aux");
  EXPECT_EQ(isArcgisGeotiff(tif.c_str()), 0);
  meta_projection *q = meta_projection_init();
  EXPECT_EQ(readArcgisAuxProjectionParameters(tif.c_str(), q), -1);
  EXPECT_EQ(static_cast<int>(q->type), META_UNSET_INT);
  FREE(q);
}

// ---- side files built by byte position --------------------------------------------------

void le32(std::string &s, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
}

// Header tag, data header at 20, a root node at 64 with an optional child
// node of the given type at 200 whose data (at 400) is `data`, and the
// dictionary text at 600.
std::string hfa(const std::string &dictionary, const std::string &child_type = {},
                const std::string &data = {}, int32_t child_prev = 0) {
  std::string s(600, '\0');
  std::memcpy(s.data(), "EHFA_HEADER_TAG", 15);
  le32(s, 16, 20);
  le32(s, 20, 1);   // version
  le32(s, 28, 64);  // root
  le32(s, 34, 600); // dictionary
  std::memcpy(s.data() + 64 + 88, "root", 4);
  if (!child_type.empty()) {
    le32(s, 64 + 12, 200);
    le32(s, 200 + 4, child_prev);
    le32(s, 200 + 8, 64);
    le32(s, 200 + 16, 400);
    le32(s, 200 + 20, static_cast<int32_t>(data.size()));
    std::memcpy(s.data() + 200 + 88, child_type.data(), child_type.size());
    std::memcpy(s.data() + 400, data.data(), data.size());
  }
  return s + dictionary;
}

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
  auto write = [&](const std::string &bytes) {
    std::ofstream(aux, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  std::string projection(16, '\0');
  le32(projection, 2, 9); // projection number 9: not one the system reads

  write(hfa(objects(63), "Eprj_ProParameters", projection));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), 9);
  write(hfa(objects(1, 63), "Eprj_ProParameters", projection));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), 9);
  write(hfa(objects(1), "Eprj_ProParameters", projection, /*child_prev=*/64));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), -1); // a child with a previous sibling
  write(hfa(objects(1)));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), -1); // no such node
  write(std::string("NOT_A_HFA_FILE_") + std::string(64, '\0'));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), -1);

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
  std::string bytes = hfa(objects(1), "Eprj_Other", "");
  le32(bytes, 200, 200);     // the child's next sibling is itself
  le32(bytes, 200 + 12, 64); // and its child is the root
  std::ofstream(aux, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(getArcgisProjType(aux.c_str()), -1);
  quietflag = 0;
}

} // namespace
