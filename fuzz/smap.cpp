// SMAP "Metadata" attributes (as the importer reads them) through smap2meta.
// The date fields hold ten characters without terminator by design.

#include "fuzz_support.h"

#include "qor_meta.h"

#include "smap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  smap_meta smap;
  qor_fuzz::fill_record(smap, data, size);
  qor_fuzz::terminate(smap.algorithm_descriptor);
  qor_fuzz::terminate(smap.collection_description);
  qor_fuzz::terminate(smap.equator_crossing_date);
  qor_fuzz::terminate(smap.equator_crossing_time);
  qor_fuzz::terminate(smap.granule_name);
  qor_fuzz::terminate(smap.input_name);
  qor_fuzz::terminate(smap.orbit_direction);
  qor_fuzz::terminate(smap.orbit_start_time);
  qor_fuzz::terminate(smap.orbit_stop_time);
  qor_fuzz::terminate(smap.production_date_time);
  qor_fuzz::terminate(smap.project_id);
  qor_fuzz::terminate(smap.range_beginning_time);
  qor_fuzz::terminate(smap.range_ending_time);
  qor_fuzz::terminate(smap.short_name);
  qor_fuzz::guarded([&] { meta_free(smap2meta(&smap)); });
  return 0;
}
