// TIFF and GeoTIFF files through the GeoTIFF import: tags, geo keys,
// classification, projection parameters, band statistics and the row
// readers. The input is the TIFF file.

#include "fuzz_support.h"

#include "geotiff_import.h"
#include "qor_meta.h"

#include <tiffio.h>

#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool setup = [] {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    set_qor_tmp_dir(qor_fuzz::scratch_dir().c_str());
    quietflag = 2;
    return true;
  }();
  (void)setup;
  const std::string tif = qor_fuzz::write_file("in.tif", data, size);
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  const std::set<int> before = qor_fuzz::open_descriptors();
  qor_fuzz::guarded([&] { import_generic_geotiff(tif.c_str(), out.c_str(), nullptr); });
  qor_fuzz::close_descriptors_opened_since(before);
  tiff_row_cache_release();
  return 0;
}
