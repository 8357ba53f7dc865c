// SMAP header: the input is an HDF5 file whose "Metadata" group attributes
// read_smap_meta turns into the header record.

#include "fuzz_support.h"
#include "support/hdf5_fresh.h"

#include "import_hdf5.h"
#include "qor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qor_fuzz::fresh_hdf5_library();
  const std::string path = qor_fuzz::write_file("in.h5", data, size);
  qor_fuzz::guarded([&] { FREE(read_smap_meta(path.c_str())); });
  return 0;
}
