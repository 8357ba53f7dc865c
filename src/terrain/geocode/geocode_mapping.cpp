// The geocoder's output-to-input mapping: exact positions on a control grid
// of output map coordinates, a two-dimensional natural cubic spline model
// through its even points, the model's error report, and the symmetry and
// corner checks of SAR inputs.

#include "geocode_internal.h"

#include <gsl/gsl_spline.h>
#include <gsl/gsl_statistics_double.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geolocate.h"
#include "qor.h"
#include "spline_eval.h"

namespace {

void report(int force, const char *format, ...) QOR_PRINTF_FORMAT(2, 3);
void report(int force, const char *format, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (force)
    qorPrintWarning("%s", text);
  else
    qorPrintError("%s", text);
}

// A longitude (degrees) on the scene's side of 180 degrees.
double unwrap_longitude(double lon, double centre_lon) {
  if (std::fabs(lon - centre_lon) > 300) {
    if (lon > 0 && centre_lon < 0)
      lon -= 360;
    else if (lon < 0 && centre_lon > 0)
      lon += 360;
  }
  return lon;
}

double *zeroed(int n) {
  return static_cast<double *>(std::calloc(static_cast<size_t>(n), sizeof(double)));
}

// A natural cubic spline along one row of the model, evaluated at many
// positions: positions outside the knots are clamped to the end knots, and
// the interval search starts where the previous one ended (positions along a
// row increase).
class row_spline {
public:
  void init(const std::vector<double> &x, const std::vector<double> &v) {
    const size_t n = x.size();
    x_ = x;
    v_ = v;
    m_.assign(n, 0.0);
    // Second derivatives, zero at both ends (tridiagonal system).
    std::vector<double> diag(n, 0.0), rhs(n, 0.0);
    for (size_t i = 1; i + 1 < n; ++i) {
      double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
      diag[i] = 2 * (h0 + h1);
      rhs[i] = 6 * ((v[i + 1] - v[i]) / h1 - (v[i] - v[i - 1]) / h0);
    }
    for (size_t i = 2; i + 1 < n; ++i) {
      double h = x[i] - x[i - 1];
      double f = h / diag[i - 1];
      diag[i] -= f * h;
      rhs[i] -= f * rhs[i - 1];
    }
    for (size_t i = n - 2; i >= 1; --i) {
      double upper = i + 2 < n ? (x[i + 1] - x[i]) * m_[i + 1] : 0.0;
      m_[i] = (rhs[i] - upper) / diag[i];
      if (i == 1)
        break;
    }
    hint_ = 0;
  }
  double eval(double x) {
    const size_t n = x_.size();
    x = std::clamp(x, x_.front(), x_.back());
    if (x < x_[hint_])
      hint_ = 0;
    while (hint_ + 2 < n && x > x_[hint_ + 1])
      ++hint_;
    const size_t i = hint_;
    const double h = x_[i + 1] - x_[i];
    const double a = (x_[i + 1] - x) / h, b = 1 - a;
    return a * v_[i] + b * v_[i + 1] +
           ((a * a * a - a) * m_[i] + (b * b * b - b) * m_[i + 1]) * h * h / 6;
  }

