#ifndef QOR_TESTS_IMPORT_GEOTIFF_FIXTURE_H
#define QOR_TESTS_IMPORT_GEOTIFF_FIXTURE_H

// GeoTIFF inputs made by GDAL from a small synthetic field, and GDAL's own
// reading of them (gdalinfo -json, gdalsrsinfo, gdal_translate -of ENVI) as
// the judge of what the import makes of them.

#include <gtest/gtest.h>

#include "base_util_child.h"
#include "test_temp_dir.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qor_test {

// Runs a GDAL (or other) tool found in /usr/bin; fails the test on a non-zero
// exit and returns its standard output.
inline std::string tool(const std::vector<std::string> &argv) {
  std::vector<std::string> full = argv;
  full[0] = "/usr/bin/" + full[0];
  ChildResult r = run_child(full);
  EXPECT_EQ(r.status, 0) << full[0] << ": " << r.err;
  return r.out;
}

// Writes a w x h x bands field of float32 values (band-sequential, with an
// ENVI header) that GDAL reads as the source of every input.
inline std::string write_field(const std::string &dir, int w, int h, int bands, bool signed_values,
                               bool fractional) {
  const std::string bin = dir + "/field.bin";
  std::vector<float> v(static_cast<size_t>(w) * h * bands);
  size_t k = 0;
  for (int b = 0; b < bands; ++b)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double value = std::fmod(x * 7.0 + y * 13.0 + b * 50.0, 250.0) + 1.0;
        if (signed_values)
          value = value * 37.0 - 4000.0;
        if (fractional)
          value = value / 3.0 + std::sin(x * 0.3) * y;
        v[k++] = static_cast<float>(value);
      }
  std::ofstream(bin, std::ios::binary)
      .write(reinterpret_cast<const char *>(v.data()),
             static_cast<std::streamsize>(v.size() * sizeof(float)));
  std::ofstream hdr(dir + "/field.hdr");
  hdr << "ENVI\nsamples = " << w << "\nlines = " << h << "\nbands = " << bands
      << "\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\ninterleave = bsq\n"
      << "byte order = 0\n";
  return bin;
}

// What gdalinfo -json says of a raster.
struct GdalFacts {
  int width = 0, height = 0, bands = 0;
  std::string type;
  double gt[6] = {0};
  double corners[4][2] = {{0}}; // lon, lat: upper-left, lower-left, lower-right, upper-right
};

inline GdalFacts gdal_facts(const std::string &file) {
  const std::string json = tool({"gdalinfo", "-json", file});
  const std::string json_file = file + ".info.json";
  std::ofstream(json_file) << json;
  const std::string script = R"(import json,sys
d=json.load(open(sys.argv[1]))
print(d['size'][0], d['size'][1], len(d['bands']), d['bands'][0]['type'])
print(*d['geoTransform'])
for c in d['wgs84Extent']['coordinates'][0][:4]: print(c[0], c[1])
)";
  ChildResult r = run_child({"/usr/bin/python3", "-c", script, json_file});
  std::istringstream in(r.out);
  GdalFacts f;
  in >> f.width >> f.height >> f.bands >> f.type;
  for (double &g : f.gt)
    in >> g;
  for (auto &c : f.corners)
    in >> c[0] >> c[1];
  EXPECT_TRUE(static_cast<bool>(in)) << r.out << r.err;
  return f;
}

// PROJ parameters (+key=value) of the raster's coordinate system as GDAL
// gives them.
inline std::map<std::string, std::string> gdal_proj4(const std::string &file) {
  std::istringstream in(tool({"gdalsrsinfo", "-o", "proj4", file}));
  std::map<std::string, std::string> params;
  std::string token;
  while (in >> token) {
    if (token.empty() || token[0] != '+')
      continue;
    const size_t eq = token.find('=');
    params[token.substr(1, eq == std::string::npos ? std::string::npos : eq - 1)] =
        eq == std::string::npos ? "" : token.substr(eq + 1);
  }
  return params;
}

// The raster as GDAL reads it, every band as float32.
inline std::vector<float> gdal_values(const std::string &file, const std::string &dir) {
  const std::string ref = dir + "/gdal_ref.bin";
  tool({"gdal_translate", "-q", "-of", "ENVI", "-co", "INTERLEAVE=BSQ", "-ot", "Float32", file,
        ref});
  std::ifstream in(ref, std::ios::binary | std::ios::ate);
  const auto size = static_cast<size_t>(in.tellg());
  std::vector<float> v(size / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char *>(v.data()), static_cast<std::streamsize>(size));
  return v;
}

} // namespace qor_test

#endif // QOR_TESTS_IMPORT_GEOTIFF_FIXTURE_H
