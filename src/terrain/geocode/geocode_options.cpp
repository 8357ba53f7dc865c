// Options, defaults and checks of the geocoder's projection parameters.

#include "qor_geocode.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "geolocate.h"
#include "qor.h"

namespace {

using Reporter = void (*)(const char *, ...);

// NaN is the mark for a floating-point parameter nobody has given. It needs its own test because
// every ordered comparison with NaN is false, so a plain range check would let it through in
// silence.
bool unset(double v) {
  return std::isnan(v);
}

// Both bounds are inclusive, and an unset value counts as outside. That is why one call in the
// parameter checks covers "undefined" as well as "out of range": with -90 and 90, a value of 90
// passes, while 90.1 and NaN are both reported.
bool outside(double v, double lo, double hi) {
  return unset(v) || v < lo || v > hi;
}

void report(int force, const char *format, ...) QOR_PRINTF_FORMAT(2, 3);
// One route for every complaint that the user may override: a nonzero force sends it out as a
// warning, zero as an error. The text is formatted first and then passed on through "%s", so a
// percent sign in an inserted value is not read as a format again. Text beyond 2047 characters is
// cut off. Problems that force must not override call qorPrintError directly instead.
void report(int force, const char *format, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (force)
    qorPrintWarning("%s", text);
  else
    qorPrintError("%s", text);
}

// Warns whatever the force setting, and keeps quiet about an unset value, because at this stage a
// missing latitude is still allowed: apply_defaults can fill many of them later.
void check_latitude(double v) {
  if (!unset(v) && (v > 90 || v < -90))
    qorPrintWarning("Invalid Latitude: %f\n", v);
}

// The limit is a full turn either way, wider than the -180 to 180 that check_parameters demands. A
// meridian of 200 therefore passes here without a word and is reported there.
void check_longitude(double v) {
  if (!unset(v) && (v > 360 || v < -360))
    qorPrintWarning("Invalid Longitude: %f\n", v);
}

// Appended to the NAD83 and NAD27 messages of check_utm, forced or not. The zone and latitude
// limits in this text repeat the numbers tested there, so a change to one needs the same change to
// the other.
constexpr const char *kDatumTable = "  WGS 84, Zone 1 thru 60, Latitudes between -90 and +90\n"
                                    "  NAD83,  Zone 2 thru 23, Latitudes between   0 and +90\n"
                                    "  NAD27,  Zone 2 thru 22, Latitudes between   0 and +90\n\n";

// Tests the scene's centre latitude against the standard parallels widened by 30 degrees on each
// side. Parallels of 55 and 65 give 25 to 95, so a centre at 20 is reported and one at 25 is not.
// lo_parallel must be the smaller of the two; p1 and p2 serve the message alone, and p2 is ignored
// when two_parallels is false.
void check_latitude_range(int force, const char *projection, double lo_parallel, double hi_parallel,
                          double centre, bool two_parallels, double p1, double p2) {
  double lo = lo_parallel - 30, hi = hi_parallel + 30;
  if (unset(centre)) {
    report(force, "Invalid center latitude found (%.4f).\n", centre);
    return;
  }
  // An unset parallel makes lo or hi NaN, which fails this test for any centre, so a missing
  // parallel ends in a report rather than in a pass.
  if (centre >= lo && centre <= hi)
    return;
  const char *ending = force ? "is not advisable" : "is not supported by this tool";
  if (two_parallels)
    report(force,
           "Geocoding of areas with latitudes outside the defined range (%.1f deg %.1f deg) in the "
           "%s projection with the standard parallels (first: %.1f and second: %.1f ) %s.\n",
           lo, hi, projection, p1, p2, ending);
  else
    report(force,
           "Geocoding of areas with latitudes outside the defined range (%.1f deg %.1f deg) in the "
           "%s projection with the standard parallel (%.1f) %s.\n",
           lo, hi, projection, p1, ending);
}

} // namespace

// Zones are 6 degrees wide and counted eastwards from -180. For example, -147 gives 33 / 6 + 1 =
// 6.5, truncated to zone 6. A longitude on a boundary goes to the zone east of it, which is why
// apply_defaults tests for boundaries before it calls this.
int qor_calc_utm_zone(double lon) {
  // A longitude that is not a number has no zone.
  if (!std::isfinite(lon))
    return META_UNSET_INT;
  // Brings any finite longitude into -180 to 180, so scenes described with 0 to 360 degrees work
  // too: 190 becomes -170, and 10 / 6 + 1 = 2.67 gives zone 2. The sum below is then never less
  // than 1, so the cast rounds down as needed.
  lon = std::remainder(lon, 360.0);
  // 180 degrees closes zone 60 rather than opening a 61st.
  int zone = static_cast<int>((lon + 180.0) / 6.0 + 1.0);
  return zone > 60 ? 60 : zone;
}

