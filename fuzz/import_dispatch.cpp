// The import entry qor_import(): the format selection, the reader of each
// format through it, the metadata-only path and the colour map that the
// "-colormap" option takes from the share directory's "look_up_tables".
// The first byte picks the format code (0 and 18: codes the dispatcher does
// not know), the second the options: bit 0 the metadata-only path, bits 1-3
// the radiometry, bit 4 decibels, bit 5 a colour map asked for, bit 6 that
// map as a ".lut" table rather than a JASC ".pal" palette. The rest holds
// up to three files of the product (named as the format's reader finds
// them) and the colour map's table, cut at lines "--". A UAVSAR annotation
// is imported with every product of its kind ("ALL"): its data file
// "scene.mlc" is read for each product whose key names it.

#include "fuzz_support.h"
#include "support/hdf5_fresh.h"

#include "caplib.h"
#include "qor.h"
#include "qor_import.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The files of a product of each format code, and the name qor_import is
// given (a base name or one of the files).
struct Product {
  std::array<const char *, 3> files;
  const char *input;
  const char *meta; // the metadata file of its own name, or null
};

const Product kProducts[] = {
    /* 0 unknown */ {{"scene.dat", nullptr, nullptr}, "scene.dat", nullptr},
    /* STF */ {{"scene", "scene.par", nullptr}, "scene", nullptr},
    /* CEOS */ {{"scene.L", "scene.D", nullptr}, "scene", nullptr},
    /* GEOTIFF */ {{"scene.tif", nullptr, nullptr}, "scene.tif", nullptr},
    /* BIL */ {{"scene.bil", "scene.hdr", nullptr}, "scene", nullptr},
    /* GRIDFLOAT */ {{"scene.flt", "scene.hdr", nullptr}, "scene", nullptr},
    /* AIRSAR */ {{"scene_meta.airsar", "scene_c.dat", nullptr}, "scene", nullptr},
    /* UAVSAR */ {{"scene.ann", "scene.mlc", nullptr}, "scene.ann", nullptr},
    /* VP */ {{"scene.par", nullptr, nullptr}, "scene", nullptr},
    /* JAXA_L0 */ {{"scene.L", "scene.D", nullptr}, "scene", nullptr},
    /* ALOS_MOSAIC */ {{"scene_HDR", "scene_IMG", nullptr}, "scene", nullptr},
    /* TERRASAR */ {{"scene.xml", nullptr, nullptr}, "scene.xml", nullptr},
    /* RADARSAT2 */ {{"product.xml", "imagery_HH.tif", "lutSigma.xml"}, "product.xml", nullptr},
    /* POLSARPRO */ {{"scene.bin.hdr", "scene.bin", nullptr}, "scene.bin", nullptr},
    /* GAMMA */ {{"scene.par", "scene.img", nullptr}, "scene.img", "scene.par"},
    /* ROIPAC */ {{"scene.int", "scene.int.rsc", nullptr}, "scene.int", nullptr},
    /* SMAP */ {{"scene.h5", nullptr, nullptr}, "scene.h5", nullptr},
    /* SEASAT_H5 */ {{"scene.xml", "scene.h5", nullptr}, "scene", nullptr},
    /* 18 unknown */ {{"scene.dat", nullptr, nullptr}, "scene.dat", nullptr},
};
constexpr int kCodes = sizeof kProducts / sizeof kProducts[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qor_fuzz::fresh_hdf5_library();
  // A share directory of this process's own for the colour maps, and a
  // folder for the readers' temporary files (a TIFF's colour table).
  static const std::string share = qor_fuzz::scratch_share_dir({"look_up_tables"});
  static const std::string work = qor_fuzz::scratch_subdir("work");
  if (size < 2)
    return 0;
  const int code = data[0] % kCodes;
  const uint8_t options = data[1];
  const Product &product = kProducts[code];
  std::string_view parts[4];
  qor_fuzz::split_input(data + 2, size - 2, parts, 4);
  for (size_t i = 0; i < product.files.size(); ++i)
    if (product.files[i])
      qor_fuzz::write_file(product.files[i], parts[i]);
  const bool colormap = options & 32;
  if (colormap)
    qor_fuzz::write_file(
        options & 64 ? "share/look_up_tables/fuzz.lut" : "share/look_up_tables/fuzz.pal", parts[3]);
  const std::string dir = qor_fuzz::scratch_dir();
  const std::string input = dir + "/" + product.input;
  const std::string meta = product.meta ? dir + "/" + product.meta : std::string();
  const std::string out = dir + "/out";
  const auto radiometry = static_cast<radiometry_t>(1 + ((options >> 1) & 7));
  qor_fuzz::guarded([&] {
    set_qor_tmp_dir(work.c_str());
    qor_import(radiometry, (options >> 4) & 1, 0, 0, -1, -1, 0, static_cast<import_format_t>(code),
               nullptr, 0, nullptr, nullptr, nullptr, -99, -99, -999, -999, -99, -99, -99, -99, 0,
               nullptr, nullptr, nullptr, 0, meta.empty() ? nullptr : meta.c_str(), input.c_str(),
               nullptr, colormap ? "fuzz" : nullptr, nullptr, nullptr, nullptr, nullptr, 0,
               code == UAVSAR ? "ALL" : nullptr, options & 1, out.c_str());
  });
  // Nothing of this input is left for the next one (the readers look for
  // files beside the ones named).
  qor_fuzz::clear_scratch({"share/look_up_tables", "work"});
  return 0;
}
