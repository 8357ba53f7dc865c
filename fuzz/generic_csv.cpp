// Generic CSV listings through both converters and the row dump.

#include "fuzz_support.h"

#include "qor_vector.h"

#include <cstdint>
#include <string>

// Saves the input once as a scratch file, then gives that same file to three consumers in turn,
// each in its own guarded call with its own output.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string in = qor_fuzz::write_file("in.csv", data, size);
  const std::string dir = qor_fuzz::scratch_dir();
  qor_fuzz::guarded([&] { csv2kml(in.c_str(), (dir + "/out.kml").c_str()); });
  qor_fuzz::guarded([&] { csv2shape(in.c_str(), (dir + "/out").c_str()); });
  qor_fuzz::guarded([&] { csv_dump(in.c_str()); });
  return 0;
}
