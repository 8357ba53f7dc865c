// Line-by-line writing and reading of a 1 GiB REAL32 raster, against dd
// copying the same number of bytes in blocks of one line.
//
// Each benchmark reports bytes_per_second; the line I/O should stay within
// twice the time of dd (the byte swap is the only extra work). The raster
// goes to $QOR_BENCH_DIR (default: the system's temporary directory).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "qor_meta.h"

// Measures the throughput of put_float_line and get_float_line on one raster and of dd on another
// of equal size. The write benchmarks leave their files behind for the read benchmarks, and
// BM_Cleanup deletes both, so the registration order at the end of the file matters. When a filter
// skips the writers, each reader first creates its own input outside the timed loop.
extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int sample_count = 8192; // 32 KiB per line
constexpr int line_count = 32768;  // 1 GiB in all
// The first factor is widened so that the arithmetic is 64-bit: three iterations process
// 3,221,225,472 bytes, more than an int holds.
constexpr std::int64_t total_bytes = std::int64_t{sample_count} * line_count * 4;

struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};

std::unique_ptr<meta_parameters, MetaDeleter> product() {
  std::unique_ptr<meta_parameters, MetaDeleter> meta(raw_init());
  meta->general->data_type = REAL32;
  meta->general->band_count = 1;
  meta->general->line_count = line_count;
  meta->general->sample_count = sample_count;
  return meta;
}

std::string bench_file(const char *name) {
  // The directory must already exist, as nothing here creates it. An empty variable counts as
  // unset.
  const char *dir = std::getenv("QOR_BENCH_DIR");
  return ((dir && *dir) ? fs::path(dir) : fs::temp_directory_path()) / name;
}

// Runs a program with an argument vector and waits for it.
bool run(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  int status = 0;
  // True only for a normal exit with code 0; status is not looked at unless waitpid returned this
  // child.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void write_product(const std::string &file, const meta_parameters *meta) {
  std::vector<float> line(sample_count);
  for (int s = 0; s < sample_count; ++s)
    line[s] = 0.5f * s;
  FILE *fp = FOPEN(file.c_str(), "wb");
  for (int l = 0; l < line_count; ++l) {
    // Stamps each line with its own number, the value BM_GetFloatLine later sums; the rest of the
    // ramp stays the same.
    line[0] = static_cast<float>(l);
    put_float_line(fp, meta, l, line.data());
  }
  FCLOSE(fp);
}

void BM_PutFloatLine(benchmark::State &state) {
  auto meta = product();
  const std::string file = bench_file("qor_bench_lines.img");
  // Opening with "wb" truncates the file, so each pass writes the full raster again, with the open
  // and close included in the time.
  for (auto _ : state)
    write_product(file, meta.get());
  state.SetBytesProcessed(state.iterations() * total_bytes);
}

void BM_GetFloatLine(benchmark::State &state) {
  auto meta = product();
  const std::string file = bench_file("qor_bench_lines.img");
  // Checks existence before size, because file_size throws when the file is missing. A file of the
  // wrong length is rewritten.
  if (!fs::exists(file) || fs::file_size(file) != static_cast<std::uintmax_t>(total_bytes))
    write_product(file, meta.get());
  std::vector<float> line(sample_count);
  double checksum = 0;
  for (auto _ : state) {
    FILE *fp = FOPEN(file.c_str(), "rb");
    for (int l = 0; l < line_count; ++l) {
      get_float_line(fp, meta.get(), l, line.data());
      // Uses one value per line, which together with DoNotOptimize below keeps the reads from
      // being discarded as unused. One pass adds 0 + 1 + ... + 32767 = 536,854,528, exact in a
      // double.
      checksum += line[0];
    }
    FCLOSE(fp);
  }
  benchmark::DoNotOptimize(checksum);
  state.SetBytesProcessed(state.iterations() * total_bytes);
}

// One dd block equals one raster line, 8192 * 4 = 32768 bytes, so dd moves data in the same units
// as the line functions.
const std::string dd_block = "bs=" + std::to_string(sample_count * 4);
const std::string dd_count = "count=" + std::to_string(line_count);

void BM_DdWrite(benchmark::State &state) {
  const std::string file = bench_file("qor_bench_dd.img");
  for (auto _ : state)
    if (!run({"dd", "if=/dev/zero", "of=" + file, dd_block, dd_count, "status=none"}))
      state.SkipWithError("dd failed");
  state.SetBytesProcessed(state.iterations() * total_bytes);
}

void BM_DdRead(benchmark::State &state) {
  const std::string file = bench_file("qor_bench_dd.img");
  if (!fs::exists(file) || fs::file_size(file) != static_cast<std::uintmax_t>(total_bytes))
    run({"dd", "if=/dev/zero", "of=" + file, dd_block, dd_count, "status=none"});
  // No count is given, so dd reads to the end of the file; the size check above is what makes that
  // total_bytes.
  for (auto _ : state)
    if (!run({"dd", "if=" + file, "of=/dev/null", dd_block, "status=none"}))
      state.SkipWithError("dd failed");
  state.SetBytesProcessed(state.iterations() * total_bytes);
}

void BM_Cleanup(benchmark::State &state) {
  for (auto _ : state) {
    // Removing a file that does not exist is not an error, so this also works when some benchmarks
    // were filtered out.
    fs::remove(bench_file("qor_bench_lines.img"));
    fs::remove(bench_file("qor_bench_dd.img"));
  }
}

// Benchmarks run in the order registered here: each writer before its reader, and the cleanup last
// and once.
BENCHMARK(BM_DdWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PutFloatLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DdRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GetFloatLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Cleanup)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
