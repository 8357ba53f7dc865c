// Byte scaling of samples and the small byte-image utilities.

#include "export.h"

#include "float_image.h"
#include "log.h"
#include "qor.h"

#include <gsl/gsl_histogram.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_statistics_float.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The range is tested before the cast because converting an out-of-range double to unsigned char
// is undefined. Fractions are cut off, not rounded: 254.9 gives 254. NaN gives 0.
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
  // No-data comes before the mapping, so such a sample is 0 under every method. A NaN
  // no_data_value turns the test off.
  if (!std::isnan(no_data_value) &&
      std::fabs(static_cast<double>(value) - static_cast<double>(no_data_value)) <= 1e-9)
    return 0;
  switch (sample_mapping) {
  case TRUNCATE:
    return clamp_to_byte(value);
  case MINMAX:
  case MINMAX_MEDIAN:
  case SIGMA: {
    // With a range of 10 to 20, the value 15 gives 5 * 25.5 = 127.5, stored as 127. When both ends
    // are equal the factor is infinite: values above go to 255, and those below or equal go to 0,
    // the equal ones by way of NaN.
    const double s = (static_cast<double>(value) - min_sample) *
                     (255.0 / (static_cast<double>(max_sample) - min_sample));
    return clamp_to_byte(s);
  }
  case HISTOGRAM_EQUALIZE: {
    if (std::isnan(value) || gsl_fcmp(value, 0.0, 1e-11) == 0 || !hist || !hist_pdf)
      return 0;
    const std::size_t n = hist->n;
    std::size_t bin = 0;
    // gsl_histogram_find accepts only range[0] <= value < range[n], so samples outside that span
    // are put into the first or last bin beforehand.
    if (hist->range[0] >= value)
      bin = 0;
    else if (value >= hist->range[n])
      bin = n - 1;
    else if (gsl_histogram_find(hist, value, &bin) != 0)
      bin = n - 1;
    // sum[bin] is the fraction of samples in the bins before this one, so the first bin maps to 0
    // and a fraction of 0.5 maps to 127.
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

// Reads line_count * sample_count samples from the start of the file, in the byte order they are
// stored in. The caller owns the returned buffer.
void *get_image_data(const meta_parameters *meta, const char *file_name) {
  const int sample_size = get_sample_size(meta);
  const long long lines = meta->general->line_count;
  const long long samples = meta->general->sample_count;
  if (lines <= 0 || samples <= 0)
    qorPrintError("%s: the metadata give %lld lines of %lld samples: no image to read.\n",
                  file_name, lines, samples);
  // Held in 64 bits: 50000 lines of 50000 samples are 2.5e9, too many for a 32-bit int.
  const long long want = lines * samples;
  FILE *fp = std::fopen(file_name, "rb");
  if (!fp)
    qorPrintError("Failed to open %s: %s", file_name, std::strerror(errno));
  // The file must hold the whole image before a buffer of its size is made.
  struct stat st {};
  // Counts whole samples by division: 399 bytes of 4-byte samples hold 99, too few for an image of
  // 100. A longer file passes, and anything but a regular file is left to the fread check.
  if (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<unsigned long long>(st.st_size) / sample_size <
          static_cast<unsigned long long>(want)) {
    std::fclose(fp);
    qorPrintError("Read wrong amount of data from %s", file_name);
  }
  void *data = MALLOC(static_cast<size_t>(want) * sample_size);
  const size_t got = std::fread(data, sample_size, static_cast<size_t>(want), fp);
  if (got != static_cast<size_t>(want)) {
    // The stream flags and errno are saved first, since fp cannot be queried after fclose and the
    // cleanup may change errno.
    const bool eof = std::feof(fp) != 0;
    const bool error = std::ferror(fp) != 0;
    const int err = errno;
    std::fclose(fp);
    FREE(data);
    if (eof)
      qorPrintError("Read wrong amount of data from %s", file_name);
    if (error)
      qorPrintError("Read of file %s failed: %s", file_name, std::strerror(err));
    qorPrintError("Unknown error reading %s\n", file_name);
  }
  const int return_code = std::fclose(fp);
  require_function(__FILE__, __LINE__, return_code == 0, "(return_code==0)",
                   "Error closing file %s\n", file_name);
  return data;
}

// *min_sample and *max_sample are read on entry, so the caller must set them even where they are
// only outputs. SIGMA leaves them and *hist alone, and only HISTOGRAM_EQUALIZE makes a histogram,
// which then belongs to the caller.
void get_statistics(FloatImage *fi, sample_mapping_t sample_mapping, int sampling_stride,
                    float *mean, float *standard_deviation, float *min_sample, float *max_sample,
                    float *lower_bound, float *upper_bound, gsl_histogram **hist,
                    float no_data_value) {
  require_function(__FILE__, __LINE__, *max_sample >= *min_sample, "*max_sample >= *min_sample",
                   "get_statistics() error ...max_sample parameter < min_sample parameter\n");
  switch (sample_mapping) {
  case MINMAX:
    float_image_statistics(fi, min_sample, max_sample, mean, standard_deviation, no_data_value);
    *lower_bound = *min_sample;
    *upper_bound = *max_sample;
    break;
  case SIGMA:
    float_image_approximate_statistics(fi, sampling_stride > 0 ? sampling_stride : 1, mean,
                                       standard_deviation, no_data_value);
    *lower_bound = *mean - 2 * *standard_deviation;
    *upper_bound = *mean + 2 * *standard_deviation;
    break;
  case HISTOGRAM_EQUALIZE: {
    float_image_statistics(fi, min_sample, max_sample, mean, standard_deviation, no_data_value);
    // The bounds are pulled in slightly from both ends: samples from 0 to 255 give g = (1 + 1) *
    // 0.025 = 0.05 and bounds of 0.05 and 254.95.
    const float g = static_cast<float>(((*max_sample - *min_sample) / 255.0 + 1.0) * 0.025);
    *lower_bound = *min_sample + g;
    *upper_bound = *max_sample - g;
    // A nearly constant image leaves no room between the bounds: its
    // histogram spans the samples' own range (one unit for a constant one).
    float lo = *lower_bound, hi = *upper_bound;
    // For a constant image of 5, g is 0.025 and the bounds cross at 5.025 and 4.975, so the
    // histogram runs from 5 to 6. *lower_bound and *upper_bound keep the crossed values.
    if (!(lo < hi)) {
      lo = *min_sample;
      hi = *max_sample > *min_sample ? *max_sample : *min_sample + 1.0f;
    }
    *hist = float_image_gsl_histogram(fi, lo, hi, 256);
    break;
  }
  default:
    break;
  }
}

unsigned char averaging_kernel(const unsigned char *pixels, int width, int height, int kernel_size,
                               int row, int column) {
  QOR_REQUIRE(kernel_size % 2 != 0, "Odd-sized kernels only.\n");
  // Mirrored at the edges (-1 reads 0, n reads n - 1), then kept inside
  // the image for windows wider than it.
  auto mirror = [](int i, int n) {
    // With n = 4, index -1 reads 0, -2 reads 1, 4 reads 3 and 5 reads 2.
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

// Replaces each kernel_size square by its average, in place, and updates *width and *height. Rows
// and columns that do not fill a square are dropped: a width of 10 with kernel 3 gives 3 columns
// centred on 1, 4 and 7. kernel_size must be odd, as averaging_kernel demands.
void average_unsigned_char_pixels(unsigned char *pixels, int *width, int *height, int kernel_size) {
  const int w = *width, h = *height;
  const int nw = w / kernel_size, nh = h / kernel_size;
  // Results are collected apart because later windows still read the source pixels.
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
  // The extra 1 brings the larger side within the limit, and an even k is raised because the
  // kernel needs a centre. For 1000 pixels and a limit of 300, k goes 3, 4, 5 and the result is
  // 200 pixels.
  int k = larger / max_large_dimension + 1;
  if (k % 2 == 0)
    ++k;
  average_unsigned_char_pixels(pixels, width, height, k);
}

// The caller owns the result, which has at least one byte even when count is not positive.
unsigned char *map_floats_to_unsigned_bytes(const float *data, long count) {
  auto *out = static_cast<unsigned char *>(MALLOC(count > 0 ? static_cast<std::size_t>(count) : 1));
  if (count <= 0)
    return out;
  const float min = *std::min_element(data, data + count);
  const float max = *std::max_element(data, data + count);
  const double mean = gsl_stats_float_mean(data, 1, static_cast<std::size_t>(count));
  // The sample deviation divides by count - 1, so a single value is given 0 instead.
  const double sd =
      count > 1 ? gsl_stats_float_sd_m(data, 1, static_cast<std::size_t>(count), mean) : 0.0;
  // The stretch covers three deviations around the mean, but no more than the data's own range, so
  // outliers do not flatten the rest.
  const double lower = std::max(static_cast<double>(min), mean - 3.0 * sd);
  const double upper = std::min(static_cast<double>(max), mean + 3.0 * sd);
  // With bounds 0 and 10, the value 5 gives 5.25 * 25.5 = 133.9, stored as 133. The value 10
  // itself comes out above 255 and is clamped.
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
