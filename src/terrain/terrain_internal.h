#ifndef QOR_TERRAIN_INTERNAL_H
#define QOR_TERRAIN_INTERNAL_H

// Small helpers shared by the terrain families.

#include <cmath>
#include <cstring>
#include <string>

#include "qor.h"
#include "qor_meta.h"

namespace qor_terrain {

// The name without its known extension, followed by ext (create_name).
inline std::string name_with(const char *name, const char *ext) {
  std::string buffer(std::strlen(name) + std::strlen(ext) + 1, '\0');
  create_name(buffer.data(), name, ext);
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// Earth-fixed vectors of the slope corrections.
struct Vec3 {
  double x = 0, y = 0, z = 0;
};
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline double dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 unit(Vec3 a) {
  const double n = std::sqrt(dot(a, a));
  return n > 0 ? Vec3{a.x / n, a.y / n, a.z / n} : a;
}

// How a radiometric slope correction applies to a band, by its name: phase
// and angle bands stay as they are, polarimetric matrix elements and
// decomposition powers take the factor itself, amplitudes are calibrated
// (or take its square root), values in decibels take 10 log10 of it added.
enum class BandKind { unchanged, power, amplitude, decibel };
BandKind band_kind(const std::string &name);
// The same by the band's name and the record's radiometry: a band whose
// name says nothing (a polarisation such as "HH") is what the radiometry
// says, a power (r_POWER, r_SIGMA, r_BETA, r_GAMMA), a value in decibels or
// an amplitude.
BandKind band_kind(const std::string &name, radiometry_t radiometry);

} // namespace qor_terrain

#endif // QOR_TERRAIN_INTERNAL_H
