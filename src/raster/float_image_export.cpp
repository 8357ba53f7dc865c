// Quick looks of a FloatImage: reduced greyscale JPEG and TIFF previews that
// stretch mean +- 2 standard deviations to 0..255, and a text dump.

#include "float_image.h"

#include "qor_meta.h"
#include "tiled_image_impl.h"

#include <jpeglib.h>
#include <tiffio.h>

#include <charconv>
#include <cmath>
#include <csetjmp>

namespace {

// The smallest output side float_image_export_as_jpeg accepts.
constexpr size_t MIN_DIMENSION = 16;

// Describes how an image is shrunk: one output pixel stands for factor source pixels in each
// direction, osx by osy is the output size, and kernel_side is the width of the square that is
// averaged. Both rules below produce an odd kernel_side, so the square has a centre pixel.
struct Reduction {
  size_t factor = 1;
  size_t osx = 0;
  size_t osy = 0;
  size_t kernel_side = 1;
};

// Called ahead of both reduction rules, because they divide by max_dimension.
void require_positive(ssize_t max_dimension) {
  if (max_dimension <= 0)
    qorPrintError("The largest output dimension must be positive (got %ld).\n",
                  static_cast<long>(max_dimension));
}

// The factor rule of the plain JPEG preview: rounded from the size ratio,
// grown in quarter steps until both output sides are odd.
Reduction jpeg_reduction(const FloatImage *self, ssize_t max_dimension) {
  // For 500 x 300 and a limit of 250 the ratio 2 gives 250 x 150. The guess then grows: factor 3
  // gives 166 x 100, and factor 4 gives 125 x 75, both odd, so the search ends there with a kernel
  // side of 3.
  const size_t largest = std::max(self->size_x, self->size_y);
  double guess = static_cast<double>(largest) / static_cast<double>(max_dimension);
  Reduction r;
  r.factor = static_cast<size_t>(guess + 0.5);
  if (r.factor == 0) {
    qorPrintWarning("Maximum dimension that was selected is larger than the maximum\ndimension in "
                    "the image.  Only scaling down is supported.  Defaulting to a\nscale factor "
                    "of 1.0 (maintain original size.)\n");
    r.factor = 1;
  }
  r.osx = self->size_x / r.factor;
  r.osy = self->size_y / r.factor;
  for (;;) {
    // Growing further only makes the output smaller, so the search ends here and the requirement
    // after the loop reports the failure.
    if (r.osx < MIN_DIMENSION && r.osy < MIN_DIMENSION)
      break;
    // Factor 1 keeps the original size whatever its parity.
    if ((r.osx % 2 == 1 && r.osy % 2 == 1) || r.factor == 1)
      break;
    // Four steps raise the rounded factor by one, so several rounds in a row may test the same
    // factor.
    guess += 0.25;
    r.factor = static_cast<size_t>(guess + 0.5);
    r.osx = self->size_x / r.factor;
    r.osy = self->size_y / r.factor;
  }
  QOR_REQUIRE(r.osx >= MIN_DIMENSION || r.osy >= MIN_DIMENSION, "Output dimensions too small");
  // An even factor uses the next smaller odd side, 4 becoming 3; factor 2 gives 1, so the side is
  // never 0.
  r.kernel_side = r.factor % 2 == 1 ? r.factor : r.factor - 1;
  return r;
}

// The simpler rule of the TIFF and mask-interval previews: the next odd
// factor at or above the size ratio.
Reduction odd_reduction(const FloatImage *self, ssize_t max_dimension) {
  const size_t largest = std::max(self->size_x, self->size_y);
  Reduction r;
  // 1000 pixels with a limit of 300 give 3.33, rounded up to 4 and then to the odd 5, so the
  // output side is 200. Rounding up keeps the larger side within the limit.
  r.factor = static_cast<size_t>(
      std::ceil(static_cast<double>(largest) / static_cast<double>(max_dimension)));
  if (r.factor % 2 == 0)
    r.factor++;
  // Integer division: source pixels left over at the right and bottom edges get no output pixel of
  // their own.
  r.osx = self->size_x / r.factor;
  r.osy = self->size_y / r.factor;
  r.kernel_side = r.factor;
  return r;
}

// Grey levels of the reduced image: lo..hi stretched to 0..255. A constant
// image (no stretch possible) gives zeros with a warning.
std::vector<uint8_t> grey_levels(FloatImage *self, const Reduction &r, double mean, double sd,
                                 bool direct_at_factor_1) {
  std::vector<uint8_t> grey(r.osx * r.osy, 0);
  // With mean 100 and deviation 25 the range is 50..150, and a value of 110 becomes 60 / 100 * 255
  // = 153. Values beyond the range are clamped to 0 or 255.
  const double lo = mean - 2.0 * sd;
  const double hi = mean + 2.0 * sd;
  // Written as a negation so that a NaN mean or deviation also ends here.
  if (!(hi > lo)) {
    qorPrintWarning("The image has a single value: the preview is all black.\n");
    return grey;
  }
  gsl_matrix_float *kernel = gsl_matrix_float_alloc(r.kernel_side, r.kernel_side);
  // The weights add up to 1, 1/9 each for a side of 3, so applying the kernel is a plain average
  // and keeps the scale of the pixel values.
  gsl_matrix_float_set_all(
      kernel, static_cast<float>(1.0 / static_cast<double>(r.kernel_side * r.kernel_side)));
  for (size_t i = 0; i < r.osy; i++)
    for (size_t j = 0; j < r.osx; j++) {
      const auto x = static_cast<ssize_t>(j * r.factor);
      const auto y = static_cast<ssize_t>(i * r.factor);
      // At factor 1 the kernel is a single weight of 1, so the direct read only saves the kernel
      // call.
      const double v = (direct_at_factor_1 && r.factor == 1)
                           ? float_image_get_pixel(self, x, y)
                           : float_image_apply_kernel(self, x, y, kernel);
      uint8_t level = 0;
      // NaN has to be caught first: it fails both comparisons below and would reach the scaling,
      // where the range check refuses it.
      if (std::isnan(v))
        level = 0;
      else if (v < lo)
        level = 0;
      else if (v > hi)
        level = 255;
      else {
        const double scaled = std::round((v - lo) / (hi - lo) * 255.0);
        RASTER_CHECK(scaled >= 0.0 && scaled <= 255.0);
        level = static_cast<uint8_t>(scaled);
      }
      grey[i * r.osx + j] = level;
    }
  gsl_matrix_float_free(kernel);
  return grey;
}

// The manager must stay the first member, because the error handler gets only a pointer to it and
// casts that back to the whole structure.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// The JPEG library requires that this handler does not return. It prints the message and jumps
// back into write_grey_jpeg, replacing the default handler, which ends the process.
void my_error_exit(j_common_ptr info) {
  (*info->err->output_message)(info);
  std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

// Writes a one-component greyscale JPEG; 1 when the file does not open or
// the JPEG library reports an error, else 0.
int write_grey_jpeg(const char *file, size_t width, size_t height,
                    const std::vector<uint8_t> &grey) {
  FILE *fp = std::fopen(file, "wb");
  if (!fp) {
    std::printf("Error opening file %s: %s\n", file, std::strerror(errno));
    return 1;
  }
  jpeg_compress_struct cinfo;
  JpegError error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = my_error_exit;
  // Reached a second time, with a non-zero result, when the handler jumps. It has to be set before
  // the first library call that can fail; the compressor and the file are then released here.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::fclose(fp);
    return 1;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, fp);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on the input colour space, so that has to be set before this call.
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  for (size_t i = 0; i < height; i++) {
    // The library takes a non-const row pointer but only reads from it when compressing.
    JSAMPROW row = const_cast<JSAMPROW>(grey.data() + i * width);
    RASTER_CHECK(jpeg_write_scanlines(&cinfo, &row, 1) == 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Buffered data may be written only now, so a full disk can first show up as a failed close.
  RASTER_CHECK(std::fclose(fp) == 0);
  return 0;
}

} // namespace

int float_image_export_as_jpeg(FloatImage *self, const char *file, ssize_t max_dimension,
                               double mask) {
  RASTER_CHECK(self->reference_count > 0);
  require_positive(max_dimension);
  const Reduction r = jpeg_reduction(self, max_dimension);
  float min, max, mean, sd;
  // The mask goes only into the statistics and so affects the stretch; grey_levels draws every
  // pixel, masked ones included.
  float_image_statistics(self, &min, &max, &mean, &sd, static_cast<float>(mask));
  const std::vector<uint8_t> grey = grey_levels(self, r, mean, sd, true);
  return write_grey_jpeg(file, r.osx, r.osy, grey);
}

void float_image_export_as_jpeg_with_mask_interval(FloatImage *self, const char *file,
                                                   ssize_t max_dimension, double interval_start,
                                                   double interval_end) {
  RASTER_CHECK(self->reference_count > 0);
  require_positive(max_dimension);
  const Reduction r = odd_reduction(self, max_dimension);
  float min, max, mean, sd;
  float_image_statistics_with_mask_interval(self, &min, &max, &mean, &sd, interval_start,
                                            interval_end);
  const std::vector<uint8_t> grey = grey_levels(self, r, mean, sd, false);
  // There is no return value here, so the status of the writer is reported as an error instead.
  if (write_grey_jpeg(file, r.osx, r.osy, grey) != 0)
    qorPrintError("Error writing JPEG file %s\n", file);
}

int float_image_export_as_tiff(FloatImage *self, const char *file, ssize_t max_dimension,
                               double mask) {
  RASTER_CHECK(self->reference_count > 0);
  require_positive(max_dimension);
  const Reduction r = odd_reduction(self, max_dimension);
  TIFF *tiff = TIFFOpen(file, "wb");
  if (!tiff)
    qorPrintError("Error opening TIFF file %s: %s\n", file, std::strerror(errno));
  TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
  // TIFFSetField takes variable arguments and reads a 32-bit value for this tag, so the size_t has
  // to be converted explicitly.
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(r.osx));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(r.osy));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 1.0);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 1.0);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  float min, max, mean, sd;
  float_image_statistics(self, &min, &max, &mean, &sd, static_cast<float>(mask));
  std::vector<uint8_t> grey = grey_levels(self, r, mean, sd, false);
  // One row per strip and no compression, so the rows are simply written in order from the top.
  for (size_t i = 0; i < r.osy; i++)
    if (TIFFWriteScanline(tiff, grey.data() + i * r.osx, static_cast<uint32_t>(i), 0) != 1)
      qorPrintError("Error writing TIFF file %s\n", file);
  TIFFClose(tiff);
  return 0;
}

