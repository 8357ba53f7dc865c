// GeoTIFF georeferencing judged by GDAL: the coordinate system GDAL reads
// from the keys projects points where the system's own projections do, the
// geotransform follows the projection block, and the raw keys and citations
// are the ones the system's import reads back.

#include "export_fixture.h"

#include "libqor_proj.h"

#include <geotiffio.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <cmath>
#include <sstream>

using namespace export_test;

namespace {

// Stands for a parameter that is not set, and for a coordinate that has not been read yet.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The maps hold just the keys found in the file, so count() tells a missing key from one whose
// value is 0. The citation stays empty when its key is missing.
struct Keys {
  std::map<int, int> shorts;
  std::map<int, double> doubles;
  std::string citation;
  bool has_tiepoint = false;
};

Keys read_keys(const std::string &file) {
  Keys k;
  TIFF *tif = XTIFFOpen(file.c_str(), "r");
  EXPECT_NE(tif, nullptr);
  if (!tif)
    return k;
  uint16_t count = 0;
  double *tie = nullptr;
  // The tag's array belongs to the open TIFF, so tie is not freed here.
  k.has_tiepoint = TIFFGetField(tif, TIFFTAG_GEOTIEPOINTS, &count, &tie) == 1;
  GTIF *g = GTIFNew(tif);
  // GTIFKeyGet writes a value of the key's own type into the buffer, so short and double keys are
  // read in separate loops with matching variables. A key has to be listed here before a test can
  // look it up.
  for (int key : {1024, 1025, 2048, 2050, 2052, 2054, 2056, 3072, 3074, 3075, 3076}) {
    unsigned short v = 0;
    if (GTIFKeyGet(g, static_cast<geokey_t>(key), &v, 0, 1) == 1)
      k.shorts[key] = v;
  }
  for (int key : {2057, 2058, 2059, 3078, 3079, 3080, 3081, 3082, 3083, 3084, 3085, 3086, 3087,
                  3088, 3089, 3092, 3095}) {
    double v = 0;
    if (GTIFKeyGet(g, static_cast<geokey_t>(key), &v, 0, 1) == 1)
      k.doubles[key] = v;
  }
  char text[4096] = {};
  if (GTIFKeyGet(g, PCSCitationGeoKey, text, 0, sizeof text) > 0)
    k.citation = text;
  // The key handle was made from the open TIFF, so it is released before the file is closed.
  GTIFFree(g);
  XTIFFClose(tif);
  return k;
}

// x and y of (lat, lon) in degrees by the coordinate system GDAL reads
// (projected by PROJ's own program from GDAL's definition).
std::pair<double, double> gdal_project(const std::string &file, double lat, double lon) {
  // Gives a position computed independently of the system's own code: gdalsrsinfo turns the keys
  // of the file into a PROJ definition, and the proj program projects the point with it. The
  // definition may come wrapped in quotes and blanks, which are stripped first because they would
  // otherwise become part of proj's arguments.
  ChildResult srs = run_child({"/usr/bin/gdalsrsinfo", "--single-line", "-o", "proj4", file});
  EXPECT_EQ(srs.status, 0) << srs.err;
  std::string proj = srs.out;
  while (!proj.empty() && std::isspace(static_cast<unsigned char>(proj.back())))
    proj.pop_back();
  while (!proj.empty() && (proj.front() == '\'' || proj.front() == ' '))
    proj.erase(0, 1);
  if (!proj.empty() && proj.back() == '\'')
    proj.pop_back();
  // The definition is split at blanks into separate arguments, and the point goes in on standard
  // input with the longitude first, as proj expects. Six decimals in the output keep print
  // rounding far below the 1e-3 tolerance of the comparison.
  std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                   "import subprocess,sys\n"
                                   "r=subprocess.run(['proj','-f','%.6f']+sys.argv[1].split(),"
                                   "input=sys.argv[2]+'\\n',capture_output=True,text=True)\n"
                                   "print(r.stdout)",
                                   proj, std::to_string(lon) + " " + std::to_string(lat)};
  ChildResult r = run_child(argv);
  std::istringstream in(r.out);
  // Blank output leaves x at NaN, so the check below fails and shows the definition together with
  // the error text.
  double x = kNaN, y = kNaN;
  in >> x >> y;
  EXPECT_TRUE(std::isfinite(x)) << proj << " -> " << r.out << r.err;
  return {x, y};
}

