// Projection helpers of the geocoder: the latitude/longitude pseudo
// projection in degrees, the projection functions of a type, the corner
// extent of a location block and the projection summary text.

#include "qor_geocode.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "qor.h"

namespace {

// The projection functions here take latitude and longitude in radians, while the pseudo
// projection's x and y are degrees. A longitude of pi/2, for example, becomes x = 90.
constexpr double kD2R = M_PI / 180.0;
constexpr double kR2D = 180.0 / M_PI;

// Scales two coordinate arrays by factor and copies the heights unscaled, since they are not
// angles. An output whose pointer is null on entry is allocated here with n elements and becomes
// the caller's to release. One that is already set must hold at least n, so callers have to
// initialise these pointers before the call.
void convert_array(const double *a, const double *b, const double *h, double **out_a,
                   double **out_b, double **out_h, long n, double factor) {
  if (!*out_a)
    *out_a = static_cast<double *>(MALLOC(sizeof(double) * static_cast<size_t>(n)));
  if (!*out_b)
    *out_b = static_cast<double *>(MALLOC(sizeof(double) * static_cast<size_t>(n)));
  // out_h itself may be null when the caller wants no heights, so it is tested before it is
  // dereferenced.
  if (out_h && !*out_h)
    *out_h = static_cast<double *>(MALLOC(sizeof(double) * static_cast<size_t>(n)));
  for (long i = 0; i < n; ++i) {
    (*out_a)[i] = a[i] * factor;
    (*out_b)[i] = b[i] * factor;
    // A caller that asks for heights but supplies none gets zeros rather than uninitialised
    // memory.
    if (out_h)
      (*out_h)[i] = h ? h[i] : 0.0;
  }
}

} // namespace

// The axes swap here: x carries the longitude and y the latitude. Latitude 0.5 rad gives y of
// about 28.648. Parameters and datum are ignored, so both may be anything, and z may be null when
// no height is wanted.
int project_lat_long_pseudo(project_parameters_t *, double lat, double lon, double height,
                            double *x, double *y, double *z, datum_type_t) {
  *x = lon * kR2D;
  *y = lat * kR2D;
  if (z)
    *z = height;
  return 1;
}

// Exact reverse of project_lat_long_pseudo: y returns to latitude and x to longitude, both in
// radians. The height passes through if a place for it is given.
int project_lat_long_pseudo_inv(project_parameters_t *, double x, double y, double z, double *lat,
                                double *lon, double *height, datum_type_t) {
  *lat = y * kD2R;
  *lon = x * kD2R;
  if (height)
    *height = z;
  return 1;
}

// Array form of the forward function, with the allocation rules of convert_array: null *projX,
// *projY or *projZ are allocated, and projZ itself may be null.
int project_lat_long_pseudo_arr(project_parameters_t *, double *lat, double *lon, double *height,
                                double **projX, double **projY, double **projZ, long length,
                                datum_type_t) {
  // x from longitude, y from latitude.
  convert_array(lon, lat, height, projX, projY, projZ, length, kR2D);
  return 1;
}

int project_lat_long_pseudo_inv_arr(project_parameters_t *, double *x, double *y, double *z,
                                    double **lat, double **lon, double **height, long length,
                                    datum_type_t) {
  // The inputs are passed as y, x so that the first output is latitude. This order has to mirror
  // the forward version, or the two coordinates would come back exchanged.
  convert_array(y, x, z, lat, lon, height, length, kD2R);
  return 1;
}

