// A 20000 x 20000 FloatImage (1.6 GB of pixels) through its 16 MiB tile
// cache: a full scan in row order (writing every pixel, then reading every
// pixel and every row) and random single-pixel reads, beside dd moving the
// same bytes sequentially in blocks of one image row.
//
// Each benchmark reports bytes_per_second (4 bytes per pixel touched) and
// the process's peak resident size (peak_rss_MiB), which must stay near the
// 16 MiB cache plus the tile table (about 0.3 MiB here), whatever the image
// size. Tile files go to $QOR_BENCH_DIR (default: the system's temporary
// directory).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_run.h"
#include "float_image.h"
#include "qor.h"

namespace {

namespace fs = std::filesystem;

constexpr ssize_t side = 20000;
constexpr int64_t pixel_bytes = int64_t{side} * side * 4;
constexpr int random_reads = 20000;

std::string bench_dir() {
  const char *dir = std::getenv("QOR_BENCH_DIR");
  return (dir && *dir) ? fs::path(dir).string() : fs::temp_directory_path().string();
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

using qor_bench::run;

// The one image all benchmarks share; its tile file is the 1.6 GB on disk.
FloatImage *&image() {
  static FloatImage *img = nullptr;
  return img;
}

void finish(benchmark::State &state, int64_t bytes_per_iteration) {
  state.SetBytesProcessed(state.iterations() * bytes_per_iteration);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_FullScanWritePixels(benchmark::State &state) {
  set_qor_tmp_dir(bench_dir().c_str());
  quietflag = 2;
  for (auto _ : state) {
    if (image())
      float_image_free(image());
    image() = float_image_new(side, side);
    for (ssize_t y = 0; y < side; y++)
      for (ssize_t x = 0; x < side; x++)
        float_image_set_pixel(image(), x, y, static_cast<float>(x + y));
  }
  finish(state, pixel_bytes);
}

void BM_FullScanReadPixels(benchmark::State &state) {
  double sum = 0;
  for (auto _ : state)
    for (ssize_t y = 0; y < side; y++)
      for (ssize_t x = 0; x < side; x++)
        sum += float_image_get_pixel(image(), x, y);
  benchmark::DoNotOptimize(sum);
  finish(state, pixel_bytes);
}

void BM_FullScanReadRows(benchmark::State &state) {
  std::vector<float> row(side);
  double sum = 0;
  for (auto _ : state)
    for (ssize_t y = 0; y < side; y++) {
      float_image_get_row(image(), static_cast<size_t>(y), row.data());
      sum += row[static_cast<size_t>(y)];
    }
  benchmark::DoNotOptimize(sum);
  finish(state, pixel_bytes);
}

void BM_FullScanStatistics(benchmark::State &state) {
  for (auto _ : state) {
    float min, max, mean, sd;
    float_image_statistics(image(), &min, &max, &mean, &sd, NAN);
    benchmark::DoNotOptimize(mean);
  }
  finish(state, pixel_bytes);
}

void BM_RandomPixelReads(benchmark::State &state) {
  std::mt19937_64 random(42);
  std::uniform_int_distribution<ssize_t> coordinate(0, side - 1);
  double sum = 0;
  for (auto _ : state)
    for (int i = 0; i < random_reads; i++)
      sum += float_image_get_pixel(image(), coordinate(random), coordinate(random));
  benchmark::DoNotOptimize(sum);
  finish(state, int64_t{random_reads} * 4);
  state.counters["reads_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * random_reads, benchmark::Counter::kIsRate);
}

// Random reads inside a window of 512 x 512 pixels that moves over the image
// in row order by half its side, 2000 reads per position: the pattern of the
// geocoder's sampling along output lines.
void BM_LocalRandomPixelReads(benchmark::State &state) {
  std::mt19937_64 random(43);
  std::uniform_int_distribution<ssize_t> offset(0, 511);
  constexpr ssize_t step = 256;
  constexpr ssize_t positions = (side - 512) / step + 1;
  constexpr int reads_per_position = 2000;
  double sum = 0;
  for (auto _ : state)
    for (ssize_t wy = 0; wy < positions; wy++)
      for (ssize_t wx = 0; wx < positions; wx++)
        for (int i = 0; i < reads_per_position; i++)
          sum += float_image_get_pixel(image(), wx * step + offset(random),
                                       wy * step + offset(random));
  benchmark::DoNotOptimize(sum);
  finish(state, int64_t{positions} * positions * reads_per_position * 4);
}

void BM_DdWriteSameBytes(benchmark::State &state) {
  const std::string file = bench_dir() + "/qor_bench_dd_float_image.raw";
  for (auto _ : state)
    if (!run({"dd", "if=/dev/zero", "of=" + file, "bs=80000", "count=20000", "status=none"}))
      state.SkipWithError("dd failed");
  finish(state, pixel_bytes);
}

void BM_DdReadSameBytes(benchmark::State &state) {
  const std::string file = bench_dir() + "/qor_bench_dd_float_image.raw";
  for (auto _ : state)
    if (!run({"dd", "if=" + file, "of=/dev/null", "bs=80000", "status=none"}))
      state.SkipWithError("dd failed");
  finish(state, pixel_bytes);
}

void BM_Cleanup(benchmark::State &state) {
  for (auto _ : state) {
    float_image_free(image());
    image() = nullptr;
    fs::remove(bench_dir() + "/qor_bench_dd_float_image.raw");
  }
}

BENCHMARK(BM_FullScanWritePixels)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FullScanReadPixels)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FullScanReadRows)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FullScanStatistics)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RandomPixelReads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LocalRandomPixelReads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DdWriteSameBytes)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DdReadSameBytes)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Cleanup)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