// Writes small products into a temporary directory and exports them, so that a test has to state
// just the projection block and, where it matters, the start of the subset.
class GeoTiffExport : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_gtiff_"};
  std::string path(const std::string &name) const { return (tmp.path() / name).string(); }

  // A 3 x 4 REAL32 product with the given projection block, exported as
  // GeoTIFF with NONE; returns the file name.
  std::string export_projected(const std::string &name, const meta_projection &proj,
                               int start_line = 0, int start_sample = 0) {
    auto meta = qor_test::make_record(3, 4, 1, REAL32, "AMP-HH");
    meta->general->start_line = start_line;
    meta->general->start_sample = start_sample;
    meta->sar = meta_sar_init();
    meta->sar->image_type = 'P';
    // The record gets a block of its own, and the caller's values are then copied over its
    // defaults.
    meta->projection = meta_projection_init();
    *meta->projection = proj;
    // The half shows any conversion to integers. The last sample, at column 3 and row 2, is 11 +
    // 0.5 = 11.5, the value the tests read back.
    std::vector<float> values(12);
    for (int i = 0; i < 12; ++i)
      values[i] = static_cast<float>(i) + 0.5f;
    qor_test::write_product(path(name), meta.get(), values);
    // The slots after the first are null, so one band is named. The cast is needed because the
    // export takes pointers to non-const char.
    char *bands[50] = {const_cast<char *>("AMP-HH")};
    int n = 0;
    char **list = nullptr;
    qor_export_bands(export_format_t::GEOTIFF, NONE, 0, 0, 0, nullptr, path(name).c_str(),
                     path(name).c_str(), bands, &n, &list);
    // Called to free the names. They are not needed, since the output is the given name with .tif
    // added.
    take_list(n, list);
    return path(name) + ".tif";
  }
};

// Gives a block with a common corner, 30 m pixels and every other field zero. The caller must
// still fill the parameters that belong to the type, and change hem for a southern case.
meta_projection base_projection(projection_type_t type, datum_type_t datum,
                                spheroid_type_t spheroid) {
  meta_projection p{};
  p.type = type;
  p.startX = 500000.0;
  p.startY = 4000000.0;
  p.perX = 30.0;
  p.perY = -30.0;
  p.hem = 'N';
  p.datum = datum;
  p.spheroid = spheroid;
  // The axes are taken from the spheroid so that the two agree. Tests that need a sphere overwrite
  // the axes afterwards.
  spheroid_axes_lengths(spheroid, &p.re_major, &p.re_minor);
  p.height = 0.0;
  return p;
}

using ProjectFn = int (*)(project_parameters_t *, double, double, double, double *, double *,
                          double *, datum_type_t);

// One projection to export, the system's own function for it and a test point in degrees.
// citation_start is compared with the beginning of the citation, so it may be shorter than the
// whole text.
struct SrsCase {
  const char *name;
  meta_projection proj;
  ProjectFn project;
  double lat, lon;
  int pcs; // expected ProjectedCSTypeGeoKey
  const char *citation_start;
};