// Looks up the four matching functions of one projection type: point, array, inverse and inverse
// array. Each output pointer may be null, so a caller can ask for just the ones it needs.
void determine_projection_fns(int projection_type, project_fn_t *project,
                              project_arr_fn_t *project_arr, project_inv_fn_t *project_inv,
                              project_arr_inv_fn_t *project_arr_inv) {
  // Starting from null means a type without functions is reported as null pointers, should control
  // come back from the error call in the default branch.
  project_fn_t f = nullptr;
  project_arr_fn_t fa = nullptr;
  project_inv_fn_t fi = nullptr;
  project_arr_inv_fn_t fai = nullptr;
// Pastes the family name into the four function names and ends with its own break, which is why
// the cases using it have neither a semicolon nor a break. Using it inside a nested loop or switch
// would make that break leave the wrong statement.
#define QOR_FAMILY(name)                                                                           \
  f = project_##name;                                                                              \
  fa = project_##name##_arr;                                                                       \
  fi = project_##name##_inv;                                                                       \
  fai = project_##name##_arr_inv;                                                                  \
  break;
  switch (projection_type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    QOR_FAMILY(utm)
  case POLAR_STEREOGRAPHIC:
    QOR_FAMILY(ps)
  case ALBERS_EQUAL_AREA:
    QOR_FAMILY(albers)
  case LAMBERT_CONFORMAL_CONIC:
    QOR_FAMILY(lamcc)
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    QOR_FAMILY(lamaz)
  case LAT_LONG_PSEUDO_PROJECTION:
    // Spelled out because this family's inverse array function ends in _inv_arr, whereas the macro
    // builds names ending in _arr_inv.
    f = project_lat_long_pseudo;
    fa = project_lat_long_pseudo_arr;
    fi = project_lat_long_pseudo_inv;
    fai = project_lat_long_pseudo_inv_arr;
    break;
  case MERCATOR:
    QOR_FAMILY(mer)
  case EQUI_RECTANGULAR:
    QOR_FAMILY(eqr)
  case EQUIDISTANT:
    QOR_FAMILY(eqc)
  case SINUSOIDAL:
    QOR_FAMILY(sin)
  default:
    qorPrintError("Projection type %d has no projection functions.\n", projection_type);
  }
#undef QOR_FAMILY
  if (project)
    *project = f;
  if (project_arr)
    *project_arr = fa;
  if (project_inv)
    *project_inv = fi;
  if (project_arr_inv)
    *project_arr_inv = fai;
}

// Reduces the four corners of the block to a latitude and longitude range by plain numeric
// comparison. Corner latitudes 10, 12, 11 and 9 give 9 and 12. All four output pointers must be
// valid.
void location_minmax(const meta_location *loc, double *min_lat, double *max_lat, double *min_lon,
                     double *max_lon) {
  const double lats[4] = {loc->lat_start_near_range, loc->lat_start_far_range,
                          loc->lat_end_near_range, loc->lat_end_far_range};
  const double lons[4] = {loc->lon_start_near_range, loc->lon_start_far_range,
                          loc->lon_end_near_range, loc->lon_end_far_range};
  *min_lat = *min_lon = 9999999;
  *max_lat = *max_lon = -9999999;
  // The running value is the first argument of std::min and std::max, so a NaN corner compares
  // false and is passed over. If all four were NaN, the starting values of 9999999 and -9999999
  // would remain.
  for (int i = 0; i < 4; ++i) {
    *min_lat = std::min(*min_lat, lats[i]);
    *max_lat = std::max(*max_lat, lats[i]);
    *min_lon = std::min(*min_lon, lons[i]);
    *max_lon = std::max(*max_lon, lons[i]);
  }
}

