// Geolocation per pixel: pixel to latitude/longitude (meta_get_latLon) and
// back (meta_get_lineSamp) for a map-projected record and for a slant-range
// record over a synthetic orbit. Items are pixels.

#include "qor_meta.h"

#include "../tests/geolocation/geo_fixtures.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace geo_test;

namespace {

// Four benchmarks pair two record builders with two shared timing loops, so each direction is
// measured on both geometries with the same pixel pattern. The record is built before the timed
// loop, and the loops take a raw pointer while the caller's MetaPtr stays in scope. The inverse
// loop first runs the forward conversion untimed to obtain its input points.
MetaPtr utm_record() {
  MetaPtr meta =
      projected_record(UNIVERSAL_TRANSVERSE_MERCATOR, 400000.0, 5000000.0, 30.0, -30.0, 1000, 1000);
  proj_utm &u = meta->projection->param.utm;
  // Zone and central meridian have to agree: 6 * 33 - 183 = 15 degrees east, the lon0 set below.
  u.zone = 33;
  u.false_easting = 500000.0;
  u.false_northing = 0.0;
  u.lat0 = 0.0;
  u.lon0 = 15.0;
  u.scale_factor = 0.9996;
  return meta;
}

// Pixels spread over the image.
std::vector<std::pair<double, double>> pixels(int n) {
  std::vector<std::pair<double, double>> out;
  // 37 and 91 share no factor with 1000, so neither coordinate repeats within 1000 pixels; i = 11
  // gives (407.25, 1.5).
  for (int i = 0; i < n; ++i)
    out.emplace_back((i * 37) % 1000 + 0.25, (i * 91) % 1000 + 0.5);
  return out;
}

void latlon(benchmark::State &state, meta_parameters *meta) {
  const auto px = pixels(256);
  for (auto _ : state) {
    for (const auto &p : px) {
      double lat, lon;
      meta_get_latLon(meta, p.first, p.second, 0.0, &lat, &lon);
      // Keeps the compiler from discarding results that nothing else reads.
      benchmark::DoNotOptimize(lat);
      benchmark::DoNotOptimize(lon);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(px.size()));
}

void linesamp(benchmark::State &state, meta_parameters *meta) {
  std::vector<std::pair<double, double>> points;
  // Latitudes and longitudes computed from pixels of the image, so the inverse is asked only for
  // points derived from it.
  for (const auto &p : pixels(64)) {
    double lat, lon;
    meta_get_latLon(meta, p.first, p.second, 0.0, &lat, &lon);
    points.emplace_back(lat, lon);
  }
  for (auto _ : state) {
    for (const auto &q : points) {
      double line, sample;
      meta_get_lineSamp(meta, q.first, q.second, 0.0, &line, &sample);
      benchmark::DoNotOptimize(line);
      benchmark::DoNotOptimize(sample);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(points.size()));
}

void BM_LatLonMapProjected(benchmark::State &state) {
  MetaPtr meta = utm_record();
  latlon(state, meta.get());
}
BENCHMARK(BM_LatLonMapProjected);

void BM_LatLonSlantRange(benchmark::State &state) {
  SyntheticOrbit orbit;
  MetaPtr meta = slant_record(orbit);
  latlon(state, meta.get());
}
BENCHMARK(BM_LatLonSlantRange);

void BM_LineSampMapProjected(benchmark::State &state) {
  MetaPtr meta = utm_record();
  linesamp(state, meta.get());
}
BENCHMARK(BM_LineSampMapProjected);

void BM_LineSampSlantRange(benchmark::State &state) {
  SyntheticOrbit orbit;
  MetaPtr meta = slant_record(orbit);
  linesamp(state, meta.get());
}
BENCHMARK(BM_LineSampSlantRange);

} // namespace

BENCHMARK_MAIN();
