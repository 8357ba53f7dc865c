// Validation of the new version's metadata, block by block: required fields,
// ranges, valid words and codes.

#include "meta_checks.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

// Checks the new version's metadata one block at a time and reports the problems found in each.
// validate_metadata drives the work: it empties one shared message list, lowers the global
// `failed`, runs a block's own function and writes a report if the flag came up. The block
// functions return nothing; they hand fields to the shared verify_ and validate_ helpers or call
// append_msg, and the result travels through the list and the flag. The baseline is consulted for
// one thing, whether it has an airsar block. The word tables and code predicates come first
// because the block functions take their accepted values from them.
const char *const kSensors[] = {"SIR-C", "ERS1", "ERS2", "JERS1", "ALOS", "RSAT-1", "AIRSAR"};
const char *const kSensorNames[] = {"SAR", "AVNIR", "PRISM"};
const char *const kPointing[] = {"FORWARD", "BACKWARD", "NADIR", "OFF-NADIR"};
const char *const kCorrectionLevels[] = {"N", "R", "G", "D"};
const char *const kUnits[] = {"meters", "arcsec", "degrees"};

// Deduces the length from the array type, so a word added to a table is counted without further
// edits. A plain pointer does not match the parameter and fails to compile, which rules out a
// wrong count.
template <size_t N> constexpr int count_of(const char *const (&)[N]) {
  return static_cast<int>(N);
}

// The imaging modes, in the order the messages list them (some repeat).
const std::vector<const char *> &modes() {
  // Built once, on the first call, and kept for the life of the program. The ten literal words and
  // the runs below give 164 entries, repeats included.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> m = {"ALOS", "STD", "1A",  "1B1", "1B2R",
                                  "1B2G", "SWA", "SWB", "SNA", "SNB"};
    // Adds the prefix with each number from `from` to `to`, both ends included: run("ST", 1, 7)
    // adds ST1 up to ST7.
    auto run = [&m](const char *prefix, int from, int to) {
      for (int i = from; i <= to; i++)
        m.push_back(prefix + std::to_string(i));
    };
    run("ST", 1, 7);
    run("WD", 1, 3);
    run("EL", 1, 1);
    run("EH", 1, 6);
    run("FN", 1, 5);
    // The repeated passes change the length and order of the list but not which words belong to
    // it. Dropping them would alter any message that prints the whole list.
    for (int k = 0; k < 2; k++)
      run("FBS", 1, 18);
    for (int k = 0; k < 2; k++)
      run("FBD", 1, 18);
    for (int k = 0; k < 6; k++)
      run("WD", 1, 2);
    for (int k = 0; k < 2; k++)
      run("DSN", 1, 18);
    run("PLR", 1, 12);
    return m;
  }();
  // verify_string wants an array of C strings, so this second vector borrows the character data of
  // `names`. It must be built after `names` is complete, and `names` must never change afterwards:
  // growing or editing it could leave these pointers dangling.
  static const std::vector<const char *> pointers = [] {
    std::vector<const char *> p;
    for (const std::string &s : names)
      p.push_back(s.c_str());
    return p;
  }();
  return pointers;
}

// Takes a plain int, so a number that matches no enumerator can still be tested.
bool valid_data_type(int t) {
  return t >= 1 && t <= 10;
}

// The accepted codes have gaps, so a simple range test would let through numbers such as 10, 12 or
// 29. A new image data type has to be added to this table before files that use it pass.
bool valid_image_data_type(int t) {
  static const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 14, 15, 26, 27, 28, 31, 33, 34};
  return std::find(std::begin(codes), std::end(codes), t) != std::end(codes);
}

// Accepts nine codes, 0 to 7 and 15, the same number as the names listed in the message of
// validate_projection. Change the two together.
bool valid_projection_type(int t) {
  return (t >= 0 && t <= 7) || t == 15;
}

