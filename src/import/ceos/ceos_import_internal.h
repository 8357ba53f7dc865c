#ifndef QOR_CEOS_IMPORT_INTERNAL_H
#define QOR_CEOS_IMPORT_INTERNAL_H

// Helpers shared by the CEOS band passes, and the pass bodies that take a
// record built by the caller (the passes build theirs with meta_create).

#include "import_ceos.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// Where the samples of a line lie in a data file.
struct ceos_line_geometry {
  int64_t first = 0;  // offset of line 0's first sample after the left margin
  int64_t reclen = 0; // bytes from one line to the next
  int left = 0;       // margin pixels before the image samples
  int right = 0;      // margin pixels after them
  int samples = 0;    // image samples per line, between the margins
  int lines = 0;      // lines the file was checked to hold
};

// Reads the data file's descriptor and checks that `lines` lines of
// `samples` image pixels between the descriptor's borders, of
// `sample_bytes` bytes fit the records and the file; a failure ends the
// process before any output exists. `optical_layout` selects the ALOS
// optical descriptor, whose prefix and suffix counts add to the borders.
ceos_line_geometry ceos_data_geometry(const char *dataName, int samples, int lines,
                                      int sample_bytes, bool optical_layout);

// The samples of the data file's lines, read a block of consecutive records
// at a time (one seek and one read of about 4 MiB instead of one of each a
// line) while the lines are asked for in order; a line asked for out of
// order is read alone. A short read is reported by FREAD as for one line.
class ceos_line_reader {
public:
  ceos_line_reader(FILE *fp, const ceos_line_geometry &g, int sample_bytes);
  // Line y's geometry.samples samples; valid until the next call.
  const unsigned char *line(int y);

private:
  FILE *fp_;
  ceos_line_geometry g_;
  int sample_bytes_;
  std::vector<unsigned char> block_; // records first_ ... first_ + count_ - 1
  int first_ = 0, count_ = 0;
  int next_ = 0; // the line after the last one asked for
};

// The level-1 pass on a record the caller made (freed by the pass).
void import_ceos_data_record(meta_parameters *meta, const char *inDataName, const char *inMetaName,
                             char *outDataName, char *outMetaName, char *bandExt, int band,
                             int nBands, int nBandsToImport, radiometry_t radiometry,
                             int import_single_band, int complex_flag, int multilook_flag,
                             int azimuth_look_count, int range_look_count, const char *lutName,
                             int amp0_flag, int apply_ers2_gain_fix);

// CDPF resampling of a ground-range line of `in_count` samples to
// `out_count` slant-range samples: lower, upper index and weight per output
// sample.
struct cdpf_resampling {
  std::vector<int> lower, upper;
  std::vector<double> weight;
};
cdpf_resampling cdpf_resampling_table(int in_count, int out_count);
// The gain of output sample i from a table of n values every K samples.
double cdpf_gain(const double *lut, int n, int K, int i);
// trunc(span / pixel + 0.5) with the span and pixel checked (fatal otherwise).
int cdpf_output_count(double first, double last, double pixel_size);

#endif // QOR_CEOS_IMPORT_INTERNAL_H
