// GeoTIFFs as users bring them (made by GDAL in many projections, units and
// sample types) through import, geocoding (UTM with the zone chosen from the
// scene, and lat/long) and GeoTIFF export, with GDAL and PROJ as judges:
// the imported corners against gdalinfo's, the exported grid against
// gdalwarp's own grid of the same input, and the values against gdalwarp's
// on the same grid with the same resampling.

#include "../import/geotiff/geotiff_fixture.h"
#include "geocode_fixtures.h"

#include "export.h"
#include "geolocate.h"
#include "geotiff_import.h"
#include "qor_geocode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qor_test::TempDir;
using qor_test::tool;

constexpr float kNoData = -9999.0f;
constexpr int kW = 48, kH = 40;

enum class Kind { Dem, Image, Refused };

struct Case {
  const char *name;
  const char *srs;
  double ulx, uly, px; // upper-left corner and pixel size in the CRS's units
  const char *type;    // GDAL data type
  int bands;
  Kind kind;
  int zone;               // the UTM zone the scene centre lies in (negative: south)
  double position_metres; // how close positions must agree
  bool nodata;            // a block of no-data (-9999) in the field
};

// NAD27 on a machine without NAD27 grids: PROJ's best available operation
// (the import says which and how accurate); GDAL uses the same one.
constexpr double kNad27Accuracy = 10.0;

const std::vector<Case> &cases() {
  static const std::vector<Case> all = {
      {"utm_north", "EPSG:32633", 400000, 5000000, 30, "Float32", 1, Kind::Image, 33, 1, true},
      {"utm_south", "EPSG:32733", 300000, 7000000, 30, "Float32", 1, Kind::Image, -33, 1, false},
      {"us_survey_feet", "EPSG:2227", 6000000, 2100000, 100, "Float32", 1, Kind::Image, 10, 1,
       false},
      {"international_feet", "+proj=utm +zone=11 +datum=WGS84 +units=ft", 1500000, 12000000, 100,
       "Float32", 1, Kind::Image, 11, 1, false},
      {"nad27_utm", "EPSG:26711", 400000, 3800000, 30, "Float32", 1, Kind::Image, 11,
       kNad27Accuracy, false},
      {"latlon_float32_dem", "EPSG:4326", 13.5, 45.5, 1.0 / 3600, "Float32", 1, Kind::Dem, 33, 1,
       true},
      {"latlon_int16_dem", "EPSG:4326", 13.5, 45.5, 3.0 / 3600, "Int16", 1, Kind::Dem, 33, 1,
       false},
      {"latlon_float32_image", "EPSG:4326", 13.5, 45.5, 0.0004, "Float32", 1, Kind::Image, 33, 1,
       false},
      {"latlon_byte", "EPSG:4326", -60.5, -10.2, 0.001, "Byte", 1, Kind::Image, -20, 1, false},
      {"latlon_byte_3band", "EPSG:4326", 13.5, 45.5, 0.001, "Byte", 3, Kind::Image, 33, 1, false},
      {"web_mercator", "EPSG:3857", 1500000, 5700000, 30, "Float32", 1, Kind::Refused, 0, 0, false},
      {"web_mercator_esri", "ESRI:102100", 1500000, 5700000, 30, "Float32", 1, Kind::Refused, 0, 0,
       false},
  };
  return all;
}

// The field behind every input: smooth enough for the interpolating
// kernels, in the type's range, with an optional block of no-data.
std::string write_source(const std::string &dir, const Case &c) {
  std::vector<float> v(static_cast<size_t>(kW) * kH * c.bands);
  const bool byte = std::string(c.type) == "Byte";
  size_t k = 0;
  for (int b = 0; b < c.bands; ++b)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        double value = 100 + 60 * std::sin(x / 6.0 + b) + 40 * std::cos(y / 5.0);
        if (!byte)
          value = value * 3.7 - 50;
        if (std::string(c.type) != "Float32")
          value = std::round(value);
        if (c.nodata && x >= 30 && y >= 25)
          value = kNoData;
        v[k++] = static_cast<float>(value);
      }
  const std::string bin = dir + "/source.bin";
  std::ofstream(bin, std::ios::binary)
      .write(reinterpret_cast<const char *>(v.data()),
             static_cast<std::streamsize>(v.size() * sizeof(float)));
  std::ofstream(dir + "/source.hdr")
      << "ENVI\nsamples = " << kW << "\nlines = " << kH << "\nbands = " << c.bands
      << "\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\ninterleave = bsq\n"
      << "byte order = 0\n";
  const std::string tif = dir + "/input.tif";
  std::vector<std::string> args = {"gdal_translate",
                                   "-q",
                                   "-ot",
                                   c.type,
                                   "-a_srs",
                                   c.srs,
                                   "-a_ullr",
                                   std::to_string(c.ulx),
                                   std::to_string(c.uly),
                                   std::to_string(c.ulx + kW * c.px),
                                   std::to_string(c.uly - kH * c.px)};
  char ulx[64], uly[64], lrx[64], lry[64];
  std::snprintf(ulx, sizeof ulx, "%.17g", c.ulx);
  std::snprintf(uly, sizeof uly, "%.17g", c.uly);
  std::snprintf(lrx, sizeof lrx, "%.17g", c.ulx + kW * c.px);
  std::snprintf(lry, sizeof lry, "%.17g", c.uly - kH * c.px);
  args = {"gdal_translate", "-q", "-ot", c.type, "-a_srs", c.srs, "-a_ullr", ulx, uly, lrx, lry};
  if (c.nodata) {
    args.push_back("-a_nodata");
    args.push_back("-9999");
  }
  args.push_back(bin);
  args.push_back(tif);
  tool(args);
  return tif;
}

