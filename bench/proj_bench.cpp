// Array forward projection of 10 million points (UTM zone 33, WGS84), by the
// library's array function and by PROJ's command-line tool cct on the same
// points. Both report points per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "qor_meta.h"

namespace {

// Times the forward projection of one fixed point set by two routes: in process through
// project_utm_arr, and out of process through cct, which reads the points from a text file.
// points() builds the coordinates on its first call, before either timed loop starts, and both
// benchmarks then share them read-only. Both are measured in wall time, because the work of cct
// happens in a child process whose CPU time would not count here.
constexpr long kPoints = 10'000'000;

struct Points {
  std::vector<double> lat, lon; // radians
  Points() : lat(kPoints), lon(kPoints) {
    std::mt19937_64 rng(42);
    // Zone 33 spans 12 to 18 degrees east, so these longitudes reach 2.5 degrees past it on either
    // side. The fixed seed gives every run the same points.
    std::uniform_real_distribution<double> la(35.0, 60.0), lo(9.5, 20.5);
    for (long i = 0; i < kPoints; ++i) {
      lat[i] = la(rng) * M_PI / 180.0;
      lon[i] = lo(rng) * M_PI / 180.0;
    }
  }
};

const Points &points() {
  static const Points p;
  return p;
}

project_parameters_t utm33() {
  project_parameters_t p{};
  // The values are positional and must follow the field order of the struct. The central meridian
  // belongs to the zone: 33 * 6 - 183 = 15 degrees.
  p.utm = {33, 500000.0, 0.0, 0.0, 15.0, 0.9996};
  return p;
}

void BM_ProjectUtmArray(benchmark::State &state) {
  const Points &pts = points();
  project_parameters_t p = utm33();
  std::vector<double> x(kPoints), y(kPoints);
  for (auto _ : state) {
    double *px = x.data(), *py = y.data();
    // The casts only satisfy the parameter types; the points are shared with BM_CctUtm and must
    // stay unchanged.
    int ok = project_utm_arr(&p, const_cast<double *>(pts.lat.data()),
                             const_cast<double *>(pts.lon.data()), nullptr, &px, &py, nullptr,
                             kPoints, WGS84_DATUM);
    if (!ok)
      state.SkipWithError("projection failed");
    benchmark::DoNotOptimize(x.data());
  }
  state.counters["points_per_second"] =
      benchmark::Counter(static_cast<double>(kPoints) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProjectUtmArray)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same points through cct (degrees in, one point per line).
void BM_CctUtm(benchmark::State &state) {
  const Points &pts = points();
  std::string in = "/tmp/qor_proj_bench_" + std::to_string(getpid()) + ".txt";
  {
    FILE *f = fopen(in.c_str(), "w");
    if (!f) {
      state.SkipWithError("cannot write the point file");
      return;
    }
    // cct expects longitude before latitude for this projection. Ten decimals of a degree are
    // about 0.01 mm on the ground, so the text form costs no meaningful precision.
    for (long i = 0; i < kPoints; ++i)
      fprintf(f, "%.10f %.10f 0\n", pts.lon[i] * 180.0 / M_PI, pts.lat[i] * 180.0 / M_PI);
    fclose(f);
  }
  std::string cmd = "cct -d 3 +proj=utm +zone=33 +datum=WGS84 < " + in + " > /dev/null";
  for (auto _ : state) {
    // The timed part includes starting the shell and cct, parsing the text and formatting the
    // results, not the projection alone.
    if (std::system(cmd.c_str()) != 0)
      state.SkipWithError("cct failed (is proj-bin installed?)");
  }
  std::remove(in.c_str());
  state.counters["points_per_second"] =
      benchmark::Counter(static_cast<double>(kPoints) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CctUtm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
