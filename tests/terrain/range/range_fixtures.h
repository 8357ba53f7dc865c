#ifndef QOR_TESTS_RANGE_FIXTURES_H
#define QOR_TESTS_RANGE_FIXTURES_H

// Products for the range geometry tests: an ERS-like slant-range product
// (earth radius and satellite height set) whose bands hold their own sample
// and line index, and a runner for the numpy transcriptions.

#include "../../raster/raster_product.h"
#include "../geocode_fixtures.h"
#include "range_geometry.h"
#include "test_temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace range_test {

using qor_test::MetaPtr;

struct ErsLike {
  int lines = 60;
  int samples = 80;
  int start_sample = 0;
  double x_pixel = 7.9;  // slant range, m
  double y_pixel = 4.0;  // azimuth, m
  double r0 = 830000.0;  // first slant range, m
  double earth_radius = 6370000.0;
  double sat_height = 7150000.0;
  double doppler[3] = {300.0, -0.05, 2e-5};
};

// A record of the product (slant range unless type says otherwise).
inline MetaPtr ers_record(const ErsLike &p, char type = 'S', int bands = 2) {
  MetaPtr meta = qor_test::make_record(p.lines, p.samples, bands, REAL32,
                                       bands == 2 ? "SAMPLE,LINE" : "SAMPLE");
  meta_general *g = meta->general;
  g->x_pixel_size = p.x_pixel;
  g->y_pixel_size = p.y_pixel;
  g->start_sample = p.start_sample;
  g->line_scaling = 1.0;
  g->sample_scaling = 1.0;
  meta->sar = meta_sar_init();
  meta_sar *s = meta->sar;
  s->image_type = type;
  s->look_direction = 'R';
  s->line_increment = 1.0;
  s->sample_increment = 1.0;
  s->azimuth_time_per_pixel = 1.0 / 1680.0;
  s->range_time_per_pixel = 2.0 * p.x_pixel / 299792458.0;
  s->range_sampling_rate = 299792458.0 / (2.0 * p.x_pixel);
  s->original_sample_count = p.samples;
  s->slant_range_first_pixel = p.r0;
  s->slant_shift = 0.0;
  s->time_shift = 0.0;
  s->earth_radius = p.earth_radius;
  s->satellite_height = p.sat_height;
  s->wavelength = 0.0566;
  s->prf = 1680.0;
  for (int k = 0; k < 3; ++k)
    s->range_doppler_coefficients[k] = p.doppler[k];
  return meta;
}

// Band 0 holds the sample index of the full image, band 1 the line index.
inline MetaPtr write_ramp_product(const std::string &base, const ErsLike &p, char type = 'S',
                                  int bands = 2) {
  MetaPtr meta = ers_record(p, type, bands);
  std::vector<float> v(static_cast<size_t>(p.lines) * p.samples * bands);
  for (int l = 0; l < p.lines; ++l)
    for (int s = 0; s < p.samples; ++s) {
      v[static_cast<size_t>(l) * p.samples + s] = static_cast<float>(s + p.start_sample);
      if (bands == 2)
        v[(static_cast<size_t>(p.lines) + l) * p.samples + s] = static_cast<float>(l);
    }
  qor_test::write_product(base, meta.get(), v);
  return meta;
}

// Runs /usr/bin/python3 on a script with arguments; returns its standard
// output as "key value" pairs (numbers).
inline std::map<std::string, double> run_python(const qor_test::TempDir &dir,
                                                const std::string &script,
                                                const std::vector<std::string> &args) {
  const std::string path = dir / "check.py", out = dir / "check.out";
  std::ofstream(path) << script;
  std::vector<std::string> argv = {"/usr/bin/python3", path};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_EQ(geocode_test::run_tool(argv, "", out), 0) << "python failed";
  std::map<std::string, double> values;
  std::ifstream in(out);
  std::string key;
  double value;
  while (in >> key >> value)
    values[key] = value;
  return values;
}

// Raw little-endian floats written by the python side.
inline std::vector<float> read_raw(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<float> v(bytes.size() / sizeof(float));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
  return v;
}

} // namespace range_test

#endif // QOR_TESTS_RANGE_FIXTURES_H
