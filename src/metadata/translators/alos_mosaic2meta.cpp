// ALOS PALSAR mosaic header to the metadata record.

#include <cmath>
#include <string_view>

#include "qor_meta.h"
#include "translate_air_internal.h"

using namespace qor_translate;

// Builds a new metadata record from an ALOS mosaic header. The general, location and calibration
// parts are copied first, as they need nothing but the header. A known projection code then adds a
// projection block, which must have its type, parameters, datum and ellipsoid before the first
// corner can be projected to give the map origin. The scene centre is worked out last, from that
// origin. Each early return hands back the record as filled so far.
meta_parameters *alos_mosaic2meta(alos_mosaic_header *header) {
  meta_parameters *meta = raw_init();
  meta_general *g = meta->general;

  put_text(g->basename, field_text(header->basename));
  put_text(g->sensor, trimmed(field_text(header->sensor)));
  put_text(g->sensor_name, trimmed(field_text(header->sensor_name)));
  put_text(g->mode, field_text(header->mode).substr(0, 3));
  put_text(g->processor, trimmed(field_text(header->processor)));
  g->data_type = REAL32;
  g->image_data_type = MOSAIC;
  g->radiometry = r_AMP;
  put_text(g->acquisition_date, trimmed(field_text(header->acquisition_date)));
  std::string_view direction = trimmed(field_text(header->orbit_direction));
  // Two letters decide the direction; other text leaves the value set by raw_init.
  if (starts_with_case(direction, "AS"))
    g->orbit_direction = 'A';
  else if (starts_with_case(direction, "DE"))
    g->orbit_direction = 'D';
  g->band_count = 1;
  put_text(g->bands, "MOSAIC");
  g->line_count = header->line_count;
  g->sample_count = header->sample_count;
  g->start_line = g->start_sample = 0;
  g->x_pixel_size = g->y_pixel_size = header->pixel_size;
  // The header gives the axes in kilometres and the record holds metres: 6378.137 becomes 6378137.
  g->re_major = header->semi_major_km * 1000.0;
  g->re_minor = header->semi_minor_km * 1000.0;

  meta->location = meta_location_init();
  meta_location *l = meta->location;
  // The corners run around the image: 1 is start near, 2 start far, 3 end far and 4 end near, so 3
  // and 4 must not be swapped.
  l->lat_start_near_range = header->corner1_lat;
  l->lon_start_near_range = header->corner1_lon;
  l->lat_start_far_range = header->corner2_lat;
  l->lon_start_far_range = header->corner2_lon;
  l->lat_end_far_range = header->corner3_lat;
  l->lon_end_far_range = header->corner3_lon;
  l->lat_end_near_range = header->corner4_lat;
  l->lon_end_near_range = header->corner4_lon;

  meta->calibration = meta_calibration_init();
  meta->calibration->type = alos_cal;
  auto *cal = static_cast<alos_cal_params *>(CALLOC(1, sizeof(alos_cal_params)));
  // The header's single calibration factor is stored as the HH one, and the other polarizations
  // are marked unset.
  cal->cf_hh = header->cal_factor;
  cal->cf_hv = cal->cf_vh = cal->cf_vv = META_UNSET_DOUBLE;
  meta->calibration->alos = cal;

  // This is a view into the header's text, not a copy.
  std::string_view code = trimmed(field_text(header->projection));
  const bool utm = equals_case(code, "UTM"), ps = equals_case(code, "PS"),
             lcc = equals_case(code, "LCC"), mer = equals_case(code, "MER"),
             eqr = equals_case(code, "EQR");
  if (!(utm || ps || lcc || mer || eqr))
    return meta;

  meta->projection = meta_projection_init();
  meta_projection *p = meta->projection;
  p->perX = header->pixel_spacing_x;
  p->perY = -header->pixel_spacing_y;
  put_text(p->units, "meters");
  p->re_major = g->re_major;
  p->re_minor = g->re_minor;
  p->height = 0.0;
  std::string_view hemisphere = trimmed(field_text(header->hemisphere));
  // Without a clear hemisphere text the first corner's latitude decides; a latitude of 0 counts as
  // north.
  if (equals_case(hemisphere, "NORTH"))
    p->hem = 'N';
  else if (equals_case(hemisphere, "SOUTH"))
    p->hem = 'S';
  else
    p->hem = header->corner1_lat >= 0.0 ? 'N' : 'S';
  if (equals_case(trimmed(field_text(header->datum)), "ITRF97"))
    p->datum = ITRF97_DATUM;
  if (equals_case(trimmed(field_text(header->ellipsoid)), "GRS80"))
    p->spheroid = GRS1980_SPHEROID;

  if (utm) {
    p->type = UNIVERSAL_TRANSVERSE_MERCATOR;
    p->param.utm.zone = header->utm_zone;
    p->param.utm.false_easting = p->param.utm.false_northing = 0.0;
    p->param.utm.lat0 = header->utm_lat0;
    p->param.utm.lon0 = header->utm_lon0;
    p->param.utm.scale_factor = 0.9996;
  } else if (ps) {
    p->type = POLAR_STEREOGRAPHIC;
    p->param.ps.slat = header->ps_slat;
    p->param.ps.slon = header->ps_slon;
    // The sign of the standard latitude picks the pole: 70 gives north, -70 south.
    p->param.ps.is_north_pole = header->ps_slat > 0.0 ? 1 : 0;
    p->param.ps.false_easting = p->param.ps.false_northing = 0.0;
  } else if (lcc) {
    p->type = LAMBERT_CONFORMAL_CONIC;
    p->param.lamcc.plat1 = header->std_parallel1;
    p->param.lamcc.plat2 = header->std_parallel2;
    // The conic and Mercator cases take their origin from the same header fields as UTM.
    p->param.lamcc.lat0 = header->utm_lat0;
    p->param.lamcc.lon0 = header->utm_lon0;
    p->param.lamcc.false_easting = p->param.lamcc.false_northing = 0.0;
    p->param.lamcc.scale_factor = 1.0;
  } else if (mer) {
    p->type = MERCATOR;
    p->param.mer.standard_parallel = header->std_parallel1;
    p->param.mer.orig_latitude = header->utm_lat0;
    p->param.mer.central_meridian = header->utm_lon0;
    p->param.mer.false_easting = p->param.mer.false_northing = 0.0;
  } else {
    p->type = EQUI_RECTANGULAR;
    p->param.eqr.orig_latitude = p->param.eqr.central_meridian = 0.0;
    p->param.eqr.false_easting = p->param.eqr.false_northing = 0.0;
  }

  // A mosaic carries the ITRF97 datum or none the record knows. The map
  // projections place ITRF97 only on UTM, Mercator and equirectangular grids
  // and end the process on any other pairing, so those mosaics keep their
  // projection block without a map origin.
  if (p->datum != ITRF97_DATUM || !(utm || mer || eqr)) {
    // The view need not end in a null byte, so its length is passed along for %.*s.
    qorPrintWarning("ALOS mosaic: the %.*s projection on the %s datum cannot be evaluated; "
                    "the map origin and the centre are left unset.\n",
                    static_cast<int>(code.size()), code.data(),
                    p->datum == ITRF97_DATUM ? "ITRF97" : "given");
    return meta;
  }
  double x = 0.0, y = 0.0, z = 0.0;
  // The projection call takes radians, while the corner is kept in degrees.
  if (!latlon_to_proj(p, 'R', header->corner1_lat * kDegToRad, header->corner1_lon * kDegToRad, 0.0,
                      &x, &y, &z)) {
    qorPrintWarning("ALOS mosaic: the first corner cannot be placed in the mosaic's map "
                    "projection; the map origin and the centre are left unset.\n");
    return meta;
  }
  // The origin is stored before the centre is computed, because the next call starts from it.
  p->startX = x;
  p->startY = y;
  double lat = 0.0, lon = 0.0, h = 0.0;
  // The halves are integer divisions: 4501 samples at 25 m put the centre 2250 * 25 = 56250 m east
  // of the origin. If the inverse fails, the centre stays unset.
  if (proj_to_latlon(p, p->startX + (g->sample_count / 2) * p->perX,
                     p->startY + (g->line_count / 2) * p->perY, 0.0, &lat, &lon, &h)) {
    g->center_latitude = lat * kRadToDeg;
    g->center_longitude = lon * kRadToDeg;
  }
  return meta;
}