// The middle of the 6-degree strip: zone 1 gives -177, zone 6 gives -147 and zone 60 gives 177.
// The zone is not checked, and a negative number would give a meridian far off the map, so the
// caller passes the absolute value.
double zone_to_central_meridian(int zone) {
  return (zone - 1) * 6.0 - 177.0;
}

// Looks at the given parameters alone, without the scene, so it can run straight after option
// parsing and before apply_defaults. Latitudes and longitudes out of range bring a warning only;
// an impossible zone or an unknown projection type is an error. The stricter test against the
// scene is check_parameters.
void sanity_check(projection_type_t proj_type, project_parameters_t *pps) {
  switch (proj_type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    // An unset zone has to be let through first, since apply_defaults picks one from the scene.
    // Negative numbers down to -60 also pass here; check_utm is the one that reports them.
    if (pps->utm.zone != META_UNSET_INT && (pps->utm.zone == 0 || std::abs(pps->utm.zone) > 60))
      qorPrintError("Illegal zone number: %d\n", pps->utm.zone);
    check_latitude(pps->utm.lat0);
    check_longitude(pps->utm.lon0);
    break;
  case POLAR_STEREOGRAPHIC:
    check_latitude(pps->ps.slat);
    check_longitude(pps->ps.slon);
    break;
  case EQUI_RECTANGULAR:
    check_latitude(pps->eqr.orig_latitude);
    check_longitude(pps->eqr.central_meridian);
    break;
  case EQUIDISTANT:
    check_latitude(pps->eqc.orig_latitude);
    check_longitude(pps->eqc.central_meridian);
    break;
  case MERCATOR:
    check_latitude(pps->mer.standard_parallel);
    check_latitude(pps->mer.orig_latitude);
    check_longitude(pps->mer.central_meridian);
    break;
  case ALBERS_EQUAL_AREA:
    check_latitude(pps->albers.std_parallel1);
    check_latitude(pps->albers.std_parallel2);
    check_latitude(pps->albers.orig_latitude);
    check_longitude(pps->albers.center_meridian);
    break;
  case LAMBERT_CONFORMAL_CONIC:
    check_latitude(pps->lamcc.plat1);
    check_latitude(pps->lamcc.plat2);
    check_latitude(pps->lamcc.lat0);
    check_longitude(pps->lamcc.lon0);
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    check_latitude(pps->lamaz.center_lat);
    check_longitude(pps->lamaz.center_lon);
    break;
  case SINUSOIDAL:
    check_longitude(pps->sin.longitude_center);
    break;
  case LAT_LONG_PSEUDO_PROJECTION:
    break;
  default:
    qorPrintError("sanity_check: illegal projection type!\n");
  }
}

