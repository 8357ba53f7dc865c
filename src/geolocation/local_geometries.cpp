// Image geometries that are not map projections: the ScanSAR
// along-track/cross-track frame, the peg-point geometry of airborne
// products, the ALOS coordinate-transform polynomials and the interpolation
// between the four corner coordinates of an image.

#include "qor_meta.h"

#include "geolocate_internal.h"

#include <array>
#include <cmath>
#include <limits>

namespace qor_geo {

void rotate_z(vector *v, double degrees) {
  const double a = degrees * kD2R;
  const double c = std::cos(a), s = std::sin(a);
  const double x = v->x * c + v->y * s;
  const double y = v->y * c - v->x * s;
  v->x = x;
  v->y = y;
}

void rotate_y(vector *v, double degrees) {
  const double a = degrees * kD2R;
  const double c = std::cos(a), s = std::sin(a);
  const double x = v->x * c - v->z * s;
  const double z = v->z * c + v->x * s;
  v->x = x;
  v->z = z;
}

void scansar_forward(const meta_projection *proj, char look_dir, double lat, double lon, double *x,
                     double *y) {
  const proj_atct &atct = proj->param.atct;
  const double ratio = proj->re_minor / proj->re_major;
  const double lat_c = std::atan(std::tan(lat) * ratio * ratio); // geocentric
  vector v;
  sph2cart(atct.rlocal, lat_c, lon, &v);
  rotate_z(&v, atct.alpha1);
  rotate_y(&v, atct.alpha2);
  rotate_z(&v, atct.alpha3);
  double r, theta, phi;
  cart2sph(v, &r, &theta, &phi);
  *y = atct.rlocal * phi * std::cos(theta);
  *x = theta * atct.rlocal;
  if (look_dir == 'R')
    *x = -*x;
}

} // namespace qor_geo

using namespace qor_geo;

// ---- ScanSAR frame ------------------------------------------------------------------

void scan_to_latlon(const meta_parameters *meta, double x, double y, double height, double *lat,
                    double *lon, double *height_out) {
  const meta_projection *proj = meta->projection;
  const meta_general *g = meta->general;
  const double r = proj->param.atct.rlocal;
  if (height != 0.0) {
    // Move the cross-track coordinate for the terrain height.
    const double line = (y - proj->startY) / proj->perY - g->start_line;
    const double sample = (x - proj->startX) / proj->perX - g->start_sample;
    const double s = meta_get_slant(meta, line, sample);
    const double H = meta_get_sat_height(meta, static_cast<int>(line), static_cast<int>(sample));
    const double q = (s * s + r * r - H * H) / (2.0 * s * r);
    x += height * std::tan(kPi / 2.0 - (kPi - safe_acos(q)));
  }
  double theta = x / r;
  if (meta->sar && meta->sar->look_direction == 'R')
    theta = -theta;
  double phi = y / (r * std::cos(theta));
  vector v;
  sph2cart(r, theta, phi, &v);
  rotate_z(&v, -proj->param.atct.alpha3);
  rotate_y(&v, -proj->param.atct.alpha2);
  rotate_z(&v, -proj->param.atct.alpha1);
  double rr;
  cart2sph(v, &rr, &theta, &phi);
  const double ratio = proj->re_major / proj->re_minor;
  *lon = phi * kR2D;
  *lat = std::atan(std::tan(theta) * ratio * ratio) * kR2D;
  if (height_out)
    *height_out = height;
}

void atct_init(meta_projection *proj, stateVector st) {
  const vector z_axis = {0.0, 0.0, 1.0};
  vector n, u2, u3, u4;
  vecCross(st.pos, st.vel, &n);
  vecNormalize(&n);
  vecCross(n, z_axis, &u2);
  vecNormalize(&u2);
  vecCross(u2, n, &u3);
  vecNormalize(&u3);
  double alpha1 = atan2_check(u3.y, u3.x) * kR2D;
  double alpha2 = -safe_asin(u3.z) * kR2D;
  if (n.z < 0.0) {
    alpha1 += 180.0;
    alpha2 = -(180.0 - std::fabs(alpha2));
  }
  vecCross(u3, st.pos, &u4);
  vecNormalize(&u4);
  double alpha3 = safe_acos(vecDot(u3, st.pos) / vecMagnitude(st.pos)) * kR2D;
  if (vecDot(u4, n) < 0.0)
    alpha3 = -alpha3;
  proj->param.atct.alpha1 = alpha1;
  proj->param.atct.alpha2 = alpha2;
  proj->param.atct.alpha3 = alpha3;
}

