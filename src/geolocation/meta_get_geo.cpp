// SAR geolocation on the metadata record: the latitude and longitude of a
// pixel, the pixel of a latitude and longitude, the time, slant range and
// Doppler of a pixel, corners and ground/slant range conversions. The method
// is chosen by what the record holds.

#include "qor_meta.h"

#include "geolocate_internal.h"
#include "sar_geometry_internal.h"
#include "recovery.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace qor_geo;

namespace {

// Tolerance (pixels) of the iterative pixel search.
double g_tolerance = 0.2;

// The product's name for a message: its base name when the record has one.
const char *product_name(const meta_general *g, const char *fallback) {
  return g && meta_is_valid_string(g->basename) && g->basename[0] ? g->basename : fallback;
}

// The '?' of a record without a SAR block matches none of the type letters tested in this code, so
// such a record passes the SAR branches by and is placed by another block or rejected.
char image_type(const meta_parameters *meta) {
  return meta->sar ? meta->sar->image_type : '?';
}

// The counts must be positive as well: latlon_block_lookup clamps to count - 1, and a clamp with
// its upper bound below its lower one is undefined.
bool has_latlon_arrays(const meta_parameters *meta) {
  return meta->latlon && meta->latlon->lat && meta->latlon->lon && meta->general &&
         meta->general->line_count > 0 && meta->general->sample_count > 0;
}

// Full-resolution line and sample of a stored pixel (records with a SAR
// block carry scaling and start offsets).
void full_res(const meta_parameters *meta, double yLine, double xSample, double *line,
              double *sample) {
  // The reverse polynomials undo this at their end by subtracting the start and dividing by the
  // scaling. With a scaling of 4 and a start of 100, stored sample 10 becomes full-resolution
  // sample 140.
  if (meta->sar) {
    *sample = xSample * meta->general->sample_scaling + meta->general->start_sample;
    *line = yLine * meta->general->line_scaling + meta->general->start_line;
  } else {
    *sample = xSample;
    *line = yLine;
  }
}

// Value of the per-pixel arrays at the pixel nearest (line, sample); pixels
// outside the grid take the nearest edge pixel.
int latlon_block_lookup(const meta_parameters *meta, double yLine, double xSample, double *lat,
                        double *lon) {
  // std::clamp lets a NaN through, and converting a NaN to an integer index is undefined, so the
  // test has to come first.
  if (!std::isfinite(yLine) || !std::isfinite(xSample))
    return 1;
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  const double l = std::clamp(std::trunc(yLine + 0.5), 0.0, static_cast<double>(nl - 1));
  const double s = std::clamp(std::trunc(xSample + 0.5), 0.0, static_cast<double>(ns - 1));
  const std::size_t idx =
      static_cast<std::size_t>(l) * static_cast<std::size_t>(ns) + static_cast<std::size_t>(s);
  *lat = meta->latlon->lat[idx];
  *lon = meta->latlon->lon[idx];
  return 0;
}

} // namespace

// The value is shared by the whole process, not kept per record. line_samp_search multiplies it by
// the number of its pass, so it sets the strictest attempt rather than a fixed accuracy.
void meta_set_lineSamp_tolerance(double tolerance) {
  g_tolerance = tolerance;
}
double meta_get_lineSamp_tolerance(void) {
  return g_tolerance;
}

// ---- pixel -> latitude/longitude ------------------------------------------------------

