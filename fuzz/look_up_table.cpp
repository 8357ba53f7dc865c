// Colour look-up tables (".lut" texts and JASC palettes) through read_lut.
// The input is the table file; whether it is a palette is decided from its
// first two lines, as for any table.

#include "fuzz_support.h"

#include "look_up_table.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file("in.lut", data, size);
  std::vector<unsigned char> table(3 * MAX_LUT_DN);
  qor_fuzz::guarded([&] { read_lut(path.c_str(), table.data()); });
  return 0;
}
