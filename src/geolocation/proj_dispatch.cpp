// Dispatch between the map coordinates of a record's projection block and
// latitude/longitude by projection type, and the small UTM and
// equirectangular helpers built on it.

#include "qor_meta.h"

#include "geolocate_internal.h"
#include "recovery.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace qor_geo;

namespace {

// Both dispatchers test for this value by exact equality and then pass the projection functions a
// null height pointer. A caller without a height must pass the constant itself, since a value that
// was scaled or rounded on the way counts as a real height.
constexpr double kNoHeight = QOR_PROJ_NO_HEIGHT;

// A projection type the conversion has no formulas for: its name (its number
// when it has none).
[[noreturn]] void unrecognized(int type, const char *conversion) {
  char *name = proj2str(type);
  // A name is printed only for a type inside the known range whose text is not the unset marker;
  // any other type is reported by its number, so the message always identifies what was refused.
  if (type >= UNIVERSAL_TRANSVERSE_MERCATOR && type < UNKNOWN_PROJECTION && name &&
      std::strcmp(name, META_UNSET_STRING) != 0)
    std::printf("The map projection %s cannot be converted %s.\n", name, conversion);
  else
    std::printf("Unrecognized map projection type %d: it cannot be converted %s.\n", type,
                conversion);
  // The text must stay allocated until the message is printed. The flush comes before the exit
  // call because control does not come back here, and buffered output might otherwise not appear
  // in its place.
  FREE(name);
  std::fflush(stdout);
  qor_exit_or_recover(1);
}

// One WGS84 UTM block of a zone.
meta_projection utm_block(int zone, double false_northing) {
  meta_projection p{};
  p.type = UNIVERSAL_TRANSVERSE_MERCATOR;
  p.datum = WGS84_DATUM;
  p.spheroid = WGS84_SPHEROID;
  p.re_major = kWgs84Major;
  p.re_minor = kWgs84Minor;
  p.param.utm.zone = zone;
  p.param.utm.false_easting = 500000.0;
  p.param.utm.false_northing = false_northing;
  p.param.utm.lat0 = 0.0;
  // The central meridian is in degrees and zones are 6 degrees wide: zone 1 gives -177, zone 33
  // gives 32 * 6 - 177 = 15, zone 60 gives 177.
  p.param.utm.lon0 = (zone - 1.0) * 6.0 - 177.0;
  p.param.utm.scale_factor = 0.9996;
  return p;
}

} // namespace

// Takes map coordinates and gives latitude and longitude in radians. The status is that of the
// projection function chosen by the type; the pseudo projection returns 1 and state plane returns
// 0 with both angles set to zero. height may be null, but lat and lon are written without a check.
int proj_to_latlon(const meta_projection *proj, double x, double y, double z, double *lat,
                   double *lon, double *height) {
  if (!proj)
    bail("NULL projection parameter structure passed to proj_to_latlon!\n");
  const int type = proj->type;
  // SINUSOIDAL is the highest type accepted, so a type numbered after it needs this limit moved as
  // well as a case in the switch. The forward direction has the same limit.
  if (type < 0 || type > SINUSOIDAL)
    unrecognized(type, "from map coordinates to latitude and longitude");

  // The projection functions want a writable record; they never change it.
  project_parameters_t pps = proj->param;
  const datum_type_t datum = proj->datum;
  // Without a height the inverse is asked for none.
  const bool has_height = z != kNoHeight;
  double scratch_height = 0.0;
  // A null pointer is what tells the inverse that there is no height, so a caller who gives a
  // height but wants none back gets the scratch variable instead. With z = 120 and height null,
  // the result lands in scratch_height; with z equal to kNoHeight, *height is left untouched.
  double *h = has_height ? (height ? height : &scratch_height) : nullptr;

  switch (type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    return project_utm_inv(&pps, x, y, z, lat, lon, h, datum);
  case POLAR_STEREOGRAPHIC:
    return project_ps_inv(&pps, x, y, z, lat, lon, h, datum);
  case ALBERS_EQUAL_AREA:
    return project_albers_inv(&pps, x, y, z, lat, lon, h, datum);
  case LAMBERT_CONFORMAL_CONIC:
    return project_lamcc_inv(&pps, x, y, z, lat, lon, h, datum);
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    return project_lamaz_inv(&pps, x, y, z, lat, lon, h, datum);
  case MERCATOR:
    return project_mer_inv(&pps, x, y, z, lat, lon, h, datum);
  case EQUI_RECTANGULAR:
    return project_eqr_inv(&pps, x, y, z, lat, lon, h, datum);
  case EQUIDISTANT:
    return project_eqc_inv(&pps, x, y, z, lat, lon, h, datum);
  case SINUSOIDAL:
    return project_sin_inv(&pps, x, y, z, lat, lon, h, WGS84_DATUM);
  case STATE_PLANE:
    // State plane coordinates are kept in records but never transformed.
    *lat = 0.0;
    *lon = 0.0;
    return 0;
  // The map coordinates are plain degrees here, x being longitude and y latitude: x = 10, y = 60
  // gives lon = 0.1745 and lat = 1.0472 radians. No datum shift is applied.
  case LAT_LONG_PSEUDO_PROJECTION:
    *lat = y * kPi / 180.0;
    *lon = x * kPi / 180.0;
    if (h)
      *h = z;
    return 1;
  // ScanSAR coordinates are converted in one direction only by this pair of functions:
  // latlon_to_proj has a working case for them.
  case SCANSAR_PROJECTION:
    qorPrintError("'proj_to_latlon' not defined for SCANSAR_PROJECTION.\n"
                  "Use 'scan_latlon' instead.\n");
  default:
    unrecognized(type, "from map coordinates to latitude and longitude");
  }
}

