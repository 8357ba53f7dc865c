// Vexcel Plain ".par" parameter trees through the reader and the
// translation into the metadata record. The input is the ".par" text.

#include "fuzz_support.h"

#include "import_products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file("in.par", data, size);
  qor_fuzz::guarded([&] {
    vexcel_plain_parameters *vp = vp_init();
    vp_read(path.c_str(), vp);
    meta_free(vp2meta(vp));
    vp_free(vp);
  });
  return 0;
}
