/*
 * Supplies the export benchmarks with a shared input product and two ways to measure a child
 * process. product() makes the raster and its two headers on first use and then returns the
 * directory, so call it before the timed loop. measure_child() forks, runs library code in the
 * child and reports the result itself, while run() starts an outside program and leaves timing and
 * the call to report() to the caller.
 */
#ifndef QOR_BENCH_EXPORT_BENCH_PRODUCT_H
#define QOR_BENCH_EXPORT_BENCH_PRODUCT_H
// The 10000 x 10000 REAL32 product of the export benchmarks (made once in
// $QOR_BENCH_DIR, default the system's temporary directory), a child runner
// that reports the peak resident memory, and the report of one iteration.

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

#include "qor_meta.h"

extern char **environ;

namespace export_bench {

namespace fs = std::filesystem;

// One band is 10000 * 10000 * 4 bytes = 400 MB.
constexpr int kSize = 10000;

inline fs::path bench_dir() {
  const char *dir = std::getenv("QOR_BENCH_DIR");
  fs::path p = fs::path(dir ? dir : fs::temp_directory_path().string()) / "qor_export_bench";
  fs::create_directories(p);
  return p;
}

// Returns the exit status, or -1 if the start fails or a signal ends the program; *rss_kib is set
// only once a child has been waited for.
inline int run(const std::vector<std::string> &argv, long *rss_kib) {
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
inline const fs::path &product() {
  static const fs::path dir = [] {
    const fs::path d = bench_dir();
    // The ENVI header is written last, so its presence means the earlier steps were reached; an
    // interrupted run leaves none and everything is made again.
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
      // Equal to the false easting, so the left edge lies on the central meridian; 10000 pixels of
      // 30 m reach easting 800000.
      p.startX = 500000.0;
      p.startY = 5000000.0;
      p.perX = 30.0;
      p.perY = -30.0;
      p.hem = 'N';
      p.datum = WGS84_DATUM;
      p.spheroid = WGS84_SPHEROID;
      spheroid_axes_lengths(WGS84_SPHEROID, &p.re_major, &p.re_minor);
      // Filled by position, so the values must follow the declared order of the members. The
      // central meridian of zone 33 is 33 * 6 - 183 = 15 degrees.
      p.param.utm = {33, 500000.0, 0.0, 0.0, 15.0, 0.9996};
      meta_write(meta, (d / "field.meta").string().c_str());
      FILE *img = std::fopen((d / "field.img").string().c_str(), "wb");
      std::vector<float> row(kSize);
      for (int y = 0; y < kSize; ++y) {
        // The noise term runs from 0 to 0.96: x = 1, y = 0 gives 7919 % 97 = 62, so 0.62. The
        // integer sum peaks near 1.13e9, below the limit of int.
        for (int x = 0; x < kSize; ++x)
          row[x] = static_cast<float>(1000.0 + 300.0 * std::sin(x * 0.001) * std::cos(y * 0.0013) +
                                      ((x * 7919 + y * 104729) % 97) * 0.01);
        put_float_line(img, meta, y, row.data());
      }
      std::fclose(img);
      meta_free(meta);
      // The map info repeats the corner, pixel size and zone set in the metadata above; change
      // them together, or the two readers will place the raster differently.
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

// SetIterationTime takes effect only for benchmarks registered with UseManualTime.
inline void report(benchmark::State &state, double seconds, long rss_kib) {
  state.SetIterationTime(seconds);
  state.counters["peak_rss_MiB"] = benchmark::Counter(rss_kib / 1024.0);
}

// Runs `work` in a child process and reports its wall time and peak memory.
template <typename Work> void measure_child(benchmark::State &state, Work work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Runs on the child's copy of memory, so variables that `work` sets, such as quietflag, stay
    // unchanged in the benchmark process.
    work();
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

} // namespace export_bench

#endif // QOR_BENCH_EXPORT_BENCH_PRODUCT_H
