// ENVI headers: reader, writer, translations, and GDAL as the judge.

#include "qor_meta.h"

#include <gtest/gtest.h>

#include "test_temp_dir.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks ENVI headers in both directions: a metadata record translated and written, and a header
// read and translated back into a record. Records come from the kCases table, files live in a
// temporary directory, and command-line tools of GDAL and PROJ are run on the same georeferencing
// so that size, origin, pixel size, projection and centre can be compared. Hand-written headers
// cover unusual layouts, and death tests cover input that ends the process. The smart pointers
// release records and read headers even when a failed assertion leaves a test early.
struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

// For headers returned by read_envi, which own their band_name. A header made by meta_to_envi_hdr
// borrows that string from the record, so handing one to this deleter would free memory that the
// record still uses.
struct EnviFree {
  void operator()(envi_header *e) const {
    FREE(e->band_name);
    FREE(e);
  }
};
using Envi = std::unique_ptr<envi_header, EnviFree>;

using TempDir = qor_test::TempDir;

// Binary mode keeps the line ends exactly as given, which matters for the headers below that mix
// LF and CRLF.
void write_text(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns what the command prints on stdout. The exit status is dropped and a failed popen gives
// an empty string, so callers notice a failure through missing text; many add 2>&1 to get the
// tool's error message into the result.
std::string run(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  pclose(p);
  return out;
}

// "+key=value" tokens of a PROJ.4 text.
std::map<std::string, std::string> proj4_tokens(const std::string &text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string tok;
  while (in >> tok) {
    if (tok.empty() || tok[0] != '+')
      continue;
    // A flag without a value is stored with an empty string: "+zone=33" becomes zone and 33,
    // "+south" becomes south and "". The key length is eq - 1 because the leading plus is skipped.
    size_t eq = tok.find('=');
    out[tok.substr(1, eq == std::string::npos ? std::string::npos : eq - 1)] =
        eq == std::string::npos ? "" : tok.substr(eq + 1);
  }
  return out;
}

// Numbers of the JSON array that follows "key": in compact gdalinfo output.
std::vector<double> json_array(const std::string &json, const std::string &key) {
  // Dropping the white space first lets one search pattern fit both indented and compact output.
  // Blanks inside strings go too, which does no harm to arrays of numbers.
  std::string compact;
  for (char c : json)
    if (!std::isspace(static_cast<unsigned char>(c)))
      compact += c;
  std::vector<double> out;
  size_t at = compact.find("\"" + key + "\":[");
  if (at == std::string::npos)
    return out;
  // The pattern is the key plus four characters, two quotes, a colon and a bracket, so for "size"
  // reading starts 8 characters on, at the first number.
  std::istringstream in(compact.substr(at + key.size() + 4));
  in.imbue(std::locale::classic());
  double v;
  char sep;
  while (in >> v) {
    out.push_back(v);
    // A comma leads to the next number; the closing bracket, or the end of the text, ends the
    // array.
    if (!(in >> sep) || sep != ',')
      break;
  }
  return out;
}

// One projection with the grid it is placed on. params is a plain function pointer, so the lambdas
// in the table cannot capture anything. An empty value in expected means that the token must be
// present, without a comparison of its value.
struct ProjCase {
  const char *name;
  projection_type_t type;
  double startX, startY, perX, perY;
  char hem;
  datum_type_t datum;
  spheroid_type_t spheroid;
  double a, b;
  void (*params)(project_parameters_t &);
  std::map<std::string, std::string> expected; // PROJ.4 tokens GDAL must report
};

// Later tests pick rows by index: 0 and 1 are UTM north and south, 2 is polar stereographic. New
// rows therefore belong at the end. perY is negative throughout, as the lines run from north to
// south.
const ProjCase kCases[] = {
    {"utm_north",
     UNIVERSAL_TRANSVERSE_MERCATOR,
     400000.5,
     4000000.0,
     30.0,
     -30.0,
     'N',
     WGS84_DATUM,
     WGS84_SPHEROID,
     6378137.0,
     6356752.314245,
     [](project_parameters_t &p) { p.utm = {33, 500000.0, 0.0, 0.0, 15.0, 0.9996}; },
     {{"proj", "utm"}, {"zone", "33"}, {"datum", "WGS84"}}},
    {"utm_south",
     UNIVERSAL_TRANSVERSE_MERCATOR,
     300000.25,
     7000000.0,
     12.5,
     -12.5,
     'S',
     WGS84_DATUM,
     WGS84_SPHEROID,
     6378137.0,
     6356752.314245,
     [](project_parameters_t &p) { p.utm = {19, 500000.0, 10000000.0, 0.0, -69.0, 0.9996}; },
     {{"proj", "utm"}, {"zone", "19"}, {"south", ""}, {"datum", "WGS84"}}},
    {"polar_stereographic",
     POLAR_STEREOGRAPHIC,
     -1200000.0,
     800000.0,
     100.0,
     -100.0,
     'S',
     WGS84_DATUM,
     WGS84_SPHEROID,
     6378137.0,
     6356752.314245,
     [](project_parameters_t &p) {
       // Latitude of true scale, longitude, north-pole flag, false easting, false northing. The
       // flag of 0 is what makes GDAL report lat_0 as -90.
       p.ps = {-71.0, 0.0, 0, 5.0, 7.0};
     },
     {{"proj", "stere"},
      {"lat_0", "-90"},
      {"lat_ts", "-71"},
      {"lon_0", "0"},
      {"x_0", "5"},
      {"y_0", "7"}}},
    {"albers",
     ALBERS_EQUAL_AREA,
     -2000000.0,
     3000000.0,
     250.0,
     -250.0,
     'N',
     NAD83_DATUM,
     GRS1980_SPHEROID,
     6378137.0,
     6356752.314140356,
     [](project_parameters_t &p) { p.albers = {29.5, 45.5, -96.0, 23.0, 1000.0, 2000.0}; },
     {{"proj", "aea"},
      {"lat_1", "29.5"},
      {"lat_2", "45.5"},
      {"lat_0", "23"},
      {"lon_0", "-96"},
      {"x_0", "1000"},
      {"y_0", "2000"}}},
    {"lambert_conformal",
     LAMBERT_CONFORMAL_CONIC,
     100000.0,
     200000.0,
     60.0,
     -60.0,
     'N',
     WGS84_DATUM,
     WGS84_SPHEROID,
     6378137.0,
     6356752.314245,
     [](project_parameters_t &p) { p.lamcc = {33.0, 45.0, 39.0, -96.0, 500.0, 700.0, 1.0}; },
     {{"proj", "lcc"},
      {"lat_1", "33"},
      {"lat_2", "45"},
      {"lat_0", "39"},
      {"lon_0", "-96"},
      {"x_0", "500"},
      {"y_0", "700"}}},
    {"lambert_azimuthal",
     LAMBERT_AZIMUTHAL_EQUAL_AREA,
     -50000.0,
     60000.0,
     25.0,
     -25.0,
     'N',
     WGS84_DATUM,
     WGS84_SPHEROID,
     6378137.0,
     6356752.314245,
     [](project_parameters_t &p) {
       // The longitude comes before the latitude here, and likewise in the Albers row, whereas the
       // Lambert conformal row gives the latitude first. The initialisers are positional, so a
       // swap would compile and show up only in the comparison with GDAL.
       p.lamaz = {-100.0, 45.0, 10.0, 20.0};
     },
     {{"proj", "laea"}, {"lat_0", "45"}, {"lon_0", "-100"}, {"x_0", "10"}, {"y_0", "20"}}},
    {"lat_long",
     LAT_LONG_PSEUDO_PROJECTION,
     -120.123456789,
     40.987654321,
     0.000277777777,
     -0.000277777777,
     'N',
     WGS84_DATUM,
     WGS84_SPHEROID,
     6378137.0,
     6356752.314245,
     [](project_parameters_t &) {},
     {{"proj", "longlat"}, {"datum", "WGS84"}}},
};

// Builds a single-band REAL32 record for one table row. The caller owns it through Meta, so the
// projection attached here must be reached by meta_free along with the rest.
Meta make_record(const ProjCase &c, int samples, int lines) {
  Meta m(raw_init());
  meta_general *g = m->general;
  g->data_type = REAL32;
  g->sample_count = samples;
  g->line_count = lines;
  g->band_count = 1;
  std::snprintf(g->bands, sizeof g->bands, "HH");
  std::snprintf(g->sensor, sizeof g->sensor, "ERS2");
  // The general block takes pixel sizes as magnitudes, while the projection block below keeps the
  // sign: perY of -30 gives y_pixel_size 30.
  g->x_pixel_size = std::fabs(c.perX);
  g->y_pixel_size = std::fabs(c.perY);
  m->projection = meta_projection_init();
  meta_projection *p = m->projection;
  p->type = c.type;
  p->startX = c.startX;
  p->startY = c.startY;
  p->perX = c.perX;
  p->perY = c.perY;
  p->hem = c.hem;
  p->datum = c.datum;
  p->spheroid = c.spheroid;
  p->re_major = c.a;
  p->re_minor = c.b;
  // The row's function fills the parameter member that belongs to its projection type, so it has
  // to agree with the type set above.
  c.params(p->param);
  return m;
}

// Translates and writes through a copy, so the caller's record stays as it was for later
// comparisons. The copy must outlive the write, because the header points into it.
void write_header_for(const meta_parameters *meta, const std::string &hdr) {
  Meta copy(meta_copy(meta));
  envi_header *e = meta_to_envi_hdr(copy.get());
  write_envi_header(hdr.c_str(), "unused", copy.get(), e);
  FREE(e); // band_name belongs to the record
}

} // namespace

