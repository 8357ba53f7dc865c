#ifndef QOR_TESTS_GEO_FIXTURES_H
#define QOR_TESTS_GEO_FIXTURES_H

// Small records for the geolocation tests: a map-projected record and a
// slant-range record whose state vectors come from a synthetic circular
// orbit, plus an independent WGS84 geodetic <-> earth-fixed conversion.

#include "qor_meta.h"

#include <cmath>
#include <memory>

namespace geo_test {

constexpr double kPi = 3.14159265358979323846;
constexpr double kD2R = kPi / 180.0;
constexpr double kA = 6378137.0;
constexpr double kF = 1.0 / 298.257223563;
constexpr double kE2 = kF * (2.0 - kF);
constexpr double kOmega = 7.2921150e-5; // earth rotation, rad/s
constexpr double kGM = 3.986004418e14;

struct MetaDeleter {
  void operator()(meta_parameters *m) const { meta_free(m); }
};
using MetaPtr = std::unique_ptr<meta_parameters, MetaDeleter>;

// Earth-fixed position of a geodetic point (degrees, metres) on WGS84.
inline vector geodetic_to_ecef(double lat_deg, double lon_deg, double h) {
  const double phi = lat_deg * kD2R, lam = lon_deg * kD2R;
  const double N = kA / std::sqrt(1.0 - kE2 * std::sin(phi) * std::sin(phi));
  return {(N + h) * std::cos(phi) * std::cos(lam), (N + h) * std::cos(phi) * std::sin(lam),
          (N * (1.0 - kE2) + h) * std::sin(phi)};
}

inline double distance(vector a, vector b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// A general block with the image size and zero offsets.
inline MetaPtr new_record(int lines, int samples) {
  MetaPtr meta(raw_init());
  meta->general->line_count = lines;
  meta->general->sample_count = samples;
  meta->general->start_line = 0;
  meta->general->start_sample = 0;
  meta->general->line_scaling = 1.0;
  meta->general->sample_scaling = 1.0;
  return meta;
}

// A map-projected record of the given block values.
inline MetaPtr projected_record(projection_type_t type, double startX, double startY, double perX,
                                double perY, int lines = 500, int samples = 400) {
  MetaPtr meta = new_record(lines, samples);
  meta->projection = meta_projection_init();
  meta->projection->type = type;
  meta->projection->startX = startX;
  meta->projection->startY = startY;
  meta->projection->perX = perX;
  meta->projection->perY = perY;
  meta->projection->datum = WGS84_DATUM;
  meta->projection->spheroid = WGS84_SPHEROID;
  meta->projection->re_major = kA;
  meta->projection->re_minor = kA * (1.0 - kF);
  return meta;
}

// A circular orbit (700 km, inclination 98 degrees) seen from the rotating
// earth. Time 0 is the image start; the earth's hour angle is 0 at time
// `epoch` seconds before it.
struct SyntheticOrbit {
  double radius = kA + 700000.0;
  double inclination = 98.0 * kD2R;
  double node = 30.0 * kD2R;
  double u0 = 40.0 * kD2R; // argument of latitude at time 0
  double epoch = 0.0;

  stateVector at(double t) const {
    const double n = std::sqrt(kGM / (radius * radius * radius));
    const double u = u0 + n * t;
    const vector P = {std::cos(node), std::sin(node), 0.0};
    const vector Q = {-std::cos(inclination) * std::sin(node),
                      std::cos(inclination) * std::cos(node), std::sin(inclination)};
    const double cu = std::cos(u), su = std::sin(u);
    const vector r = {radius * (cu * P.x + su * Q.x), radius * (cu * P.y + su * Q.y),
                      radius * (cu * P.z + su * Q.z)};
    const vector v = {radius * n * (-su * P.x + cu * Q.x), radius * n * (-su * P.y + cu * Q.y),
                      radius * n * (-su * P.z + cu * Q.z)};
    const double theta = kOmega * (t + epoch);
    const double c = std::cos(theta), s = std::sin(theta);
    // Into the earth-fixed frame: rotate by -theta, subtract omega x r.
    stateVector st;
    st.pos = {c * r.x + s * r.y, -s * r.x + c * r.y, r.z};
    const vector vr = {c * v.x + s * v.y, -s * v.x + c * v.y, v.z};
    st.vel = {vr.x + kOmega * st.pos.y, vr.y - kOmega * st.pos.x, vr.z};
    return st;
  }
};

// A right-looking, zero-Doppler slant-range record over the orbit above.
inline MetaPtr slant_record(const SyntheticOrbit &orbit, int lines = 1000, int samples = 1000) {
  MetaPtr meta = new_record(lines, samples);
  meta_general *g = meta->general;
  g->x_pixel_size = 20.0;
  g->y_pixel_size = 15.0;
  g->re_major = kA;
  g->re_minor = kA * (1.0 - kF);
  g->orbit_direction = 'A';
  meta->sar = meta_sar_init();
  meta_sar *sar = meta->sar;
  sar->image_type = 'S';
  sar->look_direction = 'R';
  sar->deskewed = 1;
  sar->azimuth_time_per_pixel = 0.05;
  sar->range_time_per_pixel = 20.0 * 2.0 / 299792458.0;
  sar->slant_range_first_pixel = 830000.0;
  sar->slant_shift = 0.0;
  sar->time_shift = 0.0;
  sar->wavelength = 0.0555;
  sar->prf = 1700.0;
  for (int k = 0; k < 3; ++k) {
    sar->range_doppler_coefficients[k] = 0.0;
    sar->azimuth_doppler_coefficients[k] = 0.0;
  }
  const int count = 11;
  meta->state_vectors = meta_state_vectors_init(count);
  meta->state_vectors->year = 2020;
  meta->state_vectors->julDay = 100;
  meta->state_vectors->second = 3600.0;
  for (int k = 0; k < count; ++k) {
    const double t = -20.0 + 10.0 * k;
    meta->state_vectors->vecs[k].time = t;
    meta->state_vectors->vecs[k].vec = orbit.at(t);
  }
  return meta;
}

} // namespace geo_test

#endif // QOR_TESTS_GEO_FIXTURES_H
