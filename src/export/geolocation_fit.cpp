// Per-pixel latitude and longitude of the netCDF and HDF5 exports from a
// least-squares cubic surface through a grid of geolocated points.

#include "export_formats_internal.h"

#include "geolocate.h"
#include "qor.h"

#include <gsl/gsl_multifit.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace export_detail {

namespace {

constexpr int kGrid = 16;
constexpr float kFill = -999.0f;

// The eleven terms 1, x, y, x^2, xy, y^2, x^2y, xy^2, x^2y^2, x^3, y^3.
void terms(double x, double y, double *t) {
  // rows() writes out the same polynomial by coefficient index, so a change of order or number
  // here has to be made there too.
  t[0] = 1.0;
  t[1] = x;
  t[2] = y;
  t[3] = x * x;
  t[4] = x * y;
  t[5] = y * y;
  t[6] = x * x * y;
  t[7] = x * y * y;
  t[8] = x * x * y * y;
  t[9] = x * x * x;
  t[10] = y * y * y;
}

// [-180, 180)
double wrap_longitude(double lon) {
  // fmod keeps the sign of its first argument, hence the correction: -190 gives -10, then 350,
  // then 170. An input of 180 becomes -180.
  double w = std::fmod(lon + 180.0, 360.0);
  if (w < 0.0)
    w += 360.0;
  return w - 180.0;
}

// Least squares of the eleven terms over the points (x, y scaled to [0, 1]).
bool fit(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &v,
         double *c) {
  // Eleven unknowns need at least eleven points; 16 are asked for. The grid offers up to 256, less
  // those that could not be geolocated.
  const std::size_t n = v.size();
  if (n < 16)
    return false;
  gsl_matrix *a = gsl_matrix_alloc(n, 11);
  gsl_vector *b = gsl_vector_alloc(n);
  gsl_vector *coef = gsl_vector_alloc(11);
  gsl_matrix *cov = gsl_matrix_alloc(11, 11);
  gsl_multifit_linear_workspace *work = gsl_multifit_linear_alloc(n, 11);
  // One matrix row per point and one column per term, so the solution holds the coefficients in
  // the order of terms().
  for (std::size_t i = 0; i < n; ++i) {
    double t[11];
    terms(x[i], y[i], t);
    for (int k = 0; k < 11; ++k)
      gsl_matrix_set(a, i, static_cast<std::size_t>(k), t[k]);
    gsl_vector_set(b, i, v[i]);
  }
  double chisq = 0.0;
  const bool ok = gsl_multifit_linear(a, b, coef, cov, &chisq, work) == 0;
  for (int k = 0; k < 11; ++k)
    c[k] = gsl_vector_get(coef, static_cast<std::size_t>(k));
  gsl_multifit_linear_free(work);
  gsl_matrix_free(cov);
  gsl_vector_free(coef);
  gsl_vector_free(b);
  gsl_matrix_free(a);
  return ok;
}

} // namespace

// Settles which of three ways rows() will work: fill values, pixel by pixel, or the fitted
// surface. The record is kept as a pointer and read again in the pixel-by-pixel case, so it has to
// outlive this object.
GeolocationFit::GeolocationFit(const meta_parameters *meta, int lines, int samples)
    : meta_(meta), lines_(lines), samples_(samples), offset_(is_map_projected(meta) ? 0.5 : 0.0) {
  if (!meta->sar && !meta->projection && !meta->transform && !meta->location) {
    qorPrintWarning("The product has no geolocation: longitude and latitude are stored as the "
                    "fill value %g.\n",
                    kFill);
    unlocated_ = true;
    return;
  }
  if (lines < 4 || samples < 4) {
    // Too few distinct lines or samples for the cubic terms.
    per_pixel_ = true;
    return;
  }
  qorPrintStatus("Calculating grid for quadratic fit ...\n");
  double lat = 0.0, lon = 0.0;
  // The reference for unwrapping: with 179 here, a point at -179 is entered as 181, so the surface
  // has no jump. If the first pixel has no position, the reference stays 0.
  if (meta_get_latLon(meta, offset_, offset_, 0.0, &lat, &lon) == 0 && std::isfinite(lon))
    lon_ref_ = lon;
  std::vector<double> xs, ys, lats, lons;
  for (int k = 0; k < kGrid; ++k) {
    // The grid spans the first to the last line and sample, so that the
    // corners are fitted, not extrapolated.
    const int line = static_cast<int>(static_cast<long long>(k) * (lines - 1) / (kGrid - 1));
    for (int j = 0; j < kGrid; ++j) {
      // Multiplying before dividing spreads the points evenly: with 100 samples j = 1 gives 6 and
      // j = 15 gives 99. The wide type keeps the product from overflowing. In small images several
      // grid points can share a pixel.
      const int sample = static_cast<int>(static_cast<long long>(j) * (samples - 1) / (kGrid - 1));
      // Points without a finite position are left out; the fit copes with gaps as long as enough
      // points remain.
      if (meta_get_latLon(meta, line + offset_, sample + offset_, 0.0, &lat, &lon) != 0 ||
          !std::isfinite(lat) || !std::isfinite(lon))
        continue;
      // Scaled to 0..1 so that the cubic terms stay of similar size to the others. rows() has to
      // scale in the same way. At least 4 lines and samples are certain here, so the divisors are
      // not zero.
      xs.push_back(static_cast<double>(line) / (lines - 1));
      ys.push_back(static_cast<double>(sample) / (samples - 1));
      lats.push_back(lat);
      // Unwrapped around the first pixel, so that a scene across 0 or 180
      // degrees is one smooth surface.
      lons.push_back(lon_ref_ + std::remainder(lon - lon_ref_, 360.0));
    }
    qorLineMeter(k, kGrid);
  }
  if (!fit(xs, ys, lats, lat_c_) || !fit(xs, ys, lons, lon_c_))
    qorPrintError("Could not geolocate enough points of the image to fit its latitude and "
                  "longitude.\n");
}

