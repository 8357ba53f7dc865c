// Geo keys as other producers and the system's older exports wrote them,
// through GeoTIFFs written here with libgeotiff: the projection block, the
// datum, the band list and the refusals they lead to.

#include <gtest/gtest.h>

#include "geotiff_import.h"
#include "qor_meta.h"
#include "geotiff_fixture.h"
#include "real_data.h"

#include <geo_normalize.h>
#include <geokeys.h>
#include <geotiff.h>
#include <geovalues.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace {

using KeyValue = std::variant<int, double, std::string>;
struct Key {
  int key;
  KeyValue value;
};

struct Raster {
  uint32_t width = 8, height = 6;
  uint16_t bands = 1, bits = 16;
  uint16_t format = SAMPLEFORMAT_INT;
  std::vector<double> tie = {0, 0, 0, 500000, 5000000, 0};
  std::vector<double> scale = {30, 30, 0};
  std::function<double(int band, int x, int y)> value = [](int b, int x, int y) {
    return 1 + b + x + y;
  };
  bool palette = false;
};

std::string write_geotiff(const std::string &path, const std::vector<Key> &keys,
                          const Raster &r = {}) {
  TIFF *t = XTIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, r.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, r.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, r.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, r.bands);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, r.format);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2u);
  if (r.palette) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    const size_t n = size_t{1} << r.bits;
    std::vector<uint16_t> red(n), green(n), blue(n);
    for (size_t i = 0; i < n; ++i) {
      red[i] = static_cast<uint16_t>(i * 257 % 65536);
      green[i] = static_cast<uint16_t>(65535 - red[i]);
      blue[i] = 32768;
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  } else {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  }
  if (!r.tie.empty())
    TIFFSetField(t, TIFFTAG_GEOTIEPOINTS, static_cast<int>(r.tie.size()), r.tie.data());
  if (!r.scale.empty())
    TIFFSetField(t, TIFFTAG_GEOPIXELSCALE, static_cast<int>(r.scale.size()), r.scale.data());
  GTIF *g = GTIFNew(t);
  for (const Key &k : keys) {
    const auto key = static_cast<geokey_t>(k.key);
    if (const int *s = std::get_if<int>(&k.value))
      GTIFKeySet(g, key, TYPE_SHORT, 1, *s);
    else if (const double *d = std::get_if<double>(&k.value))
      GTIFKeySet(g, key, TYPE_DOUBLE, 1, *d);
    else
      GTIFKeySet(g, key, TYPE_ASCII, 0, std::get<std::string>(k.value).c_str());
  }
  GTIFWriteKeys(g);
  GTIFFree(g);
  const int bytes = r.bits / 8;
  std::vector<unsigned char> line(static_cast<size_t>(r.width) * bytes);
  for (uint16_t b = 0; b < r.bands; ++b)
    for (uint32_t y = 0; y < r.height; ++y) {
      for (uint32_t x = 0; x < r.width; ++x) {
        const double v = r.value(b, static_cast<int>(x), static_cast<int>(y));
        if (bytes == 1) {
          line[x] = static_cast<unsigned char>(v);
        } else {
          const int16_t s = static_cast<int16_t>(v);
          std::memcpy(&line[x * 2], &s, 2);
        }
      }
      TIFFWriteScanline(t, line.data(), y, b);
    }
  XTIFFClose(t);
  return path;
}

const std::vector<Key> kProjectedMetres = {{GTModelTypeGeoKey, ModelTypeProjected},
                                           {GTRasterTypeGeoKey, RasterPixelIsArea},
                                           {ProjLinearUnitsGeoKey, Linear_Meter}};

