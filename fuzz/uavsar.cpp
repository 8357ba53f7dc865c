// UAVSAR annotations through the PolSAR and InSAR readers and translators;
// the first byte picks the product kind.

#include "fuzz_support.h"

#include "qor_meta.h"
#include "uavsar.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const auto type = static_cast<uavsar_type_t>(1 + data[0] % 20);
  const std::string path = qor_fuzz::write_file("in.ann", data + 1, size - 1);
  qor_fuzz::guarded([&] {
    if (type <= POLSAR_KMZ) {
      uavsar_polsar *params = read_uavsar_polsar_params(path.c_str(), type);
      if (params)
        meta_free(uavsar_polsar2meta(params));
      std::free(params);
    } else {
      uavsar_insar *params = read_uavsar_insar_params(path.c_str(), type);
      if (params)
        meta_free(uavsar_insar2meta(params));
      std::free(params);
    }
  });
  return 0;
}