// The list copies p when a case is added, so p can be filled again for the next one. An expected
// code of 32767 is GeoTIFF's value for a user-defined system: the file then has to describe the
// projection by its parameters.
std::vector<SrsCase> srs_cases() {
  std::vector<SrsCase> cases;
  auto p = base_projection(UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, WGS84_SPHEROID);
  p.param.utm = {33, 500000.0, 0.0, 0.0, 15.0, 0.9996};
  // WGS 84 UTM codes are 32600 + zone in the north and 32700 + zone in the south, hence 32633 here
  // and 32760 for the next case.
  cases.push_back({"utm_north", p, project_utm, 45.0, 16.0, 32633,
                   "UTM zone 33 N projected GeoTIFF on WGS84 datum written by "
                   "QuellhavenRemoteSensingCo tools., Color Channel (Band) Contents in RGBA+ "
                   "order: AMP-HH"});
  p = base_projection(UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, WGS84_SPHEROID);
  p.hem = 'S';
  // Latitude of origin, central meridian and scale are left unset, so the export has to supply
  // those of zone 60. Its central meridian is 6 x 60 - 183 = 177 degrees, one degree from the test
  // point.
  p.param.utm = {60, 500000.0, 10000000.0, kNaN, kNaN, kNaN};
  cases.push_back({"utm_south", p, project_utm, -30.0, 178.0, 32760, "UTM zone 60 S"});
  p = base_projection(POLAR_STEREOGRAPHIC, WGS84_DATUM, WGS84_SPHEROID);
  p.param.ps = {71.0, -39.0, 1, 0.0, 0.0};
  cases.push_back({"ps_north", p, project_ps, 75.0, -30.0, 32767,
                   "Polar stereographic projected GeoTIFF using WGS84 datum written by "
                   "QuellhavenRemoteSensingCo tools, Color"});
  p = base_projection(POLAR_STEREOGRAPHIC, WGS84_DATUM, WGS84_SPHEROID);
  p.hem = 'S';
  p.param.ps = {-71.0, 0.0, 0, 0.0, 0.0};
  cases.push_back({"ps_south", p, project_ps, -75.0, 40.0, 32767, "Polar stereographic"});
  p = base_projection(POLAR_STEREOGRAPHIC, HUGHES_DATUM, HUGHES_SPHEROID);
  // With these parameters the Hughes ellipsoid gives the registered code 3411. The case after it
  // changes just the first parameter, from 70 to 60, and that is enough to lose the code.
  p.param.ps = {70.0, -45.0, 1, 0.0, 0.0};
  cases.push_back({"hughes_nsidc", p, project_ps, 80.0, -60.0, 3411,
                   "NSIDC Sea Ice Polar Stereographic North"});
  p = base_projection(POLAR_STEREOGRAPHIC, HUGHES_DATUM, HUGHES_SPHEROID);
  p.param.ps = {60.0, -45.0, 1, 0.0, 0.0};
  cases.push_back({"hughes_other", p, project_ps, 80.0, -60.0, 32767,
                   "Polar stereographic projected GeoTIFF using HUGHES80 datum"});
  p = base_projection(ALBERS_EQUAL_AREA, NAD83_DATUM, GRS1980_SPHEROID);
  // The same parameters appear again below on WGS 84, where 3338 no longer applies: the code
  // depends on the datum as well as on the parameters.
  p.param.albers = {55.0, 65.0, -154.0, 50.0, 0.0, 0.0};
  cases.push_back({"albers_3338", p, project_albers, 61.0, -150.0, 3338, "Albers equal-area"});
  p = base_projection(ALBERS_EQUAL_AREA, WGS84_DATUM, WGS84_SPHEROID);
  p.param.albers = {55.0, 65.0, -154.0, 50.0, 0.0, 0.0};
  cases.push_back({"albers_wgs84", p, project_albers, 61.0, -150.0, 32767,
                   "Albers equal-area conic projected GeoTIFF using WGS84 datum"});
  p = base_projection(LAMBERT_CONFORMAL_CONIC, WGS84_DATUM, WGS84_SPHEROID);
  p.param.lamcc = {33.0, 45.0, 23.0, -96.0, 100000.0, 200000.0, 1.0};
  cases.push_back({"lcc", p, project_lamcc, 40.0, -100.0, 32767, "Lambert conformal conic"});
  p = base_projection(LAMBERT_AZIMUTHAL_EQUAL_AREA, WGS84_DATUM, WGS84_SPHEROID);
  p.param.lamaz = {10.0, 52.0, 4321000.0, 3210000.0};
  cases.push_back({"laea", p, project_lamaz, 50.0, 12.0, 32767, "Lambert azimuthal equal area"});
  p = base_projection(MERCATOR, WGS84_DATUM, WGS84_SPHEROID);
  p.param.mer = {25.0, 10.0, 30.0, 1.0, 0.0, 0.0}; // orig_latitude plays no part
  cases.push_back({"mercator", p, project_mer, 40.0, 20.0, 32767, "Mercator projected"});
  p = base_projection(EQUI_RECTANGULAR, WGS84_DATUM, WGS84_SPHEROID);
  p.param.eqr = {30.0, 10.0, 1000.0, 2000.0};
  cases.push_back({"eqr", p, project_eqr, 40.0, 20.0, 32767, "Equi-rectangular projected"});
  p = base_projection(EQUIDISTANT, WGS84_DATUM, WGS84_SPHEROID);
  p.param.eqc = {20.0, 30.0};
  cases.push_back(
      {"eqc", p, project_eqc, 40.0, 50.0, 32767, "WGS 84 / World Equidistant Cylindrical"});
  p = base_projection(SINUSOIDAL, WGS84_DATUM, SINUSOIDAL_SPHERE);
  // Both axes are set to the radius that is also given in the parameters, so the block describes
  // one sphere throughout.
  p.re_major = p.re_minor = 6371007.181;
  p.param.sin = {-20.0, 1000.0, -2000.0, 6371007.181};
  cases.push_back({"sinusoidal", p, project_sin, -10.0, 5.0, 32767,
                   "Sinusoidal projected GeoTIFF using sphere"});
  return cases;
}