// Pins the type codes in one direction. A result of -1 means that the type has no code; the
// complex types with that result reappear below, where meta_write skips the header and
// meta_to_envi_hdr ends the process.
TEST(EnviHeader, DataTypeCodes) {
  struct {
    int type, code;
  } cases[] = {{QOR_BYTE, 1},
               {INTEGER16, 2},
               {INTEGER32, 3},
               {REAL32, 4},
               {REAL64, 5},
               {COMPLEX_REAL32, 6},
               {COMPLEX_BYTE, -1},
               {COMPLEX_INTEGER16, -1},
               {COMPLEX_INTEGER32, -1},
               {COMPLEX_REAL64, -1},
               {0, -1},
               {META_UNSET_INT, -1}};
  for (auto c : cases)
    EXPECT_EQ(datatype2envi(c.type), c.code) << c.type;
}

// The header of every supported projection, written for a 10 x 8 raster,
// is read by GDAL with the same size, type, origin, pixel size and projection.
TEST(EnviHeader, GdalReadsWrittenHeaders) {
  TempDir dir;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    Meta m = make_record(c, 10, 8);
    std::string img = dir.file(std::string(c.name) + ".img");
    // GDAL needs a data file of the right size beside the header: 10 x 8 pixels of 4 bytes are 320
    // zero bytes.
    write_text(img, std::string(10 * 8 * 4, '\0'));
    write_header_for(m.get(), dir.file(std::string(c.name) + ".hdr"));

    std::string info = run("gdalinfo -json '" + img + "' 2>&1");
    // Asserted before the rest, since a file opened by another driver, or not at all, would make
    // the later mismatches misleading. The tool's output is printed on failure.
    ASSERT_NE(info.find("\"driverShortName\":\"ENVI\""), std::string::npos) << info;
    EXPECT_EQ(json_array(info, "size"), (std::vector<double>{10, 8}));
    EXPECT_NE(info.find("\"type\":\"Float32\""), std::string::npos);
    std::vector<double> gt = json_array(info, "geoTransform");
    ASSERT_EQ(gt.size(), 6u) << info;
    // Projected coordinates are written with three decimals, so a millimetre is the limit there.
    // Degrees need far more digits: 1e-3 degrees would be about 100 m on the ground.
    double tol = c.type == LAT_LONG_PSEUDO_PROJECTION ? 1e-10 : 1e-3;
    // The six values are origin x, pixel width, a rotation term, origin y, a rotation term and
    // pixel height, hence the indices 0, 1, 3 and 5.
    EXPECT_NEAR(gt[0], c.startX, tol);
    EXPECT_NEAR(gt[1], c.perX, 1e-12);
    EXPECT_NEAR(gt[3], c.startY, tol);
    EXPECT_NEAR(gt[5], c.perY, 1e-12);

    auto tokens = proj4_tokens(run("gdalsrsinfo -o proj4 '" + img + "' 2>&1"));
    for (const auto &[key, value] : c.expected) {
      // Asserting the key first stops the lookup below from inserting an empty entry. Tokens
      // beyond the expected ones are accepted.
      ASSERT_TRUE(tokens.count(key)) << key;
      if (!value.empty()) {
        EXPECT_EQ(tokens[key], value) << key;
      }
    }
  }
}