// ---- peg-point geometry of airborne products --------------------------------------------

namespace {

// WGS84 constants of the peg-point geometry.
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.00669437999014;
constexpr double kB = 6356752.3412;
constexpr double kAOneMinusE2 = 6335439.327292829;
constexpr double kOneMinusE2 = 0.99330562000986;
constexpr double kAE2 = 42697.672707171565;
constexpr double kAAE2OverB = 42841.31169499816;

// The transformation of one peg point, kept until another peg point comes.
struct PegTransform {
  bool seen = false;
  double peg_lat = 0.0, peg_lon = 0.0, peg_head = 0.0;
  std::array<double, 9> R{}; // rows
  double ra = -999.0, o1 = -999.0, o2 = -999.0, o3 = -999.0;
};

PegTransform airsar_peg;
PegTransform uavsar_peg;

void compute_peg(PegTransform &t, double lat_deg, double lon_deg, double head_deg) {
  const double phi = lat_deg * kD2R, lambda = lon_deg * kD2R, h = head_deg * kD2R;
  const double sp = std::sin(phi), cp = std::cos(phi);
  const double sl = std::sin(lambda), cl = std::cos(lambda);
  const double sh = std::sin(h), ch = std::cos(h);
  const double w = 1.0 - kE2 * sp * sp;
  const double N = kA / std::sqrt(w);
  const double M = kAOneMinusE2 / (w * std::sqrt(w));
  const double ra = N * M / (N * ch * ch + M * sh * sh);
  const double A[9] = {-sl, -sp * cl, cp * cl, cl, -sp * sl, cp * sl, 0.0, cp, sp};
  const double B[9] = {0.0, sh, -ch, 0.0, ch, sh, 1.0, 0.0, 0.0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k)
        sum += A[3 * i + k] * B[3 * k + j];
      t.R[3 * i + j] = sum;
    }
  t.ra = ra;
  t.o1 = (N - ra) * cp * cl;
  t.o2 = (N - ra) * cp * sl;
  t.o3 = (N * kOneMinusE2 - ra) * sp;
  t.seen = true;
  t.peg_lat = lat_deg;
  t.peg_lon = lon_deg;
  t.peg_head = head_deg;
}

// The transformation of a peg point, computed when another peg point comes;
// returns the radius of the peg sphere (the earth's curvature along the
// heading).
double use_peg(PegTransform &t, double lat_peg, double lon_peg, double head_peg, bool announce) {
  if (!t.seen || t.peg_lat != lat_peg || t.peg_lon != lon_peg || t.peg_head != head_peg) {
    if (announce)
      qorPrintStatus("Calculating airsar transformation parameters...\n");
    compute_peg(t, lat_peg, lon_peg, head_peg);
  }
  return t.ra;
}

// The geodetic degrees of the point at cross-track angle c and along-track
// angle s (radians on the peg sphere of `t`) and `height` above the sphere.
void peg_to_latlon(const PegTransform &t, double c, double s, double height, double *lat,
                   double *lon) {
  require_function(__FILE__, __LINE__,
                   t.ra != -999.0 && t.o1 != -999.0 && t.o2 != -999.0 && t.o3 != -999.0,
                   "ra != -999 && o1 != -999 && o2 != -999 && o3 != -999", "%s", "");
  const double rh = t.ra + height;
  const double P[3] = {rh * std::cos(c) * std::cos(s), rh * std::cos(c) * std::sin(s),
                       rh * std::sin(c)};
  const double X = t.R[0] * P[0] + t.R[1] * P[1] + t.R[2] * P[2] + t.o1;
  const double Y = t.R[3] * P[0] + t.R[4] * P[1] + t.R[5] * P[2] + t.o2;
  const double Z = t.R[6] * P[0] + t.R[7] * P[1] + t.R[8] * P[2] + t.o3;
  // Geodetic coordinates by Bowring's formula.
  const double p = std::sqrt(X * X + Y * Y);
  const double theta = std::atan2(Z * kA, p * kB);
  const double st = std::sin(theta), ct = std::cos(theta);
  *lat = std::atan2(Z + kAAE2OverB * st * st * st, p - kAE2 * ct * ct * ct) * kR2D;
  *lon = std::atan2(Y, X) * kR2D;
}

// Along-track distance (metres from the peg) of full-resolution line y.
double along_track_metres(const meta_parameters *meta, double along_offset, double y) {
  const meta_general *g = meta->general;
  return y * g->y_pixel_size / usable_scaling(g->line_scaling) + along_offset;
}

