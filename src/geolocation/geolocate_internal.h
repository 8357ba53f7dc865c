#ifndef QOR_GEOLOCATE_INTERNAL_H
#define QOR_GEOLOCATE_INTERNAL_H

// Helpers shared by the projection dispatch, the local image geometries and
// the SAR geolocation.

#include <algorithm>
#include <cmath>

namespace qor_geo {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kD2R = 0.017453292519943295;
inline constexpr double kR2D = 57.29577951308232;
inline constexpr double kWgs84Major = 6378137.0;
inline constexpr double kWgs84Minor = 6356752.314;

// acos/asin of a value that rounding may have pushed just outside [-1, 1].
inline double safe_acos(double c) {
  return std::acos(std::clamp(c, -1.0, 1.0));
}
inline double safe_asin(double s) {
  return std::asin(std::clamp(s, -1.0, 1.0));
}

// A scaling factor fit to divide by: the value itself when it is a finite
// non-zero number, else 1.
inline double usable_scaling(double scaling) {
  return (std::isfinite(scaling) && scaling != 0.0) ? scaling : 1.0;
}

// Rotations of a vector about the z and y axes by an angle in degrees.
void rotate_z(vector *v, double degrees);
void rotate_y(vector *v, double degrees);

// Forward ScanSAR along-track/cross-track frame: latitude and longitude in
// radians to map coordinates (metres).
void scansar_forward(const meta_projection *proj, char look_dir, double lat, double lon, double *x,
                     double *y);

} // namespace qor_geo

#endif // QOR_GEOLOCATE_INTERNAL_H