// envi2meta of a header that GDAL wrote gives the record GDAL describes.
TEST(EnviHeader, Envi2metaOfGdalHeaders) {
  TempDir dir;
  // Each row gives GDAL a definition and checks the parameters that come back from its header. The
  // check functions use EXPECT macros, so one wrong parameter does not hide the others.
  struct GdalCase {
    const char *srs;
    projection_type_t type;
    void (*check)(const meta_projection &);
  } cases[] = {{"EPSG:32633", UNIVERSAL_TRANSVERSE_MERCATOR,
                [](const meta_projection &p) {
                  EXPECT_EQ(p.param.utm.zone, 33);
                  EXPECT_EQ(p.param.utm.false_northing, 0.0);
                  EXPECT_EQ(p.param.utm.lon0, 15.0);
                  EXPECT_EQ(p.hem, 'N');
                }},
               {"EPSG:32733", UNIVERSAL_TRANSVERSE_MERCATOR,
                [](const meta_projection &p) {
                  EXPECT_EQ(p.param.utm.zone, 33);
                  // The southern false northing of 10000000 m, together with the hemisphere
                  // letter, is what separates this row from the one above; both are zone 33.
                  EXPECT_EQ(p.param.utm.false_northing, 10000000.0);
                  EXPECT_EQ(p.hem, 'S');
                }},
               {"+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=10 +x_0=5 +y_0=7 +datum=WGS84",
                POLAR_STEREOGRAPHIC,
                [](const meta_projection &p) {
                  EXPECT_EQ(p.param.ps.slat, -71.0);
                  EXPECT_EQ(p.param.ps.slon, 10.0);
                  EXPECT_EQ(p.param.ps.is_north_pole, 0);
                  EXPECT_EQ(p.param.ps.false_easting, 5.0);
                  EXPECT_EQ(p.param.ps.false_northing, 7.0);
                }},
               {"+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +x_0=1000 +y_0=2000 "
                "+datum=NAD83",
                ALBERS_EQUAL_AREA,
                [](const meta_projection &p) {
                  EXPECT_EQ(p.param.albers.std_parallel1, 29.5);
                  EXPECT_EQ(p.param.albers.std_parallel2, 45.5);
                  EXPECT_EQ(p.param.albers.orig_latitude, 23.0);
                  EXPECT_EQ(p.param.albers.center_meridian, -96.0);
                  EXPECT_EQ(p.param.albers.false_easting, 1000.0);
                  EXPECT_EQ(p.param.albers.false_northing, 2000.0);
                  EXPECT_EQ(p.datum, NAD83_DATUM);
                }},
               {"+proj=lcc +lat_1=33 +lat_2=45 +lat_0=39 +lon_0=-96 +x_0=500 +y_0=700 +datum=WGS84",
                LAMBERT_CONFORMAL_CONIC,
                [](const meta_projection &p) {
                  EXPECT_EQ(p.param.lamcc.plat1, 33.0);
                  EXPECT_EQ(p.param.lamcc.plat2, 45.0);
                  EXPECT_EQ(p.param.lamcc.lat0, 39.0);
                  EXPECT_EQ(p.param.lamcc.lon0, -96.0);
                  EXPECT_EQ(p.param.lamcc.false_easting, 500.0);
                  EXPECT_EQ(p.param.lamcc.false_northing, 700.0);
                }},
               {"+proj=laea +lat_0=45 +lon_0=-100 +x_0=10 +y_0=20 +datum=WGS84",
                LAMBERT_AZIMUTHAL_EQUAL_AREA,
                [](const meta_projection &p) {
                  EXPECT_EQ(p.param.lamaz.center_lat, 45.0);
                  EXPECT_EQ(p.param.lamaz.center_lon, -100.0);
                  EXPECT_EQ(p.param.lamaz.false_easting, 10.0);
                  EXPECT_EQ(p.param.lamaz.false_northing, 20.0);
                }},
               {"EPSG:4326", LAT_LONG_PSEUDO_PROJECTION, [](const meta_projection &p) {
                  // GDAL writes no projection info for lat/long: the axes come from
                  // the datum.
                  EXPECT_DOUBLE_EQ(p.re_major, 6378137.0);
                  EXPECT_NEAR(p.re_minor, 6356752.314, 1e-3);
                }}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.srs);
    bool latlon = c.type == LAT_LONG_PSEUDO_PROJECTION;
    // The corners give round pixel sizes: 3000 m over 10 samples and 2400 m over 8 lines are both
    // 300 m, and 0.1 and 0.08 degrees give 0.01 degrees.
    double ulx = latlon ? 10.5 : 400000.5, uly = latlon ? 45.25 : 4000000.0;
    double lrx = latlon ? 10.6 : 403000.5, lry = latlon ? 45.17 : 3997600.0;
    std::string bin = dir.file("g" + std::to_string(n++) + ".bin");
    char ullr[256];
    std::snprintf(ullr, sizeof ullr, "%.10g %.10g %.10g %.10g", ulx, uly, lrx, lry);
    run("gdal_create -q -of ENVI -outsize 10 8 -bands 2 -ot Int16 -a_srs '" + std::string(c.srs) +
        "' -a_ullr " + ullr + " '" + bin + "' 2>&1");
    // The four characters of ".bin" are replaced, since GDAL names the header after the data
    // file's stem.
    std::string hdr = bin.substr(0, bin.size() - 4) + ".hdr";
    ASSERT_TRUE(fs::exists(hdr));

    Envi e(read_envi(hdr.c_str()));
    ASSERT_TRUE(e);
    Meta m(envi2meta(e.get()));
    const meta_general &g = *m->general;
    EXPECT_EQ(g.sample_count, 10);
    EXPECT_EQ(g.line_count, 8);
    EXPECT_EQ(g.band_count, 2);
    EXPECT_EQ(g.data_type, INTEGER16);
    EXPECT_STREQ(g.bands, "Band 1,Band 2");
    EXPECT_EQ(std::string(g.basename), bin); // GDAL describes the data file by its path
    EXPECT_STREQ(g.sensor, META_UNSET_STRING);
    ASSERT_TRUE(m->projection);
    const meta_projection &p = *m->projection;
    EXPECT_EQ(p.type, c.type);
    EXPECT_DOUBLE_EQ(p.startX, ulx);
    EXPECT_DOUBLE_EQ(p.startY, uly);
    EXPECT_NEAR(p.perX, (lrx - ulx) / 10, 1e-12);
    // The corner runs downwards, so this is -2400 / 8 = -300 for the projected rows. The header
    // holds a positive size, and the translation has to supply the sign.
    EXPECT_NEAR(p.perY, (lry - uly) / 8, 1e-12);
    EXPECT_LT(p.perY, 0);
    c.check(p);

    // The centre agrees with what GDAL computes for the same point.
    char point[128];
    // The middle of the outer corners, for example 401500.5 and 3998800 for the projected rows,
    // which is also the centre of the 10 x 8 grid.
    std::snprintf(point, sizeof point, "%.10f %.10f", (ulx + lrx) / 2, (uly + lry) / 2);
    std::istringstream out(run("echo " + std::string(point) + " | gdaltransform -s_srs '" +
                               std::string(c.srs) + "' -t_srs '+proj=longlat +datum=WGS84' 2>&1"));
    out.imbue(std::locale::classic());
    // If the tool prints no numbers, lat keeps its NaN and the comparison below fails, as NaN is
    // near nothing. The height that gdaltransform prints third is left unread.
    double lon = NAN, lat = NAN;
    out >> lon >> lat;
    EXPECT_NEAR(g.center_longitude, lon, 1e-6);
    EXPECT_NEAR(g.center_latitude, lat, 1e-6);
  }
}

