// The azimuth geometry of the focusing processor: the Doppler centroid
// estimated from the raw data (average phase difference of neighbouring
// lines) and the azimuth FM rate from the orbit.

#include "focus_internal.h"

#include <cmath>

namespace qor_focus {

// Accumulates the phase step from each line to the next per range sample, turns it into cycles per
// line (fractions of the PRF) for blocks of 100 samples, and fits a parabola over range. The
// outputs are that parabola's constant, linear and quadratic coefficients; the mean and the
// straight line are only reported.
int estdop(const tirvo_params *p, int lines, float *fd, float *fdd, float *fddd) {
  getRec *r = fillOutGetRec(p->in_file);
  const int N = static_cast<int>(r->sampleCount);
  // Samples beyond the last full block are left out: 1250 samples give 12 blocks and the last 50
  // go unused.
  const int blocks = N / 100;
  // The quadratic fit needs three distinct abscissas, hence three blocks.
  if (blocks < 3) {
    freeGetRec(r);
    qorPrintWarning("Raw lines of %d samples are too short to estimate the Doppler centroid "
                    "(at least 300 are needed):\nthe given Doppler centroid is kept.\n",
                    N);
    return 1;
  }
  std::vector<complexFloat> prev(N), cur(N), acc(N, Czero());
  const int64_t start = (r->lineCount - lines) / 2;
  getSignalLine(r, start, prev.data(), 0, N);
  for (int64_t l = start + 1; l < start + lines; ++l) {
    getSignalLine(r, l, cur.data(), 0, N);
    // Summing the complex products before taking an angle weights samples by strength and avoids
    // averaging angles across the wrap.
    for (int k = 0; k < N; ++k)
      acc[k] = Cadd(acc[k], Cmul(cur[k], Cconj(prev[k])));
    prev.swap(cur);
  }
  std::vector<float> x(blocks), y(blocks);
  float u = 0.0f;
  for (int b = 0; b < blocks; ++b) {
    complexFloat sum = Czero();
    for (int k = 100 * b; k < 100 * b + 100; ++k)
      sum = Cadd(sum, acc[k]);
    float v = static_cast<float>(std::atan2(double(sum.imag), double(sum.real)) *
                                 0.15915494309189535);
    // Unwraps against the previous block, the first against 0, so that the fits see no jumps:
    // after 0.45, a value of -0.48 becomes 0.52.
    while (v - u < -0.5f)
      v += 1.0f;
    while (v - u > 0.5f)
      v -= 1.0f;
    y[b] = v;
    x[b] = float(100 * b);
    u = v;
  }
  float mean = 0.0f;
  for (float v : y)
    mean += v;
  mean /= float(blocks);
  float a1 = 0, b1 = 0, a2 = 0, b2 = 0, c2 = 0;
  yaxb(x.data(), y.data(), blocks, &a1, &b1);
  yax2bxc(x.data(), y.data(), blocks, &a2, &b2, &c2);
  const auto report = [](const char *text) {
    if (loud())
      qorPrintStatus("%s", text);
    else if (logflag)
      qorPrintToLogOnly("%s", text);
  };
  char line[256];
  std::snprintf(line, sizeof line, "   Constant Average    : y = %f\n", double(mean));
  report(line);
  std::snprintf(line, sizeof line, "   Linear Regression   : y = %f x + %f\n", double(a1),
                double(b1));
  report(line);
  std::snprintf(line, sizeof line, "   Quadratic Regression: y = %f x^2 + %f x + %f\n", double(a2),
                double(b2), double(c2));
  report(line);
  *fd = c2;
  *fdd = b2;
  *fddd = a2;
  freeGetRec(r);
  return 0;
}

// Works in PRF units: given 2.1, an estimate of 0.2 moves to 2.2.
float resolve_ambiguity(float given, float estimate) {
  float fd = estimate;
  while (fd - given < -0.5f)
    fd += 1.0f;
  while (fd - given > 0.5f)
    fd -= 1.0f;
  return fd;
}

// Differentiates the slant range twice in the inertial frame, for a target turning with the earth
// at the point seen at range r and Doppler f.
double getDopplerRate(double r, double f, const geolocate_context *geo) {
  double look = 0, yaw = 0;
  vector rt{0, 0, 0};
  getLookYaw(geo, r, f, &look, &yaw);
  getDoppler(geo, look, yaw, nullptr, nullptr, &rt, nullptr);
  const vector rs = geo->stVec.pos, vs = geo->stVec.vel;
  const double lambda = g.wavelength;
  const double rmag = std::sqrt(rs.x * rs.x + rs.y * rs.y + rs.z * rs.z);
  // Gravitational acceleration over the orbit radius, so that k times the position vector points
  // to the earth's centre.
  const double k = -geo->gm / (rmag * rmag) / rmag;
  const vector as{k * rs.x, k * rs.y, k * rs.z};
  const double w = geo->earth_rotation;
  auto dot = [](vector a, vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  auto cross = [](vector a, vector b) {
    return vector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  const vector omega{0, 0, w};
  const vector d{rs.x - rt.x, rs.y - rt.y, rs.z - rt.z};
  // Range rate that belongs to f; its square is subtracted because R R'' = d·d'' + |d'|^2 - R'^2.
  const double half = -0.5 * lambda * f;
  const double S = dot(as, d) + dot(vs, vs) + 2.0 * dot(omega, cross(vs, rt)) +
                   dot(cross(omega, rt), cross(omega, rs)) - half * half;
  return -2.0 * S / (lambda * r);
}

// Least-squares line y = a x + b; at least two distinct x are required, or den is zero.
void yaxb(const float *x, const float *y, int n, float *a, float *b) {
  long double sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (int i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sxy += static_cast<long double>(x[i]) * y[i];
    sxx += static_cast<long double>(x[i]) * x[i];
  }
  const long double den = n * sxx - sx * sx;
  *a = static_cast<float>((n * sxy - sx * sy) / den);
  *b = static_cast<float>((sxx * sy - sx * sxy) / den);
}

void yax2bxc(const float *x, const float *y, int n, float *a, float *b, float *c) {
  long double sx = 0, sx2 = 0, sx3 = 0, sy = 0, sxy = 0, sx2y = 0;
  double sx4 = 0;
  for (int i = 0; i < n; ++i) {
    const long double xi = x[i];
    sx += xi;
    sx2 += xi * xi;
    sx3 += xi * xi * xi;
    sx4 += double(float(x[i] * x[i]) * float(x[i] * x[i]));
    sy += y[i];
    sxy += xi * y[i];
    sx2y += xi * xi * y[i];
  }
  // The sums with c eliminated; aa then follows by eliminating b, and bb and cc by back
  // substitution.
  const long double d = n * sx2 - sx * sx;
  const long double e = n * sx3 - sx2 * sx;
  const long double h = n * sxy - sx * sy;
  const long double aa =
      ((n * sx2y - sx2 * sy) * d - e * h) / (d * (n * static_cast<long double>(sx4) - sx2 * sx2) - e * e);
  const long double bb = (h - e * aa) / d;
  const long double cc = (sy - sx2 * aa - sx * bb) / n;
  *a = static_cast<float>(aa);
  *b = static_cast<float>(bb);
  *c = static_cast<float>(cc);
}

} // namespace qor_focus