namespace {

// Picks the first block that can place the pixel, in this order: map projection, airborne peg
// point, per-pixel arrays, transform polynomials, SAR orbit geometry, corner coordinates. The
// order matters because a record may hold several of them; one with a projection and a transform
// is placed by its projection. Returns 0 with degrees in the outputs, 1 when there is no position.
int lat_lon_of_pixel(const meta_parameters *meta, double yLine, double xSample, double height,
                     double *lat, double *lon) {
  const meta_general *g = meta->general;
  if (meta->projection && g) {
    const meta_projection *proj = meta->projection;
    // The start offsets make a cut-out count from the full grid's origin, and they are added
    // before the pixel size is applied. line_samp_projected subtracts them again, so the two must
    // change together.
    const double x = proj->startX + (xSample + g->start_sample) * proj->perX;
    const double y = proj->startY + (yLine + g->start_line) * proj->perY;
    if (proj->type == SCANSAR_PROJECTION) {
      double h;
      scan_to_latlon(meta, x, y, height, lat, lon, &h);
      return 0;
    }
    // proj_to_latlon reports failure with 0, the reverse of the convention here, and works in
    // radians. The caller's height is not passed on: the projection is evaluated at height zero.
    double la, lo, h;
    if (proj_to_latlon(proj, x, y, 0.0, &la, &lo, &h) == 0)
      return 1;
    *lat = la * kR2D;
    *lon = lo * kR2D;
    return 0;
  }
  if (meta->airsar || meta->uavsar) {
    double line, sample;
    full_res(meta, yLine, xSample, &line, &sample);
    // Locals keep a non-finite result away from the caller's outputs.
    double la, lo;
    if (meta->airsar)
      airsar_to_latlon(meta, sample, line, height, &la, &lo);
    else
      uavsar_to_latlon(meta, sample, line, height, &la, &lo);
    // A slant range that does not reach the ground has no position.
    if (!std::isfinite(la) || !std::isfinite(lo))
      return 1;
    *lat = la;
    *lon = lo;
    return 0;
  }
  if (has_latlon_arrays(meta))
    return latlon_block_lookup(meta, yLine, xSample, lat, lon);
  if (meta->transform) {
    double line, sample;
    full_res(meta, yLine, xSample, &line, &sample);
    // Polynomials of type "slant" expect a slant range sample, so the sample of a ground range
    // image is converted first. The opposite pairing is reported as an error.
    const char type = image_type(meta);
    if (type == 'G' && strcmp_case(meta->transform->type, "slant") == 0)
      sample = map_gr2sr(meta, line, sample);
    else if (type == 'S' && strcmp_case(meta->transform->type, "ground") == 0)
      qorPrintError("meta_get_latLon: ground transform block with a slant range image.\n");
    double h;
    alos_to_latlon(meta, sample, line, height, lat, lon, &h);
    return 0;
  }
  const char type = image_type(meta);
  if (type == 'S' || type == 'G') {
    // Two steps: the pixel gives time, slant range and Doppler, and these with the orbit give the
    // ground point. meta_get_timeSlantDop calls back into meta_get_latLon for records with a
    // transform or of type 'P' or 'R'; neither can reach this branch, so the two functions do not
    // recurse without end.
    double t, r, f;
    meta_get_timeSlantDop(const_cast<meta_parameters *>(meta), yLine, xSample, &t, &r, &f);
    return meta_timeSlantDop2latLon(meta, t, r, f, height, lat, lon);
  }
  if (meta->location) {
    double line, sample, h;
    full_res(meta, yLine, xSample, &line, &sample);
    location_to_latlon(meta, sample, line, height, lat, lon, &h);
    return 0;
  }
  if (meta->sar)
    unknown_image_type(type);
  qorPrintError("Couldn't figure out what kind of image this is: the metadata of %s hold no "
                "map projection, SAR geometry, transform or location block that places its "
                "pixels on the ground.\n",
                product_name(g, "the image"));
}

} // namespace

// Returns 0 with degrees in the outputs, or 1 when the pixel has no finite position; after a 1 the
// outputs may be untouched or hold a non-finite value. The height counts for the ScanSAR,
// airborne, transform and SAR methods; the other map projections, the per-pixel arrays and the
// corner interpolation ignore it.
int meta_get_latLon(const meta_parameters *meta, double yLine, double xSample, double height,
                    double *lat, double *lon) {
  if (lat_lon_of_pixel(meta, yLine, xSample, height, lat, lon) != 0)
    return 1;
  // A record without the values a method needs (unset corners, an unset
  // projection origin) gives no position rather than a non-finite one.
  return std::isfinite(*lat) && std::isfinite(*lon) ? 0 : 1;
}

// ---- SAR coordinates --------------------------------------------------------------------

void meta_get_timeSlantDop(meta_parameters *meta, double yLine, double xSample, double *time,
                           double *slant, double *doppler) {
  require_not_pseudo_projected(meta, __FILE__, __LINE__);
  const char type = image_type(meta);
  // These images have no direct relation between pixel and range here, so the pixel is first
  // placed on the ground at height zero and latLon2timeSlant then searches the orbit for that
  // point.
  if (meta->transform || type == 'P' || type == 'R') {
    double lat = 0.0, lon = 0.0;
    if (meta_get_latLon(meta, yLine, xSample, 0.0, &lat, &lon) != 0) {
      // No ground point, so no time or range either (not those of 0N 0E).
      *time = *slant = NAN;
      if (doppler)
        *doppler = NAN;
      return;
    }
    latLon2timeSlant(meta, lat, lon, time, slant, doppler);
    return;
  }
  // A type of 'S' or 'G' can only come from a SAR block, so meta->sar needs no test below. A
  // deskewed image has its pixels at zero Doppler, hence the 0 for it.
  if (type == 'S' || type == 'G') {
    *slant = meta_get_slant(meta, yLine, xSample);
    *time = meta_get_time(meta, yLine, xSample);
    if (doppler)
      *doppler = meta->sar->deskewed == 1 ? 0.0 : meta_get_dop(meta, yLine, xSample);
    return;
  }
  unknown_image_type(type);
}

// The status of getLatLongMeta goes straight back to the caller, and lat_lon_of_pixel relies on it
// being 0 for success. The earth radius it also delivers is dropped.
int meta_timeSlantDop2latLon(const meta_parameters *meta, double time, double slant, double dop,
                             double elev, double *lat, double *lon) {
  stateVector st = meta_get_stVec(meta, time);
  fixed2gei(&st, 0.0); // adds the earth-rotation velocity
  double radius = 0.0;
  return getLatLongMeta(st, meta, slant, dop, elev, lat, lon, &radius);
}

// ---- latitude/longitude -> pixel ------------------------------------------------------------

