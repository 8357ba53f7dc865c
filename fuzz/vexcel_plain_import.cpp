// The whole Vexcel Plain import: the ".par" parameter tree read, translated
// and written as the internal metadata.

#include "fuzz_support.h"

#include "import_products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qor_fuzz::write_file("scene.par", data, size);
  const std::string base = qor_fuzz::scratch_dir() + "/scene";
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] { import_vexcel_plain(base.c_str(), out.c_str()); });
  return 0;
}
