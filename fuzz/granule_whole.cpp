// A whole granule-listing conversion through the dispatcher: the first byte
// of the input chooses the listing kind and the output (bit 0: stack, bit 1:
// DATAPOOL rather than the search service, bit 2: shapefile rather than
// KML, bit 3: the list flag), the rest is the listing.

#include "fuzz_support.h"

#include "qor.h"
#include "qor_vector.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const uint8_t flags = data[0];
  const std::string in = qor_fuzz::write_file("in.csv", data + 1, size - 1);
  const bool shape = flags & 4;
  const std::string out = qor_fuzz::scratch_dir() + (shape ? "/out.shp" : "/out.kml");
  vector_convert_config *cfg = init_fill_vector_convert_config();
  std::snprintf(cfg->input_file, sizeof cfg->input_file, "%s", in.c_str());
  std::snprintf(cfg->output_file, sizeof cfg->output_file, "%s", out.c_str());
  std::snprintf(cfg->input_format, sizeof cfg->input_format, "%s", flags & 2 ? "DATAPOOL" : "VORN");
  std::snprintf(cfg->output_format, sizeof cfg->output_format, "%s", shape ? "SHAPE" : "KML");
  cfg->stack = flags & 1;
  cfg->list = (flags >> 3) & 1;
  qor_fuzz::guarded([&] { vector_convert(cfg); });
  FREE(cfg);
  return 0;
}
