// Statistics of image files and float arrays.

#include "file_stats.h"

#include "band_names.h"
#include "envi.h"
#include "product_files_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using qor_raster::MetaPtr;
using qor_raster::read_meta;
using qor_raster::StreamPtr;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kHistogramBins = 256;
constexpr int kMaxFormulaBands = 50;

// A NaN mask means nothing is masked. A NaN value is not masked either, because its difference
// compares false, so callers need a separate finite test. The tolerance is absolute and does not
// grow with the size of the mask.
bool masked(double v, double mask) {
  return !std::isnan(mask) && std::fabs(v - mask) <= 1e-9;
}

bool counts(double v, double mask) {
  return std::isfinite(v) && !masked(v, mask);
}

// First pass: extremes, sum and count; second pass: squared deviations.
struct Moments {
  // The extremes start at opposite infinities so that the first value added replaces both.
  double min = kInf, max = -kInf, sum = 0.0, squares = 0.0;
  long long n = 0;

  void add(double v) {
    if (v < min)
      min = v;
    // A separate test rather than an else branch: the first value has to set both min and max.
    if (v > max)
      max = v;
    sum += v;
    ++n;
  }
  double mean() const { return n > 0 ? sum / static_cast<double>(n) : kNaN; }
  // m has to be the final mean, so the first pass must be complete before this is called, and the
  // second pass must present the same values again.
  void add_deviation(double v, double m) { squares += (v - m) * (v - m); }
  // Divides by n - 1: the values 1, 2 and 3 have mean 2 and squares 2, which gives sqrt(2 / 2) =
  // 1. A single value has a mean but a NaN deviation.
  double std_dev() const { return n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : kNaN; }

  // With nothing counted all four results are NaN, so the starting infinities do not reach the
  // caller.
  void results(double *out_min, double *out_max, double *out_mean, double *out_std) const {
    *out_min = n > 0 ? min : kNaN;
    *out_max = n > 0 ? max : kNaN;
    *out_mean = mean();
    *out_std = std_dev();
  }
};

// Builds the empty histogram over the extremes of the first pass; the caller owns it. GSL needs a
// lower limit strictly below the upper one, which the special cases here provide: no values give
// 0..1, and a constant image of 5 gives 5..6.
gsl_histogram *new_histogram(const Moments &m) {
  gsl_histogram *h = gsl_histogram_alloc(kHistogramBins);
  if (m.n == 0) {
    gsl_histogram_set_ranges_uniform(h, 0.0, 1.0);
    return h;
  }
  double hi = m.max;
  if (!(hi > m.min))
    hi = m.min + 1.0;
  if (!(hi > m.min)) // min + 1 == min for huge values
    hi = std::nextafter(m.min, kInf);
  gsl_histogram_set_ranges_uniform(h, m.min, hi);
  return h;
}

// Line reader of one band of an image file opened by its exact name.
class BandLines {
public:
  // The initialisers depend on the declaration order of the members: band_index reads meta_ and
  // name_, so both must stay declared before band_.
  BandLines(const char *file, const char *band)
      : meta_(read_meta(file)), name_(file), band_(band_index(band)) {
    rewind(); // the file is checked against the record before a buffer is sized
    line_.resize(static_cast<std::size_t>(meta_->general->sample_count));
  }

  int lines() const { return meta_->general->line_count; }
  int samples() const { return meta_->general->sample_count; }
  const meta_parameters *meta() const { return meta_.get(); }

  // Starts over by opening the file again and repeats the size check on the new stream, so each
  // pass begins with a checked file.
  void rewind() {
    in_.reset(FOPEN(name_.c_str(), "rb"));
    qor_raster::check_image_fits(in_.get(), meta_.get(), name_.c_str());
  }
  // The pointer refers to the one shared line buffer and holds its values only until the next
  // call.
  const float *read(int line) {
    get_float_line(in_.get(), meta_.get(), band_ * lines() + line, line_.data());
    return line_.data();
  }

  // Index of a band by name (0 for none, "", "???" or a one-band product).
  int band_index(const char *band) const {
    const meta_general *g = meta_->general;
    if (!band || !*band || std::strcmp(band, META_UNSET_STRING) == 0 || g->band_count <= 1)
      return 0;
    const int index = get_band_number(g->bands, g->band_count, band);
    if (index < 0)
      qorPrintError("Band %s is not in %s (bands: %s)\n", band, name_.c_str(), g->bands);
    return index;
  }

private:
  MetaPtr meta_;
  std::string name_;
  int band_;
  StreamPtr in_;
  std::vector<float> line_;
};

