// Single-precision complex numbers, 3-element complex vectors and complex
// matrices. Arithmetic is done in double and rounded to float.

#include "qor.h"

#include <cmath>

complexFloat complex_new(float real, float imag) { return complexFloat{real, imag}; }

complexFloat complex_new_polar(float amplitude, float phase) {
  double a = amplitude, p = phase;
  return complexFloat{static_cast<float>(a * std::cos(p)), static_cast<float>(a * std::sin(p))};
}

complexFloat complex_zero(void) { return complexFloat{0.0f, 0.0f}; }

complexFloat complex_add(complexFloat a, complexFloat b) {
  return complexFloat{static_cast<float>(double(a.real) + b.real),
                      static_cast<float>(double(a.imag) + b.imag)};
}

complexFloat complex_sub(complexFloat a, complexFloat b) {
  return complexFloat{static_cast<float>(double(a.real) - b.real),
                      static_cast<float>(double(a.imag) - b.imag)};
}

complexFloat complex_mul(complexFloat a, complexFloat b) {
  double ar = a.real, ai = a.imag, br = b.real, bi = b.imag;
  return complexFloat{static_cast<float>(ar * br - ai * bi), static_cast<float>(ar * bi + ai * br)};
}

complexFloat complex_div(complexFloat a, complexFloat b) {
  double ar = a.real, ai = a.imag, br = b.real, bi = b.imag;
  double d = br * br + bi * bi;
  return complexFloat{static_cast<float>((ar * br + ai * bi) / d),
                      static_cast<float>((ai * br - ar * bi) / d)};
}

complexFloat complex_scale(complexFloat a, float s) {
  return complexFloat{static_cast<float>(double(a.real) * s), static_cast<float>(double(a.imag) * s)};
}

complexFloat complex_conj(complexFloat a) { return complexFloat{a.real, -a.imag}; }

float complex_amp(complexFloat a) { return static_cast<float>(std::hypot(double(a.real), double(a.imag))); }

float complex_amp_sqr(complexFloat a) {
  double r = a.real, i = a.imag;
  return static_cast<float>(r * r + i * i);
}

float complex_arg(complexFloat a) { return static_cast<float>(std::atan2(double(a.imag), double(a.real))); }

complexVector complex_vector_new(complexFloat a, complexFloat b, complexFloat c) {
  return complexVector{a, b, c};
}

complexVector complex_vector_conj(complexVector v) {
  return complexVector{complex_conj(v.A), complex_conj(v.B), complex_conj(v.C)};
}

complexVector complex_vector_zero(void) {
  return complexVector{complex_zero(), complex_zero(), complex_zero()};
}

complexVector complex_vector_normalize(complexVector v) {
  double sum = double(complex_amp(v.A)) + complex_amp(v.B) + complex_amp(v.C);
  auto divide = [sum](complexFloat c) {
    return complexFloat{static_cast<float>(c.real / sum), static_cast<float>(c.imag / sum)};
  };
  return complexVector{divide(v.A), divide(v.B), divide(v.C)};
}
