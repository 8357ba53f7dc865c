// TerraSAR-X annotations through read_terrasar_meta and terrasar2meta.

#include "fuzz_support.h"

#include "qor_meta.h"
#include "terrasar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file("in.xml", data, size);
  qor_fuzz::guarded([&] {
    terrasar_meta *terrasar = read_terrasar_meta(path.c_str());
    // The translation takes over the Doppler and state-vector blocks.
    meta_free(terrasar2meta(terrasar));
    FREE(terrasar);
  });
  return 0;
}
