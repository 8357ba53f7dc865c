// Resampling and statistics of a 20000 x 20000 REAL32 product against
// gdal_translate -r average -outsize and gdalinfo -stats on the same raster
// (read through an ENVI header), and offset matching of two 4096 x 4096
// images.
//
// The rasters are generated into $QOR_BENCH_DIR (default: the system's
// temporary directory) on first use and removed at the end; about 1.7 GB of
// disk. Each benchmark runs a fixed number of times and reports seconds.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "fft_match.h"
#include "file_stats.h"
#include "qor_meta.h"
#include "resample.h"

// Times resampling and statistics in process and the matching GDAL tools as child processes, all
// on one raster, and then offset matching on a generated image pair. Inputs are made by
// function-local statics before the timed loops, so their cost stays out of the results.
// write_product gives each raster both a .meta record and an ENVI header, which lets the library
// and GDAL read the same bytes. Everything lives under bench_dir(), which main deletes after the
// last benchmark unless told to keep it.
extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSize = 20000;
constexpr int kMatchSize = 4096;

struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

fs::path bench_dir() {
  const char *dir = std::getenv("QOR_BENCH_DIR");
  // Fixed on the first call, so later changes of the variable have no effect. The subdirectory of
  // its own matters because main removes this path recursively; without it, the user's whole
  // directory would go.
  static const fs::path path =
      ((dir && *dir) ? fs::path(dir) : fs::temp_directory_path()) / "qor_raster_files_bench";
  fs::create_directories(path);
  return path;
}

std::string file(const std::string &name) {
  return (bench_dir() / name).string();
}

