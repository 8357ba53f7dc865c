// GeoTIFFs made by GDAL (gdal_translate from a small synthetic field) import
// to the sizes, sample type, georeferencing, projection parameters, corners
// and values that GDAL itself reads from them.

#include "geotiff_fixture.h"

#include "geotiff_import.h"
#include "qor_meta.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qor_test::tool;

namespace {

// Compares the importer's reading of a GeoTIFF with GDAL's own reading of the same file. Each row
// of a table has gdal_translate write a small raster, which is then imported, and the resulting
// ".meta" and ".img" are checked for size, projection, corners and samples. The row itself
// supplies only the projection type, sample type, prime meridian and nominal pixel size to expect;
// the other expected values are mostly asked of GDAL after the file is written. A separate test at
// the end reads one record directly and measures its corner errors in metres. The global quietflag
// is raised around the work and put back to 0.
struct Case {
  const char *name;
  const char *srs;
  // Given in the map unit of srs, so metres, US survey feet or degrees depending on the row. Rows
  // of the image run south from uly.
  double ulx, uly, pixel; // upper-left corner and pixel size (x and y)
  const char *type;       // GDAL data type
  int bands;
  // Passed to gdal_translate as they stand, so a flag and its value are two strings. Flags other
  // than -co work too, as the point-registered row does with -mo.
  std::vector<std::string> options; // creation options
  // Besides being compared, this steers the test: it decides whether the units must be metres,
  // whether the meridian is added to startX and whether the sphere is checked.
  projection_type_t expected_type;
  // Not always the type of the same width: UInt16 rows expect INTEGER32, because values above
  // 32767 do not fit a signed 16-bit sample. It also sets the expected size of the ".img" file.
  data_type_t expected_data_type;
  // In degrees, added to longitudes GDAL reports from the file's own meridian. Rows on Greenwich
  // leave it out.
  double prime_meridian = 0.0; // Greenwich longitude of the system's prime meridian
};

const std::vector<Case> &cases() {
  // Built once, on the first call, and filled in the member order of Case. A new row becomes a new
  // test with no other change, provided its projection type has a case in expect_parameters.
  static const std::vector<Case> all = {
      {"utm_north_float_strips",
       "EPSG:32633",
       500000,
       5000000,
       30,
       "Float32",
       1,
       {"-co", "BLOCKYSIZE=5"},
       UNIVERSAL_TRANSVERSE_MERCATOR,
       REAL32},
      {"utm_south_int16_deflate_tiles",
       "EPSG:32733",
       400000,
       7000000,
       25,
       "Int16",
       1,
       {"-co", "TILED=YES", "-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16", "-co",
        "COMPRESS=DEFLATE"},
       UNIVERSAL_TRANSVERSE_MERCATOR,
       INTEGER16},
      {"polar_stereographic_uint16_tiles",
       "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +x_0=0 +y_0=0 +datum=WGS84",
       -100000,
       -2000000,
       1000,
       "UInt16",
       1,
       {"-co", "TILED=YES", "-co", "BLOCKXSIZE=32", "-co", "BLOCKYSIZE=16"},
       POLAR_STEREOGRAPHIC,
       INTEGER32},
      {"albers_byte_3band_band_interleaved",
       "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +x_0=0 +y_0=0 +datum=NAD83",
       100000,
       1500000,
       30,
       "Byte",
       3,
       {"-co", "INTERLEAVE=BAND", "-co", "BLOCKYSIZE=4"},
       ALBERS_EQUAL_AREA,
       QOR_BYTE},
      {"albers_byte_3band_pixel_interleaved_deflate",
       "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +x_0=0 +y_0=0 +datum=NAD83",
       100000,
       1500000,
       30,
       "Byte",
       3,
       {"-co", "INTERLEAVE=PIXEL", "-co", "COMPRESS=DEFLATE"},
       ALBERS_EQUAL_AREA,
       QOR_BYTE},
      // JPEG in YCbCr with 2 x 2 subsampling (the usual JPEG GeoTIFF), in
      // tiles and in strips of a size that ends inside the blocks: the RGB
      // samples GDAL decodes (JPEG loses only when it is written).
      {"utm_rgb_jpeg_ycbcr_tiles",
       "EPSG:32633",
       500000,
       5000000,
       30,
       "Byte",
       3,
       {"-co", "COMPRESS=JPEG", "-co", "PHOTOMETRIC=YCBCR", "-co", "TILED=YES", "-co",
        "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16"},
       UNIVERSAL_TRANSVERSE_MERCATOR,
       QOR_BYTE},
      {"utm_rgb_jpeg_ycbcr_strips",
       "EPSG:32633",
       500000,
       5000000,
       30,
       "Byte",
       3,
       {"-co", "COMPRESS=JPEG", "-co", "PHOTOMETRIC=YCBCR", "-co", "BLOCKYSIZE=16"},
       UNIVERSAL_TRANSVERSE_MERCATOR,
       QOR_BYTE},
      {"lambert_conformal_conic_float_deflate",
       "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=39 +lon_0=-96 +x_0=100000 +y_0=200000 +datum=WGS84",
       0,
       300000,
       100,
       "Float32",
       1,
       {"-co", "COMPRESS=DEFLATE", "-co", "PREDICTOR=3"},
       LAMBERT_CONFORMAL_CONIC,
       REAL32},
      {"lambert_conformal_conic_us_feet",
       "+proj=lcc +lat_1=34.03333333333333 +lat_2=35.46666666666667 +lat_0=33.5 +lon_0=-118 "
       "+x_0=2000000.0001016 +y_0=500000.0001016 +datum=NAD83 +units=us-ft",
       6400000,
       1900000,
       100,
       "Int16",
       1,
       {},
       LAMBERT_CONFORMAL_CONIC,
       INTEGER16},
      {"geographic_int16_dem",
       "EPSG:4326",
       10,
       50,
       0.001,
       "Int16",
       1,
       {},
       LAT_LONG_PSEUDO_PROJECTION,
       INTEGER16},
      {"geographic_point_registered",
       "EPSG:4326",
       -70,
       -10,
       0.01,
       "Float32",
       1,
       {"-mo", "AREA_OR_POINT=Point"},
       LAT_LONG_PSEUDO_PROJECTION,
       REAL32},
      {"mercator_float",
       "+proj=merc +lat_ts=30 +lon_0=10 +x_0=1000 +y_0=2000 +datum=WGS84",
       300000,
       4000000,
       200,
       "Float32",
       1,
       {},
       MERCATOR,
       REAL32},
      {"equirectangular_float",
       "+proj=eqc +lat_ts=20 +lat_0=0 +lon_0=5 +x_0=100 +y_0=200 +datum=WGS84",
       200000,
       3000000,
       200,
       "Float32",
       1,
       {},
       EQUI_RECTANGULAR,
       REAL32},
      {"sinusoidal_sphere_float",
       "+proj=sinu +lon_0=0 +R=6371007.181 +units=m",
       1000000,
       5000000,
       463.3127165,
       "Float32",
       1,
       {},
       SINUSOIDAL,
       REAL32},
      {"lambert_azimuthal_uint16",
       "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +datum=WGS84",
       4000000,
       3000000,
       100,
       "UInt16",
       1,
       {"-co", "TILED=YES", "-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16"},
       LAMBERT_AZIMUTHAL_EQUAL_AREA,
       INTEGER32},
      // Systems given by their EPSG code alone, as GDAL writes them.
      {"epsg_3413_polar_stereographic_north",
       "EPSG:3413",
       -100000,
       -2000000,
       1000,
       "Float32",
       1,
       {},
       POLAR_STEREOGRAPHIC,
       REAL32},
      {"epsg_3031_polar_stereographic_south",
       "EPSG:3031",
       -100000,
       1000000,
       1000,
       "Int16",
       1,
       {},
       POLAR_STEREOGRAPHIC,
       INTEGER16},
      {"epsg_5070_albers_nad83",
       "EPSG:5070",
       100000,
       1500000,
       30,
       "Byte",
       1,
       {},
       ALBERS_EQUAL_AREA,
       QOR_BYTE},
      {"epsg_3035_lambert_azimuthal_etrs89",
       "EPSG:3035",
       4000000,
       3000000,
       100,
       "Float32",
       1,
       {},
       LAMBERT_AZIMUTHAL_EQUAL_AREA,
       REAL32},
      {"epsg_2154_lambert_conformal_conic",
       "EPSG:2154",
       650000,
       6860000,
       50,
       "UInt16",
       1,
       {"-co", "TILED=YES", "-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16"},
       LAMBERT_CONFORMAL_CONIC,
       INTEGER32},
      // Longitudes counted from the Paris meridian, on a datum the record
      // holds: the block's longitudes are Greenwich ones.
      {"lambert_conformal_conic_paris_meridian",
       "+proj=lcc +lat_1=46.8 +lat_0=46.8 +lon_0=0 +k_0=0.99987742 +x_0=600000 +y_0=2200000 "
       "+pm=paris +datum=WGS84 +units=m",
       827000,
       2224000,
       50,
       "Float32",
       1,
       {},
       LAMBERT_CONFORMAL_CONIC,
       REAL32,
       2.33722917},
      {"geographic_paris_meridian",
       "+proj=longlat +pm=paris +datum=WGS84",
       0.5,
       47,
       0.01,
       "Float32",
       1,
       {},
       LAT_LONG_PSEUDO_PROJECTION,
       REAL32,
       2.33722917},
      {"epsg_2229_lambert_conformal_conic_us_feet",
       "EPSG:2229",
       6400000,
       1900000,
       100,
       "Int16",
       1,
       {},
       LAMBERT_CONFORMAL_CONIC,
       INTEGER16},
  };
  return all;
}

// Chosen sizes divide by none of the block sizes above, so the last blocks are partial: 37 columns
// in tiles of 16 leave 5, and 23 rows leave 7 in tiles of 16 or 3 in strips of 5 or 4. Unequal
// sides also expose a swap of width and height.
constexpr int kWidth = 37, kHeight = 23;

// A missing parameter is reported by name without stopping the test. The NAN returned then fails
// any EXPECT_NEAR it reaches, since no comparison with NaN holds.
double num(const std::map<std::string, std::string> &p, const std::string &key) {
  auto it = p.find(key);
  EXPECT_NE(it, p.end()) << "no +" << key;
  return it == p.end() ? NAN : std::strtod(it->second.c_str(), nullptr);
}

// Metres per unit of the PROJ parameters' linear unit.
double proj4_unit(const std::map<std::string, std::string> &p) {
  // Only US survey feet are converted; a missing or different unit counts as 1, which also suits
  // degrees. For example, 6400000 ft becomes 6400000 * 1200 / 3937, about 1950723.9 m.
  auto it = p.find("units");
  if (it != p.end() && it->second == "us-ft")
    return 1200.0 / 3937.0;
  return 1.0;
}

// Checks the members of the block that belong to mp.type against GDAL's PROJ string. The caller's
// check of the type does not stop the test, so a wrong type arrives here and is judged by its own
// case, adding further failures.
void expect_parameters(const meta_projection &mp, const std::map<std::string, std::string> &p,
                       double feet, double pm) {
  // Degrees and metres: 1e-9 degrees is about 0.1 mm on the ground.
  constexpr double kAngle = 1e-9, kMetre = 1e-6;
  switch (mp.type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    EXPECT_EQ(mp.param.utm.zone, static_cast<int>(num(p, "zone")));
    // In a PROJ string "+south" is a flag without a value, so its presence alone decides the
    // hemisphere and the 10000000 m false northing.
    EXPECT_EQ(mp.hem, p.count("south") ? 'S' : 'N');
    EXPECT_DOUBLE_EQ(mp.param.utm.false_northing, p.count("south") ? 10000000.0 : 0.0);
    break;
  case POLAR_STEREOGRAPHIC:
    // The latitude kept is that of true scale, lat_ts. lat_0 is the pole itself, so only its sign
    // is used, two lines down.
    EXPECT_NEAR(mp.param.ps.slat, num(p, "lat_ts"), kAngle);
    EXPECT_NEAR(mp.param.ps.slon, num(p, "lon_0"), kAngle);
    EXPECT_EQ(mp.param.ps.is_north_pole, num(p, "lat_0") > 0 ? 1 : 0);
    EXPECT_NEAR(mp.param.ps.false_easting, num(p, "x_0"), kMetre);
    EXPECT_NEAR(mp.param.ps.false_northing, num(p, "y_0"), kMetre);
    break;
  case ALBERS_EQUAL_AREA:
    EXPECT_NEAR(mp.param.albers.std_parallel1, num(p, "lat_1"), kAngle);
    EXPECT_NEAR(mp.param.albers.std_parallel2, num(p, "lat_2"), kAngle);
    EXPECT_NEAR(mp.param.albers.orig_latitude, num(p, "lat_0"), kAngle);
    EXPECT_NEAR(mp.param.albers.center_meridian, num(p, "lon_0"), kAngle);
    EXPECT_NEAR(mp.param.albers.false_easting, num(p, "x_0"), kMetre);
    EXPECT_NEAR(mp.param.albers.false_northing, num(p, "y_0"), kMetre);
    break;
  case LAMBERT_CONFORMAL_CONIC:
    // One standard parallel (the one-parallel form) stands for both; with a
    // scale other than 1 there, the block holds the two parallels of scale
    // 1 instead (the corners below judge them).
    if (!p.count("k_0") || num(p, "k_0") == 1.0) {
      // Reached when the scale is 1 or not given. The Paris row has 0.99987742 and skips both
      // checks.
      EXPECT_NEAR(mp.param.lamcc.plat1, num(p, "lat_1"), kAngle);
      EXPECT_NEAR(mp.param.lamcc.plat2, num(p, p.count("lat_2") ? "lat_2" : "lat_1"), kAngle);
    }
    EXPECT_NEAR(mp.param.lamcc.lat0, num(p, "lat_0"), kAngle);
    // PROJ counts lon_0 from the file's meridian, the block from Greenwich: the Paris row gives 0
    // + 2.33722917. No other case adds pm, so a row with a meridian on another projection needs
    // the same sum in its case.
    EXPECT_NEAR(mp.param.lamcc.lon0, num(p, "lon_0") + pm, kAngle);
    // Lengths in the block are metres whatever the file's unit, as PROJ
    // gives the false origin.
    (void)feet;
    // A millimetre instead of kMetre: the US-foot row has x_0 = 2000000.0001016, and a block
    // holding a plain 2000000 still passes.
    EXPECT_NEAR(mp.param.lamcc.false_easting, num(p, "x_0"), 1e-3);
    EXPECT_NEAR(mp.param.lamcc.false_northing, num(p, "y_0"), 1e-3);
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    EXPECT_NEAR(mp.param.lamaz.center_lat, num(p, "lat_0"), kAngle);
    EXPECT_NEAR(mp.param.lamaz.center_lon, num(p, "lon_0"), kAngle);
    EXPECT_NEAR(mp.param.lamaz.false_easting, num(p, "x_0"), kMetre);
    EXPECT_NEAR(mp.param.lamaz.false_northing, num(p, "y_0"), kMetre);
    break;
  case MERCATOR:
    EXPECT_NEAR(mp.param.mer.standard_parallel, num(p, "lat_ts"), kAngle);
    EXPECT_NEAR(mp.param.mer.central_meridian, num(p, "lon_0"), kAngle);
    EXPECT_NEAR(mp.param.mer.false_easting, num(p, "x_0"), kMetre);
    EXPECT_NEAR(mp.param.mer.false_northing, num(p, "y_0"), kMetre);
    break;
  case EQUI_RECTANGULAR:
    // orig_latitude is held against the latitude of true scale, not lat_0; in the equirectangular
    // row these are 20 and 0.
    EXPECT_NEAR(mp.param.eqr.orig_latitude, num(p, "lat_ts"), kAngle);
    EXPECT_NEAR(mp.param.eqr.central_meridian, num(p, "lon_0"), kAngle);
    EXPECT_NEAR(mp.param.eqr.false_easting, num(p, "x_0"), kMetre);
    EXPECT_NEAR(mp.param.eqr.false_northing, num(p, "y_0"), kMetre);
    break;
  case SINUSOIDAL:
    // The ".meta" text keeps no sphere: the record read from the file is
    // checked for it below.
    EXPECT_NEAR(mp.param.sin.longitude_center, num(p, "lon_0"), kAngle);
    EXPECT_EQ(mp.hem, 'N');
    break;
  case LAT_LONG_PSEUDO_PROJECTION:
    // A geographic system has no projection parameters to compare. The datum is fixed because the
    // geographic rows are all on WGS 84; a row on another datum would fail here.
    EXPECT_STREQ(mp.units, "degrees");
    EXPECT_EQ(mp.datum, WGS84_DATUM);
    break;
  default:
    // Makes a row with a projection type not handled above fail instead of passing with its
    // parameters unchecked.
    ADD_FAILURE() << "unexpected projection type " << mp.type;
  }
}

// Test names and failure messages name the case, not its bytes.
void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

class GdalGeotiff : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override { quietflag = 2; }
  // Runs after a failed ASSERT too, so the setting does not leak into later tests. It sets 0, not
  // whatever value was there before SetUp.
  void TearDown() override { quietflag = 0; }
};