namespace {

// 5a: map-projected records.
int line_samp_projected(const meta_parameters *meta, double lat, double lon, double height,
                        double *yLine, double *xSample) {
  const meta_projection *proj = meta->projection;
  const meta_general *g = meta->general;
  double x = 0.0, y = 0.0, z = 0.0;
  // A 0 from latlon_to_proj means failure. The outputs then hold the image centre, so a caller
  // must look at the returned 1 to tell this from a real answer.
  if (latlon_to_proj(proj, 'R', lat * kD2R, lon * kD2R, height, &x, &y, &z) == 0) {
    *yLine = g->line_count / 2;
    *xSample = g->sample_count / 2;
    return 1;
  }
  *yLine = (y - proj->startY) / proj->perY - g->start_line;
  if (proj->type == LAT_LONG_PSEUDO_PROJECTION) {
    // Of x, x - 360 and x + 360 the one nearest the image's start.
    double best = x;
    // With the image starting at 179 and x at -179.5, the candidates are -539.5 and 180.5. The
    // second lies 1.5 degrees from the start against 358.5 for x itself, so it wins, and a pixel
    // size of 0.01 gives sample 150 instead of one far outside the image.
    for (double candidate : {x - 360.0, x + 360.0})
      if (std::fabs(candidate - proj->startX) < std::fabs(best - proj->startX))
        best = candidate;
    x = best;
  }
  *xSample = (x - proj->startX) / proj->perX - g->start_sample;
  return 0;
}

// 5b: grid search in the per-pixel latitude/longitude arrays.
class LatLonGrid {
public:
  // Borrows the record's arrays, so the record must outlive the grid. The point is narrowed to
  // float to be compared in the precision of the arrays, which near 100 degrees is about 0.000008
  // degrees, almost a metre on the ground.
  LatLonGrid(const meta_parameters *meta, double lat, double lon)
      : lat_(meta->latlon->lat), lon_(meta->latlon->lon), nl_(meta->general->line_count),
        ns_(meta->general->sample_count), plat_(static_cast<float>(lat)),
        plon_(static_cast<float>(lon)) {}

  // Sum of the two absolute differences in degrees, with no cosine on the longitude. It ranks
  // pixels and is turned into a pixel count by the search; it is not a length on the ground.
  float distance(int l, int s) const {
    const std::size_t i = index(l, s);
    return std::fabs(lat_[i] - plat_) + std::fabs(lon_[i] - plon_);
  }

  // Even-odd test of the point against the polygon of the four corner pixels
  // (latitude first, longitude second).
  bool inside(const int (&ls)[4][2]) const {
    // An edge flips the result when its ends lie on either side of the point's longitude and it
    // crosses that longitude at a higher latitude. For a box from 0 to 1 in both and the point
    // (0.5, 0.5), only the edge at latitude 1 does so: one flip, inside. The first condition also
    // keeps yj - yi from being zero in the division.
    bool in = false;
    for (int i = 0, j = 3; i < 4; j = i++) {
      const std::size_t a = index(ls[i][0], ls[i][1]), b = index(ls[j][0], ls[j][1]);
      const float xi = lat_[a], yi = lon_[a], xj = lat_[b], yj = lon_[b];
      if (((yi > plon_) != (yj > plon_)) && (plat_ < (xj - xi) * (plon_ - yi) / (yj - yi) + xi))
        in = !in;
    }
    return in;
  }

  // Nearest pixel among lines [l0, l1) and samples [s0, s1); false when the
  // window holds no pixel with a distance.
  bool nearest(int l0, int l1, int s0, int s1, int *line, int *sample) const {
    float best = std::numeric_limits<float>::infinity();
    bool found = false;
    for (int l = l0; l < l1; ++l)
      for (int s = s0; s < s1; ++s) {
        const float d = distance(l, s);
        // The strict comparison keeps the first of equally near pixels and skips those whose
        // distance is NaN, as any comparison with NaN is false.
        if (d < best) {
          best = d;
          *line = l;
          *sample = s;
          found = true;
        }
      }
    return found;
  }