// The two passes of the file statistics; returns the moments and fills the
// histogram when asked.
Moments file_moments(const char *inFile, const char *band, double mask, const char *second_status,
                     gsl_histogram **histogram) {
  // Two passes are needed because the deviations require the final mean and the histogram limits
  // require the extremes. The data is read from the file twice instead of being held in memory.
  BandLines lines(inFile, band);
  Moments m;
  qorPrintStatus("\nCalculating min, max, and mean...\n");
  lines.rewind();
  for (int y = 0; y < lines.lines(); ++y) {
    const float *p = lines.read(y);
    for (int x = 0; x < lines.samples(); ++x)
      if (counts(p[x], mask))
        m.add(p[x]);
    qorPercentMeter(static_cast<double>(y) / lines.lines());
  }
  qorPercentMeter(1.0);
  // Fixed before the second pass, since every deviation has to refer to the same mean.
  const double mean = m.mean();
  gsl_histogram *h = new_histogram(m);
  qorPrintStatus("%s", second_status);
  lines.rewind();
  for (int y = 0; y < lines.lines(); ++y) {
    const float *p = lines.read(y);
    for (int x = 0; x < lines.samples(); ++x)
      if (counts(p[x], mask)) {
        m.add_deviation(p[x], mean);
        gsl_histogram_increment(h, p[x]);
      }
    qorPercentMeter(static_cast<double>(y) / lines.lines());
  }
  qorPercentMeter(1.0);
  // The histogram is built even when nobody asked for it, which keeps the second pass free of a
  // special case. Ownership goes to the caller only through a non-null pointer.
  if (histogram)
    *histogram = h;
  else
    gsl_histogram_free(h);
  return m;
}

// The in-memory counterpart of file_moments, without a histogram. An n of 0 skips both loops and
// yields NaN results.
void array_moments(const float *data, long long n, double mask, bool report, double *min,
                   double *max, double *mean, double *stdDev) {
  Moments m;
  // Progress is shown about every hundredth of the data: 250 values give a step of 2. The lower
  // limit of 1 keeps the modulo below from dividing by zero when n is under 100.
  const long long step = std::max<long long>(n / 100, 1);
  if (report)
    qorPrintStatus("\nFinding min, max, and mean...\n");
  for (long long i = 0; i < n; ++i) {
    if (counts(data[i], mask))
      m.add(data[i]);
    if (report && i % step == 0)
      qorPercentMeter(static_cast<double>(i) / static_cast<double>(n));
  }
  if (report) {
    qorPercentMeter(1.0);
    qorPrintStatus("\nCalculating standard deviation...\n");
  }
  const double mu = m.mean();
  for (long long i = 0; i < n; ++i) {
    if (counts(data[i], mask))
      m.add_deviation(data[i], mu);
    if (report && i % step == 0)
      qorPercentMeter(static_cast<double>(i) / static_cast<double>(n));
  }
  if (report)
    qorPercentMeter(1.0);
  m.results(min, max, mean, stdDev);
}

// Rounds of medians from the overall median towards one end of the values.
// `below`: the values below the threshold, else above it.
float median_rounds(std::vector<float> &values, float median, float extreme, bool below) {
  // When at least half of the values equal the extreme, a strict comparison would select nothing.
  // The inclusive one selects the ties, whose median is the extreme again, and the loop ends with
  // t unchanged.
  const bool inclusive = median == extreme;
  float t = median;
  for (int round = 0; round < 3; ++round) {
    const auto take = [&](float v) {
      if (below)
        return inclusive ? v <= t : v < t;
      return inclusive ? v >= t : v > t;
    };
    // Partitions the whole vector each time, so neither the order left by earlier rounds nor that
    // left by the call for the other end matters.
    const auto end = std::partition(values.begin(), values.end(), take);
    const long long n = end - values.begin();
    if (n == 0)
      break;
    const float next = median_value(values.data(), n);
    // Stops before the threshold becomes the extreme itself, so outliers at the very end do not
    // set the result.
    if (next == extreme)
      break;
    t = next;
  }
  return t;
}

} // namespace

// Returns the lower median, an element that really occurs: index 1 of 4 sorted values, index 2 of
// 5. The array is reordered in place, and it must hold no NaN because nth_element needs a
// consistent ordering.
float median_value(float *values, long long n) {
  if (n <= 0)
    return static_cast<float>(kNaN);
  float *mid = values + (n - 1) / 2;
  std::nth_element(values, mid, values + n);
  return *mid;
}

