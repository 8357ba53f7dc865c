// SAR geometry queries on the metadata record: state vector at a time,
// azimuth time, slant range, Doppler centroid, incidence and look angles,
// satellite distance and earth radius of a pixel.

#include "qor_meta.h"

#include "sar_geometry_internal.h"
#include "recovery.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kPi = 3.141592653589793;
// Ellipsoid axes in metres that meta_get_earth_radius falls back on. Each axis falls back on its
// own, so a record with just one valid axis mixes its value with one of these.
constexpr double kDefaultMajor = 6378137.0;
constexpr double kDefaultMinor = 6356752.31414;

// Lagrange denominators of the nine equally spaced nodes.
constexpr double kNineNodeWeights[9] = {40320, -5040, 1440, -720, 576, -720, 1440, -5040, 40320};

// The text goes out unformatted. Callers with values to show print them first and then pass an
// empty text, just to flush and end. Since it never returns, a query may end on this call without
// a return value.
[[noreturn]] void stdout_fatal(const char *text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
  qor_exit_or_recover(1);
}

// A record without a SAR block gives '?', which matches no known type, so the queries reach their
// error branch instead of reading through a null pointer.
char image_type(const meta_parameters *meta) {
  return meta->sar ? meta->sar->image_type : '?';
}

// Line and sample in the full image the stored image was cut from.
double full_line(const meta_parameters *meta, double yLine) {
  return yLine + meta->general->start_line;
}
double full_sample(const meta_parameters *meta, double xSample) {
  return xSample + meta->general->start_sample;
}

double seconds_of(int year, int julDay, double second) {
  ordinal_date od;
  clock_time time;
  od.year = year;
  od.day_of_year = julDay;
  date_sec2hms(second, &time);
  return date2sec(&od, &time);
}

// Horner's scheme from the highest power down; c must hold degree + 1 values, constant term first.
// For c = {1, 2, 3}, degree 2 and x = 2, v runs 3, 8, 17.
double poly(const double *c, int degree, double x) {
  if (!c || degree < 0)
    return 0.0;
  double v = 0.0;
  for (int p = degree; p >= 0; --p)
    v = v * x + c[p];
  return v;
}

// TerraSAR-X Doppler estimates, interpolated in time between the pair that
// brackets the pixel's time. Outside the span of the estimates the nearest
// estimate holds.
double tsx_doppler_value(const meta_parameters *meta, double l, double s) {
  const tsx_doppler_params *tsx = meta->doppler->tsx;
  const meta_state_vectors *sv = meta->state_vectors;
  // Line times count from the state vectors' reference date, so without that date the pixel cannot
  // be placed among the estimates.
  require_function(__FILE__, __LINE__, sv != nullptr, "meta->state_vectors",
                   "TerraSAR-X Doppler needs the state-vector reference time.\n");
  int n = tsx->doppler_count;
  if (n <= 0 || !tsx->dop)
    return 0.0;
  // Times relative to the first estimate's reference instant, so that the
  // large second counts since 1900 cancel before the pixel's time is added.
  double epochs = seconds_of(sv->year, sv->julDay, sv->second) -
                  seconds_of(tsx->year, tsx->julDay, tsx->second);
  // Seconds from the first estimate's reference instant to the pixel's line, the same scale as the
  // time member of the estimates.
  double t = epochs + l * meta->sar->azimuth_time_per_pixel;
  auto instant = [&](int k) { return tsx->dop[k].time; };
  auto value = [&](int k, double x) {
    return poly(tsx->dop[k].coefficient, tsx->dop[k].poly_degree, x);
  };

  // Finds the first estimate from index 1 on that is later than t; the estimates must be in
  // ascending time. With times 0, 10, 20, t = 12 stops at k = 2 (bracket 1 and 2), t = -3 at k = 1
  // and t = 25 runs out at k = 3.
  int k = 1;
  while (k < n && !(instant(k) > t))
    ++k;
  // The range-time origin comes from the earlier estimate of the bracket, and the same x then goes
  // into both polynomials. When k ran out, the last estimate is taken, which keeps the index in
  // range.
  const tsx_doppler_t &first = tsx->dop[k < n ? k - 1 : n - 1];
  double x = s * meta->sar->range_time_per_pixel + first.first_range_time - first.reference_time;
  if (n == 1 || k >= n)
    return value(n - 1, x); // at or after the last estimate
  // k = 1 covers both a time before the first estimate and one inside the first interval; this
  // test tells them apart.
  if (k == 1 && !(instant(0) <= t))
    return value(0, x); // before the first estimate
  double f0 = value(k - 1, x), f1 = value(k, x);
  double span = instant(k) - instant(k - 1);
  if (!(span != 0.0))
    return f0;
  // With f0 = 100 at time 10, f1 = 120 at time 20 and t = 12, the result is 100 + 20 / 10 * 2 =
  // 104.
  return f0 + (f1 - f0) / span * (t - instant(k - 1));
}

