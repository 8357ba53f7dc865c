#ifndef QOR_QOR_CALIBRATE_H
#define QOR_QOR_CALIBRATE_H

// Radiometric calibration of an amplitude product into sigma, beta or gamma
// nought (linear or in decibels) with the calibration block of its record
// (get_cal_dn of calibrate.h), optionally scaled into bytes.

#include "qor_meta.h"

// Calibrates every band of inFile into outFile (base names) for the target
// radiometry (r_SIGMA ... r_GAMMA_DB). Bands whose names contain "PHASE" keep
// their values; every output band is named "<target>-<input band>".
//
// With the byte-scale flag (wh_scale) a linear target becomes its decibel
// counterpart and the samples are stored as bytes of (dB + 31) / 0.15 + 1.5,
// kept within 1..255; 0 marks no data (an input sample at the input's
// no-data value, or one without power, whose decibel value is the no-data
// value -40 of the linear-to-decibel path). A dual-polarisation
// product (mode "FBD...") then becomes the three-band RGB stack of its two
// bands and their difference (0..255).
//
// Returns 0; a product that cannot be calibrated ends the process with the
// reason (no calibration block, an amplitude or power target, a
// map-projected image other than ScanSAR or UAVSAR, an input radiometry
// other than amplitude).
int qor_calibrate(const char *inFile, const char *outFile, radiometry_t radiometry, int wh_scale);

// Every band as 10 log10(value), 0 where |value| <= 1e-9, with the input's
// record unchanged. Returns 0.
int qor_logscale(const char *inFile, const char *outFile);

#endif // QOR_QOR_CALIBRATE_H
