#ifndef QOR_SAR_FILES_H
#define QOR_SAR_FILES_H

// Owners of the records and streams of the SAR steps, and the output
// product that replaces an earlier one only when it is complete.

#include "output_stage.h"
#include "qor_meta.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qor_sar {

struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using Meta = std::unique_ptr<meta_parameters, MetaFree>;

struct FileClose {
  void operator()(FILE *fp) const { FCLOSE(fp); }
};
using File = std::unique_ptr<FILE, FileClose>;

// A FREE-owned text as a string (null gives an empty string).
std::string take(char *text);

// The ".img" name of a base name (a known extension is replaced).
std::string img_name(const char *base);
// The base name without a known extension.
std::string base_name(const char *name);

// Ends the process when `raster` holds fewer bytes than the record
// describes (band_count x line_count x sample_count samples), so that a
// short input never leaves a half-written output.
void require_raster_size(const char *raster, const meta_parameters *meta);

// A product written under a temporary raster name beside the final one;
// commit() renames it into place and writes the record, so that a run that
// ends on the way never destroys an earlier product of the same name.
class OutputProduct {
public:
  explicit OutputProduct(const char *base);
  ~OutputProduct();
  OutputProduct(const OutputProduct &) = delete;
  OutputProduct &operator=(const OutputProduct &) = delete;

  FILE *raster() const { return fp_; }
  const std::string &base() const { return base_; }
  // Closes the raster, moves it to base + ".img" and writes the record
  // under base + ".meta".
  void commit(const meta_parameters *meta);

private:
  std::string base_, img_, part_;
  FILE *fp_ = nullptr;
};

// Ends the process with the message of the failure that commit_temp_file
// (output_stage.h) reported for the temporary file `part` of `file`.
void fail_commit(temp_file_end end, const char *part, const char *file);

} // namespace qor_sar

#endif // QOR_SAR_FILES_H
