// Output bookkeeping, band statistics and text helpers of the export.

#include "export_internal.h"
#include "output_stage.h"

#include "qor.h"

#include <gsl/gsl_histogram.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace export_detail {

namespace {
// Holds just the name, not the open file. output_begin sets it, output_end clears it, and
// output_fail reads it to know what to remove.
std::string g_output; // the file being written, or empty
}

// A null name leaves nothing registered, so a later failure removes no file. A second call
// replaces the name and leaves the earlier file in place.
void output_begin(const char *name) {
  g_output = name ? name : "";
}

// Call this once the file is complete: from then on a failure no longer deletes it.
void output_end() {
  g_output.clear();
}

void output_fail(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  // The message is formatted before the name is cleared, since the arguments may point into
  // g_output.
  const std::string text = vstrfmt(format, ap);
  va_end(ap);
  if (!g_output.empty()) {
    std::remove(g_output.c_str());
    g_output.clear();
  }
  // The finished text is passed as an argument, so a percent sign in a file name is not taken for
  // a format directive.
  qorPrintError("%s", text.c_str());
}

void output_write_failed(int error) {
  output_fail("Error writing %s: %s.\n", output_shown_name(g_output).c_str(),
              output_write_cause(error).c_str());
}

std::string output_shown_current() {
  return g_output.empty() ? std::string() : output_shown_name(g_output);
}

void checked_write(const void *data, std::size_t size, std::size_t count, FILE *f) {
  // With an element size of 0 fwrite returns 0, which would differ from a nonzero count and look
  // like a failure.
  if (count == 0 || size == 0)
    return;
  // Reset so that a leftover error from an earlier call is not reported as the cause; 0 stands for
  // an unknown one.
  errno = 0;
  if (std::fwrite(data, size, count, f) != count)
    output_write_failed(errno);
}

void checked_close(FILE *f) {
  if (!f)
    return;
  errno = 0;
  // Buffered data may reach the disk only now, so a full disk can show up here. The flush is
  // separate so that its error is saved before fclose can change errno; fclose runs in either
  // case, because the stream has to be released before the file is removed.
  const bool flushed = std::fflush(f) == 0;
  const int error = errno;
  const bool closed = std::fclose(f) == 0;
  if (!flushed || !closed)
    output_write_failed(error ? error : errno);
}

// Formats twice: the first pass measures, the second writes. An argument list can be walked only
// once, so the measuring pass uses a copy. "%d" with 2026 measures 4, and the second pass may
// write 5 bytes including the terminator. A format error gives an empty text.
std::string vstrfmt(const char *format, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, ap);
  return text;
}

std::string strfmt(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vstrfmt(format, ap);
  va_end(ap);
  return text;
}

std::string name_with_ext(const std::string &name, const char *ext, const char *alt) {
  // Room for the name, the extension, the terminator and one spare character; append_ext_if_needed
  // extends the name in place. ext must not be null.
  std::vector<char> buf(name.size() + std::strlen(ext) + 2, '\0');
  std::memcpy(buf.data(), name.c_str(), name.size() + 1);
  append_ext_if_needed(buf.data(), ext, alt);
  return buf.data();
}

// A null text counts as empty. The output is not scanned again, so the ampersand of an inserted
// entity stays as it is; a text that was escaped beforehand is escaped a second time.
std::string xml_escape(const char *text) {
  std::string out;
  for (const char *p = text ? text : ""; *p; ++p) {
    switch (*p) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    default:
      out += *p;
    }
  }
  return out;
}

namespace {

bool counts(float v, float no_data) {
  if (!std::isfinite(v))
    return false;
  // Near large no-data values such as -9999 neighbouring floats lie about 0.001 apart, so the
  // tolerance amounts to equality. Near 0 it is wider: with a no-data value of 0 a sample of 5e-10
  // is skipped.
  return std::isnan(no_data) || std::fabs(static_cast<double>(v) - no_data) > 1e-9;
}

// Calls fn(line) for every line of the band.
template <class Fn>
void for_each_line(const char *data_name, const meta_parameters *meta, int band, Fn fn) {
  // Declared before the reader that uses it, so the file is closed after the reader is destroyed.
  std::unique_ptr<FILE, FileCloser> f(FOPEN(data_name, "rb"));
  const int lines = meta->general->line_count;
  std::vector<float> line(static_cast<std::size_t>(meta->general->sample_count));
  line_block_reader reader(f.get(), meta);
  for (int l = 0; l < lines; ++l) {
    std::memcpy(line.data(), reader.line(band * lines + l), line.size() * sizeof(float));
    fn(line);
  }
}

} // namespace