  int lines() const { return nl_; }
  int samples() const { return ns_; }

private:
  // The line is widened before it is multiplied, so that line times samples is not formed in int.
  std::size_t index(int l, int s) const {
    return static_cast<std::size_t>(l) * static_cast<std::size_t>(ns_) +
           static_cast<std::size_t>(s);
  }
  const float *lat_, *lon_;
  int nl_, ns_;
  float plat_, plon_;
};

// Narrows a box around the point instead of scanning the whole grid. A step finds the quadrant
// whose corner pixels enclose the point, estimates from the nearest corner how many pixels away
// the point is, and puts a smaller box there. Once the box is small a scan of its surroundings
// decides; whenever the narrowing fails, the whole grid is scanned.
int line_samp_latlon_grid(const meta_parameters *meta, double lat, double lon, double *yLine,
                          double *xSample) {
  const LatLonGrid grid(meta, lat, lon);
  const int nl = grid.lines(), ns = grid.samples();
  auto answer = [&](int l0, int l1, int s0, int s1) {
    int line = 0, sample = 0;
    if (grid.nearest(l0, l1, s0, s1, &line, &sample)) {
      *yLine = line;
      *xSample = sample;
    }
    return 0;
  };
  auto whole_grid = [&] { return answer(0, nl, 0, ns); };

  const double pixel_deg = meta->general->x_pixel_size / 108000.0;
  // The negated comparison also catches a NaN pixel size. A zero would make the division by
  // pixel_deg below meaningless.
  if (!(pixel_deg > 0.0) || !std::isfinite(pixel_deg))
    return whole_grid();

  int cl = nl / 2, cs = ns / 2, hl = nl / 4, hs = ns / 4;
  // Each narrowing must shrink the search area; a step that does not (a
  // pixel size that does not fit the grid, a distorted grid) ends in the
  // whole-grid scan. The bound on the steps is a second guard.
  long previous_half = std::max(hl, hs) + 1L;
  for (int step = 0; step < 64; ++step) {
    const int quadrants[4][2] = {
        {cl - hl, cs - hs}, {cl - hl, cs + hs}, {cl + hl, cs - hs}, {cl + hl, cs + hs}};
    bool found = false;
    long half = 0;
    for (const auto &q : quadrants) {
      // The extra pixel on both sides makes neighbouring quadrants overlap, so a point on their
      // seam is not lost. For 1000 lines the two spans are 0 to 501 and 499 to 999. The clamp
      // keeps the corners valid as array indices.
      const int l0 = std::clamp(q[0] - hl - 1, 0, nl - 1),
                l1 = std::clamp(q[0] + hl + 1, 0, nl - 1);
      const int s0 = std::clamp(q[1] - hs - 1, 0, ns - 1),
                s1 = std::clamp(q[1] + hs + 1, 0, ns - 1);
      // Corners: top-left, top-right, bottom-right, bottom-left.
      const int corners[4][2] = {{l0, s0}, {l0, s1}, {l1, s1}, {l1, s0}};
      if (!grid.inside(corners))
        continue;
      int k_best = 0;
      float d_best = grid.distance(corners[0][0], corners[0][1]);
      for (int k = 1; k < 4; ++k) {
        const float d = grid.distance(corners[k][0], corners[k][1]);
        // The small margin keeps the earlier corner when two are practically equally near.
        if (d < d_best - 1e-9f) {
          d_best = d;
          k_best = k;
        }
      }
      // The distance adds up both axes, so half of it is travelled along each. From corner (0, 0)
      // with a distance of 0.01 degrees and pixels of 0.0001 degrees, cells is 100, the new centre
      // (50, 50) and the new half width 25; the next quadrants then reach about 50 pixels either
      // side of that centre.
      const double cells = d_best / pixel_deg;
      const long n = static_cast<long>(std::floor(cells + 0.5));
      // Towards the inside of the box from the nearest corner.
      const int dl = (k_best == 0 || k_best == 1) ? 1 : -1;
      const int ds = (k_best == 0 || k_best == 3) ? 1 : -1;
      const long move = n / 2;
      cl = static_cast<int>(std::clamp(corners[k_best][0] + dl * move, 0L, nl - 1L));
      cs = static_cast<int>(std::clamp(corners[k_best][1] + ds * move, 0L, ns - 1L));
      half = static_cast<long>(std::floor(cells * 0.25));
      found = true;
      break;
    }
    if (!found || half >= previous_half)
      return whole_grid();
    // The centre is an estimate, so the final scan takes up to 16 by 16 pixels around it rather
    // than the tiny box itself.
    if (half <= 2)
      return answer(std::max(cl - 8, 0), std::min(cl + 8, nl), std::max(cs - 8, 0),
                    std::min(cs + 8, ns));
    previous_half = half;
    // From here on the box is square. The limit keeps the value within int and within the size of
    // the grid.
    hl = hs = static_cast<int>(std::min<long>(half, std::max(nl, ns)));
  }
  return whole_grid();
}

// 5c: reverse polynomials of ALOS transform blocks.
double reverse_poly(const meta_transform *t, const double *a, double lat, double lon) {
  const int pc = t->parameter_count;
  require_function(__FILE__, __LINE__, pc == 25 || pc == 10 || pc == 4, "pc==25 || pc==10 || pc==4",
                   "%s", "");
  if (pc == 25) {
    // Horner in both variables with the highest powers first: a[0] belongs to Y^4 X^4 and a[24] is
    // the constant, hence the result at the origin. Latitude is the outer variable.
    const double Y = lat - t->origin_lat, X = lon - t->origin_lon;
    double outer = 0.0;
    for (int i = 0; i < 5; ++i) {
      double inner = 0.0;
      for (int j = 0; j < 5; ++j)
        inner = inner * X + a[5 * i + j];
      outer = outer * Y + inner;
    }
    return outer;
  }
  // The order is fixed by the coefficient layout, latitude before longitude. A four-parameter
  // block uses the first four terms.
  const double terms[10] = {1.0,
                            lat,
                            lon,
                            lat * lon,
                            lat * lat,
                            lon * lon,
                            lat * lat * lon,
                            lat * lon * lon,
                            lat * lat * lat,
                            lon * lon * lon};
  // Coefficients beyond those in use may be unset; they count as 0.
  double v = 0.0;
  for (int k = 0; k < 10; ++k)
    if (std::isfinite(a[k]))
      v += a[k] * terms[k];
  return v;
}

// Evaluates one polynomial for the sample and one for the line, then corrects for height, counting
// base and stored-image scaling in that order. The caller must have checked that both coefficient
// sets exist, as they are used here without a test.
int line_samp_reverse_transform(meta_parameters *meta, double lat, double lon, double height,
                                double *yLine, double *xSample) {
  const meta_transform *t = meta->transform;
  const meta_general *g = meta->general;
  const double *a = get_a_coeffs(meta);
  const double *b = get_b_coeffs(meta);
  double sample = reverse_poly(t, a, lat, lon);
  double line = reverse_poly(t, b, lat, lon);
  const char type = image_type(meta);
  if (height != 0.0) {
    double k = std::trunc(g->sample_scaling);
    // A scaling below 1 would truncate to 0; its own value is the factor.
    if (!(k >= 1.0))
      k = (std::isfinite(g->sample_scaling) && g->sample_scaling > 0.0) ? g->sample_scaling : 1.0;
    const double theta = meta_incid(meta, line, sample / k);
    const double F = type == 'S' ? std::sin(kPi / 2.0 - theta) : std::tan(kPi / 2.0 - theta);
    // The polynomials hold for height zero, so the terrain shift is applied to their result, with
    // the sign opposite to that in alos_to_latlon. The shift in stored pixels times k gives
    // full-resolution ones: 1000 m at 45 degrees on the ground with 50 m pixels is 20 stored
    // pixels, or 80 with k = 4.
    const double shift = F * height / g->x_pixel_size * k;
    if (g->orbit_direction == 'A')
      sample -= shift;
    else
      sample += shift;
  }
  // The 4- and 10-parameter polynomials count pixels from 1, those with 25 parameters from 0.
  // alos_to_latlon adds the same 1 in the other direction.
  if (t->parameter_count != 25) {
    line -= 1.0;
    sample -= 1.0;
  }
  if (type == 'S' && strcmp_case(t->type, "ground") == 0)
    qorPrintError("meta_get_lineSamp: ground transform block with a slant range image!\n");
  *yLine = (line - g->start_line) / usable_scaling(g->line_scaling);
  *xSample = (sample - g->start_sample) / usable_scaling(g->sample_scaling);
  return 0;
}

// 5d: the iterative search. The point's position relative to a pixel:
// offsets in degrees, the longitude ones scaled by the cosine of the
// pixel's latitude and taken across the antimeridian.
bool point_offsets(const meta_parameters *meta, double lat, double lon, double height, double l,
                   double s, double *dy, double *dx) {
  double plat, plon;
  if (meta_get_latLon(meta, l, s, height, &plat, &plon) != 0)
    return false;
  // For a point at 179.9 and a pixel at -179.9 the difference is -359.8, which becomes 0.2.
  // Without this the search would see a distance of nearly a full turn and run away from the
  // point.
  double dlon = plon - lon;
  if (dlon > 300.0)
    dlon -= 360.0;
  if (dlon < -300.0)
    dlon += 360.0;
  *dy = plat - lat;
  *dx = std::cos(plat * kD2R) * dlon;
  return true;
}

// Squared distance (degrees^2) of the pixel's position from the point;
// false when the pixel cannot be located.
bool point_distance(const meta_parameters *meta, double lat, double lon, double height, double l,
                    double s, double *d) {
  double dy, dx;
  if (!point_offsets(meta, lat, lon, height, l, s, &dy, &dx))
    return false;
  *d = dy * dy + dx * dx;
  return true;
}

// The descent stops a good part of a pixel short of the point; Gauss-Newton
// steps on the latitude/longitude offsets finish the job. False (and the
// estimate unchanged) when they cannot be trusted.
bool polish_estimate(const meta_parameters *meta, double lat, double lon, double height,
                     double *line, double *sample) {
  // Step in pixels of the forward differences that give the slopes.
  constexpr double kStep = 0.01;
  const auto offsets = [&](double l, double s, double *dy, double *dx) {
    return point_offsets(meta, lat, lon, height, l, s, dy, dx) && std::isfinite(*dy) &&
           std::isfinite(*dx);
  };
  double l = *line, s = *sample;
  for (int iter = 0; iter < 8; ++iter) {
    double y0, x0, yl, xl, ys, xs;
    if (!offsets(l, s, &y0, &x0) || !offsets(l + kStep, s, &yl, &xl) ||
        !offsets(l, s + kStep, &ys, &xs))
      return false;
    // The slopes of the two offsets: a and b are the latitude offset per line and per sample, c
    // and d the same for the longitude offset.
    const double a = (yl - y0) / kStep, b = (ys - y0) / kStep;
    const double c = (xl - x0) / kStep, d = (xs - x0) / kStep;
    const double det = a * d - b * c;
    if (!(std::fabs(det) > 0.0))
      return false;
    // Solves the 2 by 2 system for the move that brings both offsets to zero. With a = -0.001, d =
    // 0.001, b = c = 0 and offsets of 0.0005 and -0.0002, det is -0.000001 and the move is 0.5
    // line and 0.2 sample.
    const double dl = -(d * y0 - b * x0) / det;
    const double ds = -(a * x0 - c * y0) / det;
    if (!std::isfinite(dl) || !std::isfinite(ds))
      return false;
    l += dl;
    s += ds;
    // Running out of the eight rounds is no failure: the estimate is still accepted if it passes
    // the two-pixel test below.
    if (std::fabs(dl) + std::fabs(ds) < 1e-7)
      break;
  }
  // A polish that wandered off (a fold in the geometry) is not trusted.
  if (std::fabs(l - *line) + std::fabs(s - *sample) > 2.0)
    return false;
  *line = l;
  *sample = s;
  return true;
}

} // namespace