int float_image_export_as_csv(FloatImage *self, const char *file) {
  RASTER_CHECK(self->reference_count > 0);
  RASTER_CHECK(self->size_x < 256);
  RASTER_CHECK(self->size_y < 256);
  FILE *fp = std::fopen(file, "wt");
  if (!fp) {
    std::printf("Attempting to create csv file: %s\n", file);
    std::perror("error opening file");
    return 1;
  }
  // "%5.3f" in the C locale whatever the process locale is.
  std::string line;
  // Each text line holds one x with all its y values, so the image appears transposed in the file.
  for (size_t x = 0; x < self->size_x; x++) {
    line.clear();
    for (size_t y = 0; y < self->size_y; y++) {
      char number[64];
      const float value =
          float_image_get_pixel(self, static_cast<ssize_t>(x), static_cast<ssize_t>(y));
      // 64 characters are enough for any float: the largest has 39 digits, plus sign, point and
      // three decimals, 44 in all.
      const auto result =
          std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 3);
      const size_t length = static_cast<size_t>(result.ptr - number);
      // Three decimals already give a finite number five characters (0.000), so the padding
      // matters for shorter texts such as nan, which gets two spaces.
      if (length < 5)
        line.append(5 - length, ' ');
      line.append(number, length);
      line += y + 1 < self->size_y ? ',' : '\n';
    }
    std::fputs(line.c_str(), fp);
  }
  RASTER_CHECK(std::fclose(fp) == 0);
  return 0;
}
