// Shared helpers of the operations on product files.

#include "product_files_internal.h"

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

} // namespace qor_raster
