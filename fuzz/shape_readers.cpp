// The shapefile readers: a layer's ".shp", ".shx", ".dbf", ".prj" and ".cpg"
// from one input (parts cut at a line "--"; an empty ".prj" or ".cpg" part
// leaves the layer without one) to point and polygon lists, CSV and KML (the
// table's texts read in the code page that the ".cpg" or the table's
// language driver declares), and the probe.

#include "fuzz_support.h"

#include "qor_vector.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view parts[5];
  qor_fuzz::split_input(data, size, parts, 5);
  const std::vector<std::string> paths =
      qor_fuzz::write_parts(data, size,
                            {"in.shp", "in.shx", "in.dbf", parts[3].empty() ? "" : "in.prj",
                             parts[4].empty() ? "" : "in.cpg"});
  if (parts[3].empty())
    qor_fuzz::remove_file("in.prj");
  if (parts[4].empty())
    qor_fuzz::remove_file("in.cpg");
  const std::string dir = qor_fuzz::scratch_dir();
  const std::string shp = dir + "/in.shp";
  qor_fuzz::guarded([&] { isshape(shp.c_str()); });
  qor_fuzz::guarded([&] { shape2point(shp.c_str(), (dir + "/p.txt").c_str()); });
  qor_fuzz::guarded([&] { shape2polygon(shp.c_str(), (dir + "/g.txt").c_str()); });
  qor_fuzz::guarded([&] { shape2csv(shp.c_str(), (dir + "/c.csv").c_str()); });
  qor_fuzz::guarded([&] { shape2kml(shp.c_str(), (dir + "/k.kml").c_str()); });
  return 0;
}
