#ifndef QOR_PRODUCT_FILES_INTERNAL_H
#define QOR_PRODUCT_FILES_INTERNAL_H

// Helpers shared by the raster operations on product files (trim, resample,
// smooth, statistics, offset matching): owning handles for records and
// streams, and the names of a product's files.

#include "qor_meta.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qor_raster {

struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

struct StreamCloser {
  void operator()(FILE *f) const { FCLOSE(f); }
};
using StreamPtr = std::unique_ptr<FILE, StreamCloser>;

inline MetaPtr read_meta(const char *name) {
  return MetaPtr(meta_read(name));
}

// The product file of a base name with the extension (replacing a known one).
inline std::string with_ext(const char *base, const char *ext) {
  char *name = appendExt(base, ext);
  std::string out = name ? name : "";
  FREE(name);
  return out;
}

// Ends the process when the output product would be the input product (its
// image would be emptied while it is still being read).
void refuse_same_product(const char *in, const char *out, const char *operation);

// Ends the process when the open image is too short for the bands, lines and
// samples its record announces (or those are not positive), so that no
// buffer is sized from a record that does not describe the file.
void check_image_fits(FILE *image, const meta_parameters *meta, const char *name);

// A window of consecutive lines of one band, kept across output lines so
// that a sliding window reads (and converts) every input line once per band.
// With `decibel` every value v is held as the power 10^(v/10).
class LineWindow {
public:
  LineWindow(FILE *in, const meta_parameters *meta, int max_lines, bool decibel = false);

  // Makes the window hold the band's lines first .. first + count - 1
  // (count at most max_lines).
  void load(int band, int first, int count);
  const float *line(int i) const { return lines_.data() + static_cast<std::size_t>(i) * ns_; }
  int count() const { return count_; }

private:
  float *slot(int i) { return lines_.data() + static_cast<std::size_t>(i) * ns_; }
  void read(int file_line, int n, float *dest);

  FILE *in_;
  const meta_parameters *meta_;
  std::size_t ns_;
  bool decibel_;
  std::vector<float> lines_;
  int band_ = -1, first_ = 0, count_ = 0;
};

} // namespace qor_raster

#endif // QOR_PRODUCT_FILES_INTERNAL_H
