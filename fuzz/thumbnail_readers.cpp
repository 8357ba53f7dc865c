// The workbench's preview readers on arbitrary files: the first byte picks
// the reader (browse TIFF, GeoTIFF, detected or complex CEOS lines, UAVSAR
// floats), the next bytes the image size and line layout, the rest is the
// file.

#include "fuzz_support.h"

#include "qor_meta.h"
#include "thumbnail_readers.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8)
    return 0;
  const int mode = data[0] % 5;
  const int lines = 1 + data[1] % 64, samples = 1 + data[2] % 64;
  CeosLineLayout layout;
  layout.reclen = data[3] * 4;
  layout.bytgroup = 1 + data[4] % 8;
  layout.lbrdrpxl = data[5] % 4;
  layout.rbrdrpxl = data[6] % 4;
  const int type = 1 + data[7] % 10;
  const std::string path = qor_fuzz::write_file("in.dat", data + 8, size - 8);
  qor_fuzz::guarded([&] {
    if (mode == 0) {
      int l = 0, s = 0;
      unsigned char *rgb = nullptr;
      if (read_tiff(path.c_str(), &l, &s, &rgb))
        FREE(rgb);
      return;
    }
    if (mode == 1) {
      (void)thumbnail_read_geotiff(path, path, false);
      return;
    }
    meta_parameters *meta = raw_init();
    meta->general->line_count = lines;
    meta->general->sample_count = samples;
    meta->general->data_type = static_cast<data_type_t>(type);
    meta->sar = meta_sar_init();
    meta->sar->azimuth_look_count = 1 + data[3] % 4;
    if (mode == 2)
      (void)thumbnail_read_ceos_detected(meta, {path}, layout);
    else if (mode == 3)
      (void)thumbnail_read_ceos_complex(meta, path, layout);
    else
      (void)thumbnail_read_uavsar(meta, path);
    meta_free(meta);
  });
  return 0;
}