// RADARSAT-2 Doppler centroid: a polynomial in the two-way slant-range time
// of the sample relative to the centroid reference time.
double radarsat2_doppler_value(const meta_parameters *meta, double s) {
  const radarsat2_doppler_params *r2 = meta->doppler->r2;
  if (r2->doppler_count <= 0 || !r2->centroid)
    return 0.0;
  double tau = r2->time_first_sample + s * meta->sar->range_time_per_pixel;
  // A time that is not finite is replaced by 0, which leaves just the constant term centroid[0].
  double x = tau - r2->ref_time_centroid;
  if (!std::isfinite(x))
    x = 0.0;
  double v = 0.0;
  // doppler_count is the number of coefficients, so the highest power is one less. A coefficient
  // that is not finite counts as 0 and cannot spoil the whole sum.
  for (int p = r2->doppler_count - 1; p >= 0; --p)
    v = v * x + (std::isfinite(r2->centroid[p]) ? r2->centroid[p] : 0.0);
  return v;
}

} // namespace

// Callers pass their own file and line, so the assertion names the query that was asked and not
// this helper. A record with no projection block passes.
void require_not_pseudo_projected(const meta_parameters *meta, const char *file, int line) {
  require_function(
      file, line,
      meta->projection == nullptr || meta->projection->type != LAT_LONG_PSEUDO_PROJECTION,
      "meta->projection == NULL || meta->projection->type != LAT_LONG_PSEUDO_PROJECTION", "%s", "");
}

// ---- state vectors ----------------------------------------------------------------

void interpolate_prc_vector_position(const meta_state_vectors *vectors, double time,
                                     vector *position) {
  // The fixed denominators hold for exactly nine nodes at equal time steps, so another count
  // cannot be interpolated here.
  if (vectors->vector_count != 9)
    qorPrintError("This function needs nine state vectors.\nIt should not have been called with "
                  "this metadata.\n");
  double t1 = vectors->vecs[0].time, t9 = vectors->vecs[8].time;
  // Maps time to node numbers, the first vector at 1 and the ninth at 9. With t1 = 0, t9 = 80 and
  // time = 25, x = 3.5, midway between the third and fourth vectors.
  double x = 1.0 + 8.0 * (time - t1) / (t9 - t1);
  double p = 1.0;
  for (int k = 1; k <= 9; ++k)
    p *= x - k;
  // On a node both p and x - k vanish and the weight below would be 0 / 0. The stored position of
  // the nearest node is the exact answer there, with the index held to 1 to 9.
  if (std::fabs(p) <= 1e-9) {
    int node = static_cast<int>(std::floor(x + 0.5));
    if (node < 1)
      node = 1;
    if (node > 9)
      node = 9;
    *position = vectors->vecs[node - 1].vec.pos;
    return;
  }
  vector sum = {0.0, 0.0, 0.0};
  for (int k = 1; k <= 9; ++k) {
    // Dividing p by x - k leaves the product over the other eight nodes, the Lagrange numerator.
    // The denominator is the same product taken at node k: for k = 2 it is 1 * (-1)(-2)...(-7) =
    // -5040.
    double w = p / ((x - k) * kNineNodeWeights[k - 1]);
    const vector &pk = vectors->vecs[k - 1].vec.pos;
    sum.x += w * pk.x;
    sum.y += w * pk.y;
    sum.z += w * pk.z;
  }
  *position = sum;
}

