// The whole Seasat HDF5 import: the ISO XML metadata ("scene.xml") and the
// HDF5 file with the dataset "/data/HH" ("scene.h5"), cut at a line "--".

#include "fuzz_support.h"
#include "support/hdf5_fresh.h"

#include "import_hdf5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qor_fuzz::fresh_hdf5_library();
  qor_fuzz::write_parts(data, size, {"scene.xml", "scene.h5"});
  const std::string base = qor_fuzz::scratch_dir() + "/scene";
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] { import_seasat_h5(base.c_str(), out.c_str()); });
  return 0;
}
