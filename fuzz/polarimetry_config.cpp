// A "polarimetry.cfg" text through the reader of decomposition colours; the
// decomposition asked for is chosen by the input's length. The three names
// handed back must be terminated within their 25 bytes.

#include "fuzz_support.h"

#include "qor.h"
#include "qor_convert.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const char *const kNames[] = {"Freeman3", "VanZyl3", "Yamaguchi3", "Yamaguchi4",
                                       "krogager"};
  const std::string path = qor_fuzz::write_file(
      "polarimetry.cfg", std::string_view(reinterpret_cast<const char *>(data), size));
  qor_fuzz::guarded([&] {
    char *red = nullptr, *green = nullptr, *blue = nullptr;
    const int found = read_polarimetry_config(path.c_str(), kNames[size % 5], &red, &green, &blue);
    for (const char *name : {red, green, blue})
      if (!name || std::memchr(name, '\0', 25) == nullptr || (!found && name[0]))
        std::abort();
    FREE(red);
    FREE(green);
    FREE(blue);
  });
  return 0;
}
