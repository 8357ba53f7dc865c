// Writing a band-stacked in-memory image (band b's line l at image row
// b * line_count + l) into an internal raster, leaving out the empty bands.

#include "geotiff_import.h"

#include "tiff_rows_internal.h"

#include "float_image.h"
#include "uint8_image.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds a band-stacked image to write_kept_bands one row at a time, through a callback that turns
// a band and line into a stacked row and hands its pixels over as floats. The float and byte entry
// points differ only in pixel type and row reader, and both return 0 on success and 1 on failure.
template <typename Image, typename Pixel, typename GetRow>
int band_image_write(Image *image, meta_parameters *meta, const char *out_base_name, int num_bands,
                     const int *ignore, GetRow get_row) {
  const std::string name = image_file_name(out_base_name);
  const int rows = meta->general->line_count;
  const int cols = meta->general->sample_count;
  if (!image || image->size_x < static_cast<std::size_t>(cols) ||
      image->size_y < static_cast<std::size_t>(rows) * static_cast<std::size_t>(num_bands))
    qorPrintError("Image is smaller than its metadata says.\n");
  // Sized by the image's width, not cols, because get_row is given no length and the image may be
  // wider than the metadata says.
  std::vector<Pixel> pixels(image->size_x);
  const bool written = write_kept_bands(
      name, meta, num_bands, ignore,
      [&](int band, int row, float *out) {
        get_row(image, static_cast<std::size_t>(band) * rows + row, pixels.data());
        for (int i = 0; i < cols; ++i)
          out[i] = static_cast<float>(pixels[static_cast<std::size_t>(i)]);
      },
      false);
  return written ? 0 : 1;
}

} // namespace

int band_float_image_write(FloatImage *image, meta_parameters *meta, const char *outBaseName,
                           int num_bands, int *ignore) {
  return band_image_write<FloatImage, float>(image, meta, outBaseName, num_bands, ignore,
                                             float_image_get_row);
}

// Byte values reach the writer as floats from 0 to 255, unscaled.
int band_byte_image_write(UInt8Image *image, meta_parameters *meta, const char *outBaseName,
                          int num_bands, int *ignore) {
  return band_image_write<UInt8Image, uint8_t>(image, meta, outBaseName, num_bands, ignore,
                                               uint8_image_get_row);
}