  // Two splines over the same knots (the sample and the line model share
  // the model's columns) at a row of positions, each value exactly as eval
  // gives it position after position: one interval search serves both,
  // and every run of positions in one interval is evaluated with the
  // interval's numbers held, two positions at a time (the same operations
  // in the same order, so the same bits).
  static void eval_pair_row(row_spline &p, const row_spline &q, const double *x, int n, double *vp,
                            double *vq) {
    const size_t knots = p.x_.size();
    const double lo = p.x_.front(), hi = p.x_.back();
    for (int j = 0; j < n;) {
      const double first = std::clamp(x[j], lo, hi);
      if (first < p.x_[p.hint_])
        p.hint_ = 0;
      while (p.hint_ + 2 < knots && first > p.x_[p.hint_ + 1])
        ++p.hint_;
      const size_t i = p.hint_;
      // The following positions that eval would put in the same
      // interval: not below its start (no restart of the search) and not
      // past its end (unless it is the last one). NaN stays, as there.
      const double left = p.x_[i], right = p.x_[i + 1];
      const bool last = i + 2 >= knots;
      int e = j + 1;
      for (; e < n; ++e) {
        const double c = std::clamp(x[e], lo, hi);
        if (c < left || (!last && c > right))
          break;
      }
      const double h = right - left;
      const double p0 = p.v_[i], p1 = p.v_[i + 1], pm0 = p.m_[i], pm1 = p.m_[i + 1];
      const double q0 = q.v_[i], q1 = q.v_[i + 1], qm0 = q.m_[i], qm1 = q.m_[i + 1];
      int k = j;
#if defined(__SSE2__)
      // Two positions at a time. max(lo, x) then min(hi, .) is std::clamp,
      // NaN included (it passes through both).
      const __m128d vlo = _mm_set1_pd(lo), vhi = _mm_set1_pd(hi), vright = _mm_set1_pd(right);
      const __m128d vh = _mm_set1_pd(h), one = _mm_set1_pd(1.0), six = _mm_set1_pd(6.0);
      const __m128d vp0 = _mm_set1_pd(p0), vp1 = _mm_set1_pd(p1), vpm0 = _mm_set1_pd(pm0),
                    vpm1 = _mm_set1_pd(pm1);
      const __m128d vq0 = _mm_set1_pd(q0), vq1 = _mm_set1_pd(q1), vqm0 = _mm_set1_pd(qm0),
                    vqm1 = _mm_set1_pd(qm1);
      for (; k + 2 <= e; k += 2) {
        const __m128d c = _mm_min_pd(vhi, _mm_max_pd(vlo, _mm_loadu_pd(x + k)));
        const __m128d a = _mm_div_pd(_mm_sub_pd(vright, c), vh), b = _mm_sub_pd(one, a);
        const __m128d ca = _mm_sub_pd(_mm_mul_pd(_mm_mul_pd(a, a), a), a);
        const __m128d cb = _mm_sub_pd(_mm_mul_pd(_mm_mul_pd(b, b), b), b);
        const auto value = [&](__m128d v0, __m128d v1, __m128d m0, __m128d m1) {
          const __m128d curve = _mm_add_pd(_mm_mul_pd(ca, m0), _mm_mul_pd(cb, m1));
          return _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, v0), _mm_mul_pd(b, v1)),
                            _mm_div_pd(_mm_mul_pd(_mm_mul_pd(curve, vh), vh), six));
        };
        _mm_storeu_pd(vp + k, value(vp0, vp1, vpm0, vpm1));
        _mm_storeu_pd(vq + k, value(vq0, vq1, vqm0, vqm1));
      }
#endif
      for (; k < e; ++k) {
        const double c = std::clamp(x[k], lo, hi);
        const double a = (right - c) / h, b = 1 - a;
        const double ca = a * a * a - a, cb = b * b * b - b;
        vp[k] = a * p0 + b * p1 + (ca * pm0 + cb * pm1) * h * h / 6;
        vq[k] = a * q0 + b * q1 + (ca * qm0 + cb * qm1) * h * h / 6;
      }
      j = e;
    }
  }

private:
  std::vector<double> x_, v_, m_;
  size_t hint_ = 0;
};

// Column splines of one model (sample or line) over the sparse grid.
struct column_splines {
  int n = 0;
  std::vector<gsl_spline *> splines;
  std::vector<double> row_x; // the x of the sparse columns

