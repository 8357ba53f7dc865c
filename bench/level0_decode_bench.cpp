// Level-0 decoding throughput in lines per second: a 30000-line ERS STF file
// (about 220 MB of downlink frames) and 4000-line JERS-1 and RADARSAT-1 CEOS
// data files, each decoded line by line into a raw image, beside dd copying
// the same input file (the peer: the bytes have to be read either way).
// Files go to $QOR_BENCH_DIR (default: the system's temporary directory).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_run.h"
#include "level0.h"
#include "log.h"

#include "../tests/import/level0/level0_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace level0_test;

// Synthetic inputs are written once, kept on disk and decoded through one shared loop, decode(),
// with a dd run over the same file as the yardstick. Each format supplies an init function that
// opens the decoder state and hands back a line reader; the loop then calls that reader until it
// returns zero. CEOS inputs need one extra step between the two, the fetch of a first line.
fs::path bench_dir() {
  const char *dir = std::getenv("QOR_BENCH_DIR");
  fs::path p = fs::path(dir ? dir : fs::temp_directory_path().string()) / "qor_level0_bench";
  fs::create_directories(p);
  return p;
}

const std::string &ers_stf() {
  static const std::string path = [] {
    const std::string p = bench_dir() / "ers.raw";
    // Only existence is tested, so after a change to the line count or contents the old file must
    // be deleted by hand.
    if (!fs::exists(p)) {
      std::vector<uint8_t> line;
      // One line is encoded once and written 30000 times, so the lines are byte-for-byte
      // identical.
      append_ers_stf_line(line, ErsHeader{}, random_values(11232, 5, 1));
      std::ofstream out(p, std::ios::binary);
      for (int i = 0; i < 30000; ++i)
        out.write(reinterpret_cast<const char *>(line.data()), std::streamsize(line.size()));
    }
    return p;
  }();
  return path;
}

// fill is a plain function pointer, so the lambdas passed in must not capture anything. An
// existing file is reused without checking its size.
std::string ceos_file(const char *name, int line_bytes, void (*fill)(int, unsigned char *)) {
  const std::string p = bench_dir() / name;
  if (!fs::exists(p))
    write_level0_data(p, 4000, line_bytes, 4000, fill);
  return p;
}

const std::string &jers_ceos() {
  // Each line has 400 header bytes and 2 * 6144 sample bytes, 12688 in all.
  static const std::string p = ceos_file("jers.D", 400 + 2 * 6144, [](int, unsigned char *l) {
    l[108] = 0; // PRF code 0
    // Sample values stay within three bits and cycle 0, 7, 6, 5 and so on: i = 2 gives 14 & 7 = 6.
    for (int i = 0; i < 2 * 6144; ++i)
      l[400 + i] = static_cast<unsigned char>((i * 7) & 7);
  });
  return p;
}

const std::string &rsat_ceos() {
  static const std::string p =
      ceos_file("rsat.D", 50 + 2 * 822 + 2 * 1752, [](int, unsigned char *l) {
        l[8] = 4 << 5;
        l[19] = 5;
        l[22] = 0x10;
        l[25] = 73;
        l[26] = 0xE8;
        l[29] = 0x12;
        l[30] = 0x30;
        l[49] = 0x40 | 3;
        // Fills everything behind the 50 header bytes, up to index 5197, with values of 0 to 15;
        // byte 50 gets 50 & 15 = 2.
        for (int i = 50; i < 50 + 2 * 822 + 2 * 1752; ++i)
          l[i] = static_cast<unsigned char>(i & 15);
      });
  return p;
}

void decode(benchmark::State &state,
            bin_state *(*init)(const char *, const char *, readPulseFunc *),
            const std::string &input, bool ceos) {
  quietflag = 2;
  const std::string out = (bench_dir() / "out.meta").string();
  long lines = 0;
  for (auto _ : state) {
    readPulseFunc reader;
    // init stores the line function in reader, so reader must not be called before this.
    bin_state *s = init(input.c_str(), out.c_str(), &reader);
    if (ceos)
      getNextCeosLine(s->inFile, s, input.c_str(), out.c_str());
    // Two bytes per sample. The size is taken from the state, so the buffer can only be made after
    // init and, for CEOS, after the first line fetch.
    std::vector<unsigned char> line(2 * static_cast<size_t>(s->nSamples));
    FILE *img = std::fopen((bench_dir() / "out.img").c_str(), "wb");
    while (reader(s, line.data(), input.c_str(), out.c_str())) {
      std::fwrite(line.data(), 1, line.size(), img);
      // The count is kept here by the caller, and the total below depends on it.
      s->linesWritten++;
    }
    std::fclose(img);
    // Must be read before delete_bin_state releases the state.
    lines += s->linesWritten;
    delete_bin_state(s);
  }
  // kIsRate divides the total over all iterations by the measured time.
  state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}

// Output goes to /dev/null, so this measures reading in 1 MiB blocks plus process start-up, with
// no file written.
void peer_dd(benchmark::State &state, const std::string &input) {
  for (auto _ : state)
    qor_bench::run({"dd", "if=" + input, "of=/dev/null", "bs=1M", "status=none"});
}

void BM_ErsStf(benchmark::State &s) {
  decode(s, ERS_decoder_init, ers_stf(), false);
}
void BM_ErsStf_dd(benchmark::State &s) {
  peer_dd(s, ers_stf());
}
void BM_JersCeos(benchmark::State &s) {
  decode(s, JRS_ceos_decoder_init, jers_ceos(), true);
}
void BM_JersCeos_dd(benchmark::State &s) {
  peer_dd(s, jers_ceos());
}
void BM_RsatCeos(benchmark::State &s) {
  decode(s, RSAT_ceos_decoder_init, rsat_ceos(), true);
}
void BM_RsatCeos_dd(benchmark::State &s) {
  peer_dd(s, rsat_ceos());
}

} // namespace

// A fixed two passes over the whole file, instead of letting the library choose the count.
BENCHMARK(BM_ErsStf)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ErsStf_dd)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_JersCeos)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_JersCeos_dd)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RsatCeos)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RsatCeos_dd)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