// Write, read and translate back: the UTM fields survive.
TEST(EnviHeader, UtmRoundTrip) {
  TempDir dir;
  for (const auto &c : {kCases[0], kCases[1]}) {
    SCOPED_TRACE(c.name);
    Meta m = make_record(c, 100, 50);
    std::string hdr = dir.file("rt.hdr");
    write_header_for(m.get(), hdr);
    Envi e(read_envi(hdr.c_str()));
    // The record's start is the outer corner of the first pixel, which ENVI calls 1, 1, so startX
    // and startY can be written without a shift.
    EXPECT_EQ(e->ref_pixel_x, 1);
    EXPECT_EQ(e->ref_pixel_y, 1);
    EXPECT_STREQ(e->datum, "WGS-84");
    EXPECT_STREQ(e->sensor_type, "ERS-2");
    EXPECT_EQ(e->byte_order, 1);
    EXPECT_STREQ(e->band_name, "HH");
    Meta back(envi2meta(e.get()));
    const meta_projection &p = *back->projection;
    EXPECT_EQ(p.param.utm.zone, m->projection->param.utm.zone);
    EXPECT_EQ(p.hem, c.hem);
    EXPECT_EQ(p.datum, WGS84_DATUM);
    // Exact comparison is possible because the starts, 400000.5 and 300000.25, survive being
    // written with three decimals and are exact in binary.
    EXPECT_EQ(p.startX, c.startX);
    EXPECT_EQ(p.startY, c.startY);
    EXPECT_EQ(p.perX, c.perX);
    EXPECT_EQ(p.perY, c.perY);
    // The false northing is rebuilt from the hemisphere, so a lost or wrong hemisphere would show
    // here as well as in hem.
    EXPECT_EQ(p.param.utm.false_northing, c.hem == 'S' ? 10000000.0 : 0.0);
    EXPECT_EQ(back->general->x_pixel_size, c.perX);
    EXPECT_EQ(back->general->sample_count, 100);
    EXPECT_EQ(back->general->line_count, 50);
  }
}

