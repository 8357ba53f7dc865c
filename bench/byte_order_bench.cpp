// Byte-order conversion of raster lines and keyword case folding: both run
// once per sample or keyword in the readers.

#include "qor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Measures three small loops, each on data prepared before timing starts. Results go through
// DoNotOptimize, so the compiler can't drop the work.
void BM_SwapLine32(benchmark::State &state) {
  std::vector<float> line(static_cast<std::size_t>(state.range(0)), 1.5f);
  for (auto _ : state) {
    // The line is converted in place, so each iteration starts from the bytes the previous one
    // left.
    for (float &v : line)
      swap32(&v);
    benchmark::DoNotOptimize(line.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SwapLine32)->Arg(8192);

void BM_BigInt32Line(benchmark::State &state) {
  std::vector<unsigned char> bytes(4 * static_cast<std::size_t>(state.range(0)), 7);
  for (auto _ : state) {
    long sum = 0;
    // Steps four bytes per value: 8192 values come from a 32768-byte buffer.
    for (std::size_t i = 0; i < bytes.size(); i += 4)
      sum += bigInt32(&bytes[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BigInt32Line)->Arg(8192);

void BM_UpperCaseKeyword(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(uc("slant_range_first_pixel"));
}
BENCHMARK(BM_UpperCaseKeyword);

} // namespace

BENCHMARK_MAIN();
