// Refinement of the geolocation: the time-shift and slant-shift changes
// under which image pixels, taken to the ground and back, move by a measured
// pixel offset. A grid search narrows both windows; a root solver polishes
// the best pair.

#include "terrain_correct.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

// Beyond this many seconds from its state vectors an image's orbit is said
// to be extrapolated.
constexpr double kFarBeyondVectors = 1.0;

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

// How far, in seconds, the image moved along track by `dt` reaches beyond
// the span of its state vectors (0 inside it, or without a span to judge).
// Positions there come from the orbit's extrapolation.
double seconds_beyond_vectors(const meta_parameters *meta, double dt) {
  const meta_state_vectors *sv = meta->state_vectors;
  if (!sv || sv->vector_count < 2 || !meta->sar)
    return 0.0;
  const int L = meta->general->line_count, S = meta->general->sample_count;
  double t_min = INFINITY, t_max = -INFINITY;
  for (const int line : {0, L - 1})
    for (const int sample : {0, S - 1}) {
      const double t = meta_get_time(meta, line, sample);
      if (!std::isfinite(t))
        return 0.0;
      t_min = std::min(t_min, t);
      t_max = std::max(t_max, t);
    }
  double v_min = sv->vecs[0].time, v_max = v_min;
  for (int i = 1; i < sv->vector_count; ++i) {
    v_min = std::min(v_min, sv->vecs[i].time);
    v_max = std::max(v_max, sv->vecs[i].time);
  }
  const double beyond = std::max({0.0, v_min - (t_min + dt), t_max + dt - v_max});
  return std::isfinite(beyond) ? beyond : 0.0;
}

} // namespace

void refine_offset(double dx, double dy, meta_parameters *meta, double *out_dt, double *out_dx) {
  refine_offset_params params{meta, dx, dy};

  // Most products carry state vectors over the scene alone: the search
  // takes the orbit's extrapolation beyond them (about a centimetre off a
  // second beyond, metres ten seconds beyond).
  const double t_lo = -10.0, t_hi = 10.0;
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

  // Said once: an offset that the search cannot reach (beyond its window),
  // and one that takes the image far beyond its state vectors, where the
  // orbit is an extrapolation.
  const double left = objective(&params, t, r) / 9.0;
  const double beyond = seconds_beyond_vectors(meta, t);
  if (left > 1.0 || beyond > kFarBeyondVectors) {
    char short_of[96] = "", far[160] = "";
    if (left > 1.0)
      std::snprintf(short_of, sizeof short_of, ",\n%.1f pixels short of the offset", left);
    if (beyond > kFarBeyondVectors)
      std::snprintf(far, sizeof far,
                    ";\nthe image then lies up to %.1f s beyond its state vectors, where its orbit "
                    "is extrapolated",
                    beyond);
    qorPrintWarning("The offset of %.2f lines and %.2f samples moves the image by %.3f s along\n"
                    "track and %.1f m in range%s%s.\n",
                    dy, dx, t, r, short_of, far);
  }
  if (params.failures > 0)
    qorPrintStatus("Offset refinement: the geolocation failed at %ld of its trial points; "
                   "they were left out.\n",
                   params.failures);
  *out_dt = t;
  *out_dx = r;
}
