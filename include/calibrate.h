#ifndef QOR_CALIBRATE_H
#define QOR_CALIBRATE_H

// Calibration parameters of a product's metadata record and the calibrated
// values (sigma, beta and gamma nought) computed from them, with the
// incidence angles they need.
//
// Every scheme keeps sigma0 = beta0 * sin(theta) = gamma0 * cos(theta) for
// the incidence angle theta (radians), and get_rad_cal_dn / cal2amp invert
// exactly what get_cal_dn computes.

#include "log.h"
#include "qor_meta.h"
#include "qor_proj_types.h"

#include <cstdio>

// ---- calibration parameters --------------------------------------------------

// Gives the record a new calibration block (replacing any) for the kind of
// product `fileName` names (CEOS, UAVSAR, TerraSAR-X or RADARSAT-2). Notices
// of the ALOS recalibration go out at `level`. A product of no known kind
// gets an empty block (unknown_cal) with a warning; a CEOS product of an
// unknown facility silently.
void create_cal_params(const char *fileName, meta_parameters *meta, report_level_t level);
// create_cal_params at REPORT_LEVEL_WARNING; general.no_data becomes -40
// with dbFlag set, 0 otherwise.
void create_cal_params_ext(const char *fileName, meta_parameters *meta, int dbFlag);

// ---- calibrated values --------------------------------------------------------

// The no-data value of a calibrated product in decibels (SIGMA_DB, BETA_DB,
// GAMMA_DB): where there is no power.
constexpr float QOR_DB_NO_DATA = -40.0f;

// The calibrated value of general.radiometry (sigma, beta or gamma nought,
// linear; 10*log10 of it with dbFlag) of one sample: incid is the incidence
// angle (radians), sample the sample index (gain tables), inDn the amplitude,
// bandExt the band name (ALOS polarisation). In decibels, no power (0, or
// below with a noise term) gives general.no_data when the record declares
// one. No calibration block: a warning and 0. An unknown scheme or an
// unsupported radiometry ends the process.
float get_cal_dn(const meta_parameters *meta, float incid, int sample, float inDn,
                 const char *bandExt, int dbFlag);
// The amplitude whose sigma nought, multiplied by `radCorr`, is the sigma
// nought of `inDn` at the pixel: a radiometric correction applied to an
// amplitude. Sets general.radiometry to r_SIGMA. |inDn| <= 1e-9 gives 0.
float get_rad_cal_dn(meta_parameters *meta, int line, int sample, const char *bandExt, float inDn,
                     float radCorr);
// The amplitude of a calibrated sigma or beta nought (linear or dB by
// general.radiometry); the inverse of get_cal_dn.
float cal2amp(const meta_parameters *meta, float incid, int sample, const char *bandExt,
              float inValue);

// ---- incidence angles ----------------------------------------------------------

// The coefficients of a polynomial in x and y with the terms, in order,
// 1, x, y, x^2, x*y, y^2, x^2*y, x*y^2, x^2*y^2, x^3, y^3.
struct quadratic_fit {
  double a, b, c, d, e, f, g, h, i, j, k;
};

// Incidence angles (radians) of the first line, one per sample; for a
// map-projected SAR image (image type 'P' with a projection block) the 11
// coefficients of get_incid instead. A new array the caller frees (FREE).
float *incid_init(meta_parameters *meta);
// The incidence-angle polynomial of the image over x = sample, y = line,
// fitted to a 16 x 16 grid.
void get_incid(quadratic_fit *fit, meta_parameters *meta);
// Least-squares fit of the polynomial to `count` points.
void find_quadratic(quadratic_fit *fit, const double *values, const double *x, const double *y,
                    int count);
// The value of term 0..10 of the polynomial at (x, y); another number ends
// the process.
double get_term(int term, double x, double y);
// The 11 coefficients in order ("%.18f", blank-separated) and a newline.
void quadratic_write(const quadratic_fit *fit, FILE *stream);

// ---- geometry -------------------------------------------------------------------
// Earth radius re, distance of the spacecraft from the earth's centre h and
// slant range R, all metres.

// The ellipsoid radius at the spacecraft's geocentric latitude.
double get_earth_radius(double time, stateVector stVec, double re_major, double re_minor);
// The slant range of a sample from the record's first slant range and pixel
// size.
double get_slant_range(const meta_parameters *meta, double er, double ht, int sample);
double get_look_angle(double er, double ht, double sr);
double get_incidence_angle(double er, double ht, double sr);
double get_satellite_height(double time, stateVector stVec);

#endif // QOR_CALIBRATE_H
