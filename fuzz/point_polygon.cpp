// Point lists and polygon texts through every converter: KML and shapefile
// output, and a polygon list whose entries are the input itself.

#include "fuzz_support.h"

#include "qor_vector.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string in = qor_fuzz::write_file("in.txt", data, size);
  const std::string dir = qor_fuzz::scratch_dir();
  const std::string list = qor_fuzz::write_file("list.txt", in + "\n" + in + "\n");
  qor_fuzz::guarded([&] { point2kml(in.c_str(), (dir + "/p.kml").c_str()); });
  qor_fuzz::guarded([&] { point2shape(in.c_str(), (dir + "/p").c_str()); });
  qor_fuzz::guarded([&] { polygon2kml(in.c_str(), (dir + "/g.kml").c_str()); });
  qor_fuzz::guarded([&] { polygon2shape(in.c_str(), (dir + "/g").c_str(), 0); });
  qor_fuzz::guarded([&] { polygon2shape(list.c_str(), (dir + "/l").c_str(), 1); });
  return 0;
}