// Completes the parameters before check_parameters, which treats anything still unset as a fault.
// Given values are kept, except for UTM, where the central meridian, false easting, false northing
// and scale factor are overwritten because the zone and hemisphere fix them. For the
// latitude/longitude type pps is not read at all, but meta is needed for every type.
void apply_defaults(projection_type_t proj_type, project_parameters_t *pps, meta_parameters *meta,
                    double *average_height, double *pixel_size) {
  if (unset(*average_height))
    *average_height = 0.0;
  // With pixels that are not square the larger side is taken, so 10 by 12.5 gives an output pixel
  // size of 12.5.
  if (unset(*pixel_size))
    *pixel_size = std::max(meta->general->x_pixel_size, meta->general->y_pixel_size);
  // These are references into the metadata, not copies. The UTM case below writes a computed
  // centre through them, so the caller's metadata changes and the later checks see the same
  // centre.
  double &clat = meta->general->center_latitude;
  double &clon = meta->general->center_longitude;
  // If the scene centre used as the value is itself unset, the member simply stays NaN, and
  // check_parameters reports it later.
  auto fill = [](double &member, double value) {
    if (unset(member))
      member = value;
  };
  switch (proj_type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    // If either half is missing, both are computed anew from the middle pixel at height 0, so
    // latitude and longitude always describe the same point.
    if (unset(clat) || unset(clon)) {
      meta_get_latLon(meta, meta->general->line_count / 2, meta->general->sample_count / 2, 0,
                      &clat, &clon);
    }
    if (pps->utm.zone == META_UNSET_INT) {
      // Exactly on a multiple of 6 degrees the two neighbouring zones fit equally well, so the
      // user has to choose. This goes to qorPrintError and not to report, so force does not help.
      // It applies only when no zone was given. An unset longitude fails the comparison and leaves
      // the zone unset, which check_utm then reports.
      if (std::fmod(clon, 6.0) == 0.0) {
        // The zones either side of the boundary, 60 and 1 at 180 degrees.
        const int east = ((static_cast<int>(std::floor((clon + 180.0) / 6.0)) % 60) + 60) % 60 + 1;
        // The zone before east, counted in a ring of 60. At -150 degrees east is 6 and west is 64
        // % 60 + 1 = 5. At 180 degrees east is 1 and west is 59 % 60 + 1 = 60.
        const int west = (east + 58) % 60 + 1;
        // The path is only quoted in the message as a file to copy; nothing is opened here. The
        // slash is added when the directory lacks one, and an empty directory leaves a relative
        // path instead of one starting at the root.
        std::string file = get_qor_share_dir();
        if (!file.empty() && file.back() != '/')
          file += '/';
        file += "projections/utm/utm.proj";
        qorPrintError("Center of Scene Longitude (%.6f) lies on a UTM\nzone boundry, (i.e. is "
                      "ambiguous as to which UTM zone\nshould be used for geocoding.)  Please "
                      "select which zone\nyou prefer (via user interface or .proj definition "
                      "file.)\n"
                      "In a Quorvane configuration, name a projection file that gives the zone\n"
                      "as \"projection\" in the [Geocoding] section: a copy of\n%s\n"
                      "with \"Zone=%d\" (west of the boundary) or \"Zone=%d\" (east of it).\n"
                      "With qor_geocode: -p utm -zone %d (or %d).\n",
                      clon, file.c_str(), west, east, west, east);
      }
      // Given zones never reach this line, so a user may deliberately choose a neighbouring zone;
      // check_utm decides later whether it is near enough to the scene.
      pps->utm.zone = qor_calc_utm_zone(clon);
    }
    // A UTM zone has one central meridian: the zone decides it, whether it
    // was chosen from the scene or given (a projection file's zeroed or
    // missing longitude must not put the grid on meridian 0).
    pps->utm.lon0 = zone_to_central_meridian(std::abs(pps->utm.zone));
    fill(pps->utm.lat0, 0.0);
    // The hemisphere comes from the scene's centre latitude, not from the sign of the zone. The
    // equator itself counts as north. check_utm splits at the same point, so the two must be
    // changed together.
    pps->utm.false_northing = clat < 0 ? 10000000.0 : 0.0;
    pps->utm.false_easting = 500000.0;
    pps->utm.scale_factor = 0.9996;
    break;
  case POLAR_STEREOGRAPHIC:
    // The pole flag picks the pair of defaults: meridian -45 with true scale at 70 in the north,
    // meridian -90 with true scale at -70 in the south. The flag itself has no default here.
    fill(pps->ps.slon, pps->ps.is_north_pole ? -45.0 : -90.0);
    fill(pps->ps.slat, pps->ps.is_north_pole ? 70.0 : -70.0);
    fill(pps->ps.false_easting, 0.0);
    fill(pps->ps.false_northing, 0.0);
    break;
  // The origin falls back to the scene centre, but the two standard parallels get no default. Left
  // out, they stay NaN and check_parameters reports them. The Lambert conformal case below works
  // the same way.
  case ALBERS_EQUAL_AREA:
    fill(pps->albers.false_easting, 0.0);
    fill(pps->albers.false_northing, 0.0);
    fill(pps->albers.orig_latitude, clat);
    fill(pps->albers.center_meridian, clon);
    break;
  case LAMBERT_CONFORMAL_CONIC:
    fill(pps->lamcc.false_easting, 0.0);
    fill(pps->lamcc.false_northing, 0.0);
    fill(pps->lamcc.lat0, clat);
    fill(pps->lamcc.lon0, clon);
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    fill(pps->lamaz.false_easting, 0.0);
    fill(pps->lamaz.false_northing, 0.0);
    fill(pps->lamaz.center_lat, clat);
    fill(pps->lamaz.center_lon, clon);
    break;
  // The standard parallel is deliberately absent from the list of filled members: it stays unset
  // if not given, and the latitude range check in check_parameters then reports it.
  case MERCATOR:
    fill(pps->mer.false_easting, 0.0);
    fill(pps->mer.false_northing, 0.0);
    fill(pps->mer.orig_latitude, clat);
    fill(pps->mer.central_meridian, clon);
    break;
  // From here on the origin falls back to 0, 0 and not to the scene centre, so scenes geocoded
  // with the defaults share one map grid.
  case EQUI_RECTANGULAR:
    fill(pps->eqr.false_easting, 0.0);
    fill(pps->eqr.false_northing, 0.0);
    fill(pps->eqr.orig_latitude, 0.0);
    fill(pps->eqr.central_meridian, 0.0);
    break;
  case EQUIDISTANT:
    fill(pps->eqc.orig_latitude, 0.0);
    fill(pps->eqc.central_meridian, 0.0);
    break;
  case SINUSOIDAL:
    fill(pps->sin.false_easting, 0.0);
    fill(pps->sin.false_northing, 0.0);
    fill(pps->sin.longitude_center, 0.0);
    break;
  case LAT_LONG_PSEUDO_PROJECTION:
    break;
  default:
    qorPrintError("apply_defaults: illegal projection type!\n");
  }
}

