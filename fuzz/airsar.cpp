// AirSAR headers (as the importer fills them from a data file) through
// airsar2meta: the general, parameter and DEM headers in turn from the
// input's bytes; a DEM header only when the input is long enough for one.
// The site name may come without terminator (the translator cuts it).

#include "fuzz_support.h"

#include "qor_meta.h"

#include "airsar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  airsar_header header;
  airsar_param_header params;
  airsar_dem_header dem;
  qor_fuzz::fill_record(header, data, size);
  qor_fuzz::fill_record(params, data, size);
  const bool with_dem = size > 0;
  qor_fuzz::fill_record(dem, data, size);
  qor_fuzz::terminate(header.version);
  qor_fuzz::terminate(header.range_projection);
  qor_fuzz::terminate(params.cct_type);
  qor_fuzz::terminate(params.acquisition_date);
  qor_fuzz::terminate(params.frequencies);
  qor_fuzz::guarded([&] { meta_free(airsar2meta(&header, &params, with_dem ? &dem : nullptr)); });
  return 0;
}
