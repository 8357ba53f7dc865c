#ifndef QOR_SAR_QUAD_POL_DATA_H
#define QOR_SAR_QUAD_POL_DATA_H

// The line reader of a quad-pol amplitude/phase product and the per-pixel
// rotation kernels of the Faraday correction.

#include "qor_meta.h"

#include <complex>
#include <vector>

namespace qor_sar {

using cfloat = std::complex<float>;

// The scattering matrix of one pixel.
struct Scattering {
  cfloat hh, hv, vh, vv;
};

// The product Z12 conj(Z21) of the circular-basis cross terms of a pixel,
// Z = C S C with C = [[1, i], [i, 1]]: Z12 = S12 - S21 + i (S11 + S22),
// Z21 = S21 - S12 + i (S11 + S22). A rotation by W (S = A S0 A with
// A = [[cos W, sin W], [-sin W, cos W]], S0 reciprocal) gives
// |S11 + S22|^2 exp(-4 i W): a pixel without an odd-bounce part (a pure
// dihedral, S11 = -S22) shows no rotation.
std::complex<double> faraday_cross(const Scattering &s);

// Rotation angle (radians) of a pixel: -1/4 arg(Z12 conj(Z21)).
float faraday_omega(const Scattering &s);

// T = R S R with R = [[cos g, -sin g], [sin g, cos g]].
Scattering rotate(const Scattering &s, float g);

} // namespace qor_sar

// The quad-pol line reader: the eight amplitude/phase bands found by name
// and every other band as a pass-through band.
struct QuadPolData {
  int line = -1;                                // line held in data
  std::vector<qor_sar::Scattering> data;        // per sample of the line
  FILE *image = nullptr;                        // the raster (not owned)
  const meta_parameters *meta = nullptr;        // its record (not owned)
  int bands[8] = {-1, -1, -1, -1, -1, -1, -1, -1}; // AMP-HH, PHASE-HH, ... PHASE-VV
  std::vector<int> passthrough;                 // the other bands, in band order
};

// Names of the eight bands of QuadPolData::bands, in order.
extern const char *const kQuadPolBands[8];

// A reader of the open raster; a missing quad-pol band ends the process.
QuadPolData *qpd_new(FILE *image, const meta_parameters *meta);
// Reads line `line` of the four channels.
void qpd_get_line(QuadPolData *qpd, int line);
void qpd_free(QuadPolData *qpd);
// The rotation angle (radians) of a pixel of the held line.
float get_omega(const QuadPolData *qpd, int line, int samp);

#endif // QOR_SAR_QUAD_POL_DATA_H
