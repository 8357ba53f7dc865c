// The whole SMAP import: the grid data of "Sigma0_Data" with the metadata
// of "Metadata". The first input byte picks the whole grid or a window
// (corners in degrees from the next bytes); the HDF5 file follows.

#include "fuzz_support.h"
#include "support/hdf5_fresh.h"

#include "import_hdf5.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qor_fuzz::fresh_hdf5_library();
  if (size < 5)
    return 0;
  float corners[4] = {NAN, NAN, NAN, NAN};
  if (data[0] & 1)
    for (int i = 0; i < 4; ++i)
      corners[i] = static_cast<float>(static_cast<int8_t>(data[1 + i])) * (i % 2 ? 1.0f : 0.5f);
  const std::string path = qor_fuzz::write_file("granule.h5", data + 5, size - 5);
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] {
    import_smap(path.c_str(), out.c_str(), corners[0], corners[1], corners[2], corners[3]);
  });
  return 0;
}
