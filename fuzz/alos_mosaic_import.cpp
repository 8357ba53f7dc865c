// The whole ALOS PALSAR mosaic import with its image data: the header
// ("tile_HDR") and the image ("tile_IMG"), cut at a line "--". The first
// input byte picks the radiometry.

#include "fuzz_support.h"

#include "import_products.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const auto radiometry = static_cast<radiometry_t>(1 + data[0] % 8);
  qor_fuzz::write_parts(data + 1, size - 1, {"tile_HDR", "tile_IMG"});
  const std::string tile = qor_fuzz::scratch_dir() + "/tile";
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] { import_alos_mosaic(tile.c_str(), radiometry, out.c_str()); });
  return 0;
}