// The reverse of proj_to_latlon: latitude and longitude come in as radians, and x and y go out in
// map units, which are degrees for the pseudo projection. look_dir matters to the ScanSAR case
// alone. z may be null.
int latlon_to_proj(const meta_projection *proj, char look_dir, double lat, double lon,
                   double height, double *x, double *y, double *z) {
  if (!proj)
    bail("NULL projection parameter structure passed to ll_to_proj!\n");
  const int type = proj->type;
  // State plane is refused at the start here, whereas the inverse accepts it and answers with
  // zeros and status 0.
  if (type < 0 || type > SINUSOIDAL || type == STATE_PLANE)
    unrecognized(type, "from latitude and longitude to map coordinates");

  project_parameters_t pps = proj->param;
  const datum_type_t datum = proj->datum;
  double scratch_z = 0.0;
  // Same rule as in the inverse: null means that no height was given, and the scratch variable
  // stands in when the caller gave a height but does not want z.
  double *zp = height == kNoHeight ? nullptr : (z ? z : &scratch_z);

  switch (type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    return project_utm(&pps, lat, lon, height, x, y, zp, datum);
  case POLAR_STEREOGRAPHIC:
    return project_ps(&pps, lat, lon, height, x, y, zp, datum);
  case ALBERS_EQUAL_AREA:
    return project_albers(&pps, lat, lon, height, x, y, zp, datum);
  case LAMBERT_CONFORMAL_CONIC:
    return project_lamcc(&pps, lat, lon, height, x, y, zp, datum);
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    return project_lamaz(&pps, lat, lon, height, x, y, zp, datum);
  case MERCATOR:
    return project_mer(&pps, lat, lon, height, x, y, zp, datum);
  case EQUI_RECTANGULAR:
    // The latitude goes to PROJ as it is, exactly as the inverse takes it
    // back: both directions are PROJ's equirectangular on the datum.
    return project_eqr(&pps, lat, lon, height, x, y, zp, datum);
  case EQUIDISTANT:
    return project_eqc(&pps, lat, lon, height, x, y, zp, datum);
  case SINUSOIDAL:
    return project_sin(&pps, lat, lon, height, x, y, zp, datum);
  case LAT_LONG_PSEUDO_PROJECTION:
    *x = lon * 180.0 / kPi;
    *y = lat * 180.0 / kPi;
    if (z)
      *z = height;
    return 1;
  case SCANSAR_PROJECTION:
    // This conversion needs the whole record and the look direction, not just the parameter block,
    // so it gets proj itself. It yields no status, and the case reports 1 whenever it returns.
    scansar_forward(proj, look_dir, lat, lon, x, y);
    if (z)
      *z = height;
    return 1;
  default:
    unrecognized(type, "from latitude and longitude to map coordinates");
  }
}

// ---- UTM and equirectangular helpers ------------------------------------------