// Most checks are EXPECTs, so one run shows every difference in a file. ASSERT is kept for the two
// conditions that later lines rely on: a record to dereference and enough reference values to
// index.
TEST_P(GdalGeotiff, ImportsWhatGdalReads) {
  const Case &c = GetParam();
  qor_test::TempDir dir("qor_geotiff_");
  const std::string d = dir.path().string();
  // Byte and UInt16 cannot hold negative numbers, so for them the field is requested as unsigned.
  const bool is_signed = std::string(c.type) == "Int16" || std::string(c.type) == "Float32";
  const std::string field = qor_test::write_field(d, kWidth, kHeight, c.bands, is_signed,
                                                  std::string(c.type) == "Float32");
  const std::string tif = d + "/input.tif";
  // The lower-right corner follows from the upper-left: for the first row 500000 + 37 * 30 =
  // 501110 and 5000000 - 23 * 30 = 4999310. std::to_string keeps six decimals, so a pixel size
  // such as 463.3127165 may come back slightly changed; the grid is therefore compared with GDAL's
  // geotransform and not with the row.
  std::vector<std::string> args = {"gdal_translate",
                                   "-q",
                                   "-of",
                                   "GTiff",
                                   "-ot",
                                   c.type,
                                   "-a_srs",
                                   c.srs,
                                   "-a_ullr",
                                   std::to_string(c.ulx),
                                   std::to_string(c.uly),
                                   std::to_string(c.ulx + kWidth * c.pixel),
                                   std::to_string(c.uly - kHeight * c.pixel)};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(field);
  args.push_back(tif);
  tool(args);

  const std::string out = d + "/imported";
  import_generic_geotiff(tif.c_str(), out.c_str(), nullptr);
  if (c.expected_type == SINUSOIDAL) {
    // The reader sets an entry to 1 for a band it leaves out, so the array has room for MAX_BANDS
    // and starts at zero.
    int ignore[MAX_BANDS] = {0};
    meta_parameters *direct = read_generic_geotiff_metadata(tif.c_str(), ignore, nullptr);
    EXPECT_NEAR(direct->projection->param.sin.sphere, 6371007.181, 1e-6);
    meta_free(direct);
  }
  meta_parameters *meta = meta_read((out + ".meta").c_str());
  ASSERT_NE(meta, nullptr);
  const meta_general &g = *meta->general;
  const meta_projection &mp = *meta->projection;
  const qor_test::GdalFacts f = qor_test::gdal_facts(tif);
  const auto p4 = qor_test::gdal_proj4(tif);
  const double unit = proj4_unit(p4);

  EXPECT_EQ(g.sample_count, f.width);
  EXPECT_EQ(g.line_count, f.height);
  EXPECT_EQ(g.band_count, f.bands);
  EXPECT_EQ(g.data_type, c.expected_data_type) << f.type;
  EXPECT_EQ(mp.type, c.expected_type);
  // GDAL's geotransform against the block (in metres for a file in feet),
  // to the precision GDAL keeps.
  // GDAL's geotransform keeps the file's own meridian; the block's
  // longitudes are Greenwich ones.
  const double pm = c.expected_type == LAT_LONG_PSEUDO_PROJECTION ? c.prime_meridian : 0.0;
  // gt[0] and gt[3] are the outer west and north edges, gt[1] and gt[5] the pixel steps. The
  // tolerance grows with the coordinate, about 0.0005 m at 500000, and the added 1 keeps it above
  // zero for the row whose ulx is 0.
  EXPECT_NEAR(mp.startX, f.gt[0] * unit + pm, 1e-9 * (1 + std::fabs(f.gt[0] * unit + pm)));
  EXPECT_NEAR(mp.perX, f.gt[1] * unit, 1e-9 * std::fabs(f.gt[1] * unit));
  EXPECT_NEAR(mp.startY, f.gt[3] * unit, 1e-9 * (1 + std::fabs(f.gt[3] * unit)));
  // Both are negative, since lines run southwards, so this also checks the sign.
  EXPECT_NEAR(mp.perY, f.gt[5] * unit, 1e-9 * std::fabs(f.gt[5] * unit));
  if (c.expected_type != LAT_LONG_PSEUDO_PROJECTION) {
    EXPECT_STREQ(mp.units, "meters");
  }
  if (c.expected_type != LAT_LONG_PSEUDO_PROJECTION) {
    // Judged by the row's nominal size in metres: 100 US feet must give about 30.48.
    EXPECT_NEAR(g.x_pixel_size, c.pixel * unit, 1e-3);
  }
  expect_parameters(mp, p4, unit, c.prime_meridian);

  // Corners in WGS84 against GDAL's: start near = upper left, start far =
  // upper right, end near = lower left, end far = lower right.
  const meta_location &loc = *meta->location;
  // Ordered to match GDAL's list: upper left, lower left, lower right, upper right, with longitude
  // first. That is why start far comes last.
  const double ours[4][2] = {{loc.lon_start_near_range, loc.lat_start_near_range},
                             {loc.lon_end_near_range, loc.lat_end_near_range},
                             {loc.lon_end_far_range, loc.lat_end_far_range},
                             {loc.lon_start_far_range, loc.lat_start_far_range}};
  for (int i = 0; i < 4; ++i) {
    // 1e-4 degrees is about 11 m of latitude, enough to catch a wrong projection or datum shift of
    // tens of metres; the Paris test below is stricter.
    EXPECT_NEAR(ours[i][0], f.corners[i][0], 1e-4) << "corner " << i;
    EXPECT_NEAR(ours[i][1], f.corners[i][1], 1e-4) << "corner " << i;
  }
  // Corners 0 and 2 are diagonal ends. Their mean latitude is only near the centre of a projected
  // grid, hence the wide 0.05 degrees.
  const double centre_lat = (f.corners[0][1] + f.corners[2][1]) / 2.0;
  EXPECT_NEAR(g.center_latitude, centre_lat, 0.05);

  // Every sample as GDAL reads it.
  const std::vector<float> ref = qor_test::gdal_values(tif, d);
  // Must stop the test on failure, because the loop below indexes ref up to this count: 851 values
  // for one band, 2553 for three.
  ASSERT_EQ(ref.size(), static_cast<size_t>(kWidth) * kHeight * c.bands);
  FILE *img = FOPEN((out + ".img").c_str(), "rb");
  std::vector<float> row(kWidth);
  // Counted and checked once, so a badly decoded file gives one failure and not one for each
  // sample.
  size_t mismatches = 0;
  for (int b = 0; b < c.bands; ++b)
    for (int y = 0; y < kHeight; ++y) {
      get_band_float_line(img, meta, b, y, row.data());
      for (int x = 0; x < kWidth; ++x)
        mismatches += row[x] != ref[(static_cast<size_t>(b) * kHeight + y) * kWidth + x];
    }
  FCLOSE(img);
  EXPECT_EQ(mismatches, 0u);
  // Catches surplus bytes, which reading the expected lines would not notice. A one-band REAL32
  // image is 37 * 23 * 4 = 3404 bytes.
  EXPECT_EQ(fs::file_size(out + ".img"), static_cast<uintmax_t>(kWidth) * kHeight * c.bands *
                                             data_type2sample_size(c.expected_data_type));
  meta_free(meta);
}