  column_splines(const mapping_grid *g, const double *pix) : n(g->sparse_grid_size) {
    std::vector<double> ys(n), vs(n);
    for (int c = 0; c < n; ++c) {
      for (int r = 0; r < n; ++r) {
        ys[r] = g->sparse_y_proj[r * n + c];
        vs[r] = pix[r * n + c];
      }
      gsl_spline *s = gsl_spline_alloc(gsl_interp_cspline, static_cast<size_t>(n));
      gsl_spline_init(s, ys.data(), vs.data(), static_cast<size_t>(n));
      splines.push_back(s);
    }
    row_x.assign(g->sparse_x_proj, g->sparse_x_proj + n);
  }
  ~column_splines() {
    for (auto *s : splines)
      gsl_spline_free(s);
  }
  mutable std::atomic<bool> warned_{false}; // rows are built on several threads
  column_splines(const column_splines &) = delete;
  column_splines &operator=(const column_splines &) = delete;

  // Values of every column spline at y, into a row spline. The columns
  // share their knots: a y outside them is clamped once for all of them,
  // and said once per model.
  void build_row(double y, row_spline &row, gsl_interp_accel *acc,
                 std::vector<double> &vals) const {
    vals.resize(static_cast<size_t>(n));
    if (n > 0) {
      const double first = splines[0]->x[0], last = splines[0]->x[splines[0]->size - 1];
      if (y < first || y > last) {
        const double end = y < first ? first : last;
        if (std::fabs(y - end) > 0.001 && !warned_.exchange(true)) {
          qorPrintWarning("The geocoder's mapping was asked for map y %.3f, outside its control "
                          "grid (%.3f to %.3f): the grid's edge value is used.\n",
                          y, first, last);
        }
        y = end;
      }
    }
    for (int c = 0; c < n; ++c) {
      gsl_interp_accel_reset(acc);
      vals[c] = gsl_spline_eval_check(splines[c], y, acc);
    }
    row.init(row_x, vals);
  }
};

// The process-wide state of reverse_map_x and reverse_map_y.
struct cached_model {
  const mapping_grid *grid = nullptr;
  std::unique_ptr<column_splines> columns;
  row_spline row;
  gsl_interp_accel *acc = nullptr;
  double row_y = NAN;
  bool first = true;
  std::vector<double> vals;

  void release() {
    columns.reset();
    if (acc)
      gsl_interp_accel_free(acc);
    acc = nullptr;
    first = true;
    grid = nullptr;
  }
  double eval(mapping_grid *g, const double *pix, double x, double y) {
    if (first || g != grid) {
      release();
      grid = g;
      columns = std::make_unique<column_splines>(g, pix);
      acc = gsl_interp_accel_alloc();
      first = false;
      row_y = NAN;
    }
    if (!(y == row_y)) {
      columns->build_row(y, row, acc, vals);
      row_y = y;
    }
    return row.eval(x);
  }
};

cached_model &model_x() {
  static cached_model m;
  return m;
}
cached_model &model_y() {
  static cached_model m;
  return m;
}

} // namespace

double reverse_map_x(mapping_grid *grid, double x, double y) {
  double v = model_x().eval(grid, grid->sparse_x_pix, x, y);
  if (std::isnan(v))
    qorPrintError("reverse_map_x invalid at L,S: %f,%f: %f\n", y, x, v);
  return v;
}

double reverse_map_y(mapping_grid *grid, double x, double y) {
  double v = model_y().eval(grid, grid->sparse_y_pix, x, y);
  if (std::isnan(v))
    qorPrintError("reverse_map_y invalid at L,S %f,%f: %f\n", y, x, v);
  return v;
}

void release_reverse_map(void) {
  model_x().release();
  model_y().release();
}

struct row_mapper::impl {
  column_splines xs, ys;
  impl(const mapping_grid *g) : xs(g, g->sparse_x_pix), ys(g, g->sparse_y_pix) {}
};

row_mapper::row_mapper(const mapping_grid *grid) : d(new impl(grid)) {}
row_mapper::~row_mapper() {
  delete d;
}