// Walks from the given start pixel towards the point by the slope of the squared distance, then
// lets polish_estimate refine the result. Returns 1, with the outputs untouched, when a pixel on
// the way cannot be located, the distance is flat or the steps run out; line_samp_search then
// tries another start.
int meta_get_lineSamp_imp(const meta_parameters *meta, double lat, double lon, double height,
                          double line, double sample, double tolerance, double *yLine,
                          double *xSample) {
  double l = line, s = sample;
  // Values far from a normal start pixel, so that the loop condition holds the first time.
  double pl = -9999.0, ps = -9999.0;
  double previous_ds = 0.0;
  bool have_previous_ds = false;
  // Stops once a step moves less than a tenth of the tolerance in line and sample together. The
  // counter ends a walk that keeps jumping back and forth.
  for (int counter = 1001; std::fabs(l - pl) + std::fabs(s - ps) > 0.1 * tolerance;) {
    double d0, ds, dl;
    if (!point_distance(meta, lat, lon, height, l, s, &d0))
      return 1;
    if (point_distance(meta, lat, lon, height, l, s + 0.1, &ds)) {
      previous_ds = ds;
      have_previous_ds = true;
    } else if (have_previous_ds) {
      ds = previous_ds;
    } else {
      return 1; // nothing to take the sample slope from
    }
    const double gs = (ds - d0) / 0.1;
    // If the neighbour in line cannot be located, the slope along the sample stands in for it.
    const double gl =
        point_distance(meta, lat, lon, height, l + 0.1, s, &dl) ? (dl - d0) / 0.1 : gs;
    const double sum = std::fabs(gs) + std::fabs(gl);
    pl = l;
    ps = s;
    // s - d0 * (|gs| / sum) / gs, without 0/0 when one slope is flat.
    if (sum > 0.0) {
      // Both axes move by d0 / sum, against the sign of their slope. With pixels of 0.001 degrees
      // and the point 10 lines and 10 samples away, d0 is 0.0002 and the slopes are about 0.00002
      // each, so the step is about 5 pixels on both axes: the error roughly halves each time.
      s -= d0 * ((gs > 0.0) - (gs < 0.0)) / sum;
      l -= d0 * ((gl > 0.0) - (gl < 0.0)) / sum;
    } else {
      return 1;
    }
    if (--counter == 0)
      return 1;
  }
  // A NaN makes the loop condition false, so the loop ends as if it had converged; this test tells
  // the two apart.
  if (std::isnan(l) || std::isnan(s))
    return 1;
  if (polish_estimate(meta, lat, lon, height, &l, &s)) {
    *yLine = l;
    *xSample = s;
  } else {
    *yLine = l - 0.05;
    *xSample = s - 0.05;
  }
  return 0;
}