// Metres between two lon/lat points (close to each other).
double metres_apart(double lon1, double lat1, double lon2, double lat2) {
  const double r = 6371000.0, d2r = M_PI / 180.0;
  const double dx = (lon1 - lon2) * d2r * std::cos(lat1 * d2r) * r;
  const double dy = (lat1 - lat2) * d2r * r;
  return std::hypot(dx, dy);
}

std::vector<float> read_floats(const std::string &file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const auto size = static_cast<size_t>(in.tellg());
  std::vector<float> v(size / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char *>(v.data()), static_cast<std::streamsize>(size));
  return v;
}

std::string fixed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.12f", v);
  return text;
}

// gdalwarp of the input onto the grid of a geocoded product, with the same
// resampling; every band as float32 (band-sequential).
std::vector<float> gdalwarp_on_grid(const std::string &dir, const std::string &input,
                                    const std::string &t_srs, const meta_parameters *meta,
                                    const char *resampling, bool nodata) {
  const meta_projection *p = meta->projection;
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  const std::string out = dir + "/warped_" + resampling + ".bin";
  std::vector<std::string> args = {"gdalwarp",
                                   "-q",
                                   "-overwrite",
                                   "-of",
                                   "ENVI",
                                   "-ot",
                                   "Float32",
                                   "-t_srs",
                                   t_srs,
                                   "-te",
                                   fixed(p->startX),
                                   fixed(p->startY + nl * p->perY),
                                   fixed(p->startX + ns * p->perX),
                                   fixed(p->startY),
                                   "-ts",
                                   std::to_string(ns),
                                   std::to_string(nl),
                                   "-r",
                                   resampling,
                                   "-et",
                                   "0",
                                   "-wo",
                                   "XSCALE=1",
                                   "-wo",
                                   "YSCALE=1",
                                   "-dstnodata",
                                   "-9999"};
  if (nodata) {
    args.push_back("-srcnodata");
    args.push_back("-9999");
  }
  args.push_back(input);
  args.push_back(out);
  tool(args);
  return read_floats(out);
}

// What gdalinfo -json says of a GeoTIFF's grid: the geotransform, and
// whatever GDAL warned about its coordinate system.
struct Grid {
  double gt[6] = {0};
  std::string epsg;
  std::string warnings;
};

Grid gdal_grid(const std::string &file) {
  qor_test::ChildResult r = qor_test::run_child({"/usr/bin/gdalinfo", "-json", file});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string json_file = file + ".json";
  std::ofstream(json_file) << r.out;
  const std::string script = R"(import json,sys
d=json.load(open(sys.argv[1]))
print(*d['geoTransform'])
wkt=d['coordinateSystem']['wkt']
import re
ids=re.findall(r'ID\["EPSG",(\d+)\]\]$', wkt)
print(ids[-1] if ids else 'none')
)";
  qor_test::ChildResult py = qor_test::run_child({"/usr/bin/python3", "-c", script, json_file});
  std::istringstream in(py.out);
  Grid g;
  for (double &v : g.gt)
    in >> v;
  in >> g.epsg;
  g.warnings = r.err;
  return g;
}

// The upper-left corner of the geocoded grid as GDAL places it: the least
// easting and greatest northing of the input's edge pixel corners (the
// geocoder's extent rule) transformed by gdaltransform from the input's own
// pixel and line coordinates.
std::pair<double, double> gdal_upper_left(const std::string &dir, const std::string &input,
                                          const std::string &t_srs) {
  const std::string in = dir + "/edge.txt", out = dir + "/edge_out.txt";
  {
    std::ofstream f(in);
    // The outer corners of the edge pixels (GDAL's pixel coordinates count
    // from a pixel's corner): the far edges of the last pixels too.
    for (int s = 0; s <= kW; ++s)
      f << s << " 0\n" << s << " " << kH << "\n";
    for (int l = 0; l <= kH; ++l)
      f << "0 " << l << "\n" << kW << " " << l << "\n";
  }
  EXPECT_EQ(
      geocode_test::run_tool({"gdaltransform", "-output_xy", "-t_srs", t_srs, input}, in, out), 0);
  double min_x = INFINITY, max_y = -INFINITY;
  for (const auto &row : geocode_test::read_rows(out)) {
    if (row.size() < 2)
      continue;
    min_x = std::min(min_x, row[0]);
    max_y = std::max(max_y, row[1]);
  }
  return {min_x, max_y};
}