// Fifteen codes pass; 5, 14, 16 and 17 are gaps inside the range. The spheroid message in
// validate_projection lists fifteen names and has to stay in step.
bool valid_spheroid(int s) {
  return (s >= 0 && s <= 4) || (s >= 6 && s <= 13) || s == 15 || s == 18;
}

// Twelve codes pass, with 9 and 12 left out, to match the twelve names in the datum message of
// validate_projection.
bool valid_datum(int d) {
  return (d >= 0 && d <= 8) || d == 10 || d == 11 || d == 13;
}

// Longitude limit just short of a full turn. Used with both signs, it admits the -180 to 180 and
// the 0 to 360 conventions alike, so 190 and -170 both pass while 360 itself does not.
constexpr double kLon = 359.999999;

// Needs a general block in meta2, which is read without a null test. meta1 serves only to see
// whether the baseline is an airsar product.
void validate_general(std::string &m, int is_not_a_geotiff, const meta_parameters *meta1,
                      const meta_parameters *meta2) {
  const meta_general *g = meta2->general;
  const char *B = "General";
  // The naming fields are checked only when the caller says the product is not a GeoTIFF; for a
  // GeoTIFF, blank or unfamiliar names here raise nothing.
  if (is_not_a_geotiff) {
    validate_string(m, B, "basename", g->basename);
    validate_string(m, B, "sensor", g->sensor);
    validate_string(m, B, "sensor_name", g->sensor_name);
    validate_string(m, B, "mode", g->mode);
    validate_string(m, B, "processor", g->processor);
    validate_string(m, B, "acquisition_date", g->acquisition_date);
    verify_string(m, B, "sensor", g->sensor, kSensors, count_of(kSensors), true);
    verify_string(m, B, "sensor_name", g->sensor_name, kSensorNames, count_of(kSensorNames), true);
    // Passed as not required because the presence check on mode above already covers an unset
    // value; this call is about membership alone.
    verify_string(m, B, "mode", g->mode, modes().data(), static_cast<int>(modes().size()), false);
  }
  if (!valid_data_type(g->data_type)) {
    // The name comes back as a string this function must release. append_msg has already formatted
    // it into the list by the time FREE runs, so the order of the two calls matters.
    char *name = data_type2str(g->data_type);
    append_msg(m, "[General] Unrecognized data_type field in new version file:\n  %s\n\n", name);
    FREE(name);
  }
  if (!valid_image_data_type(g->image_data_type)) {
    char *name = image_data_type2str(g->image_data_type);
    append_msg(m, "[General] Unrecognized image_data_type field in new version file:\n  %s\n\n",
               name);
    FREE(name);
  }
  verify_int(m, B, "orbit", g->orbit, 0, 99999, false);
  // An airsar block on either side switches this check off, so one such file in the pair is enough
  // to accept a missing or odd orbit direction.
  if (is_not_a_geotiff && !meta1->airsar && !meta2->airsar)
    verify_char(m, B, "orbit_direction", g->orbit_direction, "AD", 2, true);
  verify_int(m, B, "frame", g->frame, -1, 7200, false);
  verify_int(m, B, "band_count", g->band_count, 1, 50, true);
  verify_int(m, B, "line_count", g->line_count, 10, 1000000, true);
  verify_int(m, B, "sample_count", g->sample_count, 10, 40000, true);
  verify_int(m, B, "start_line", g->start_line, 0, 1000000, true);
  // Both values must be set before they are compared, otherwise an unset marker would be treated
  // as a real line number. Equality is reported too: with a line_count of 500, a start_line of 499
  // passes and 500 does not.
  if (meta_is_valid_int(g->start_line) && meta_is_valid_int(g->line_count) &&
      g->start_line >= g->line_count)
    append_msg(m, "[General] New version start_line (%d) greater than line_count (%d)\n\n",
               g->start_line, g->line_count);
  verify_int(m, B, "start_sample", g->start_sample, 0, 40000, true);
  // Same rule as for lines, applied to columns: the start must lie strictly below the count, and
  // an unset value on either side skips the comparison.
  if (meta_is_valid_int(g->start_sample) && meta_is_valid_int(g->sample_count) &&
      g->start_sample >= g->sample_count)
    append_msg(m, "[General] New version start_sample (%d) greater than sample_count (%d)\n\n",
               g->start_sample, g->sample_count);
  verify_double(m, B, "x_pixel_size", g->x_pixel_size, 0.2, 1500, true);
  verify_double(m, B, "y_pixel_size", g->y_pixel_size, 0.2, 1500, true);
  verify_double(m, B, "center_latitude", g->center_latitude, -90, 90, false);
  verify_double(m, B, "center_longitude", g->center_longitude, -kLon, kLon, false);
  verify_double(m, B, "re_major", g->re_major, 6377500, 6378500, true);
  verify_double(m, B, "re_minor", g->re_minor, 6356000, 6357000, true);
  verify_double(m, B, "bit_error_rate", g->bit_error_rate, 0, 1, false);
  // The upper limit for missing_lines follows the image size: 500 lines allow at most 499 missing.
  // When line_count is unset, zero or negative there is no size to derive it from, so 10000 is
  // used instead.
  const int last_line =
      meta_is_valid_int(g->line_count) && g->line_count > 0 ? g->line_count - 1 : 10000;
  verify_int(m, B, "missing_lines", g->missing_lines, 0, last_line, false);
}

