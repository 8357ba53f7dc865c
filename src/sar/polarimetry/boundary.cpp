// The boundary of the feasible region of the entropy/alpha plane: the
// curves of the coherency matrices diag(1, m, m) (lower edge, from a single
// surface scatterer to random noise), diag(0, 1, m) (upper edge at alpha 90
// degrees up to entropy log3 2) and diag(m, 1, 1) (upper edge from there to
// random noise), m from 0 to 1.

#include "polarimetry_internal.h"
#include "sar_files.h"

#include "qor.h"

#include <gsl/gsl_eigen.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

void calc_entropy_alpha(const gsl_matrix *T, double *entropy, double *alpha) {
  gsl_matrix *m = gsl_matrix_alloc(3, 3);
  gsl_matrix_memcpy(m, T);
  gsl_vector *eval = gsl_vector_alloc(3);
  gsl_matrix *evec = gsl_matrix_alloc(3, 3);
  gsl_eigen_symmv_workspace *work = gsl_eigen_symmv_alloc(3);
  gsl_eigen_symmv(m, eval, evec, work);
  gsl_eigen_symmv_sort(eval, evec, GSL_EIGEN_SORT_ABS_ASC);
  double lambda[3], first[3];
  for (int k = 0; k < 3; ++k) {
    lambda[k] = gsl_vector_get(eval, k);
    first[k] = gsl_matrix_get(evec, 0, k);
  }
  const qor_pol::EigenSummary s = qor_pol::summarise_eigen(lambda, first);
  *entropy = s.entropy;
  *alpha = s.alpha;
  gsl_eigen_symmv_free(work);
  gsl_matrix_free(evec);
  gsl_vector_free(eval);
  gsl_matrix_free(m);
}

namespace {

std::string fixed6(double v) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
  return std::string(buffer, r.ptr);
}

} // namespace

void make_entropy_alpha_boundary(const char *file, int num_points) {
  if (num_points < 6)
    qorPrintError("The entropy/alpha boundary needs at least 6 points (%d asked for).\n",
                  num_points);
  int numtop = num_points / 2, numbot = num_points / 4;
  while (numtop + 2 * numbot < num_points)
    ++numbot;
  while (numtop + 2 * numbot > num_points)
    --numtop;

  const std::string part = std::string(file) + ".part";
  FILE *fp = FOPEN(part.c_str(), "w");
  std::string text =
      "Entropy/Alpha Feasible Region Boundary\nFile Size: " + std::to_string(num_points) +
      "\n\nEntropy,Alpha\n";
  gsl_matrix *t = gsl_matrix_calloc(3, 3);
  int done = 0;
  const auto point = [&](double d0, double d1, double d2) {
    gsl_matrix_set_zero(t);
    gsl_matrix_set(t, 0, 0, d0);
    gsl_matrix_set(t, 1, 1, d1);
    gsl_matrix_set(t, 2, 2, d2);
    double h = 0, a = 0;
    calc_entropy_alpha(t, &h, &a);
    text += fixed6(h) + "," + fixed6(a) + "\n";
    qorPercentMeter(static_cast<double>(++done) / num_points);
  };
  for (int k = 0; k < numtop; ++k) {
    const double m = static_cast<double>(k) / (numtop - 1);
    point(1, m, m);
  }
  for (int k = 0; k < numbot; ++k) {
    const double m = static_cast<double>(k) / (numbot - 1);
    point(0, 1, m);
  }
  for (int k = 0; k < numbot; ++k) {
    const double m = static_cast<double>(k) / (numbot - 1);
    point(m, 1, 1);
  }
  gsl_matrix_free(t);
  std::fwrite(text.data(), 1, text.size(), fp);
  // A short write leaves the stream's error flag set.
  qor_sar::fail_commit(commit_temp_file(fp, part, file), part.c_str(), file);
}
