// Range-Doppler geolocation engine: look and yaw angles of a beam that
// reaches the earth ellipsoid at a slant range and Doppler frequency, the
// target it reaches, and the Doppler of a target at a look and yaw.

#include "qor_meta.h"

#include "sar_geometry_internal.h"

#include <cmath>

namespace {

// Finds the beam for a range and Doppler with two nested iterations over one geolocate_context:
// getLookYaw steps the yaw until the Doppler fits, and for each yaw tried getLook steps the look
// until the range fits. Both check their guesses against forward models, getDoppler and calcRange,
// which share the context's orbit frame, ellipsoid and wavelength. The frame is built from the
// state vector, so makeMatrix has to run after stVec is set and before a beam is cast. Angles are
// radians, except the yaw given to yaw2doppler and the latitude and longitude from getLatLongMeta,
// which are degrees.
constexpr double kDefaultWavelength = 0.0565646;
constexpr double kWgs84Major = 6378137.0;
constexpr double kWgs84Minor = 6356752.314245179;
constexpr double kDaySeconds = 86400.0;
constexpr double kEarthRotation = 7.292116792292688e-05;
constexpr double kGM = 3.986005e14;
constexpr double kPi = 3.141592653589793;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;

// Beam direction in world coordinates for a look and a yaw.
vector beam_direction(const geolocate_context *g, double look, double yaw) {
  // Unit vector in the orbit frame: look 0 and yaw 0 give (0, 0, -1), straight at the earth's
  // centre. Positive look tilts to the right of the track and positive yaw forward.
  vector local =
      vecNew(std::sin(yaw), -std::sin(look) * std::cos(yaw), -std::cos(look) * std::cos(yaw));
  vector world;
  vecMul(g->frame, local, &world);
  return world;
}

void set_defaults(geolocate_context *g, const stateVector *stVec) {
  g->stVec = *stVec;
  g->lambda = kDefaultWavelength;
  g->side = 'R';
  g->re = kWgs84Major;
  g->rp = kWgs84Minor;
  // NAN makes getLook fall back to the polar radius.
  g->local_radius = NAN;
  g->day_seconds = kDaySeconds;
  g->earth_rotation = kEarthRotation;
  g->gm = kGM;
  makeMatrix(g);
}

// The record's wavelength, look side and earth radius; the projection's
// axes for a map-projected image.
void take_record(geolocate_context *g, const meta_parameters *meta) {
  require_function(__FILE__, __LINE__, meta->sar != nullptr, "meta->sar",
                   "The geolocation needs a SAR block.\n");
  g->lambda = meta->sar->wavelength;
  g->side = meta->sar->look_direction;
  g->local_radius = meta->sar->earth_radius;
  if (meta->sar->image_type == 'P' && meta->projection) {
    g->re = meta->projection->re_major;
    g->rp = meta->projection->re_minor;
  }
}

void mark_freed(geolocate_context *g) {
  g->lambda = -99;
  g->side = 'X';
  g->re = -98;
  g->rp = -98;
}

// Target position of the pixel (line, sample) of the full image as the
// range-Doppler geometry of the record places it, from the earth-fixed state
// at time t (plus dt).
vector pixel_target(const meta_parameters *meta, int line, int sample, double dt) {
  // Only the state is shifted by dt; Doppler and range stay those of the pixel itself.
  double t = meta_get_time(meta, line, sample);
  stateVector st = meta_get_stVec(meta, t + dt);
  geolocate_context *g = init_geolocate_meta(&st, meta);
  double f = meta_get_dop(meta, line, sample);
  double r = meta_get_slant(meta, line, sample);
  double look = 0, yaw = 0;
  vector target = {0, 0, 0};
  getLookYaw(g, r, f, &look, &yaw);
  getDoppler(g, look, yaw, nullptr, nullptr, &target, nullptr);
  free_geolocate(g);
  return target;
}

double distance(vector a, vector b) {
  vector d;
  vecSub(a, b, &d);
  return vecMagnitude(d);
}

} // namespace

// The caller owns the context and releases it with free_geolocate.
geolocate_context *init_geolocate(const stateVector *stVec) {
  auto *g = static_cast<geolocate_context *>(MALLOC(sizeof(geolocate_context)));
  set_defaults(g, stVec);
  return g;
}

geolocate_context *init_geolocate_meta(const stateVector *stVec, const meta_parameters *meta) {
  geolocate_context *g = init_geolocate(stVec);
  take_record(g, meta);
  return g;
}

void free_geolocate(geolocate_context *g) {
  if (!g)
    return;
  mark_freed(g);
  FREE(g);
}

// Axes: z points away from the earth's centre, y to the left of the track, x forward. Position and
// velocity must not be parallel, or y has no direction.
void makeMatrix(geolocate_context *g) {
  vector z = g->stVec.pos, v = g->stVec.vel, y, x;
  vecNormalize(&z);
  vecNormalize(&v);
  vecCross(z, v, &y);
  vecNormalize(&y); // the velocity need not be perpendicular to the position
  vecCross(y, z, &x);
  g->frame[0] = x;
  g->frame[1] = y;
  g->frame[2] = z;
}