void validate_sar(std::string &m, const meta_sar *s) {
  const char *B = "SAR";
  verify_char(m, B, "image_type", s->image_type, "SGRP", 4, true);
  verify_char(m, B, "look_direction", s->look_direction, "LR", 2, true);
  verify_int(m, B, "azimuth_look_count", s->azimuth_look_count, 1, 8, true);
  verify_int(m, B, "range_look_count", s->range_look_count, 1, 8, true);
  verify_int(m, B, "deskewed", s->deskewed, 0, 1, true);
  verify_int(m, B, "original_line_count", s->original_line_count, 10, 1000000, true);
  verify_int(m, B, "original_sample_count", s->original_sample_count, 10, 40000, true);
  // The increments are stored as reals but checked as integers, so the fraction is dropped first:
  // 1.9 is tested as 1 and passes, while 0.5 becomes 0 and falls below the lower limit. An unset
  // value stays unset through whole_part and is reported as missing.
  verify_int(m, B, "line_increment", whole_part(s->line_increment), 1, 100, true);
  verify_int(m, B, "sample_increment", whole_part(s->sample_increment), 1, 100, true);
  verify_double(m, B, "range_time_per_pixel", s->range_time_per_pixel, 1e-8, 1e-5, true);
  verify_double(m, B, "azimuth_time_per_pixel", s->azimuth_time_per_pixel, -0.07, 0.07, true);
  verify_double(m, B, "slant_shift", s->slant_shift, -400, 400, true);
  verify_double(m, B, "time_shift", s->time_shift, -100, 100, true);
  verify_double(m, B, "slant_range_first_pixel", s->slant_range_first_pixel, 650000, 1200000, true);
  verify_double(m, B, "wavelength", s->wavelength, 0.01, 1.1, true);
  // The mask argument singles out 0.0, a value that lies outside the 100 to 10000 range given
  // beside it.
  verify_double_with_mask(m, B, "prf", s->prf, 0.0, 100, 10000, false);
  verify_double(m, B, "earth_radius", s->earth_radius, 6355000, 6380000, true);
  // Not required, unlike earth_radius just above, although both share the same limits.
  verify_double(m, B, "earth_radius_pp", s->earth_radius_pp, 6355000, 6380000, false);
  verify_double(m, B, "satellite_height", s->satellite_height, 6800000, 7500000, true);
  // The Doppler coefficients are optional, and their limits shrink with the index: thousands for
  // the first, about one for the second, a few hundred-thousandths for the third. Each needs its
  // own call for that reason.
  verify_double(m, B, "range_doppler_coefficients[0]", s->range_doppler_coefficients[0], -15000,
                15000, false);
  verify_double(m, B, "range_doppler_coefficients[1]", s->range_doppler_coefficients[1], -1.1, 1.1,
                false);
  verify_double(m, B, "range_doppler_coefficients[2]", s->range_doppler_coefficients[2], -4e-05,
                4e-05, false);
  verify_double(m, B, "azimuth_doppler_coefficients[0]", s->azimuth_doppler_coefficients[0], -15000,
                15000, false);
  verify_double(m, B, "azimuth_doppler_coefficients[1]", s->azimuth_doppler_coefficients[1], -0.8,
                0.8, false);
  verify_double(m, B, "azimuth_doppler_coefficients[2]", s->azimuth_doppler_coefficients[2], -4e-05,
                4e-05, false);
}

