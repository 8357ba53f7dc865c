// Vector-conversion configuration files through the reader, then the record
// writer in both layouts: the values the writer keeps must read back as
// they were written.

#include "fuzz_support.h"

#include "qor_vector.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Checks that a configuration survives being written and read again. This comparison covers the
// values expected to return, while the function below reads the input, writes the record and reads
// that copy back. Texts are compared up to their terminator, so bytes behind it do not count. The
// input and output file names and short_config are left out.
bool same(const vector_convert_config &a, const vector_convert_config &b) {
  return std::strcmp(a.directory, b.directory) == 0 &&
         std::strcmp(a.input_format, b.input_format) == 0 &&
         std::strcmp(a.output_format, b.output_format) == 0 &&
         std::strcmp(a.boundary, b.boundary) == 0 && std::strcmp(a.color, b.color) == 0 &&
         std::strcmp(a.overlay, b.overlay) == 0 && std::strcmp(a.header_file, b.header_file) == 0 &&
         a.list == b.list && a.stack == b.stack && a.time == b.time && a.height == b.height &&
         a.width == b.width && a.transparency == b.transparency;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = qor_fuzz::write_file("in.config", data, size);
  const std::string out = qor_fuzz::scratch_dir() + "/out.config";
  qor_fuzz::guarded([&] {
    vector_convert_config *cfg = read_vector_convert_config(path.c_str());
    if (!cfg)
      return;
    // The layout comes from the parity of the input length, so no byte of the configuration text
    // is spent on it: 7 bytes give 1, 8 give 0.
    cfg->short_config = static_cast<int>(size % 2);
    write_vector_convert_config(out.c_str(), cfg);
    vector_convert_config *back = read_vector_convert_config(out.c_str());
    if (!back || !same(*cfg, *back))
      std::abort();
    FREE(back);
    FREE(cfg);
  });
  return 0;
}
