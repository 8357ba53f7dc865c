// TIFF tags through the TIFF helpers: organisation, sample layout, planar
// configuration, the GeoTIFF test and the band names of a citation.

#include "fuzz_support.h"

#include "qor_meta.h"
#include "qor_tiff.h"

#include <tiffio.h>

#include <vector>

// Sends one input, written out as a TIFF, through the tag helpers on a single open handle, then
// through the GeoTIFF test by path. The band count that get_tiff_data_config fills in is handed on
// to the citation parser, so that call has to come first. A file libtiff cannot open ends only the
// first lambda, and isGeotiff still runs on it. The description text belongs to the handle, so it
// is used before TIFFClose and not freed here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool quiet = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)quiet;
  const std::string path = qor_fuzz::write_file("in.tif", data, size);
  qor_fuzz::guarded([&] {
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
      return;
    short sample_format = 0, bits = 0, planar = 0, bands = 0;
    data_type_t data_type;
    int scanline = 0, palette = 0;
    get_tiff_data_config(tiff, &sample_format, &bits, &planar, &data_type, &bands, &scanline,
                         &palette, REPORT_LEVEL_NONE);
    short guessed = 0;
    guess_planar_configuration(tiff, &guessed);
    char *citation = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &citation) && citation) {
      int count = 0;
      std::vector<char> names(1024);
      char *band_str = names.data();
      int empty[64];
      get_bands_from_citation(&count, &band_str, names.size(), empty, 64, citation, bands);
    }
    tiff_type_t type;
    get_tiff_type(tiff, &type);
    TIFFClose(tiff);
  });
  qor_fuzz::guarded([&] { isGeotiff(path.c_str()); });
  return 0;
}
