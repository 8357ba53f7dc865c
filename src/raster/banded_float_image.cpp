// BandedFloatImage: several FloatImages of one size as the bands of one
// image, with an RGB JPEG preview.

#include "banded_float_image.h"

#include "qor_meta.h"
#include "tiled_image_impl.h"

#include <jpeglib.h>

#include <cmath>

namespace {

// Both constructors and the scaled copy start here and must then fill every slot of the zeroed
// pointer table, since the size check reads through each band's pointer.
BandedFloatImage *new_banded(int nbands) {
  RASTER_CHECK(nbands >= 0);
  auto *self = static_cast<BandedFloatImage *>(MALLOC(sizeof(BandedFloatImage)));
  self->nbands = nbands;
  // One slot is requested even for zero bands, so the allocation is never of zero bytes; nbands
  // stays 0 and no loop touches that slot.
  self->images = static_cast<FloatImage **>(
      CALLOC(static_cast<size_t>(nbands > 0 ? nbands : 1), sizeof(FloatImage *)));
  return self;
}

// Every band must keep band 0's size.
void banded_image_self_test(const BandedFloatImage *self) {
  // Band 0 is the reference, so the loop starts at 1, and an image of zero or one band passes
  // without any band being read.
  for (int i = 1; i < self->nbands; i++) {
    const FloatImage *band = self->images[i];
    const FloatImage *first = self->images[0];
    if (band->size_y != first->size_y)
      qorPrintError("BandedFloatImage y consistency check failed!band #%d size=%d: "
                    "band0_size=%d\n",
                    i, static_cast<int>(band->size_y), static_cast<int>(first->size_y));
    if (band->size_x != first->size_x)
      qorPrintError("BandedFloatImage x consistency check failed!band #%d size=%d: "
                    "band0_size=%d\n",
                    i, static_cast<int>(band->size_x), static_cast<int>(first->size_x));
  }
}

// The index is checked before the table is read. The size check then covers all the bands, not
// just the one asked for, so every pixel call pays for a loop over them; long scans do better to
// fetch the band once.
FloatImage *checked_band(BandedFloatImage *self, int band) {
  RASTER_CHECK(band >= 0 && band < self->nbands);
  banded_image_self_test(self);
  return self->images[band];
}

// A band's value as a byte of its display range lo..hi; a band without a
// range (a single value) and values that are not numbers give 0.
JSAMPLE to_byte(float v, double lo, double hi) {
  // Written as !(hi > lo) so that a NaN limit is caught too, and the division below never meets a
  // zero or negative range.
  if (std::isnan(v) || !(hi > lo))
    return 0;
  // Both ends are clamped before the cast, because converting an out-of-range floating value to an
  // integer type is undefined.
  if (v < lo)
    return 0;
  if (v > hi)
    return 255;
  // With lo 10 and hi 20, a value of 15 gives 0.5 * 255 + 0.5 = 128; hi itself gives 255.5, which
  // truncates to 255.
  return static_cast<JSAMPLE>((v - lo) / (hi - lo) * 255.0 + 0.5);
}

} // namespace

BandedFloatImage *banded_float_image_new(int nbands, ssize_t size_x, ssize_t size_y) {
  BandedFloatImage *self = new_banded(nbands);
  for (int i = 0; i < nbands; i++)
    self->images[i] = float_image_new(size_x, size_y);
  return self;
}

BandedFloatImage *banded_float_image_new_with_value(int nbands, ssize_t size_x, ssize_t size_y,
                                                    float value) {
  BandedFloatImage *self = new_banded(nbands);
  for (int i = 0; i < nbands; i++)
    self->images[i] = float_image_new_with_value(size_x, size_y, value);
  return self;
}

BandedFloatImage *banded_float_image_new_from_model_scaled(BandedFloatImage *model,
                                                           ssize_t scale_factor) {
  if (model->nbands < 1)
    qorPrintError("banded_float_image_new_from_model_scaled: No bands!\n");
  // Checked before copying, since bands of unequal size would carry their mismatch into the new
  // image.
  banded_image_self_test(model);
  BandedFloatImage *self = new_banded(model->nbands);
  for (int i = 0; i < model->nbands; i++)
    self->images[i] = float_image_new_from_model_scaled(model->images[i], scale_factor);
  return self;
}

