// ISO XML metadata through iso_meta_read and iso2meta.

#include "fuzz_support.h"

#include "iso_meta.h"
#include "qor_meta.h"

// Parses the saved input into a record, converts that to general metadata and frees both; a null
// parse result skips the conversion.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file("in.xml", data, size);
  qor_fuzz::guarded([&] {
    iso_meta *iso = iso_meta_read(path.c_str());
    if (!iso)
      return;
    meta_free(iso2meta(iso));
    iso_meta_free(iso);
  });
  return 0;
}
