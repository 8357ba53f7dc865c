// The SMAP and AVNIR-2 imports against the tools that do the same reading
// and decoding work:
//   - SMAP: import_smap of 13 grids of 2000 x 2000 floats, against h5dump
//     writing the same 13 datasets as raw big-endian binary;
//   - AVNIR-2: import_jaxa_L0 of four bands of 300 frames (7152 x 16 each),
//     against djpeg decoding each band's rows as one JPEG.
// Inputs are made once by the test fixture scripts (Debian's python3 with
// h5py and numpy, cjpeg) in $QOR_BENCH_DIR (default: the system's temporary
// directory). Compare the real times of each pair.

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <cmath>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "import_avnir.h"
#include "import_hdf5.h"
#include "qor.h"

// Each importer runs inside this process, while its peer tool is started as a child process
// through run(), so a peer's time includes process start-up. Inputs are built on first request by
// a function-local static and found again on disk by later runs. Both members of a pair count the
// same number of decoded bytes per iteration, which makes their byte rates directly comparable.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// The number of names must match the factor 13 in the byte counts of both SMAP benchmarks.
const char *const kSmapDatasets[13] = {"cell_sigma0_hh_aft",
                                       "cell_sigma0_hh_fore",
                                       "cell_kp_hh",
                                       "cell_sigma0_hv_aft",
                                       "cell_sigma0_hv_fore",
                                       "cell_kp_hv",
                                       "cell_sigma0_vv_aft",
                                       "cell_sigma0_vv_fore",
                                       "cell_kp_vv",
                                       "cell_lat",
                                       "cell_lon",
                                       "cylindrical_grid_latitude_index",
                                       "cylindrical_grid_longitude_index"};

// An unset and an empty variable both fall back to the temporary directory. Creating a directory
// that already exists is not an error, so this can be called repeatedly.
fs::path bench_dir() {
  const char *dir = std::getenv("QOR_BENCH_DIR");
  fs::path p = ((dir && *dir) ? fs::path(dir) : fs::temp_directory_path()) / "qor_hdf5_avnir_bench";
  fs::create_directories(p);
  return p;
}

// Takes the arguments by value because posix_spawnp wants writable char pointers; they point into
// these strings, which live until the child has been waited for.
bool run(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  // posix_spawnp finds the end of the argument list by this null pointer.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's standard output to /dev/null so that it cannot mix with the benchmark
  // report; standard error is still inherited.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The order matters: if the spawn failed, pid is no child's id, and the short circuit keeps
  // waitpid from being called with it. A child killed by a signal counts as failure too.
  return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

std::string script(const char *name) {
  return std::string(QOR_SOURCE_SHARE_DIR) + "/../tests/data/import/" + name;
}

const fs::path &smap_input() {
  static const fs::path path = [] {
    fs::path p = bench_dir() / "smap_big.h5";
    // The static runs this once per process; the existence test carries the file over to later
    // processes.
    if (!fs::exists(p))
      run({"/usr/bin/python3", script("make_smap_seasat.py"), "smap", p.string(), "big"});
    return p;
  }();
  return path;
}

const fs::path &avnir_input() {
  static const fs::path path = [] {
    fs::path p = bench_dir() / "avnir_long";
    // Tests the subdirectory rather than p, because p is created here before the script runs and
    // so says nothing about its output.
    if (!fs::exists(p / "delivery")) {
      fs::create_directories(p);
      run({"/usr/bin/python3", script("make_avnir.py"), p.string(), "long", "300"});
    }
    return p;
  }();
  return path;
}

void BM_SmapImport(benchmark::State &state) {
  quietflag = 2;
  const std::string out = (bench_dir() / "smap_out").string();
  for (auto _ : state)
    import_smap(smap_input().c_str(), out.c_str(), NAN, NAN, NAN, NAN);
  // 13 * 2000 * 2000 * 4 = 208,000,000 bytes per iteration: the size of the decoded grids, not of
  // the HDF5 file.
  state.SetBytesProcessed(state.iterations() * 13LL * 2000 * 2000 * 4);
}

// One iteration is 13 h5dump processes, one per dataset, all writing to the same output path.
void BM_SmapH5dump(benchmark::State &state) {
  const std::string out = (bench_dir() / "smap_dump.bin").string();
  for (auto _ : state)
    for (const char *d : kSmapDatasets)
      run({"h5dump", "-b", "BE", "-o", out, "-d", std::string("/Sigma0_Data/") + d,
           smap_input().string()});
  state.SetBytesProcessed(state.iterations() * 13LL * 2000 * 2000 * 4);
}

void BM_AvnirImport(benchmark::State &state) {
  quietflag = 2;
  const std::string in = (avnir_input() / "delivery").string();
  const std::string out = (bench_dir() / "avnir_out").string();
  for (auto _ : state)
    import_jaxa_L0(in.c_str(), out.c_str());
  // One byte per pixel: 4 bands * 300 frames * 16 rows * 7152 columns = 137,318,400 bytes.
  state.SetBytesProcessed(state.iterations() * 4LL * 300 * 16 * 7152);
}

void BM_AvnirDjpeg(benchmark::State &state) {
  const std::string out = (bench_dir() / "avnir_peer.pgm").string();
  for (auto _ : state)
    for (int vcid : {45, 46, 47, 48})
      run({"djpeg", "-outfile", out,
           (avnir_input() / ("peer_" + std::to_string(vcid) + ".jpg")).string()});
  state.SetBytesProcessed(state.iterations() * 4LL * 300 * 16 * 7152);
}

} // namespace

// Wall time is needed for the pairs to compare, since the work of a child process does not show in
// this process's own CPU time.
BENCHMARK(BM_SmapImport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmapH5dump)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AvnirImport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AvnirDjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