TEST(EnviHeader, ReaderEdgeCases) {
  TempDir dir;
  std::string hdr = dir.file("edge.hdr");

  // Description on the following line keeps its leading blanks; band names
  // lose the blank and the brace.
  write_text(hdr, "ENVI\r\ndescription = {\r\n  Some text} trailing\r\nsamples = 7\r\n"
                  "band names = {\r\n HH,HV}\r\nlines   = 3\r\nbands   = 2\r\ndata type = 2\r\n");
  {
    // The text after the closing brace is dropped with it, and the CRLF line ends leave no trace
    // in the strings. The lines key follows the band names, so reading it shows that the list
    // ended where it should.
    Envi e(read_envi(hdr.c_str()));
    EXPECT_STREQ(e->description, "  Some text");
    EXPECT_EQ(e->samples, 7);
    EXPECT_EQ(e->lines, 3);
    EXPECT_EQ(e->bands, 2);
    EXPECT_STREQ(e->band_name, "HH,HV");
    // These are the values of a header without map info. The projection name is what leads
    // envi2meta to leave the record without a projection block; the hemisphere still reads as
    // South.
    EXPECT_STREQ(e->projection, "not map projected");
    EXPECT_STREQ(e->hemisphere, "South");
    Meta m(envi2meta(e.get()));
    EXPECT_EQ(m->projection, nullptr);
    EXPECT_STREQ(m->general->bands, "HH,HV");
  }

  // Same-line description and band names do not swallow the next line.
  write_text(hdr, "ENVI\ndescription = {One line}\nsamples = 9\n"
                  "band names = {A, B}\nlines = 4\n");
  {
    Envi e(read_envi(hdr.c_str()));
    EXPECT_STREQ(e->description, "One line");
    EXPECT_EQ(e->samples, 9);
    // The blank after the comma is inside the list and stays, unlike the one after the line break
    // in the header above.
    EXPECT_STREQ(e->band_name, "A, B");
    EXPECT_EQ(e->lines, 4);
  }

  // Overlong tokens and descriptions are cut to their fields.
  std::string huge(5000, 'x');
  write_text(hdr, "ENVI\ndescription = {\n" + huge + "}\ninterleave = " + huge +
                      "\nsensor type = " + huge + "\nwavelength units = " + huge +
                      "\nmap info = {UTM, 1, 1, 1.0, 2.0, 3.0, 4.0, 5, " + huge + ", " + huge +
                      "}\nband names = {\n" + huge + "}\n");
  {
    Envi e(read_envi(hdr.c_str()));
    // One place in each fixed field goes to the terminating zero, so a length of sizeof - 1 means
    // that the field was filled and still ended properly.
    EXPECT_EQ(std::strlen(e->description), sizeof e->description - 1);
    EXPECT_EQ(std::strlen(e->interleave), sizeof e->interleave - 1);
    EXPECT_EQ(std::strlen(e->sensor_type), sizeof e->sensor_type - 1);
    EXPECT_EQ(std::strlen(e->wavelength_units), sizeof e->wavelength_units - 1);
    EXPECT_EQ(std::strlen(e->hemisphere), sizeof e->hemisphere - 1);
    EXPECT_EQ(std::strlen(e->datum), sizeof e->datum - 1);
    // Band names are held in allocated memory and not in a fixed field, so the 5000 characters
    // come through whole.
    EXPECT_EQ(std::strlen(e->band_name), huge.size());
    // The zone stands before the overlong elements in the map info, so cutting those must not
    // disturb it.
    EXPECT_EQ(e->projection_zone, 5);
  }

  // A reference pixel with a decimal point is read whole: the whole pixel
  // is kept and the coordinates move by the fraction.
  write_text(hdr, "ENVI\nmap info = {UTM, 1.5, 1, 10.0, 20.0, 3.0, 4.0, 5, North, WGS-84}\n");
  {
    Envi e(read_envi(hdr.c_str()));
    EXPECT_EQ(e->ref_pixel_x, 1);
    EXPECT_EQ(e->ref_pixel_y, 1);
    // The fraction 0.5 is taken out of the reference pixel and the easting moves left by half of
    // the 3.0 pixel size: 10.0 - 1.5 = 8.5.
    EXPECT_EQ(e->pixel_easting, 8.5);
    EXPECT_EQ(e->projection_zone, 5);
    EXPECT_STREQ(e->hemisphere, "North");
  }
}

// A UTM zone outside 1..60 is no zone: it is left unset, with no central
// meridian (the lowest integer once overflowed its arithmetic).
TEST(EnviHeader, UtmZoneOutsideOneToSixtyIsUnset) {
  TempDir dir;
  std::string hdr = dir.file("zone.hdr");
  // The first two lie directly outside the range on either side; the third is the lowest 32-bit
  // integer.
  for (const char *zone : {"0", "61", "-2147483648"}) {
    SCOPED_TRACE(zone);
    write_text(hdr, std::string("ENVI\nsamples = 2\nlines = 2\nbands = 1\ndata type = 4\n"
                                "map info = {UTM, 1, 1, 10.0, 20.0, 3.0, 4.0, ") +
                        zone + ", North, WGS-84}\n");
    Envi e(read_envi(hdr.c_str()));
    EXPECT_EQ(e->projection_zone, META_UNSET_INT);
    Meta m(envi2meta(e.get()));
    ASSERT_NE(m->projection, nullptr);
    EXPECT_EQ(m->projection->param.utm.zone, META_UNSET_INT);
    // Tested with isnan because NaN is unequal to itself, so a comparison for equality would fail.
    EXPECT_TRUE(std::isnan(m->projection->param.utm.lon0));
  }
}

TEST(EnviHeader, DecimalReferencePixels) {
  // ENVI writes the reference pixel as "1.000"; "1.5, 1.5" names the centre
  // of the first pixel, so the grid's outer corner lies half a pixel up-left.
  TempDir dir;
  std::string hdr = dir.file("ref.hdr");
  struct Case {
    const char *ref;
    double startX, startY;
  };
  // The record wants the corner of pixel 1, 1. For "1.5, 1.5" that is 500000 - 0.5 x 30 = 499985
  // and 4990000 + 15 = 4990015; for "2, 3" it is one pixel left and two up, 499970 and 4990060.
  const Case cases[] = {{"1.000, 1.000", 500000.0, 4990000.0},
                        {"1.5, 1.5", 499985.0, 4990015.0},
                        {"2, 3", 499970.0, 4990060.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ref);
    write_text(hdr, std::string("ENVI\nsamples = 2\nlines = 2\nbands = 1\ndata type = 4\n"
                                "map info = {UTM, ") +
                        c.ref + ", 500000.0, 4990000.0, 30.0, 30.0, 33, North, WGS-84}\n");
    Envi e(read_envi(hdr.c_str()));
    EXPECT_EQ(e->projection_zone, 33);
    Meta m(envi2meta(e.get()));
    ASSERT_NE(m->projection, nullptr);
    EXPECT_EQ(m->projection->param.utm.zone, 33);
    // The y shift has the opposite sign to the x shift, because line numbers grow downwards while
    // northings grow upwards.
    EXPECT_DOUBLE_EQ(m->projection->startX, c.startX);
    EXPECT_DOUBLE_EQ(m->projection->startY, c.startY);
  }
}

