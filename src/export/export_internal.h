#ifndef QOR_EXPORT_INTERNAL_H
#define QOR_EXPORT_INTERNAL_H
// Helpers shared by the export writers: the output being written (removed
// when a write fails), band statistics, XML escaping.

#include "export.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

namespace export_detail {

// The file currently being written; a failure removes it before the process
// ends. One output is open at a time.
void output_begin(const char *name);
void output_end();
[[noreturn]] void output_fail(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);
// The same with "Error writing <file>: <why>." for a write that failed with
// the system error `error` (0: unknown), the file shown under its final name.
[[noreturn]] void output_write_failed(int error);
// The file being written as messages show it ("" when none).
std::string output_shown_current();

// fwrite that ends the process (and removes the partial output) on failure.
void checked_write(const void *data, std::size_t size, std::size_t count, FILE *f);
// fclose that does the same.
void checked_close(FILE *f);

// Rows of a compressed TIFF output, compressed a strip at a time on worker
// threads and written in order (tiff_strips.cpp): tiff_rows_begin for a newly
// opened file, tiff_rows_put for every row in order, tiff_rows_end before
// the directory is written. Failures end the process through output_fail.
void tiff_rows_begin(TIFF *tif);
void tiff_rows_put(TIFF *tif, const void *data, int row);
void tiff_rows_end(TIFF *tif);

// Minimum, maximum, mean, standard deviation (n - 1) and a 256-bin histogram
// between minimum and maximum of one band, over the samples that are finite
// and not within 1e-9 of the no-data value (no such test for a NaN no-data
// value). A band without such samples gives 0, 1, 0, 0. When the maximum
// does not exceed the minimum it becomes minimum + 1.
void band_statistics(const char *data_name, const meta_parameters *meta, int band, float no_data,
                     channel_stats_t *stats);
// A robust display range from the band's median: median -+ 3 median
// absolute deviations scaled to a standard deviation, clamped to the range.
void band_minmax_median(const char *data_name, const meta_parameters *meta, int band, float no_data,
                        double *min, double *max);

// Text with &, <, >, " and ' replaced by their entities.
std::string xml_escape(const char *text);

struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
// A record read with meta_read, freed with meta_free.
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};

// append_ext_if_needed on a copy of the name.
std::string name_with_ext(const std::string &name, const char *ext, const char *alt);

// Texts formatted like printf.
std::string strfmt(const char *format, ...) QOR_PRINTF_FORMAT(1, 2);
std::string vstrfmt(const char *format, va_list ap);

} // namespace export_detail

#endif // QOR_EXPORT_INTERNAL_H
