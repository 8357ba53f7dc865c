// Quadratic least-squares fit used by the range Doppler refits.

#include "range_internal.h"

#include <gsl/gsl_multifit.h>

namespace qor_range {

// Solves for k0, k1 and k2 by giving GSL a design matrix with rows 1, x, x^2 and a weight of 1 per
// point. The size of x sets the number of rows, so y must hold at least as many entries. GSL
// objects are allocated per call and freed before returning.
void fit_quadratic(const std::vector<double> &x, const std::vector<double> &y, double k[3]) {
  const size_t n = x.size();
  gsl_matrix *X = gsl_matrix_alloc(n, 3);
  gsl_vector *Y = gsl_vector_alloc(n);
  gsl_vector *w = gsl_vector_alloc(n);
  gsl_vector *c = gsl_vector_alloc(3);
  gsl_matrix *cov = gsl_matrix_alloc(3, 3);
  for (size_t i = 0; i < n; ++i) {
    gsl_matrix_set(X, i, 0, 1.0);
    gsl_matrix_set(X, i, 1, x[i]);
    gsl_matrix_set(X, i, 2, x[i] * x[i]);
    gsl_vector_set(Y, i, y[i]);
    gsl_vector_set(w, i, 1.0);
  }
  gsl_multifit_linear_workspace *work = gsl_multifit_linear_alloc(n, 3);
  double chisq = 0.0;
  gsl_multifit_wlinear(X, w, Y, c, cov, &chisq, work);
  for (int i = 0; i < 3; ++i)
    k[i] = gsl_vector_get(c, i);
  gsl_multifit_linear_free(work);
  gsl_matrix_free(X);
  gsl_vector_free(Y);
  gsl_vector_free(w);
  gsl_vector_free(c);
  gsl_matrix_free(cov);
}

} // namespace qor_range
