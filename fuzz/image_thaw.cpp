// The serialised form of the float and byte images through float_image_thaw
// and uint8_image_thaw: ten geometry words, a tiled flag and the tiles. The
// same bytes are thawed as a float image and then as a byte image.

#include "fuzz_support.h"

#include "float_image.h"
#include "qor.h"
#include "uint8_image.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  set_qor_tmp_dir(qor_fuzz::scratch_dir().c_str());
  quietflag = 2;
  const std::string path = qor_fuzz::write_file("in.frozen", data, size);
  qor_fuzz::guarded([&] {
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
      return;
    FloatImage *image = float_image_thaw(fp);
    float_image_free(image);
    std::fclose(fp);
  });
  qor_fuzz::guarded([&] {
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
      return;
    UInt8Image *image = uint8_image_thaw(fp);
    uint8_image_free(image);
    std::fclose(fp);
  });
  return 0;
}
