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
};

// Reads the data file's descriptor and checks that `lines` lines of
// `samples` image pixels between the descriptor's borders, of
// `sample_bytes` bytes fit the records and the file; a failure ends the
// process before any output exists. `optical_layout` selects the ALOS
// optical descriptor, whose prefix and suffix counts add to the borders.
ceos_line_geometry ceos_data_geometry(const char *dataName, int samples, int lines,
                                      int sample_bytes, bool optical_layout);

// Reads line y of the data file into `bytes` (geometry.samples samples).
void ceos_read_line(FILE *fp, const ceos_line_geometry &g, int y, int sample_bytes,
                    std::vector<unsigned char> &bytes);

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
