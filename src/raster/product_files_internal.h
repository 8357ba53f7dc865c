#ifndef QOR_PRODUCT_FILES_INTERNAL_H
#define QOR_PRODUCT_FILES_INTERNAL_H

// Helpers shared by the raster operations on product files (trim, resample,
// smooth, statistics, offset matching): owning handles for records and
// streams, and the names of a product's files.

#include "qor_meta.h"

#include <cstdio>
#include <memory>
#include <string>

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

} // namespace qor_raster

#endif // QOR_PRODUCT_FILES_INTERNAL_H