void fill_in_utm(double lat, double lon, proj_utm *utm) {
  utm->zone = utm_zone(lon);
  utm->false_easting = 500000.0;
  // Only a latitude above zero counts as north. A point exactly on the equator takes the southern
  // offset of 10000000 m, so its northing is near ten million and not near zero.
  utm->false_northing = lat > 0.0 ? 0.0 : 10000000.0;
  utm->lat0 = 0.0;
  utm->lon0 = (utm->zone - 1) * 6.0 - 177.0;
  utm->scale_factor = 0.9996;
}

// Converts a point given in degrees into a zone the caller chooses, which may differ from the zone
// its longitude falls in. This keeps neighbouring points on one grid when they straddle a zone
// border.
void latLon2UTM_zone(double lat, double lon, double height, int zone, double *x, double *y) {
  meta_projection p = utm_block(zone, 0.0);
  // This call is needed for the false northing, which depends on the hemisphere, but it also sets
  // the zone and central meridian from the longitude. The two assignments after it put the
  // requested zone back, so they must stay below it.
  fill_in_utm(lat, lon, &p.param.utm);
  p.param.utm.zone = zone;
  p.param.utm.lon0 = (zone - 1.0) * 6.0 - 177.0;
  double z = 0.0;
  latlon_to_proj(&p, 'R', lat * kD2R, lon * kD2R, height, x, y, &z);
}

namespace {

// Lat/long to map coordinates in the projection of a file, or in WGS84 UTM
// of the point's zone without one.
void lat_lon_to_file_projection(double lat, double lon, double height, const char *projFile,
                                double *x, double *y) {
  meta_projection p{};
  p.type = UNIVERSAL_TRANSVERSE_MERCATOR;
  p.datum = WGS84_DATUM;
  p.spheroid = WGS84_SPHEROID;
  if (projFile) {
    projection_type_t type = UNIVERSAL_TRANSVERSE_MERCATOR;
    // Datum and spheroid are overwritten only when the file gives usable values, so the WGS84
    // settings made above serve as defaults.
    read_proj_file(projFile, &p.param, &type, &p.datum, &p.spheroid);
    p.type = type;
    switch (type) {
    case UNIVERSAL_TRANSVERSE_MERCATOR:
      std::printf("Lat/Lon to UTM\n\n");
      break;
    case POLAR_STEREOGRAPHIC:
      std::printf("Lat/Lon to Polar Stereographic\n\n");
      break;
    case ALBERS_EQUAL_AREA:
      std::printf("Lat/Lon to Albers Equal Area\n\n");
      break;
    case LAMBERT_CONFORMAL_CONIC:
      std::printf("Lat/Lon to Lambert Conformal Conic\n\n");
      break;
    case LAMBERT_AZIMUTHAL_EQUAL_AREA:
      std::printf("Lat/Lon to Lambert Azimuthal Equal Area\n\n");
      break;
    case MERCATOR:
      std::printf("Lat/Lon to Mercator\n\n");
      break;
    case EQUI_RECTANGULAR:
      std::printf("Lat/Lon to Equirectangular\n\n");
      break;
    case EQUIDISTANT:
      std::printf("Lat/Lon to Equidistant\n\n");
      break;
    case SINUSOIDAL:
      std::printf("Lat/Lon to Sinusoidal\n\n");
      break;
    default:
      qorPrintError("Unsupported projection type in the projection file %s.\n", projFile);
    }
  }
  // For UTM the zone, origin, offsets and scale are derived from the point, replacing whatever the
  // file said about them. Other projections keep the parameters of the file.
  if (p.type == UNIVERSAL_TRANSVERSE_MERCATOR)
    fill_in_utm(lat, lon, &p.param.utm);
  double a = kWgs84Major, b = kWgs84Minor;
  // The range test keeps an unknown spheroid away from the axis lookup; the WGS84 axes set above
  // then remain in force.
  if (p.spheroid >= BESSEL_SPHEROID && p.spheroid < UNKNOWN_SPHEROID)
    spheroid_axes_lengths(p.spheroid, &a, &b);
  p.re_major = a;
  p.re_minor = b;
  double z = 0.0;
  latlon_to_proj(&p, 'R', lat * kD2R, lon * kD2R, height, x, y, &z);
}

} // namespace

void latLon2UTM(double lat, double lon, double height, double *x, double *y) {
  lat_lon_to_file_projection(lat, lon, height, nullptr, x, y);
}

