// Projection, location and ScanSAR blocks of a record from the map
// projection data record of a CEOS product (or the scene header and ALOS map
// projection record of optical products), and the scene start of a
// projection from the SAR geometry.

#include "qor_meta.h"

#include "geolocate.h"
#include "sar_geometry.h"
#include "spheroid_fit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Case-sensitive prefix test. n has to be the length of text, since a smaller one would compare
// only part of it; a field shorter than n does not match.
bool starts(const char *field, const char *text, std::size_t n) {
  return std::strncmp(field, text, n) == 0;
}

// Accepts both spellings of the name, each 8 characters long.
bool is_ssmi(const char *proj_name) {
  return starts(proj_name, "PS-SMM/I", 8) || starts(proj_name, "PS-SSM/I", 8);
}

// Axes in metres that replace those of the summary record for SSM/I grids.
constexpr double kHughesMajor = 6378273.0;
constexpr double kHughesMinor = 6356889.448919488;

// Reuses a block that is already there, so fields the callers don't set keep their earlier values.
meta_projection *plain_projection_block(meta_parameters *meta) {
  if (!meta->projection)
    meta->projection = meta_projection_init();
  return meta->projection;
}

// Works in stages: the projection type and its parameters from the map record, then start and
// increments, then spheroid, datum and axes. Type, spheroid and datum are first reset to unknown,
// so a spheroid that matches nothing below stays unknown instead of keeping an old value.
void init_proj_sar(meta_parameters *meta, const dataset_sum_rec *dssr,
                   const map_proj_data_rec *mpdr) {
  meta_projection *p = plain_projection_block(meta);
  p->type = UNKNOWN_PROJECTION;
  p->spheroid = UNKNOWN_SPHEROID;
  p->datum = UNKNOWN_DATUM;
  // Default for map-projected images; the slant and ground range case below replaces it.
  meta->sar->image_type = 'P';
  meta->general->sample_count = mpdr->n_pixels;

  if (starts(mpdr->proj_desc, "SLANT RANGE", 11) || starts(mpdr->proj_desc, "Slant range", 11) ||
      starts(mpdr->proj_desc, "GROUND RANGE", 12) || starts(mpdr->proj_desc, "Ground range", 12)) {
    // The first letter is enough, as both accepted slant spellings start with a capital S.
    meta->sar->image_type = (mpdr->proj_desc[0] == 'S') ? 'S' : 'G';
    // A slant or ground range image has no map projection: its type is the
    // character code of '?', outside the projection types.
    p->type = static_cast<projection_type_t>('?');
  } else if (starts(mpdr->proj_name, "GROUND RANGE", 12)) {
    // Here the projection name, not the description, says ground range. The image type stays 'P',
    // and unless the sensor is ALOS no start or increments are set below.
    p->type = SCANSAR_PROJECTION;
  } else if (starts(mpdr->proj_name, "LAMBERT", 7)) {
    p->type = LAMBERT_CONFORMAL_CONIC;
    std::printf("WARNING: * Images geocoded with the Lambert Conformal Conic projection may not\n"
                "         * be accurately geocoded!\n");
    p->param.lamcc.plat1 = mpdr->nsp_par1;
    p->param.lamcc.plat2 = mpdr->nsp_par2;
    p->param.lamcc.lat0 = mpdr->bl_lat + 0.023;
    p->param.lamcc.lon0 = mpdr->bl_lon + 2.46;
    p->param.lamcc.false_easting = NAN;
    p->param.lamcc.false_northing = NAN;
    p->param.lamcc.scale_factor = NAN;
  } else if (starts(mpdr->proj_name, "UPS", 3)) {
    p->type = POLAR_STEREOGRAPHIC;
    // The centre latitude only picks the pole: -71 becomes -90, and 0 counts as north.
    p->param.ps.slat = mpdr->ups_center_lat >= 0 ? 90.0 : -90.0;
    p->param.ps.slon = mpdr->ups_center_lon;
    p->param.ps.is_north_pole = p->param.ps.slat > 0 ? 1 : 0;
    p->param.ps.false_easting = NAN;
    p->param.ps.false_northing = NAN;
  } else if (is_ssmi(mpdr->proj_name)) {
    p->type = POLAR_STEREOGRAPHIC;
    // Unlike the UPS case, the latitude of the record is kept as it is rather than moved to the
    // pole.
    p->param.ps.slat = mpdr->ups_center_lat;
    p->param.ps.slon = mpdr->ups_center_lon;
    if (mpdr->ups_center_lat > 0) {
      p->param.ps.is_north_pole = 1;
      // In the north a longitude of exactly 0 is replaced by -45; in the south it stays 0.
      if (p->param.ps.slon == 0.0)
        p->param.ps.slon = -45.0;
    } else {
      p->param.ps.is_north_pole = 0;
    }
    p->param.ps.false_easting = NAN;
    p->param.ps.false_northing = NAN;
  } else if (starts(mpdr->proj_name, "UTM", 3) ||
             starts(mpdr->proj_name, "UNIVERSAL TRANSVERSE MERCATOR", 29)) {
    p->type = UNIVERSAL_TRANSVERSE_MERCATOR;
    // atoi reads a plain number such as "33" but gives 0 for "UT33", which the sscanf then picks
    // apart. If neither form fits, the zone stays 0.
    int zone = std::atoi(mpdr->utm_zone_sig);
    if (zone == 0)
      std::sscanf(mpdr->utm_zone_sig, "UT%d", &zone);
    p->param.utm.zone = zone;
    p->param.utm.false_easting = mpdr->utm_false_east;
    p->param.utm.false_northing = mpdr->utm_false_north;
    p->param.utm.lat0 = mpdr->utm_center_lat;
    p->param.utm.lon0 = mpdr->utm_center_lon;
    p->param.utm.scale_factor = mpdr->utm_scale;
  } else {
    // An unknown name ends the program, so no caller gets a block whose type is still
    // UNKNOWN_PROJECTION.
    std::printf("Cannot match projection '%s',\nin map projection data record.\n", mpdr->proj_name);
    std::fflush(stdout);
    std::exit(1);
  }

  if (std::strcmp(meta->general->sensor, "ALOS") == 0) {
    // ALOS scenes get their start by projecting the top left corner from latitude and longitude.
    // The datum is set first because the call takes the block, and any look direction other than
    // 'L' counts as right.
    p->datum = ITRF97_DATUM;
    const char look = meta->sar->look_direction == 'L' ? 'L' : 'R';
    latlon_to_proj(p, look, mpdr->tl_lat * M_PI / 180.0, mpdr->tl_lon * M_PI / 180.0, 0.0,
                   &p->startX, &p->startY, nullptr);
    p->perX = mpdr->pixel_dist;
    p->perY = -mpdr->line_dist;
  } else if (p->type != SCANSAR_PROJECTION) {
    p->startY = mpdr->tl_north;
    p->startX = mpdr->tl_east;
    // The increments come from corner differences: a top northing of 5000, a bottom of 4000 and
    // 100 lines give -10. A zero count gives NAN instead of a division by zero.
    p->perY = mpdr->n_lines != 0 ? (mpdr->bl_north - p->startY) / mpdr->n_lines : NAN;
    p->perX = mpdr->n_pixels != 0 ? (mpdr->tr_east - p->startX) / mpdr->n_pixels : NAN;
    if (starts(mpdr->ellip_name, "NAD 83", 6))
      p->datum = NAD83_DATUM;
  }

  std::snprintf(p->units, sizeof p->units, "meters");
  p->hem = dssr->pro_lat > 0 ? 'N' : 'S';

  // Runs after the corner step, so a match here replaces the datum chosen there; without a match
  // that datum stays.
  if (starts(dssr->ellip_des, "GRS80", 5)) {
    p->spheroid = GRS1980_SPHEROID;
    p->datum = starts(meta->general->sensor, "ALOS", 4) ? ITRF97_DATUM : NAD83_DATUM;
  } else if (is_ssmi(mpdr->proj_name)) {
    p->spheroid = HUGHES_SPHEROID;
    p->datum = HUGHES_DATUM;
  } else if (starts(dssr->ellip_des, "GEM06", 5)) {
    p->spheroid = GEM6_SPHEROID;
    p->datum = WGS84_DATUM;
  }
  if (is_ssmi(mpdr->proj_name)) {
    p->re_major = kHughesMajor;
    p->re_minor = kHughesMinor;
  } else {
    // The summary record holds the axes in kilometres: 6378.137 becomes 6378137 metres.
    p->re_major = dssr->ellip_maj * 1000.0;
    p->re_minor = dssr->ellip_min * 1000.0;
  }
  p->height = 0.0;
}