std::vector<Key> with(std::vector<Key> base, const std::vector<Key> &more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// GDAL's corners of a file (upper left, lower left, lower right, upper
// right) in the file's own geographic system, against the record's: the
// unit and the projection are judged, not the metre between a datum's
// realisations (NAD83(HARN), which the record holds as NAD83, and WGS 84).
void expect_corners_of_gdal(const meta_parameters *meta, const std::string &path) {
  const std::string corners =
      qor_test::tool({"python3", "-c",
                      "import sys\nfrom osgeo import gdal, osr\nds=gdal.Open(sys.argv[1])\n"
                      "s=ds.GetSpatialRef(); g=s.CloneGeogCS()\n"
                      "g.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
                      "s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)\n"
                      "t=osr.CoordinateTransformation(s,g); x0,dx,_,y0,_,dy=ds.GetGeoTransform()\n"
                      "W,H=ds.RasterXSize,ds.RasterYSize\n"
                      "for i,j in ((0,0),(0,H),(W,H),(W,0)):\n"
                      "  p=t.TransformPoint(x0+i*dx,y0+j*dy); print('%.10f %.10f'%(p[0],p[1]))\n",
                      path});
  std::istringstream in(corners);
  const meta_location &l = *meta->location;
  const double ours[4][2] = {{l.lon_start_near_range, l.lat_start_near_range},
                             {l.lon_end_near_range, l.lat_end_near_range},
                             {l.lon_end_far_range, l.lat_end_far_range},
                             {l.lon_start_far_range, l.lat_start_far_range}};
  for (int i = 0; i < 4; ++i) {
    double lon = 0, lat = 0;
    ASSERT_TRUE(static_cast<bool>(in >> lon >> lat)) << corners;
    EXPECT_NEAR(ours[i][0], lon, 1e-6) << "corner " << i; // 0.1 m
    EXPECT_NEAR(ours[i][1], lat, 1e-6) << "corner " << i;
  }
}

class GeotiffKeys : public ::testing::Test {
protected:
  qor_test::TempDir dir{"qor_geotiff_keys_"};
  int ignore[MAX_BANDS] = {0};
  void SetUp() override {
    TIFFSetWarningHandler(nullptr);
    quietflag = 2;
  }
  void TearDown() override { quietflag = 0; }
  meta_parameters *read(const std::vector<Key> &keys, const Raster &r = {}) {
    const std::string path = write_geotiff(dir / "keys.tif", keys, r);
    return read_generic_geotiff_metadata(path.c_str(), ignore, nullptr);
  }
};

TEST_F(GeotiffKeys, UtmFromCodesAndCitations) {
  struct Row {
    const char *name;
    std::vector<Key> keys;
    int zone;
    char hem;
    datum_type_t datum;
  };
  const std::vector<Row> rows = {
      {"projected system 32633", with(kProjectedMetres, {{ProjectedCSTypeGeoKey, 32633}}), 33, 'N',
       WGS84_DATUM},
      {"older export's citation",
       {{GTCitationGeoKey, std::string("UTM Zone 5 N WGS84 written by QuellhavenRemoteSensingCo "
                                       "tools.")}},
       5,
       'N',
       WGS84_DATUM},
      {"generic zone 16010 without datum", with(kProjectedMetres, {{ProjectionGeoKey, 16010}}), 10,
       'N', WGS84_DATUM},
      {"transverse Mercator with an origin latitude key",
       with(kProjectedMetres, {{ProjCoordTransGeoKey, CT_TransverseMercator},
                               {GeographicTypeGeoKey, 4326},
                               {ProjNatOriginLongGeoKey, 15.0},
                               {ProjNatOriginLatGeoKey, 0.0},
                               {ProjFalseEastingGeoKey, 500000.0},
                               {ProjFalseNorthingGeoKey, 0.0},
                               {ProjScaleAtNatOriginGeoKey, 0.9996}}),
       33, 'N', WGS84_DATUM},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    meta_parameters *meta = read(row.keys);
    const meta_projection &p = *meta->projection;
    EXPECT_EQ(p.type, UNIVERSAL_TRANSVERSE_MERCATOR);
    EXPECT_EQ(p.param.utm.zone, row.zone);
    EXPECT_EQ(p.hem, row.hem);
    EXPECT_EQ(p.datum, row.datum);
    EXPECT_EQ(p.param.utm.lat0, 0.0);
    EXPECT_DOUBLE_EQ(p.param.utm.lon0, (row.zone - 1) * 6.0 - 177.0);
    EXPECT_DOUBLE_EQ(p.param.utm.scale_factor, 0.9996);
    EXPECT_STREQ(meta->general->sensor, "GEOTIFF");
    meta_free(meta);
  }
}

// Point-registered pixels (allowed when the units are missing and guessed):
// the block's start is the outer corner, half a pixel west and north of the
// tie point.
TEST_F(GeotiffKeys, PointRegisteredStartIsTheOuterCorner) {
  meta_parameters *meta = read({{GTModelTypeGeoKey, ModelTypeProjected},
                                {GTRasterTypeGeoKey, RasterPixelIsPoint},
                                {ProjectedCSTypeGeoKey, 32633}});
  EXPECT_DOUBLE_EQ(meta->projection->startX, 500000.0 - 15.0);
  EXPECT_DOUBLE_EQ(meta->projection->startY, 5000000.0 + 15.0);
  EXPECT_DOUBLE_EQ(meta->projection->perY, -30.0);
  meta_free(meta);
}

TEST_F(GeotiffKeys, StatePlaneAndFalseOrigin) {
  meta_parameters *meta = read(with(kProjectedMetres, {{ProjectedCSTypeGeoKey, 26935}}));
  EXPECT_EQ(meta->projection->type, STATE_PLANE);
  EXPECT_EQ(meta->projection->datum, NAD83_DATUM);
  EXPECT_EQ(meta->projection->spheroid, GRS1980_SPHEROID);
  meta_free(meta);

  // A two-parallel conic whose false origin is only in the false-origin
  // keys, as several producers write it.
  meta = read(with(kProjectedMetres, {{ProjCoordTransGeoKey, CT_LambertConfConic_2SP},
                                      {GeographicTypeGeoKey, 4269},
                                      {ProjStdParallel1GeoKey, 33.0},
                                      {ProjStdParallel2GeoKey, 45.0},
                                      {ProjFalseOriginLatGeoKey, 39.0},
                                      {ProjFalseOriginLongGeoKey, -96.0},
                                      {ProjFalseOriginEastingGeoKey, 250000.0},
                                      {ProjFalseOriginNorthingGeoKey, 125000.0}}));
  EXPECT_EQ(meta->projection->type, LAMBERT_CONFORMAL_CONIC);
  EXPECT_EQ(meta->projection->datum, NAD83_DATUM);
  EXPECT_DOUBLE_EQ(meta->projection->param.lamcc.false_easting, 250000.0);
  EXPECT_DOUBLE_EQ(meta->projection->param.lamcc.false_northing, 125000.0);
  EXPECT_DOUBLE_EQ(meta->projection->param.lamcc.lat0, 39.0);
  meta_free(meta);
}

TEST_F(GeotiffKeys, HughesEllipsoidOnlyForPolarStereographic) {
  const std::vector<Key> hughes = {{GeogEllipsoidGeoKey, 32767},
                                   {GeogSemiMajorAxisGeoKey, 6378273.0},
                                   {GeogInvFlatteningGeoKey, 298.27941}};
  meta_parameters *meta =
      read(with(with(kProjectedMetres, hughes), {{ProjCoordTransGeoKey, CT_PolarStereographic},
                                                 {ProjNatOriginLatGeoKey, 70.0},
                                                 {ProjStraightVertPoleLongGeoKey, -45.0},
                                                 {ProjFalseEastingGeoKey, 0.0},
                                                 {ProjFalseNorthingGeoKey, 0.0}}));
  EXPECT_EQ(meta->projection->type, POLAR_STEREOGRAPHIC);
  EXPECT_EQ(meta->projection->datum, HUGHES_DATUM);
  EXPECT_EQ(meta->projection->spheroid, HUGHES_SPHEROID);
  EXPECT_DOUBLE_EQ(meta->general->re_major, 6378273.0);
  meta_free(meta);

  const std::string conic =
      write_geotiff(dir / "conic.tif", with(with(kProjectedMetres, hughes),
                                            {{ProjCoordTransGeoKey, CT_LambertConfConic_1SP},
                                             {ProjNatOriginLatGeoKey, 40.0},
                                             {ProjNatOriginLongGeoKey, -100.0}}));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_generic_geotiff_metadata(conic.c_str(), ignore, nullptr);
      },
      ::testing::ExitedWithCode(1),
      "Hughes ellipsoid is only supported for polar stereographic projections");
}

