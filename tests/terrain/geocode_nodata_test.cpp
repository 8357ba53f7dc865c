// No-data in the geocoder's resampling, judged by GDAL: a GDAL-made GeoTIFF
// with no-data regions is imported, geocoded onto a finer grid and exported
// as GeoTIFF; gdalinfo must see the input's own no-data value and the values
// must equal gdalwarp's with -srcnodata on the same grid. An input without a
// no-data value (a coastal DEM's sea at 0 m) gets none, and its zeros stay
// valid, unless a background is chosen.

#include "geocode_fixtures.h"

#include "export.h"
#include "geotiff_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using geocode_test::MetaPtr;
using geocode_test::run_tool;
using qor_test::TempDir;

constexpr int kLines = 40, kSamples = 50;
constexpr double kX0 = 400000, kY0 = 5000000, kPer = 10, kOutPer = 7;
constexpr float kNoData = -9999;

// Values from 10 to 110 (never the background), with no-data in a block, a
// lone pixel, a corner wedge and the whole last column.
std::vector<float> input_values(bool plane) {
  std::vector<float> v(static_cast<size_t>(kLines) * kSamples);
  for (int l = 0; l < kLines; ++l)
    for (int s = 0; s < kSamples; ++s) {
      const double noisy = 60 + 30 * std::sin(0.9 * s + 0.3 * l * l) + 20 * std::cos(1.7 * l - s);
      v[static_cast<size_t>(l) * kSamples + s] =
          static_cast<float>(plane ? 10 + 1.3 * s + 0.9 * l : noisy);
      const bool gap = (l >= 10 && l < 18 && s >= 12 && s < 20) || (l == 25 && s == 30) ||
                       (l >= 28 && s < l - 28) || s == kSamples - 1;
      if (gap)
        v[static_cast<size_t>(l) * kSamples + s] = kNoData;
    }
  return v;
}

// A GeoTIFF in UTM 33 north written by gdal_translate from raw floats.
void gdal_geotiff(const TempDir &dir, const std::string &name, const std::vector<float> &v) {
  const std::string raw = dir / (name + ".raw");
  {
    std::ofstream f(raw, std::ios::binary);
    f.write(reinterpret_cast<const char *>(v.data()), static_cast<std::streamsize>(v.size() * 4));
    std::ofstream hdr(dir / (name + ".hdr"));
    hdr << "ENVI\nsamples = " << kSamples << "\nlines = " << kLines
        << "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\n"
        << "interleave = bsq\nbyte order = 0\n";
  }
  ASSERT_EQ(run_tool({"gdal_translate", "-q", "-of", "GTiff", "-a_srs", "EPSG:32633", "-a_ullr",
                      std::to_string(kX0), std::to_string(kY0),
                      std::to_string(kX0 + kSamples * kPer), std::to_string(kY0 - kLines * kPer),
                      "-a_nodata", "-9999", raw, dir / (name + ".tif")},
                     "", dir / "gdal.log"),
            0);
}

std::vector<float> read_floats(const std::string &path, size_t n) {
  std::ifstream f(path, std::ios::binary);
  std::vector<float> v(n);
  f.read(reinterpret_cast<char *>(v.data()), static_cast<std::streamsize>(n * 4));
  EXPECT_TRUE(f.good()) << path;
  return v;
}

std::string read_text(const std::string &path) {
  std::ifstream f(path);
  return {std::istreambuf_iterator<char>(f), {}};
}

struct Case {
  const char *name;
  bool plane;
  resample_method_t method;
  const char *gdal_method;
};

