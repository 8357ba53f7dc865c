// Import of a synthetic 16-bit ERS-2 CEOS product of about 1 GB (16000
// lines of 32000 samples) as amplitude, against dd copying its data file:
// wall time, throughput over the data file and the peak resident memory of
// each run, taken in a child process of its own.
//
// Target: within 3x of dd (the import writes twice the bytes it reads, as
// 32-bit floats). The files go to $QOR_BENCH_DIR (default: the system's
// temporary directory) and need about 3 GB.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "import_ceos.h"
#include "log.h"
#include "qor_meta.h"

#include "../tests/metadata/ceos/ceos_leader_fixture.h"

// Times the library's CEOS import and a dd copy over one shared data file. Both benchmarks first
// call product(), which makes the files if needed on its first call and afterwards just returns
// their directory, so this work stays outside the timed loops. Each iteration starts a child, by
// fork for the import and by posix_spawnp for dd, waits for it with wait4 and hands its wall time
// and peak memory to report(). throughput() turns the summed times into a rate, so it has to
// follow the loop.
extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 16000;
constexpr int kSamples = 32000;
// Bytes ahead of the samples in each image record. A record is 192 + 2 * 32000 = 64192 bytes, so
// 16000 lines make about 1.03 GB.
constexpr int kPrefix = 192;

fs::path bench_dir() {
  const char *dir = std::getenv("QOR_BENCH_DIR");
  fs::path p = fs::path(dir ? dir : fs::temp_directory_path().string()) / "qor_ceos_bench";
  fs::create_directories(p);
  return p;
}

// Returns the exit status, or -1 when the program can't be started or is ended by a signal. On a
// failed start *rss_kib is left untouched, so callers set it beforehand.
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

void put_be32(unsigned char *b, unsigned v) {
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
}

// The product, made once: an ESA leader and a data file of image records.
const fs::path &product() {
  static const fs::path dir = [] {
    const fs::path d = bench_dir();
    // Checking the size as well as the name means that a data file cut short, say by an
    // interrupted run, is made again.
    if (!fs::exists(d / "scene.D") ||
        fs::file_size(d / "scene.D") < std::uintmax_t(kLines) * (kPrefix + 2 * kSamples)) {
      CeosFileWriter w;
      ceos_fixture::add_descriptor(w);
      ceos_fixture::add_dssr(w, "ESRIN", "ERS-2", "SAR PRECISION IMAGE")
          .A(36, 32, "E2_12345_STD_F_XXX2655")
          .A(100, 16, "DESCENDING")
          .F(1766, 16, 5.5)
          .A(1814, 24, "15-MAR-1996 09:59:58.000");
      ceos_fixture::add_ppdr(w);
      w.add(12288, 200).F(662, 16, 944000.0).F(740, 16, 1.5);
      w.write((d / "scene.L").string());

      const int reclen = kPrefix + 2 * kSamples;
      CeosFileWriter head;
      CeosRecordBuilder &iof = head.add(720, 192);
      iof.A(12, 2, "A").A(16, 12, "CEOS-SAR-CCT");
      iof.I(180, 6, kLines).I(186, 6, reclen).I(216, 4, 16).I(220, 4, 1).I(224, 4, 2);
      iof.I(244, 4, 0).I(256, 4, 0).I(276, 4, kPrefix).I(288, 4, 0);
      head.write((d / "scene.D").string());
      // Append mode keeps the descriptor record that head.write has just put into the file; the
      // image records follow it.
      std::ofstream out(d / "scene.D", std::ios::binary | std::ios::app);
      std::vector<unsigned char> rec(reclen, 0);
      for (int y = 0; y < kLines; ++y) {
        // Record numbers start at 2 because the descriptor is the first record.
        put_be32(rec.data(), 2 + y);
        rec[5] = 10;
        put_be32(rec.data() + 8, reclen);
        // 35998000 is 09:59:58 in milliseconds since midnight, the time also given in the leader;
        // each line adds 2.
        put_be32(rec.data() + 44, 35998000u + 2u * y);
        for (int x = 0; x < kSamples; ++x) {
          // Repeatable values from 0 to 4095, stored high byte first: x = 1, y = 0 gives 7919 %
          // 4096 = 3823, bytes 0x0E and 0xEF.
          const unsigned v = (x * 7919u + y * 104729u) % 4096u;
          rec[kPrefix + 2 * x] = static_cast<unsigned char>(v >> 8);
          rec[kPrefix + 2 * x + 1] = static_cast<unsigned char>(v);
        }
        out.write(reinterpret_cast<const char *>(rec.data()), reclen);
      }
    }
    return d;
  }();
  return dir;
}

void report(benchmark::State &state, double seconds, long rss_kib) {
  state.SetIterationTime(seconds);
  state.counters["peak_rss_MiB"] = benchmark::Counter(rss_kib / 1024.0);
}

// Throughput over the data file, from the mean time of the iterations.
void throughput(benchmark::State &state, double total_seconds) {
  // Megabytes of 10^6 bytes: about 1027 MB read three times in 6 s in total gives some 514 MB/s.
  const double mb = static_cast<double>(fs::file_size(product() / "scene.D")) / 1e6;
  state.counters["MB_per_s"] =
      benchmark::Counter(mb * static_cast<double>(state.iterations()) / total_seconds);
}

void BM_CeosImportAmplitude(benchmark::State &state) {
  const fs::path d = product();
  const std::string in = (d / "scene").string(), out = (d / "qor_out").string();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      quietflag = 2;
      import_ceos(in.c_str(), out.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, -99,
                  -99, nullptr, r_AMP, 0, 0, 0, -1, -1, 0, 0);
      // _exit skips the exit handlers and stdio buffers inherited from the benchmark process,
      // which would otherwise run or be flushed a second time.
      _exit(0);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child; RUSAGE_CHILDREN would give the largest peak among
    // the children so far.
    wait4(pid, &status, 0, &usage);
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      state.SkipWithError("import failed");
    report(state, t.count(), usage.ru_maxrss);
    total += t.count();
  }
  throughput(state, total);
}

void BM_DdDataFile(benchmark::State &state) {
  const fs::path d = product();
  double total = 0;
  for (auto _ : state) {
    long rss = 0;
    const auto start = std::chrono::steady_clock::now();
    if (run({"dd", "if=" + (d / "scene.D").string(), "of=" + (d / "dd_out").string(), "bs=4M",
             "status=none"},
            &rss) != 0)
      state.SkipWithError("dd failed");
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
    report(state, t.count(), rss);
    total += t.count();
  }
  throughput(state, total);
}

BENCHMARK(BM_CeosImportAmplitude)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DdDataFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