TEST_F(GeotiffKeys, Refusals) {
  struct Row {
    const char *name;
    std::vector<Key> keys;
    Raster raster;
    const char *message;
  };
  Raster two_ties;
  two_ties.tie = {0, 0, 0, 1, 2, 0, 5, 5, 0, 6, 7, 0};
  Raster zero_scale;
  zero_scale.scale = {1, 0, 0};
  Raster palette16;
  palette16.palette = true;
  // Georeferences that are no numbers, or whose far edge none holds; the
  // refusal names the file and the tag or key.
  const double nan = std::nan("");
  Raster nan_tie;
  nan_tie.tie = {0, 0, 0, 500000, nan, 0};
  Raster huge_scale;
  huge_scale.scale = {30, 1e308, 0};
  const std::vector<Key> lcc_1sp =
      with(kProjectedMetres, {{GeographicTypeGeoKey, 4326},
                              {ProjCoordTransGeoKey, CT_LambertConfConic_1SP},
                              {ProjNatOriginLatGeoKey, 40.0},
                              {ProjNatOriginLongGeoKey, -100.0},
                              {ProjScaleAtNatOriginGeoKey, 1.0},
                              {ProjFalseNorthingGeoKey, 0.0}});
  const std::vector<Row> rows = {
      {"UTM zone 24 on NAD83",
       with(kProjectedMetres, {{ProjectionGeoKey, 16024}, {GeographicTypeGeoKey, 4269}}), Raster{},
       "Zone '24' outside the supported range \\(2 to 23\\) for NAD83"},
      {"two tie points", kProjectedMetres, two_ties, "GeoTIFF file does not contain tie points"},
      {"pixel scale (1, 0)", kProjectedMetres, zero_scale,
       "GeoTIFF file contains invalid pixel scale parameters"},
      {"tie point y NaN", kProjectedMetres, nan_tie,
       "GeoTIFF file .*refused.tif:\nGeoTIFF file contains an invalid tie point: its "
       "ModelTiepointTag places\nraster \\(0, 0\\) at map x 500000, y nan"},
      {"pixel scale 1e308 over 6 rows", kProjectedMetres, huge_scale,
       "refused.tif:\nThe file's grid overflows: 8 x 6 pixels of 30 x 1e\\+308 "
       "\\(ModelPixelScaleTag\\)\nfrom the tie point at x 500000, y 5e\\+06 "
       "\\(ModelTiepointTag\\) end at x 500240, y -inf"},
      {"false easting NaN", with(lcc_1sp, {{ProjFalseEastingGeoKey, nan}}), Raster{},
       "refused.tif:\nThe GeoTIFF's geo key ProjFalseEastingGeoKey \\(3082\\) holds nan, "
       "not a number"},
      {"latitude of origin infinite",
       with(lcc_1sp, {{ProjFalseEastingGeoKey, 0.0}, {ProjNatOriginLatGeoKey, INFINITY}}), Raster{},
       "geo key ProjNatOriginLatGeoKey \\(3081\\) holds inf"},
      {"geocentric",
       {{GTModelTypeGeoKey, ModelTypeGeocentric}},
       Raster{},
       "Geocentric \\(x, y, z\\) GeoTIFFs are unsupported"},
      {"16-bit palette", kProjectedMetres, palette16, "Invalid colormap size"},
      // Datums the record has no value for, named by the keys: WGS 84 in
      // their place would shift the image by tens to hundreds of metres.
      {"geographic system NTF (Paris)",
       with(kProjectedMetres,
            {{GeographicTypeGeoKey, 4807}, {ProjCoordTransGeoKey, CT_LambertConfConic_1SP}}),
       Raster{},
       "datum, \"Nouvelle Triangulation Francaise \\(Paris\\)\" \\(EPSG:6807, ellipsoid "
       "Clarke 1880 \\(IGN\\)\\), is not one the metadata can hold"},
      {"datum Pulkovo 1942",
       with(kProjectedMetres,
            {{GeogGeodeticDatumGeoKey, 6284}, {ProjCoordTransGeoKey, CT_LambertConfConic_1SP}}),
       Raster{}, "datum, \"Pulkovo 1942\" \\(EPSG:6284, ellipsoid Krassowsky 1940\\)"},
      {"Clarke 1880 ellipsoid without a datum",
       with(kProjectedMetres,
            {{GeogEllipsoidGeoKey, 7012}, {ProjCoordTransGeoKey, CT_LambertConfConic_1SP}}),
       Raster{}, "datum, unnamed, on the Clarke 1880 \\(RGS\\) of semi-axes 6378249.145"},
      {"Bessel axes without a datum",
       with(kProjectedMetres, {{GeogEllipsoidGeoKey, 32767},
                               {GeogSemiMajorAxisGeoKey, 6377397.155},
                               {GeogInvFlatteningGeoKey, 299.1528128},
                               {ProjCoordTransGeoKey, CT_LambertConfConic_1SP}}),
       Raster{}, "datum, unnamed, on the ellipsoid of semi-axes 6377397.155 and 6356078.963 m"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = write_geotiff(dir / "refused.tif", row.keys, row.raster);
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          read_generic_geotiff_metadata(path.c_str(), ignore, nullptr);
        },
        ::testing::ExitedWithCode(1), row.message);
  }
}