// Sets only the type, its parameters and, for polar scenes, the datum; spacing, axes and start are
// left to ceos_init_optical. The block is created before the null test, so it exists even when a
// record is missing. A product id with neither 'U' nor 'P' at index 6 leaves it as it was.
void init_proj_optical(meta_parameters *meta, const dataset_sum_rec *dssr,
                       const scene_header_rec *shr, const alos_map_proj_rec *ampr) {
  meta_projection *p = plain_projection_block(meta);
  if (!shr || !ampr)
    return;
  const char kind = std::strlen(shr->product_id) > 6 ? shr->product_id[6] : '\0';
  if (kind == 'U') {
    p->type = UNIVERSAL_TRANSVERSE_MERCATOR;
    // The zone also fixes the central meridian set below: zone 54 gives 53 * 6 - 177 = 141
    // degrees.
    p->param.utm.zone = ampr->int1;
    // Standard UTM constants; the northing offset of 10000000 applies to the southern hemisphere
    // only, where northings would otherwise be negative.
    p->param.utm.false_easting = 500000.0;
    p->param.utm.false_northing = ampr->hemisphere != 0 ? 10000000.0 : 0.0;
    p->param.utm.lat0 = 0.0;
    // In double: the zone is the record's, any int.
    p->param.utm.lon0 = (ampr->int1 - 1.0) * 6.0 - 177.0;
    p->param.utm.scale_factor = 0.9996;
  } else if (kind == 'P') {
    p->type = POLAR_STEREOGRAPHIC;
    p->param.ps.slat = ampr->reals2[0];
    p->param.ps.slon = ampr->reals2[1];
    p->param.ps.is_north_pole = p->param.ps.slat > 0 ? 1 : 0;
    p->param.ps.false_easting = NAN;
    p->param.ps.false_northing = NAN;
    // The sensor name goes before the ellipsoid text. dssr is null when ceos_init_optical calls,
    // hence the tests, and WGS84 is the fallback.
    if (starts(meta->general->sensor, "ALOS", 4))
      p->datum = ITRF97_DATUM;
    else if (dssr && starts(dssr->ellip_des, "GEM06", 5))
      p->datum = WGS84_DATUM;
    else if (dssr && starts(dssr->ellip_des, "GRS80", 5))
      p->datum = NAD83_DATUM;
    else
      p->datum = WGS84_DATUM;
  }
}

} // namespace

