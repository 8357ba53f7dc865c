// The AUIG scene catalogue to KML and shapefiles, and our KML back.

#include "fuzz_support.h"

#include "kml_reader.h"
#include "vector_listings.h"

#include <cstdint>
#include <string>

// Converts the listing twice, then feeds the KML from the first conversion to kml2auig, so
// auig2kml has to run before it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string in = qor_fuzz::write_file("in.csv", data, size);
  const std::string dir = qor_fuzz::scratch_dir();
  const std::string kml = dir + "/a.kml";
  // A KML left by an earlier input would otherwise be read back whenever auig2kml writes none.
  qor_fuzz::remove_file("a.kml");
  qor_fuzz::guarded([&] { auig2kml(in.c_str(), kml.c_str()); });
  qor_fuzz::guarded([&] { auig2shape(in.c_str(), (dir + "/a").c_str()); });
  qor_fuzz::guarded([&] { kml2auig(kml.c_str(), (dir + "/back.csv").c_str()); });
  return 0;
}
