// The whole CEOS import of a product of two files: the leader ("scene.L")
// and the data file ("scene.D") of image lines, level 1 (detected or
// complex) or raw signal data (which the import hands to its level-0 pass).
// The first input byte picks the radiometry, the decibel flag and the
// complex flag; leader and data file follow, cut at a line "--".

#include "fuzz_support.h"

#include "import_ceos.h"
#include "qor_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const auto radiometry = static_cast<radiometry_t>(1 + data[0] % 8);
  const int db = (data[0] >> 3) & 1;
  const int complex_flag = (data[0] >> 4) & 1;
  qor_fuzz::write_parts(data + 1, size - 1, {"scene.L", "scene.D"});
  const std::string base = qor_fuzz::scratch_dir() + "/scene";
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] {
    import_ceos(base.c_str(), out.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, -99,
                -99, nullptr, radiometry, db, complex_flag, 0, -1, -1, 0, 0);
  });
  return 0;
}
