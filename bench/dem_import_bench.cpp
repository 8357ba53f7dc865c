// Import of a 7201 x 7201 signed 16-bit BIL elevation model (GDAL writes
// it) into the internal format, against GDAL converting the same file to
// ENVI (gdal_translate -of ENVI) in a child process.
//
// Target: no slower than GDAL. The files go to $QOR_BENCH_DIR (default: the
// system's temporary directory) and need about 300 MB.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import_sar.h"
#include "log.h"

// Compares the library's BIL import, called directly in the benchmark process, with gdal_translate
// started as a child. Both read the same ned.bil, which inputs() makes on first use from a raw
// field that GDAL itself converts. Both benchmarks call inputs() before their loops, so that
// preparation isn't timed.
extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSize = 7201;

int run(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const fs::path &inputs() {
  static const fs::path dir = [] {
    const char *env = std::getenv("QOR_BENCH_DIR");
    const fs::path d = fs::path(env ? env : fs::temp_directory_path().string()) / "qor_dem_bench";
    fs::create_directories(d);
    // Only ned.bil is checked, so delete it to have the whole input set made again.
    if (!fs::exists(d / "ned.bil")) {
      std::ofstream raw(d / "field.bin", std::ios::binary);
      std::vector<int16_t> row(kSize);
      for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x)
          row[x] = static_cast<int16_t>(1500.0 * std::sin(x * 0.002) * std::cos(y * 0.0017) - 20);
        raw.write(reinterpret_cast<const char *>(row.data()), kSize * sizeof(int16_t));
      }
      // Closing flushes the last rows to disk before gdal_translate opens the file.
      raw.close();
      std::ofstream(d / "field.hdr") << "ENVI\nsamples = " << kSize << "\nlines = " << kSize
                                     << "\nbands = 1\nheader offset = 0\ndata type = 2\n"
                                        "interleave = bsq\nbyte order = 0\n";
      run({"gdal_translate", "-q", "-of", "EHdr", (d / "field.bin").string(),
           (d / "ned.bil").string()});
      // World file: pixel size, two rotation terms, then the centre of the upper left pixel. The
      // step is 1/3600 degree, and half a step back from the centre puts the corner at 150 W, 61
      // N.
      std::ofstream(d / "ned.blw") << "0.000277777777778\n0\n0\n-0.000277777777778\n"
                                      "-149.99986111111\n60.99986111111\n";
      std::ofstream(d / "ned.prj") << "Projection GEOGRAPHIC\nDatum WGS84\nZunits METERS\n"
                                      "Units DD\nSpheroid WGS84\n";
    }
    return d;
  }();
  return dir;
}

void BM_ImportBil(benchmark::State &state) {
  const fs::path &d = inputs();
  quietflag = 2;
  for (auto _ : state)
    import_bil((d / "ned").c_str(), (d / "out").c_str());
}
BENCHMARK(BM_ImportBil)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalTranslateEnvi(benchmark::State &state) {
  const fs::path &d = inputs();
  for (auto _ : state)
    run({"gdal_translate", "-q", "-of", "ENVI", (d / "ned.bil").string(),
         (d / "gdal_out.img").string()});
}
// Real time is needed because the work happens in a child, whose CPU time isn't counted for this
// process.
BENCHMARK(BM_GdalTranslateEnvi)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
