// Two-dimensional polynomials: terms, evaluation, the text form and the
// least-squares fit.

#include "remap_poly.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <gsl/gsl_multifit.h>

#include "qor.h"

namespace {

// Degree n adds n + 1 terms, so degree 2 has 1 + 2 + 3 = 6 and degree 5 has 21. A negative degree
// has none.
int term_count(int degree) { return degree < 0 ? 0 : (degree + 1) * (degree + 2) / 2; }

double ipow(double v, int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i)
    r *= v;
  return r;
}

// Next blank-separated token of the stream (at most 80 characters); empty at
// the end of the stream.
std::string next_token(FILE *fp) {
  std::string token;
  int c;
  while ((c = std::fgetc(fp)) != EOF && std::isspace(c))
    ;
  while (c != EOF && !std::isspace(c)) {
    // An overlong token comes back empty, which parse() refuses just as it does the end of the
    // stream.
    if (token.size() > 80)
      return {};
    token.push_back(static_cast<char>(c));
    c = std::fgetc(fp);
  }
  return token;
}

// Accepts a token only if all of it is the number, so "12abc" fails. The plus sign is skipped by
// hand because std::from_chars does not take one.
template <class T> bool parse(const std::string &token, T *value) {
  if (token.empty())
    return false;
  const char *first = token.data();
  if (*first == '+')
    ++first;
  const auto [end, ec] = std::from_chars(first, token.data() + token.size(), *value);
  return ec == std::errc() && end == token.data() + token.size();
}

} // namespace

poly *poly_allocate(int degree) {
  auto *p = static_cast<poly *>(MALLOC(sizeof(poly)));
  p->degree = degree;
  p->nTerms = term_count(degree);
  p->v = p->nTerms > 0 ? static_cast<double *>(CALLOC(p->nTerms, sizeof(double))) : nullptr;
  return p;
}

void poly_delete(poly *p) {
  if (!p)
    return;
  FREE(p->v);
  FREE(p);
}

// Terms are grouped by total degree n, each group starting at index n (n + 1) / 2, with the power
// of y rising inside it. Term 4 falls in group 2, which starts at 3, so p = 1 and the term is x y.
double poly_term(int term, double x, double y) {
  int n = 0;
  while ((n + 1) * (n + 2) / 2 <= term)
    ++n;
  const int p = term - n * (n + 1) / 2;
  return ipow(x, n - p) * ipow(y, p);
}

// Walks the coefficients in the order poly_term() defines: 1, x, y, x^2, x y, y^2 and so on. The
// two and the rescaling loop in find_poly() have to change together, and files already written
// depend on that order too.
double poly_eval(const poly *p, double x, double y) {
  double sum = 0.0;
  int k = 0;
  for (int n = 0; k < p->nTerms; ++n)
    for (int q = 0; q <= n && k < p->nTerms; ++q, ++k)
      sum += p->v[k] * ipow(x, n - q) * ipow(y, q);
  return sum;
}

// Puts the degree first because poly_read() derives the number of coefficients from it. Eighteen
// significant digits are enough to get each finite double back exactly.
void poly_write(const poly *p, FILE *fp) {
  std::string text = std::to_string(p->degree) + "     ";
  char buffer[64];
  for (int k = 0; k < p->nTerms; ++k) {
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, p->v[k], std::chars_format::general, 18);
    text.append(buffer, ec == std::errc() ? end : buffer);
    text += "  ";
  }
  text += '\n';
  FWRITE(text.data(), 1, text.size(), fp);
}

// Stops after the last coefficient the degree calls for, so several polynomials can be read one
// after another from the same stream.
poly *poly_read(FILE *fp) {
  int degree = 0;
  // A degree beyond 100 is no polynomial of this system (and its term
  // count would overflow).
  if (!parse(next_token(fp), &degree) || degree > 100)
    printErr("Couldn't read a polynomial from the given file\n");
  poly *p = poly_allocate(degree);
  for (int k = 0; k < p->nTerms; ++k)
    if (!parse(next_token(fp), &p->v[k])) {
      poly_delete(p);
      printErr("Couldn't read a polynomial from the given file\n");
    }
  return p;
}

// Fits out as a function of (x, y) by least squares; the caller frees the result with
// poly_delete(). It needs at least as many points as terms, for example 21 for degree 5.
poly *find_poly(int degree, const double *out, const double *x, const double *y, int count) {
  poly *p = poly_allocate(degree);
  const int nt = p->nTerms;
  if (nt == 0)
    return p;
  if (count < nt)
    qorPrintError("Cannot fit a polynomial of degree %d (%d terms) to %d points\n", degree, nt,
                  count);
  // The fit runs on coordinates scaled into [-1, 1]; each coefficient is
  // scaled back (c x^i y^j = c / (sx^i sy^j) (x sx)^i (y sy)^j exactly), so
  // a degree-5 fit over thousands of pixels keeps its precision.
  double mx = 0.0, my = 0.0;
  for (int i = 0; i < count; ++i) {
    mx = std::max(mx, std::fabs(x[i]));
    my = std::max(my, std::fabs(y[i]));
  }
  // If all coordinates on an axis are zero, a scale of 1 avoids dividing by zero.
  const double sx = mx > 0 ? 1.0 / mx : 1.0, sy = my > 0 ? 1.0 / my : 1.0;
  gsl_matrix *X = gsl_matrix_alloc(count, nt);
  gsl_vector *Y = gsl_vector_alloc(count);
  gsl_vector *c = gsl_vector_alloc(nt);
  gsl_matrix *cov = gsl_matrix_alloc(nt, nt);
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < nt; ++k)
      gsl_matrix_set(X, i, k, poly_term(k, x[i] * sx, y[i] * sy));
    gsl_vector_set(Y, i, out[i]);
  }
  gsl_multifit_linear_workspace *work = gsl_multifit_linear_alloc(count, nt);
  double chisq = 0.0;
  gsl_multifit_linear(X, Y, c, cov, &chisq, work);
  int k = 0;
  // Undoes the scaling term by term: with a largest |x| of 2000, the x^2 coefficient is multiplied
  // by (1/2000)^2.
  for (int n = 0; k < nt; ++n)
    for (int q = 0; q <= n && k < nt; ++q, ++k)
      p->v[k] = gsl_vector_get(c, k) * ipow(sx, n - q) * ipow(sy, q);
  gsl_multifit_linear_free(work);
  gsl_matrix_free(X);
  gsl_vector_free(Y);
  gsl_vector_free(c);
  gsl_matrix_free(cov);
  return p;
}