// Puts p + t*r into the ellipsoid equation and solves the quadratic for t, which is a distance
// because r has unit length. From 800000 m above the equator looking straight down, the roots are
// 800000 and 13556274; the smaller is the near side. Returns -1 when the beam misses.
double calcRange(const geolocate_context *g, double look, double yaw) {
  vector r = beam_direction(g, look, yaw);
  const vector &p = g->stVec.pos;
  double re2 = g->re * g->re, rp2 = g->rp * g->rp;
  double a = (r.x * r.x + r.y * r.y) / re2 + r.z * r.z / rp2;
  double b = 2.0 * ((p.x * r.x + p.y * r.y) / re2 + p.z * r.z / rp2);
  double c = (p.x * p.x + p.y * p.y) / re2 + p.z * p.z / rp2 - 1.0;
  double disc = b * b - 4.0 * a * c;
  if (disc < 0)
    return -1.0;
  double root = std::sqrt(disc);
  return std::fmin((-b - root) / (2.0 * a), (-b + root) / (2.0 * a));
}

int getLook(const geolocate_context *g, double range, double yaw, double *plook) {
  double er = meta_is_valid_double(g->local_radius) ? g->local_radius : g->rp;
  // Distance from the earth's centre, not altitude.
  double ht = vecMagnitude(g->stVec.pos);
  if (range < ht - er - 450.0) {
    qorPrintWarning("getLook(): Range vector does not reach earth!\n");
    return 1;
  }
  if (er - 450.0 > ht) {
    qorPrintWarning("getLook(): orbit is below earth's surface!\n");
    return 1;
  }
  // Law of cosines on a spherical earth, as a first guess. With ht 7171 km, er 6371 km and range
  // 850 km the cosine is 0.948, a look of about 18.6 degrees.
  double coslook = (ht * ht + range * range - er * er) / (2.0 * range * ht);
  if (std::isnan(coslook)) {
    qorPrintWarning("getLook(): coslook was NaN!\n");
    return 1;
  }
  // Happens when the range is shorter than ht - er, within the 450 m slack allowed above, or
  // longer than ht + er.
  if (coslook > 1.0) {
    qorPrintWarning("getLook(): cosine(look angle) resulted in a value larger than 1.0!\n");
    return 1;
  }
  double look = std::acos(coslook);
  if (g->side == 'L')
    look = -look;
  for (int iter = 0; iter < 100; ++iter) {
    double delta = range - calcRange(g, look, yaw);
    if (std::fabs(delta) < 0.1) {
      *plook = look;
      return 0;
    }
    double sininc = std::sin(look) * ht / er; // sine of the incidence angle
    // Newton step: range grows with look at range * tan(incidence). In the example above, 1000 m
    // too short adds about 0.0031 rad. For a left look the sine is negative, so the step changes
    // sign with it. A sine beyond 1 gives NaN, which never meets the tolerance, so the loop runs
    // out and returns 1.
    look += delta / (range * sininc / std::sqrt(1.0 - sininc * sininc));
  }
  qorPrintWarning("Error in getLook(): look iteration didn't converge.\n");
  return 1;
}

double getLook_abort(const geolocate_context *g, double range, double yaw) {
  double look = 0;
  if (getLook(g, range, yaw, &look) != 0)
    bail("getLook(): Aborting...\n");
  return look;
}

// Look and yaw must already reach the ellipsoid. Each output pointer may be null.
int getDoppler(const geolocate_context *g, double look, double yaw, double *fd, double *fdot,
               vector *targPos, vector *relVel) {
  double w = g->earth_rotation;
  double range = calcRange(g, look, yaw);
  vector beam = beam_direction(g, look, yaw);
  vecScale(&beam, range);
  vector target;
  vecAdd(g->stVec.pos, beam, &target);
  // Position of the satellite relative to the target. With this sign the
  // Doppler is positive for an approaching target (the convention of the
  // products' Doppler centroids and of latLon2timeSlant), and the Doppler
  // rate is -2 v_eff^2 / (lambda R) at zero Doppler.
  vector relPos = beam;
  vecScale(&relPos, -1.0);

  // Velocity of a ground point turning with the earth about the z axis.
  vector targVel = vecNew(-w * target.y, w * target.x, 0.0);
  vector vel;
  vecSub(g->stVec.vel, targVel, &vel);

  vector satAcc = g->frame[2];
  double pmag = vecMagnitude(g->stVec.pos);
  vecScale(&satAcc, -g->gm / (pmag * pmag));
  vector targAcc = vecNew(-w * w * target.x, -w * w * target.y, 0.0);
  vector relAcc;
  vecSub(satAcc, targAcc, &relAcc);

  // Doppler is -2/lambda times the range rate, and the range rate is relPos.vel / range. Closing
  // at 10 m/s with the default wavelength gives about +354 Hz.
  double k = -2.0 / (g->lambda * range);
  if (fd)
    *fd = k * vecDot(relPos, vel);
  if (fdot)
    *fdot = k * (vecDot(vel, vel) + vecDot(relPos, relAcc));
  if (targPos)
    *targPos = target;
  if (relVel)
    *relVel = vel;
  return 0;
}

