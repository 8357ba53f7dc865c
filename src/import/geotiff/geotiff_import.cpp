// Import of a TIFF or GeoTIFF into the internal format: the metadata record
// and every non-empty band, row by row.

#include "geotiff_internal.h"

#include "tiff_rows_internal.h"

#include <tiffio.h>
#include <xtiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The raster being written: removed when the process ends before it is
// complete (a fatal error ends the process through exit()).
std::string g_partial_raster;

void remove_partial_raster() {
  if (!g_partial_raster.empty())
    std::remove(g_partial_raster.c_str());
}

struct PartialRaster {
  explicit PartialRaster(const std::string &name) {
    static const bool registered = (std::atexit(remove_partial_raster), true);
    (void)registered;
    g_partial_raster = name;
  }
  ~PartialRaster() {
    remove_partial_raster();
    g_partial_raster.clear();
  }
  void done() { g_partial_raster.clear(); }
};

} // namespace

int geotiff_band_image_write(TIFF *tiff, meta_parameters *omd, const char *outBaseName,
                             int num_bands, int *ignore, short bits_per_sample, short sample_format,
                             short planar_config) {
  const tiff_type_t type =
      checked_tiff_type(tiff, "Found multi-image TIFF file.  Only the first image in the file\n"
                              "will be exported.\n");

  const std::string out_name = image_file_name(outBaseName);
  if (num_bands > 1 && planar_config != PLANARCONFIG_CONTIG &&
      planar_config != PLANARCONFIG_SEPARATE)
    qorPrintError("Unexpected planar configuration found in TIFF file\n");
  if (type.scanlineSize < 1)
    return 1;

  const int cols = omd->general->sample_count;
  TiffBandReader reader(tiff, num_bands, planar_config, type);
  write_kept_bands(
      out_name, omd, num_bands, ignore,
      [&](int band, int row, float *out) {
        reader.read_floats(row, band, bits_per_sample, sample_format, out, cols);
      },
      true);
  tiff_row_cache_release();
  return 0;
}

void import_generic_geotiff(const char *inFileName, const char *outBaseName,
                            const char *image_data_type) {
  TIFFSetWarningHandler(nullptr);
  refuse_unseekable_tiff(inFileName);
  short sample_format = 0, bits = 0, planar = 0, num_bands = 0;
  {
    std::unique_ptr<TIFF, TiffCloser> tiff(tracked_tiff(XTIFFOpen(inFileName, "rm")));
    if (!tiff)
      qorPrintError("Error opening input TIFF file:\n    %s: %s\n", inFileName,
                    tiff_open_cause(inFileName).c_str());
    data_type_t data_type = static_cast<data_type_t>(0);
    int is_scanline = 0, is_palette = 0;
    if (get_tiff_data_config(tiff.get(), &sample_format, &bits, &planar, &data_type, &num_bands,
                             &is_scanline, &is_palette, REPORT_LEVEL_WARNING) != 0)
      report_unsupported_tiff(tiff.get(), inFileName, sample_format, bits, planar, num_bands,
                              is_palette, true);
  }

  qorPrintStatus("\nImporting TIFF/GeoTIFF image to QOR Internal format...\n\n");
  int ignore[MAX_BANDS] = {0};
  meta_parameters *meta = read_generic_geotiff_metadata(inFileName, ignore, image_data_type);
  const std::string img = image_file_name(outBaseName);
  // The raster goes first and under a temporary name: a ".meta" next to a
  // missing or half-written ".img" would look like a finished import.
  const std::string partial_base = img.substr(0, img.size() - 4) + ".partial";
  const std::string partial = image_file_name(partial_base.c_str());
  PartialRaster guard(partial);
  // Read without mapping the file: the rows are streamed once, and a mapped
  // file would count its whole size against the import's memory.
  std::unique_ptr<TIFF, TiffCloser> tiff(tracked_tiff(XTIFFOpen(inFileName, "rm")));
  if (!tiff)
    qorPrintError("Error opening input TIFF file:\n    %s: %s\n", inFileName,
                  tiff_open_cause(inFileName).c_str());
  if (geotiff_band_image_write(tiff.get(), meta, partial_base.c_str(), num_bands, ignore, bits,
                               sample_format, planar) != 0)
    qorPrintError("Unable to write binary image...\n    %s\n", img.c_str());
  tiff.reset();
  if (std::rename(partial.c_str(), img.c_str()) != 0)
    qorPrintError("Unable to write binary image...\n    %s\n", img.c_str());
  guard.done();
  meta_write(meta, outBaseName);
  // A palette's look-up table goes beside the output, under its name, once
  // the product is complete: never over a file of the user's beside the
  // input or in the working folder.
  const std::string lut = img.substr(0, img.size() - 4) + ".lut";
  write_geotiff_colormap_table(lut.c_str(), inFileName, meta->colormap);
  meta_free(meta);
}
