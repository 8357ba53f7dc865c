// BIL and GridFloat elevation models: the header, world file and projection
// file through both importers. The input is the header, the world file, the
// projection file and the raster, separated by lines "--"; the raster
// serves as both the ".bil" and the ".flt" file.

#include "fuzz_support.h"

#include <string>

#include "import_sar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[4];
  qor_fuzz::split_input(data, size, parts, 4);
  const std::string hdr = qor_fuzz::write_file("d.hdr", parts[0]);
  qor_fuzz::write_file("d.blw", parts[1]);
  qor_fuzz::write_file("d.prj", parts[2]);
  qor_fuzz::write_file("d.bil", parts[3]);
  qor_fuzz::write_file("d.flt", parts[3]);
  const std::string base = hdr.substr(0, hdr.size() - 4);
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] { import_bil(base.c_str(), out.c_str()); });
  qor_fuzz::guarded([&] { import_gridfloat(base.c_str(), out.c_str()); });
  return 0;
}
