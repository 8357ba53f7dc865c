// ENVI headers through read_envi and envi2meta.

#include "fuzz_support.h"

#include "envi.h"
#include "qor_meta.h"

// Parses the input as an ENVI header and converts the result to metadata.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file("in.hdr", data, size);
  qor_fuzz::guarded([&] {
    envi_header *envi = read_envi(path.c_str());
    if (!envi)
      return;
    meta_free(envi2meta(envi));
    // band_name goes first, since it is reached through envi.
    FREE(envi->band_name);
    FREE(envi);
  });
  return 0;
}