// Words in this block are matched against the tables above; pointing_direction is first folded to
// upper case, while correction_level is compared as it stands.
void validate_optical(std::string &m, const meta_optical *o) {
  const char *B = "Optical";
  // A local copy is folded, since the record is const and must keep its original spelling.
  std::string pointing = o->pointing_direction;
  // An unset string is left untouched, so that verify_string can still recognise it as unset and
  // report it as missing. The cast to unsigned char is needed because toupper is undefined for
  // negative char values.
  if (meta_is_valid_string(o->pointing_direction))
    for (char &c : pointing)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  verify_string(m, B, "pointing_direction", pointing.c_str(), kPointing, count_of(kPointing), true);
  verify_double(m, B, "off_nadir_angle", o->off_nadir_angle, 0, 50, true);
  verify_string(m, B, "correction_level", o->correction_level, kCorrectionLevels,
                count_of(kCorrectionLevels), true);
  verify_double(m, B, "cloud_percentage", o->cloud_percentage, 0, 100, false);
  verify_double(m, B, "sun_azimuth_angle", o->sun_azimuth_angle, 0, 360, true);
  verify_double(m, B, "sun_elevation_angle", o->sun_elevation_angle, -90, 90, true);
}

void validate_thermal(std::string &m, const meta_thermal *t) {
  const char *B = "Thermal";
  verify_double(m, B, "band_gain", t->band_gain, 0, 1000000, true);
  verify_double(m, B, "band_gain_change", t->band_gain_change, 0, 1000000, true);
  verify_int(m, B, "day", t->day, 0, 1, true);
}

// Looks for values that are not valid doubles across the four coefficient arrays, which are read
// in parallel at the same index. A count of zero or less checks nothing.
void validate_transform(std::string &m, const meta_transform *t) {
  // The coefficient arrays hold 25 values; a larger count reads no further.
  const int count = std::min(t->parameter_count, 25);
  bool bad = false;
  for (int i = 0; i < count; i++) {
    // Once set, `bad` stays set and the arrays are no longer read, but the message is still added
    // for every remaining index. With 10 parameters and the first bad value at index 3, the list
    // receives seven copies.
    if (!bad)
      bad = !meta_is_valid_double(t->x[i]) || !meta_is_valid_double(t->y[i]) ||
            !meta_is_valid_double(t->l[i]) || !meta_is_valid_double(t->s[i]);
    if (bad)
      append_msg(m, "  %s\n",
                 "[Transform] One or more of the phi(), lambda(), i(), or j() transform\n"
                 "    parameters in the metadata transform block is not a valid double\n"
                 "    or is NaN.");
  }
}

