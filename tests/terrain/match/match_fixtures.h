#ifndef QOR_TESTS_MATCH_FIXTURES_H
#define QOR_TESTS_MATCH_FIXTURES_H

// A geolocated scene for the matching tests: a zero-Doppler slant-range
// record over a synthetic circular orbit, and a UTM DEM of rolling hills
// that covers it with a margin.

#include "../../geolocation/geo_fixtures.h"
#include "../geocode_fixtures.h"
#include "geolocate.h"
#include "libqor_proj.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace match_test {

using qor_test::MetaPtr;

struct Scene {
  int lines = 512;
  int samples = 512;
  int zone = 0;
};

// The SAR record (REAL32 amplitude) of the scene; the image is written by
// the caller.
inline MetaPtr sar_record(const Scene &s) {
  geo_test::SyntheticOrbit orbit;
  geo_test::MetaPtr g = geo_test::slant_record(orbit, s.lines, s.samples);
  MetaPtr meta(g.release());
  meta->general->data_type = REAL32;
  meta->general->band_count = 1;
  meta->general->radiometry = r_AMP;
  meta->general->image_data_type = AMPLITUDE_IMAGE;
  meta->sar->line_increment = 1.0;
  meta->sar->sample_increment = 1.0;
  return meta;
}

inline float hills(double x, double y) {
  return static_cast<float>(
      600.0 + 250.0 * std::sin(x / 1300.0) * std::cos(y / 900.0) +
      120.0 * std::sin((x + 0.6 * y) / 450.0) + 60.0 * std::cos((0.8 * x - y) / 260.0) +
      // fine relief: a sharp correlation peak
      40.0 * std::sin(x / 90.0) * std::cos(y / 70.0) + 25.0 * std::sin((x - 2.0 * y) / 55.0));
}

// A UTM DEM around the SAR record's footprint (margin in metres), 30 m
// pixels; with an offset of the easting it may miss the scene.
inline MetaPtr write_dem(const std::string &base, meta_parameters *sar, double margin,
                         double east_offset = 0.0, int *zone_out = nullptr) {
  double lat[4], lon[4];
  const int L = sar->general->line_count - 1, S = sar->general->sample_count - 1;
  const int ls[4][2] = {{0, 0}, {0, S}, {L, 0}, {L, S}};
  for (int c = 0; c < 4; ++c)
    meta_get_latLon(sar, ls[c][0], ls[c][1], 0.0, &lat[c], &lon[c]);
  const int zone = utm_zone((lon[0] + lon[3]) / 2);
  double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
  for (int c = 0; c < 4; ++c) {
    double x, y;
    latLon2UTM_zone(lat[c], lon[c], 0.0, zone, &x, &y);
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  const double per = 30.0;
  x0 = std::floor((x0 - margin + east_offset) / per) * per;
  y1 = std::ceil((y1 + margin) / per) * per;
  const int samples = static_cast<int>((x1 - x0 + margin + east_offset) / per) + 1;
  const int lines = static_cast<int>((y1 - y0 + margin) / per) + 1;
  if (zone_out)
    *zone_out = zone;
  return geocode_test::write_utm_product(
      base, zone, lat[0] >= 0, x0, y1, per, lines, samples, 1,
      [&](int, int l, int s) { return hills(x0 + s * per, y1 - l * per); }, "", DEM);
}

} // namespace match_test

#endif // QOR_TESTS_MATCH_FIXTURES_H
