// Export of the 10000 x 10000 REAL32 product (UTM) to netCDF and to HDF5
// (deflate level 6, chunks of 100 rows, per-pixel longitude and latitude,
// the map grids) against GDAL writing the band alone to netCDF-4, once
// with the same compression (gdal_translate -of netCDF -co FORMAT=NC4 -co
// COMPRESS=DEFLATE -co ZLEVEL=6), so that the two are compared like for
// like, and once uncompressed (-co FORMAT=NC4 alone): wall time and peak
// resident memory, each run in a child process of its own.
//
// Our netCDF file holds three images of the size of the band (the band,
// longitude, latitude) and our HDF5 file five (those and the map grids y
// and x, in double), where GDAL's holds one: compare per image too.
//
// Target: peak memory well below one band (400 MB): the writers hold blocks
// of 100 rows, never a whole band.

#include "export_bench_product.h"

#include "export.h"

namespace {

using namespace export_bench;

void export_to(benchmark::State &state, export_format_t format, const char *name) {
  const fs::path d = product();
  const std::string in = (d / "field").string();
  const std::string out = (d / name).string();
  for (auto _ : state)
    measure_child(state, [&] {
      quietflag = 2;
      qor_export(format, NONE, in.c_str(), out.c_str());
    });
}

void BM_QorExportNetcdf(benchmark::State &state) {
  export_to(state, export_format_t::NETCDF, "qor_out");
}

void BM_QorExportHdf5(benchmark::State &state) {
  export_to(state, export_format_t::HDF5, "qor_out");
}

// gdal_translate to netCDF-4 with the creation options given.
void gdal_translate_netcdf(benchmark::State &state, std::vector<std::string> options) {
  const fs::path d = product();
  std::vector<std::string> argv{"gdal_translate", "-q", "-of", "netCDF", "-co", "FORMAT=NC4"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back((d / "field.img").string());
  argv.push_back((d / "gdal_out.nc").string());
  for (auto _ : state) {
    long rss = 0;
    const auto start = std::chrono::steady_clock::now();
    if (run(argv, &rss) != 0)
      state.SkipWithError("gdal_translate failed");
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
    report(state, t.count(), rss);
  }
}

void BM_GdalTranslateNetcdfDeflate(benchmark::State &state) {
  gdal_translate_netcdf(state, {"-co", "COMPRESS=DEFLATE", "-co", "ZLEVEL=6"});
}

void BM_GdalTranslateNetcdfUncompressed(benchmark::State &state) {
  gdal_translate_netcdf(state, {});
}

BENCHMARK(BM_QorExportNetcdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_QorExportHdf5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GdalTranslateNetcdfDeflate)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_GdalTranslateNetcdfUncompressed)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