namespace {

// Checks the UTM parameters against the datum, the fixed UTM constants and the zones of the
// scene's corners. It expects apply_defaults to have run, since unset members are reported. The
// checks do not depend on one another, so a forced run can print several warnings, some of them
// about the same value.
void check_utm(datum_type_t datum, project_parameters_t *pps, meta_parameters *meta, int force) {
  const char *hint = force ? ""
                           : "\nUse the -force option (Ignore projection errors) or adjust the\n"
                             "selected projection parameters to something more appropriate:\n\n";
  const proj_utm &u = pps->utm;
  const double clat = meta->general->center_latitude;
  if (u.zone == META_UNSET_INT)
    report(force, "Invalid zone number found (%d).\n", u.zone);
  if (unset(u.lat0))
    report(force, "Invalid Latitude of Origin found (%.4f).\n", u.lat0);
  // Each datum has its own zone and latitude limits. The bounds are inclusive, so a scene centred
  // on the equator is accepted for NAD83 and NAD27, and an unset centre latitude is reported for
  // all three datums.
  switch (datum) {
  case NAD83_DATUM:
    if (u.zone < 2 || u.zone > 23)
      report(force, "Zone '%i' outside the supported range (2 to 23) for NAD83...\n%s%s", u.zone,
             hint, kDatumTable);
    if (outside(clat, 0, 90))
      report(force,
             "Image location (latitude %.4f) outside the supported range (0 deg to +90 deg) for "
             "NAD83...\n%s%s",
             clat, hint, kDatumTable);
    break;
  case NAD27_DATUM:
    if (u.zone < 2 || u.zone > 22)
      report(force, "Zone '%i' outside the supported range (2 to 22) for NAD27...\n%s%s", u.zone,
             hint, kDatumTable);
    if (outside(clat, 0, 90))
      report(force,
             "Image location (latitude %.4f) outside the supported range (0 deg to +90 deg) for "
             "NAD27...\n%s%s",
             clat, hint, kDatumTable);
    break;
  case WGS84_DATUM:
    if (u.zone < 1 || u.zone > 60)
      report(force, "Zone '%i' outside the valid range of (1 to 60)\n", u.zone);
    if (outside(clat, -90, 90))
      report(force,
             "Image location (latitude %.4f) outside the valid range of (-90 deg to +90 deg)\n",
             clat);
    break;
  default:
    report(force, "Unrecognized or unsupported datum found in projection parameters.\n");
  }
  if (outside(u.lon0, -180, 180))
    report(force,
           "Central meridian (%.4f) undefined or outside the defined range (-180 deg to 180 deg)\n",
           u.lon0);
  // The separate unset test is needed because NaN compared with 1e-9 is false and would pass. The
  // tolerance forgives rounding, for instance from a value that was written to a text file and
  // read back.
  if (unset(u.scale_factor) || std::fabs(u.scale_factor - 0.9996) > 1e-9)
    report(force, "Scale factor (%.4f) undefined or different from default value (0.9996)\n",
           u.scale_factor);
  if (outside(clat, -90, 90))
    report(force,
           "Central latitude (%.4f) undefined or outside the defined range (-90 deg to 90 deg)\n",
           clat);
  const char *fe_text = "False easting (%.1f) undefined or different from default value (500000)\n";
  // Northern check (also reports unset values whatever the hemisphere).
  if (unset(u.false_easting) || (clat >= 0 && std::fabs(u.false_easting - 500000) > 1e-9))
    report(force, fe_text, u.false_easting);
  // North of the equator the offset must be 0, south of it 10000000, the same values that
  // apply_defaults sets. With an unset centre latitude neither hemisphere applies, and just an
  // unset offset is reported.
  if (unset(u.false_northing) || (clat >= 0 && std::fabs(u.false_northing) > 1e-9))
    report(force, "False northing (%.1f) undefined or different from default value (0)\n",
           u.false_northing);
  // Southern check.
  if (unset(u.false_easting) || (clat < 0 && std::fabs(u.false_easting - 500000) > 1e-9))
    report(force, fe_text, u.false_easting);
  if (unset(u.false_northing) || (clat < 0 && std::fabs(u.false_northing - 10000000) > 1e-9))
    report(force, "False northing (%.1f) undefined or different from default value (10000000)\n",
           u.false_northing);

  // The zone against the zones of the scene's corners.
  double lons[4];
  const meta_location *loc = meta->location;
  // All four corner longitudes must be present. If one is missing, all of them are computed
  // instead, so stored and computed corners are never mixed. The order of the corners does not
  // matter, because just the smallest and largest zone are used.
  bool from_location = loc && !unset(loc->lon_start_near_range) &&
                       !unset(loc->lon_start_far_range) && !unset(loc->lon_end_near_range) &&
                       !unset(loc->lon_end_far_range);
  if (from_location) {
    lons[0] = loc->lon_start_near_range;
    lons[1] = loc->lon_start_far_range;
    lons[2] = loc->lon_end_near_range;
    lons[3] = loc->lon_end_far_range;
  } else {
    // Indices count from 0, so the last line and sample are one less than the counts. The two
    // arrays pair up to the four corners, taken at height 0.
    const int ll = meta->general->line_count - 1, ls = meta->general->sample_count - 1;
    const int lines[4] = {0, 0, ll, ll}, samples[4] = {0, ls, 0, ls};
    for (int k = 0; k < 4; ++k) {
      double lat;
      if (meta_get_latLon(meta, lines[k], samples[k], 0, &lat, &lons[k]) != 0)
        qorPrintError("Unable to determine the latitude and longitude of image corner (%d,%d)\n",
                      lines[k], samples[k]);
    }
  }
  // A real zone lies between 1 and 60, so the two limits change nothing for it. They come into
  // play only when the first longitude is not finite and has no zone.
  int first = qor_calc_utm_zone(lons[0]);
  int smallest = std::min(first, 60), largest = std::max(first, 1);
  for (int k = 1; k < 4; ++k) {
    int z = qor_calc_utm_zone(lons[k]);
    smallest = std::min(smallest, z);
    largest = std::max(largest, z);
  }
  // The upper bound reaches one zone past the largest corner zone: corners in zones 5 and 6 accept
  // 5, 6 and 7. The message prints the corner zones themselves, here 5 to 6.
  bool ok = u.zone >= smallest && u.zone <= largest + 1;
  // Smallest and largest know nothing of the wrap at 180 degrees. A scene with corners in zones 60
  // and 2 gives the range 2 to 60, which would refuse zone 1 although it lies between them.
  if (u.zone == 1 && (smallest == 1 || smallest == 2) && largest == 60)
    ok = true;
  if (u.zone == 60 && smallest == 1 && (largest == 59 || largest == 60))
    ok = true;
  if (!ok)
    report(force, "Zone '%i' outside the range of corresponding image coordinates (%i to %i)\n",
           u.zone, smallest, largest);
}

} // namespace

