// The ".prj" writers: the exact texts, and for every projection type and
// datum that the projection library transforms, GDAL's reading of the file
// against the library's own PROJ definition (one point through both).

#include "vector_fixture.h"

#include "export.h"

#include <unistd.h>

#include <cmath>

using namespace vector_test;

namespace {

// Both .prj writers run in a fresh temporary directory, on a base name without an extension. The
// tests read the result back from disk, so they judge the bytes in the file and not a return
// value.
class PrjWriter : public ::testing::Test {
protected:
  // Must stay declared before base: members are initialised in declaration order, and base is
  // built from this directory's path.
  qor_test::TempDir tmp{"qor_prj_"};
  std::string base = tmp / "layer";

  // A later call overwrites the same layer.prj, so GDAL sees the text of the latest record. With
  // proj_file left null the text comes from meta; ParameterFileForOtherRecords passes a file
  // instead.
  std::string prj(const meta_parameters *meta, const char *proj_file = nullptr) {
    write_qor2esri_proj(meta, proj_file, base.c_str());
    return read_text(base + ".prj");
  }
};

// Tool output ends in a line break, and without this cut an empty answer from gdalsrsinfo would
// still pass the ASSERT_FALSE on empty() in the comparison below.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  return s;
}

// x and y of a longitude and latitude through a PROJ definition.
std::pair<double, double> through(const std::string &definition, double lon, double lat) {
  // split() turns the definition into separate cs2cs arguments, one per +key=value. check=True
  // makes Python fail when cs2cs does, so a rejected definition does not look like a point. cs2cs
  // prints x, y and z; the first two are passed on.
  const std::string script =
      "import subprocess,sys\n"
      "r = subprocess.run(['cs2cs', '-f', '%.6f', '+proj=longlat', '+datum=WGS84', '+to'] + "
      "sys.argv[1].split(), input=sys.argv[2] + ' ' + sys.argv[3] + '\\n', "
      "capture_output=True, text=True, check=True)\n"
      "print(r.stdout.split()[0], r.stdout.split()[1])\n";
  const std::string out = tool(
      {"/usr/bin/python3", "-c", script, definition, std::to_string(lon), std::to_string(lat)});
  // NAN stays if nothing can be parsed, and EXPECT_NEAR fails on NAN, so lost output cannot pass
  // as agreement.
  double x = NAN, y = NAN;
  std::sscanf(out.c_str(), "%lf %lf", &x, &y);
  return {x, y};
}

TEST_F(PrjWriter, Wgs84UtmAndGeographicTexts) {
  write_esri_proj_file(base.c_str());
  EXPECT_EQ(read_text(base + ".prj"),
            "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137,"
            "298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]]");
  MetaPtr m = utm_record();
  EXPECT_EQ(
      prj(m.get()),
      "PROJCS[\"Universal_Transverse_Mercator\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\","
      "SPHEROID[\"WGS_1984\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\","
      "0.0174532925199432955]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\","
      "500000.0],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",15.0],"
      "PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],"
      "UNIT[\"Meter\",1.0]]\n");
  // GDAL identifies the text as UTM zone 33 north on WGS 84, which fits the central meridian
  // above: 33 * 6 - 183 = 15.
  EXPECT_NE(tool({"/usr/bin/gdalsrsinfo", "-e", base + ".prj"}).find("EPSG:32633"),
            std::string::npos);

  // A base name with a known extension: the .prj replaces it.
  write_esri_proj_file((tmp / "other.img").c_str());
  EXPECT_TRUE(std::filesystem::exists(tmp / "other.prj"));
}

