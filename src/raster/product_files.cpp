// Shared helpers of the operations on product files.

#include "product_files_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace qor_raster {

// Guards and line reading for passes over a product image. The two checks run ahead of the work
// and end the process through qorPrintError: one compares both names as canonical paths with their
// extensions stripped, the other weighs the record's sizes against the file's length. LineWindow
// then serves the image line by line, reusing lines it already holds and fetching the rest from
// the stream.
void refuse_same_product(const char *in, const char *out, const char *operation) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(with_ext(in, ""), ec);
  const fs::path b = fs::weakly_canonical(with_ext(out, ""), ec);
  if (!ec && a == b)
    qorPrintError("%s: the output %s would overwrite the input %s.\n", operation, out, in);
}

void check_image_fits(FILE *image, const meta_parameters *meta, const char *name) {
  const meta_general *g = meta->general;
  const int bands = g->band_count < 1 ? 1 : g->band_count;
  if (g->line_count < 1 || g->sample_count < 1)
    qorPrintError("%s: the record gives %d lines of %d samples.\n", name, g->line_count,
                  g->sample_count);
  // Long double keeps the product from overflowing int, as 4 bands of 30000 x 30000 samples
  // already would.
  const long double needed = static_cast<long double>(bands) * g->line_count * g->sample_count *
                             data_type2sample_size(g->data_type);
  struct stat st {};
  // Only a regular file has a length to compare; one longer than needed passes.
  if (fstat(fileno(image), &st) == 0 && S_ISREG(st.st_mode) &&
      needed > static_cast<long double>(st.st_size))
    qorPrintError("%s holds %lld bytes, too few for %d band(s) of %d x %d samples.\n", name,
                  static_cast<long long>(st.st_size), bands, g->line_count, g->sample_count);
}

LineWindow::LineWindow(FILE *in, const meta_parameters *meta, int max_lines, bool decibel)
    : in_(in), meta_(meta), ns_(static_cast<std::size_t>(meta->general->sample_count)),
      decibel_(decibel), lines_(static_cast<std::size_t>(max_lines) * ns_) {}

void LineWindow::load(int band, int first, int count) {
  const int nl = meta_->general->line_count;
  if (band == band_ && first >= first_ && first < first_ + count_) {
    const int keep = first_ + count_ - first; // lines already held
    std::memmove(lines_.data(), slot(first - first_), sizeof(float) * keep * ns_);
    if (count > keep)
      read(band * nl + first + keep, count - keep, slot(keep));
  } else {
    read(band * nl + first, count, lines_.data());
  }
  band_ = band;
  first_ = first;
  count_ = count;
}

void LineWindow::read(int file_line, int n, float *dest) {
  get_float_lines(in_, meta_, file_line, n, dest);
  // Lines kept by load are already converted and must not pass through here again; 20 dB becomes
  // 100.
  if (decibel_)
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) * ns_; ++i)
      dest[i] = std::pow(10.0f, dest[i] / 10.0f);
}

} // namespace qor_raster