// Uses the positions alone; the velocities stored with the vectors are not read.
stateVector meta_interp_stVec(const meta_parameters *meta, double time) {
  stateVector st;
  vector before, after;
  interpolate_prc_vector_position(meta->state_vectors, time, &st.pos);
  // Positions half a second either side of the time lie one second apart, so their difference is
  // already a velocity per second and needs no division.
  interpolate_prc_vector_position(meta->state_vectors, time - 0.5, &before);
  interpolate_prc_vector_position(meta->state_vectors, time + 0.5, &after);
  vecSub(after, before, &st.vel);
  return st;
}

// Nine vectors go to the Lagrange interpolation, any other count from two up to interp_stVec with
// the pair around the time. The time must be on the same scale as the vectors' own times.
stateVector meta_get_stVec(const meta_parameters *meta, double time) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  const meta_state_vectors *sv = meta->state_vectors;
  if (!sv)
    stdout_fatal("* ERROR in meta library function meta_get_stVec:\n"
                 "* Requested a state vector, but no state vectors exist in the meta file!\n");
  int count = sv->vector_count;
  if (count < 2) {
    std::printf("* ERROR in meta library function meta_get_stVec:\n* Only %d state vector%s exist "
                "in file!\n",
                count, count == 1 ? "" : "s");
    stdout_fatal("");
  }
  if (count == 9)
    return meta_interp_stVec(meta, time);
  // Stops at the last pair at the latest, so times outside the vectors use the first or the last
  // pair. With times 0, 10, 20, 30 and time = 25, i ends at 2, the pair 20 and 30. The vectors
  // must be in ascending time.
  int i = 0;
  while (i < count - 2 && time > sv->vecs[i + 1].time)
    ++i;
  stateVector out;
  interp_stVec(&sv->vecs[i].vec, sv->vecs[i].time, &sv->vecs[i + 1].vec, sv->vecs[i + 1].time, &out,
               time);
  return out;
}

// ---- pixel queries -----------------------------------------------------------------------

double meta_get_time(const meta_parameters *meta, double yLine, double xSample) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  char type = image_type(meta);
  // In slant- and ground-range images a line has one time, so the sample plays no part.
  if (type == 'S' || type == 'G')
    return full_line(meta, yLine) * meta->sar->azimuth_time_per_pixel + meta->sar->time_shift;
  if (type == 'P' || type == 'R') {
    double time, slant;
    // A row of a projected image has no single time, so the pixel is first taken back to radar
    // geometry. Both this branch and the one above add time_shift last.
    projected_time_slant(meta, yLine, xSample, &time, &slant);
    return time + meta->sar->time_shift;
  }
  std::printf("Error!  Unknown SAR image type '%c' passed to meta_get_time!\n", type);
  stdout_fatal("");
}

double meta_get_slant(const meta_parameters *meta, double yLine, double xSample) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  char type = image_type(meta);
  double s = full_sample(meta, xSample);
  // Slant-range samples are evenly spaced in range, so the distance is linear in the full-image
  // sample.
  if (type == 'S')
    return s * meta->general->x_pixel_size + meta->sar->slant_range_first_pixel +
           meta->sar->slant_shift;
  if (type == 'G') {
    // Radius and height are asked for at a whole pixel; the cast drops the fraction.
    int line = static_cast<int>(yLine), sample = static_cast<int>(xSample);
    double er = meta_get_earth_radius(meta, line, sample);
    double h = meta_get_sat_height(meta, line, sample);
    double r0 = meta->sar->slant_range_first_pixel;
    // Angle at the earth's centre between satellite and first pixel, by the law of cosines. h is
    // the satellite's distance from the earth's centre, not its altitude.
    double phi0 = std::acos((h * h + er * er - r0 * r0) / (2.0 * h * er));
    // Ground distance divided by the radius is the further angle along the surface. At s = 0, phi
    // equals phi0 and the next line gives back r0 plus the shift.
    double phi = phi0 + s * meta->general->x_pixel_size / er;
    return std::sqrt(h * h + er * er - 2.0 * h * er * std::cos(phi)) + meta->sar->slant_shift;
  }
  if (type == 'P' || type == 'R') {
    double time, slant;
    projected_time_slant(meta, yLine, xSample, &time, &slant);
    return slant + meta->sar->slant_shift;
  }
  std::printf("Error!  Unknown SAR image type '%c' passed to meta_get_slant!\n", type);
  stdout_fatal("");
}

