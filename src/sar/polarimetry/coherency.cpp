// Coherency matrices of scattering matrices and of covariance (C3) and
// coherency (T3) products, held as the conjugate of <k k^H> in the Pauli
// basis k = (HH + VV, HH - VV, HV + VH).

#include "polarimetry_internal.h"

#include <cmath>

namespace qor_pol {

namespace {

// The nine bands of a C3 or T3 product as a Hermitian matrix M with
// M(i, j) = <k_i conj(k_j)>: diagonal 0, 5, 8; (1,2) from 1 + j 2,
// (1,3) from 3 + j 4, (2,3) from 6 + j 7.
struct Full {
  double m11, m22, m33;
  cdouble m12, m13, m23;
};

Full full_of(const float *v) {
  return Full{v[0], v[5], v[8], cdouble(v[1], v[2]), cdouble(v[3], v[4]), cdouble(v[6], v[7])};
}

// The held form (the conjugate) of a coherency matrix given as <k k^H>.
Hermitian3 held(double t11, double t22, double t33, cdouble t12, cdouble t13, cdouble t23) {
  Hermitian3 h;
  h.t11 = t11, h.t22 = t22, h.t33 = t33;
  h.t12 = std::conj(t12), h.t13 = std::conj(t13), h.t23 = std::conj(t23);
  return h;
}

} // namespace

Hermitian3 coherency_of(const S2 &s) {
  const cdouble hh(s.hh), hv(s.hv), vh(s.vh), vv(s.vv);
  const cdouble k1 = hh + vv, k2 = hh - vv, k3 = hv + vh;
  Hermitian3 t;
  t.t11 = 0.5 * std::norm(k1);
  t.t22 = 0.5 * std::norm(k2);
  t.t33 = 0.5 * std::norm(k3);
  t.t12 = 0.5 * std::conj(k1) * k2;
  t.t13 = 0.5 * std::conj(k1) * k3;
  t.t23 = 0.5 * std::conj(k2) * k3;
  return t;
}

Hermitian3 coherency_of_c3(const float *c) {
  // T = U C U^H, U = 1/sqrt2 [[1, 0, 1], [1, 0, -1], [0, sqrt2, 0]].
  const Full m = full_of(c);
  const double r13 = m.m13.real();
  const double s = 1.0 / std::sqrt(2.0);
  return held(0.5 * (m.m11 + m.m33 + 2.0 * r13), 0.5 * (m.m11 + m.m33 - 2.0 * r13), m.m22,
              cdouble(0.5 * (m.m11 - m.m33), -m.m13.imag()), s * (m.m12 + std::conj(m.m23)),
              s * (m.m12 - std::conj(m.m23)));
}

Hermitian3 coherency_of_t3(const float *t) {
  const Full m = full_of(t);
  return held(m.m11, m.m22, m.m33, m.m12, m.m13, m.m23);
}

Moments moments_of(const S2 &s) {
  const cdouble hh(s.hh), vv(s.vv);
  Moments m;
  m.hh = std::norm(hh);
  m.vv = std::norm(vv);
  m.hhvv = hh * std::conj(vv);
  m.hv = std::norm(cdouble(s.hv));
  return m;
}

Moments moments_of_c3(const float *c) {
  // k_L = (HH, sqrt2 HV, VV): C22 = 2 <|HV|^2>.
  const Full m = full_of(c);
  Moments o;
  o.hh = m.m11;
  o.vv = m.m33;
  o.hhvv = m.m13;
  o.hv = 0.5 * m.m22;
  return o;
}

Moments moments_of_t3(const float *t) {
  // C = U^H T U.
  const Full m = full_of(t);
  Moments o;
  o.hh = 0.5 * (m.m11 + m.m22) + m.m12.real();
  o.vv = 0.5 * (m.m11 + m.m22) - m.m12.real();
  o.hhvv = cdouble(0.5 * (m.m11 - m.m22), -m.m12.imag());
  o.hv = 0.5 * m.m33;
  return o;
}

} // namespace qor_pol