// The row's name becomes the end of the test's name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, GdalGeotiff, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

} // namespace

// The grid of a real NTF (Paris) / France II file, but on WGS 84: longitudes
// count from the Paris meridian (2.337 degrees east of Greenwich, 177 km
// there), the one standard parallel has a scale of 0.99987742 (28 m at the
// corners if it were taken for 1), and the corners land within a metre of
// GDAL's.
TEST(GdalGeotiffMeridian, ParisMeridianCornersWithinAMetreOfGdal) {
  quietflag = 2;
  qor_test::TempDir dir("qor_geotiff_paris_");
  const std::string d = dir.path().string();
  // Ten pixels across the 5 m extent given below make pixels of 0.5 m.
  const std::string field = qor_test::write_field(d, 10, 10, 1, false, false);
  const std::string tif = d + "/paris.tif";
  tool({"gdal_translate", "-q", "-ot", "Byte", "-a_srs",
        "+proj=lcc +lat_1=46.8 +lat_0=46.8 +lon_0=0 +k_0=0.99987742 +x_0=600000 +y_0=2200000 "
        "+pm=paris +datum=WGS84 +units=m",
        "-a_ullr", "827000", "2224000", "827005", "2223995", field, tif});
  int ignore[MAX_BANDS] = {0};
  // Reads the record straight from the TIFF, so the ".meta" text plays no part in the accuracy
  // measured here.
  meta_parameters *meta = read_generic_geotiff_metadata(tif.c_str(), ignore, nullptr);
  // Put back before the first ASSERT, which would leave the function early; this plain TEST has no
  // TearDown to do it.
  quietflag = 0;
  ASSERT_NE(meta, nullptr);
  const qor_test::GdalFacts f = qor_test::gdal_facts(tif);
  const meta_location &loc = *meta->location;
  const double ours[4][2] = {{loc.lon_start_near_range, loc.lat_start_near_range},
                             {loc.lon_end_near_range, loc.lat_end_near_range},
                             {loc.lon_end_far_range, loc.lat_end_far_range},
                             {loc.lon_start_far_range, loc.lat_start_far_range}};
  // A spherical value is enough, as it only scales small differences: an error under one percent
  // changes a one-metre result by less than a centimetre.
  constexpr double kMetresPerDegree = 111195.0;
  for (int i = 0; i < 4; ++i) {
    // A degree of longitude shrinks with the cosine of the latitude, to about 76 km at 47 degrees.
    // Without the factor, east-west errors would count too much.
    const double east = (ours[i][0] - f.corners[i][0]) * kMetresPerDegree *
                        std::cos(f.corners[i][1] * M_PI / 180.0);
    const double north = (ours[i][1] - f.corners[i][1]) * kMetresPerDegree;
    // One metre is about 9e-6 degrees of latitude, some ten times tighter than the corner check of
    // the table's rows.
    EXPECT_LT(std::hypot(east, north), 1.0)
        << "corner " << i << ": " << ours[i][0] << ", " << ours[i][1];
  }
  // The file's lon_0 is 0 from Paris, so the Greenwich value is the meridian's offset itself. The
  // 1e-8 allows for the eight decimals written here.
  EXPECT_NEAR(meta->projection->param.lamcc.lon0, 2.33722917, 1e-8);
  meta_free(meta);
}
