// Export of a 10000 x 10000 REAL32 product to GeoTIFF (sample mapping NONE,
// the export's LZW strips) against GDAL converting the same raster, read
// through an ENVI header, with the same compression (gdal_translate -of GTiff
// -co COMPRESS=LZW): wall time and the peak resident memory of each run,
// taken in a child process of its own.
//
// Target: no slower than GDAL at equal compression, peak memory a small
// fraction of GDAL's. The files go to $QOR_BENCH_DIR (default: the system's
// temporary directory) and need about 1.2 GB.

#include "export_bench_product.h"

#include "export.h"

namespace {

using namespace export_bench;

void BM_QorExportGeoTiff(benchmark::State &state) {
  const fs::path d = product();
  const std::string in = (d / "field").string();
  const std::string out = (d / "qor_out.tif").string();
  for (auto _ : state)
    measure_child(state, [&] {
      quietflag = 2;
      qor_export(export_format_t::GEOTIFF, NONE, in.c_str(), out.c_str());
    });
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