double meta_get_dop(const meta_parameters *meta, double yLine, double xSample) {
  require_function(__FILE__, __LINE__,
                   meta->sar && (meta->sar->image_type == 'S' || meta->sar->image_type == 'G'),
                   "meta->sar && (meta->sar->image_type == 'S' || meta->sar->image_type == 'G')",
                   "%s", "");
  double l = full_line(meta, yLine), s = full_sample(meta, xSample);
  // The sensor-specific estimates take precedence; the polynomials in the SAR block serve when
  // neither is present.
  if (meta->doppler && meta->doppler->tsx)
    return tsx_doppler_value(meta, l, s);
  if (meta->doppler && meta->doppler->r2)
    return radarsat2_doppler_value(meta, s);
  const double *c = meta->sar->range_doppler_coefficients;
  const double *a = meta->sar->azimuth_doppler_coefficients;
  // The constant comes from c[0] alone; a[0] is not added. With c = {100, 0.1, 0}, a[1] = 0.02,
  // a[2] = 0, s = 200 and l = 50, the result is 100 + 20 + 1 = 121.
  return c[0] + c[1] * s + c[2] * s * s + a[1] * l + a[2] * l * l;
}

int meta_uses_incid_polynomial(const meta_parameters *meta) {
  if (!meta->sar)
    return 0;
  if (strcmp_case(meta->general->sensor, "ALOS") != 0 ||
      strcmp_case(meta->general->sensor_name, "SAR") != 0)
    return 0;
  if (!meta_is_valid_double(meta->sar->incid_a[0]))
    return 0;
  // One coefficient of exactly zero is enough to turn the polynomial off, and meta_incid then
  // works from the triangle.
  for (double a : meta->sar->incid_a)
    if (a == 0.0)
      return 0;
  return 1;
}

double meta_incid(const meta_parameters *meta, double yLine, double xSample) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  // Answered before any slant range is computed, so such a record needs no range geometry here.
  if (strcmp_case(meta->general->sensor, "UAVSAR") == 0)
    return 0.0;
  double r = meta_get_slant(meta, yLine, xSample);
  if (meta_uses_incid_polynomial(meta)) {
    // The polynomial takes the slant range in kilometres: 850000 m goes in as 850.
    double rho = r / 1000.0;
    return poly(meta->sar->incid_a, 5, rho);
  }
  int line = static_cast<int>(yLine), sample = static_cast<int>(xSample);
  double er = meta_get_earth_radius(meta, line, sample);
  double h = meta_get_sat_height(meta, line, sample);
  // The arc cosine is the angle at the pixel between the directions to the earth's centre and to
  // the satellite; incidence is its supplement. Straight below the satellite h = er + r, the
  // quotient is -1, and the incidence is 0.
  return kPi - std::acos((r * r + er * er - h * h) / (2.0 * er * r));
}

double meta_look(const meta_parameters *meta, double yLine, double xSample) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  double r = meta_get_slant(meta, yLine, xSample);
  int line = static_cast<int>(yLine), sample = static_cast<int>(xSample);
  double er = meta_get_earth_radius(meta, line, sample);
  double h = meta_get_sat_height(meta, line, sample);
  // Same triangle as in meta_incid, but the angle at the satellite, in radians. With h = er + r
  // the quotient is 1 and the look angle 0.
  return std::acos((r * r + h * h - er * er) / (2.0 * h * r));
}

// Solves the triangle for the slant range: c is the earth radius projected on the line of sight, e
// its offset from that line, and (r - c)^2 = ht^2 - e^2. For incid = 0, c = -er and e = 0, so r =
// ht - er. ht counts from the earth's centre.
double slant_from_incid(double incid, double er, double ht) {
  double c = er * std::cos(kPi - incid);
  double e = er * std::sin(kPi - incid);
  double d = ht * ht - e * e;
  // The two roots must lie on either side of zero, which fails when ht is less than er. The
  // negated first test also catches NaN and comes before any root is taken.
  if (!(d >= 0.0) || c + std::sqrt(d) < 0.0 || c - std::sqrt(d) > 0.0)
    qorPrintError("Satellite orbit is below the Earth's surface!\n");
  return c + std::sqrt(d);
}

