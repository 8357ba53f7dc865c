// UAVSAR compressed Stokes matrices: an annotation naming a DAT file and
// the DAT file itself (its AirSAR-style header and pixels) through the
// import. The input is the annotation text, a line "--", then the DAT file
// (which the annotation names "s.dat").

#include "fuzz_support.h"

#include <string>

#include "import_sar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string ann = qor_fuzz::write_file("s.ann", parts[0]);
  qor_fuzz::write_file("s.dat", parts[1]);
  qor_fuzz::guarded([&] {
    import_uavsar_ext(ann.c_str(), -99, -99, -99, -99, r_AMP, 0, "DAT",
                      (qor_fuzz::scratch_dir() + "/out").c_str());
  });
  return 0;
}
