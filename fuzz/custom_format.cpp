// Custom-format CSV files against a fixed catalogue section, to a shapefile
// and through the KML check; the same bytes through the text probes.

#include "fuzz_support.h"

#include "qor_vector.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string catalogue = qor_fuzz::write_file(
      "header.lst", "[MYFORMAT]\nNAME = STRING\nCOUNT = INTEGER\nSCORE = DOUBLE\n# HIDDEN = "
                    "STRING\nLATITUDE1 = DOUBLE\nLONGITUDE1 = DOUBLE\nL = STRING\n");
  const std::string in = qor_fuzz::write_file("in.csv", data, size);
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded(
      [&] { custom2shape_ext(in.c_str(), "MYFORMAT", out.c_str(), catalogue.c_str()); });
  qor_fuzz::guarded([&] { custom2kml_ext(in.c_str(), "myformat", catalogue.c_str()); });
  ispoint(in.c_str());
  ispolygon(in.c_str());
  ismetadata(in.c_str());
  isgeotiff(in.c_str());
  return 0;
}
