#ifndef QOR_BAND_LOOKUP_H
#define QOR_BAND_LOOKUP_H

// Bands of a record found by their plain names ("AMP-HH", "C11",
// "T12_real", ...): a calibrated product names them with the prefix of its
// radiometry ("SIGMA-AMP-HH"), which the lookup adds.

#include "qor_meta.h"

// The name of the band `base` in a product of the record's radiometry:
// "SIGMA-", "BETA-", "GAMMA-", "SIGMA_DB-", "BETA_DB-", "GAMMA_DB-" or
// "POWER-" in front of it (nothing for amplitude, and nothing for UAVSAR
// products, which keep their plain names). Another radiometry gives the plain
// name with the warning "Unexpected radiometry: %d". The text lives in one
// static buffer until the next call.
const char *get_cal_band_name(const meta_parameters *meta, const char *base);

// The 0-based band number of get_cal_band_name(meta, base) in the record's
// band list, or -1 after the status "Band '<base>' not found." and with
// *found set to 0 (a hit leaves *found alone, so that a caller can look up a
// set of bands and test the flag once).
int find_band(const meta_parameters *meta, const char *base, int *found);

#endif // QOR_BAND_LOOKUP_H