TEST(EnviHeader, StringElements) {
  // Elements count from 1 and lose their leading blanks but keep trailing ones. The closing brace
  // ends the list, so z after it is not found, and a number past the end gives an empty string.
  // Number 0 gives the first element with its blank.
  struct {
    const char *list;
    int n;
    const char *expected;
  } cases[] = {{" a, b ,c}", 1, "a"}, {" a, b ,c}", 2, "b "}, {" a, b ,c}", 3, "c"},
               {" a, b ,c}", 4, ""},  {" a, b}, z", 3, ""},   {" a, b", 0, " a"}};
  for (auto c : cases) {
    char *e = get_str_element(c.list, c.n);
    EXPECT_STREQ(e, c.expected) << c.list << " " << c.n;
    // The element is a fresh allocation even when it is empty, and the caller releases it.
    FREE(e);
  }
}

TEST(EnviHeader, ProjectionsWithoutEnviForm) {
  TempDir dir;
  ProjCase c = kCases[0];
  Meta m = make_record(c, 4, 4);
  m->projection->type = EQUI_RECTANGULAR;
  // The parameters are replaced together with the type, since those from the UTM row would have no
  // meaning for this projection.
  m->projection->param.eqr = {10.0, 20.0, 0.0, 0.0};
  envi_header *e = meta_to_envi_hdr(m.get());
  EXPECT_STREQ(e->projection, "Equi Rectangualr");
  write_envi_header(dir.file("eqr.hdr").c_str(), "", m.get(), e);
  FREE(e);
  std::string text = read_text(dir.file("eqr.hdr"));
  // The header is still written for such a record, but without either map line, so a reader sees
  // an image with no georeferencing.
  EXPECT_EQ(text.find("map info"), std::string::npos);
  EXPECT_EQ(text.find("projection info"), std::string::npos);

  // The same record is reused with just its type changed; types without an ENVI name get the
  // placeholder instead of ending the process.
  for (projection_type_t t : {MERCATOR, UNKNOWN_PROJECTION, SINUSOIDAL}) {
    m->projection->type = t;
    envi_header *h = meta_to_envi_hdr(m.get());
    EXPECT_STREQ(h->projection, "???");
    // Releases the structure alone, since its band names belong to m, which is used again in the
    // next round.
    FREE(h);
  }
}

TEST(EnviHeader, WriterLayoutAndLocale) {
  TempDir dir;
  Meta m = make_record(kCases[2], 10, 8); // polar stereographic, false origin (5, 7)
  m->sar = meta_sar_init();
  m->sar->wavelength = 0.0566;
  std::string hdr = dir.file("ps.hdr");
  write_header_for(m.get(), hdr);
  std::string text = read_text(hdr);
  // A find from the end limited to position 0 tests the beginning of the text. The comparison
  // stops at the opening parenthesis, so what follows it in the description is free to vary.
  EXPECT_EQ(text.rfind("ENVI\ndescription = {\n  Generated by meta_to_envi_hdr (", 0), 0u);
  EXPECT_NE(text.find("samples = 10\nlines   = 8\nbands   = 1\nheader offset = 0\n"
                      "file type = ENVI Standard\ndata type = 4\ninterleave = bsq\n"
                      "sensor type = ERS-2\nbyte order = 1\n"),
            std::string::npos);
  // Both pixel sizes are positive although the row has perY = -100: ENVI gives magnitudes, and the
  // direction of the lines is implied.
  EXPECT_NE(text.find("map info = {Polar Stereographic, 1, 1, -1200000.000, 800000.000, "
                      "100.000, 100.000, WGS-84}\n"),
            std::string::npos);
  // Lengths have three decimals and angles four. After the axes come the latitude of true scale,
  // the longitude and the false origin 5, 7, so a change of order would be caught here.
  EXPECT_NE(text.find("projection info = {31, 6378137.000, 6356752.314, -71.0000, 0.0000, "
                      "5.000, 7.000, WGS-84, Polar Stereographic}\n"),
            std::string::npos);
  EXPECT_NE(text.find("wavelength units = meters\nband names = {\n HH}\n"), std::string::npos);
}

