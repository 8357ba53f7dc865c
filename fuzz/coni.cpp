// CONI texts through the field readers. The input is "<field path>\n<file>";
// each path is read twice (reads go on from where the last one stopped).

#include "fuzz_support.h"

#include "qor_meta.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string field;
  std::string_view text;
  if (!qor_fuzz::split_first_line(data, size, field, text))
    return 0;
  const std::string path = qor_fuzz::write_file("in.coni", text);
  qor_fuzz::guarded([&] {
    coniStruct *coni = coniOpen(path.c_str(), CONI_READ);
    int err = 0;
    for (int i = 0; i < 2; ++i) {
      std::free(coniStr(coni, field.c_str(), &err));
      coniInt(coni, field.c_str(), &err);
      coniDouble(coni, field.c_str(), &err);
    }
    coniClose(coni);
  });
  return 0;
}
