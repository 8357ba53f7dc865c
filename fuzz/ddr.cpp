// A lone LAS ".ddr" (no ".meta" beside it) through meta_read, and the same
// file through c_getddr.

#include "fuzz_support.h"

#include "qor_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qor_fuzz::remove_file("in.meta");
  const std::string path = qor_fuzz::write_file("in.ddr", data, size);
  const std::string base = path.substr(0, path.size() - 4);
  qor_fuzz::guarded([&] { meta_free(meta_read(base.c_str())); });
  qor_fuzz::guarded([&] {
    DDR ddr;
    c_intddr(&ddr);
    c_getddr_old(base.c_str(), &ddr);
  });
  return 0;
}
