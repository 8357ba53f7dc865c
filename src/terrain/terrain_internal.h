#ifndef QOR_TERRAIN_INTERNAL_H
#define QOR_TERRAIN_INTERNAL_H

// Small helpers shared by the terrain families.

#include <cmath>
#include <cstring>
#include <string>

#include "qor.h"
#include "qor_meta.h"
#include "terrain_mask.h"

namespace qor_terrain {

// The name without its known extension, followed by ext (create_name).
inline std::string name_with(const char *name, const char *ext) {
  std::string buffer(std::strlen(name) + std::strlen(ext) + 1, '\0');
  create_name(buffer.data(), name, ext);
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// A DEM hole: a void (a height below the hole cutoff, such as -32767) or no
// number. It is no height and is never blended with heights.
inline bool dem_hole(float h) {
  return h < QOR_DEM_HOLE_CUTOFF || !std::isfinite(h);
}

// Heights for the holes of a linear interpolation between p[0] (at 0) and
// p[1] (at 1), from the heights alone, so that an interpolation next to a
// void reads no void: a hole takes the line through the other sample and
// the one beyond it (at -1 or 2, `at`, a hole when it has no height), else
// the other sample's height. False when both are holes.
template <class At> bool fill_line_holes(float p[2], At at) {
  const bool h0 = dem_hole(p[0]), h1 = dem_hole(p[1]);
  if (h0 && h1)
    return false;
  if (h0 || h1) {
    const int k = h0 ? 0 : 1, other = 1 - k;
    const float beyond = at(k == 0 ? 2 : -1);
    p[k] = dem_hole(beyond) ? p[other] : 2.0f * p[other] - beyond;
  }
  return true;
}

// Heights for the holes of a bilinear interpolation between p[0] at (0, 0),
// p[1] at (1, 0), p[2] at (0, 1) and p[3] at (1, 1), from the heights alone
// (`at`(x, y) gives those around, x and y from -1 to 2, a hole where there
// is none): a hole takes the plane through the three other corners, else
// the lines through its row and its column (each the other corner and the
// one beyond it), else the mean of its neighbours along the edges, else the
// opposite corner. A plane keeps its heights next to a void. False when all
// four are holes.
template <class At> bool fill_stencil_holes(float p[4], At at) {
  bool hole[4], any = false, all = true;
  for (int k = 0; k < 4; ++k) {
    hole[k] = dem_hole(p[k]);
    any = any || hole[k];
    all = all && hole[k];
  }
  if (!any)
    return true;
  if (all)
    return false;
  const float q[4] = {p[0], p[1], p[2], p[3]};
  for (int k = 0; k < 4; ++k) {
    if (!hole[k])
      continue;
    const int kx = k & 1, ky = k >> 1;
    const int row = k ^ 1, col = k ^ 2, opp = k ^ 3; // neighbours along x, along y; opposite
    if (!hole[row] && !hole[col] && !hole[opp]) {
      p[k] = q[row] + q[col] - q[opp];
      continue;
    }
    double sum = 0;
    int n = 0;
    if (!hole[row]) {
      const float beyond = at(kx == 0 ? 2 : -1, ky);
      if (!dem_hole(beyond)) {
        sum += 2.0 * q[row] - beyond;
        ++n;
      }
    }
    if (!hole[col]) {
      const float beyond = at(kx, ky == 0 ? 2 : -1);
      if (!dem_hole(beyond)) {
        sum += 2.0 * q[col] - beyond;
        ++n;
      }
    }
    if (n == 0) {
      for (const int e : {row, col})
        if (!hole[e]) {
          sum += q[e];
          ++n;
        }
    }
    p[k] = n > 0 ? static_cast<float>(sum / n) : q[opp];
  }
  return true;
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
inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator*(double k, Vec3 a) {
  return {k * a.x, k * a.y, k * a.z};
}

// A pixel of the terrain surface: its Earth-fixed position at its height
// (at height 0 on a hole), its vertical (the ellipsoid normal), its height
// and whether it has one.
struct SurfacePoint {
  Vec3 pos, up;
  double h = 0;
  bool valid = false;
};

// The difference a - b of the surface across a pixel p between its two
// neighbours, for the terrain normal at p. Where one neighbour is a hole the
// difference is one-sided: twice the rise from p to the other neighbour,
// along p's vertical, over the level surface through p (both neighbours
// moved along their verticals to p's height), so that the Earth's curvature
// still reads as no slope. False when both neighbours are holes.
inline bool surface_difference(const SurfacePoint &a, const SurfacePoint &p, const SurfacePoint &b,
                               Vec3 *d) {
  if (a.valid && b.valid) {
    *d = a.pos - b.pos;
    return true;
  }
  if (!a.valid && !b.valid)
    return false;
  auto level = [&](const SurfacePoint &q) { return q.pos + (p.h - (q.valid ? q.h : 0.0)) * q.up; };
  const double rise = a.valid ? 2.0 * (a.h - p.h) : 2.0 * (p.h - b.h);
  *d = level(a) - level(b) + rise * p.up;
  return true;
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