void calc_stats_from_file(const char *inFile, const char *band, double mask, double *min,
                          double *max, double *mean, double *stdDev, gsl_histogram **histogram) {
  const Moments m = file_moments(inFile, band, mask,
                                 "\nCalculating standard deviation and histogram...\n", histogram);
  m.results(min, max, mean, stdDev);
}

void calc_stats_rmse_from_file(const char *inFile, const char *band, double mask, double *min,
                               double *max, double *mean, double *stdDev, double *rmse,
                               gsl_histogram **histogram) {
  const Moments m = file_moments(
      inFile, band, mask, "\nCalculating standard deviation, rmse, and histogram...\n", histogram);
  m.results(min, max, mean, stdDev);
  *rmse = *stdDev;
}

void calc_minmax_median(const char *inFile, const char *band, double mask, double *min,
                        double *max) {
  BandLines lines(inFile, band);
  qorPrintStatus("\nCalculating min and max using median...\n");
  std::vector<float> kept;
  // The cast comes before the multiplication so that the product of a large image is not computed
  // in int.
  kept.reserve(static_cast<std::size_t>(lines.lines()) * lines.samples());
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  const bool leave_out = !std::isnan(mask);
  lines.rewind();
  for (int y = 0; y < lines.lines(); ++y) {
    const float *p = lines.read(y);
    for (int x = 0; x < lines.samples(); ++x) {
      const float v = p[x];
      // The no-data markers as the float samples hold them (-9999.99 has no
      // exact float: compared as a double it would never match).
      if (!std::isfinite(v) ||
          (leave_out && (std::fabs(v - -9999.99f) <= 1e-9 || std::fabs(v - -150.0f) <= 1e-9)))
        continue;
      kept.push_back(v);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    qorPercentMeter(static_cast<double>(y) / lines.lines());
  }
  qorPercentMeter(1.0);
  // The median of nothing is NaN and lo and hi are still infinite, so the rounds are skipped.
  if (kept.empty()) {
    *min = *max = kNaN;
    return;
  }
  const float median = median_value(kept.data(), static_cast<long long>(kept.size()));
  *min = median_rounds(kept, median, lo, true);
  *max = median_rounds(kept, median, hi, false);
}

void calc_minmax_polsarpro(const char *inFile, double *min, double *max) {
  // The suffix is appended to the full name, not exchanged for an extension: data.bin needs
  // data.bin.hdr.
  const std::string header = std::string(inFile) + ".hdr";
  envi_header *envi = read_envi(header.c_str());
  MetaPtr meta(envi2meta(envi));
  // The band names are a separate allocation reached through the header, so they are released
  // first.
  FREE(envi->band_name);
  FREE(envi);
  qorPrintStatus("\nCalculating min and max ...\n");
  StreamPtr in(FOPEN(inFile, "rb"));
  qor_raster::check_image_fits(in.get(), meta.get(), inFile);
  const int ns = meta->general->sample_count;
  std::vector<float> line(static_cast<std::size_t>(std::max(ns, 1)));
  double lo = kInf, hi = -kInf;
  for (int y = 0; y < meta->general->line_count; ++y) {
    get_float_line(in.get(), meta.get(), y, line.data());
    for (int x = 0; x < ns; ++x) {
      float v = line[x];
      swap32(&v); // the file holds little-endian floats
      // This test must follow the byte swap; before it, the bits do not yet form the stored
      // number.
      if (!std::isfinite(v))
        continue;
      lo = std::min<double>(lo, v);
      hi = std::max<double>(hi, v);
    }
  }
  *min = lo <= hi ? lo : kNaN;
  *max = lo <= hi ? hi : kNaN;
}

// Computes one value per pixel from several bands and gathers statistics of that value. The
// formula runs in both passes, so it has to return the same result for the same input. Its values
// array follows the order of the names in bands.
void calc_stats_from_file_with_formula(const char *inFile, const char *bands,
                                       double (*formula)(double *values, double mask), double mask,
                                       double *min, double *max, double *mean, double *stdDev,
                                       gsl_histogram **histogram) {
  MetaPtr meta = read_meta(inFile);
  const meta_general *g = meta->general;
  std::vector<int> index;
  char **names = extract_band_names(bands, kMaxFormulaBands);
  for (int i = 0; names && i < kMaxFormulaBands; ++i) {
    // Empty and unset entries are left out of the index but still freed below.
    if (*names[i] && std::strcmp(names[i], META_UNSET_STRING) != 0) {
      const int b = get_band_number(g->bands, g->band_count, names[i]);
      if (b < 0)
        qorPrintError("Band %s is not in %s (bands: %s)\n", names[i], inFile, g->bands);
      index.push_back(b);
    }
    FREE(names[i]);
  }
  FREE(names);

  {
    StreamPtr probe(FOPEN(inFile, "rb"));
    qor_raster::check_image_fits(probe.get(), meta.get(), inFile);
  }
  const int nl = g->line_count, ns = g->sample_count;
  const std::size_t nb = index.size();
  std::vector<float> lines(nb * static_cast<std::size_t>(std::max(ns, 1)));
  // At least one element, so the formula gets a valid pointer even when no band was named.
  std::vector<double> values(std::max<std::size_t>(nb, 1));
  Moments m;
  gsl_histogram *h = nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    qorPrintStatus(pass == 0 ? "\nCalculating min, max, and mean...\n"
                             : "\nCalculating standard deviation and histogram...\n");
    // The limits come from the finished first pass, so the histogram cannot be created earlier.
    if (pass == 1)
      h = new_histogram(m);
    const double mu = m.mean();
    StreamPtr in(FOPEN(inFile, "rb"));
    for (int y = 0; y < nl; ++y) {
      // Loads the same image line of every band into consecutive stretches of ns samples: with ns
      // = 100, sample 7 of the second band lies at index 107.
      for (std::size_t b = 0; b < nb; ++b)
        get_float_line(in.get(), meta.get(), index[b] * nl + y, lines.data() + b * ns);
      for (int x = 0; x < ns; ++x) {
        bool skip = false;
        for (std::size_t b = 0; b < nb; ++b) {
          values[b] = lines[b * ns + x];
          // One masked band is enough to drop the pixel. A NaN sample does not count as masked and
          // reaches the formula; only the result is tested for being finite.
          skip = skip || masked(values[b], mask);
        }
        if (skip)
          continue;
        const double v = formula(values.data(), mask);
        if (!std::isfinite(v))
          continue;
        if (pass == 0) {
          m.add(v);
        } else {
          m.add_deviation(v, mu);
          gsl_histogram_increment(h, v);
        }
      }
      qorPercentMeter(static_cast<double>(y) / nl);
    }
    qorPercentMeter(1.0);
  }
  m.results(min, max, mean, stdDev);
  if (histogram)
    *histogram = h;
  else
    gsl_histogram_free(h);
}

