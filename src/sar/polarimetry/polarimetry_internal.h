#ifndef QOR_SAR_POLARIMETRY_INTERNAL_H
#define QOR_SAR_POLARIMETRY_INTERNAL_H

// The kernels of the decompositions (per pixel, no files), the shared eigen
// helper, and the population histograms and class map that the driver fills
// and writes.

#include "polarimetry.h"

#include <array>
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

namespace qor_pol {

using cdouble = std::complex<double>;
using cfloat = std::complex<float>;

// The scattering matrix of one pixel.
struct S2 {
  cfloat hh, hv, vh, vv;
};

// A Hermitian 3 x 3 matrix by its upper triangle. The coherency matrix of
// a scattering vector k = (HH + VV, HH - VV, HV + VH) is held as
// T(i, j) = 1/2 conj(k_i) k_j, the conjugate of <k k^H>: the eigenvalues
// and the moduli of the eigenvectors' components, from which entropy,
// anisotropy and alpha come, are the same.
struct Hermitian3 {
  double t11 = 0, t22 = 0, t33 = 0;
  cdouble t12, t13, t23;

  Hermitian3 &operator+=(const Hermitian3 &o) {
    t11 += o.t11, t22 += o.t22, t33 += o.t33;
    t12 += o.t12, t13 += o.t13, t23 += o.t23;
    return *this;
  }
  Hermitian3 &operator-=(const Hermitian3 &o) {
    t11 -= o.t11, t22 -= o.t22, t33 -= o.t33;
    t12 -= o.t12, t13 -= o.t13, t23 -= o.t23;
    return *this;
  }
  Hermitian3 &operator*=(double s) {
    t11 *= s, t22 *= s, t33 *= s;
    t12 *= s, t13 *= s, t23 *= s;
    return *this;
  }
};

// The coherency matrix of one scattering matrix.
Hermitian3 coherency_of(const S2 &s);
// The coherency matrix (held as above) of a covariance matrix
// C = <k_L k_L^H>, k_L = (HH, sqrt2 HV, VV), given by its nine bands
// C11, C12_real, C12_imag, C13_real, C13_imag, C22, C23_real, C23_imag, C33:
// T = U C U^H in the Pauli basis.
Hermitian3 coherency_of_c3(const float *c);
// The coherency matrix (held as above) of a T3 product's nine bands
// T11, T12_real, T12_imag, T13_real, T13_imag, T22, T23_real, T23_imag, T33.
Hermitian3 coherency_of_t3(const float *t);

// The second-order moments of the scattering matrix that Freeman-Durden
// reads: <|HH|^2>, <|VV|^2>, <HH conj(VV)> and <|HV|^2>.
struct Moments {
  double hh = 0, vv = 0;
  cdouble hhvv;
  double hv = 0;
  Moments &operator+=(const Moments &o) {
    hh += o.hh, vv += o.vv, hhvv += o.hhvv, hv += o.hv;
    return *this;
  }
};
Moments moments_of(const S2 &s);
Moments moments_of_c3(const float *c);
Moments moments_of_t3(const float *t);

// A power in decibels, 10 log10 P. No power (P not above 0, or not a number)
// has no decibel value: it is the no-data value of the products in decibels,
// QOR_DB_NO_DATA (-40).
float power_decibels(double power);

// The Freeman-Durden powers Ps, Pd, Pv in decibels (power_decibels: a
// component that the model leaves without power is the no-data value); all
// three the no-data value for the no-data moments (|HH|^2, |VV|^2 and
// |HV|^2 all 0, or all 0.0001: the -40 dB of a calibrated no-data pixel).
std::array<float, 3> freeman_durden(const Moments &m);

struct EntropyAlpha {
  float entropy = 0, anisotropy = 0, alpha = 0; // alpha in degrees
};

// Entropy, anisotropy and alpha of a positive semi-definite coherency
// matrix (its eigen-decomposition by Jacobi rotations).
EntropyAlpha analyse_coherency(const Hermitian3 &t);

// Entropy and mean alpha from eigenvalues and the moduli of the first
// components of their eigenvectors: eigenvalues below 1e-9 of the trace
// count as 0, and so do their entropy terms. Anisotropy from the second and
// third largest. Shared by the per-pixel analysis and the boundary.
struct EigenSummary {
  double entropy = 0, anisotropy = 0, alpha = 0; // alpha in degrees
};
EigenSummary summarise_eigen(const double lambda[3], const double first_component[3]);

// ---- histograms and class map -----------------------------------------------------

constexpr int kBins = 512;

// Bins of a value: entropy and anisotropy 512 x, alpha 511 - 512 alpha/90,
// each to the nearest integer (ties to even) and clamped to 0 .. 511.
int entropy_bin(double entropy);
int anisotropy_bin(double anisotropy);
int alpha_bin(double alpha);

// The population counts of one run as the three marginals of the
// (entropy, alpha, anisotropy) cube.
struct Histograms {
  std::vector<uint32_t> entropy_alpha;      // [alpha bin][entropy bin]
  std::vector<uint32_t> alpha_anisotropy;   // [alpha bin][anisotropy bin]
  std::vector<uint32_t> anisotropy_entropy; // [anisotropy bin][entropy bin]

  Histograms();
  void add(const EntropyAlpha &v);
};

// Writes the histogram image of `kind` (0 entropy/alpha, 1 alpha/anisotropy,
// 2 anisotropy/entropy) under base + its suffix.
void dump_hist(const Histograms &h, const char *base, int kind);
// Writes the 1024 x 1024 combined histogram under base + "_combined_hist".
void dump_combined_hist(const Histograms &h, const char *base);
// Draws the class map of the entropy/alpha plane and writes it under
// base + "_class_map" (512 columns, 1024 with 16 classes).
void do_class_map(const Histograms &h, const classifier *c, bool sixteen, const char *base);
// Writes the class map drawn last: base + "_class_map", 512 lines of 512
// bytes (1024 with 16 classes).
void dump_class_map(const char *base, bool sixteen);

// The bins (line, column of the left half) that the share directory's
// feasible-region boundary ("classifications/ea_boundary.txt") marks on the
// class map; false when there is no boundary file.
bool read_boundary_bins(std::vector<std::pair<int, int>> &bins);

// The class of (entropy, anisotropy, alpha), 0 for none, without counting or
// reporting a miss.
int class_of(const classifier *c, double entropy, double anisotropy, double alpha);

} // namespace qor_pol

#endif // QOR_SAR_POLARIMETRY_INTERNAL_H