// Projects one point in two ways, from the exported keys through GDAL and PROJ, and from the
// original block through the system's own function. A key that is missing, wrong or in the wrong
// unit moves the first result away from the second.
TEST_F(GeoTiffExport, GdalReadsTheSameCoordinateSystemForEveryType) {
  for (SrsCase &c : srs_cases()) {
    SCOPED_TRACE(c.name);
    const std::string file = export_projected(c.name, c.proj);
    const auto [gx, gy] = gdal_project(file, c.lat, c.lon);
    double x = 0, y = 0, z = 0;
    // The projection function takes a pointer to non-const parameters, so it is given a copy.
    project_parameters_t pps = c.proj.param;
    // Degrees are turned into radians for the system's function, whereas gdal_project takes
    // degrees. A result other than 1 ends the test, as x and y could not be compared.
    ASSERT_EQ(
        c.project(&pps, c.lat * M_PI / 180.0, c.lon * M_PI / 180.0, 0.0, &x, &y, &z, c.proj.datum),
        1);
    // The coordinates are in metres, so the two ways have to agree to a millimetre.
    EXPECT_NEAR(gx, x, 1e-3);
    EXPECT_NEAR(gy, y, 1e-3);
    const Keys k = read_keys(file);
    // A missing key is compared as 0, which gives a readable failure where at() would throw.
    EXPECT_EQ(k.shorts.count(3072) ? k.shorts.at(3072) : 0, c.pcs);
    // rfind with position 0 matches at the very start or not at all.
    EXPECT_EQ(k.citation.rfind(c.citation_start, 0), 0u) << k.citation;
    // Float samples read back unchanged.
    EXPECT_EQ(gdal_pixel(file, 3, 2), "11.5");
  }
}

// The corner and pixel size are in degrees here. The file has to carry a geographic model (2) with
// the code for WGS 84 (4326), and no projected citation.
TEST_F(GeoTiffExport, LatLongPseudoProjectionIsGeographic) {
  auto p = base_projection(LAT_LONG_PSEUDO_PROJECTION, WGS84_DATUM, WGS84_SPHEROID);
  p.startX = 10.0;
  p.startY = 50.0;
  p.perX = 0.001;
  p.perY = -0.001;
  const std::string file = export_projected("latlon", p);
  const Keys k = read_keys(file);
  EXPECT_EQ(k.shorts.at(1024), 2);
  EXPECT_EQ(k.shorts.at(2048), 4326);
  EXPECT_TRUE(k.citation.empty());
  EXPECT_EQ(gdal_json(file, "d['coordinateSystem']['wkt'].startswith('GEOGCRS')"), "True");
  EXPECT_EQ(gdal_json(file, "d['geoTransform']"), "[10.0, 0.001, 0.0, 50.0, 0.0, -0.001]");
}

TEST_F(GeoTiffExport, GeotransformFollowsTheProjectionBlockAndTheSubsetStart) {
  auto p = base_projection(UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, WGS84_SPHEROID);
  p.param.utm = {33, 500000.0, 0.0, 0.0, 15.0, 0.9996};
  // Starts 10 lines and 20 samples into the full image, so the corner moves to 500000 + 20 x 30 =
  // 500600 and 4000000 - 10 x 30 = 3999700.
  const std::string file = export_projected("gt", p, 10, 20);
  EXPECT_EQ(gdal_json(file, "d['geoTransform']"), "[500600.0, 30.0, 0.0, 3999700.0, 0.0, -30.0]");
  // Area means that the tie point is the outer corner of the pixel and not its centre, a
  // difference of 15 m at this pixel size.
  EXPECT_EQ(gdal_json(file, "d['metadata']['']['AREA_OR_POINT']"), "Area");
}