// Takes the SAR path only when the SAR block and both of its records are present. Everything else
// goes to the optical path, which copes with null records.
void ceos_init_proj(meta_parameters *meta, dataset_sum_rec *dssr, map_proj_data_rec *mpdr,
                    scene_header_rec *shr, alos_map_proj_rec *ampr) {
  if (meta->sar && dssr && mpdr)
    init_proj_sar(meta, dssr, mpdr);
  else
    init_proj_optical(meta, dssr, shr, ampr);
}

void ceos_init_location_block(meta_parameters *meta) {
  if (!meta->location)
    meta->location = meta_location_init();
  meta_location *l = meta->location;
  const double nl = meta->general->line_count, ns = meta->general->sample_count;
  meta_get_latLon(meta, 0, 0, 0, &l->lat_start_near_range, &l->lon_start_near_range);
  meta_get_latLon(meta, nl, 0, 0, &l->lat_end_near_range, &l->lon_end_near_range);
  meta_get_latLon(meta, nl, ns, 0, &l->lat_end_far_range, &l->lon_end_far_range);
  meta_get_latLon(meta, 0, ns, 0, &l->lat_start_far_range, &l->lon_start_far_range);
}

// Builds the ScanSAR projection block anew. mpdr and facdr may be null, but dssr is read without a
// test and must be given.
void ceos_init_scansar(const char *leaderName, meta_parameters *meta, dataset_sum_rec *dssr,
                       map_proj_data_rec *mpdr, qor_facility_rec *facdr) {
  if (facdr) {
    meta->sar->earth_radius = facdr->center_radius * 1000.0;
    // The height is measured from the centre of the earth and turned into metres: a radius of 6370
    // km and an altitude of 700 km give 7070000.
    meta->sar->satellite_height = (facdr->center_radius + facdr->altitude) * 1000.0;
  }
  if (meta->projection)
    FREE(meta->projection);
  meta->projection = meta_projection_init();
  meta_projection *p = meta->projection;
  p->type = SCANSAR_PROJECTION;
  // Takes the radius at the middle line and the first sample.
  p->param.atct.rlocal = meta_get_earth_radius(meta, meta->general->line_count / 2, 0);
  atct_init_from_leader(leaderName, p);

  if (mpdr) {
    // Northing goes to X and easting to Y here, the reverse of init_proj_sar; the increments below
    // follow the same pairing.
    p->startX = mpdr->tl_north;
    p->startY = mpdr->tl_east;
    // n lines have n - 1 steps between the first and the last: an easting that grows by 900 over
    // 10 lines gives 100. A single line has no step and gives NAN.
    p->perY = mpdr->n_lines > 1 ? (mpdr->bl_east - p->startY) / (mpdr->n_lines - 1) : NAN;
    p->perX = mpdr->n_pixels > 1 ? (mpdr->tr_north - p->startX) / (mpdr->n_pixels - 1) : NAN;
  } else {
    // Without the map record the start is unknown, but the increments can still come from the
    // pixel sizes.
    p->startX = NAN;
    p->startY = NAN;
    p->perX = meta->general->x_pixel_size;
    p->perY = -meta->general->y_pixel_size;
  }
  std::snprintf(p->units, sizeof p->units, "meters");
  p->hem = dssr->pro_lat > 0 ? 'N' : 'S';
  p->re_major = dssr->ellip_maj * 1000.0;
  p->re_minor = dssr->ellip_min * 1000.0;
  p->height = 0.0;

  // The sensor is tested first, so an ALOS scene gets GRS 1980 and ITRF97 whatever the ellipsoid
  // text says.
  if (strncasecmp(meta->general->sensor, "ALOS", 4) == 0) {
    p->spheroid = GRS1980_SPHEROID;
    p->datum = ITRF97_DATUM;
  } else if (strncasecmp(dssr->ellip_des, "GRS80", 5) == 0) {
    p->spheroid = GRS1980_SPHEROID;
    p->datum = NAD83_DATUM;
  } else if (strncasecmp(dssr->ellip_des, "GEM06", 5) == 0) {
    p->spheroid = GEM6_SPHEROID;
    p->datum = WGS84_DATUM;
  } else if (strncasecmp(dssr->ellip_des, "INTERNATIONAL", 13) == 0) {
    p->spheroid = INTERNATIONAL1967_SPHEROID;
    p->datum = WGS84_DATUM;
  } else {
    // Works from the axes stored just above, so they have to be set before this chain.
    p->spheroid = axis_to_spheroid(p->re_major, p->re_minor);
    p->datum = spheroid_datum(p->spheroid);
  }
  // Comes last because it overrides the spheroid, datum and axes chosen above.
  if (mpdr && is_ssmi(mpdr->proj_name)) {
    p->spheroid = HUGHES_SPHEROID;
    p->datum = HUGHES_DATUM;
    p->re_major = kHughesMajor;
    p->re_minor = kHughesMinor;
  }
}