TEST_F(PrjWriter, RecordsWithoutATextOfTheirOwn) {
  MetaPtr m = utm_record();
  const std::string wgs84 = "GEOGCS[\"GCS_WGS_1984\"";
  m->projection->type = SCANSAR_PROJECTION;
  // rfind with position 0 looks at the start of the string alone, so this is a "starts with" test.
  // A PROJCS wrapper in front of GEOGCS would fail it.
  EXPECT_EQ(prj(m.get()).rfind(wgs84 + ",DATUM[\"D_WGS_1984\"", 0), 0u);
  m->projection->type = LAT_LONG_PSEUDO_PROJECTION;
  EXPECT_EQ(prj(m.get()).rfind(wgs84, 0), 0u);
  // Datum without ESRI names and without a PROJ definition: no names.
  m = utm_record();
  m->projection->datum = ETRS89_DATUM;
  m->projection->spheroid = GRS1980_SPHEROID;
  // The minor axis goes with the new spheroid: 6378137 / (6378137 - 6356752.314140356) is the
  // 298.257222101 in the expected text.
  m->projection->re_minor = 6356752.314140356;
  EXPECT_EQ(prj(m.get()).rfind("PROJCS[\"Universal_Transverse_Mercator\",GEOGCS[DATUM[SPHEROID["
                               "\"GRS_1980\",6378137,298.257222101]]",
                               0),
            0u);
  // Unset false easting and northing of a polar stereographic record: 0.
  m = utm_record();
  meta_projection *p = m->projection;
  p->type = POLAR_STEREOGRAPHIC;
  // In order: standard parallel, central meridian, north pole flag, false easting, false northing.
  // NAN marks the last two as unset.
  p->param.ps = {70.0, -45.0, 1, NAN, NAN};
  const std::string text = prj(m.get());
  EXPECT_NE(text.find("PROJECTION[\"Stereographic_North_Pole\"],PARAMETER[\"False_Easting\",0.0],"
                      "PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",-45.0],"
                      "PARAMETER[\"Standard_Parallel_1\",70.0],UNIT[\"Meter\",1.0]]\n"),
            std::string::npos)
      << text;
  // The writer ends the process, so it runs in a child. EXPECT_EXIT matches stderr, hence the dup2
  // of stdout onto it; the flush before that keeps text already buffered out of the match.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        m->projection->param.ps.slat = NAN;
        prj(m.get());
      },
      testing::ExitedWithCode(1), "reference latitude of the map projection is not set");
}