namespace {

int line_samp_search(const meta_parameters *meta, double lat, double lon, double height,
                     double *yLine, double *xSample) {
  // In 64 bits: 7 * count overflows an int for counts above 306,783,378.
  const int64_t nl = meta->general->line_count, ns = meta->general->sample_count;
  // The centre, four points an eighth of the size in from the corners, and the origin. For 800
  // lines the lines tried are 400, 100, 700 and 0. Several starts help where the walk from one of
  // them leaves the part of the image that can be located.
  const int64_t starts[6][2] = {{nl / 2, ns / 2},         {nl / 8, ns / 8},
                                {7 * nl / 8, 7 * ns / 8}, {7 * nl / 8, ns / 8},
                                {nl / 8, 7 * ns / 8},     {0, 0}};
  // All starts are tried at the strict tolerance before it is relaxed, from 0.2 up to 1.2 pixels
  // with the default. If none succeeds the outputs get the image centre and the result is 1.
  for (int pass = 1; pass <= 6; ++pass)
    for (const auto &start : starts)
      if (meta_get_lineSamp_imp(meta, lat, lon, height, static_cast<double>(start[0]),
                                static_cast<double>(start[1]), pass * g_tolerance, yLine,
                                xSample) == 0)
        return 0;
  *yLine = static_cast<double>(nl / 2);
  *xSample = static_cast<double>(ns / 2);
  return 1;
}

} // namespace

