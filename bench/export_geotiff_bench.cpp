// Export of a 10000 x 10000 REAL32 product to GeoTIFF (sample mapping NONE,
// the export's LZW strips) against GDAL converting the same raster, read
// through an ENVI header, with the same compression (gdal_translate -of GTiff
// -co COMPRESS=LZW): wall time and the peak resident memory of each run,
// taken in a child process of its own.
//
// Target: no slower than GDAL at equal compression, peak memory a small
// fraction of GDAL's. The files go to $QOR_BENCH_DIR (default: the system's
// temporary directory) and need about 1.2 GB.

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

#include "export.h"
#include "qor_meta.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSize = 10000;

fs::path bench_dir() {
  const char *dir = std::getenv("QOR_BENCH_DIR");
  fs::path p = fs::path(dir ? dir : fs::temp_directory_path().string()) / "qor_export_bench";
  fs::create_directories(p);
  return p;
}

int run(const std::vector<std::string> &argv, long *rss_kib) {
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
  *rss_kib = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The product, made once: a smooth field with some noise (big-endian
// floats), its .meta with a UTM projection and an ENVI header for GDAL.
const fs::path &product() {
  static const fs::path dir = [] {
    const fs::path d = bench_dir();
    if (!fs::exists(d / "field.hdr")) {
      meta_parameters *meta = raw_init();
      meta->general->line_count = meta->general->sample_count = kSize;
      meta->general->band_count = 1;
      meta->general->data_type = REAL32;
      meta->general->start_line = meta->general->start_sample = 0;
      meta->general->x_pixel_size = meta->general->y_pixel_size = 30.0;
      std::snprintf(meta->general->bands, sizeof meta->general->bands, "%s", "AMP");
      meta->sar = meta_sar_init();
      meta->sar->image_type = 'P';
      meta->projection = meta_projection_init();
      meta_projection &p = *meta->projection;
      p.type = UNIVERSAL_TRANSVERSE_MERCATOR;
      p.startX = 500000.0;
      p.startY = 5000000.0;
      p.perX = 30.0;
      p.perY = -30.0;
      p.hem = 'N';
      p.datum = WGS84_DATUM;
      p.spheroid = WGS84_SPHEROID;
      spheroid_axes_lengths(WGS84_SPHEROID, &p.re_major, &p.re_minor);
      p.param.utm = {33, 500000.0, 0.0, 0.0, 15.0, 0.9996};
      meta_write(meta, (d / "field.meta").string().c_str());
      FILE *img = std::fopen((d / "field.img").string().c_str(), "wb");
      std::vector<float> row(kSize);
      for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x)
          row[x] = static_cast<float>(1000.0 + 300.0 * std::sin(x * 0.001) * std::cos(y * 0.0013) +
                                      ((x * 7919 + y * 104729) % 97) * 0.01);
        put_float_line(img, meta, y, row.data());
      }
      std::fclose(img);
      meta_free(meta);
      std::ofstream(d / "field.hdr") << "ENVI\nsamples = " << kSize << "\nlines = " << kSize
                                     << "\nbands = 1\nheader offset = 0\ndata type = 4\n"
                                        "interleave = bsq\nbyte order = 1\n"
                                        "map info = {UTM, 1, 1, 500000, 5000000, 30, 30, 33, "
                                        "North, WGS-84}\n";
    }
    return d;
  }();
  return dir;
}

void report(benchmark::State &state, double seconds, long rss_kib) {
  state.SetIterationTime(seconds);
  state.counters["peak_rss_MiB"] = benchmark::Counter(rss_kib / 1024.0);
}

void BM_QorExportGeoTiff(benchmark::State &state) {
  const fs::path d = product();
  const std::string in = (d / "field").string();
  const std::string out = (d / "qor_out.tif").string();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      quietflag = 2;
      qor_export(export_format_t::GEOTIFF, NONE, in.c_str(), out.c_str());
      _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("export failed");
    report(state, t.count(), usage.ru_maxrss);
  }
}

void BM_GdalTranslateGTiffLzw(benchmark::State &state) {
  const fs::path d = product();
  const std::string in = (d / "field.img").string();
  const std::string out = (d / "gdal_out.tif").string();
  for (auto _ : state) {
    long rss = 0;
    const auto start = std::chrono::steady_clock::now();
    if (run({"gdal_translate", "-q", "-of", "GTiff", "-co", "COMPRESS=LZW", in, out}, &rss) != 0)
      state.SkipWithError("gdal_translate failed");
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
    report(state, t.count(), rss);
  }
}

BENCHMARK(BM_QorExportGeoTiff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GdalTranslateGTiffLzw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
