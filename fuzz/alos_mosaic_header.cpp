// ALOS PALSAR mosaic headers through the header reader and the translation
// into the metadata record, and through the line readers one line at a time
// (text, integer, real in turn). The input is the 80-line header text.

#include "fuzz_support.h"

#include "import_products.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file("in_HDR", data, size);
  qor_fuzz::guarded([&] {
    alos_mosaic_header *header = read_alos_mosaic_header(path.c_str());
    meta_free(alos_mosaic2meta(header));
    FREE(header);
  });
  qor_fuzz::guarded([&] {
    FILE *fp = std::fopen(path.c_str(), "r");
    if (!fp)
      return;
    // Each call takes at least one byte until the end: bounded by the size.
    for (size_t k = 0; k <= size && !std::feof(fp); ++k) {
      if (k % 3 == 0)
        FREE(read_str(fp));
      else if (k % 3 == 1)
        read_int(fp);
      else
        read_double(fp);
    }
    std::fclose(fp);
  });
  return 0;
}
