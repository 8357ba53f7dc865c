// RADARSAT-2 product.xml through read_radarsat2_meta and radarsat2meta. A
// look-up table the annotation names ("lutSigma.xml", ...) is the part of the
// input after a line "--".

#include "fuzz_support.h"

#include "qor_meta.h"
#include "radarsat2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string path = qor_fuzz::write_file("product.xml", parts[0]);
  for (const char *lut : {"lutSigma.xml", "lutBeta.xml", "lutGamma.xml"})
    qor_fuzz::write_file(lut, parts[1]);
  qor_fuzz::guarded([&] {
    radarsat2_meta *radarsat2 = read_radarsat2_meta(path.c_str());
    meta_free(radarsat2meta(radarsat2));
    FREE(radarsat2->gains_beta);
    FREE(radarsat2->gains_gamma);
    FREE(radarsat2->gains_sigma);
    FREE(radarsat2);
  });
  return 0;
}