struct Output {
  const char *projection; // projection file or name
  bool latlon;
};

// Test names and failure messages name the case, not its bytes.
void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

class GeotiffChain : public testing::TestWithParam<Case> {};

TEST_P(GeotiffChain, ImportGeocodeExportAgreeWithGdal) {
  const Case &c = GetParam();
  TempDir dir(std::string("chain_") + c.name + "_");
  const std::string input = write_source(dir.path().string(), c);
  const std::string base = dir / "imported";

  if (c.kind == Kind::Refused) {
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          import_generic_geotiff(input.c_str(), base.c_str(), nullptr);
          exit(0);
        },
        testing::ExitedWithCode(1), "Spherical \\(Web or Pseudo\\) Mercator");
    return;
  }

  // Import: the corners where GDAL puts them.
  import_generic_geotiff(input.c_str(), base.c_str(), nullptr);
  geocode_test::MetaPtr meta = geocode_test::read_meta(base);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->general->image_data_type, c.kind == Kind::Dem ? DEM : GEOCODED_IMAGE);
  const qor_test::GdalFacts facts = qor_test::gdal_facts(input);
  // The record as the import builds it (the ".meta" text keeps corners to
  // four decimals).
  int ignore[MAX_BANDS] = {0};
  geocode_test::MetaPtr built(read_generic_geotiff_metadata(input.c_str(), ignore, nullptr));
  const meta_location *loc = built->location;
  const double ours[4][2] = {{loc->lon_start_near_range, loc->lat_start_near_range},
                             {loc->lon_end_near_range, loc->lat_end_near_range},
                             {loc->lon_end_far_range, loc->lat_end_far_range},
                             {loc->lon_start_far_range, loc->lat_start_far_range}};
  for (int k = 0; k < 4; ++k)
    EXPECT_LT(metres_apart(ours[k][0], ours[k][1], facts.corners[k][0], facts.corners[k][1]),
              c.position_metres)
        << "corner " << k << ": " << ours[k][0] << " " << ours[k][1] << " against "
        << facts.corners[k][0] << " " << facts.corners[k][1];
  if (meta->projection->type != LAT_LONG_PSEUDO_PROJECTION) {
    EXPECT_STREQ(meta->projection->units, "meters");
  }

  const int zone = std::abs(c.zone);
  const std::string utm_srs = (c.zone > 0 ? "EPSG:326" : "EPSG:327") + std::to_string(zone);
  const std::string utm_file = std::string(QOR_SOURCE_DIR) + "/share/projections/utm/utm.proj";
  for (const Output o : {Output{utm_file.c_str(), false}, Output{"latlon", true}}) {
    SCOPED_TRACE(o.latlon ? "lat/long" : "UTM");
    const std::string t_srs = o.latlon ? "+proj=longlat +datum=WGS84 +no_defs" : utm_srs;
    for (const char *resampling : {"near", "bilinear"}) {
      SCOPED_TRACE(resampling);
      const resample_method_t method =
          std::string(resampling) == "near" ? RESAMPLE_NEAREST_NEIGHBOR : RESAMPLE_BILINEAR;
      const std::string geo = dir / (std::string("geocoded_") + resampling);
      ASSERT_EQ(qor_geocode_from_proj_file(o.projection, 0, method, 0, WGS84_DATUM, NAN, nullptr,
                                           base.c_str(), geo.c_str(), kNoData),
                0);
      geocode_test::MetaPtr out = geocode_test::read_meta(geo);
      const meta_projection *p = out->projection;
      if (!o.latlon) {
        ASSERT_EQ(p->type, UNIVERSAL_TRANSVERSE_MERCATOR);
        EXPECT_EQ(std::abs(p->param.utm.zone), zone);
        EXPECT_EQ(p->param.utm.lon0, zone * 6.0 - 183.0);
        EXPECT_EQ(p->hem, c.zone > 0 ? 'N' : 'S');
      }

      // Values: gdalwarp on the same grid. Nearest neighbour everywhere;
      // the interpolating kernels away from no-data.
      const std::vector<float> warped =
          gdalwarp_on_grid(dir.path().string(), input, t_srs, out.get(), resampling, c.nodata);
      const std::vector<float> values = qor_test::read_product(geo);
      ASSERT_EQ(values.size(), warped.size());
      const int nl = out->general->line_count, ns = out->general->sample_count;
      const size_t plane = static_cast<size_t>(nl) * ns;
      auto near_nodata = [&](size_t k) {
        const int l = static_cast<int>((k % plane) / ns), s = static_cast<int>(k % ns);
        for (int dl = -2; dl <= 2; ++dl)
          for (int ds = -2; ds <= 2; ++ds) {
            const int ll = l + dl, ss = s + ds;
            if (ll < 0 || ss < 0 || ll >= nl || ss >= ns)
              return true;
            if (warped[k - k % plane + static_cast<size_t>(ll) * ns + ss] == kNoData)
              return true;
          }
        return false;
      };
      const bool integer_output = out->general->data_type != REAL32;
      int compared = 0, differing = 0;
      for (size_t k = 0; k < values.size(); ++k) {
        if (method != RESAMPLE_NEAREST_NEIGHBOR && near_nodata(k))
          continue;
        if (method == RESAMPLE_NEAREST_NEIGHBOR &&
            (warped[k] == kNoData) != (values[k] == kNoData)) {
          // An edge pixel whose centre lies within rounding of the input's
          // edge: either side may take it.
          if (!near_nodata(k))
            ++differing;
          continue;
        }
        if (warped[k] == kNoData)
          continue;
        double expected = warped[k];
        if (c.kind == Kind::Dem) {
          // An elevation model gets the geoid; gdalwarp keeps the heights.
          const double x = p->startX + (static_cast<int>(k % ns) + 0.5) * p->perX;
          const double y = p->startY + (static_cast<int>((k % plane) / ns) + 0.5) * p->perY;
          double lat = y, lon = x;
          if (!o.latlon) {
            double h = 0;
            proj_to_latlon(out->projection, x, y, 0, &lat, &lon, &h);
            lat *= 180 / M_PI;
            lon *= 180 / M_PI;
          }
          expected += get_geoid_height(lat, lon);
        }
        // An integer product keeps its type: its values lose their
        // fraction when written.
        const double tolerance =
            1e-3 * std::max(1.0, std::fabs(expected)) + (integer_output ? 1.0 : 0.0);
        if (std::fabs(values[k] - expected) > tolerance) {
          if (differing < 3)
            ADD_FAILURE() << "pixel " << k << ": " << values[k] << " against " << expected;
          ++differing;
        }
        ++compared;
      }
      EXPECT_GT(compared, static_cast<int>(plane) / 3);
      EXPECT_EQ(differing, 0) << "of " << compared;

      // Export: the grid gdalinfo reads is the geocoded one, in the system
      // GDAL names without a warning, and where gdalwarp puts the input.
      if (method != RESAMPLE_NEAREST_NEIGHBOR)
        continue;
      const fs::path exported_dir = dir.path() / "exported";
      fs::remove_all(exported_dir);
      fs::create_directories(exported_dir);
      ASSERT_EQ(qor_export(export_format_t::GEOTIFF, NONE, geo.c_str(),
                           (exported_dir / "out").string().c_str()),
                0);
      int tiffs = 0;
      for (const auto &entry : fs::directory_iterator(exported_dir)) {
        if (entry.path().extension() != ".tif")
          continue;
        ++tiffs;
        const Grid g = gdal_grid(entry.path().string());
        EXPECT_EQ(g.warnings.find("Warning"), std::string::npos) << g.warnings;
        EXPECT_EQ(g.epsg, o.latlon ? "4326" : utm_srs.substr(5));
        EXPECT_NEAR(g.gt[0], p->startX, 1e-9 * std::max(1.0, std::fabs(p->startX)));
        EXPECT_NEAR(g.gt[3], p->startY, 1e-9 * std::max(1.0, std::fabs(p->startY)));
        // gdalinfo prints 16 significant digits.
        EXPECT_NEAR(g.gt[1], p->perX, 1e-12 * std::fabs(p->perX));
        EXPECT_NEAR(g.gt[5], p->perY, 1e-12 * std::fabs(p->perY));
      }
      EXPECT_GE(tiffs, 1);
      const auto [gx, gy] = gdal_upper_left(dir.path().string(), input, t_srs);
      const double to_metres_x = o.latlon ? 111320.0 * std::cos(p->startY * M_PI / 180) : 1.0;
      const double to_metres_y = o.latlon ? 110540.0 : 1.0;
      EXPECT_LT(std::fabs(gx - p->startX) * to_metres_x, c.position_metres)
          << "GDAL " << gx << " ours " << p->startX;
      EXPECT_LT(std::fabs(gy - p->startY) * to_metres_y, c.position_metres)
          << "GDAL " << gy << " ours " << p->startY;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(GdalMade, GeotiffChain, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
