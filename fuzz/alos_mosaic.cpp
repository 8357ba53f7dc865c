// ALOS PALSAR mosaic headers (as the importer reads them) through
// alos_mosaic2meta.

#include "fuzz_support.h"

#include "qor_meta.h"

#include "alos_mosaic.h"

// Builds one header record straight from the input's bytes, translates it inside the guard and
// frees the metadata record that results.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  alos_mosaic_header header;
  qor_fuzz::fill_record(header, data, size);
  // Raw input bytes may hold no zero, so these text fields are terminated before the translation
  // reads them as strings.
  qor_fuzz::terminate(header.basename);
  qor_fuzz::terminate(header.acquisition_date);
  qor_fuzz::terminate(header.mode);
  qor_fuzz::terminate(header.sensor);
  qor_fuzz::terminate(header.sensor_name);
  qor_fuzz::terminate(header.orbit_direction);
  qor_fuzz::terminate(header.projection);
  qor_fuzz::terminate(header.hemisphere);
  qor_fuzz::terminate(header.datum);
  qor_fuzz::terminate(header.ellipsoid);
  qor_fuzz::terminate(header.processor);
  qor_fuzz::guarded([&] { meta_free(alos_mosaic2meta(&header)); });
  return 0;
}
