// RADARSAT-2 look-up tables through read_radarsat2_lut; the first byte picks
// the number of values asked for.

#include "fuzz_support.h"

#include "qor_meta.h"
#include "radarsat2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const int count = static_cast<int>(data[0]) * 8 - 16;
  const std::string path = qor_fuzz::write_file("lut.xml", data + 1, size - 1);
  qor_fuzz::guarded([&] { FREE(read_radarsat2_lut(path.c_str(), count)); });
  return 0;
}