// A file whose IMAGINE citation gives its map units while the keys say
// another: the tie point and scale are in the citation's unit and the
// parameter keys in theirs, as GDAL reads such a file; a unit the system does
// not read is refused with the conflict.
TEST_F(GeotiffKeys, ImagineCitationUnitsOverrideTheKeys) {
  struct Row {
    const char *units;   // the citation's "Units = " text
    int keys_unit;       // ProjLinearUnitsGeoKey
    double coordinate_m; // metres per coordinate unit
  };
  const std::vector<Row> rows = {
      {"international_feet", Linear_Meter, 0.3048},
      {"us_survey_feet", Linear_Meter, 1200.0 / 3937.0},
      {"feet", Linear_Meter, 1200.0 / 3937.0},
      {"meters", Linear_Foot, 1.0},
  };
  const double keys_metres[] = {1.0, 0.3048};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.units);
    const double fe = row.keys_unit == Linear_Meter ? 2000000.0 : 2000000.0 / 0.3048;
    Raster r;
    r.tie = {0, 0, 0, 6400000, 1900000, 0};
    r.scale = {100, 100, 0};
    const std::string path = write_geotiff(
        dir / "imagine.tif",
        {{GTModelTypeGeoKey, ModelTypeProjected},
         {GTRasterTypeGeoKey, RasterPixelIsArea},
         {ProjLinearUnitsGeoKey, row.keys_unit},
         {ProjectedCSTypeGeoKey, 32767},
         {GeographicTypeGeoKey, 4269},
         {ProjCoordTransGeoKey, CT_LambertConfConic_2SP},
         {ProjStdParallel1GeoKey, 34.0333333333},
         {ProjStdParallel2GeoKey, 35.4666666667},
         {ProjFalseOriginLatGeoKey, 33.5},
         {ProjFalseOriginLongGeoKey, -118.0},
         {ProjFalseEastingGeoKey, fe},
         {ProjFalseNorthingGeoKey, 0.0},
         {PCSCitationGeoKey, std::string("IMAGINE GeoTIFF Support\nERDAS IMAGINE 2014 "
                                         "14.00.0000\nProjection Name = State Plane\nUnits = ") +
                                 row.units + "\nGeoTIFF Units = meters"}},
        r);
    meta_parameters *meta = read_generic_geotiff_metadata(path.c_str(), ignore, nullptr);
    const meta_projection &p = *meta->projection;
    EXPECT_NEAR(p.startX, 6400000 * row.coordinate_m, 1e-6);
    EXPECT_NEAR(p.perX, 100 * row.coordinate_m, 1e-9);
    EXPECT_NEAR(meta->general->x_pixel_size, 100 * row.coordinate_m, 1e-9);
    EXPECT_NEAR(p.param.lamcc.false_easting, fe * keys_metres[row.keys_unit - Linear_Meter], 1e-6);
    // Corners where GDAL places them (1e-5 degrees: about a metre).
    const qor_test::GdalFacts f = qor_test::gdal_facts(path);
    const meta_location &l = *meta->location;
    const double ours[4][2] = {{l.lon_start_near_range, l.lat_start_near_range},
                               {l.lon_end_near_range, l.lat_end_near_range},
                               {l.lon_end_far_range, l.lat_end_far_range},
                               {l.lon_start_far_range, l.lat_start_far_range}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(ours[i][0], f.corners[i][0], 1e-5) << "corner " << i;
      EXPECT_NEAR(ours[i][1], f.corners[i][1], 1e-5) << "corner " << i;
    }
    meta_free(meta);
  }

  const std::string km = write_geotiff(
      dir / "km.tif", with(kProjectedMetres, {{ProjectedCSTypeGeoKey, 32767},
                                              {ProjCoordTransGeoKey, CT_LambertConfConic_1SP},
                                              {GTCitationGeoKey, std::string("IMAGINE GeoTIFF "
                                                                             "Support\nUnits = "
                                                                             "kilometers")}}));
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        read_generic_geotiff_metadata(km.c_str(), ignore, nullptr);
      },
      ::testing::ExitedWithCode(1),
      "citation gives the map units as \"kilometers\", while\nProjLinearUnitsGeoKey says "
      "Linear_Meter");
}

