// Import of a geocoded 2048 x 2048 C3 PolSARpro matrix (nine 16 MiB
// little-endian float bands) into one big-endian internal product, against
// gdal_translate stacking the same nine ENVI files into one ENVI raster.
//
// Reports bytes_per_second of input. The files go to $QOR_BENCH_DIR
// (default: the system's temporary directory).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_run.h"
#include "log.h"
#include "polsarpro.h"

namespace {

namespace fs = std::filesystem;

// Both contenders read the same nine band files, which matrix() prepares before either timed loop
// starts. gdal_translate sees them through a VRT that stacks them, while the importer is given the
// directory itself. Band files that already have the right size are kept, and a last benchmark
// removes the whole working directory.
constexpr int kSize = 2048;
// The braces make the product 64-bit from the first factor on: 2048 * 2048 * 4 = 16,777,216 bytes.
constexpr std::int64_t kBandBytes = std::int64_t{kSize} * kSize * 4;
// Three real diagonal elements plus real and imaginary parts of three off-diagonal ones make nine.
// The order fixes the band numbers in the VRT.
const std::vector<std::string> kElements = {"C11", "C12_real", "C12_imag", "C13_real", "C13_imag",
                                            "C22", "C23_real", "C23_imag", "C33"};

// Only names the directory; matrix() creates it, so it has to run before anything is written here.
fs::path bench_dir() {
  const char *dir = std::getenv("QOR_BENCH_DIR");
  return ((dir && *dir) ? fs::path(dir) : fs::temp_directory_path()) / "qor_bench_polsarpro";
}

// The matrix directory with its nine bands and an ENVI VRT stacking them.
std::string matrix() {
  const fs::path dir = bench_dir() / "C3";
  fs::create_directories(dir);
  std::vector<float> line(kSize);
  std::string vrt = "<VRTDataset rasterXSize=\"2048\" rasterYSize=\"2048\">";
  int band = 1;
  for (const std::string &e : kElements) {
    const std::string bin = (dir / (e + ".bin")).string();
    // Checking the size as well as existence means that a band cut short by an interrupted run is
    // written again.
    if (!fs::exists(bin) || static_cast<std::int64_t>(fs::file_size(bin)) != kBandBytes) {
      std::ofstream out(bin, std::ios::binary);
      for (int y = 0; y < kSize; ++y) {
        // Values run from 0 to 9.99 and differ between bands: x = 1, y = 0 in band 1 gives 32 *
        // 0.01 = 0.32.
        for (int x = 0; x < kSize; ++x)
          line[x] = static_cast<float>((x * 31 + y * 17 + band) % 1000) * 0.01f;
        out.write(reinterpret_cast<const char *>(line.data()), kSize * 4);
      }
    }
    std::ofstream(bin + ".hdr") << "ENVI\nsamples = 2048\nlines = 2048\nbands = 1\n"
                                   "header offset = 0\nfile type = ENVI Standard\ndata type = 4\n"
                                   "interleave = bsq\nbyte order = 0\nmap info = {UTM, 1, 1, "
                                   "500000.0, 4000000.0, 10.0, 10.0, 33, North, WGS-84}\n";
    // The increment comes after the band's data is written, so the pattern above and the VRT use
    // the same number.
    vrt += "<VRTRasterBand dataType=\"Float32\" band=\"" + std::to_string(band++) +
           "\"><SimpleSource><SourceFilename>" + bin +
           "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>";
  }
  // Placed one level above C3, so the directory handed to the importer holds just bands and
  // headers.
  std::ofstream((bench_dir() / "stack.vrt").string()) << vrt << "</VRTDataset>";
  return dir.string();
}

void BM_GdalTranslateStack(benchmark::State &state) {
  matrix();
  const std::string vrt = (bench_dir() / "stack.vrt").string();
  const std::string out = (bench_dir() / "gdal.envi").string();
  for (auto _ : state)
    if (!qor_bench::run({"gdal_translate", "-q", "-of", "ENVI", vrt, out}))
      state.SkipWithError("gdal_translate failed");
  // Nine bands, 150,994,944 bytes per iteration, the same figure as for the importer.
  state.SetBytesProcessed(state.iterations() * kBandBytes * 9);
}

void BM_ImportPolsarproMatrix(benchmark::State &state) {
  quietflag = 2;
  const std::string dir = matrix();
  const std::string out = (bench_dir() / "qor_out").string();
  for (auto _ : state)
    import_polsarpro(dir.c_str(), nullptr, nullptr, "POLARIMETRIC_MATRIX", 0, out.c_str());
  state.SetBytesProcessed(state.iterations() * kBandBytes * 9);
}

void BM_Cleanup(benchmark::State &state) {
  for (auto _ : state)
    fs::remove_all(bench_dir());
}

BENCHMARK(BM_GdalTranslateStack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportPolsarproMatrix)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Benchmarks run in the order they are registered, so this must stay last or the others would lose
// their files.
BENCHMARK(BM_Cleanup)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
