// Import of a 10000 x 10000 Float32 GeoTIFF (strips, and deflate-compressed
// tiles) into the internal format, against GDAL converting the same file to
// ENVI (gdal_translate -of ENVI): wall time and the peak resident memory of
// each run, taken in a child process of its own.
//
// Target: no slower than GDAL, peak memory a small fraction of GDAL's. The
// files go to $QOR_BENCH_DIR (default: the system's temporary directory) and
// need about 2 GB.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "geotiff_import.h"
#include "qor_meta.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSize = 10000;

fs::path bench_dir() {
  const char *dir = std::getenv("QOR_BENCH_DIR");
  fs::path p = fs::path(dir ? dir : fs::temp_directory_path().string()) / "qor_geotiff_bench";
  fs::create_directories(p);
  return p;
}

// Runs a program; its exit status, with its peak memory (KiB) in rss_kib.
int run(const std::vector<std::string> &argv, long *rss_kib = nullptr) {
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    return -1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (rss_kib)
    *rss_kib = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The inputs, made once: a smooth field with some noise, as strips and as
// deflate tiles.
const fs::path &inputs() {
  static const fs::path dir = [] {
    const fs::path d = bench_dir();
    if (!fs::exists(d / "tiles.tif")) {
      std::ofstream raw(d / "field.bin", std::ios::binary);
      std::vector<float> row(kSize);
      for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x)
          row[x] = static_cast<float>(1000.0 + 300.0 * std::sin(x * 0.001) * std::cos(y * 0.0013) +
                                      ((x * 7919 + y * 104729) % 97) * 0.01);
        raw.write(reinterpret_cast<const char *>(row.data()), kSize * sizeof(float));
      }
      raw.close();
      std::ofstream(d / "field.hdr") << "ENVI\nsamples = " << kSize << "\nlines = " << kSize
                                     << "\nbands = 1\nheader offset = 0\ndata type = 4\n"
                                        "interleave = bsq\nbyte order = 0\n";
      const std::string field = (d / "field.bin").string();
      const std::vector<std::string> georef = {"-a_srs",  "EPSG:32633", "-a_ullr", "500000",
                                               "5000000", "800000",     "4700000"};
      std::vector<std::string> strips = {"gdal_translate", "-q", "-of", "GTiff"};
      strips.insert(strips.end(), georef.begin(), georef.end());
      strips.insert(strips.end(), {field, (d / "strips.tif").string()});
      run(strips);
      std::vector<std::string> tiles = {
          "gdal_translate", "-q", "-of", "GTiff", "-co", "TILED=YES", "-co", "COMPRESS=DEFLATE"};
      tiles.insert(tiles.end(), georef.begin(), georef.end());
      tiles.insert(tiles.end(), {field, (d / "tiles.tif").string()});
      run(tiles);
      fs::remove(d / "field.bin");
    }
    return d;
  }();
  return dir;
}

const char *kInputs[] = {"strips", "tiles"};

void report(benchmark::State &state, double seconds, long rss_kib) {
  state.SetIterationTime(seconds);
  state.counters["peak_rss_MiB"] = benchmark::Counter(rss_kib / 1024.0);
}

void BM_QorImport(benchmark::State &state) {
  const fs::path d = inputs();
  const std::string in = (d / (std::string(kInputs[state.range(0)]) + ".tif")).string();
  const std::string out = (d / "qor_out").string();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      quietflag = 2;
      import_generic_geotiff(in.c_str(), out.c_str(), nullptr);
      _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("import failed");
    report(state, t.count(), usage.ru_maxrss);
  }
  state.SetLabel(kInputs[state.range(0)]);
}

void BM_GdalTranslateEnvi(benchmark::State &state) {
  const fs::path d = inputs();
  const std::string in = (d / (std::string(kInputs[state.range(0)]) + ".tif")).string();
  const std::string out = (d / "gdal_out.bin").string();
  for (auto _ : state) {
    long rss = 0;
    const auto start = std::chrono::steady_clock::now();
    if (run({"gdal_translate", "-q", "-of", "ENVI", in, out}, &rss) != 0)
      state.SkipWithError("gdal_translate failed");
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
    report(state, t.count(), rss);
  }
  state.SetLabel(kInputs[state.range(0)]);
}

BENCHMARK(BM_QorImport)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_GdalTranslateEnvi)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