bool run(std::vector<std::string> args) {
  std::vector<char *> argv;
  // argv holds pointers into the strings of args, so args must not change or go away before the
  // spawn. No shell is involved, and paths with spaces need no quoting.
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  int status = 0;
  // The order of the tests matters: status is meaningful only once waitpid has returned this
  // child. A child killed by a signal counts as failure, as does a nonzero exit code.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

MetaPtr record(int lines, int samples) {
  MetaPtr meta(raw_init());
  meta->general->data_type = REAL32;
  meta->general->image_data_type = AMPLITUDE_IMAGE;
  meta->general->radiometry = r_AMP;
  meta->general->band_count = 1;
  meta->general->line_count = lines;
  meta->general->sample_count = samples;
  meta->general->start_line = meta->general->start_sample = 0;
  meta->general->x_pixel_size = meta->general->y_pixel_size = 12.5;
  return meta;
}

// Writes base.img (line by line through fill(y, line)), base.meta and an
// ENVI header base.hdr for GDAL.
template <typename Fill>
void write_product(const std::string &base, int lines, int samples, Fill fill) {
  MetaPtr meta = record(lines, samples);
  meta_write(meta.get(), (base + ".meta").c_str());
  std::vector<float> line(samples);
  FILE *f = std::fopen((base + ".img").c_str(), "wb");
  for (int y = 0; y < lines; ++y) {
    // The buffer is reused, so fill must set every sample; one it skipped would keep the value of
    // the previous line.
    fill(y, line);
    put_float_line(f, meta.get(), y, line.data());
  }
  std::fclose(f);
  // Data type 4 is a 32-bit float and byte order 1 is big-endian. Both must agree with what
  // put_float_line writes, or GDAL would read garbage.
  std::ofstream(base + ".hdr") << "ENVI\nsamples = " << samples << "\nlines = " << lines
                               << "\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\n"
                                  "data type = 4\ninterleave = bsq\nbyte order = 1\n";
}

// The 20000 x 20000 product: a smooth pattern with noise, every 50th sample 0.
const std::string &big_product() {
  static const std::string base = [] {
    const std::string b = file("big");
    // A raster kept from an earlier run is reused if it has the full 1,600,000,000 bytes, which
    // rules out one cut short. Only the size is compared, so after changing the pattern delete the
    // kept file. The existence test comes first because file_size throws on a missing file.
    if (!fs::exists(b + ".img") || fs::file_size(b + ".img") != 4ULL * kSize * kSize) {
      std::uint32_t state = 12345;
      write_product(b, kSize, kSize, [&](int y, std::vector<float> &line) {
        for (int x = 0; x < kSize; ++x) {
          // The generator wraps modulo 2^32 and carries its state from line to line, so the
          // content depends on lines being filled in ascending order.
          state = state * 1664525u + 1013904223u;
          // Samples 7, 57, 107 and so on are zero. The noise is the top 24 bits of the state
          // divided by 2^24, hence in [0, 1), and the other samples lie between about 50 and 151.
          line[x] = x % 50 == 7 ? 0.0f
                                : 100.0f + 50.0f * std::sin(x * 0.01f) * std::cos(y * 0.013f) +
                                      float(state >> 8) / float(1 << 24);
        }
      });
    }
    return b;
  }();
  return base;
}

void BM_ResampleQuarter_qor(benchmark::State &state) {
  // Fetched before the loop so that generating the raster is not timed. The factor 0.25 gives 5000
  // x 5000 pixels, the size asked of gdal_translate below.
  const std::string in = big_product();
  for (auto _ : state)
    resample(in.c_str(), file("resampled").c_str(), 0.25, 0.25);
}
BENCHMARK(BM_ResampleQuarter_qor)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_ResampleQuarter_gdal_translate(benchmark::State &state) {
  const std::string in = big_product();
  for (auto _ : state)
    if (!run({"gdal_translate", "-q", "-r", "average", "-outsize", "5000", "5000", "-of", "ENVI",
              in + ".img", file("resampled_gdal.img")}))
      state.SkipWithError("gdal_translate failed");
}
BENCHMARK(BM_ResampleQuarter_gdal_translate)
    ->Unit(benchmark::kSecond)
    ->Iterations(2)
    ->UseRealTime();

void BM_FileStatistics_qor(benchmark::State &state) {
  const std::string in = big_product() + ".img";
  for (auto _ : state) {
    double mn, mx, mean, sd;
    gsl_histogram *h = nullptr;
    calc_stats_from_file(in.c_str(), nullptr, NAN, &mn, &mx, &mean, &sd, &h);
    // Each pass receives a new histogram through h and must free it before the next.
    gsl_histogram_free(h);
  }
}
BENCHMARK(BM_FileStatistics_qor)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_FileStatistics_gdalinfo(benchmark::State &state) {
  const std::string in = big_product() + ".img";
  for (auto _ : state) {
    std::error_code ec;
    // gdalinfo stores its statistics in this sidecar file, and a second pass would merely read
    // them back. The error code overload keeps a failed removal from throwing.
    fs::remove(in + ".aux.xml", ec); // no cached statistics
    if (!run({"gdalinfo", "-stats", "-nomd", "-norat", "-noct", in}))
      state.SkipWithError("gdalinfo failed");
  }
}
BENCHMARK(BM_FileStatistics_gdalinfo)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_OffsetMatch4096(benchmark::State &state) {
  static const bool made = [] {
    // Noise smoothed along lines and samples; the slave moved by (3, -2).
    std::vector<float> field(static_cast<std::size_t>(kMatchSize + 16) * (kMatchSize + 16));
    std::uint32_t s = 99;
    for (auto &v : field) {
      s = s * 1664525u + 1013904223u;
      v = float(s >> 8) / float(1 << 24);
    }
    const auto image = [&](const std::string &base, int sx, int sy) {
      write_product(base, kMatchSize, kMatchSize, [&](int y, std::vector<float> &line) {
        for (int x = 0; x < kMatchSize; ++x) {
          const std::size_t at = std::size_t(y - sy + 8) * (kMatchSize + 16) + (x - sx + 8);
          line[x] = field[at] + field[at + 1] + field[at + kMatchSize + 16];
        }
      });
    };
    image(file("master"), 0, 0);
    image(file("slave"), 3, -2);
    return true;
  }();
  (void)made;
  quietflag = 1;
  float dx = 0, dy = 0, cert = 0;
  for (auto _ : state)
    fft_offset_match(file("master").c_str(), file("slave").c_str(), nullptr, &dx, &dy, &cert);
  // The offsets of the last pass are reported beside the time, so that they can be compared with
  // the shift built into the slave.
  state.counters["dx"] = dx;
  state.counters["dy"] = dy;
  state.counters["certainty"] = cert;
}
BENCHMARK(BM_OffsetMatch4096)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // Only the presence of the variable counts; even an empty value keeps the files.
  if (!std::getenv("QOR_BENCH_KEEP"))
    fs::remove_all(bench_dir(), ec);
  return 0;
}