void row_mapper::map_row(double y, const double *x, int n, double *sx, double *sy) const {
  row_spline rx, ry;
  gsl_interp_accel *acc = gsl_interp_accel_alloc();
  std::vector<double> vals;
  d->xs.build_row(y, rx, acc, vals);
  d->ys.build_row(y, ry, acc, vals);
  gsl_interp_accel_free(acc);
  row_spline::eval_pair_row(rx, ry, x, n, sx, sy);
  for (int i = 0; i < n; ++i) {
    if (std::isnan(sx[i]))
      qorPrintError("reverse_map_x invalid at L,S: %f,%f: %f\n", y, x[i], sx[i]);
    if (std::isnan(sy[i]))
      qorPrintError("reverse_map_y invalid at L,S %f,%f: %f\n", y, x[i], sy[i]);
  }
}

int geocode_thread_count(void) {
  if (const char *env = std::getenv("QOR_GEOCODE_THREADS")) {
    int n = std::atoi(env);
    if (n >= 1)
      return std::min(n, 64);
  }
  unsigned hw = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(hw, 1u, 16u));
}

size_t geocode_window_cap(void) {
  if (const char *env = std::getenv("QOR_GEOCODE_WINDOW")) {
    long long n = std::atoll(env);
    if (n >= 1)
      return static_cast<size_t>(n);
  }
  return size_t(16) << 20;
}

int geocode_tile_count(int samples) {
  long widest = 6144, from = 16384;
  if (const char *env = std::getenv("QOR_GEOCODE_TILE")) {
    long n = std::atol(env);
    if (n >= 1)
      widest = from = n;
  }
  if (samples <= from)
    return 1;
  return static_cast<int>((samples + widest - 1) / widest);
}

void print_large_error_blurb(int force) {
  if (!force)
    qorPrintWarning(
        "Large projection errors occurred!\n\nLarge projection errors can result\nif your "
        "projection parameters do not accurately represent the scene you\nare geocoding.  You can "
        "either adjust your projection parameters to better\nreflect the scene, or accept the "
        "errors: \"force = 1\" in the [Geocoding] section\nof a Quorvane configuration file, "
        "the -force option of qor_geocode or the\n\"Ignore projection errors\" checkbox.\n");
}

int symmetry_test(meta_parameters *meta, double line, double sample, double height) {
  double lat = 0, lon = 0, line2 = 0, sample2 = 0;
  int e1 = meta_get_latLon(meta, line, sample, height, &lat, &lon);
  int e2 = e1 ? 1 : meta_get_lineSamp(meta, lat, lon, height, &line2, &sample2);
  if (e1 || e2) {
    qorPrintWarning("Symmetry test failed! %s %s.\n", e1 ? "meta_get_latLon returned error" : "",
                    e2 ? "meta_get_lineSamp returned error" : "");
    return 0;
  }
  double ds = std::fabs(sample2 - sample), dl = std::fabs(line2 - line);
  if (!(ds < 0.15) || !(dl < 0.15)) {
    qorPrintWarning("Failed symmetry test: x- |%.5f-%.5f| = %.5f\n                      y- "
                    "|%.5f-%.5f| = %.5f  (tol=%.2f)\n",
                    sample2, sample, ds, line2, line, dl, 0.15);
    if (ds > 1.5 || dl > 1.5)
      qorPrintWarning("Symmetry testing error too large!\n");
    return 0;
  }
  return 1;
}

int mapping_grid_size(int lines, int samples) {
  if (lines > 1309 || samples > 1309)
    return 131;
  int g = std::max(lines, samples) / 10;
  if (g % 2 == 0)
    ++g;
  // Splines need a few knots; a tiny input still gets a usable grid.
  return std::max(g, 5);
}

void free_mapping_grid(mapping_grid *g) {
  if (!g)
    return;
  for (double *p : {g->x_proj, g->y_proj, g->x_pix, g->y_pix, g->sparse_x_proj, g->sparse_y_proj,
                    g->sparse_x_pix, g->sparse_y_pix})
    std::free(p);
  delete g;
}

