// PolSARpro product headers and palettes: the ENVI header of a one-band
// product with its data (isGeocoded, then a geocoded parameter import), and
// a JASC palette put into a record's colour map. The input holds the header,
// the palette and the data, separated by "\n--\n"; a fourth part, when
// there is one, is an AirSAR data file ("anc_c.dat") given as the ancillary
// file of the import, whose amplitude the import of a product in radar
// geometry ingests.

#include "fuzz_support.h"

#include "polsarpro.h"
#include "qor_meta.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool share_set = [] {
    // The palette is looked up in <share>/look_up_tables.
    setenv("QOR_SHARE_DIR", qor_fuzz::scratch_dir().c_str(), 1);
    std::filesystem::create_directories(qor_fuzz::scratch_dir() + "/look_up_tables");
    return true;
  }();
  (void)share_set;
  std::string_view parts[4];
  qor_fuzz::split_input(data, size, parts, 4);
  const std::string bin = qor_fuzz::write_file("pol.bin", parts[2]);
  qor_fuzz::write_file("pol.bin.hdr", parts[0]);
  qor_fuzz::write_file("look_up_tables/fz.pal", parts[1]);
  const std::string out = qor_fuzz::scratch_dir() + "/out";
  qor_fuzz::guarded([&] { isGeocoded(bin.c_str()); });
  std::string ancillary;
  if (!parts[3].empty())
    ancillary = qor_fuzz::write_file("anc_c.dat", parts[3]);
  else
    qor_fuzz::remove_file("anc_c.dat");
  qor_fuzz::guarded([&] {
    import_polsarpro(bin.c_str(), ancillary.empty() ? nullptr : ancillary.c_str(), "fz",
                     "POLARIMETRIC_PARAMETER", 0, out.c_str());
  });
  qor_fuzz::guarded([&] {
    meta_parameters *meta = raw_init();
    apply_polsarpro_palette_to_metadata("fz", meta);
    meta_free(meta);
  });
  return 0;
}