TEST(GeocodeNoData, ValuesEqualGdalwarpWithSourceNoData) {
  // The bicubic kernel is a natural cubic spline, gdalwarp's a cubic
  // convolution: both reproduce a plane, so the bicubic case uses one.
  const Case cases[] = {{"nearest", false, RESAMPLE_NEAREST_NEIGHBOR, "near"},
                        {"bilinear", false, RESAMPLE_BILINEAR, "bilinear"},
                        {"bicubic", true, RESAMPLE_BICUBIC, "cubic"}};
  TempDir dir("geocode_nodata_");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("in_") + c.name;
    gdal_geotiff(dir, name, input_values(c.plane));
    const std::string imported = dir / (name + "_imp"), out = dir / (std::string("out_") + c.name);
    import_generic_geotiff((dir / (name + ".tif")).c_str(), imported.c_str(), nullptr);
    MetaPtr im = geocode_test::read_meta(imported);
    ASSERT_EQ(im->general->no_data, kNoData);
    ASSERT_NE(im->general->image_data_type, DEM);

    project_parameters_t pps = geocode_test::utm_params(33);
    ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, c.method, 0, WGS84_DATUM, kOutPer,
                          "", imported.c_str(), out.c_str(), NAN, 0),
              0);
    qor_export(export_format_t::GEOTIFF, NONE, out.c_str(), out.c_str());
    const std::string tif = out + ".tif";
    ASSERT_EQ(run_tool({"gdalinfo", tif}, "", dir / "info.txt"), 0);
    EXPECT_NE(read_text(dir / "info.txt").find("NoData Value=-9999\n"), std::string::npos)
        << read_text(dir / "info.txt");

    MetaPtr om = geocode_test::read_meta(out);
    const meta_projection *p = om->projection;
    const int nl = om->general->line_count, ns = om->general->sample_count;
    char te[4][64];
    std::snprintf(te[0], 64, "%.6f", p->startX);
    std::snprintf(te[1], 64, "%.6f", p->startY + nl * p->perY);
    std::snprintf(te[2], 64, "%.6f", p->startX + ns * p->perX);
    std::snprintf(te[3], 64, "%.6f", p->startY);
    ASSERT_EQ(run_tool({"gdalwarp",
                        "-q",
                        "-overwrite",
                        "-of",
                        "ENVI",
                        "-r",
                        c.gdal_method,
                        "-et",
                        "0",
                        "-srcnodata",
                        "-9999",
                        "-dstnodata",
                        "-9999",
                        "-te",
                        te[0],
                        te[1],
                        te[2],
                        te[3],
                        "-ts",
                        std::to_string(ns),
                        std::to_string(nl),
                        dir / (name + ".tif"),
                        dir / "warped.img"},
                       "", dir / "gdal.log"),
              0);
    ASSERT_EQ(run_tool({"gdal_translate", "-q", "-of", "ENVI", tif, dir / "ours.img"}, "",
                       dir / "gdal.log"),
              0);
    const size_t n = static_cast<size_t>(nl) * ns;
    const std::vector<float> gdal = read_floats(dir / "warped.img", n);
    const std::vector<float> ours = read_floats(dir / "ours.img", n);
    int compared = 0, no_value = 0;
    for (int l = 0; l < nl; ++l)
      for (int s = 0; s < ns; ++s) {
        const size_t k = static_cast<size_t>(l) * ns + s;
        // Input position of the pixel centre. Within two pixels of the
        // input's edge gdalwarp's cubic turns bilinear while ours mirrors.
        const double x = (p->startX + (s + 0.5) * p->perX - kX0) / kPer - 0.5;
        const double y = (kY0 - (p->startY + (l + 0.5) * p->perY)) / kPer - 0.5;
        if (c.method == RESAMPLE_BICUBIC && (x < 1 || y < 1 || x > kSamples - 3 || y > kLines - 3))
          continue;
        ASSERT_EQ(ours[k] == kNoData, gdal[k] == kNoData)
            << "line " << l << " sample " << s << ": ours " << ours[k] << ", gdal " << gdal[k];
        if (gdal[k] == kNoData) {
          ++no_value;
          continue;
        }
        ASSERT_NEAR(ours[k], gdal[k], 1e-3) << "line " << l << " sample " << s;
        ASSERT_GE(ours[k], 9.0f); // nothing of -9999 blended in
        ++compared;
      }
    EXPECT_GT(compared, static_cast<int>(n / 2));
    EXPECT_GT(no_value, 100);
  }
}

// A coastal DEM: the sea at 0 m over the western 40 %, no no-data value.
// Geocoded without a chosen background, the output has no no-data value
// and gdalinfo -stats counts every pixel, the zeros included; with the
// background 0 chosen, 0 is the no-data value.
TEST(GeocodeNoData, ZerosStayValidWithoutANoDataValue) {
  TempDir dir("geocode_nodata_");
  std::vector<float> v(static_cast<size_t>(kLines) * kSamples);
  for (int l = 0; l < kLines; ++l)
    for (int s = 0; s < kSamples; ++s)
      v[static_cast<size_t>(l) * kSamples + s] = s < 20 ? 0.0f : float(3 * (s - 20) + l);
  const std::string raw = dir / "coast.raw";
  {
    std::ofstream f(raw, std::ios::binary);
    f.write(reinterpret_cast<const char *>(v.data()), static_cast<std::streamsize>(v.size() * 4));
    std::ofstream hdr(dir / "coast.hdr");
    hdr << "ENVI\nsamples = " << kSamples << "\nlines = " << kLines
        << "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\n"
        << "interleave = bsq\nbyte order = 0\n";
  }
  ASSERT_EQ(run_tool({"gdal_translate", "-q", "-of", "GTiff", "-a_srs", "EPSG:32633", "-a_ullr",
                      std::to_string(kX0), std::to_string(kY0),
                      std::to_string(kX0 + kSamples * kPer), std::to_string(kY0 - kLines * kPer),
                      raw, dir / "coast.tif"},
                     "", dir / "gdal.log"),
            0);
  const std::string imported = dir / "coast_imp";
  import_generic_geotiff((dir / "coast.tif").c_str(), imported.c_str(), nullptr);
  MetaPtr im = geocode_test::read_meta(imported);
  ASSERT_TRUE(std::isnan(im->general->no_data));
  struct Case {
    const char *name;
    float background;
    const char *expect;
  } cases[] = {{"unset", NAN, nullptr}, {"chosen", 0.0f, "NoData Value=0\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    project_parameters_t pps = geocode_test::utm_params(33);
    const std::string out = dir / (std::string("out_") + c.name);
    ASSERT_EQ(qor_geocode(&pps, UNIVERSAL_TRANSVERSE_MERCATOR, 0, RESAMPLE_NEAREST_NEIGHBOR, 0,
                          WGS84_DATUM, kPer, "", imported.c_str(), out.c_str(), c.background, 0),
              0);
    qor_export(export_format_t::GEOTIFF, NONE, out.c_str(), out.c_str());
    ASSERT_EQ(run_tool({"gdalinfo", "-stats", out + ".tif"}, "", dir / "info.txt"), 0);
    const std::string info = read_text(dir / "info.txt");
    if (c.expect) {
      EXPECT_NE(info.find(c.expect), std::string::npos) << info;
    } else {
      EXPECT_EQ(info.find("NoData Value"), std::string::npos) << info;
      EXPECT_NE(info.find("STATISTICS_VALID_PERCENT=100\n"), std::string::npos) << info;
      EXPECT_NE(info.find("Minimum=0.000"), std::string::npos) << info;
    }
  }
}

} // namespace