TEST_F(GeoTiffExport, RawKeysFollowTheDatumAndParameterRules) {
  // Unset UTM parameters are the zone's own (never NaN, never GDAL's k = 1).
  auto p = base_projection(UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, WGS84_SPHEROID);
  // Everything but the zone is unset, so the values checked below have to come from zone 60 and
  // the southern hemisphere: meridian 6 x 60 - 183 = 177 and false northing 10000000.
  p.param.utm = {60, kNaN, kNaN, kNaN, kNaN, kNaN};
  p.hem = 'S';
  Keys k = read_keys(export_projected("south", p));
  EXPECT_EQ(k.shorts.at(3072), 32760);
  EXPECT_EQ(k.doubles.at(3092), 0.9996);
  EXPECT_EQ(k.doubles.at(3080), 177.0);
  EXPECT_EQ(k.doubles.at(3081), 0.0);
  EXPECT_EQ(k.doubles.at(3082), 500000.0);
  EXPECT_EQ(k.doubles.at(3083), 10000000.0);
  EXPECT_EQ(k.citation.rfind("UTM zone 60 S projected", 0), 0u);
  // The hemisphere letter in any case; codes per datum and zone.
  const struct {
    datum_type_t datum;
    int zone;
    char hem;
    int pcs;
  } utm[] = {{WGS84_DATUM, 60, 's', 32760}, {WGS84_DATUM, 1, 'n', 32601},
             {WGS84_DATUM, 61, 'N', 0},     {NAD83_DATUM, 23, 'N', 26923},
             {NAD27_DATUM, 23, 'N', 0},     {NAD27_DATUM, 22, 'N', 26722},
             {NAD27_DATUM, 10, 'S', 0},     {ED50_DATUM, 31, 'N', 0}};
  // The code is a base plus the zone: 32600 or 32700 for WGS 84, 26900 for NAD83 and 26700 for
  // NAD27, as in 26700 + 22 = 26722. The rows expecting 0 are refused: zone 61 does not exist,
  // NAD27 is refused in zone 23 and in the south, and ED50 has no code here.
  for (const auto &u : utm) {
    // Starts at -1 so that a refusal has to write the 0 itself.
    short pcs = -1;
    EXPECT_EQ(UTM_2_PCS(&pcs, u.datum, u.zone, u.hem), u.pcs ? 1 : 0);
    EXPECT_EQ(pcs, u.pcs) << u.datum << " " << u.zone << u.hem;
  }
  // ITRF97: the WGS 84 code, datum 6655 without a geographic type.
  p = base_projection(UNIVERSAL_TRANSVERSE_MERCATOR, ITRF97_DATUM, GRS1980_SPHEROID);
  p.param.utm = {10, 500000.0, 0.0, 0.0, -123.0, 0.9996};
  k = read_keys(export_projected("itrf", p));
  // 32600 + 10, the same code that WGS 84 would get in this zone.
  EXPECT_EQ(k.shorts.at(3072), 32610);
  EXPECT_EQ(k.shorts.at(2050), 6655);
  EXPECT_EQ(k.shorts.count(2048), 0u);
  EXPECT_NE(k.citation.find("on ITRF97 (WGS 84) datum"), std::string::npos);
  // NAD27 in zone 2 and ED50: tie point and common keys only.
  for (datum_type_t d : {NAD27_DATUM, ED50_DATUM}) {
    p = base_projection(UNIVERSAL_TRANSVERSE_MERCATOR, d, CLARKE1866_SPHEROID);
    p.param.utm = {2, 500000.0, 0.0, 0.0, -171.0, 0.9996};
    // The datum number in the name keeps the two products of the loop apart.
    k = read_keys(export_projected("nocode" + std::to_string(d), p));
    EXPECT_TRUE(k.has_tiepoint);
    EXPECT_EQ(k.shorts.at(1024), 1);
    EXPECT_EQ(k.shorts.count(3072), 0u);
    EXPECT_TRUE(k.citation.empty());
  }
  // A sphere: infinite inverse flattening; Mercator without a standard
  // parallel has no scale key.
  p = base_projection(MERCATOR, WGS84_DATUM, WGS84_SPHEROID);
  // Equal axes mean a flattening of 0, whose inverse is infinite. The spheroid field still says
  // WGS 84, so the key has to follow the axes.
  p.re_minor = p.re_major;
  p.param.mer = {kNaN, 0.0, kNaN, 1.0, kNaN, 0.0};
  k = read_keys(export_projected("sphere", p));
  EXPECT_TRUE(std::isinf(k.doubles.at(2059)));
  EXPECT_EQ(k.doubles.count(3092), 0u);
  EXPECT_EQ(k.doubles.at(3082), 0.0); // unset false easting written as 0
}

