// Single-precision complex numbers, 3-element complex vectors and complex
// matrices. Arithmetic is done in double and rounded to float.

#include "qor.h"

#include <cmath>

// Builds, combines and measures complex numbers passed by value, and manages matrices of them on
// the heap. The vector functions apply the scalar ones to each component. A matrix is a header, an
// array of row pointers and one block per row; the functions that create or multiply matrices
// return a new one, which the caller hands to complex_matrix_free.
complexFloat complex_new(float real, float imag) {
  return complexFloat{real, imag};
}

// The phase is in radians, as cos and sin expect: amplitude 2 and phase 0 give 2 + 0i.
complexFloat complex_new_polar(float amplitude, float phase) {
  double a = amplitude, p = phase;
  return complexFloat{static_cast<float>(a * std::cos(p)), static_cast<float>(a * std::sin(p))};
}

complexFloat complex_zero(void) {
  return complexFloat{0.0f, 0.0f};
}

complexFloat complex_add(complexFloat a, complexFloat b) {
  return complexFloat{static_cast<float>(double(a.real) + b.real),
                      static_cast<float>(double(a.imag) + b.imag)};
}

complexFloat complex_sub(complexFloat a, complexFloat b) {
  return complexFloat{static_cast<float>(double(a.real) - b.real),
                      static_cast<float>(double(a.imag) - b.imag)};
}

// (1 + 2i)(3 + 4i): real 3 - 8 = -5, imaginary 4 + 6 = 10.
complexFloat complex_mul(complexFloat a, complexFloat b) {
  double ar = a.real, ai = a.imag, br = b.real, bi = b.imag;
  return complexFloat{static_cast<float>(ar * br - ai * bi), static_cast<float>(ar * bi + ai * br)};
}

complexFloat complex_div(complexFloat a, complexFloat b) {
  double ar = a.real, ai = a.imag, br = b.real, bi = b.imag;
  // Multiplying by the conjugate of b makes the divisor real: (-5 + 10i) / (3 + 4i) has d = 25 and
  // gives 25/25 + 50/25 i = 1 + 2i. A zero b makes d zero, and no check stops the division.
  double d = br * br + bi * bi;
  return complexFloat{static_cast<float>((ar * br + ai * bi) / d),
                      static_cast<float>((ai * br - ar * bi) / d)};
}

complexFloat complex_scale(complexFloat a, float s) {
  return complexFloat{static_cast<float>(double(a.real) * s),
                      static_cast<float>(double(a.imag) * s)};
}

complexFloat complex_conj(complexFloat a) {
  return complexFloat{a.real, -a.imag};
}

float complex_amp(complexFloat a) {
  return static_cast<float>(std::hypot(double(a.real), double(a.imag)));
}

// Skips the square root: 3 + 4i gives 25, where complex_amp gives 5.
float complex_amp_sqr(complexFloat a) {
  double r = a.real, i = a.imag;
  return static_cast<float>(r * r + i * i);
}

// atan2 uses both signs to pick the quadrant, so the result runs from -pi to pi; -1 + 0i gives pi.
float complex_arg(complexFloat a) {
  return static_cast<float>(std::atan2(double(a.imag), double(a.real)));
}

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
  // Divides by the sum of the amplitudes, not by the Euclidean length: (3 + 4i, 0, 5) has the sum
  // 10 and becomes (0.3 + 0.4i, 0, 0.5).
  double sum = double(complex_amp(v.A)) + complex_amp(v.B) + complex_amp(v.C);
  auto divide = [sum](complexFloat c) {
    return complexFloat{static_cast<float>(c.real / sum), static_cast<float>(c.imag / sum)};
  };
  return complexVector{divide(v.A), divide(v.B), divide(v.C)};
}

complexMatrix *complex_matrix_new(int rows, int columns) {
  auto *m = static_cast<complexMatrix *>(MALLOC(sizeof(complexMatrix)));
  m->rows = rows;
  m->columns = columns;
  // At least one element is requested, so a matrix without rows or columns never asks for a
  // zero-sized block.
  m->coeff = static_cast<complexFloat **>(CALLOC(rows > 0 ? rows : 1, sizeof(complexFloat *)));
  for (int i = 0; i < rows; ++i)
    m->coeff[i] =
        static_cast<complexFloat *>(CALLOC(columns > 0 ? columns : 1, sizeof(complexFloat)));
  return m;
}

complexMatrix *complex_matrix_new22(complexFloat a, complexFloat b, complexFloat c,
                                    complexFloat d) {
  complexMatrix *m = complex_matrix_new(2, 2);
  m->coeff[0][0] = a;
  m->coeff[0][1] = b;
  m->coeff[1][0] = c;
  m->coeff[1][1] = d;
  return m;
}

// Row and column count from 0 and must lie inside the matrix; neither is checked.
void complex_matrix_set(complexMatrix *m, int row, int column, complexFloat value) {
  m->coeff[row][column] = value;
}

complexFloat complex_matrix_get(const complexMatrix *m, int row, int column) {
  return m->coeff[row][column];
}

void complex_matrix_scale(complexMatrix *m, float s) {
  for (int i = 0; i < m->rows; ++i)
    for (int j = 0; j < m->columns; ++j)
      m->coeff[i][j] = complex_scale(m->coeff[i][j], s);
}

// A 2x3 matrix times a 3x4 one gives a new 2x4 matrix; both operands stay unchanged.
complexMatrix *complex_matrix_mul(const complexMatrix *a, const complexMatrix *b) {
  // The inner loop uses k both as a column of a and as a row of b, so the two counts must agree.
  if (a->columns != b->rows)
    qorPrintError("complex_matrix_mul: Mismatched matrices.\n");
  complexMatrix *r = complex_matrix_new(a->rows, b->columns);
  for (int i = 0; i < a->rows; ++i) {
    for (int j = 0; j < b->columns; ++j) {
      // Summed in double and rounded once per element, so rounding errors do not build up over k.
      double re = 0.0, im = 0.0;
      for (int k = 0; k < a->columns; ++k) {
        double ar = a->coeff[i][k].real, ai = a->coeff[i][k].imag;
        double br = b->coeff[k][j].real, bi = b->coeff[k][j].imag;
        re += ar * br - ai * bi;
        im += ar * bi + ai * br;
      }
      r->coeff[i][j] = complexFloat{static_cast<float>(re), static_cast<float>(im)};
    }
  }
  return r;
}

complexMatrix *complex_matrix_mul3(const complexMatrix *a, const complexMatrix *b,
                                   const complexMatrix *c) {
  complexMatrix *ab = complex_matrix_mul(a, b);
  complexMatrix *abc = complex_matrix_mul(ab, c);
  // The intermediate product belongs to this function; the caller gets only the final one.
  complex_matrix_free(ab);
  return abc;
}

void complex_matrix_free(complexMatrix *m) {
  if (!m)
    return;
  // The rows go first, because their pointers are read from the array freed next.
  for (int i = 0; i < m->rows; ++i)
    std::free(m->coeff[i]);
  std::free(m->coeff);
  std::free(m);
}
