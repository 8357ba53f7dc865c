#ifndef QOR_RASTER_LINES_H
#define QOR_RASTER_LINES_H

// The metadata record and the base helpers (this header is also included
// from qor_meta.h, after the record).
#include "qor_meta.h"

// Raster line input and output of .img files.
//
// An .img file holds samples only, band after band, each band line_count
// lines of sample_count samples, every sample stored big-endian. Line and
// sample numbers count from 0; a "file line" counts through all bands (line
// l of band b is file line b * line_count + l). The readers and writers
// convert between the stored data_type of the record and the element type of
// the caller's buffer (given with the same data_type_t codes; 9 is an array
// of complexFloat). Every failure ends the process.
//
// Records with an optical block store every sample as one byte whatever
// general.data_type says; the readers and the writers both follow that rule.

// Included from qor_meta.h after the record and the base helpers.
#include <cstdio>
#include <string>
#include <vector>

// Bytes per stored sample of a data type; ends the process for an unknown
// type.
int data_type2sample_size(int data_type);

// Whether the raster file `img_name` holds what the record declares (band
// count, lines, samples and stored data type; a band count below 1 counts as
// one band): an empty text when it does, else the reason, naming the file and
// the sizes. A file shorter than declared never fits; one longer fits unless
// `exact`. Sizes that are missing or not positive, or an unknown data type,
// never fit. Nothing is allocated from the record's sizes.
std::string meta_raster_size_problem(const meta_parameters *meta, const char *img_name,
                                     bool exact = false);
// The same check, fatal (qorPrintError) when the raster does not fit.
void meta_require_raster_size(const meta_parameters *meta, const char *img_name,
                              bool exact = false);

// Reads num_lines file lines from line_number, samples sample_number to
// sample_number + num_samples - 1 of each, converts them to dest_data_type and
// stores them densely in dest. Returns the number of samples read (a complex
// sample counts once).
int get_data_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                   int sample_number, int num_samples, void *dest, int dest_data_type);

int get_byte_line(FILE *file, const meta_parameters *meta, int line_number, unsigned char *dest);
int get_byte_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                   unsigned char *dest);
int get_partial_byte_line(FILE *file, const meta_parameters *meta, int line_number,
                          int sample_number, int num_samples, unsigned char *dest);
int get_partial_byte_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                           int sample_number, int num_samples, unsigned char *dest);

int get_float_line(FILE *file, const meta_parameters *meta, int line_number, float *dest);
int get_float_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                    float *dest);
int get_band_float_line(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                        float *dest);
int get_band_float_lines(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                         int num_lines, float *dest);
int get_partial_float_line(FILE *file, const meta_parameters *meta, int line_number,
                           int sample_number, int num_samples, float *dest);
int get_partial_float_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                            int sample_number, int num_samples, float *dest);

int get_double_line(FILE *file, const meta_parameters *meta, int line_number, double *dest);
int get_double_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                     double *dest);

int get_complexFloat_line(FILE *file, const meta_parameters *meta, int line_number,
                          complexFloat *dest);
int get_complexFloat_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                           complexFloat *dest);

// Writers: whole lines, each call seeks to its own position. The writers
// without a band argument write band 0 and so accept a file line.
int put_float_line(FILE *file, const meta_parameters *meta, int line_number, const float *source);
int put_float_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                    const float *source);
int put_band_float_line(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                        const float *source);
int put_band_float_lines(FILE *file, const meta_parameters *meta, int band_number, int line_number,
                         int num_lines, const float *source);
int put_double_line(FILE *file, const meta_parameters *meta, int line_number, const double *source);
int put_double_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                     const double *source);
int put_complexFloat_line(FILE *file, const meta_parameters *meta, int line_number,
                          const complexFloat *source);
int put_band_complexFloat_line(FILE *file, const meta_parameters *meta, int band_number,
                               int line_number, const complexFloat *source);
int put_complexFloat_lines(FILE *file, const meta_parameters *meta, int line_number, int num_lines,
                           const complexFloat *source);

// Whole lines of one band written in order, gathered into blocks of about
// 4 MiB: one write a block instead of one a line. flush and the destructor
// write what is pending; a line that does not follow the one before writes
// the block so far first.
class line_block_writer {
public:
  line_block_writer(FILE *file, const meta_parameters *meta, int band);
  ~line_block_writer();
  line_block_writer(const line_block_writer &) = delete;
  line_block_writer &operator=(const line_block_writer &) = delete;
  // Line `line` of the band (counted within the band) from source.
  void put(int line, const float *source);
  void flush();

private:
  FILE *file_;
  const meta_parameters *meta_;
  int band_;
  std::vector<unsigned char> pending_; // stored bytes of the lines first_ ...
  int first_ = 0, count_ = 0, capacity_ = 1;
};

// Whole file lines read in blocks of about 4 MiB (one read a block instead
// of one a line), as floats.
class line_block_reader {
public:
  line_block_reader(FILE *file, const meta_parameters *meta);
  // File line `file_line` (counted through all bands); valid until the
  // next call.
  const float *line(int file_line);

private:
  FILE *file_;
  const meta_parameters *meta_;
  std::vector<float> block_;
  int first_ = 0, count_ = 0, capacity_ = 1;
};

#endif // QOR_RASTER_LINES_H