// Every field here is required, so an unset value is reported as well as one out of range. The peg
// longitude has its own limits, -180 to 360, instead of the shared longitude constant.
void validate_airsar(std::string &m, const meta_airsar *a) {
  const char *B = "AirSAR";
  verify_double(m, B, "scale_factor", a->scale_factor, 0, 10, true);
  verify_double(m, B, "gps_altitude", a->gps_altitude, -2000, 25000, true);
  verify_double(m, B, "lat_peg_point", a->lat_peg_point, -90, 90, true);
  verify_double(m, B, "lon_peg_point", a->lon_peg_point, -180, 360, true);
  verify_double(m, B, "head_peg_point", a->head_peg_point, 0, 360, true);
  verify_double(m, B, "along_track_offset", a->along_track_offset, -500000, 500000, true);
  verify_double(m, B, "cross_track_offset", a->cross_track_offset, -500000, 500000, true);
}

// Receives the whole metadata record, not just the projection block, because is_geocentric needs
// it to choose the pixel size limits. Common fields are checked first, then the parameters that
// belong to the projection type.
void validate_projection(std::string &m, const meta_parameters *meta2) {
  const meta_projection *p = meta2->projection;
  const char *B = "Projection";
  if (!valid_projection_type(p->type))
    append_msg(m,
               "%s%s%s    %s, or\n    %s, or\n    %s, or\n    %s, or\n   %s, or\n    %s, or\n"
               "    %s, or\n    %s, or\n    %s\n",
               "  [Projection] New version projection type (", "Unknown type found",
               ") invalid.\n  Expected one of:\n", "UNIVERSAL_TRANSVERSE_MERCATOR",
               "POLAR_STEREOGRAPHIC", "ALBERS_EQUAL_AREA", "LAMBERT_CONFORMAL_CONIC",
               "LAMBERT_AZIMUTHAL_EQUAL_AREA", "STATE_PLANE", "SCANSAR_PROJECTION",
               "LAT_LONG_PSEUDO_PROJECTION", "UNKNOWN_PROJECTION");
  verify_double(m, B, "startX", p->startX, -10000000, 10000000, true);
  verify_double(m, B, "startY", p->startY, -10000000, 10000000, true);
  // Pixel sizes depend on the map units: a 30 metre pixel is normal for a metric projection but
  // far outside the limits for angular units. perY has to be negative in both branches, mirroring
  // the perX limits, as the y coordinate falls from one line to the next.
  if (is_geocentric(meta2)) {
    verify_double(m, B, "perX", p->perX, 0.0001, 0.001, true);
    verify_double(m, B, "perY", p->perY, -0.001, -0.0001, true);
  } else {
    verify_double(m, B, "perX", p->perX, 0.2, 1500, true);
    verify_double(m, B, "perY", p->perY, -1500, -0.2, true);
  }
  verify_string(m, B, "units", p->units, kUnits, count_of(kUnits), true);
  verify_char(m, B, "hem", p->hem, "NS", 2, true);
  if (!valid_spheroid(p->spheroid))
    append_msg(m, "%s\n",
               "  [Projection] New version spheroid invalid or unrecognized.\n"
               "    Expected one of:\n    BESSEL, or \n    CLARKE1866, or \n    CLARKE1880, or \n"
               "    GEM6, or \n    GEM10C, or \n    GRS1980, or \n    INTERNATIONAL1924, or \n"
               "    INTERNATIONAL1967, or \n"
               "    INTERNATIONAL_TERRESTRIAL_REFERENCE_FRAME_1997, or \n    WGS66, or \n"
               "    WGS72, or \n    WGS84, or \n    HUGHES, or \n    JGD2000, or \n"
               "    UNKNOWN (enum spheroid_type_t UNKNOWN_SPHEROID)\n");
  verify_double(m, B, "re_major", p->re_major, 6377500, 6378500, true);
  verify_double(m, B, "re_minor", p->re_minor, 6356000, 6357000, true);
  if (!valid_datum(p->datum))
    append_msg(m, "%s\n",
               "  [Projection] New version datum invalid or unrecognized.\n"
               "    Expected one of:\n    EGM96\n    ED50\n    ETRF89\n    ETRS89\n    ITRF97\n"
               "    NAD27\n    NAD83\n    WGS72\n    WGS84\n    JGD2000\n    HUGHES\n"
               "    UNKNOWN (enum datum_type_t UNKNOWN_DATUM)\n");
  verify_double(m, B, "height", p->height, -2000, 25000, true);

  const param_t &q = p->param;
  // Only the union member that matches the type may be read, so each case stays within its own
  // member of `param`.
  switch (p->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR: {
    const char *L = "Projection - UTM";
    verify_int(m, L, "zone", q.utm.zone, 1, 60, true);
    // Exact comparison is intended, since only this one value is accepted and it is represented
    // exactly in a double. An unset easting is skipped, not reported.
    if (meta_is_valid_double(q.utm.false_easting) && q.utm.false_easting != 500000.0)
      append_msg(m, "%s%f%s%f\n\n", "  [Projection - UTM] New version false_easting invalid (",
                 q.utm.false_easting, ").\n    Expected:\n      ", 500000.0);
    // Two values are accepted, 0 and 10000000; anything else that is set is reported with both
    // alternatives.
    if (meta_is_valid_double(q.utm.false_northing) && q.utm.false_northing != 0.0 &&
        q.utm.false_northing != 10000000.0)
      append_msg(m, "%s%f%s%f%s%f\n\n", "  [Projection - UTM] New version false_northing invalid (",
                 q.utm.false_northing, ").\n    Expected:\n      ", 0.0, " or ", 10000000.0);
    verify_double(m, L, "lat0", q.utm.lat0, -90, 90, false);
    verify_double(m, L, "lon0", q.utm.lon0, -kLon, kLon, false);
    // Compared bit for bit with the double nearest 0.9996. A factor that went through single
    // precision, and so came back slightly different, is reported even though %f prints it as
    // 0.999600.
    if (meta_is_valid_double(q.utm.scale_factor) && q.utm.scale_factor != 0.9996 &&
        q.utm.scale_factor != 1.0)
      append_msg(m, "%s%f%s%f%s%f\n\n", "  [Projection - UTM] New version scale_factor invalid (",
                 q.utm.scale_factor, ").\n    Expected:\n      ", 0.9996, " or ", 1.0);
    break;
  }
  case POLAR_STEREOGRAPHIC: {
    const char *L = "Projection - PS";
    verify_double(m, L, "slat", q.ps.slat, -90, 90, true);
    verify_double(m, L, "slon", q.ps.slon, -kLon, kLon, true);
    verify_int(m, L, "is_north_pole", q.ps.is_north_pole, 0, 1, true);
    verify_double(m, L, "false_easting", q.ps.false_easting, -kLon, kLon, false);
    verify_double(m, L, "false_northing", q.ps.false_northing, -90, 90, false);
    break;
  }
  case ALBERS_EQUAL_AREA: {
    const char *L = "Projection - ALBERS";
    verify_double(m, L, "std_parallel1", q.albers.std_parallel1, -90, 90, true);
    verify_double(m, L, "std_parallel2", q.albers.std_parallel2, -90, 90, true);
    verify_double(m, L, "center_meridian", q.albers.center_meridian, -kLon, kLon, true);
    verify_double(m, L, "orig_latitude", q.albers.orig_latitude, -90, 90, true);
    verify_double(m, L, "false_easting", q.albers.false_easting, -kLon, kLon, false);
    verify_double(m, L, "false_northing", q.albers.false_northing, -90, 90, false);
    break;
  }
  case LAMBERT_CONFORMAL_CONIC: {
    const char *L = "Projection - LAMCC";
    verify_double(m, L, "plat1", q.lamcc.plat1, -90, 90, true);
    verify_double(m, L, "plat2", q.lamcc.plat2, -90, 90, true);
    verify_double(m, L, "lat0", q.lamcc.lat0, -90, 90, true);
    verify_double(m, L, "lon0", q.lamcc.lon0, -kLon, kLon, true);
    verify_double(m, L, "false_easting", q.lamcc.false_easting, -kLon, kLon, true);
    verify_double(m, L, "false_northing", q.lamcc.false_northing, -90, 90, true);
    // The only optional parameter of this projection; the others are reported when unset.
    verify_double(m, L, "scale_factor", q.lamcc.scale_factor, 0, 1, false);
    break;
  }
  case LAMBERT_AZIMUTHAL_EQUAL_AREA: {
    const char *L = "Projection - LAMAZ";
    verify_double(m, L, "center_lon", q.lamaz.center_lon, -kLon, kLon, true);
    verify_double(m, L, "false_easting", q.lamaz.false_easting, -kLon, kLon, true);
    verify_double(m, L, "center_lat", q.lamaz.center_lat, -90, 90, true);
    verify_double(m, L, "false_northing", q.lamaz.false_northing, -90, 90, true);
    break;
  }
  case STATE_PLANE:
    verify_int(m, "Projection - STATE_PLANE", "zone", q.state.zone, 1, 100, true);
    break;
  case SCANSAR_PROJECTION: {
    const char *L = "Projection - ATCT";
    verify_double(m, L, "rlocal", q.atct.rlocal, 6355000, 6380000, true);
    verify_double(m, L, "alpha1", q.atct.alpha1, -360, 360, true);
    verify_double(m, L, "alpha2", q.atct.alpha2, -360, 360, true);
    verify_double(m, L, "alpha3", q.atct.alpha3, -360, 360, true);
    break;
  }
  // These two types have no parameters to check, so they need cases of their own to stay out of
  // the default branch.
  case LAT_LONG_PSEUDO_PROJECTION:
  case UNKNOWN_PROJECTION:
    break;
  // A type that no case handles gets this message in addition to the list of accepted types from
  // the top of the function, if it failed that test too.
  default:
    append_msg(m, "%s\n", "  [Projection] Unexpected projection type found.");
    break;
  }
}

