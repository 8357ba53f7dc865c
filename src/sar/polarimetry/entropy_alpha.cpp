// Entropy, anisotropy and mean alpha angle of a coherency matrix from its
// eigen-decomposition (the shared eigen helper of the Cloude-Pottier
// products and the feasible-region boundary).

#include "polarimetry_internal.h"

#include <gsl/gsl_complex_math.h>

#include <algorithm>
#include <cmath>

namespace qor_pol {

namespace {

constexpr double kLn3 = 1.0986122886681098;
constexpr double kDegrees = 57.29577951308232;

double clamp01(double v) {
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

} // namespace

EigenSummary summarise_eigen(const double lambda_in[3], const double first_component[3]) {
  // Largest first; eigenvalues that are rounding noise (or negative) are 0.
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int x, int y) { return lambda_in[x] > lambda_in[y]; });
  double lambda[3], e1[3];
  const double trace = lambda_in[0] + lambda_in[1] + lambda_in[2];
  for (int k = 0; k < 3; ++k) {
    const double l = lambda_in[order[k]];
    lambda[k] = l < 1e-9 * trace ? 0.0 : l;
    e1[k] = std::min(std::fabs(first_component[order[k]]), 1.0);
  }
  EigenSummary out;
  const double sum = lambda[0] + lambda[1] + lambda[2];
  if (!(sum > 0.0) || !std::isfinite(sum))
    return out;
  for (int k = 0; k < 3; ++k) {
    const double p = lambda[k] / sum;
    // A zero probability adds nothing (p log p -> 0).
    if (p > 0.0)
      out.entropy -= p * std::log(p) / kLn3;
    out.alpha += p * std::acos(e1[k]);
  }
  out.alpha *= kDegrees;
  const double minor = lambda[1] + lambda[2];
  out.anisotropy = minor > 0.0 ? (lambda[1] - lambda[2]) / minor : 0.0;
  if (!std::isfinite(out.alpha))
    out.alpha = 0.0;
  return out;
}

CoherencyEigen::CoherencyEigen()
    : m_(gsl_matrix_complex_alloc(3, 3)), eval_(gsl_vector_alloc(3)),
      evec_(gsl_matrix_complex_alloc(3, 3)), work_(gsl_eigen_hermv_alloc(3)) {}

CoherencyEigen::~CoherencyEigen() {
  gsl_eigen_hermv_free(work_);
  gsl_matrix_complex_free(evec_);
  gsl_vector_free(eval_);
  gsl_matrix_complex_free(m_);
}

EntropyAlpha CoherencyEigen::analyse(const Hermitian3 &t) {
  const auto set = [&](int i, int j, cdouble v) {
    gsl_matrix_complex_set(m_, i, j, gsl_complex_rect(v.real(), v.imag()));
  };
  set(0, 0, t.t11), set(1, 1, t.t22), set(2, 2, t.t33);
  set(0, 1, t.t12), set(0, 2, t.t13), set(1, 2, t.t23);
  set(1, 0, std::conj(t.t12)), set(2, 0, std::conj(t.t13)), set(2, 1, std::conj(t.t23));
  EntropyAlpha out;
  if (!std::isfinite(t.t11 + t.t22 + t.t33) || gsl_eigen_hermv(m_, eval_, evec_, work_) != 0)
    return out;
  double lambda[3], first[3];
  for (int k = 0; k < 3; ++k) {
    lambda[k] = gsl_vector_get(eval_, k);
    first[k] = gsl_complex_abs(gsl_matrix_complex_get(evec_, 0, k));
  }
  const EigenSummary s = summarise_eigen(lambda, first);
  out.entropy = static_cast<float>(clamp01(s.entropy));
  out.anisotropy = static_cast<float>(clamp01(s.anisotropy));
  out.alpha = static_cast<float>(s.alpha);
  return out;
}

} // namespace qor_pol