// Cross-track angle on the peg sphere of full-resolution sample x of a
// slant-range UAVSAR product, seen at `height` above the sphere of radius
// ra. The platform flies over the peg's along-track axis at the GPS
// altitude; the sample's slant range from it meets the sphere at height
// `height` at an angle given by the law of cosines, on the look side (the
// cross-track axis points to the left of the heading). NaN when the range
// does not reach that height or a value is missing.
double uavsar_slant_cross_angle(const meta_parameters *meta, double x, double ra, double height) {
  const meta_general *g = meta->general;
  const meta_sar *sar = meta->sar;
  const meta_uavsar *u = meta->uavsar;
  // The first column's slant range; for slant-range grids the annotation's
  // column address holds the same value.
  double near_range = sar->slant_range_first_pixel;
  if (!meta_is_valid_double(near_range))
    near_range = u->cross_track_offset;
  const double shift = meta_is_valid_double(sar->slant_shift) ? sar->slant_shift : 0.0;
  const double range = near_range + shift + x * g->x_pixel_size / usable_scaling(g->sample_scaling);
  const double platform = ra + u->gps_altitude;
  const double target = ra + height;
  const double cos_angle =
      (platform * platform + target * target - range * range) / (2.0 * platform * target);
  if (!std::isfinite(cos_angle) || cos_angle > 1.0 || cos_angle < -1.0 || !(range > 0.0))
    return std::numeric_limits<double>::quiet_NaN();
  const double angle = std::acos(cos_angle);
  return sar->look_direction == 'R' ? -angle : angle;
}

} // namespace

void airsar_to_latlon(const meta_parameters *meta, double x, double y, double height, double *lat,
                      double *lon) {
  if (!meta->airsar)
    qorPrintError("airsar_to_latlon() called with no airsar block!\n");
  const meta_airsar *a = meta->airsar;
  const meta_general *g = meta->general;
  const double ra =
      use_peg(airsar_peg, a->lat_peg_point, a->lon_peg_point, a->head_peg_point, true);
  const double c =
      (x * g->x_pixel_size / usable_scaling(g->sample_scaling) + a->cross_track_offset) / ra;
  const double s = along_track_metres(meta, a->along_track_offset, y) / ra;
  peg_to_latlon(airsar_peg, c, s, height, lat, lon);
}