// Builds a readable summary for the given type. pps must be valid except for ScanSAR and the
// lat/long pseudo projection, whose texts are fixed. datum may be null, which drops the datum
// line.
const char *proj_info_as_string(projection_type_t projection_type, project_parameters_t *pps,
                                datum_type_t *datum) {
  // The returned pointer refers to this one buffer: callers must not free it, and must copy the
  // text if they need it after the next call.
  static char buf[1024];
  std::string datum_name = datum ? datum_toString(*datum) : "";
  // Formats the closing datum line. The format must hold exactly one %s. Without a datum a single
  // newline takes its place, so the summary still ends in a blank line. Each case passes its own
  // label, padded to line up with the colons above it.
  auto datum_line = [&](const char *format) {
    if (!datum)
      return std::string("\n");
    char line[256];
    std::snprintf(line, sizeof line, format, datum_name.c_str());
    return std::string(line);
  };
  std::string d;
  switch (projection_type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    d = datum_line("   Datum: %s\n\n");
    std::snprintf(buf, sizeof buf, "Projection: UTM\n   Zone : %d\n%s", pps->utm.zone, d.c_str());
    break;
  case POLAR_STEREOGRAPHIC:
    d = datum_line("   Reference spheroid: %s\n\n");
    // The hemisphere letter comes from the is_north_pole flag, not from the sign of the standard
    // parallel.
    std::snprintf(buf, sizeof buf,
                  "Projection: Polar Stereographic\n   Standard parallel : %.4f\n   Central "
                  "meridian  : %.4f\n   Hemisphere        : %c\n%s",
                  pps->ps.slat, pps->ps.slon, pps->ps.is_north_pole ? 'N' : 'S', d.c_str());
    break;
  case ALBERS_EQUAL_AREA:
    d = datum_line("   Datum                   : %s\n\n");
    std::snprintf(buf, sizeof buf,
                  "Projection: Albers Equal Area Conic\n   First standard parallel : %.4f\n   "
                  "Second standard parallel: %.4f\n   Central meridian        : %.4f\n   Latitude "
                  "of origin      : %.4f\n%s",
                  pps->albers.std_parallel1, pps->albers.std_parallel2, pps->albers.center_meridian,
                  pps->albers.orig_latitude, d.c_str());
    break;
  case LAMBERT_CONFORMAL_CONIC:
    d = datum_line("   Datum                   : %s\n\n");
    std::snprintf(buf, sizeof buf,
                  "Projection: Lambert Conformal Conic\n   First standard parallel : %.4f\n   "
                  "Second standard parallel: %.4f\n   Central meridian        : %.4f\n   Latitude "
                  "of origin      : %.4f\n%s",
                  pps->lamcc.plat1, pps->lamcc.plat2, pps->lamcc.lon0, pps->lamcc.lat0, d.c_str());
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    d = datum_line("   Datum             : %s\n\n");
    std::snprintf(buf, sizeof buf,
                  "Projection: Lambert Azimuthal Equal Area\n   Latitude of origin: %.4f\n   "
                  "Central meridian  : %.4f\n%s",
                  pps->lamaz.center_lat, pps->lamaz.center_lon, d.c_str());
    break;
  case SCANSAR_PROJECTION:
    std::snprintf(buf, sizeof buf, "Projection: ScanSAR\n");
    break;
  case LAT_LONG_PSEUDO_PROJECTION:
    std::snprintf(buf, sizeof buf, "Projection: Lat/Lon (pseudoprojection)\n");
    break;
  case MERCATOR:
    d = datum_line("   Datum             : %s\n\n");
    std::snprintf(buf, sizeof buf,
                  "Projection: Mercator\n   Standard parallel : %.4f\n   Latitude of origin: "
                  "%.4f\n   Central meridian  : %.4f\n%s",
                  pps->mer.standard_parallel, pps->mer.orig_latitude, pps->mer.central_meridian,
                  d.c_str());
    break;
  case EQUI_RECTANGULAR:
    d = datum_line("   Datum             : %s\n\n");
    std::snprintf(buf, sizeof buf,
                  "Projection: Equirectangular\n   Latitude of origin: %.4f\n   Central meridian  "
                  ": %.4f\n%s",
                  pps->eqr.orig_latitude, pps->eqr.central_meridian, d.c_str());
    break;
  case EQUIDISTANT:
    d = datum_line("   Datum             : %s\n\n");
    std::snprintf(buf, sizeof buf,
                  "Projection: Equidistant\n   Latitude of origin: %.4f\n   Central meridian  : "
                  "%.4f\n%s",
                  pps->eqc.orig_latitude, pps->eqc.central_meridian, d.c_str());
    break;
  case SINUSOIDAL:
    // This text gives the radius of the sphere instead of a datum, so the datum argument has no
    // effect here.
    std::snprintf(
        buf, sizeof buf,
        "Projection: SINUSOIDAL\n   Longitude center : %.4f\n   Spherical radius : %.3f\n",
        pps->sin.longitude_center, pps->sin.sphere);
    break;
  default:
    qorPrintError("Projection type not supported!\n");
  }
  return buf;
}