// Reads the band twice, because the deviation needs the mean and the histogram needs the limits
// from the first pass.
void band_statistics(const char *data_name, const meta_parameters *meta, int band, float no_data,
                     channel_stats_t *stats) {
  qorPrintStatus("\nCalculating min, max, and mean...\n");
  double min = INFINITY, max = -INFINITY, sum = 0.0;
  long long n = 0;
  for_each_line(data_name, meta, band, [&](const std::vector<float> &line) {
    for (float v : line)
      if (counts(v, no_data)) {
        min = std::min(min, static_cast<double>(v));
        max = std::max(max, static_cast<double>(v));
        sum += v;
        ++n;
      }
  });
  if (n == 0) {
    min = 0.0;
    max = 1.0;
  }
  // The histogram needs a range of nonzero width. A constant band of 7 gets the range 7 to 8, and
  // its samples fall into the first bin.
  if (max <= min)
    max = min + 1.0;
  const double mean = n ? sum / static_cast<double>(n) : 0.0;
  qorPrintStatus("\nCalculating standard deviation and histogram...\n");
  gsl_histogram *hist = gsl_histogram_alloc(256);
  gsl_histogram_set_ranges_uniform(hist, min, max);
  // The bin of a value is the one whose range holds it, as the histogram's
  // own search finds it: a first guess from the uniform width, moved to the
  // range that holds the value. Counts are whole numbers, exact in doubles.
  const double *range = hist->range;
  const double low = range[0], high = range[256], width = high - low;
  std::vector<double> bins(256, 0.0);
  double ss = 0.0;
  for_each_line(data_name, meta, band, [&](const std::vector<float> &line) {
    for (float v : line)
      if (counts(v, no_data)) {
        ss += (v - mean) * (v - mean);
        const double x = v;
        // The maximum lies on the upper range limit: count it in the last bin.
        if (!(x >= low && x < high)) {
          bins[255] += 1.0;
          continue;
        }
        // With limits 0 and 512 a value of 100 gives bin 50, which covers 100 up to 102. Rounding
        // can miss by a bin at a boundary, which the two loops correct.
        size_t i = std::min<size_t>(255, static_cast<size_t>((x - low) / width * 256.0));
        while (i > 0 && x < range[i])
          --i;
        while (i < 255 && x >= range[i + 1])
          ++i;
        bins[i] += 1.0;
      }
  });
  for (size_t i = 0; i < 256; ++i)
    hist->bin[i] += bins[i];
  stats->min = min;
  stats->max = max;
  stats->mean = mean;
  stats->standard_deviation = n > 1 ? std::sqrt(ss / static_cast<double>(n - 1)) : 0.0;
  // The histogram is not freed here; it passes to the caller with the statistics.
  stats->hist = hist;
}

void band_minmax_median(const char *data_name, const meta_parameters *meta, int band, float no_data,
                        double *min, double *max) {
  qorPrintStatus("\nCalculating min and max using median...\n");
  std::vector<float> values;
  for_each_line(data_name, meta, band, [&](const std::vector<float> &line) {
    for (float v : line)
      if (counts(v, no_data))
        values.push_back(v);
  });
  if (values.empty()) {
    *min = 0.0;
    *max = 1.0;
    return;
  }
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  // Copied as values now, because nth_element reorders the samples and the iterators would then
  // refer to others.
  const double vmin = *lo, vmax = *hi;
  // For an even count this is the upper of the two middle values.
  auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  const double median = *mid;
  // The samples are overwritten with their distances from the median, so the second nth_element
  // leaves the median distance at mid. For 1, 2, 3, 4, 100 the median is 3 and the median distance
  // 1, which gives the range 1 to about 7.45 and cuts off the outlier.
  for (float &v : values)
    v = static_cast<float>(std::fabs(v - median));
  std::nth_element(values.begin(), mid, values.end());
  const double sigma = 1.4826 * *mid;
  *min = std::max(vmin, median - 3.0 * sigma);
  *max = std::min(vmax, median + 3.0 * sigma);
  // When more than half of the samples are equal, the median distance is 0 and the range
  // collapses; the full range is used instead.
  if (*max <= *min) {
    *min = vmin;
    *max = vmax > vmin ? vmax : vmin + 1.0;
  }
}

} // namespace export_detail