int getLookYaw(const geolocate_context *g, double range, double dop, double *out_look,
               double *out_yaw) {
  double yaw = 0.0, look = 0.0;
  // Far from any real error, so the first pass does not count as a sign change.
  double prev_err = -9999999.0;
  int status = 1;
  for (int counter = 10001;;) {
    if (getLook(g, range, yaw, &look) != 0) {
      status = 1;
      break;
    }
    double fd = 0;
    vector relVel;
    getDoppler(g, look, yaw, &fd, nullptr, nullptr, &relVel);
    double err = dop - fd;
    // For small yaw the Doppler is about 2 * v * yaw / lambda. An error of 100 Hz at 7500 m/s and
    // the default wavelength gives 0.00038 rad.
    double step = g->lambda / (2.0 * vecMagnitude(relVel)) * err;
    if (std::fabs(prev_err + err) < 1e-6)
      step /= 2.0; // the error only changed its sign
    // Converged when the step would move the target less than 0.1 m. Leaving before yaw changes
    // keeps look and yaw a matching pair.
    if (std::fabs(step * range) < 0.1) {
      status = 0;
      break;
    }
    yaw += step;
    if (--counter == 0) {
      status = 1;
      break;
    }
    prev_err = err;
  }
  *out_look = look;
  *out_yaw = yaw;
  return status;
}

// Latitude is geocentric. On failure the outputs are left untouched.
int getLoc(const geolocate_context *g, double range, double dop, double *latitude,
           double *longitude, double *radius) {
  double look, yaw;
  int status = getLookYaw(g, range, dop, &look, &yaw);
  if (status != 0)
    return status;
  vector target;
  getDoppler(g, look, yaw, nullptr, nullptr, &target, nullptr);
  cart2sph(target, radius, latitude, longitude);
  return 0;
}

int getLatLongMeta(stateVector stVec, const meta_parameters *meta, double range, double doppler,
                   double elev, double *latitude, double *longitude, double *radius) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  geolocate_context g;
  set_defaults(&g, &stVec);
  take_record(&g, meta);
  if (!(meta->sar->image_type == 'P' && meta->projection)) {
    g.re = kWgs84Major;
    g.rp = kWgs84Minor;
  }
  // Target height is modelled by enlarging both axes. The frame depends only on the state vector,
  // so it needs no rebuild.
  g.re += elev;
  g.rp += elev;
  double lat, lon;
  int status = getLoc(&g, range, doppler, &lat, &lon, radius);
  if (status == 0) {
    if (lon < -kPi)
      lon += 2.0 * kPi;
    // Geocentric to geodetic latitude: on the WGS84 axes 45 degrees becomes about 45.19.
    double ratio = g.re / g.rp;
    *latitude = std::atan(std::tan(lat) * ratio * ratio) * kRadToDeg;
    *longitude = lon * kRadToDeg;
  }
  mark_freed(&g);
  return status;
}

// Takes yaw in degrees; NAN means the range cannot be reached at that yaw.
double yaw2doppler(const geolocate_context *g, double range, double yaw) {
  double yaw_rad = yaw * kDegToRad;
  double look = 0, fd = 0;
  if (getLook(g, range, yaw_rad, &look) != 0)
    return NAN;
  getDoppler(g, look, yaw_rad, &fd, nullptr, nullptr, nullptr);
  return fd;
}

void xpyp_getPixSizes(const meta_parameters *meta, float *range_pixsize, float *azimuth_pixsize) {
  int line, sample;
  // The centre pixel is converted to full-image coordinates, which pixel_target expects.
  meta_get_original_line_sample(meta, meta->general->line_count / 2,
                                meta->general->sample_count / 2, &line, &sample);
  vector t1 = pixel_target(meta, line, sample, 0.0);
  vector across = pixel_target(meta, line, sample + 1, 0.0);
  vector along = pixel_target(meta, line + 1, sample, 0.0);
  *range_pixsize = static_cast<float>(distance(across, t1));
  *azimuth_pixsize = static_cast<float>(distance(along, t1));
}

void xpyp_getVelocities(const meta_parameters *meta, float *sat_ground_speed,
                        float *footprint_speed) {
  int line, sample;
  meta_get_original_line_sample(meta, 0, meta->general->sample_count / 2, &line, &sample);
  stateVector s0 = meta_get_stVec(meta, meta_get_time(meta, line, sample));
  vector t1 = pixel_target(meta, line, sample, 0.0);
  // The target 1 ms later; the distance times 1000 is metres per second.
  vector t2 = pixel_target(meta, line, sample, 0.001);
  *footprint_speed = static_cast<float>(distance(t2, t1) * 1000.0);
  stateVector inertial = s0;
  fixed2gei(&inertial, 0.0);
  // Scales orbital speed down to the target's distance from the earth's centre; the cosine allows
  // for the target lying off the ground track.
  double ratio = std::cos(vecAngle(s0.pos, t1)) * vecMagnitude(t1) / vecMagnitude(s0.pos);
  *sat_ground_speed = static_cast<float>(ratio * vecMagnitude(inertial.vel));
}