void uavsar_to_latlon(const meta_parameters *meta, double x, double y, double height, double *lat,
                      double *lon) {
  if (!meta->uavsar)
    qorPrintError("uavsar_to_latlon() called with no uavsar block!\n");
  const meta_uavsar *u = meta->uavsar;
  const meta_general *g = meta->general;
  const double ra =
      use_peg(uavsar_peg, u->lat_peg_point, u->lon_peg_point, u->head_peg_point, false);
  // Ground grids count metres across track; slant-range grids count slant
  // range from the platform.
  const bool slant = meta->sar && meta->sar->image_type == 'S';
  const double c =
      slant
          ? uavsar_slant_cross_angle(meta, x, ra, height)
          : (x * g->x_pixel_size / usable_scaling(g->sample_scaling) + u->cross_track_offset) / ra;
  const double s = along_track_metres(meta, u->along_track_offset, y) / ra;
  if (!std::isfinite(c) || !std::isfinite(s)) {
    *lat = *lon = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  peg_to_latlon(uavsar_peg, c, s, height, lat, lon);
}

// ---- ALOS coordinate-transform polynomials --------------------------------------------------

void alos_to_latlon(const meta_parameters *meta, double x, double y, double height, double *lat,
                    double *lon, double *height_out) {
  const meta_transform *t = meta->transform;
  if (!t)
    qorPrintError("alos_to_latlon: the record has no transform block.\n");
  const int pc = t->parameter_count;
  if (pc != 4 && pc != 10 && pc != 25)
    qorPrintError("alos_to_latlon: unsupported number of transform parameters (%d).\n"
                  "Expected 4, 10 or 25.\n",
                  pc);
  if (height != 0.0) {
    // x and y count full-resolution pixels; the incidence angle and the
    // pixel size are those of the stored image, whose pixels span
    // sample_scaling by line_scaling of them (a multilooked image).
    const meta_general *g = meta->general;
    const double ss = usable_scaling(g->sample_scaling), ls = usable_scaling(g->line_scaling);
    // Raised terrain comes nearer the radar by h cos(i) in slant range and
    // by h / tan(i) on the ground; the polynomials map the pixel at zero
    // height, which lies that far further out.
    const double incid = meta_incid(meta, (y - g->start_line) / ls, (x - g->start_sample) / ss);
    const bool slant = meta->sar && meta->sar->image_type == 'S';
    const double F = slant ? std::sin(kPi / 2.0 - incid) : std::tan(kPi / 2.0 - incid);
    const double shift = height * F / (g->x_pixel_size / ss);
    if (meta->general->orbit_direction == 'A')
      x += shift;
    else
      x -= shift;
  }
  if (pc == 4) {
    const double X = x + 1.0, Y = y + 1.0;
    *lat = t->y[0] + t->y[1] * Y + t->y[2] * X + t->y[3] * X * Y;
    *lon = t->x[0] + t->x[1] * Y + t->x[2] * X + t->x[3] * X * Y;
  } else if (pc == 10) {
    const double X = x + 1.0, Y = y + 1.0;
    auto eval = [X, Y](const double *c) {
      return c[0] + c[1] * X + c[2] * Y + c[3] * X * Y + c[4] * X * X + c[5] * Y * Y +
             c[6] * X * X * Y + c[7] * X * Y * Y + c[8] * X * X * X + c[9] * Y * Y * Y;
    };
    *lat = eval(t->y);
    *lon = eval(t->x);
  } else {
    const double f = x - t->origin_pixel, g = y - t->origin_line;
    // Horner in both variables: sum of c[5i + j] f^(4-i) g^(4-j).
    auto eval = [f, g](const double *c) {
      double outer = 0.0;
      for (int i = 0; i < 5; ++i) {
        double inner = 0.0;
        for (int j = 0; j < 5; ++j)
          inner = inner * g + c[5 * i + j];
        outer = outer * f + inner;
      }
      return outer;
    };
    *lat = eval(t->x);
    *lon = eval(t->y);
  }
  if (height_out)
    *height_out = height;
}

// ---- corner interpolation --------------------------------------------------------------

void location_to_latlon(const meta_parameters *meta, double x, double y, double height, double *lat,
                        double *lon, double *height_out) {
  (void)height;
  const meta_location *loc = meta->location;
  const meta_general *g = meta->general;
  if (!loc)
    qorPrintError("location_to_latlon: the record has no location block.\n");
  double lat_c[4] = {loc->lat_start_near_range, loc->lat_start_far_range, loc->lat_end_near_range,
                     loc->lat_end_far_range};
  double lon_c[4] = {loc->lon_start_near_range, loc->lon_start_far_range, loc->lon_end_near_range,
                     loc->lon_end_far_range};
  // The zone of the scene centre; without a centre longitude, that of the
  // corners' mean.
  double centre_lon = g->center_longitude;
  if (!std::isfinite(centre_lon))
    centre_lon = (lon_c[0] + lon_c[1] + lon_c[2] + lon_c[3]) / 4.0;
  if (!std::isfinite(centre_lon))
    qorPrintError("location_to_latlon: the corner coordinates are not set.\n");

  project_parameters_t pps{};
  pps.utm.zone = utm_zone(centre_lon);
  pps.utm.false_easting = 500000.0;
  pps.utm.false_northing = 0.0;
  pps.utm.lat0 = 0.0;
  pps.utm.lon0 = (pps.utm.zone - 1) * 6.0 - 177.0;
  pps.utm.scale_factor = 0.9996;

  double lat_r[4], lon_r[4], hgt[4] = {0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < 4; ++k) {
    lat_r[k] = lat_c[k] * kD2R;
    lon_r[k] = lon_c[k] * kD2R;
  }
  double cx[4], cy[4], cz[4];
  double *px = cx, *py = cy, *pz = cz;
  project_utm_arr(&pps, lat_r, lon_r, hgt, &px, &py, &pz, 4, WGS84_DATUM);

  const double F = x / g->sample_count, G = y / g->line_count;
  const double sx = cx[0] + F * (cx[1] - cx[0]), sy = cy[0] + F * (cy[1] - cy[0]);
  const double ex = cx[2] + F * (cx[3] - cx[2]), ey = cy[2] + F * (cy[3] - cy[2]);
  const double px_ = sx + G * (ex - sx), py_ = sy + G * (ey - sy);
  double la = 0.0, lo = 0.0, h = 0.0;
  project_utm_inv(&pps, px_, py_, 0.0, &la, &lo, &h, WGS84_DATUM);
  *lat = la * kR2D;
  *lon = lo * kR2D;
  if (height_out)
    *height_out = 0.0;
}
