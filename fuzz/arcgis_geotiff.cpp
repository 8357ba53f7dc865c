// A GeoTIFF and the ArcGIS / IMAGINE ".aux" side file beside it: the
// recognition of IMAGINE's GeoTIFFs, the projection reading from the side
// file, and the GeoTIFF metadata reader that calls both. The input is the
// TIFF file and the side file, cut at a line "--".

#include "fuzz_support.h"

#include "arcgis_aux.h"
#include "geotiff_import.h"
#include "qor_meta.h"

#include <tiffio.h>

#include <cstdio>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool setup = [] {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    set_qor_tmp_dir(qor_fuzz::scratch_dir().c_str());
    quietflag = 2;
    // The status lines of the readers are of no use to the fuzzer.
    static FILE *quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    return true;
  }();
  (void)setup;
  const std::vector<std::string> files =
      qor_fuzz::write_parts(data, size, {"scene.tif", "scene.aux"});
  const std::string &tif = files[0];
  const std::set<int> before = qor_fuzz::open_descriptors();
  qor_fuzz::guarded([&] { isArcgisGeotiff(tif.c_str()); });
  // The projection reader also for GeoTIFFs without IMAGINE's citation, so
  // that the side file is read whatever the TIFF says.
  qor_fuzz::guarded([&] {
    meta_projection *proj = meta_projection_init();
    readArcgisAuxProjectionParameters(tif.c_str(), proj);
    FREE(proj);
  });
  qor_fuzz::guarded([&] {
    int ignore[MAX_BANDS] = {0};
    meta_parameters *meta = read_generic_geotiff_metadata(tif.c_str(), ignore, nullptr);
    meta_free(meta);
  });
  qor_fuzz::close_descriptors_opened_since(before);
  tiff_row_cache_release();
  return 0;
}