void GeolocationFit::rows(int first, int count, float *lat, float *lon) const {
  const std::size_t ns = static_cast<std::size_t>(samples_);
  const std::size_t n = static_cast<std::size_t>(count) * ns;
  if (unlocated_) {
    if (lat)
      std::fill(lat, lat + n, kFill);
    if (lon)
      std::fill(lon, lon + n, kFill);
    return;
  }
  if (per_pixel_) {
    for (int r = 0; r < count; ++r)
      for (int s = 0; s < samples_; ++s) {
        double la = 0.0, lo = 0.0;
        // The buffer index counts from the start of the block, while the geolocation below needs
        // the line in the image, first + r.
        const std::size_t at = static_cast<std::size_t>(r) * ns + static_cast<std::size_t>(s);
        // Both coordinates have to be finite; if one is not, both outputs get the fill value.
        const bool found =
            meta_get_latLon(meta_, first + r + offset_, s + offset_, 0.0, &la, &lo) == 0 &&
            std::isfinite(la) && std::isfinite(lo);
        if (lat)
          lat[at] = found ? static_cast<float>(la) : kFill;
        if (lon)
          lon[at] = found ? static_cast<float>(wrap_longitude(lo)) : kFill;
      }
    return;
  }
  // The powers of the scaled sample are the same for each row, so they are computed once per call.
  std::vector<double> y(ns), y2(ns), y3(ns);
  for (std::size_t s = 0; s < ns; ++s) {
    y[s] = static_cast<double>(s) / (samples_ - 1);
    y2[s] = y[s] * y[s];
    y3[s] = y2[s] * y[s];
  }
  for (int r = 0; r < count; ++r) {
    const double x = static_cast<double>(first + r) / (lines_ - 1);
    const double x2 = x * x, x3 = x2 * x;
    // Terms that depend on the line alone, and the factors of y, y^2.
    const double *a = lat_c_, *o = lon_c_;
    // The polynomial is grouped by powers of y. For a given line it is la0 + la1 y + la2 y^2 +
    // a[10] y^3, with the indices of terms(), which leaves a short sum per pixel.
    const double la0 = a[0] + a[1] * x + a[3] * x2 + a[9] * x3;
    const double la1 = a[2] + a[4] * x + a[6] * x2;
    const double la2 = a[5] + a[7] * x + a[8] * x2;
    const double lo0 = o[0] + o[1] * x + o[3] * x2 + o[9] * x3;
    const double lo1 = o[2] + o[4] * x + o[6] * x2;
    const double lo2 = o[5] + o[7] * x + o[8] * x2;
    if (lat) {
      float *lat_row = lat + static_cast<std::size_t>(r) * ns;
      for (std::size_t s = 0; s < ns; ++s)
        lat_row[s] = static_cast<float>(la0 + la1 * y[s] + la2 * y2[s] + a[10] * y3[s]);
    }
    if (lon) {
      float *lon_row = lon + static_cast<std::size_t>(r) * ns;
      for (std::size_t s = 0; s < ns; ++s) {
        double lo_v = lo0 + lo1 * y[s] + lo2 * y2[s] + o[10] * y3[s];
        // The surface was fitted to unwrapped longitudes, so it can pass 180: a value of 181 is
        // stored as -179.
        if (lo_v < -180.0 || lo_v >= 180.0)
          lo_v = wrap_longitude(lo_v);
        lon_row[s] = static_cast<float>(lo_v);
      }
    }
  }
}

} // namespace export_detail
