// Level-zero granule parameter files through lzStr, lzInt and lzDouble. The
// input is "<field path>\n<file>".

#include "fuzz_support.h"

#include "meta_translators.h"
#include "qor_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const size_t newline = input.find('\n');
  if (newline == std::string_view::npos)
    return 0;
  const std::string field(input.substr(0, newline));
  const std::string path = qor_fuzz::write_file("in.par", input.substr(newline + 1));
  qor_fuzz::guarded([&] {
    int status = 0;
    FREE(lzStr(path.c_str(), field.c_str(), &status));
    lzInt(path.c_str(), field.c_str(), &status);
    lzDouble(path.c_str(), field.c_str(), &status);
  });
  // Without a status the reader ends the process on a missing field.
  qor_fuzz::guarded([&] { lzDouble(path.c_str(), field.c_str(), nullptr); });
  return 0;
}