TEST_F(GeoTiffExport, BandListsOfTheCitation) {
  // Room for the 2048 characters allowed and the terminating null.
  char citation[2049];
  const struct {
    std::vector<const char *> bands;
    bool null_array;
    int rgb, palette;
    const char *expected;
  } cases[] = {
      {{"HH", "ignore", "???"}, false, 1, 0, "HH,Empty,03"},
      {{}, true, 1, 0, "01,02,03"},
      {{}, true, 0, 0, "01"},
      {{"???"}, false, 0, 0, "01"},
      {{"CLASS-ignore"}, false, 0, 1, "CLASS-ignore"},
  };
  for (const auto &c : cases) {
    // The band names are appended to what the buffer holds, so it is reset before each call.
    std::strcpy(citation, "X.");
    // Slots beyond the listed names stay null.
    char *bands[50] = {};
    for (std::size_t i = 0; i < c.bands.size(); ++i)
      bands[i] = const_cast<char *>(c.bands[i]);
    append_band_names(c.null_array ? nullptr : bands, c.rgb, citation, c.palette);
    EXPECT_EQ(std::string(citation),
              std::string("X., Color Channel (Band) Contents in RGBA+ order: ") + c.expected);
  }
  // Exactly 2048 characters pass; one more fails.
  const std::string head = "X., Color Channel (Band) Contents in RGBA+ order: ";
  // The filler name takes what the fixed text leaves of the 2048 characters, so the limit is met
  // exactly whatever the length of that text.
  std::string fits(2048 - head.size(), 'b');
  char *bands[50] = {fits.data()};
  std::strcpy(citation, "X.");
  append_band_names(bands, 0, citation, 0);
  EXPECT_EQ(std::strlen(citation), 2048u);
  std::string too_long = fits + "b";
  bands[0] = too_long.data();
  std::strcpy(citation, "X.");
  QOR_EXPECT_FATAL(append_band_names(bands, 0, citation, 0),
                   "Cannot write the GeoTIFF: its citation \\(the projection and the band "
                   "names\\) is 2049 characters long, and at most 2048 fit.");
}

