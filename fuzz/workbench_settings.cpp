// A configuration file as the workbench loads saved settings: the
// workflow's reader, then the settings taken from the record. The texts of
// the record must stay terminated within their fields.

#include "fuzz_support.h"

#include "qor.h"
#include "qor_convert.h"
#include "workbench_core.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file(
      "settings.cfg", std::string_view(reinterpret_cast<const char *>(data), size));
  qor_fuzz::guarded([&] {
    convert_config *cfg = read_convert_config(path.c_str());
    if (!cfg)
      return;
    LoadedSettings loaded;
    settings_from_config(*cfg, path.c_str(), &loaded);
    free_convert_config(cfg);
    const Settings &s = loaded.settings;
    for (const char *t : {s.red, s.green, s.blue})
      if (!std::memchr(t, 0, 32) || std::strlen(t) > 9)
        std::abort();
    if (!std::memchr(s.cmd, 0, sizeof s.cmd) || !std::memchr(s.dem_file, 0, sizeof s.dem_file) ||
        !std::memchr(s.mask_file, 0, sizeof s.mask_file))
      std::abort();
    // What loads can be saved again.
    settings_to_config_string(s, RowFiles{}, ConfigContext{});
  });
  return 0;
}
