#ifndef QOR_SPLINE_EVAL_H
#define QOR_SPLINE_EVAL_H

// Spline evaluation clamped into the spline's knot range.

#include <gsl/gsl_interp.h>
#include <gsl/gsl_spline.h>

// gsl_spline_eval at x clamped into [first knot, last knot]; an argument more
// than 0.001 outside prints the warning "Attempt to extrapolate with spline".
double gsl_spline_eval_check(gsl_spline *spline, double x, gsl_interp_accel *accel);

#endif // QOR_SPLINE_EVAL_H
