// Entropy, anisotropy and mean alpha angle of a coherency matrix from its
// eigen-decomposition (the shared eigen helper of the Cloude-Pottier
// products and the feasible-region boundary).

#include "polarimetry_internal.h"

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

namespace {

// Complex numbers in plain arithmetic: the rotations below run for every
// pixel, and the library's complex product checks for infinities.
struct Cx {
  double re, im;
};
inline Cx mul(Cx a, Cx b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Cx scale(Cx a, double s) {
  return {a.re * s, a.im * s};
}
inline Cx add(Cx a, Cx b) {
  return {a.re + b.re, a.im + b.im};
}
inline Cx sub(Cx a, Cx b) {
  return {a.re - b.re, a.im - b.im};
}
inline double norm2(Cx a) {
  return a.re * a.re + a.im * a.im;
}

// Eigenvalues (the diagonal of a) and eigenvectors (the columns of v) of a
// Hermitian 3 x 3 matrix by cyclic complex Jacobi rotations: each rotation
// turns the element (p, q) real by a phase and zeroes it with a real
// rotation.
void jacobi(Cx a[3][3], Cx v[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      v[i][j] = {i == j ? 1.0 : 0.0, 0.0};
  constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = norm2(a[0][1]) + norm2(a[0][2]) + norm2(a[1][2]);
    const double diag = a[0][0].re * a[0][0].re + a[1][1].re * a[1][1].re + a[2][2].re * a[2][2].re;
    if (off <= 1e-32 * (diag + off))
      return;
    for (const auto &pq : kPairs) {
      const int p = pq[0], q = pq[1];
      const double m2 = norm2(a[p][q]);
      if (m2 == 0.0)
        continue;
      const double m = std::sqrt(m2);
      const Cx e = scale(a[p][q], 1.0 / m); // the element's phase
      const Cx ce = {e.re, -e.im};
      const double theta = (a[q][q].re - a[p][p].re) / (2.0 * m);
      const double t =
          (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
      const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
      // U: U_pp = c, U_pq = s, U_qp = -s conj(e), U_qq = c conj(e).
      const Cx sce = scale(ce, s), cce = scale(ce, c), se = scale(e, s), cee = scale(e, c);
      for (int k = 0; k < 3; ++k) { // A U
        const Cx akp = a[k][p], akq = a[k][q];
        a[k][p] = sub(scale(akp, c), mul(akq, sce));
        a[k][q] = add(scale(akp, s), mul(akq, cce));
      }
      for (int k = 0; k < 3; ++k) { // U^H (A U)
        const Cx apk = a[p][k], aqk = a[q][k];
        a[p][k] = sub(scale(apk, c), mul(aqk, se));
        a[q][k] = add(scale(apk, s), mul(aqk, cee));
      }
      a[p][q] = a[q][p] = {0.0, 0.0};
      a[p][p].im = a[q][q].im = 0.0;
      for (int k = 0; k < 3; ++k) { // V U
        const Cx vkp = v[k][p], vkq = v[k][q];
        v[k][p] = sub(scale(vkp, c), mul(vkq, sce));
        v[k][q] = add(scale(vkp, s), mul(vkq, cce));
      }
    }
  }
}

} // namespace

EntropyAlpha analyse_coherency(const Hermitian3 &t) {
  EntropyAlpha out;
  if (!std::isfinite(t.t11 + t.t22 + t.t33 + std::abs(t.t12) + std::abs(t.t13) + std::abs(t.t23)))
    return out;
  const auto cx = [](cdouble z) { return Cx{z.real(), z.imag()}; };
  const auto cj = [](cdouble z) { return Cx{z.real(), -z.imag()}; };
  Cx a[3][3] = {{{t.t11, 0}, cx(t.t12), cx(t.t13)},
                {cj(t.t12), {t.t22, 0}, cx(t.t23)},
                {cj(t.t13), cj(t.t23), {t.t33, 0}}};
  Cx v[3][3];
  jacobi(a, v);
  double lambda[3], first[3];
  for (int k = 0; k < 3; ++k) {
    lambda[k] = a[k][k].re;
    first[k] = std::sqrt(norm2(v[0][k]));
  }
  const EigenSummary s = summarise_eigen(lambda, first);
  out.entropy = static_cast<float>(clamp01(s.entropy));
  out.anisotropy = static_cast<float>(clamp01(s.anisotropy));
  out.alpha = static_cast<float>(s.alpha);
  return out;
}

} // namespace qor_pol