// For each projection type and datum the projection library transforms,
// GDAL reads the .prj as the library's own definition: one point lands
// within a millimetre through both.
TEST_F(PrjWriter, GdalAgreesWithTheProjectionLibrary) {
  // One row of the comparison: a and b are the semi-axes in metres and must fit the spheroid, set
  // fills the projection parameters and may change the hemisphere, lon and lat are the test point
  // in WGS 84 degrees. set is a plain function pointer, so its lambdas cannot capture.
  struct Case {
    const char *what;
    projection_type_t type;
    datum_type_t datum;
    spheroid_type_t spheroid;
    double a, b;
    void (*set)(project_parameters_t &, char &hem);
    double lon, lat;
  };
  const double wa = 6378137.0, wb = 6356752.314245179;
  const double ga = 6378137.0, gb = 6356752.314140356;
  const double ca = 6378206.4, cb = 6356583.8;
  const Case cases[] = {
      {"utm wgs84", UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, WGS84_SPHEROID, wa, wb,
       [](project_parameters_t &p, char &) { p.utm = {33, 500000, 0, 0, 15, 0.9996}; }, 16.3, 47.2},
      {"utm south", UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, WGS84_SPHEROID, wa, wb,
       [](project_parameters_t &p, char &h) {
         // Zone 19 has its central meridian at 19 * 6 - 183 = -69. The false northing of 10000000
         // keeps northings south of the equator positive.
         p.utm = {19, 500000, 10000000, 0, -69, 0.9996};
         h = 'S';
       },
       -68.2, -33.4},
      {"utm nad27", UNIVERSAL_TRANSVERSE_MERCATOR, NAD27_DATUM, CLARKE1866_SPHEROID, ca, cb,
       [](project_parameters_t &p, char &) { p.utm = {6, 500000, 0, 0, -147, 0.9996}; }, -147.7,
       64.8},
      {"utm nad83", UNIVERSAL_TRANSVERSE_MERCATOR, NAD83_DATUM, GRS1980_SPHEROID, ga, gb,
       [](project_parameters_t &p, char &) { p.utm = {15, 500000, 0, 0, -93, 0.9996}; }, -92.5,
       40.1},
      {"ps north (SSM/I)", POLAR_STEREOGRAPHIC, WGS84_DATUM, WGS84_SPHEROID, wa, wb,
       [](project_parameters_t &p, char &) {
         p.ps = {70, -45, 1, 0, 0};
       },
       -45.0, 75.0},
      {"ps south", POLAR_STEREOGRAPHIC, WGS84_DATUM, WGS84_SPHEROID, wa, wb,
       [](project_parameters_t &p, char &) {
         p.ps = {-71, 0, 0, 0, 0};
       },
       60.5, -72.25},
      {"albers nad83", ALBERS_EQUAL_AREA, NAD83_DATUM, GRS1980_SPHEROID, ga, gb,
       [](project_parameters_t &p, char &) { p.albers = {55, 65, -154, 50, 0, 0}; }, -150.25, 61.2},
      {"albers wgs84", ALBERS_EQUAL_AREA, WGS84_DATUM, WGS84_SPHEROID, wa, wb,
       [](project_parameters_t &p, char &) { p.albers = {29.5, 45.5, -96, 23, 1000, 2000}; },
       -100.1, 38.7},
      {"lamcc wgs84", LAMBERT_CONFORMAL_CONIC, WGS84_DATUM, WGS84_SPHEROID, wa, wb,
       [](project_parameters_t &p, char &) { p.lamcc = {33, 45, 39, -96, 0, 0, 1}; }, -90.2, 41.9},
      {"lamaz wgs84", LAMBERT_AZIMUTHAL_EQUAL_AREA, WGS84_DATUM, WGS84_SPHEROID, wa, wb,
       [](project_parameters_t &p, char &) {
         p.lamaz = {-100, 45, 0, 0};
       },
       -95.3, 50.6},
      {"utm itrf97", UNIVERSAL_TRANSVERSE_MERCATOR, ITRF97_DATUM, GRS1980_SPHEROID, ga, gb,
       [](project_parameters_t &p, char &) { p.utm = {33, 500000, 0, 0, 15, 0.9996}; }, 14.1, 50.3},
      {"mercator", MERCATOR, WGS84_DATUM, WGS84_SPHEROID, wa, wb,
       [](project_parameters_t &p, char &) { p.mer = {0, 10, 20, 1, 0, 0}; }, 12.5, 30.5},
      {"equirectangular", EQUI_RECTANGULAR, WGS84_DATUM, WGS84_SPHEROID, wa, wb,
       [](project_parameters_t &p, char &) {
         p.eqr = {0, 10, 0, 0};
       },
       12.5, 30.5},
      {"lat/long nad83", LAT_LONG_PSEUDO_PROJECTION, NAD83_DATUM, GRS1980_SPHEROID, ga, gb,
       [](project_parameters_t &, char &) {}, 12.5, 30.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new record per row, so parameters of the previous projection cannot leak into the next.
    MetaPtr m = utm_record();
    meta_projection *p = m->projection;
    p->type = c.type;
    p->datum = c.datum;
    p->spheroid = c.spheroid;
    p->re_major = c.a;
    p->re_minor = c.b;
    p->hem = 'N';
    c.set(p->param, p->hem);
    const std::string ours = projection_texts(m.get()).proj4;
    ASSERT_FALSE(ours.empty());
    // Called for the file it leaves behind, which gdalsrsinfo reads next; ours comes from the
    // metadata without passing through the .prj.
    prj(m.get());
    const std::string gdal = trimmed(tool({"/usr/bin/gdalsrsinfo", "-o", "proj4", base + ".prj"}));
    ASSERT_FALSE(gdal.empty());
    const auto [x1, y1] = through(ours, c.lon, c.lat);
    const auto [x2, y2] = through(gdal, c.lon, c.lat);
    EXPECT_NEAR(x1, x2, 0.001) << ours << " | " << gdal;
    EXPECT_NEAR(y1, y2, 0.001) << ours << " | " << gdal;
  }
}

TEST_F(PrjWriter, ParameterFileForOtherRecords) {
  const std::string file = tmp / "albers.proj";
  write_text(file, "[Albers Conical Equal Area]\nFirst standard parallel=55\n"
                   "Second standard parallel=65\nCentral Meridian=-154\nLatitude of Origin=50\n"
                   "False Easting=0\nFalse Northing=0\nDatum=NAD27\nSpheroid=CLARKE1866\n");
  MetaPtr m = utm_record();
  m->projection->type = SCANSAR_PROJECTION;
  // Without a file this type gave the plain WGS 84 text above. The file's projection, datum and
  // spheroid now win over the UTM record's: 6378206.4 / (6378206.4 - 6356583.8) is about 294.9787.
  const std::string text = prj(m.get(), file.c_str());
  EXPECT_EQ(text.rfind("PROJCS[\"Albers_Equal_Area_Conic\",GEOGCS[\"GCS_North_American_1927\","
                       "DATUM[\"D_North_American_1927\",SPHEROID[\"CLARKE_1866\",6378206.4,"
                       "294.978698200]]",
                       0),
            0u)
      << text;
}

} // namespace