// Judges the completed parameters against valid ranges and against the scene. Call it after
// apply_defaults, because an unset value counts as out of range. Findings go through report and
// follow force, apart from the Hughes test and an unsupported projection type, which are errors in
// either case.
void check_parameters(projection_type_t proj_type, datum_type_t datum, project_parameters_t *pps,
                      meta_parameters *meta, int force) {
  if (datum == HUGHES_DATUM && proj_type != POLAR_STEREOGRAPHIC)
    qorPrintError("Hughes ellipsoid is only supported for polar stereographic projections.\n");
  const double clat = meta->general->center_latitude;
  const char *cm_text =
      "Central meridian (%.4f) undefined or outside the defined range (-180 deg to 180 deg)\n";
  const char *lo_text =
      "Latitude of origin (%.4f) undefined or outside the defined range (-90 deg to 90 deg)\n";
  // This wording and the next do not mention undefined values, but outside() sends unset ones here
  // too; the message then shows nan as the value.
  const char *cm2_text =
      "Central meridian '%.4f' outside the defined range (-180 deg to 180 deg)\n";
  const char *lo2_text =
      "Latitude of origin '%.4f' outside the defined range (-90 deg to 90 deg)\n";
  const char *sp1_text = "First standard parallel (%.4f) undefined or outside the defined range "
                         "(-90 deg to 90 deg)\n";
  switch (proj_type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    check_utm(datum, pps, meta, force);
    break;
  case POLAR_STEREOGRAPHIC: {
    const proj_ps &p = pps->ps;
    if (outside(p.slat, -90, 90))
      report(force, lo_text, p.slat);
    if (outside(p.slon, -180, 180))
      report(force, cm_text, p.slon);
    if (unset(clat))
      report(force, "Invalid center latitude (%.4f) found.\n", clat);
    // The tests below treat any nonzero flag as north, so a value other than 0 or 1 is reported
    // first.
    if (p.is_north_pole != 0 && p.is_north_pole != 1)
      report(force, "Invalid north pole flag (%s) found.\n", "UNKNOWN");
    // The ending fits the outcome: a forced run goes on with a warning, so it is told that this is
    // not advisable, while an unforced one is told that it is not supported.
    const char *ending = force ? "is not advisable" : "is not supported by this tool";
    // Refused, the way round: the projection holds at any latitude, and a
    // forced run geocodes the scene right.
    const char *way = force ? ""
                            : "The projection holds there all the same: to geocode the scene "
                              "with it, set \"force = 1\" in the [Geocoding]\nsection of a "
                              "Quorvane configuration file, or use the -force option of "
                              "qor_geocode or the\n\"Ignore projection errors\" checkbox.\n";
    // Exactly 60 degrees is accepted, and so is -60 for the south pole below. An unset latitude
    // fails both comparisons, which is why it has its own report above.
    if (p.is_north_pole && clat < 60)
      report(force,
             "Geocoding of areas below 60 degrees latitude in the polar stereographic map "
             "projection %s.\n%s",
             ending, way);
    if (!p.is_north_pole && clat > -60)
      report(force,
             "Geocoding of areas above -60 degrees latitude in the polar stereographic map "
             "projection %s.\n%s",
             ending, way);
    break;
  }
  case ALBERS_EQUAL_AREA: {
    const proj_albers &p = pps->albers;
    if (outside(p.std_parallel1, -90, 90))
      report(force, sp1_text, p.std_parallel1);
    if (outside(p.std_parallel2, -90, 90))
      report(force,
             "Second standard parallel (%.4f) undefined or outside the defined range (-90 deg to "
             "90 deg)\n",
             p.std_parallel2);
    if (outside(p.center_meridian, -180, 180))
      report(force, cm_text, p.center_meridian);
    if (outside(p.orig_latitude, -90, 90))
      report(force, lo_text, p.orig_latitude);
    // The parallels may be given in either order, so they are sorted for the range test but passed
    // on as given for the message. With 65 and 55 the range is still 25 to 95.
    check_latitude_range(force, "Albers Equal Area", std::min(p.std_parallel1, p.std_parallel2),
                         std::max(p.std_parallel1, p.std_parallel2), clat, true, p.std_parallel1,
                         p.std_parallel2);
    break;
  }
  case LAMBERT_CONFORMAL_CONIC: {
    const proj_lamcc &p = pps->lamcc;
    if (outside(p.plat1, -90, 90))
      report(force, sp1_text, p.plat1);
    if (outside(p.plat2, -90, 90))
      report(force,
             "Second standard parallel '%.4f' outside the defined range (-90 deg to 90 deg)\n",
             p.plat2);
    if (outside(p.lon0, -180, 180))
      report(force, cm2_text, p.lon0);
    if (outside(p.lat0, -90, 90))
      report(force, lo2_text, p.lat0);
    check_latitude_range(force, "Lambert Conformal Conic", std::min(p.plat1, p.plat2),
                         std::max(p.plat1, p.plat2), clat, true, p.plat1, p.plat2);
    break;
  }
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    if (outside(pps->lamaz.center_lon, -180, 180))
      report(force, cm2_text, pps->lamaz.center_lon);
    if (outside(pps->lamaz.center_lat, -90, 90))
      report(force, lo2_text, pps->lamaz.center_lat);
    break;
  case MERCATOR:
    if (outside(pps->mer.central_meridian, -180, 180))
      report(force, cm2_text, pps->mer.central_meridian);
    if (outside(pps->mer.orig_latitude, -90, 90))
      report(force, lo2_text, pps->mer.orig_latitude);
    // One parallel serves as both ends of the range, so a standard parallel of 0 allows centres
    // from -30 to 30. The last argument is a filler that the one-parallel message does not use.
    check_latitude_range(force, "Mercator", pps->mer.standard_parallel, pps->mer.standard_parallel,
                         clat, false, pps->mer.standard_parallel, 0);
    break;
  case EQUI_RECTANGULAR:
    if (outside(pps->eqr.central_meridian, -180, 180))
      report(force, cm2_text, pps->eqr.central_meridian);
    if (outside(pps->eqr.orig_latitude, -90, 90))
      report(force, lo2_text, pps->eqr.orig_latitude);
    break;
  case EQUIDISTANT:
    if (outside(pps->eqc.central_meridian, -180, 180))
      report(force, cm2_text, pps->eqc.central_meridian);
    if (outside(pps->eqc.orig_latitude, -90, 90))
      report(force, lo2_text, pps->eqc.orig_latitude);
    break;
  case SINUSOIDAL:
    if (outside(pps->sin.longitude_center, -180, 180))
      report(force, "Longitude center '%.4f' outside the defined range (-180 deg to 180 deg)\n",
             pps->sin.longitude_center);
    break;
  // Nothing to check, and pps is not touched: get_geocode_options can return null for this type.
  case LAT_LONG_PSEUDO_PROJECTION:
    break;
  default:
    qorPrintError("Chosen projection type not supported!\n");
  }
}

