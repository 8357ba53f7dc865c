// ESRI raster headers (as the importer reads them) through esri2meta.

#include "fuzz_support.h"

#include "qor_meta.h"

#include "meta_translators.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  esri_header esri;
  qor_fuzz::fill_record(esri, data, size);
  qor_fuzz::terminate(esri.layout);
  qor_fuzz::guarded([&] { meta_free(esri2meta(&esri)); });
  return 0;
}