namespace {

void symmetry_stages(meta_parameters *meta, double height, int force) {
  const int L = meta->general->line_count, S = meta->general->sample_count;
  struct point {
    const char *format;
    int line, sample;
  };
  // Reporting order.
  const point points[9] = {
      {"Symmetry test at center (%d,%d): ok\n", L / 2, S / 2},
      {"Symmetry test at UL corner (%d,%d): ok\n", 2, 2},
      {"Symmetry test at UR corner (%d,%d): ok\n", 2, S - 3},
      {"Symmetry test at BR corner (%d,%d): ok\n", L - 3, S - 3},
      {"Symmetry test at BL corner (%d,%d): ok\n", L - 3, 2},
      {"Symmetry test at top center (%d,%d): ok\n", 2, S / 2},
      {"Symmetry test at bottom center (%d,%d): ok\n", L - 3, S / 2},
      {"Symmetry test at left center (%d,%d): ok\n", L / 2, 2},
      {"Symmetry test at right center (%d,%d): ok\n", L / 2, S - 3},
  };
  const double tolerances[3] = {0.2, 0.1, 1.0 / 15.0};
  for (int stage = 0; stage < 3; ++stage) {
    meta_set_lineSamp_tolerance(tolerances[stage]);
    qorPrintStatus("Symmetry testing latLong vs. lineSamp...\n");
    qorPrintStatus("tolerance  = %f\n", meta_get_lineSamp_tolerance());
    bool ok[9];
    bool all = true;
    for (int k = 0; k < 9; ++k) {
      ok[k] = symmetry_test(meta, points[k].line, points[k].sample, height) != 0;
      all = all && ok[k];
    }
    if (all) {
      qorPrintStatus("Good.\n");
      return;
    }
    for (int k = 0; k < 9; ++k)
      if (ok[k])
        qorPrintStatus(points[k].format, points[k].line, points[k].sample);
    if (stage < 2)
      qorPrintStatus("\nTightening up the tolerance of lineSamp.\n");
  }
  report(force, "Symmetry testing failed.  Use the -force (command line) option or\nthe Ignore "
                "Projection Errors checkbox (Quorvane Geocode Tab)\n");
  meta_set_lineSamp_tolerance(0.2);
}

// The exact input line and sample under the output map position (x, y) of
// a SAR input, by its geolocation; false when it cannot be found.
bool exact_line_sample(const mapping_setup &s, double x, double y, double &line, double &sample) {
  double lat, lon;
  if (!s.out_inverse(s.out_pps, x, y, QOR_PROJ_NO_HEIGHT, &lat, &lon, nullptr, s.out_datum) ||
      std::isnan(lat) || std::isnan(lon))
    return false;
  lat *= 180.0 / M_PI;
  lon = unwrap_longitude(lon * (180.0 / M_PI), s.centre_lon);
  return meta_get_lineSamp(s.meta, lat, lon, s.average_height, &line, &sample) == 0 &&
         !std::isnan(line) && !std::isnan(sample);
}

void corner_checks(const mapping_setup &s, mapping_grid *g, double threshold) {
  meta_parameters *meta = s.meta;
  const int L = meta->general->line_count, S = meta->general->sample_count;
  struct corner {
    int line, sample;
    const char *big_x, *ok_x, *big_y, *ok_y;
  };
  const corner corners[2] = {
      {0, 0, "Upper left x corner error was too large!  %f > %f\n",
       "Upper left x corner error: %f\n", "Upper left y corner error was too large! %f > %f\n",
       "Upper left y corner error: %f\n"},
      {L - 1, S - 1, "Lower right x corner error was too large! %f > %f\n",
       "Lower right x corner error: %f\n", "Lower right Y corner error was too large! %f > %f\n",
       "Lower right y corner error: %f\n"},
  };
  for (const corner &c : corners) {
    double lat, lon;
    if (meta_get_latLon(meta, c.line, c.sample, s.average_height, &lat, &lon) != 0)
      qorPrintError("Unable to determine the latitude and longitude of image corner (%d,%d)\n",
                    c.line, c.sample);
    double x, y;
    if (!s.out_project(s.out_pps, lat * M_PI / 180.0, lon * M_PI / 180.0, s.average_height, &x, &y,
                       nullptr, s.out_datum))
      qorPrintError("Projection Error!\n");
    // An input corner may lie beyond the outer pixel centres that the knots
    // span (up to half an output pixel, inside the grid's outer edge): the
    // model is judged where the knots end, against the exact position
    // there, so that the check measures the model and not the distance to
    // the knots.
    const int n = g->sparse_grid_size;
    const double x_lo = g->sparse_x_proj[0], x_hi = g->sparse_x_proj[n - 1];
    const double y_lo = g->sparse_y_proj[0], y_hi = g->sparse_y_proj[(n - 1) * n];
    double want_line = c.line, want_sample = c.sample;
    const double cx =
        x >= x_lo - 0.5 * s.px && x <= x_hi + 0.5 * s.px ? std::clamp(x, x_lo, x_hi) : x;
    const double cy =
        y >= y_lo - 0.5 * s.py && y <= y_hi + 0.5 * s.py ? std::clamp(y, y_lo, y_hi) : y;
    if ((cx != x || cy != y) && !exact_line_sample(s, cx, cy, want_line, want_sample)) {
      want_line = c.line;
      want_sample = c.sample;
    }
    x = cx;
    y = cy;
    double ex = std::fabs(reverse_map_x(g, x, y) - want_sample);
    if (ex > threshold) {
      print_large_error_blurb(s.force);
      report(s.force, c.big_x, ex, threshold);
    } else {
      qorPrintStatus(c.ok_x, ex);
    }
    double ey = std::fabs(reverse_map_y(g, x, y) - want_line);
    if (ey > threshold) {
      print_large_error_blurb(s.force);
      report(s.force, c.big_y, ey, threshold);
    } else {
      qorPrintStatus(c.ok_y, ey);
    }
  }
}

} // namespace