double look_from_incid(double incid, double er, double ht) {
  double r = slant_from_incid(incid, er, ht);
  return std::acos((r * r + ht * ht - er * er) / (2.0 * ht * r));
}

double meta_get_sat_height(const meta_parameters *meta, int line, int sample) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  if (meta->sar && meta_is_valid_double(meta->sar->satellite_height))
    return meta->sar->satellite_height;
  // Without a stored value, the length of the position vector at the pixel's time is returned,
  // which is a distance from the earth's centre.
  stateVector st = meta_get_stVec(meta, meta_get_time(meta, line, sample));
  return vecMagnitude(st.pos);
}

double meta_get_earth_radius(const meta_parameters *meta, int line, int sample) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  if (meta->sar && meta_is_valid_double(meta->sar->earth_radius))
    return meta->sar->earth_radius;
  double a =
      meta_is_valid_double(meta->general->re_major) ? meta->general->re_major : kDefaultMajor;
  double b =
      meta_is_valid_double(meta->general->re_minor) ? meta->general->re_minor : kDefaultMinor;
  char type = image_type(meta);
  double lat;
  if ((type == 'P' && meta->projection) || type == 'R') {
    require_function(__FILE__, __LINE__, meta_is_valid_double(meta->general->center_latitude),
                     "meta_is_valid_double(meta->general->center_latitude)",
                     "Center latitude must be valid.");
    // For these images the scene centre's latitude stands for every pixel, so line and sample do
    // not change the radius.
    lat = meta->general->center_latitude * kPi / 180.0;
  } else {
    stateVector st = meta_get_stVec(meta, meta_get_time(meta, line, sample));
    // The latitude below the satellite, from its position at the pixel's time, stands in for the
    // pixel's own.
    lat = std::asin(st.pos.z / vecMagnitude(st.pos));
  }
  double bc = b * std::cos(lat), as = a * std::sin(lat);
  // Radius of the ellipse at an angle seen from its centre: latitude 0 gives a, the pole gives b.
  return a * b / std::sqrt(bc * bc + as * as);
}

double meta_get_earth_radius_pp(const meta_parameters *meta) {
  if (meta->sar && meta_is_valid_double(meta->sar->earth_radius_pp))
    return meta->sar->earth_radius_pp;
  return meta_get_earth_radius(meta, 0, 0);
}

// The stored values go out as they are; start_sample and slant_shift, which meta_get_slant adds,
// are not in them.
void meta_get_slants(const meta_parameters *meta, double *slant_first, double *slant_per) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  *slant_first = meta->sar->slant_range_first_pixel;
  *slant_per = meta->general->x_pixel_size;
}

double meta_get_k(const meta_parameters *meta) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  // Radians per metre of one-way path.
  return 2.0 * kPi / meta->sar->wavelength;
}

double meta_scene_frac(const meta_parameters *meta, int line) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  int count = meta->sar->original_line_count;
  return static_cast<double>(line - count / 2) / count;
}

double meta_flat(const meta_parameters *meta, double yLine, double xSample) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  return meta_look(meta, yLine, xSample) - meta_look(meta, 0, meta->sar->original_sample_count / 2);
}

void meta_get_original_line_sample(const meta_parameters *meta, int line, int sample,
                                   int *original_line, int *original_sample) {
  *original_line = static_cast<int>(line * meta->sar->line_increment + meta->general->start_line);
  *original_sample =
      static_cast<int>(sample * meta->sar->sample_increment + meta->general->start_sample);
}

// The DDR counts master lines and samples from 1; the -1 gives a result counted from 0.
void meta_get_orig(const DDR *ddr, int line, int sample, int *original_line, int *original_sample) {
  *original_line = static_cast<int>(line * ddr->line_inc + ddr->master_line - 1);
  *original_sample = static_cast<int>(sample * ddr->sample_inc + ddr->master_sample - 1);
}

const char *meta_get_system(void) {
  return "LIL_IEEE";
}
