// TerraSAR-X complex products: the level-1 annotation and one COSAR burst
// (header integers, valid-sample annotation lines, data lines) through the
// import. The input is the annotation XML, a line "--", then the COSAR file
// (which the annotation names "IMAGE_HH.cos").

#include "fuzz_support.h"

#include <string>

#include "import_sar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[2];
  qor_fuzz::split_input(data, size, parts, 2);
  const std::string xml = qor_fuzz::write_file("scene.xml", parts[0]);
  qor_fuzz::write_file("IMAGE_HH.cos", parts[1]);
  qor_fuzz::guarded(
      [&] { import_terrasar(xml.c_str(), r_AMP, (qor_fuzz::scratch_dir() + "/out").c_str(), 0); });
  return 0;
}
