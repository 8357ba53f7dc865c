// Granule listings of the search service and DATAPOOL, plain and stacked,
// to KML and shapefiles.

#include "fuzz_support.h"

#include "vector_listings.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string in = qor_fuzz::write_file("in.csv", data, size);
  const std::string dir = qor_fuzz::scratch_dir();
  for (int stack = 0; stack <= 1; ++stack) {
    qor_fuzz::guarded([&] { vorn2kml(in.c_str(), (dir + "/v.kml").c_str(), 0, stack); });
    qor_fuzz::guarded([&] { vorn2shape(in.c_str(), (dir + "/v").c_str(), 0, stack); });
    qor_fuzz::guarded([&] { datapool2kml(in.c_str(), (dir + "/d.kml").c_str(), 0, stack); });
    qor_fuzz::guarded([&] { datapool2shape(in.c_str(), (dir + "/d").c_str(), 0, stack); });
  }
  return 0;
}