// Checks the band count, then each band under its own label so that a message can be traced to its
// band. Band values are tested for presence only, as no range is set for them. A count of zero or
// less skips the loop.
void validate_stats(std::string &m, const meta_statistics *st) {
  verify_int(m, "Stats", "band_count", st->band_count, 1, 50, true);
  for (int i = 0; i < st->band_count; i++) {
    const meta_stats &b = st->band_stats[i];
    char label[96];
    // A usable band_id names the band in the label; an unset or empty one falls back to the index,
    // so the fourth band becomes "Stats - Band 03". snprintf cuts a long id to fit the buffer.
    if (meta_is_valid_string(b.band_id) && b.band_id[0] != '\0')
      std::snprintf(label, sizeof label, "Stats - Band %s", b.band_id);
    else
      std::snprintf(label, sizeof label, "Stats - Band %02d", i);
    validate_string(m, label, "band_id", b.band_id);
    validate_double(m, label, "min", b.min);
    validate_double(m, label, "max", b.max);
    validate_double(m, label, "mean", b.mean);
    validate_double(m, label, "std_deviation", b.std_deviation);
  }
}

// The start time and the vector count are checked first, then the vectors themselves, each
// labelled with its index from 0.
void validate_state_vectors(std::string &m, const meta_state_vectors *sv) {
  const char *B = "State Vector";
  verify_int(m, B, "year", sv->year, 1970, 2099, true);
  verify_int(m, B, "julDay", sv->julDay, 1, 366, true);
  verify_double(m, B, "second", sv->second, 0, 86400, true);
  verify_int(m, B, "vector_count", sv->vector_count, 1, 100, true);
  // The count controls the loop below, so an unset or out-of-range one ends the check here, after
  // verify_int has dealt with it. Otherwise a bad count could produce a flood of messages about
  // vectors.
  if (!meta_is_valid_int(sv->vector_count) || sv->vector_count < 1 || sv->vector_count > 100)
    return;
  // The record holds `num` vectors; never read past them.
  const int n = std::min(sv->vector_count, sv->num);
  for (int i = 0; i < n; i++) {
    char label[64];
    std::snprintf(label, sizeof label, "State Vector - Vector #%d", i);
    const state_loc &v = sv->vecs[i];
    verify_double(m, label, "time", v.time, -1000, 1000, true);
    verify_double(m, label, "x", v.vec.pos.x, -10000000, 10000000, true);
    verify_double(m, label, "y", v.vec.pos.y, -10000000, 10000000, true);
    verify_double(m, label, "z", v.vec.pos.z, -10000000, 10000000, true);
    verify_double(m, label, "vx", v.vec.vel.x, -10000000, 10000000, true);
    verify_double(m, label, "vy", v.vec.vel.y, -10000000, 10000000, true);
    verify_double(m, label, "vz", v.vec.vel.z, -10000000, 10000000, true);
  }
}

