// Import of a TIFF or GeoTIFF into the internal format: the metadata record
// and every non-empty band, row by row.

#include "geotiff_internal.h"

#include "tiff_rows_internal.h"

#include <tiffio.h>
#include <xtiffio.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

  const int rows = omd->general->line_count;
  const int cols = omd->general->sample_count;
  TiffBandReader reader(tiff, num_bands, planar_config, type);
  std::vector<float> row(static_cast<std::size_t>(cols));
  int skipped = 0;
  for (int b = 0; b < num_bands; ++b) {
    if (num_bands == 1)
      qorPrintStatus("\nWriting binary image...\n");
    else
      qorPrintStatus("\nWriting band %02d...\n", b + 1);
    FILE *out = FOPEN(out_name.c_str(), b == 0 ? "wb" : "ab");
    if (ignore[b]) {
      qorPrintStatus("  Empty band found ...ignored\n");
      ++skipped;
      FCLOSE(out);
      continue;
    }
    for (int r = 0; r < rows; ++r) {
      reader.read_floats(r, b, bits_per_sample, sample_format, row.data(), cols);
      put_band_float_line(out, omd, b - skipped, r, row.data());
      qorLineMeter(r, rows);
    }
    FCLOSE(out);
  }
  tiff_row_cache_release();
  return 0;
}

void import_generic_geotiff(const char *inFileName, const char *outBaseName,
                            const char *image_data_type) {
  TIFFSetWarningHandler(nullptr);
  short sample_format = 0, bits = 0, planar = 0, num_bands = 0;
  {
    std::unique_ptr<TIFF, TiffCloser> tiff(XTIFFOpen(inFileName, "rm"));
    if (!tiff)
      qorPrintError("Error opening input TIFF file:\n    %s\n", inFileName);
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
  // The raster goes first and under a temporary name: a ".meta" next to a
  // missing or half-written ".img" would look like a finished import.
  const std::string img = image_file_name(outBaseName);
  const std::string partial_base = img.substr(0, img.size() - 4) + ".partial";
  const std::string partial = image_file_name(partial_base.c_str());
  // Read without mapping the file: the rows are streamed once, and a mapped
  // file would count its whole size against the import's memory.
  std::unique_ptr<TIFF, TiffCloser> tiff(XTIFFOpen(inFileName, "rm"));
  if (!tiff)
    qorPrintError("Error opening input TIFF file:\n    %s\n", inFileName);
  if (geotiff_band_image_write(tiff.get(), meta, partial_base.c_str(), num_bands, ignore, bits,
                               sample_format, planar) != 0) {
    std::remove(partial.c_str());
    qorPrintError("Unable to write binary image...\n    %s\n", img.c_str());
  }
  tiff.reset();
  if (std::rename(partial.c_str(), img.c_str()) != 0) {
    std::remove(partial.c_str());
    qorPrintError("Unable to write binary image...\n    %s\n", img.c_str());
  }
  meta_write(meta, outBaseName);
  meta_free(meta);
}
