#ifndef QOR_RANGE_GEOMETRY_H
#define QOR_RANGE_GEOMETRY_H

// Range geometry conversions of SAR products: slant range to ground range,
// ground range to slant range, any geometry (map-projected, georeferenced,
// ground range) to zero-Doppler slant range, and deskew to zero Doppler.
//
// Names are base names or ".img"/".meta" names. The converters return 1
// (to_slant and proj_to_slant 0) after writing their output and end the
// process on a failure.

#include "qor_meta.h"

// ---- slant range to ground range ------------------------------------------------

// Every band onto square ground pixels of grPixSize metres (negative: the
// input's azimuth pixel size).
int slant_to_ground_pixsiz(const char *infile, const char *outfile, float grPixSize);
int slant_to_ground(const char *infile, const char *outfile);
// table[i] = fractional slant sample of ground sample i, for i < count.
void slant_to_ground_vec(meta_parameters *meta, float *table, int count, float slantPixSize,
                         float grPixSize);
// table[i] = i * out_pixel_size / in_pixel_size, for i < count.
void ml_vec(float *table, int count, float in_pixel_size, float out_pixel_size);
// Refits the range Doppler polynomial of sar from slant samples to ground
// samples; pos holds the slant sample of each of the gns ground samples.
void update_doppler(int ns, int gns, const float *pos, meta_sar *sar);

// ---- ground range to slant range --------------------------------------------------

int gr2sr(const char *infile, const char *outfile);
int gr2sr_pixsiz(const char *infile, const char *outfile, float srPixSize);
// With the processor's earth radius.
int gr2sr_pixsiz_pp(const char *infile, const char *outfile, float srPixSize);

// ---- any geometry to slant range ----------------------------------------------------

int to_slant(const char *infile, const char *outfile);
int to_slant_pixsiz(const char *infile, const char *outfile, double pixel_size);
// A map-projected or georeferenced product through an orbit model; a pixel
// size <= 0 lets the orbit choose the sizes. Returns 0.
int proj_to_slant(const char *infile, const char *outfile, double pixel_size);

// ---- deskew -----------------------------------------------------------------------------

// Moves every band to zero-Doppler geometry; the names may be equal.
void deskew(const char *infile, const char *outfile);

#endif // QOR_RANGE_GEOMETRY_H