void latLon2proj(double lat, double lon, double height, const char *projFile, double *x,
                 double *y) {
  // A null name must be stopped here, because the shared helper reads null as a request for UTM in
  // the point's own zone and would return coordinates in the wrong projection.
  require_function(__FILE__, __LINE__, projFile != nullptr, "projFile != NULL",
                   "A projection file is required.\n");
  lat_lon_to_file_projection(lat, lon, height, projFile, x, y);
}

int UTM2latLon(double x, double y, double height, int zone, double *lat, double *lon) {
  meta_projection p = utm_block(zone, 0.0);
  double lat_r = 0.0, lon_r = 0.0, h = 0.0;
  int ok = proj_to_latlon(&p, x, y, height, &lat_r, &lon_r, &h);
  *lat = lat_r * kR2D;
  *lon = lon_r * kR2D;
  // The angles are converted to degrees whatever the status, so callers have to look at the
  // returned value before using them. The height computed by the inverse is dropped.
  return ok;
}

void EQR2latLon(double x, double y, double *lat, double *lon) {
  meta_projection p{};
  p.type = EQUI_RECTANGULAR;
  p.datum = WGS84_DATUM;
  p.spheroid = WGS84_SPHEROID;
  p.re_major = kWgs84Major;
  p.re_minor = kWgs84Minor;
  // The grid has its origin at latitude 0, longitude 0 and no offsets. Coordinates with another
  // central meridian or false easting need proj_to_latlon with their own record.
  p.param.eqr.orig_latitude = 0.0;
  p.param.eqr.central_meridian = 0.0;
  p.param.eqr.false_easting = 0.0;
  p.param.eqr.false_northing = 0.0;
  double lat_r = 0.0, lon_r = 0.0, h = 0.0;
  proj_to_latlon(&p, x, y, 0.0, &lat_r, &lon_r, &h);
  *lat = lat_r * kR2D;
  *lon = lon_r * kR2D;
}

// ---- degrees <-> radians of a parameter record ------------------------------------

namespace {

// Scales in place the angles of the member that pt selects, and leaves offsets, scale factors and
// the zone alone. Nothing records the current unit, so a second call scales again: 180 becomes
// 3.1416 and then 0.0548. function is used only in the error message.
void convert_angles(projection_type_t pt, project_parameters_t *pps, double factor,
                    const char *function) {
  auto conv = [factor](double &v) {
    // NaN marks a parameter that the projection file did not give, and it passes through
    // unconverted.
    if (!std::isnan(v))
      v *= factor;
  };
  switch (pt) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    conv(pps->utm.lat0);
    conv(pps->utm.lon0);
    break;
  case POLAR_STEREOGRAPHIC:
    conv(pps->ps.slat);
    conv(pps->ps.slon);
    break;
  case ALBERS_EQUAL_AREA:
    conv(pps->albers.std_parallel1);
    conv(pps->albers.std_parallel2);
    conv(pps->albers.center_meridian);
    conv(pps->albers.orig_latitude);
    break;
  case LAMBERT_CONFORMAL_CONIC:
    conv(pps->lamcc.plat1);
    conv(pps->lamcc.plat2);
    conv(pps->lamcc.lat0);
    conv(pps->lamcc.lon0);
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    conv(pps->lamaz.center_lon);
    conv(pps->lamaz.center_lat);
    break;
  case MERCATOR:
    conv(pps->mer.orig_latitude);
    conv(pps->mer.central_meridian);
    conv(pps->mer.standard_parallel);
    break;
  case EQUI_RECTANGULAR:
    conv(pps->eqr.orig_latitude);
    conv(pps->eqr.central_meridian);
    break;
  case EQUIDISTANT:
    conv(pps->eqc.orig_latitude);
    conv(pps->eqc.central_meridian);
    break;
  case SINUSOIDAL:
    conv(pps->sin.longitude_center);
    break;
  // Types without a case, such as state plane, ScanSAR and the latitude/longitude pseudo
  // projection, end in this error, so callers must sort them out beforehand.
  default:
    qorPrintError("%s: unsupported projection type %d.\n", function, static_cast<int>(pt));
  }
}

} // namespace

void to_radians(projection_type_t pt, project_parameters_t *pps) {
  convert_angles(pt, pps, kD2R, "to_radians");
}

void to_degrees(projection_type_t pt, project_parameters_t *pps) {
  convert_angles(pt, pps, kR2D, "to_degrees");
}
