#ifndef QOR_FFT_MATCH_H
#define QOR_FFT_MATCH_H

// Offset matching of two images of the same scene (internal products) by
// FFT cross-correlation with a sub-pixel peak fit.
//
// dx runs along samples and dy along lines: a slave whose content lies d
// pixels further right than in the master gives dx = -d, so cutting the
// slave at (-dx, -dy) aligns it with the master. The certainty is a fraction
// from 0 to 1. A correlation surface without a peak gives NaN offsets and
// certainty 0.

#include "qor_meta.h"

#include <cstdio>

// Matches the slave against the master; with a correlation name, the central
// part of the correlation surface is written as that product. An FFT size
// below 8 (or below 1024 after reducing it for memory) ends the process.
// Returns 0.
int fft_offset_match(const char *master, const char *slave, const char *corrFile, float *dx,
                     float *dy, float *certainty);

// The same, with "dx<TAB>dy<TAB>certainty in percent" written to the offset
// file when one is named.
int fft_offset_match_withOffsetFile(const char *master, const char *slave, const char *corrFile,
                                    const char *offsetFileName);

// Matches 256 x 256 chips over the common extent in both directions, drops
// inconsistent chips and outliers, writes the offset grids to
// "<master file name>.offsets.txt" and, when named, the chip list; the
// results are the mean offsets and the fraction of chips used (all 0 with
// fewer than 10 good chips). Returns 0.
int fft_offset_match_gridded(const char *master, const char *slave, const char *gridFile, float *dx,
                             float *dy, float *certainty);

// Loads height lines of width samples from (start_sample, start_line) of an
// open image into the top left of a rows x columns array, adding offset to
// every value that is finite and below the largest float / (rows x columns)
// in magnitude; other values and the rest of the array become 0. With a
// sum, the accepted values (without the offset) are added to it.
void readImage(FILE *file, const meta_parameters *meta, int start_sample, int start_line, int width,
               int height, float offset, float *sum, float *array, int rows, int columns);

#endif // QOR_FFT_MATCH_H
