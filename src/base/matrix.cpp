// Matrices of doubles and a Gauss-Jordan solver for augmented systems.

#include "qor.h"

#include <cmath>
#include <cstdlib>

namespace {

// Provides heap-allocated matrices of doubles, with row operations from which the solver builds
// its elimination. Each row is a separate allocation reached through a pointer array, which lets
// rows change places without copying numbers. The solver works in place and leaves the solutions
// in the columns to the right of the square part.
constexpr double kPivotFloor = 1e-11;

} // namespace

matrix *matrix_alloc(int rows, int columns) {
  auto *m = static_cast<matrix *>(MALLOC(sizeof(matrix)));
  m->rows = rows;
  m->columns = columns;
  // Zero or negative counts still request one element, so no allocation has size zero.
  m->coeff = static_cast<double **>(CALLOC(rows > 0 ? rows : 1, sizeof(double *)));
  for (int i = 0; i < rows; ++i)
    m->coeff[i] = static_cast<double *>(CALLOC(columns > 0 ? columns : 1, sizeof(double)));
  return m;
}

matrix *matrix_dup(const matrix *m) {
  matrix *d = matrix_alloc(m->rows, m->columns);
  for (int i = 0; i < m->rows; ++i)
    for (int j = 0; j < m->columns; ++j)
      d->coeff[i][j] = m->coeff[i][j];
  return d;
}

void matrix_free(matrix *m) {
  if (!m)
    return;
  for (int i = 0; i < m->rows; ++i)
    std::free(m->coeff[i]);
  std::free(m->coeff);
  std::free(m);
}

// The result must be a matrix other than a and b, since its elements are written while both are
// still being read. A 2x3 by 3x4 product needs a 2x4 result.
void matrix_mult(matrix *result, const matrix *a, const matrix *b) {
  if (b->rows != a->columns)
    qorPrintError("matrix_multiply(): incompatible matrices.\n");
  if (result->rows != a->rows || result->columns != b->columns)
    qorPrintError("matrix_multiply(): result matrix has wrong size.\n");
  for (int i = 0; i < a->rows; ++i) {
    for (int j = 0; j < b->columns; ++j) {
      double sum = 0.0;
      for (int k = 0; k < a->columns; ++k)
        sum += a->coeff[i][k] * b->coeff[k][j];
      result->coeff[i][j] = sum;
    }
  }
}

void matrix_print(const matrix *m, const char *title, FILE *stream) {
  std::fprintf(stream, "%s (%d rows/%d columns)\n", title ? title : "", m->rows, m->columns);
  for (int i = 0; i < m->rows; ++i) {
    for (int j = 0; j < m->columns; ++j)
      std::fprintf(stream, "%f\t", m->coeff[i][j]);
    std::fprintf(stream, "\n");
  }
}

void matrix_rowSwap(matrix *m, int i, int j) {
  double *t = m->coeff[i];
  m->coeff[i] = m->coeff[j];
  m->coeff[j] = t;
}

void matrix_rowScale(matrix *m, int row, double s) {
  for (int j = 0; j < m->columns; ++j)
    m->coeff[row][j] *= s;
}

void matrix_rowAddScale(matrix *m, int dest, double s, int src) {
  for (int j = 0; j < m->columns; ++j)
    m->coeff[dest][j] += s * m->coeff[src][j];
}

// Rows [2 1 | 3] and [1 1 | 2] become [1 0 | 1] and [0 1 | 1], so both unknowns are 1.
void matrix_solve(matrix *m) {
  const int n = m->rows;
  if (n >= m->columns)
    printErr("   ERROR: Matrix passed to matrix_solve doesn't have enough columns!\n");
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    // Takes the first usable row at or below c, not the largest value. The negated comparison also
    // rejects NaN.
    while (pivot < n && !(std::fabs(m->coeff[pivot][c]) >= kPivotFloor))
      ++pivot;
    if (pivot == n) {
      std::snprintf(errbuf, sizeof errbuf,
                    "   ERROR: Matrix passed to matrix_solve is singular--\n"
                    "   Cannot find a pivot for column %d!\n",
                    c);
      printErr(errbuf);
    }
    matrix_rowSwap(m, pivot, c);
    matrix_rowScale(m, c, 1.0 / m->coeff[c][c]);
    // The factor is passed by value, so it stays fixed while the row operation clears the element
    // it came from.
    for (int j = 0; j < n; ++j)
      if (j != c)
        matrix_rowAddScale(m, j, -m->coeff[j][c], c);
  }
}