// All eight corner coordinates are required. Each is checked alone; nothing here compares the
// corners with one another.
void validate_location(std::string &m, const meta_location *l) {
  const char *B = "Location";
  verify_double(m, B, "lat_start_near_range", l->lat_start_near_range, -90, 90, true);
  verify_double(m, B, "lat_start_far_range", l->lat_start_far_range, -90, 90, true);
  verify_double(m, B, "lat_end_near_range", l->lat_end_near_range, -90, 90, true);
  verify_double(m, B, "lat_end_far_range", l->lat_end_far_range, -90, 90, true);
  verify_double(m, B, "lon_start_near_range", l->lon_start_near_range, -kLon, kLon, true);
  verify_double(m, B, "lon_start_far_range", l->lon_start_far_range, -kLon, kLon, true);
  verify_double(m, B, "lon_end_near_range", l->lon_end_near_range, -kLon, kLon, true);
  verify_double(m, B, "lon_end_far_range", l->lon_end_far_range, -kLon, kLon, true);
}

} // namespace

// Needs meta1, meta2 and meta2->general to be non-null. The other blocks are optional and are
// skipped when their pointer is null, so a missing block is not reported here.
void validate_metadata(const char *outputFile, int is_not_a_geotiff, const char *file2,
                       const meta_parameters *meta1, const meta_parameters *meta2) {
  std::string m;
  // Clearing the list and the flag before each check keeps one block's problems out of the next
  // block's report. The flag is global and other checks raise it too, so its value on entry cannot
  // be relied on. A block without problems writes nothing.
  auto run = [&](const char *label, auto &&check) {
    m.clear();
    failed = false;
    check();
    if (failed)
      report_validation_errors(outputFile, file2, m, label);
  };
  run("GENERAL", [&] { validate_general(m, is_not_a_geotiff, meta1, meta2); });
  if (meta2->sar)
    run("SAR", [&] { validate_sar(m, meta2->sar); });
  if (meta2->optical)
    run("OPTICAL", [&] { validate_optical(m, meta2->optical); });
  if (meta2->thermal)
    run("THERMAL", [&] { validate_thermal(m, meta2->thermal); });
  if (meta2->transform)
    run("TRANSFORM", [&] { validate_transform(m, meta2->transform); });
  if (meta2->airsar)
    run("AIRSAR", [&] { validate_airsar(m, meta2->airsar); });
  if (meta2->projection)
    run("PROJECTION", [&] { validate_projection(m, meta2); });
  if (meta2->stats)
    run("STATS", [&] { validate_stats(m, meta2->stats); });
  if (meta2->state_vectors)
    run("STATE VECTOR", [&] { validate_state_vectors(m, meta2->state_vectors); });
  if (meta2->location)
    run("LOCATION", [&] { validate_location(m, meta2->location); });
}
