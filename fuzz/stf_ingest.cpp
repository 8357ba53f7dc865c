// The whole STF ingest: the raw data file ("scene") and its parameter file
// ("scene.par"), cut at a line "--". The first input byte picks a latitude
// window (from the next two bytes) or the whole product.

#include "fuzz_support.h"

#include "level0.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3)
    return 0;
  const int window = data[0] & 1;
  const double lower = static_cast<int8_t>(data[1]) * 0.75;
  const double upper = static_cast<int8_t>(data[2]) * 0.75;
  qor_fuzz::write_parts(data + 3, size - 3, {"scene", "scene.par"});
  const std::string base = qor_fuzz::scratch_dir() + "/scene";
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] {
    import_stf(base.c_str(), out.c_str(), r_AMP, nullptr, window, lower, upper, nullptr);
  });
  return 0;
}
