// The Freeman-Durden three-component decomposition: the volume part
// (randomly oriented dipoles) is taken out of the second-order moments
// first, the rest is solved as one surface and one double-bounce scatterer,
// the dominant one chosen by the sign of Re <HH conj(VV)>.

#include "polarimetry_internal.h"

#include "calibrate.h"

#include <cmath>

namespace qor_pol {

namespace {

bool no_data(double v) {
  return std::fabs(v - 0.0001) <= 1e-9;
}

} // namespace

float power_decibels(double power) {
  return std::isfinite(power) && power > 0.0 ? static_cast<float>(10.0 * std::log10(power))
                                             : QOR_DB_NO_DATA;
}

std::array<float, 3> freeman_durden(const Moments &m) {
  if ((no_data(m.hh) && no_data(m.vv) && no_data(m.hv)) ||
      (m.hh == 0.0 && m.vv == 0.0 && m.hv == 0.0))
    return {QOR_DB_NO_DATA, QOR_DB_NO_DATA, QOR_DB_NO_DATA};
  // Volume: <|HH|^2> = <|VV|^2> = fv, <HH conj(VV)> = fv/3, <|HV|^2> = fv/3.
  const double fv = 3.0 * m.hv;
  const double a = m.hh - fv, b = m.vv - fv;
  const cdouble c = m.hhvv - fv / 3.0;
  const double r = c.real(), i = c.imag();
  double fs, fd;
  cdouble alpha, beta;
  if (r > 0) {
    // Surface dominant: alpha = -1.
    const double s = a + b + 2 * r, q = 2 * r * b + b * b + r * r + i * i;
    fd = (a * b - r * r - i * i) / s;
    fs = q / s;
    beta = cdouble((b * b + a * r + a * b + 3 * b * r + 2 * r * r) / q - 1.0, i * s / q);
    alpha = -1.0;
  } else {
    // Double bounce dominant: beta = 1.
    const double s = a + b - 2 * r, q = i * i + r * r + b * b - 2 * r * b;
    fs = (a * b - r * r - i * i) / s;
    fd = q / s;
    alpha = cdouble((3 * b * r + a * r - b * b - a * b - 2 * r * r) / q + 1.0, i * s / q);
    beta = 1.0;
  }
  const double ps = (std::norm(beta) + 1.0) * fs, pd = (std::norm(alpha) + 1.0) * fd,
               pv = 8.0 * m.hv;
  return {power_decibels(ps), power_decibels(pd), power_decibels(pv)};
}

} // namespace qor_pol