TEST(EnviHeader, MetaWriteDumpsHeaderBesideMeta) {
  TempDir dir;
  Meta m = make_record(kCases[0], 10, 8);
  // This switch is global to the process and is set back to 0 below, so that other tests'
  // meta_write calls leave no headers behind.
  dump_envi_header = 1;
  // The image name gives the stem for both outputs, scene.meta and scene.hdr.
  meta_write(m.get(), dir.file("scene.img").c_str());
  EXPECT_TRUE(fs::exists(dir.file("scene.meta")));
  ASSERT_TRUE(fs::exists(dir.file("scene.hdr")));
  EXPECT_NE(read_text(dir.file("scene.hdr")).find("map info = {UTM"), std::string::npos);

  // A type without an ENVI code must not end the process here, unlike in meta_to_envi_hdr: the
  // metadata file is still written, and the header is skipped with a message.
  m->general->data_type = COMPLEX_REAL64;
  testing::internal::CaptureStdout();
  meta_write(m.get(), dir.file("cplx.img").c_str());
  std::string out = testing::internal::GetCapturedStdout();
  dump_envi_header = 0;
  EXPECT_NE(out.find("Not dumping ENVI header for this data type.\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir.file("cplx.meta")));
  EXPECT_FALSE(fs::exists(dir.file("cplx.hdr")));
}

TEST(EnviHeaderDeathTest, FatalPaths) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  envi_header e{};
  e.data_type = 12;
  std::snprintf(e.projection, sizeof e.projection, "not map projected");
  EXPECT_EXIT(envi2meta(&e), testing::ExitedWithCode(1), "ERROR: Unsupported data type");
  // The type is made valid again so that the next refusal can come from the projection name and
  // not from the data type check.
  e.data_type = 4;
  std::snprintf(e.projection, sizeof e.projection, "Mercator");
  EXPECT_EXIT(envi2meta(&e), testing::ExitedWithCode(1), "ERROR: Unsupported projection type");

  std::string hdr = dir.file("bad.hdr");
  write_text(hdr, "ENVI\nprojection info = {16, 6378137.0, 6356752.3, 0, 0, WGS-84}\n");
  // The projection number is already refused while reading, before there is a header to translate.
  EXPECT_EXIT(read_envi(hdr.c_str()), testing::ExitedWithCode(1),
              "ERROR: unsupported map projection");

  Meta m = make_record(kCases[0], 2, 2);
  // The record is sound apart from this type, so the exit can be put down to the missing type
  // code.
  m->general->data_type = COMPLEX_INTEGER16;
  EXPECT_EXIT(meta_to_envi_hdr(m.get()), testing::ExitedWithCode(1),
              "ERROR: Unsupported data type");

  // A header that cannot be written completely is a write error, not a
  // silently cut file.
  if (fs::exists("/dev/full")) {
    // Set back to a type that has a code; otherwise the translation would end with code 1 before
    // anything was written.
    m->general->data_type = REAL32;
    // This device opens normally and then fails writes as if the disk were full. The empty pattern
    // accepts whatever is printed, so the exit code 206 is what tells a write error from other
    // failures.
    EXPECT_EXIT(write_header_for(m.get(), "/dev/full"), testing::ExitedWithCode(206), "");
  }
}

TEST(EnviHeader, CompactKeysAndStrayLines) {
  TempDir dir;
  std::string hdr = dir.file("compact.hdr");
  write_text(hdr, "ENVI\nsamples=12\nlines =5\nstray lines text\nbands= 3\n"
                  "data type=4\nbyte order=0\nmap info={UTM,1,1,10.5,20.5,2,2,7,South,WGS-84}\n");
  Envi e(read_envi(hdr.c_str()));
  // No blanks around the equals sign, or on one side of it, makes no difference to the keys or to
  // the comma-separated map elements.
  EXPECT_EQ(e->samples, 12);
  // The stray text contains the word "lines" after its first word and must not replace the 5 read
  // just before it.
  EXPECT_EQ(e->lines, 5);
  EXPECT_EQ(e->bands, 3);
  EXPECT_EQ(e->data_type, 4);
  EXPECT_EQ(e->byte_order, 0);
  EXPECT_STREQ(e->projection, "UTM");
  EXPECT_EQ(e->projection_zone, 7);
  EXPECT_EQ(e->pixel_easting, 10.5);
  EXPECT_STREQ(e->hemisphere, "South");
  EXPECT_STREQ(e->datum, "WGS-84");
}

namespace {

// A 10 x 8 header with the given map lines, beside a zero-filled data file
// that GDAL can open; returns the header's name.
std::string write_map_header(const TempDir &dir, const std::string &name,
                             const std::string &map_lines) {
  const std::string bin = dir.file(name + ".bin");
  // Data type 2 takes 2 bytes a pixel, so 10 x 8 pixels are 160 bytes.
  std::ofstream(bin, std::ios::binary) << std::string(10 * 8 * 2, '\0');
  const std::string hdr = dir.file(name + ".hdr");
  write_text(hdr, "ENVI\nsamples = 10\nlines = 8\nbands = 1\nheader offset = 0\n"
                  "file type = ENVI Standard\ndata type = 2\ninterleave = bsq\nbyte order = 0\n" +
                      map_lines);
  return hdr;
}

} // namespace

// Hand-written map information as users' headers carry it: blanks around
// the elements, named elements after them, a datum left out. The centre
// lands where GDAL places it (1e-6 degrees: 0.1 m). Where the header names
// no datum but has the Clarke 1866 axes (or is UTM without axes, which GDAL
// also reads as North America 1927), it is North America 1927, shifted to
// WGS 84 by PROJ's best operation as cs2cs applies it (GDAL, without the
// shift grid, takes no shift at all).
TEST(EnviHeader, HandWrittenMapInfoReadsWhereGdalPlacesIt) {
  TempDir dir;
  // The last member chooses the judge: null means that GDAL places the centre from the files, and
  // a definition means that cs2cs does, with the datum shift included.
  struct Row {
    const char *name;
    std::string map_lines;
    projection_type_t type;
    datum_type_t datum;
    const char *clarke_1866_definition; // NAD27 rows: the projection on Clarke 1866
  };
  // The rows without a datum are settled by their axes: those of GRS 1980 give WGS 84, those of
  // Clarke 1866 give North America 1927. The UTM row lacks even the axes, so its datum follows
  // from the projection alone.
  const std::vector<Row> rows = {
      {"utm_blanks",
       "map info = {UTM , 1, 1, 500000.0, 5000000.0, 30.0, 30.0, 33, North , WGS-84 , "
       "units=Meters, rotation=0.0}\n",
       UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, nullptr},
      {"utm_south_blanks",
       "map info = {UTM, 1.5, 1.5, 300015.0, 7000015.0, 30.0, 30.0, 20, South ,WGS-84}\n",
       UNIVERSAL_TRANSVERSE_MERCATOR, WGS84_DATUM, nullptr},
      {"lambert_blanks",
       "map info = {Lambert Conformal Conic, 1, 1, 100000, 1500000, 30, 30, WGS-84 }\n"
       "projection info = {4, 6378137.0, 6356752.314245179, 39, -96, 0, 0, 33, 45, WGS-84 , "
       "Lambert Conformal Conic}\n",
       LAMBERT_CONFORMAL_CONIC, WGS84_DATUM, nullptr},
      {"albers_unnamed_datum_grs_1980",
       "map info = {Albers Conical Equal Area, 1, 1, 100000, 1500000, 30, 30, units=Meters}\n"
       "projection info = {9, 6378137.0, 6356752.314140356, 23, -96, 0, 0, 29.5, 45.5}\n",
       ALBERS_EQUAL_AREA, WGS84_DATUM, nullptr},
      {"albers_unnamed_datum_clarke_1866",
       "map info = {Albers Conical Equal Area, 1, 1, 100000, 1500000, 30, 30}\n"
       "projection info = {9, 6378206.4, 6356583.8, 23, -96, 0, 0, 29.5, 45.5, Albers Conical "
       "Equal Area}\n",
       ALBERS_EQUAL_AREA, NAD27_DATUM,
       "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +x_0=0 +y_0=0 +ellps=clrk66"},
      {"utm_without_datum", "map info = {UTM, 1, 1, 500000.0, 4000000.0, 30.0, 30.0, 15, North}\n",
       UNIVERSAL_TRANSVERSE_MERCATOR, NAD27_DATUM, "+proj=utm +zone=15 +ellps=clrk66"},
  };
  // A setting shared by the whole process, so it is put back to 0 after the loop.
  quietflag = 2;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string hdr = write_map_header(dir, row.name, row.map_lines);
    Envi e(read_envi(hdr.c_str()));
    ASSERT_TRUE(e);
    Meta m(envi2meta(e.get()));
    ASSERT_TRUE(m->projection);
    const meta_projection &p = *m->projection;
    EXPECT_EQ(p.type, row.type);
    EXPECT_EQ(p.datum, row.datum);
    std::string command;
    if (row.clarke_1866_definition) {
      char centre[128];
      // Five samples and four lines from the corner are the middle of the 10 x 8 grid. For the UTM
      // row that is 500150 and 3999880.
      std::snprintf(centre, sizeof centre, "%.6f %.6f", p.startX + 5 * p.perX,
                    p.startY + 4 * p.perY);
      // The first cs2cs only undoes the projection, as both sides are on Clarke 1866. The second
      // applies the datum shift; EPSG:4267 and EPSG:4326 take latitude first, so awk swaps the
      // columns before it and back again after it.
      command = std::string("echo ") + centre + " | cs2cs -f %.10f " + row.clarke_1866_definition +
                " +to +proj=latlong +ellps=clrk66 | awk '{print $2, $1}' | cs2cs -f %.10f "
                "EPSG:4267 EPSG:4326 | awk '{print $2, $1}'";
    } else {
      const std::string bin = hdr.substr(0, hdr.size() - 4) + ".bin";
      // With a file instead of a source system, gdaltransform takes pixel and line, so 5 4 is the
      // same centre and the header's own georeferencing is put to the test.
      command = "echo 5 4 | gdaltransform -t_srs '+proj=longlat +datum=WGS84' '" + bin + "' 2>&1";
    }
    std::istringstream out(run(command));
    out.imbue(std::locale::classic());
    double lon = NAN, lat = NAN;
    out >> lon >> lat;
    EXPECT_NEAR(m->general->center_longitude, lon, 1e-6);
    EXPECT_NEAR(m->general->center_latitude, lat, 1e-6);
  }
  quietflag = 0;
}

