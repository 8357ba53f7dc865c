#ifndef QOR_SAR_GEOMETRY_H
#define QOR_SAR_GEOMETRY_H

// The metadata record and the base helpers (this header is also included
// from qor_meta.h, after the record).
#include "qor_meta.h"

// SAR geometry queries on the record: the satellite state at a time and the
// azimuth time, slant range, Doppler centroid, incidence and look angle of a
// pixel. Pixels (yLine, xSample) are zero-based and refer to the stored
// image; times are seconds after the state-vector reference instant; ranges
// and radii are metres; angles are radians. The record is only read.

// Earth-fixed state vector at a time (Hermite between neighbouring vectors,
// or the nine-point Lagrange form for a block of exactly nine vectors, over
// their span and a node spacing beyond it; further out the outer pair
// extrapolates).
stateVector meta_get_stVec(const meta_parameters *meta, double time);
stateVector meta_interp_stVec(const meta_parameters *meta, double time);
void interpolate_prc_vector_position(const meta_state_vectors *vectors, double time,
                                     vector *position);

double meta_get_time(const meta_parameters *meta, double yLine, double xSample);
double meta_get_slant(const meta_parameters *meta, double yLine, double xSample);
double meta_get_dop(const meta_parameters *meta, double yLine, double xSample);

int meta_uses_incid_polynomial(const meta_parameters *meta);
double meta_incid(const meta_parameters *meta, double yLine, double xSample);
double meta_look(const meta_parameters *meta, double yLine, double xSample);
double slant_from_incid(double incid, double earth_radius, double sat_height);
double look_from_incid(double incid, double earth_radius, double sat_height);

// Satellite distance from the earth's centre and earth radius below a pixel.
double meta_get_sat_height(const meta_parameters *meta, int line, int sample);
double meta_get_earth_radius(const meta_parameters *meta, int line, int sample);
double meta_get_earth_radius_pp(const meta_parameters *meta);

void meta_get_slants(const meta_parameters *meta, double *slant_first, double *slant_per);
double meta_get_k(const meta_parameters *meta);
double meta_scene_frac(const meta_parameters *meta, int line);
double meta_flat(const meta_parameters *meta, double yLine, double xSample);
void meta_get_original_line_sample(const meta_parameters *meta, int line, int sample,
                                   int *original_line, int *original_sample);
// Pixel of the full image from a pixel of an image described by a legacy
// DDR record (its increments and 1-based master line and sample).
void meta_get_orig(const DDR *ddr, int line, int sample, int *original_line, int *original_sample);
const char *meta_get_system(void);

#endif // QOR_SAR_GEOMETRY_H