// The inverse of meta_get_latLon: projected records and per-pixel arrays have their own methods,
// transform blocks may use reverse polynomials, and the rest is searched by calling
// meta_get_latLon repeatedly. The record is not const because the choice between polynomials and
// search is stored in its transform block.
int meta_get_lineSamp(meta_parameters *meta, double lat, double lon, double height, double *yLine,
                      double *xSample) {
  if (meta->projection && meta->projection->type != SCANSAR_PROJECTION)
    return line_samp_projected(meta, lat, lon, height, yLine, xSample);
  if (has_latlon_arrays(meta))
    return line_samp_latlon_grid(meta, lat, lon, yLine, xSample);
  if (meta->transform) {
    meta_transform *t = meta->transform;
    const bool both = get_a_coeffs(meta) && get_b_coeffs(meta);
    // Decided on the first call and remembered, so the message appears once per record. A value
    // set beforehand is respected.
    if (t->use_reverse_transform == META_UNSET_INT) {
      if (both && strcmp_case(meta->general->sensor, "ALOS") == 0 &&
          strcmp_case(meta->general->sensor_name, "SAR") == 0) {
        t->use_reverse_transform = 1;
        qorPrintStatus("PALSAR -- Using reverse transform block.\n");
      } else {
        t->use_reverse_transform = 0;
        qorPrintStatus("Not PALSAR -- Using iterative reverse transform.\n");
      }
    }
    // The reverse polynomials would yield a slant range sample for a ground range image. The
    // search avoids this because meta_get_latLon converts the sample with map_gr2sr before it
    // applies the forward polynomials.
    if (image_type(meta) == 'G' && strcmp_case(t->type, "slant") == 0) {
      if (t->use_reverse_transform != 0) {
        t->use_reverse_transform = 0;
        qorPrintStatus("PALSAR -- Slant range transform, but image is ground range.\n"
                       "          Using iterative reverse transform.\n");
      }
      return line_samp_search(meta, lat, lon, height, yLine, xSample);
    }
    // The flag may have been set without usable coefficients, and the polynomials would then be
    // read through a null pointer; such records go on to the search.
    if (t->use_reverse_transform != 0 && both)
      return line_samp_reverse_transform(meta, lat, lon, height, yLine, xSample);
  }
  return line_samp_search(meta, lat, lon, height, yLine, xSample);
}

// ---- reverse polynomial coefficients ----------------------------------------------------

namespace {

// A count larger than the array is cut to its length, so nothing is read past the end. A count of
// zero passes, a negative one does not.
bool all_set(const double *a, int count, int length) {
  if (count < 0)
    return false;
  count = std::min(count, length);
  for (int i = 0; i < count; ++i)
    if (!meta_is_valid_double(a[i]))
      return false;
  return true;
}

// Blocks of up to 10 parameters prefer the map10 set and fall back on other25 when one of the
// coefficients in use is unset. The null result is meaningful: it sends meta_get_lineSamp to the
// iterative search.
const double *pick_coeffs(const meta_parameters *meta, const double *full25, const double *check25,
                          const double *map10, const double *other25) {
  if (!meta || !meta->transform)
    return nullptr;
  const int pc = meta->transform->parameter_count;
  if (pc == 25 && all_set(check25, 25, 25))
    return full25;
  if (pc >= 0 && pc <= 10 && all_set(map10, pc, 10))
    return map10;
  if (pc >= 0 && pc <= 25 && all_set(other25, pc, 25))
    return other25;
  return nullptr;
}

// A record without a transform block counts as valid, since there is nothing to check. The early
// return also keeps the null pointer its callers pass in that case from being read.
int valid_transform(const meta_parameters *meta, const double *a, int length) {
  if (!meta || !meta->transform)
    return 1;
  return all_set(a, meta->transform->parameter_count, length) ? 1 : 0;
}

} // namespace

// Coefficients of the polynomial that line_samp_reverse_transform evaluates for the sample;
// get_b_coeffs has those for the line. The pointer leads into the record's own data, so it must
// not be freed.
const double *get_a_coeffs(const meta_parameters *meta) {
  if (!meta || !meta->transform)
    return nullptr;
  const meta_transform *t = meta->transform;
  return pick_coeffs(meta, t->l, t->s, t->map2ls_a, t->s);
}

const double *get_b_coeffs(const meta_parameters *meta) {
  if (!meta || !meta->transform)
    return nullptr;
  const meta_transform *t = meta->transform;
  return pick_coeffs(meta, t->s, t->l, t->map2ls_b, t->l);
}

// The last argument is the array length that limits the check: with a parameter count of 25, the
// first 10 elements are looked at here.
int is_valid_map2s_transform(const meta_parameters *meta) {
  return valid_transform(meta, meta && meta->transform ? meta->transform->map2ls_a : nullptr, 10);
}
int is_valid_map2l_transform(const meta_parameters *meta) {
  return valid_transform(meta, meta && meta->transform ? meta->transform->map2ls_b : nullptr, 10);
}
int is_valid_ll2l_transform(const meta_parameters *meta) {
  return valid_transform(meta, meta && meta->transform ? meta->transform->l : nullptr, 25);
}
int is_valid_ll2s_transform(const meta_parameters *meta) {
  return valid_transform(meta, meta && meta->transform ? meta->transform->s : nullptr, 25);
}

double dist(vector a, vector b) {
  vector d;
  vecSub(a, b, &d);
  return vecMagnitude(d);
}

// ---- corners ---------------------------------------------------------------------------

