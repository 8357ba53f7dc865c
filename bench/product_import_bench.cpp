// Imports of a 64 MiB GAMMA intensity image, a 64 MiB ROI_PAC amplitude
// file and a 64 MiB ALOS mosaic tile, against dd copying the same input
// file line by line.
//
// Each benchmark reports bytes_per_second of input; the imports convert
// every sample (square root, magnitude, 16-bit to float) and write
// big-endian floats, so they should stay within a few times dd's copy. The
// files go to $QOR_BENCH_DIR (default: the system's temporary directory).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "import_products.h"

// Every contender reads an input of the same size, 64 MiB, so the byte rates can be set side by
// side. Each benchmark first makes sure its data file exists and writes the matching text header,
// then times only the import or the dd process. The sample counts in the headers are derived from
// the shared constants and differ with the sample size of the format. The last benchmark deletes
// the working directory.
extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 4096;
constexpr int kSamples = 4096;                                            // 16 KiB of floats a line
// The 64-bit first factor carries through the product: 4096 * 4096 * 4 = 67,108,864.
constexpr std::int64_t kInputBytes = std::int64_t{kLines} * kSamples * 4; // 64 MiB

fs::path bench_dir() {
  const char *dir = std::getenv("QOR_BENCH_DIR");
  return ((dir && *dir) ? fs::path(dir) : fs::temp_directory_path()) / "qor_bench_imports";
}

// Creates the directory on each call, so a returned path can be written to at once.
std::string bench_file(const std::string &name) {
  fs::create_directories(bench_dir());
  return (bench_dir() / name).string();
}

// True only if the program started, ended normally and returned 0. The by-value strings provide
// the writable storage that argv points into.
bool run(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Leaves a file of the right size alone. count must be a multiple of the 65536-byte block, because
// whole blocks are written; 64 MiB is 1024 of them.
void write_bytes(const std::string &file, std::int64_t count, unsigned seed) {
  if (fs::exists(file) && static_cast<std::int64_t>(fs::file_size(file)) == count)
    return;
  std::vector<char> line(1 << 16);
  // Addition binds tighter than the shift, and the shift tighter than the mask, so with seed 1
  // byte 1 is (2654435762 >> 13) & 63 = 59. No byte exceeds 0x3f, so in either byte order the
  // floats are finite, non-negative and below 0.75, which gives the square root valid input.
  for (std::size_t i = 0; i < line.size(); ++i)
    line[i] = static_cast<char>((i * 2654435761u + seed) >> 13 & 0x3f);
  std::ofstream out(file, std::ios::binary);
  for (std::int64_t done = 0; done < count; done += static_cast<std::int64_t>(line.size()))
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void write_text(const std::string &file, const std::string &text) {
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // an importer opens it.
  std::ofstream(file, std::ios::binary) << text;
}

void BM_DdCopy(benchmark::State &state) {
  const std::string in = bench_file("gamma.mli"), out = bench_file("dd.out");
  // Same name, size and seed as in the GAMMA benchmark, so whichever runs first makes the file for
  // both.
  write_bytes(in, kInputBytes, 1);
  for (auto _ : state)
    if (!run({"dd", "if=" + in, "of=" + out, "bs=" + std::to_string(kSamples * 4), "status=none"}))
      state.SkipWithError("dd failed");
  state.SetBytesProcessed(state.iterations() * kInputBytes);
}

void BM_ImportGamma(benchmark::State &state) {
  quietflag = 2;
  const std::string data = bench_file("gamma.mli"), par = bench_file("gamma.mli.par");
  write_bytes(data, kInputBytes, 1);
  // Width and line count must describe exactly the data file: 4096 * 4096 samples of 4 bytes.
  write_text(par, "Gamma ISP parameters\ntitle: bench\ndate: 2007 6 12\nrange_samples: " +
                      std::to_string(kSamples) + "\nazimuth_lines: " + std::to_string(kLines) +
                      "\nimage_geometry: SLANT_RANGE\nrange_pixel_spacing: 7.9\n"
                      "azimuth_pixel_spacing: 4.0\nradar_frequency: 5.3e9\n");
  const std::string out = bench_file("gamma_out");
  for (auto _ : state)
    import_gamma(data.c_str(), par.c_str(), nullptr, nullptr, nullptr, nullptr, 0, out.c_str());
  state.SetBytesProcessed(state.iterations() * kInputBytes);
}

void BM_ImportRoipac(benchmark::State &state) {
  quietflag = 2;
  // A pair is two floats, so 2048 pairs * 8 bytes give the same 16 KiB line as the other inputs.
  const int width = kSamples / 2; // pairs
  const std::string base = bench_file("070612-070624");
  write_bytes(base + ".amp", kInputBytes, 2);
  write_text(base + ".amp.rsc", "WIDTH " + std::to_string(width) + "\nFILE_LENGTH " +
                                    std::to_string(kLines) + "\nRANGE_PIXEL_SIZE 7.9\n");
  const std::string out = bench_file("roipac_out");
  for (auto _ : state)
    import_roipac((base + ".amp").c_str(), out.c_str());
  state.SetBytesProcessed(state.iterations() * kInputBytes);
}

void BM_ImportAlosMosaic(benchmark::State &state) {
  quietflag = 2;
  // Half the sample size needs twice the samples: 8192 * 2 bytes is again 16 KiB a line.
  const int samples = kSamples * 2; // 16-bit numbers
  const std::string tile = bench_file("N36E139_07_MOS");
  write_bytes(tile + "_IMG", kInputBytes, 3);
  std::vector<std::string> h(80, "0");
  h[0] = "bench", h[37] = "UTM", h[43] = "54", h[46] = "25", h[47] = "25", h[56] = "-83";
  h[58] = std::to_string(samples), h[59] = std::to_string(kLines);
  std::string text;
  for (const auto &l : h)
    text += l + "\n";
  write_text(tile + "_HDR", text);
  const std::string out = bench_file("mosaic_out");
  for (auto _ : state)
    import_alos_mosaic(tile.c_str(), r_AMP, out.c_str());
  state.SetBytesProcessed(state.iterations() * kInputBytes);
}

void BM_Cleanup(benchmark::State &state) {
  for (auto _ : state)
    fs::remove_all(bench_dir());
}

// Wall time, because dd works in a child process whose CPU time is not this process's own.
BENCHMARK(BM_DdCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportGamma)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportRoipac)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportAlosMosaic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Has to be registered after the others, since registration order is run order and this removes
// their inputs and outputs.
BENCHMARK(BM_Cleanup)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
