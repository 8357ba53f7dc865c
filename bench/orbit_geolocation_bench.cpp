// Per-call cost of the orbit propagation (one integrator per call) and of
// the range-Doppler solution that geolocates one pixel.

#include <benchmark/benchmark.h>

#include "qor_meta.h"

namespace {

// Times three metadata routines on fixed inputs, so that runs can be compared: propagation of a
// state vector, the solution for one pixel, and a date conversion there and back. Setup such as
// the metadata record stays outside the timed loops.
stateVector satellite() {
  stateVector s;
  s.pos = {-2000000.0, 4500000.0, 5000000.0};
  s.vel = {-5123.45, -4321.0, 1846.7};
  return s;
}

void BM_Propagate(benchmark::State &state) {
  // The benchmark argument is the propagation interval in seconds, 10 or 600.
  const double t1 = 3382092129.0, dt = static_cast<double>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(propagate(satellite(), t1, t1 + dt));
}
BENCHMARK(BM_Propagate)->Arg(10)->Arg(600);

void BM_GetLatLongMeta(benchmark::State &state) {
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  meta->sar->image_type = 'S';
  meta->sar->look_direction = 'R';
  meta->sar->wavelength = 0.0565646;
  stateVector s;
  s.pos = {-1006824.357782438, -5709984.675839819, 4059852.596464484};
  s.vel = {-126.895543744, 4295.519558909, 6009.969266631};
  double lat, lon, radius;
  for (auto _ : state) {
    benchmark::DoNotOptimize(getLatLongMeta(s, meta, 850000.0, -1234.5, 0.0, &lat, &lon, &radius));
  }
  // The record is shared by all iterations, so it is freed only after the loop.
  meta_free(meta);
}
BENCHMARK(BM_GetLatLongMeta);

void BM_DateRoundTrip(benchmark::State &state) {
  // The fraction .25 is exact in binary, so the input itself carries no rounding.
  double secs = 3382092129.25;
  for (auto _ : state) {
    ordinal_date od;
    clock_time t;
    sec2date(secs, &od, &t);
    benchmark::DoNotOptimize(date2sec(&od, &t));
  }
}
BENCHMARK(BM_DateRoundTrip);

} // namespace

BENCHMARK_MAIN();