meta_location *meta_get_corner_coords(meta_parameters *meta) {
  // A missing location block is created and stays in the record; the returned pointer refers to
  // that block, not to a copy. Corner values already present are overwritten.
  if (!meta->location)
    meta->location = meta_location_init();
  meta_location *loc = meta->location;
  const double nl = meta->general->line_count, ns = meta->general->sample_count;
  auto corner = [meta](double line, double sample, double *lat, double *lon) {
    // A corner whose geolocation stops before writing anything keeps the unset marker.
    double la = META_UNSET_DOUBLE, lo = META_UNSET_DOUBLE;
    meta_get_latLon(meta, line, sample, 0.0, &la, &lo);
    *lat = la;
    *lon = lo;
  };
  // The outer edges of the image. Per-pixel arrays cover only the pixels:
  // their lookup takes the last pixel for the far edges.
  corner(0.0, 0.0, &loc->lat_start_near_range, &loc->lon_start_near_range);
  corner(0.0, ns, &loc->lat_start_far_range, &loc->lon_start_far_range);
  corner(nl, 0.0, &loc->lat_end_near_range, &loc->lon_end_near_range);
  corner(nl, ns, &loc->lat_end_far_range, &loc->lon_end_far_range);
  return loc;
}

void meta_get_bounding_box(const meta_parameters *meta, double *plat_min, double *plat_max,
                           double *plon_min, double *plon_max) {
  const double nl = meta->general->line_count, ns = meta->general->sample_count;
  const double pixels[4][2] = {{0.0, 0.0}, {nl - 1, 0.0}, {nl - 1, ns - 1}, {0.0, ns - 1}};
  // Infinite start values make the first position replace them whatever its sign.
  double lat_min = std::numeric_limits<double>::infinity(), lat_max = -lat_min;
  double lon_min = lat_min, lon_max = -lat_min;
  for (const auto &p : pixels) {
    double lat = 0.0, lon = 0.0;
    meta_get_latLon(meta, p[0], p[1], 0.0, &lat, &lon);
    lat_min = std::min(lat_min, lat);
    lat_max = std::max(lat_max, lat);
    lon_min = std::min(lon_min, lon);
    lon_max = std::max(lon_max, lon);
  }
  *plat_min = lat_min;
  *plat_max = lat_max;
  *plon_min = lon_min;
  *plon_max = lon_max;
}

// ---- ground/slant range samples -------------------------------------------------------------

namespace {

// The transform block that the ground/slant range conversions of ALOS
// products scale by; other records have none.
const meta_transform &transform_block(const meta_parameters *meta, const char *conversion) {
  if (!meta->transform) {
    const meta_general *g = meta->general;
    qorPrintError("Cannot convert %s for the product %s (%s): its metadata has no transform "
                  "block, which only ALOS products carry.\n",
                  conversion, product_name(g, "(unnamed)"),
                  g && meta_is_valid_string(g->sensor) ? g->sensor : "unknown sensor");
  }
  // This relies on qorPrintError not returning when the block is missing.
  return *meta->transform;
}

} // namespace

// Uses the triangle of earth centre, satellite and ground point, with h the satellite's distance
// from the earth's centre, not its altitude. Sample 0 gives the near range itself and so the
// result 0.
double map_gr2sr(const meta_parameters *meta, double line, double sample) {
  const meta_transform &t = transform_block(meta, "ground range to slant range");
  const int il = static_cast<int>(line), is = static_cast<int>(sample);
  const double h = meta_get_sat_height(meta, il, is);
  const double er = meta_get_earth_radius(meta, il, is);
  const double r0 = meta_get_slant(meta, line, 0.0);
  // Angle at the earth's centre between the satellite's nadir and the first sample. With h = 7171
  // km, er = 6371 km and r0 = 850 km it is about 0.0425 radians, or 271 km along the ground.
  const double phi0 = safe_acos((h * h + er * er - r0 * r0) / (2.0 * h * er));
  // The ground distance from nadir is that of the first sample plus the sample's own; divided by
  // er it is the angle from which the law of cosines gives the slant range.
  const double r = std::sqrt(
      h * h + er * er - 2.0 * h * er * std::cos((sample * t.target_pixel_size + er * phi0) / er));
  return (r - r0) / t.source_pixel_size;
}

// The inverse of map_gr2sr, on the same triangle with its lengths divided by the earth radius. A
// change to the geometry of one has to be made in the other.
double map_slant_to_ground(const meta_parameters *meta, double line, double sample) {
  const meta_transform &t = transform_block(meta, "slant range to ground range");
  const int il = static_cast<int>(line), is = static_cast<int>(sample);
  const double h = meta_get_sat_height(meta, il, is);
  const double er = meta_get_earth_radius(meta, il, is);
  const double r0 = meta_get_slant(meta, line, 0.0);
  const double eta = h / er;
  const double phi0 = safe_acos((eta * eta + 1.0 - (r0 / er) * (r0 / er)) / (2.0 * eta));
  const double rho = (r0 + sample * t.source_pixel_size) / er;
  // A slant range shorter than the satellite's altitude would give a cosine above 1; safe_acos
  // turns it into the angle 0, the nadir point, instead of a NaN.
  const double phi = safe_acos((eta * eta + 1.0 - rho * rho) / (2.0 * eta));
  return (er * phi - er * phi0) / t.target_pixel_size;
}
