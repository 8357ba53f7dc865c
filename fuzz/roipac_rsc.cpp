// ROI_PAC resource files through meta_read_roipac. The input is the ".rsc"
// text; after a line "--" it may carry the state-vector file read with it.

#include "fuzz_support.h"

#include "import_products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string rsc = qor_fuzz::write_file("in.rsc", parts[0]);
  std::string vectors;
  if (!parts[1].empty())
    vectors = qor_fuzz::write_file("hdr_data_points.rsc", parts[1]);
  qor_fuzz::guarded([&] {
    meta_free(meta_read_roipac(rsc.c_str(), vectors.empty() ? nullptr : vectors.c_str()));
  });
  return 0;
}
