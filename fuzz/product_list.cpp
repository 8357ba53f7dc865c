// Product list files of the metadata converters: one product name a line.

#include "fuzz_support.h"

#include "../src/vector/meta/meta_columns.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string in = qor_fuzz::write_file("in.lst", data, size);
  qor_fuzz::guarded([&] {
    const std::vector<std::string> names = vector_detail::read_product_list(in);
    (void)names;
  });
  return 0;
}