// Finds the projection coordinates of the first pixel by going from time, slant range and Doppler
// to latitude and longitude, and from there to the map. Returns 0 on success; on failure it
// returns 1 and both outputs are NAN.
int meta_sar_to_startXY(meta_parameters *meta, double *startX, double *startY) {
  if (!meta->general)
    qorPrintError("Missing General block in metadata.\n");
  if (!meta->sar)
    qorPrintError("Missing SAR block in metadata.\n");
  if (!meta->state_vectors)
    qorPrintError("Missing State Vectors block in metadata.\n");
  const meta_sar *s = meta->sar;
  const meta_general *g = meta->general;
  if (!meta_is_valid_int(g->start_line) || !meta_is_valid_int(g->start_sample) ||
      !meta_is_valid_double(s->slant_range_first_pixel) || !meta_is_valid_double(s->slant_shift) ||
      !meta_is_valid_double(s->azimuth_time_per_pixel) || !meta_is_valid_double(s->time_shift) ||
      !meta_is_valid_double(s->range_doppler_coefficients[0]) ||
      !meta_is_valid_double(s->azimuth_doppler_coefficients[0]) ||
      (s->look_direction != 'R' && s->look_direction != 'L'))
    qorPrintError("One or more necessary metadata values are missing.  Need:\n"
                  "SAR block, State Vectors block, start_line, start_sample, "
                  "slant_range_first_pixel\n"
                  "slant_shift, azimuth_time_per_pixel, time_shift, look_direction, and all "
                  "doppler\ncoefficients.\n");
  const double time = g->start_line * s->azimuth_time_per_pixel + s->time_shift;
  const double slant = g->start_sample + s->slant_range_first_pixel + s->slant_shift;
  double dop = 0.0;
  // Deskewed data use a Doppler of zero. Otherwise the range polynomial is evaluated at the start
  // sample: coefficients 100, 0.5 and 0.001 at sample 200 give 100 + 100 + 40 = 240.
  if (!s->deskewed) {
    const double x = g->start_sample;
    dop = s->range_doppler_coefficients[0] + s->range_doppler_coefficients[1] * x +
          s->range_doppler_coefficients[2] * x * x;
  }
  // The pseudo projection is treated as ScanSAR during the conversions. The type is put back
  // before the return, so no early exit may be added in between, and other users of meta would see
  // the changed type meanwhile.
  const bool pseudo = meta->projection && meta->projection->type == LAT_LONG_PSEUDO_PROJECTION;
  if (pseudo)
    meta->projection->type = SCANSAR_PROJECTION;
  double lat = 0, lon = 0;
  const int failed = meta_timeSlantDop2latLon(meta, time, slant, dop, 0.0, &lat, &lon);
  int result = 1;
  if (failed) {
    *startX = *startY = NAN;
  } else {
    // A nonzero result from latlon_to_proj means success here, the opposite of this function's own
    // return value.
    if (latlon_to_proj(meta->projection, s->look_direction, lat * M_PI / 180.0, lon * M_PI / 180.0,
                       0.0, startX, startY, nullptr))
      result = 0;
    else
      *startX = *startY = NAN;
  }
  if (pseudo)
    meta->projection->type = LAT_LONG_PSEUDO_PROJECTION;
  return result;
}