TEST_F(GeoTiffExport, UnprojectedAndUntiedInputsGivePlainTiffs) {
  // Slant range: warnings, neither tag, no keys.
  auto meta = qor_test::make_record(2, 2, 1, REAL32);
  meta->sar = meta_sar_init();
  // S marks a slant-range image. With no projection block in the record there is nothing to write
  // keys from.
  meta->sar->image_type = 'S';
  qor_test::write_product(path("slant"), meta.get(), {1, 2, 3, 4});
  // The warnings go to standard output, so capturing has to start before the export.
  testing::internal::CaptureStdout();
  qor_export(export_format_t::GEOTIFF, NONE, path("slant").c_str(), path("slant").c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Image is either a SAR slant-range image"), std::string::npos) << out;
  EXPECT_NE(out.find("Image is not map-projected"), std::string::npos);
  Keys k = read_keys(path("slant.tif"));
  EXPECT_FALSE(k.has_tiepoint);
  EXPECT_TRUE(k.shorts.empty());
  EXPECT_EQ(gdal_json(path("slant.tif"), "'coordinateSystem' in d"), "False");
  // A projection block without a corner: no NaN tie point.
  auto p = base_projection(UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, WGS84_SPHEROID);
  p.param.utm = {33, 500000.0, 0.0, 0.0, 15.0, 0.9996};
  // One unset coordinate is enough: startY is still valid, yet the tie point and the keys are both
  // left out.
  p.startX = kNaN;
  k = read_keys(export_projected("untied", p));
  EXPECT_FALSE(k.has_tiepoint);
  EXPECT_TRUE(k.shorts.empty());
}

// The Hughes cases of srs_cases pass because they are polar stereographic. The same datum under
// Albers has to stop the export.
TEST_F(GeoTiffExport, HughesOutsidePolarStereographicIsFatal) {
  auto p = base_projection(ALBERS_EQUAL_AREA, HUGHES_DATUM, HUGHES_SPHEROID);
  p.param.albers = {55.0, 65.0, -154.0, 50.0, 0.0, 0.0};
  QOR_EXPECT_FATAL(export_projected("hughes_albers", p),
                   "Hughes Ellipsoid is only supported for Polar Stereographic");
}

TEST(SpheroidFromAxes, EachReferenceSpheroidAndAxesBetweenTwo) {
  struct Ref {
    spheroid_type_t spheroid;
    double a, b;
  };
  // The checks further down pick entries by index: 0 is Bessel, 1 Clarke 1866 and 5 International
  // 1924, so the order must be kept.
  const Ref refs[] = {
      {BESSEL_SPHEROID, 6377397.155, 6356078.962818189},
      {CLARKE1866_SPHEROID, 6378206.4, 6356583.799998981},
      {CLARKE1880_SPHEROID, 6378249.138, 6356514.959422607},
      {GEM6_SPHEROID, 6378144, 6356759.2747462755},
      {GRS1980_SPHEROID, 6378137, 6356752.314140284},
      {INTERNATIONAL1924_SPHEROID, 6378388, 6356911.9461279465},
      {INTERNATIONAL1967_SPHEROID, 6378160, 6356774.719195305},
      {WGS72_SPHEROID, 6378135, 6356750.520016094},
      {WGS84_SPHEROID, 6378137, 6356752.314247833},
      {HUGHES_SPHEROID, 6378273, 6356889.448919488},
  };
  // The axes of a listed spheroid have to lead back to that spheroid, at a distance close to 0.
  for (const Ref &r : refs) {
    EXPECT_EQ(axis2spheroid(r.a, r.b), r.spheroid) << r.a << " " << r.b;
    EXPECT_LT(spheroid_diff_from_axis(r.spheroid, r.a, r.b), 0.1);
  }
  // GEM 10C shares GRS 1980's axes: they name GRS 1980, at no distance from either
  EXPECT_LT(spheroid_diff_from_axis(GEM10C_SPHEROID, 6378137, 6356752.314140284), 1e-3);
  // WGS 84 and GRS 1980 differ by 0.1 mm in the minor axis, and still apart
  EXPECT_GT(spheroid_diff_from_axis(GRS1980_SPHEROID, 6378137, 6356752.314247833), 1.0);

  // 30 % of the way from one spheroid to another is nearer the first
  auto between = [](const Ref &p, const Ref &q, double f) {
    return axis2spheroid(p.a + f * (q.a - p.a), p.b + f * (q.b - p.b));
  };
  EXPECT_EQ(between(refs[0], refs[1], 0.3), BESSEL_SPHEROID);
  // The axes come to 6378260.88 and 6356682.24, about 54 m and 98 m from Clarke 1866. Hughes is
  // nearer in the major axis, at 12 m, but 207 m away in the minor, so both axes have to count.
  EXPECT_EQ(between(refs[1], refs[5], 0.3), CLARKE1866_SPHEROID);
  // and 70 % of the way from Clarke 1866 to International 1924 lies nearest
  // a third spheroid, Hughes, between them
  EXPECT_EQ(between(refs[1], refs[5], 0.7), HUGHES_SPHEROID);
}

TEST(SpheroidFromAxes, RefusesNegativeHugeAndUnlistedSpheroids) {
  QOR_EXPECT_FATAL(axis2spheroid(-1.0, 6356752.0), "Negative semi-major or semi-minor");
  // 1e39 fits a double but is beyond the largest 32-bit float, about 3.4e38.
  QOR_EXPECT_FATAL(axis2spheroid(6378137.0, 1e39), "axis too large");
  // Tokyo is not among the reference spheroids above. Asking for its distance is fatal and does
  // not return some large number.
  QOR_EXPECT_FATAL(spheroid_diff_from_axis(TOKYO_SPHEROID, 6378137.0, 6356752.0),
                   "Unsupported spheroid type");
}

} // namespace
