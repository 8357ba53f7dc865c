// Byte scaling of samples and the small byte-image utilities.

#include "export.h"

#include "qor.h"

#include <gsl/gsl_histogram.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_statistics_float.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

unsigned char clamp_to_byte(double s) {
  if (std::isnan(s) || s <= 0.0)
    return 0;
  if (s >= 255.0)
    return 255;
  return static_cast<unsigned char>(s);
}

} // namespace

unsigned char pixel_float2byte(float value, sample_mapping_t sample_mapping, float min_sample,
                               float max_sample, const gsl_histogram *hist,
                               const gsl_histogram_pdf *hist_pdf, float no_data_value) {
  if (!std::isnan(no_data_value) &&
      std::fabs(static_cast<double>(value) - static_cast<double>(no_data_value)) <= 1e-9)
    return 0;
  switch (sample_mapping) {
  case TRUNCATE:
    return clamp_to_byte(value);
  case MINMAX:
  case MINMAX_MEDIAN:
  case SIGMA: {
    const double s = (static_cast<double>(value) - min_sample) *
                     (255.0 / (static_cast<double>(max_sample) - min_sample));
    return clamp_to_byte(s);
  }
  case HISTOGRAM_EQUALIZE: {
    if (std::isnan(value) || gsl_fcmp(value, 0.0, 1e-11) == 0 || !hist || !hist_pdf)
      return 0;
    const std::size_t n = hist->n;
    std::size_t bin = 0;
    if (hist->range[0] >= value)
      bin = 0;
    else if (value >= hist->range[n])
      bin = n - 1;
    else if (gsl_histogram_find(hist, value, &bin) != 0)
      bin = n - 1;
    return clamp_to_byte(hist_pdf->sum[bin] * 255.0);
  }
  default:
    qorPrintError("Impossible: sample_mapping=%d\n", static_cast<int>(sample_mapping));
  }
}

void pixels_float2byte(const float *values, unsigned char *bytes, int n,
                       sample_mapping_t sample_mapping, float min_sample, float max_sample,
                       const gsl_histogram *hist, const gsl_histogram_pdf *hist_pdf,
                       float no_data_value) {
  for (int i = 0; i < n; ++i)
    bytes[i] = pixel_float2byte(values[i], sample_mapping, min_sample, max_sample, hist, hist_pdf,
                                no_data_value);
}

int get_sample_size(const meta_parameters *meta) {
  switch (meta->general->data_type) {
  case QOR_BYTE:
    return 1;
  case INTEGER16:
    return 2;
  case INTEGER32:
  case REAL32:
    return 4;
  case REAL64:
    return 8;
  default:
    qorPrintError("This program can handle byte, int16, int32, real32, and real64 data types.\n");
  }
}

unsigned char averaging_kernel(const unsigned char *pixels, int width, int height, int kernel_size,
                               int row, int column) {
  QOR_REQUIRE(kernel_size % 2 != 0, "Odd-sized kernels only.\n");
  // Mirrored at the edges (-1 reads 0, n reads n - 1), then kept inside
  // the image for windows wider than it.
  auto mirror = [](int i, int n) {
    if (i < 0)
      i = -i - 1;
    if (i >= n)
      i = 2 * n - i - 1;
    return std::clamp(i, 0, n - 1);
  };
  const int half = kernel_size / 2;
  double sum = 0.0;
  for (int r = row - half; r <= row + half; ++r)
    for (int c = column - half; c <= column + half; ++c)
      sum += pixels[static_cast<std::size_t>(mirror(r, height)) * width + mirror(c, width)];
  const double average = sum / (static_cast<double>(kernel_size) * kernel_size);
  QOR_REQUIRE(average <= UCHAR_MAX, "The average value of the image is above its maximum value.\n");
  return static_cast<unsigned char>(average);
}

void average_unsigned_char_pixels(unsigned char *pixels, int *width, int *height, int kernel_size) {
  const int w = *width, h = *height;
  const int nw = w / kernel_size, nh = h / kernel_size;
  std::vector<unsigned char> out(static_cast<std::size_t>(nw) * nh);
  for (int i = 0; i < nh; ++i)
    for (int j = 0; j < nw; ++j)
      out[static_cast<std::size_t>(i) * nw + j] =
          averaging_kernel(pixels, w, h, kernel_size, kernel_size / 2 + i * kernel_size,
                           kernel_size / 2 + j * kernel_size);
  std::copy(out.begin(), out.end(), pixels);
  *width = nw;
  *height = nh;
}

void scale_unsigned_char_image_dimensions(unsigned char *pixels, int max_large_dimension,
                                          int *width, int *height) {
  QOR_REQUIRE(max_large_dimension > 1, "Image needs to be at least one pixel by one pixel.\n");
  const int larger = std::max(*width, *height);
  if (larger <= max_large_dimension)
    return;
  int k = larger / max_large_dimension + 1;
  if (k % 2 == 0)
    ++k;
  average_unsigned_char_pixels(pixels, width, height, k);
}

unsigned char *map_floats_to_unsigned_bytes(const float *data, long count) {
  auto *out = static_cast<unsigned char *>(MALLOC(count > 0 ? static_cast<std::size_t>(count) : 1));
  if (count <= 0)
    return out;
  const float min = *std::min_element(data, data + count);
  const float max = *std::max_element(data, data + count);
  const double mean = gsl_stats_float_mean(data, 1, static_cast<std::size_t>(count));
  const double sd =
      count > 1 ? gsl_stats_float_sd_m(data, 1, static_cast<std::size_t>(count), mean) : 0.0;
  const double lower = std::max(static_cast<double>(min), mean - 3.0 * sd);
  const double upper = std::min(static_cast<double>(max), mean + 3.0 * sd);
  for (long i = 0; i < count; ++i) {
    const double v = data[i];
    if (!(upper > lower) || !(v >= lower))
      out[i] = 0; // a constant array, or a value below the range (or NaN)
    else if (v > upper)
      out[i] = 255;
    else
      out[i] = clamp_to_byte((v - lower + 0.25) * 255.0 / (upper - lower));
  }
  return out;
}
