#ifndef QOR_FILE_STATS_H
#define QOR_FILE_STATS_H

// Statistics of image files and of float arrays: minimum, maximum, mean and
// sample standard deviation (divided by n - 1) with a 256-bin histogram, a
// robust range from repeated medians, and the range of a PolSARpro file.
//
// Values that are not finite are left out of every figure, and so is every
// value within 1e-9 of the mask (no mask when it is NaN). Without any value
// left the results are NaN (and the histogram, [0, 1), empty).
//
// Band names: none, "" or "???" select band 0, as does any name for a
// one-band product; otherwise the name is looked up with get_band_number and
// a name that is not in the list ends the process.

#include "qor_meta.h"

#include <gsl/gsl_histogram.h>

#include <cstdio>

// Two passes over the band; the histogram (256 uniform bins over [min, max),
// max raised to min + 1 when not above min) is new and owned by the caller.
void calc_stats_from_file(const char *inFile, const char *band, double mask, double *min,
                          double *max, double *mean, double *stdDev, gsl_histogram **histogram);

// Robust display range: three rounds of medians below and above the median
// (about the 1/16 and 15/16 quantiles). With a mask set, -9999.99 and -150
// are left out instead of the mask.
void calc_minmax_median(const char *inFile, const char *band, double mask, double *min,
                        double *max);

// Range of a PolSARpro float file (little-endian floats, ENVI header
// inFile + ".hdr").
void calc_minmax_polsarpro(const char *inFile, double *min, double *max);

// As calc_stats_from_file, and the root-mean-square deviation from the mean
// (which equals the standard deviation).
void calc_stats_rmse_from_file(const char *inFile, const char *band, double mask, double *min,
                               double *max, double *mean, double *stdDev, double *rmse,
                               gsl_histogram **histogram);

// Statistics of formula(values of the listed bands at a pixel, mask) over
// all pixels; a pixel where a listed band holds the mask is skipped. The
// list names up to 50 bands (empty names and "???" are skipped).
void calc_stats_from_file_with_formula(const char *inFile, const char *bands,
                                       double (*formula)(double *values, double mask), double mask,
                                       double *min, double *max, double *mean, double *stdDev,
                                       gsl_histogram **histogram);

// The same two passes over an array in memory; calc_stats_ext reports its
// progress only with the report flag set.
void calc_stats(const float *data, long long pixel_count, double mask, double *min, double *max,
                double *mean, double *stdDev);
void calc_stats_ext(const float *data, long long pixel_count, double mask, int report, double *min,
                    double *max, double *mean, double *stdDev);

// Estimate from at most 100 x 100 samples spread over the first `lines` lines
// and `samples` samples of an open image; the file is put back at its start.
void estimate_stats(FILE *fpIn, const meta_parameters *meta, int lines, int samples, double mask,
                    double *min, double *max, double *mean, double *stdDev);

// The value of rank (n - 1) / 2 (the lower median); rearranges the values.
float median_value(float *values, long long n);

#endif // QOR_FILE_STATS_H
