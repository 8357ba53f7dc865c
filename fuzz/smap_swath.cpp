// SMAP swath outlines: an HDF5 file whose "Sigma0_Data" grids are traced
// and handed to the polygon converter.

#include "fuzz_support.h"
#include "support/hdf5_fresh.h"

#include "qor_vector.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qor_fuzz::fresh_hdf5_library();
  const std::string in = qor_fuzz::write_file("swath.h5", data, size);
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] { smap2shape(in.c_str(), out.c_str()); });
  return 0;
}