// What the record cannot hold is refused, naming the header and the cause.
TEST(EnviHeaderDeathTest, MapInfoTheRecordCannotHold) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  struct Row {
    const char *name;
    std::string map_lines;
    const char *message;
  };
  // The messages are regular expressions, so literal parentheses are escaped. The feet row
  // describes a 30 m grid, as 98.4252 feet are 30 m; taken as metres, it would be placed far off
  // without any sign of error.
  const std::vector<Row> rows = {
      {"rotated",
       "map info = {UTM, 1, 1, 500000.0, 5000000.0, 30.0, 30.0, 33, North, WGS-84, "
       "units=Meters, rotation=30.00000}\n",
       "rotated.hdr:\nits map grid is rotated \\(rotation=30.00000 in the map info\\)"},
      {"feet",
       "map info = {UTM, 1, 1, 1640420, 16404200, 98.4252, 98.4252, 33, North, WGS-84, "
       "units=Feet}\n",
       "feet.hdr:\nits map info gives the map units as \"Feet\"; only meters are supported"},
      {"osgb",
       "map info = {Lambert Conformal Conic, 1, 1, 100000, 1500000, 30, 30, Ordnance Survey "
       "of Great Britain '36}\nprojection info = {4, 6377563.396, 6356256.909, 49, -2, 0, 0, "
       "50, 55, Lambert Conformal Conic}\n",
       // The header record keeps 31 characters of a datum name.
       "its datum, \"Ordnance Survey of Great Britai\", is not one the metadata can hold"},
      {"bessel_axes_without_datum",
       "map info = {Albers Conical Equal Area, 1, 1, 100000, 1500000, 30, 30}\n"
       "projection info = {9, 6377397.155, 6356078.963, 23, -96, 0, 0, 29.5, 45.5}\n",
       "it names no datum, and its ellipsoid \\(semi-axes 6377397.155 and 6356078.963 m\\)"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string hdr = write_map_header(dir, row.name, row.map_lines);
    // Reading and translating both run in the child, so a row passes whichever of the two refuses
    // it. If neither does, the child does not exit with code 1 and the test fails.
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          envi_header *e = read_envi(hdr.c_str());
          meta_free(envi2meta(e));
        },
        testing::ExitedWithCode(1), row.message);
  }
}
