// Runs one import through qor_import (or one PolSARpro palette step), so that
// tests can watch its output streams, exit status and the share directory
// it reads (QOR_SHARE_DIR).
//
//   qor_import_child [key=value ...] IN OUT
//     format=N radiometry=N db=0|1 band=TEXT type=TEXT colormap=NAME
//     ancillary=NAME metaonly=0|1 lat=LOWER,UPPER
//   qor_import_child palette NAME META_IN META_OUT

#include "polsarpro.h"
#include "qor_import.h"
#include "qor_meta.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "palette") == 0) {
    meta_parameters *meta = meta_read(argv[3]);
    apply_polsarpro_palette_to_metadata(argv[2], meta);
    meta_write(meta, argv[4]);
    meta_free(meta);
    return 0;
  }
  if (argc < 3)
    return 2;
  std::map<std::string, std::string> opt;
  for (int i = 1; i < argc - 2; ++i) {
    const char *eq = std::strchr(argv[i], '=');
    if (!eq)
      return 2;
    opt[std::string(argv[i], eq - argv[i])] = eq + 1;
  }
  auto text = [&](const char *key) -> const char * {
    auto it = opt.find(key);
    return it == opt.end() ? nullptr : it->second.c_str();
  };
  auto number = [&](const char *key, int fallback) {
    const char *v = text(key);
    return v ? std::atoi(v) : fallback;
  };
  double lower = NAN, upper = NAN;
  if (const char *lat = text("lat"))
    lower = std::strtod(lat, nullptr), upper = std::strtod(std::strchr(lat, ',') + 1, nullptr);
  return qor_import(static_cast<radiometry_t>(number("radiometry", r_AMP)), number("db", 0), 0, 0,
                    -1, -1, 0, static_cast<import_format_t>(number("format", GEOTIFF)),
                    text("band"), 0, text("type"), nullptr, nullptr, lower, upper, NAN, NAN, 0, 0,
                    -99, -99, 0, nullptr, nullptr, nullptr, 0, nullptr, argv[argc - 2],
                    text("ancillary"), text("colormap"), nullptr, nullptr, nullptr, nullptr, 0,
                    nullptr, number("metaonly", 0), argv[argc - 1]);
}
