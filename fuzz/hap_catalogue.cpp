// The photography catalogue to KML and shapefiles; a second part of the
// input is the description file beside the catalogue that rows may name
// ("desc.html").

#include "fuzz_support.h"

#include "vector_listings.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string> paths = qor_fuzz::write_parts(data, size, {"in.csv", "desc.html"});
  const std::string dir = qor_fuzz::scratch_dir();
  qor_fuzz::guarded([&] { hap2kml(paths[0].c_str(), (dir + "/h.kml").c_str(), 1); });
  qor_fuzz::guarded([&] { hap2shape(paths[0].c_str(), (dir + "/h").c_str(), 1); });
  return 0;
}
