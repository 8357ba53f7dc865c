// Cost of the progress meters per processed line: they are called once per
// line or block, so a call that neither prints nor looks for the stop file
// must cost next to nothing.

#include "qor.h"

#include <benchmark/benchmark.h>

namespace {

void BM_LineMeterPerLine(benchmark::State &state) {
  quietflag = 1; // measure the meter, not the terminal
  const int total = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int line = 0; line < total; ++line)
      qorLineMeter(line, total);
  }
  state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_LineMeterPerLine)->Arg(10000)->Arg(100000);

void BM_PercentMeterPerLine(benchmark::State &state) {
  quietflag = 1;
  const int total = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int line = 0; line < total; ++line)
      qorPercentMeter(static_cast<double>(line + 1) / total);
  }
  state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_PercentMeterPerLine)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
