// Zero-Doppler time, slant range and Doppler of a point on the ellipsoid.

#include "qor_meta.h"

#include "geolocate_internal.h"
#include "sar_geometry_internal.h"

#include <cmath>

using namespace qor_geo;

void latLon2timeSlant(const meta_parameters *meta, double lat, double lon, double *time,
                      double *slant, double *doppler) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);

  double re = kWgs84Major, rp = kWgs84Minor;
  if (meta->sar && meta->sar->image_type == 'P' && meta->projection &&
      meta_is_valid_double(meta->projection->re_major) &&
      meta_is_valid_double(meta->projection->re_minor)) {
    re = meta->projection->re_major;
    rp = meta->projection->re_minor;
  }

  // The target on the ellipsoid, earth-fixed (it does not move in this
  // frame).
  const double phi = lat * kD2R, lambda = lon * kD2R;
  const double e2 = 1.0 - (rp * rp) / (re * re);
  const double sp = std::sin(phi);
  const double N = re / std::sqrt(1.0 - e2 * sp * sp);
  const vector target = {N * std::cos(phi) * std::cos(lambda), N * std::cos(phi) * std::sin(lambda),
                         N * (1.0 - e2) * sp};

  // Zero-Doppler time: step along the orbit by the projection of the line of
  // sight onto the velocity until the step is negligible.
  double t = 0.0;
  for (int iter = 0; iter < 40; ++iter) {
    const stateVector st = meta_get_stVec(meta, t);
    vector d;
    vecSub(st.pos, target, &d);
    const double speed = vecMagnitude(st.vel);
    const double range = vecMagnitude(d);
    const double cos_angle = std::clamp(vecDot(st.vel, d) / (speed * range), -1.0, 1.0);
    const double dt = -range * cos_angle / speed;
    t += dt;
    if (!(std::fabs(dt) > 1e-5))
      break;
  }

  const stateVector st = meta_get_stVec(meta, t);
  vector d;
  vecSub(st.pos, target, &d);
  const double range = vecMagnitude(d);
  *time = t;
  *slant = range;
  if (doppler) {
    // Satellite and target velocities in one frame, the earth-fixed one: the
    // target is at rest there. (The same holds in the inertial frame, where
    // both gain the earth's rotation and the difference along the line of
    // sight is unchanged.)
    const double wavelength = meta->sar ? meta->sar->wavelength : META_UNSET_DOUBLE;
    *doppler = -2.0 * vecDot(st.vel, d) / (wavelength * range);
  }
}
