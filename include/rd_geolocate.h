#ifndef QOR_RD_GEOLOCATE_H
#define QOR_RD_GEOLOCATE_H

// The metadata record and the base helpers (this header is also included
// from qor_meta.h, after the record).
#include "qor_meta.h"

// Range-Doppler geolocation engine: the point on the earth ellipsoid seen at
// a slant range and Doppler from one satellite state, and the Doppler of a
// point seen at given look and yaw angles. Angles are radians (yaw2doppler
// takes degrees); the look angle is negative for left-looking contexts.

// One satellite state and the geometry solved around it.
struct geolocate_context {
  stateVector stVec;     // satellite position (m) and velocity (m/s)
  double lambda;         // radar wavelength, m
  char side;             // 'R' right or 'L' left looking
  vector frame[3];       // unit rows: along track, across track, radial
  double re;             // ellipsoid semi-major axis, m
  double rp;             // ellipsoid semi-minor axis, m
  double local_radius;   // earth radius starting the look search; NaN when not set
  double day_seconds;    // seconds per day
  double earth_rotation; // rad/s
  double gm;             // gravitational parameter, m^3/s^2
};

geolocate_context *init_geolocate(const stateVector *stVec);
geolocate_context *init_geolocate_meta(const stateVector *stVec, const meta_parameters *meta);
void free_geolocate(geolocate_context *g);
void makeMatrix(geolocate_context *g);

// Distance along the beam to the ellipsoid, or -1 when the beam misses it.
double calcRange(const geolocate_context *g, double look, double yaw);
// 0 and the look angle reaching the ellipsoid at that range, or 1.
int getLook(const geolocate_context *g, double range, double yaw, double *look);
double getLook_abort(const geolocate_context *g, double range, double yaw);
// Always 0; writes each output whose pointer is not null.
int getDoppler(const geolocate_context *g, double look, double yaw, double *fd, double *fdot,
               vector *targPos, vector *relVel);
// 0 and the look and yaw giving that range and Doppler, or 1 (outputs are
// written in both cases).
int getLookYaw(const geolocate_context *g, double range, double dop, double *look, double *yaw);
// 0 and the geocentric latitude, longitude (radians) and radius of the
// target, or the status of getLookYaw with the outputs untouched.
int getLoc(const geolocate_context *g, double range, double dop, double *latitude,
           double *longitude, double *radius);
// Geodetic latitude and longitude in degrees of the target at a height above
// the ellipsoid; stVec is earth-fixed with the earth-rotation velocity added.
int getLatLongMeta(stateVector stVec, const meta_parameters *meta, double range, double doppler,
                   double elev, double *latitude, double *longitude, double *radius);
// Doppler (Hz) of the target seen at the yaw (degrees); NaN when the range
// cannot be reached.
double yaw2doppler(const geolocate_context *g, double range, double yaw);

void xpyp_getPixSizes(const meta_parameters *meta, float *range_pixsize, float *azimuth_pixsize);
void xpyp_getVelocities(const meta_parameters *meta, float *sat_ground_speed,
                        float *footprint_speed);

#endif // QOR_RD_GEOLOCATE_H
