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

// Bytes per stored sample of a data type; ends the process for an unknown
// type.
int data_type2sample_size(int data_type);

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

#endif // QOR_RASTER_LINES_H
