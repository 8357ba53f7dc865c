// Refinement of the geolocation: the time-shift and slant-shift changes
// under which image pixels, taken to the ground and back, move by a measured
// pixel offset. A grid search narrows both windows; a root solver polishes
// the best pair.

#include "terrain_correct.h"

#include <algorithm>
#include <cmath>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multiroots.h>
#include <gsl/gsl_vector.h>

#include "geolocate.h"
#include "qor.h"
#include "qor_meta.h"

double err_at_pixel(const refine_offset_params *p, double dt, double dr, int line, int sample) {
  meta_parameters *meta = p->meta;
  double lat = 0.0, lon = 0.0;
  if (meta_get_latLon(meta, line, sample, 0.0, &lat, &lon) != 0) {
    ++p->failures;
    return 999999.9;
  }
  const double saved_t = meta->sar->time_shift, saved_r = meta->sar->slant_shift;
  meta->sar->time_shift += dt;
  meta->sar->slant_shift += dr;
  double new_line = 0.0, new_sample = 0.0;
  const int bad = meta_get_lineSamp(meta, lat, lon, 0.0, &new_line, &new_sample);
  meta->sar->time_shift = saved_t;
  meta->sar->slant_shift = saved_r;
  if (bad) {
    ++p->failures;
    return 999999.9;
  }
  const double el = new_line - line - p->dy, es = new_sample - sample - p->dx;
  return std::sqrt(el * el + es * es);
}

namespace {

double objective(const refine_offset_params *p, double dt, double dr) {
  const int L = p->meta->general->line_count, S = p->meta->general->sample_count;
  const int lines[9] = {L / 8, L * 7 / 8, L / 8, L * 7 / 8, L / 8, L * 7 / 8, L / 2, L / 2, L / 2};
  const int samples[9] = {S / 8, S / 8,     S * 7 / 8, S * 7 / 8, S / 2,
                          S / 2, S * 7 / 8, S / 8,     S / 2};
  double sum = 0.0;
  for (int k = 0; k < 9; ++k)
    sum += err_at_pixel(p, dt, dr, lines[k], samples[k]);
  return sum;
}

// The form the root solver expects: both elements hold the objective.
int getObjective(const gsl_vector *x, void *params, gsl_vector *f) {
  const double dt = gsl_vector_get(x, 0), dr = gsl_vector_get(x, 1);
  if (!meta_is_valid_double(dt) || !meta_is_valid_double(dr))
    return GSL_FAILURE;
  const double err = objective(static_cast<const refine_offset_params *>(params), dt, dr);
  gsl_vector_set(f, 0, err);
  gsl_vector_set(f, 1, err);
  return GSL_SUCCESS;
}

// The time-shift changes, within plus or minus 10 s, under which every line
// of the image stays inside the span of its state vectors: beyond it the
// orbit is extrapolated and the geolocation is no longer to be trusted.
// Without state vectors, or when the image itself lies outside them, the
// window still holds no change at all.
void orbit_time_window(const meta_parameters *meta, double *lo, double *hi) {
  *lo = -10.0;
  *hi = 10.0;
  const meta_state_vectors *sv = meta->state_vectors;
  if (!sv || sv->vector_count < 2 || !meta->sar)
    return;
  const int L = meta->general->line_count, S = meta->general->sample_count;
  double t_min = 0.0, t_max = 0.0;
  bool first = true;
  for (const int line : {0, L - 1})
    for (const int sample : {0, S - 1}) {
      const double t = meta_get_time(meta, line, sample);
      if (!std::isfinite(t))
        return;
      t_min = first ? t : std::min(t_min, t);
      t_max = first ? t : std::max(t_max, t);
      first = false;
    }
  double v_min = sv->vecs[0].time, v_max = v_min;
  for (int i = 1; i < sv->vector_count; ++i) {
    v_min = std::min(v_min, sv->vecs[i].time);
    v_max = std::max(v_max, sv->vecs[i].time);
  }
  *lo = std::min(0.0, std::max(*lo, v_min - t_min));
  *hi = std::max(0.0, std::min(*hi, v_max - t_max));
}

} // namespace

void refine_offset(double dx, double dy, meta_parameters *meta, double *out_dt, double *out_dx) {
  refine_offset_params params{meta, dx, dy};

  double t_lo = -10.0, t_hi = 10.0;
  orbit_time_window(meta, &t_lo, &t_hi);
  double t_start = t_lo, t_width = t_hi - t_lo, r_start = -5000.0, r_width = 10000.0;
  double best_t = 99.0, best_r = 99.0, best_err = 9999999.0;
  for (int pass = 0; pass < 12; ++pass) {
    best_err = 9999999.0;
    best_t = 99.0;
    best_r = 99.0;
    for (int i = 0; i <= 6; ++i)
      for (int k = 0; k <= 6; ++k) {
        const double t = t_start + i / 6.0 * t_width, r = r_start + k / 6.0 * r_width;
        const double err = objective(&params, t, r);
        if (err < best_err) {
          best_err = err;
          best_t = t;
          best_r = r;
        }
      }
    t_width /= 3.0;
    r_width /= 3.0;
    t_start = std::max(t_lo, std::min(best_t - t_width / 2.0, t_hi - t_width));
    r_start = best_r - r_width / 2.0;
  }

  // Polish. Both equations are the same sum of distances, so the system is
  // singular and the solver may wander: its point replaces the grid's only
  // when it lowers the objective.
  gsl_error_handler_t *saved_handler = gsl_set_error_handler_off();
  gsl_multiroot_function F = {&getObjective, 2, &params};
  gsl_vector *x = gsl_vector_alloc(2);
  gsl_vector_set(x, 0, best_t);
  gsl_vector_set(x, 1, best_r);
  gsl_multiroot_fsolver *s = gsl_multiroot_fsolver_alloc(gsl_multiroot_fsolver_hybrid, 2);
  double t = best_t, r = best_r;
  if (s && gsl_multiroot_fsolver_set(s, &F, x) == GSL_SUCCESS) {
    int status = GSL_CONTINUE;
    for (int iter = 0; iter < 1000 && status == GSL_CONTINUE; ++iter) {
      if (gsl_multiroot_fsolver_iterate(s) != GSL_SUCCESS)
        break;
      status = gsl_multiroot_test_residual(s->f, 1e-8);
    }
    const double st = gsl_vector_get(s->x, 0), sr = gsl_vector_get(s->x, 1);
    if (std::isfinite(st) && std::isfinite(sr) && st >= t_lo && st <= t_hi &&
        objective(&params, st, sr) < best_err) {
      t = st;
      r = sr;
    }
  }
  if (s)
    gsl_multiroot_fsolver_free(s);
  gsl_vector_free(x);
  gsl_set_error_handler(saved_handler);

  // An offset that the orbit cannot reach ends at the window's edge: said
  // once, with what is left of it.
  const double left = objective(&params, t, r) / 9.0;
  if ((t_lo > -10.0 || t_hi < 10.0) && left > 1.0)
    qorPrintWarning("The offset of %.2f lines and %.2f samples reaches beyond the state vectors:\n"
                    "the time shift is kept inside them (%.3f to %.3f s), %.1f pixels short of\n"
                    "the offset.\n",
                    dy, dx, t_lo, t_hi, left);
  if (params.failures > 0)
    qorPrintStatus("Offset refinement: the geolocation failed at %ld of its trial points; "
                   "they were left out.\n",
                   params.failures);
  *out_dt = t;
  *out_dx = r;
}