void banded_float_image_free(BandedFloatImage *self) {
  if (!self)
    return;
  // The bands go before the table that holds their pointers. Pointers handed out earlier by
  // banded_float_image_get_band are dead after this.
  for (int i = 0; i < self->nbands; i++)
    float_image_free(self->images[i]);
  FREE(self->images);
  FREE(self);
}

float banded_float_image_get_pixel(BandedFloatImage *self, int band, ssize_t x, ssize_t y) {
  return float_image_get_pixel(checked_band(self, band), x, y);
}

void banded_float_image_set_pixel(BandedFloatImage *self, int band, ssize_t x, ssize_t y,
                                  float value) {
  float_image_set_pixel(checked_band(self, band), x, y, value);
}

// The band still belongs to the image: the caller must not free it, or banded_float_image_free
// would release it a second time.
FloatImage *banded_float_image_get_band(BandedFloatImage *self, int band) {
  return checked_band(self, band);
}

int banded_float_image_get_size_x(BandedFloatImage *self) {
  RASTER_CHECK(self->nbands >= 1);
  banded_image_self_test(self);
  return static_cast<int>(self->images[0]->size_x);
}

int banded_float_image_get_size_y(BandedFloatImage *self) {
  RASTER_CHECK(self->nbands >= 1);
  banded_image_self_test(self);
  return static_cast<int>(self->images[0]->size_y);
}

int banded_float_image_store(BandedFloatImage *self, const char *file) {
  meta_parameters *meta = meta_read(file);
  // Bands are stored in index order with one shared metadata block; the last argument is 0 for
  // band 0 and 1 for each later one.
  for (int i = 0; i < self->nbands; i++)
    float_image_band_store(self->images[i], file, meta, i > 0 ? 1 : 0);
  meta_free(meta);
  return 1;
}

void banded_float_image_export_as_jpeg(BandedFloatImage *self, const char *file) {
  RASTER_CHECK(self->nbands >= 1);
  banded_image_self_test(self);
  const int nbands = self->nbands;
  std::vector<double> lo(static_cast<size_t>(nbands)), hi(static_cast<size_t>(nbands));
  for (int i = 0; i < nbands; i++) {
    float min, max, mean, sd;
    float_image_statistics(self->images[i], &min, &max, &mean, &sd, -999.0f);
    // The display range is two deviations either side of the mean: mean 100 and deviation 20 give
    // 60..140. A constant band has lo equal to hi, which to_byte turns into 0.
    lo[static_cast<size_t>(i)] = mean - 2.0 * sd;
    hi[static_cast<size_t>(i)] = mean + 2.0 * sd;
  }
  FILE *fp = std::fopen(file, "wb");
  if (!fp)
    qorPrintError("Open of %s for writing failed: %s", file, std::strerror(errno));
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  // libjpeg needs its error handler in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, fp);
  const size_t width = self->images[0]->size_x;
  const size_t height = self->images[0]->size_y;
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  // The component count and colour space must be set before jpeg_set_defaults, which derives its
  // settings from the colour space.
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Red, green and blue from bands 0, 1, 2; fewer bands repeat the last one.
  const int channel_band[3] = {0, nbands > 1 ? 1 : 0, nbands > 2 ? 2 : (nbands > 1 ? 1 : 0)};
  // One float row per channel. A single band is read into all three, giving grey; two bands give
  // channels 0, 1, 1.
  std::vector<float> rows[3];
  std::vector<JSAMPLE> line(width * 3);
  for (int c = 0; c < 3; c++)
    rows[c].resize(width);
  for (size_t y = 0; y < height; y++) {
    for (int c = 0; c < 3; c++)
      float_image_get_row(self->images[channel_band[c]], y, rows[c].data());
    for (size_t x = 0; x < width; x++)
      for (int c = 0; c < 3; c++) {
        const auto b = static_cast<size_t>(channel_band[c]);
        // Samples are interleaved by pixel, so green of pixel 2 lands at 2 * 3 + 1 = 7.
        line[x * 3 + static_cast<size_t>(c)] = to_byte(rows[c][x], lo[b], hi[b]);
      }
    JSAMPROW row = line.data();
    if (jpeg_write_scanlines(&cinfo, &row, 1) != 1)
      qorPrintError("Failed to write the correct number of lines.\n");
    qorLineMeter(static_cast<int>(y), static_cast<int>(height));
  }
  // Finishing flushes the remaining compressed data to fp, so the file may be closed only
  // afterwards.
  jpeg_finish_compress(&cinfo);
  std::fclose(fp);
  jpeg_destroy_compress(&cinfo);
}