// NAD83(HARN) / Oregon North in international feet as ERDAS and ESRI write
// it, with metre keys: the citation's words come in mixed case ("Imagine
// GeoTIFF Support", "International_Feet") or all in one case, and name the
// datum in the geographic citation. The import reads the citation's unit
// and datum in any case: the record says NAD83, its grid is in metres, and
// where GDAL reads the same words (a mixed-case citation) the corners fall
// where GDAL puts them.
TEST_F(GeotiffKeys, CitationUnitsAndDatumInAnyCase) {
  struct Row {
    const char *name;
    std::string citation;
    bool gdal_reads_it; // GDAL takes the unit too: its corners are the judge
  };
  const std::vector<Row> rows = {
      {"mixed case",
       "Imagine GeoTIFF Support\nERDAS IMAGINE 2013 13.00.0002\nProjection Name = NAD83(HARN) / "
       "Oregon North\nUnits = International_Feet\nGeoTIFF Units = meters",
       true},
      {"upper case",
       "IMAGINE GEOTIFF SUPPORT\nPROJECTION NAME = NAD83(HARN) / OREGON NORTH\nUNITS = "
       "INTERNATIONAL_FEET\nGEOTIFF UNITS = METERS",
       false},
      {"lower case",
       "imagine geotiff support\nprojection name = nad83(harn) / oregon north\nunits = "
       "international_feet\ngeotiff units = meters",
       false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Raster r;
    r.tie = {0, 0, 0, 7600000, 700000, 0}; // international feet
    r.scale = {100, 100, 0};
    const std::string path = write_geotiff(
        dir / "oregon.tif",
        {{GTModelTypeGeoKey, ModelTypeProjected},
         {GTRasterTypeGeoKey, RasterPixelIsArea},
         {ProjLinearUnitsGeoKey, Linear_Meter},
         {ProjectedCSTypeGeoKey, 32767},
         {GeographicTypeGeoKey, 32767},
         {GeogGeodeticDatumGeoKey, 32767},
         {GeogEllipsoidGeoKey, 7019},
         {ProjCoordTransGeoKey, CT_LambertConfConic_2SP},
         {ProjStdParallel1GeoKey, 46.0},
         {ProjStdParallel2GeoKey, 44.3333333333},
         {ProjFalseOriginLatGeoKey, 43.6666666667},
         {ProjFalseOriginLongGeoKey, -120.5},
         {ProjFalseEastingGeoKey, 2500000.0},
         {ProjFalseNorthingGeoKey, 0.0},
         {PCSCitationGeoKey, row.citation},
         {GeogCitationGeoKey, std::string("GCS Name = NAD83(HARN)|Datum = "
                                          "NAD83_High_Accuracy_Reference_Network|Ellipsoid = "
                                          "GRS_1980|Primem = Greenwich|")}},
        r);
    meta_parameters *meta = read_generic_geotiff_metadata(path.c_str(), ignore, nullptr);
    const meta_projection &p = *meta->projection;
    EXPECT_EQ(p.datum, NAD83_DATUM);
    EXPECT_NEAR(p.startX, 7600000 * 0.3048, 1e-6);
    EXPECT_NEAR(p.startY, 700000 * 0.3048, 1e-6);
    EXPECT_NEAR(p.perX, 100 * 0.3048, 1e-9);
    EXPECT_NEAR(p.param.lamcc.false_easting, 2500000.0, 1e-6);
    if (row.gdal_reads_it)
      expect_corners_of_gdal(meta, path);
    meta_free(meta);
  }
}

// The real file of that system (NAD83(HARN) / Oregon North in international
// feet, ProjectedCSTypeGeoKey 2838 of the metric system, no
// ProjLinearUnitsGeoKey, an IMAGINE citation whose units are in mixed
// case): its coordinates are feet, as the citation says and GDAL reads them.
// Every corner within 1e-6 degrees of GDAL's (the projection library is given
// the parameters to 1e-6 degrees: 43.666667 for 43 40', 3.7 cm of latitude
// here), the datum NAD83, the grid and the false origin in metres. The same keys with
// a metre or US-feet ProjLinearUnitsGeoKey beside the citation read the
// same, as GDAL reads them; a system in feet named by its code alone (no
// unit key, no citation) is in the code's feet.
TEST_F(GeotiffKeys, StatePlaneInFeetWithTheCodeOfTheMetricSystem) {
  const std::string real = qor_test::real_data("geotiff/citation_mixedcase.tif");
  if (real.empty())
    GTEST_SKIP() << "no real sample geotiff/citation_mixedcase.tif in " << QOR_REALDATA_DIR;
  meta_parameters *meta = read_generic_geotiff_metadata(real.c_str(), ignore, nullptr);
  const meta_projection &p = *meta->projection;
  EXPECT_EQ(p.type, LAMBERT_CONFORMAL_CONIC);
  EXPECT_EQ(p.datum, NAD83_DATUM);
  EXPECT_EQ(p.spheroid, GRS1980_SPHEROID);
  EXPECT_NEAR(p.startX, 7656814.0 * 0.3048, 1e-6);
  EXPECT_NEAR(p.startY, 714289.5 * 0.3048, 1e-6);
  EXPECT_NEAR(p.perX, 0.5 * 0.3048, 1e-12);
  EXPECT_NEAR(p.perY, -0.5 * 0.3048, 1e-12);
  EXPECT_NEAR(meta->general->x_pixel_size, 0.1524, 1e-12);
  EXPECT_NEAR(p.param.lamcc.false_easting, 2500000.0, 1e-6);
  EXPECT_NEAR(p.param.lamcc.plat1, 46.0, 1e-9);
  EXPECT_NEAR(p.param.lamcc.lon0, -120.5, 1e-9);
  expect_corners_of_gdal(meta, real);
  // GDAL's centre (gdalinfo: 122d37'51.23"W, 45d36'22.17"N).
  EXPECT_NEAR(meta->general->center_longitude, -(122 + 37 / 60.0 + 51.23 / 3600), 1e-5);
  EXPECT_NEAR(meta->general->center_latitude, 45 + 36 / 60.0 + 22.17 / 3600, 1e-5);
  meta_free(meta);

  // The same keys, written here, with and without a unit key.
  const std::string citation =
      "IMAGINE GeoTIFF Support\nCopyright 1991 - 2005 by Leica Geosystems Geospatial Imaging, "
      "LLC. All Rights Reserved\nProjection Name = NAD_1983_HARN_StatePlane_Oregon_North_FIPS_"
      "3601\nUnits = international_FeeT\nGeoTIFF Units = international_FeeT";
  Raster r;
  r.tie = {0, 0, 0, 7656814, 714289.5, 0};
  r.scale = {0.5, 0.5, 0};
  const std::vector<Key> keys = {{GTModelTypeGeoKey, ModelTypeProjected},
                                 {GTRasterTypeGeoKey, RasterPixelIsArea},
                                 {GTCitationGeoKey, citation},
                                 {GeogCitationGeoKey, std::string("NAD83(HARN)")},
                                 {GeogAngularUnitsGeoKey, Angular_Degree},
                                 {ProjectedCSTypeGeoKey, 2838},
                                 {PCSCitationGeoKey, std::string("State Plane Zone -3601\n"
                                                                 "NAD = HARN")}};
  for (const int unit :
       {0, static_cast<int>(Linear_Meter), static_cast<int>(Linear_Foot_US_Survey)}) {
    SCOPED_TRACE(unit);
    const std::string path = write_geotiff(
        dir / "oregon2838.tif", unit ? with(keys, {{ProjLinearUnitsGeoKey, unit}}) : keys, r);
    meta = read_generic_geotiff_metadata(path.c_str(), ignore, nullptr);
    EXPECT_NEAR(meta->projection->startX, 7656814.0 * 0.3048, 1e-6);
    EXPECT_NEAR(meta->general->y_pixel_size, 0.1524, 1e-12);
    expect_corners_of_gdal(meta, path);
    meta_free(meta);
  }
  const std::string feet = write_geotiff(dir / "oregon2269.tif",
                                         {{GTModelTypeGeoKey, ModelTypeProjected},
                                          {GTRasterTypeGeoKey, RasterPixelIsArea},
                                          {ProjectedCSTypeGeoKey, 2269}},
                                         r);
  meta = read_generic_geotiff_metadata(feet.c_str(), ignore, nullptr);
  EXPECT_NEAR(meta->projection->startX, 7656814.0 * 0.3048, 1e-6);
  EXPECT_EQ(meta->projection->datum, NAD83_DATUM);
  expect_corners_of_gdal(meta, feet);
  meta_free(meta);
}

// An arc-second file: pixel sizes and the start in degrees.
TEST_F(GeotiffKeys, ArcSecondGeographicDem) {
  Raster r;
  r.tie = {0, 0, 0, 36000, 180000, 0}; // 10 E, 50 N in arc-seconds
  r.scale = {3, 3, 0};
  meta_parameters *meta = read({{GTModelTypeGeoKey, ModelTypeGeographic},
                                {GTRasterTypeGeoKey, RasterPixelIsArea},
                                {GeographicTypeGeoKey, 4326},
                                {GeogAngularUnitsGeoKey, Angular_Arc_Second}},
                               r);
  const meta_projection &p = *meta->projection;
  EXPECT_EQ(p.type, LAT_LONG_PSEUDO_PROJECTION);
  EXPECT_EQ(meta->general->image_data_type, DEM);
  EXPECT_STREQ(meta->general->sensor, "");
  EXPECT_DOUBLE_EQ(meta->general->x_pixel_size, 3.0 / 3600.0);
  EXPECT_DOUBLE_EQ(p.perY, -3.0 / 3600.0);
  EXPECT_DOUBLE_EQ(p.startX, 10.0);
  EXPECT_DOUBLE_EQ(p.startY, 50.0);
  EXPECT_DOUBLE_EQ(meta->location->lat_end_far_range, 50.0 - 6 * 3.0 / 3600.0);
  // The height is the mean of the band: 1 + x + y over 8 x 6 pixels.
  EXPECT_DOUBLE_EQ(p.height, 1.0 + 3.5 + 2.5);
  meta_free(meta);
}

// A file of the system's own export without band names: an all-zero band is
// empty and left out, the next takes its place.
TEST_F(GeotiffKeys, EmptyBandOfOwnExportIsLeftOut) {
  Raster r;
  r.bands = 2;
  r.value = [](int b, int x, int y) { return b == 0 ? 0.0 : 10.0 + x * y; };
  meta_parameters *meta = read(
      with(kProjectedMetres,
           {{ProjectedCSTypeGeoKey, 32633},
            {GTCitationGeoKey, std::string("UTM Zone 33 N written by QuellhavenRemoteSensingCo "
                                           "tools.")}}),
      r);
  EXPECT_STREQ(meta->general->bands, "02");
  EXPECT_EQ(meta->general->band_count, 1);
  EXPECT_EQ(ignore[0], 1);
  EXPECT_EQ(ignore[1], 0);
  ASSERT_NE(meta->stats, nullptr);
  EXPECT_STREQ(meta->stats->band_stats[0].band_id, "02");
  EXPECT_DOUBLE_EQ(meta->stats->band_stats[0].min, 10.0);
  EXPECT_EQ(meta->general->no_data, 0.0f);
  meta_free(meta);

  // Another producer: no statistics, every band kept, no-data from GDAL's tag.
  std::fill(std::begin(ignore), std::end(ignore), 0);
  const std::string other =
      write_geotiff(dir / "other.tif", with(kProjectedMetres, {{ProjectedCSTypeGeoKey, 32633}}), r);
  const std::string path = dir / "nodata.tif";
  qor_test::tool({"gdal_translate", "-q", "-a_nodata", "-9999", other, path});
  meta = read_generic_geotiff_metadata(path.c_str(), ignore, nullptr);
  EXPECT_STREQ(meta->general->bands, "01,02");
  EXPECT_EQ(meta->stats, nullptr);
  EXPECT_EQ(meta->general->no_data, -9999.0f);
  meta_free(meta);
}

// A palette TIFF's colour map goes into the record; reading the record
// writes no file (a thumbnail or a footprint wants none), neither beside the
// input nor in the temporary directory. The import writes the look-up table
// beside its output, under the output's name.
TEST_F(GeotiffKeys, PaletteTableGoesBesideTheImportsOutput) {
  Raster r;
  r.bits = 8;
  r.format = SAMPLEFORMAT_UINT;
  r.palette = true;
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directories(tmp);
  const std::string saved = get_qor_tmp_dir();
  set_qor_tmp_dir(tmp.c_str());
  std::ofstream(dir / "keys.lut") << "a file of the user's\n";
  meta_parameters *meta = read(with(kProjectedMetres, {{ProjectedCSTypeGeoKey, 32633}}), r);
  set_qor_tmp_dir(saved.c_str());
  ASSERT_NE(meta->colormap, nullptr);
  EXPECT_EQ(meta->colormap->num_elements, 256);
  EXPECT_EQ(meta->colormap->rgb[2].red, static_cast<unsigned char>(2 * 257 / 65535.0 * 255));
  meta_free(meta);
  EXPECT_TRUE(fs::is_empty(tmp));
  auto first_line = [](const fs::path &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
  };
  EXPECT_EQ(first_line(dir / "keys.lut"), "a file of the user's");

  const std::string out = dir / "imported";
  import_generic_geotiff((dir / "keys.tif").c_str(), out.c_str(), nullptr);
  EXPECT_EQ(first_line(dir / "keys.lut"), "a file of the user's");
  std::ifstream lut(out + ".lut");
  std::string line;
  int index_lines = 0;
  while (std::getline(lut, line))
    index_lines += !line.empty() && line[0] != '#';
  EXPECT_EQ(index_lines, 256);
  EXPECT_FALSE(fs::exists(out + ".lut.partial"));
}

} // namespace