// The size that the caller's band_id buffer must have. get_geocode_options receives a bare pointer
// and cannot check it.
constexpr size_t kBandIdSize = 256;

// Reads the command line in stages: logging options, projection options, then the rest. A null
// result is not a failure by itself, since the latitude/longitude type has no parameters; the
// caller must look at proj_type as well to tell it from missing options. Defaults and scene checks
// are not done here, as no metadata is available yet.
project_parameters_t *get_geocode_options(int *argc, char **argv[], projection_type_t *proj_type,
                                          double *height, double *pixel_size, datum_type_t *datum,
                                          spheroid_type_t *spheroid,
                                          resample_method_t *resample_method, int *force_flag,
                                          char *band_id) {
  parse_log_options(argc, argv);
  *datum = WGS84_DATUM;
  int did_write_proj_file = 0;
  project_parameters_t *pps =
      parse_projection_options(argc, argv, proj_type, datum, spheroid, &did_write_proj_file);
  // Without a projection the other options are not parsed, so height, pixel size, resampling
  // method, force flag and band keep what the caller put in them.
  if (pps || *proj_type == LAT_LONG_PSEUDO_PROJECTION) {
    // Starting from "unknown" shows afterwards whether this pass found a datum. If it did not, the
    // one left by the projection options, or the WGS84 set above, stays in place.
    datum_type_t other = UNKNOWN_DATUM;
    char *band = nullptr;
    parse_other_options(argc, argv, height, pixel_size, &other, resample_method, force_flag, &band);
    // The caller may pass null when the band is of no interest. A longer name is cut to 255
    // characters, and without a band option the buffer is left as it was, so the caller should
    // initialise it. The copy is made before the parsed string is released below.
    if (band && band_id)
      std::snprintf(band_id, kBandIdSize, "%s", band);
    FREE(band);
    if (other != UNKNOWN_DATUM)
      *datum = other;
    if (pps)
      sanity_check(*proj_type, pps);
  } else {
    qorPrintWarning("Required projection parameters are missing.\n");
  }
  // A count of 1 means that just the program name is left. The run has then written its projection
  // file but has no image to geocode, which deserves a warning and not an error.
  if (did_write_proj_file && *argc == 1)
    qorPrintWarning("No input files.\n");
  return pps;
}

