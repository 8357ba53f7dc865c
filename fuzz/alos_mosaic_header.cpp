// ALOS PALSAR mosaic headers through the header reader and the translation
// into the metadata record. The input is the 80-line header text.

#include "fuzz_support.h"

#include "import_products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file("in_HDR", data, size);
  qor_fuzz::guarded([&] {
    alos_mosaic_header *header = read_alos_mosaic_header(path.c_str());
    meta_free(alos_mosaic2meta(header));
    FREE(header);
  });
  return 0;
}
