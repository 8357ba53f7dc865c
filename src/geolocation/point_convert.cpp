// The projection point converter's core: function pairs, the latitude/
// longitude pseudo projection of point lists, the point-line grammar and
// the conversion of one point.

#include "point_convert.h"

#include "geolocate.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace point_convert {

namespace {

constexpr double kR2D = 57.29577951308232;
constexpr double kD2R = 0.017453292519943295;
// A projection file's "Zone=0" reads as the unset zone: both ask for the
// zone of the first point.
constexpr int kNoZone = -999999999;

// The point converter's function table (the geocoder has one of its own
// with another pseudo projection).
projection_type_t determine_projection_fns(projection_type_t type, project_fn_t *forward,
                                           project_inv_fn_t *inverse) {
  // Both start as null, so a type the switch doesn't list hands back null pointers instead of
  // leaving the caller's variables unset.
  project_fn_t f = nullptr;
  project_inv_fn_t i = nullptr;
  switch (type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    f = project_utm, i = project_utm_inv;
    break;
  case POLAR_STEREOGRAPHIC:
    f = project_ps, i = project_ps_inv;
    break;
  case ALBERS_EQUAL_AREA:
    f = project_albers, i = project_albers_inv;
    break;
  case LAMBERT_CONFORMAL_CONIC:
    f = project_lamcc, i = project_lamcc_inv;
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    f = project_lamaz, i = project_lamaz_inv;
    break;
  case LAT_LONG_PSEUDO_PROJECTION:
    f = project_lat_long_pseudo, i = project_lat_long_pseudo_inv;
    break;
  case MERCATOR:
    f = project_mer, i = project_mer_inv;
    break;
  case EQUI_RECTANGULAR:
    f = project_eqr, i = project_eqr_inv;
    break;
  default:
    break;
  }
  if (forward)
    *forward = f;
  if (inverse)
    *inverse = i;
  // The type comes back unchanged even when nothing matched, so only the null pointers tell a
  // caller that it is unsupported.
  return type;
}

// strtod in the "C" form, whatever the process locale.
double c_strtod(const char *text, const char **end) {
  // Created on the first call and kept for the life of the process, so later calls only pay for
  // the parsing.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char *stop = nullptr;
  const double value = strtod_l(text, &stop, c_locale);
  *end = stop;
  return value;
}

// std::to_chars ignores the locale, so the decimal mark is always a point. The largest double has
// 309 digits before the point, so 400 bytes also hold the sign and the few decimals used here. No
// terminator is written; r.ptr marks the end.
void append_fixed(std::string &out, double value, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  out.append(buf, r.ptr);
}

} // namespace

// Latitude goes to x and longitude to y, both turned from radians into degrees, so output lines
// read latitude first.
int project_lat_long_pseudo(project_parameters_t *, double lat, double lon, double height,
                            double *x, double *y, double *z, datum_type_t) {
  *x = lat * kR2D;
  *y = lon * kR2D;
  *z = height;
  return 1;
}

int project_lat_long_pseudo_inv(project_parameters_t *, double x, double y, double z, double *lat,
                                double *lon, double *height, datum_type_t) {
  *lat = x * kD2R;
  *lon = y * kD2R;
  *height = z;
  return 1;
}

// True only if the type has both directions. The non-null outputs are written either way, with
// null for an unknown type.
bool projection_functions(projection_type_t type, project_fn_t *forward,
                          project_inv_fn_t *inverse) {
  project_fn_t f = nullptr;
  project_inv_fn_t i = nullptr;
  determine_projection_fns(type, &f, &i);
  if (forward)
    *forward = f;
  if (inverse)
    *inverse = i;
  return f && i;
}

bool parse_point_line(const char *line, double *first, double *second, double *height) {
  const char *end = nullptr;
  *first = c_strtod(line, &end);
  if (end == line)
    return false;
  const char *p = end;
  // At most one separator is skipped, and it must directly follow the number. strtod then skips
  // leading blanks, so "40.5, -75" and "40.5 -75" both parse, while "40.5 , -75" fails because the
  // second parse starts at the blank and meets the comma.
  if (*p == ',' || *p == ';')
    ++p;
  *second = c_strtod(p, &end);
  if (end == p)
    return false;
  p = end;
  *height = 0.0;
  if (*p == '\0')
    return true;
  if (*p == ',' || *p == ';') {
    ++p;
    if (*p == '\0')
      return true;
  }
  // A height that isn't a number doesn't reject the line: "40.5,-75,abc" gives height 0 and true.
  const double h = c_strtod(p, &end);
  *height = end == p ? 0.0 : h;
  return true;
}

// Must return true before convert is called, since convert calls both function pointers unchecked.
// Points go from the source through its inverse to latitude and longitude, then through the
// target's forward function.
bool PointConverter::begin(const point_projection &source, const point_projection &target) {
  source_ = source;
  target_ = target;
  first_ = true;
  project_inv_fn_t source_inverse = nullptr;
  project_fn_t target_forward = nullptr;
  const bool ok = projection_functions(source.type, nullptr, &source_inverse) &&
                  projection_functions(target.type, &target_forward, nullptr);
  inverse_ = source_inverse;
  forward_ = target_forward;
  return ok;
}

std::string PointConverter::convert(double first, double second, double height, int *filled_zone) {
  if (filled_zone)
    *filled_zone = 0;
  double lat = 0.0, lon = 0.0, h = 0.0;
  inverse_(&source_.params, first, second, height, &lat, &lon, &h, source_.datum);
  // The zone found here is stored in target_, so later points stay in it even if they lie in a
  // neighbouring zone. Calling begin again starts a new choice.
  if (first_ && target_.type == UNIVERSAL_TRANSVERSE_MERCATOR &&
      (target_.params.utm.zone == 0 || target_.params.utm.zone == kNoZone)) {
    // Works on a copy, so an out-of-range result leaves the target's zone unset and first_ true.
    proj_utm utm = target_.params.utm;
    fill_in_utm(lat * kR2D, lon * kR2D, &utm);
    // A point without a longitude (NaN) has no zone: the next one decides.
    if (utm.zone >= 1 && utm.zone <= 60) {
      target_.params.utm = utm;
      // Nonzero only for the one point that settled the zone.
      if (filled_zone)
        *filled_zone = utm.zone;
      first_ = false;
    }
  } else {
    first_ = false;
  }
  double x = 0.0, y = 0.0, z = 0.0;
  forward_(&target_.params, lat, lon, h, &x, &y, &z, target_.datum);
  // Degrees need more decimals than projected lengths: 0.0001 degree of latitude is about 11
  // metres. The height below keeps two in either case.
  const int decimals = target_.type == LAT_LONG_PSEUDO_PROJECTION ? 4 : 2;
  std::string out;
  append_fixed(out, x, decimals);
  out += ' ';
  append_fixed(out, y, decimals);
  out += ' ';
  append_fixed(out, z, 2);
  out += '\n';
  return out;
}

} // namespace point_convert
