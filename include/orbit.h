#ifndef QOR_ORBIT_H
#define QOR_ORBIT_H

// The metadata record and the base helpers (this header is also included
// from qor_meta.h, after the record).
#include "qor_meta.h"

// State vectors and orbits: vector arithmetic by value, interpolation
// between two state vectors, earth-fixed <-> inertial rotation by the
// Greenwich hour angle, and J2 orbit propagation.
//
// Positions are metres, velocities metres per second; a stateVector is
// earth-fixed unless a function says inertial. Hour angles are degrees;
// every other angle is radians. `vector`, `stateVector` and
// `meta_state_vectors` come from the base runtime and the record.

#include <cstdio>

// ---- vectors by value -------------------------------------------------------

vector vecNew(double x, double y, double z);
void vecAdd(vector a, vector b, vector *c); // c = a + b
void vecSub(vector a, vector b, vector *c); // c = a - b
void vecScale(vector *v, double s);         // v *= s
double vecMagnitude(vector a);
void vecNormalize(vector *v); // no check for zero length
double vecDot(vector a, vector b);
void vecCross(vector a, vector b, vector *c); // c = a x b
// M is a 3x3 matrix given as three rows M[0..2]; c = a.x*M[0] + a.y*M[1] + a.z*M[2].
void vecMul(const vector *M, vector a, vector *c);
double vecAngle(vector a, vector b);
void cart2sph(vector a, double *r, double *lat, double *lon);
void sph2cart(double r, double lat, double lon, vector *v);
double atan2_check(double y, double x); // 0 when both are 0

// ---- state-vector helpers ---------------------------------------------------------

// Cubic Hermite interpolation (or extrapolation) at `time` between two
// state vectors.
void interp_stVec(const stateVector *st1, double time1, const stateVector *st2, double time2,
                  stateVector *out, double time);
void stVec2array(const stateVector *st, double *array6);
void array2stVec(const double *array6, stateVector *st);
void printStVec(const char *name, stateVector st, FILE *stream);
void printYMDS_date(double secs_since_1900, FILE *stream);

// ---- frames and time -----------------------------------------------------------------

void fixed2gei(stateVector *stvec, double gha_degrees);
void gei2fixed(stateVector *stvec, double gha_degrees);
double utc2gha(int year, int julDay, int hour, int min, double sec);
double sec2gha(double secs_since_1900);
int getDaysInYear(int year);
double getJulianYear(int year);

// ---- orbit object and propagation ---------------------------------------------------

// Inertial position and velocity as heap vectors (vector_new); the creator
// releases them with vector_free and then frees the object.
struct orbital_state_vector {
  vector *position;
  vector *velocity;
};

orbital_state_vector *orbital_state_vector_new(double x, double y, double z, double vx, double vy,
                                               double vz);
orbital_state_vector *orbital_state_vector_copy(const orbital_state_vector *self);
// Integrates the orbit (central gravity + J2, inertial frame) over dt seconds.
void orbital_state_vector_propagate(orbital_state_vector *self, double dt);
// Not implemented: always fails an internal assertion.
void orbital_state_vector_propagate_interpolate(orbital_state_vector *self, double dt);
void orbital_state_vector_get_keplerian_elements(const orbital_state_vector *self,
                                                 double *semimajor_axis, double *eccentricity,
                                                 double *inclination,
                                                 double *right_ascension_of_ascending_node,
                                                 double *argument_of_perigee, double *true_anomaly,
                                                 double *eccentric_anomaly, double *mean_anomaly);
double orbital_state_vector_height_above_ellipsoid(const orbital_state_vector *self);

// Earth-fixed state at destSec from the earth-fixed state at sourceSec
// (seconds since 1900-01-01 00:00:00 UTC).
stateVector propagate(stateVector source, double sourceSec, double destSec);
// Leaves out, with a warning each, the state vectors that are no state of a
// radar satellite near a scene spanning `span` seconds from the block's
// reference instant (a negative span lies before it): more than a day
// (86400 s) outside the scene, not between 6300 km and 50000 km from the
// earth's centre, as fast as the escape speed at their distance or faster,
// or on an orbit that comes nearer than 5000 km to the centre.
// Returns the number left out.
int drop_implausible_state_vectors(meta_state_vectors *sv, double span);
// 1 when an earth-fixed position and velocity give a closed orbit (velocity
// made inertial with the earth's rotation) whose position and perigee lie at
// least `lowest_perigee` metres from the earth's centre. An orbit that falls
// through the centre cannot be propagated: the integration slows to a
// standstill there.
int stateVector_on_orbit(const stateVector *s, double lowest_perigee);
// Replaces the record's state-vector block by n vectors spaced by `interval`
// seconds from the block's reference instant, propagated from the nearest
// plausible vector (drop_implausible_state_vectors leaves the others out
// first); without any, the process ends.
void propagate_state(meta_parameters *meta, int n, double interval);
// The same series of n vectors spaced by `interval`, each interpolated from
// the block's own vectors where they surround its time: a Lagrange
// polynomial over the (up to) eight vectors nearest in time, position and
// velocity apart (with fewer than four vectors the cubic Hermite between the
// two around it). Orbit data sampled every minute or so keep millimetres
// this way, where propagating one vector with the J2 model drifts by metres.
// A time outside the vectors' span is propagated from the nearest vector as
// propagate_state does. Implausible vectors are left out first.
void interpolate_state(meta_parameters *meta, int n, double interval);

#endif // QOR_ORBIT_H
