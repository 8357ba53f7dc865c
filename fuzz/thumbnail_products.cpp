// The workbench's previews of whole products whose image size comes from
// the product's own files: the first byte picks the reader (internal
// format, PolSARpro, AirSAR, TerraSAR-X browse, RADARSAT-2 browse), the
// rest holds the product's files, cut at lines "--":
//   internal:   .meta, .img
//   PolSARpro:  ENVI header, .bin, look-up table (a palette of the share)
//   AirSAR:     main header (_meta.airsar), data file with its header
//               records (_c.dat), image (_c.vvi2)
//   TerraSAR-X: product XML, browse image (PREVIEW/BROWSE.tif)
//   RADARSAT-2: product XML, browse image (BrowseImage.tif beside it)

#include "fuzz_support.h"

#include "thumbnail_readers.h"

#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A share directory of this process's own for the look-up tables.
  static const std::string share = qor_fuzz::scratch_share_dir({"look_up_tables"});
  qor_fuzz::scratch_subdir("PREVIEW");
  if (size < 1)
    return 0;
  const int mode = data[0] % 5;
  std::string_view parts[3];
  qor_fuzz::split_input(data + 1, size - 1, parts, 3);
  qor_fuzz::guarded([&] {
    switch (mode) {
    case 0: {
      const std::string meta = qor_fuzz::write_file("scene.meta", parts[0]);
      const std::string img = qor_fuzz::write_file("scene.img", parts[1]);
      (void)thumbnail_read_internal(meta, img);
      break;
    }
    case 1: {
      const std::string hdr = qor_fuzz::write_file("scene.bin.hdr", parts[0]);
      const std::string bin = qor_fuzz::write_file("scene.bin", parts[1]);
      std::string lut;
      if (!parts[2].empty()) {
        qor_fuzz::write_file("share/look_up_tables/fuzz.pal", parts[2]);
        lut = "fuzz";
      }
      (void)thumbnail_read_polsarpro(hdr, bin, lut);
      break;
    }
    case 2: {
      const std::string meta = qor_fuzz::write_file("ts_meta.airsar", parts[0]);
      const std::string dat = qor_fuzz::write_file("ts_c.dat", parts[1]);
      qor_fuzz::write_file("ts_c.vvi2", parts[2]);
      (void)thumbnail_read_airsar(meta, dat);
      break;
    }
    case 3: {
      const std::string xml = qor_fuzz::write_file("tsx.xml", parts[0]);
      qor_fuzz::write_file("PREVIEW/BROWSE.tif", parts[1]);
      (void)thumbnail_read_terrasarx(xml);
      break;
    }
    default: {
      const std::string xml = qor_fuzz::write_file("product.xml", parts[0]);
      qor_fuzz::write_file("BrowseImage.tif", parts[1]);
      (void)thumbnail_read_radarsat2(xml);
    }
    }
  });
  return 0;
}