void calc_stats(const float *data, long long pixel_count, double mask, double *min, double *max,
                double *mean, double *stdDev) {
  array_moments(data, pixel_count, mask, true, min, max, mean, stdDev);
}

void calc_stats_ext(const float *data, long long pixel_count, double mask, int report, double *min,
                    double *max, double *mean, double *stdDev) {
  array_moments(data, pixel_count, mask, report != 0, min, max, mean, stdDev);
}

void estimate_stats(FILE *fpIn, const meta_parameters *meta, int lines, int samples, double mask,
                    double *min, double *max, double *mean, double *stdDev) {
  // At most 100 positions per direction, never a step of 0.
  qor_raster::check_image_fits(fpIn, meta, "the image");
  // 1000 lines give a step of 10 and the rows 0, 10, ... 990; fewer than 100 lines are all
  // visited.
  const int line_step = std::max(lines / 100, 1);
  const int sample_step = std::max(samples / 100, 1);
  const int ns = std::max(meta->general->sample_count, 1);
  std::vector<float> line(static_cast<std::size_t>(ns));
  std::vector<float> picked;
  picked.reserve(10000);
  for (int i = 0, y = 0; i < 100 && y < lines; ++i, y += line_step) {
    get_float_line(fpIn, meta, y, line.data());
    // The test against ns keeps x inside the line buffer when the caller passes more samples than
    // the metadata has.
    for (int j = 0, x = 0; j < 100 && x < samples && x < ns; ++j, x += sample_step)
      picked.push_back(line[x]);
  }
  array_moments(picked.data(), static_cast<long long>(picked.size()), mask, false, min, max, mean,
                stdDev);
  // Leaves the caller's stream at its beginning, since the sampling has moved it.
  FSEEK64(fpIn, 0, SEEK_SET);
}