mapping_grid *build_mapping(const mapping_setup &s) {
  meta_parameters *meta = s.meta;
  const int L = meta->general->line_count, S = meta->general->sample_count;
  auto *g = new mapping_grid{};
  g->grid_size = mapping_grid_size(L, S);
  g->mapping_count = g->grid_size * g->grid_size;
  g->sparse_grid_size = g->grid_size / 2 + 1;
  g->sparse_mapping_count = g->sparse_grid_size * g->sparse_grid_size;
  for (double **p : {&g->x_proj, &g->y_proj, &g->x_pix, &g->y_pix})
    *p = zeroed(g->mapping_count);
  for (double **p : {&g->sparse_x_proj, &g->sparse_y_proj, &g->sparse_x_pix, &g->sparse_y_pix})
    *p = zeroed(g->sparse_mapping_count);

  qorPrintStatus("Performing analytical projection of a spatially distributed\nsubset of input "
                 "image pixels...\n");
  std::fflush(stdout);
  // The grid spans the output pixel centres that are sampled (a one-pixel
  // side still gets a non-zero span so that the spline knots increase).
  const int gs = g->grid_size;
  const double span_x = std::max(s.out_samples - 1, 1) * s.px;
  const double span_y = std::max(s.out_lines - 1, 1) * s.py;
  const double dx = span_x / (gs - 1), dy = span_y / (gs - 1);
  const double x_first = s.x0;
  const double y_first = s.y0 - span_y;
  const meta_projection *ip = meta->projection;
  for (int i = 0; i < gs; ++i) {
    for (int j = 0; j < gs; ++j) {
      double x = x_first + j * dx, y = y_first + i * dy;
      double lat, lon;
      if (!s.out_inverse(s.out_pps, x, y, QOR_PROJ_NO_HEIGHT, &lat, &lon, nullptr, s.out_datum))
        qorPrintError("Projection Error!\n");
      if (std::isnan(lat) || std::isnan(lon))
        qorPrintError("unproject nan: %d,%d: %f, %f -> %f, %f\n", i, j, x, y, lat, lon);
      lat *= 180.0 / M_PI;
      lon = unwrap_longitude(lon * (180.0 / M_PI), s.centre_lon);
      double line, sample;
      if (!s.projected) {
        if (meta_get_lineSamp(meta, lat, lon, s.average_height, &line, &sample) != 0)
          qorPrintError(
              "Failed to determine line and sample from latitude and longitude\nLat: %f, Lon: %f\n",
              lat, lon);
        if (std::isnan(line) || std::isnan(sample))
          qorPrintError("meta_get_lineSamp nan: %d,%d: %f, %f -> %f, %f\n", i, j, lat, lon, line,
                        sample);
      } else {
        double xi, yi;
        if (!s.in_project(s.in_pps, lat * M_PI / 180.0, lon * M_PI / 180.0, s.average_height, &xi,
                          &yi, nullptr, s.in_datum))
          qorPrintError("Projection Error!\n");
        if (std::isnan(xi) || std::isnan(yi))
          qorPrintError("project nan: %d,%d: %f, %f -> %f, %f\n", i, j, lat, lon, xi, yi);
        // Map-geometry pixels are indexed from their centres; a window cut
        // from a map product keeps its parent's origin and its own start.
        sample = (xi - ip->startX) / ip->perX - 0.5 - map_start(meta->general->start_sample);
        line = (yi - ip->startY) / ip->perY - 0.5 - map_start(meta->general->start_line);
      }
      int k = i * gs + j;
      g->x_proj[k] = x;
      g->y_proj[k] = y;
      g->x_pix[k] = sample;
      g->y_pix[k] = line;
      if (i % 2 == 0 && j % 2 == 0) {
        int sk = (i / 2) * g->sparse_grid_size + j / 2;
        g->sparse_x_proj[sk] = x;
        g->sparse_y_proj[sk] = y;
        g->sparse_x_pix[sk] = sample;
        g->sparse_y_pix[sk] = line;
      }
      qorPercentMeter(double(k + 1) / g->mapping_count);
    }
  }

  // How well the model reproduces the points it was not built from.
  std::vector<double> err(static_cast<size_t>(g->mapping_count));
  double max_dx = 0, min_dx = 0, max_dy = 0, min_dy = 0;
  for (int k = 0; k < g->mapping_count; ++k) {
    double ex = reverse_map_x(g, g->x_proj[k], g->y_proj[k]) - g->x_pix[k];
    double ey = reverse_map_y(g, g->x_proj[k], g->y_proj[k]) - g->y_pix[k];
    err[k] = std::sqrt(ex * ex + ey * ey);
    max_dx = std::max(max_dx, ex);
    min_dx = std::min(min_dx, ex);
    max_dy = std::max(max_dy, ey);
    min_dy = std::min(min_dy, ey);
  }
  double largest = *std::max_element(err.begin(), err.end());
  if (largest > 1.25) {
    print_large_error_blurb(s.force);
    report(s.force, "Largest error was larger than maximum allowed! %f > %f\n", largest, 1.25);
  }
  double mean = gsl_stats_mean(err.data(), 1, err.size());
  double sd = gsl_stats_sd_m(err.data(), 1, err.size(), mean);
  qorPrintStatus("Grid size %d\n", gs);
  qorPrintStatus("For the differences between spline model values and projected values\nfor the "
                 "analytically projected control points:\n");
  qorPrintStatus("Mean: %g\n", mean);
  qorPrintStatus("Standard deviation: %g\n", sd);
  qorPrintStatus("Maximum (worst observed error in pixel index distance): %g\n", largest);
  qorPrintStatus("Maximum x error (worst observed error in x pixel index): %g\n",
                 std::fabs(max_dx) >= std::fabs(min_dx) ? max_dx : min_dx);
  qorPrintStatus("Maximum y error (worst observed error in y pixel index): %g\n",
                 std::fabs(max_dy) >= std::fabs(min_dy) ? max_dy : min_dy);

  if (s.projected)
    return g;
  const bool scansar = meta->sar && meta->sar->image_type == 'P';
  const double threshold = scansar ? 3.75 : 1.25;
  if (meta->sar && meta->sar->image_type != 'P' && !meta->transform)
    symmetry_stages(meta, s.average_height, s.force);
  corner_checks(s, g, threshold);
  return g;
}
