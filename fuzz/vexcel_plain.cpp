// Vexcel Plain ".par" parameter trees through the reader and the
// translation into the metadata record. The input is the ".par" text.

#include "fuzz_support.h"

#include "import_products.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file("in.par", data, size);
  qor_fuzz::guarded([&] {
    vexcel_plain_parameters *vp = vp_init();
    vp_read(path.c_str(), vp);
    meta_free(vp2meta(vp));
    vp_free(vp);
  });
  // The single lookups over the lines of the same text.
  qor_fuzz::guarded([&] {
    std::vector<std::string> text(1);
    for (size_t i = 0; i < size; ++i) {
      text.back().push_back(static_cast<char>(data[i]));
      if (data[i] == '\n')
        text.emplace_back();
    }
    std::vector<char *> lines;
    for (std::string &line : text)
      lines.push_back(line.data());
    char **l = lines.data();
    const int n = static_cast<int>(lines.size());
    FREE(getString(l, "sensor.sensor_name:", n));
    FREE(getStr(l, "sensor.beam[0].beam_name:", n));
    getDouble(l, "sensor.beam[0].PRF:", n);
    getInt(l, "sensor.nr_beams:", n);
    double x, y, z;
    getXYZ(l, "GLIProduct.image_desc.coord.center_line_center_pixel:", n, &x, &y, &z);
  });
  return 0;
}
