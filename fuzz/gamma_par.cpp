// GAMMA ISP and MSP parameter files through both readers and their
// translations. The input is the parameter text.

#include "fuzz_support.h"

#include "import_products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file("in.par", data, size);
  qor_fuzz::guarded([&] { meta_free(meta_read_gamma_isp(path.c_str(), "FLOAT", nullptr)); });
  qor_fuzz::guarded([&] { meta_free(meta_read_gamma_msp(path.c_str(), "FLOAT", nullptr)); });
  return 0;
}
