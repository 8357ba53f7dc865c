// Shared helpers of the operations on product files.

#include "product_files_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qor_raster {

void refuse_same_product(const char *in, const char *out, const char *operation) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(with_ext(in, ""), ec);
  const fs::path b = fs::weakly_canonical(with_ext(out, ""), ec);
  if (!ec && a == b)
    qorPrintError("%s: the output %s would overwrite the input %s.\n", operation, out, in);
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
  if (decibel_)
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) * ns_; ++i)
      dest[i] = std::pow(10.0f, dest[i] / 10.0f);
}

} // namespace qor_raster
