// The whole ROI_PAC import with its image data: the amplitude file and its
// resource file, the interferogram and its resource file, the correlation
// file and its resource file, cut at lines "--".

#include "fuzz_support.h"

#include "import_products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string> paths = qor_fuzz::write_parts(
      data, size,
      {"pair.amp", "pair.amp.rsc", "pair.int", "pair.int.rsc", "pair.cor", "pair.cor.rsc"});
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] { import_roipac(paths[2].c_str(), out.c_str()); });
  return 0;
}