// Returns one string literal that lives as long as the program, so the caller must not free or
// change it. The text repeats rules kept elsewhere: the zone limits per datum from check_utm,
// Hughes for polar stereographic only, and the cases that force cannot override. Change them
// together with the code.
const char *geocode_projection_options_help(void) {
  return "  Projection Parameter Options\n"
         "  ============================\n"
         "\n"
         "  All these options take arguments, unless noted otherwise.\n"
         "  Groups of options which appear together on a single line separated\n"
         "  by commas are aliases for the same parameter (they are intended to\n"
         "  aid recognition, since there is much confusion of map projection\n"
         "  parameter names).\n"
         "\n"
         "  -p, -projection: Projection\n"
         "     Projection to use.  Argument must be one of the following:\n"
         "        utm    - Universal Transverse Mercator\n"
         "        ps     - Polar Stereographic\n"
         "        lamcc  - Lambert Conformal Conic\n"
         "        lamaz  - Lambert Azimuthal Equal Area\n"
         "        albers - Albers Equal Area Conic\n"
         "        equirectangular - Equirectangular\n"
         "        latlon, geographic - Latitude and longitude in degrees\n"
         "                 (WGS84; no parameters)\n"
         "\n"
         "     UTM\n"
         "     ---\n"
         "       --zone                      : Zone (optional)\n"
         "\n"
         "       If a zone is not specified, it will be determined from the\n"
         "       scene's metadata.\n"
         "\n"
         "     POLAR STEREO\n"
         "     ------------\n"
         "       --first-standard-parallel   : Latitude of True Scale\n"
         "       --central-meridian          : Longitude of Central Meridian\n"
         "       --north-pole                : Center on North Pole (no argument)\n"
         "       --south-pole                : Center on South Pole (no argument)\n"
         "       --false-easting             : False Easting (optional)\n"
         "       --false-northing            : False Northing (optional)\n"
         "\n"
         "     LAMBERT CONFORMAL CONIC\n"
         "     -----------------------\n"
         "       --first-standard-parallel   : First Standard Parallel\n"
         "       --second-standard-parallel  : Second Standard Parallel\n"
         "       --latitude-of-origin        : Latitude at projection's origin\n"
         "       --central-meridian          : Central Meridian\n"
         "       --false-easting             : False Easting (optional)\n"
         "       --false-northing            : False Northing (optional)\n"
         "\n"
         "       You may omit the origin (the image center will be used as the\n"
         "       origin).\n"
         "\n"
         "     LAMBERT AZIMUTHAL EQUAL AREA\n"
         "     ----------------------------\n"
         "       --latitude-of-origin        : Latitude at center of projection\n"
         "       --central-meridian          : Longitude at center of projection\n"
         "       --false-easting             : False Easting (optional)\n"
         "       --false-northing            : False Northing (optional)\n"
         "\n"
         "       You may omit the point of tangency (the image center will be\n"
         "       used).\n"
         "\n"
         "     ALBERS CONICAL EQUAL AREA\n"
         "     -------------------------\n"
         "       --first-standard-parallel   : First Standard Parallel\n"
         "       --second-standard-parallel  : Second Standard Parallel\n"
         "       --latitude-of-origin        : Latitude of projection's origin\n"
         "       --central-meridian          : Central Meridian\n"
         "       --false-easting             : False Easting (optional)\n"
         "       --false-northing            : False Northing (optional)\n"
         "\n"
         "       You may omit the origin (the image center will be used as the\n"
         "       origin).\n"
         "\n"
         "     EQUIRECTANGULAR\n"
         "     ---------------\n"
         "       --latitude-of-origin        : Latitude of projection's origin\n"
         "       --central-meridian          : Central Meridian\n"
         "       --false-easting             : False Easting (optional)\n"
         "       --false-northing            : False Northing (optional)\n"
         "\n"
         "     LATITUDE/LONGITUDE\n"
         "     ------------------\n"
         "       No parameters. The pixel size (-pixel-size) is in degrees.\n"
         "\n"
         "  Projection Option Abbreviations\n"
         "  ===============================\n"
         "\n"
         "  The following abbreviations may be used for the projection options:\n"
         "     -plat1   : --first-standard-parallel\n"
         "     -plat2   : --second-standard-parallel\n"
         "     -lon0    : --central-meridian\n"
         "     -lat0    : --latitude-of-origin\n"
         "     -n       : --north-pole\n"
         "     -s       : --south-pole\n"
         "     -z       : --zone\n"
         "\n"
         "  Example (Albers, long and short form):\n"
         "     -p albers --first-standard-parallel 55 --second-standard-parallel 65\n"
         "        --central-meridian -154 --latitude-of-origin 50\n"
         "     -p albers -plat1 55 -plat2 65 -lon0 -154 -lat0 50\n"
         "\n"
         "  Using a Projection Parameters File\n"
         "  ==================================\n"
         "\n"
         "     -write-proj-file <file>\n"
         "          Save the specified projection information to a file with\n"
         "          the given name.  The file may be used for subsequent projections\n"
         "          with -read-proj-file.\n"
         "\n"
         "     -read-proj-file <file>\n"
         "          Read projection information from the given file.  The format of\n"
         "          the file must match what is used with -write-proj-file.\n"
         "          This option may not be used together with any other projection\n"
         "          options.\n"
         "\n"
         "  Other Options\n"
         "  =============\n"
         "\n"
         "     -height <height>, -h <height>\n"
         "          Assume that terrain in the image is <height> meters above\n"
         "          the reference ellipsoid.  Optimal geolocation accuracy\n"
         "          will be achieved for pixels on terrain near this height.\n"
         "          The geolocation of terrain at other height will be off by\n"
         "          about the height difference between the terrain and\n"
         "          <height>, assuming a satellite look angle 45 degrees from\n"
         "          horizontal.\n"
         "\n"
         "     -resample-method <method>\n"
         "          Specifies which interpolation method to use when resampling\n"
         "          images into projection geometry.  Available choices are:\n"
         "            nearest_neighbor\n"
         "            bilinear\n"
         "            bicubic\n"
         "\n"
         "     -datum <datum>\n"
         "          Specifies the datum that is used when projecting.  The datum\n"
         "          applies to the target coordinate system.  Supported Datums:\n"
         "            NAD27  (North American Datum 1927) (Clarke 1866)\n"
         "            NAD83  (North American Datum 1983) (GRS 1980)\n"
         "            WGS84  (World Geodetic System 1984) (default)\n"
         "            HUGHES (Hughes 1980 ellipsoid, polar stereographic only)\n"
         "          Valid UTM zones: NAD27 2-22, NAD83 2-23, WGS84 1-60, HUGHES none.\n"
         "          NAD27 and NAD83 cover North America only.\n"
         "\n"
         "     -pixel-size <pixel size>, -ps <pixel size>, -pix <pixel size>\n"
         "          Determines the output image's pixel size.  If not given, the\n"
         "          pixel size of the first input is used.\n"
         "\n"
         "     -band <band_id | all>\n"
         "          If the image file contains multiple bands (channels), then\n"
         "          geocode the band identified by 'band_id' (only).  If 'all'\n"
         "          is specified rather than a band_id, then geocode all available\n"
         "          bands (default).\n"
         "\n"
         "     -background <value>\n"
         "          Value of the output pixels that no input covers (default: the\n"
         "          input's no-data value, else 0). It is the output's no-data\n"
         "          value when the input has none.\n"
         "\n"
         "     -force, -f\n"
         "          Override the built-in projection sanity checks.  Normally\n"
         "          the geocoder refuses projection parameters that do not fit\n"
         "          the scene (a UTM zone far from it, a polar stereographic\n"
         "          projection for low latitudes, ...).  This option turns those\n"
         "          errors into warnings.  It cannot override errors of the\n"
         "          projection library itself, an unsupported datum or a scene\n"
         "          centred on a UTM zone boundary.\n";
}
