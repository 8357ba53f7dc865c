// Spline evaluation clamped into the knot range.

#include "spline_eval.h"

#include "qor.h"

#include <cmath>

// Evaluates a spline after moving an x outside the knot range to the nearer end knot, with a
// warning only when it lies more than 0.001 beyond.
double gsl_spline_eval_check(gsl_spline *spline, double x, gsl_interp_accel *accel) {
  const double first = spline->x[0];
  const double last = spline->x[spline->size - 1];
  if (x < first || x > last) {
    const double end = x < first ? first : last;
    if (std::fabs(x - end) > 0.001)
      qorPrintWarning("Attempt to extrapolate with spline: %.10f (%.10f, %.10f)\n", x, first, last);
    x = end;
  }
  return gsl_spline_eval(spline, x, accel);
}
