// The share directory's installation settings (quorvane_settings.cfg) as
// the workbench meets them: loading saved settings runs the workflow's
// configuration reader, which takes the terrain-correction and geocoding
// values of the installation file before the saved file's own; the
// settings are then taken from the record and written out again. A new
// configuration file is then made from the installation file's data
// directory (init_convert_config, the -create of the workflow), and made
// again over the existing file (-create of a file that is there). The
// exports' documentation address comes from the same file.

#include "fuzz_support.h"

#include "../src/export/export_formats_internal.h"

#include "qor.h"
#include "qor_convert.h"
#include "workbench_core.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A share directory of this process's own, and saved settings that turn
  // on the steps whose values the installation file gives.
  static const std::string saved = [] {
    const std::string dir = qor_fuzz::scratch_dir() + "/share";
    std::filesystem::create_directories(dir);
    setenv("QOR_SHARE_DIR", dir.c_str(), 1);
    return qor_fuzz::write_file("saved.cfg",
                                "Saved settings\n\n[General]\nimport = 1\nexport = 1\n"
                                "terrain correction = 1\ngeocoding = 1\n\n"
                                "[Terrain correction]\ndigital elevation model = /dem.img\n\n"
                                "[Geocoding]\nprojection = geographic\n\n"
                                "[Export]\nformat = geotiff\n");
  }();
  qor_fuzz::write_file("share/quorvane_settings.cfg",
                       std::string_view(reinterpret_cast<const char *>(data), size));
  qor_fuzz::guarded([&] {
    convert_config *cfg = read_convert_config(saved.c_str());
    if (!cfg)
      return;
    LoadedSettings loaded;
    settings_from_config(*cfg, saved.c_str(), &loaded);
    free_convert_config(cfg);
    settings_to_config_string(loaded.settings, RowFiles{}, ConfigContext{});
  });
  // The documentation address the netCDF and HDF5 exports take from it.
  (void)export_detail::references_text();
  const std::string created = qor_fuzz::scratch_dir() + "/created.cfg";
  qor_fuzz::remove_file("created.cfg");
  qor_fuzz::guarded([&] { init_convert_config(created.c_str()); });
  // "-create" again, over the file just made: the existing configuration is
  // read (with the installation's values) and written back in place.
  qor_fuzz::guarded([&] {
    std::string name = created;
    qor_convert_ext(1, name.data(), 0);
  });
  return 0;
}
