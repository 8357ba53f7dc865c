// Seasat products: the ISO XML metadata beside the 2-D dataset "/data/HH".

#include "import_hdf5.h"

#include "hdf5_internal.h"
#include "qor_meta.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace qor_h5;

namespace {

std::string with_extension(const char *name, const char *extension) {
  // The text from appendExt belongs to this function. Copying it into a string lets it be freed
  // here, so callers have nothing to release.
  char *text = appendExt(name, extension);
  std::string result(text);
  FREE(text);
  return result;
}

} // namespace

void import_seasat_h5(const char *inBaseName, const char *outBaseName) {
  require_library_version();
  // A named object lives until the function returns, so it spans every HDF5 call below; a bare
  // temporary would be gone at the end of this line.
  QuietErrors quiet;

  const std::string xml_name = with_extension(inBaseName, ".xml");
  qorPrintStatus("\nReading %s\n", xml_name.c_str());
  iso_meta *iso = iso_meta_read(xml_name.c_str());
  meta_parameters *meta = iso2meta(iso);
  iso_meta_free(iso);
  const int lines = meta->general->line_count;
  const int samples = meta->general->sample_count;

  // The data must agree with the record before anything is written.
  const std::string h5_name = with_extension(inBaseName, ".h5");
  Id file = open_file_read_only(h5_name.c_str());
  Id dataset = file ? open_dataset(file.get(), "/data/HH") : Id();
  std::vector<hsize_t> dims;
  // A file or dataset that did not open gives rank -1, so the test for two dimensions catches it
  // too and dims is not indexed while empty. The steps after each qorPrintError rely on it not
  // returning.
  const int rank = dataset ? dataset_dims(dataset.get(), dims) : -1;
  if (rank != 2)
    qorPrintError("Cannot ingest non-2D data (ndims=%d)\n", rank);
  if (lines < 0 || samples < 0 || dims[0] != static_cast<hsize_t>(lines) ||
      dims[1] != static_cast<hsize_t>(samples))
    qorPrintError("Size mismatch between metadata and data:\n  xml: %dx%d, h5: %llux%llu\n", lines,
                  samples, static_cast<unsigned long long>(dims[0]),
                  static_cast<unsigned long long>(dims[1]));

  if (const char *why = data_outside_file(dataset.get(), h5_name.c_str()))
    qorPrintError("Cannot read /data/HH of %s: %s.\n", h5_name.c_str(), why);

  const std::string meta_name = std::string(outBaseName) + ".meta";
  qorPrintStatus("Writing %s\n", meta_name.c_str());
  meta_write(meta, meta_name.c_str());

  qorPrintStatus("\nImage is %dx%d LxS\n\n", lines, samples);
  qorPrintStatus("Reading %s\n", h5_name.c_str());
  const std::string img_name = std::string(outBaseName) + ".img";
  qorPrintStatus("Writing %s\n", img_name.c_str());
  FILE *out = FOPEN(img_name.c_str(), "wb");
  // At least one row, even for an image without lines, so the step of the loop cannot be zero, and
  // otherwise no more than the whole image. With 1000 lines and 300 rows per block the blocks hold
  // 300, 300, 300 and 100 rows.
  const hsize_t block = std::max<hsize_t>(1, std::min<hsize_t>(lines, rows_per_block(samples)));
  std::unique_ptr<float, void (*)(void *)> buffer(
      static_cast<float *>(MALLOC(sizeof(float) * block * std::max(samples, 1))), FREE);
  for (hsize_t line = 0; line < static_cast<hsize_t>(lines); line += block) {
    const hsize_t rows = std::min<hsize_t>(block, lines - line);
    if (!read_block_as_float(dataset.get(), line, rows, 0, samples, buffer.get()))
      qorPrintError("Cannot read lines %llu to %llu of /data/HH in %s\n",
                    static_cast<unsigned long long>(line),
                    static_cast<unsigned long long>(line + rows - 1), h5_name.c_str());
    put_float_lines(out, meta, static_cast<int>(line), static_cast<int>(rows), buffer.get());
  }
  FCLOSE(out);
  meta_free(meta);
}
