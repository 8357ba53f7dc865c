// Records, streams and output products of the SAR steps.

#include "sar_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qor_sar {

// Takes over the text: the caller must not use or free it afterwards.
std::string take(char *text) {
  std::string s = text ? text : "";
  FREE(text);
  return s;
}

std::string img_name(const char *base) {
  return take(appendExt(base, ".img"));
}

std::string base_name(const char *name) {
  return take(stripExt(name));
}

void require_raster_size(const char *raster, const meta_parameters *meta) {
  const meta_general *g = meta->general;
  if (g->line_count <= 0 || g->sample_count <= 0 || g->band_count <= 0)
    qorPrintError("%s: the metadata gives no image size (%d bands of %d lines of %d samples).\n",
                  raster, g->band_count, g->line_count, g->sample_count);
  // In floating point first: the product of four ints may not fit 64 bits.
  const double size = static_cast<double>(g->band_count) * g->line_count * g->sample_count *
                      data_type2sample_size(g->data_type);
  const int64_t have = fileSize(raster);
  // A double beyond the 64-bit range cannot be converted with a defined result, so larger sizes
  // become INT64_MAX. Two bands of 100 lines of 200 four-byte samples need 160000 bytes.
  const int64_t need = size < 9e18 ? static_cast<int64_t>(size) : INT64_MAX;
  if (have < need)
    qorPrintError("%s holds %lld bytes, fewer than the %lld bytes that its metadata describes\n"
                  "(%d bands of %d lines of %d samples).\n",
                  raster, static_cast<long long>(have < 0 ? 0 : have),
                  static_cast<long long>(need), g->band_count, g->line_count, g->sample_count);
}

// The base "scene" gives "scene.img" and "scene.img.part". part_ is built from img_, so img_ must
// stay declared before it.
OutputProduct::OutputProduct(const char *base)
    : base_(base_name(base)), img_(img_name(base)), part_(img_ + ".part") {
  fp_ = FOPEN(part_.c_str(), "wb");
}

// A stream still held here means that commit() was not reached, so the partial raster is removed.
OutputProduct::~OutputProduct() {
  if (fp_) {
    FCLOSE(fp_);
    std::remove(part_.c_str());
  }
}

void OutputProduct::commit(const meta_parameters *meta) {
  // Ownership is given up first, so the destructor neither closes the stream again nor removes the
  // file. The record is written only after the rename has succeeded.
  FILE *fp = fp_;
  fp_ = nullptr;
  fail_commit(commit_temp_file(fp, part_, img_), part_.c_str(), img_.c_str());
  meta_write(meta, (base_ + ".meta").c_str());
}

// Reads errno, so call it straight after commit_temp_file(). Any other result simply returns.
void fail_commit(temp_file_end end, const char *part, const char *file) {
  if (end == temp_file_end::write_failed)
    qorPrintError("Could not write %s: %s\n", file, std::strerror(errno));
  if (end == temp_file_end::rename_failed)
    qorPrintError("Could not rename %s to %s: %s\n", part, file, std::strerror(errno));
}

} // namespace qor_sar
