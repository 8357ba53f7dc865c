// Comparison of the baseline and the new version, block by block, each field
// within its tolerance; and the whole check of two metadata files.

#include "meta_checks.h"

#include <algorithm>
#include <cstdio>

namespace {

// Compares a baseline metadata file with a new version and reports the differences block by block.
// diff_check_metadata reads both files, has the new one validated and then calls compare_metadata,
// which hands each pair of blocks to its own compare function. These collect messages in one
// shared string through the checks, which also raise the global failed flag; both are reset before
// each block, and a block is reported only if the flag is up afterwards. Argument order matters
// throughout: a is the baseline and b the new version, and messages print them in that order.
void compare_general(std::string &m, const meta_general *a, const meta_general *b) {
  const char *B = "General";
  compare_meta_string(m, B, "basename", a->basename, b->basename);
  compare_meta_string(m, B, "sensor", a->sensor, b->sensor);
  compare_meta_string(m, B, "sensor_name", a->sensor_name, b->sensor_name);
  compare_meta_string(m, B, "mode", a->mode, b->mode);
  compare_meta_string(m, B, "processor", a->processor, b->processor);
  compare_meta_string(m, B, "acquisition_date", a->acquisition_date, b->acquisition_date);
  // The number after the field name selects the name table in compare_meta_enum, 0 for data_type
  // and 1 for image_data_type. Swapping them would print wrong names without changing which
  // differences are found.
  compare_meta_enum(m, B, "data_type", 0, a->data_type, b->data_type);
  compare_meta_enum(m, B, "image_data_type", 1, a->image_data_type, b->image_data_type);
  compare_meta_int(m, B, "orbit", a->orbit, b->orbit);
  compare_meta_char(m, B, "orbit_direction", a->orbit_direction, b->orbit_direction);
  compare_meta_int(m, B, "frame", a->frame, b->frame);
  compare_meta_int(m, B, "band_count", a->band_count, b->band_count);
  compare_meta_int(m, B, "line_count", a->line_count, b->line_count);
  compare_meta_int(m, B, "sample_count", a->sample_count, b->sample_count);
  compare_meta_int(m, B, "start_line", a->start_line, b->start_line);
  compare_meta_int(m, B, "start_sample", a->start_sample, b->start_sample);
  // Pixel sizes of 12.5 and 12.502 agree, as they differ by 0.002; 12.5 and 12.503 are reported.
  compare_meta_double_with_tolerance(m, B, "x_pixel_size", a->x_pixel_size, b->x_pixel_size,
                                     0.0025);
  compare_meta_double_with_tolerance(m, B, "y_pixel_size", a->y_pixel_size, b->y_pixel_size,
                                     0.0025);
}

void compare_sar(std::string &m, const meta_sar *a, const meta_sar *b) {
  const char *B = "SAR";
  compare_meta_char(m, B, "image_type", a->image_type, b->image_type);
  compare_meta_char(m, B, "look_direction", a->look_direction, b->look_direction);
  compare_meta_int(m, B, "azimuth_look_count", a->azimuth_look_count, b->azimuth_look_count);
  compare_meta_int(m, B, "range_look_count", a->range_look_count, b->range_look_count);
  compare_meta_int(m, B, "deskewed", a->deskewed, b->deskewed);
  compare_meta_int(m, B, "original_line_count", a->original_line_count, b->original_line_count);
  compare_meta_int(m, B, "original_sample_count", a->original_sample_count,
                   b->original_sample_count);
  // The increments are doubles but are compared as whole numbers, so 1.0 and 1.9 both become 1 and
  // agree, while 1.9 and 2.0 are reported as 1 and 2.
  compare_meta_int(m, B, "line_increment", whole_part(a->line_increment),
                   whole_part(b->line_increment));
  compare_meta_int(m, B, "sample_increment", whole_part(a->sample_increment),
                   whole_part(b->sample_increment));
  // Binds the list and the block name, so that the calls below show only field, values and
  // tolerance. The tolerances are absolute, in the unit of the field, and have to be chosen for
  // its usual size.
  auto d = [&](const char *f, double x, double y, double tol) {
    compare_meta_double_with_tolerance(m, B, f, x, y, tol);
  };
  d("range_time_per_pixel", a->range_time_per_pixel, b->range_time_per_pixel, 2.5e-9);
  d("azimuth_time_per_pixel", a->azimuth_time_per_pixel, b->azimuth_time_per_pixel, 2.5e-9);
  d("slant_shift", a->slant_shift, b->slant_shift, 1.0);
  d("time_shift", a->time_shift, b->time_shift, 0.5);
  d("slant_range_first_pixel", a->slant_range_first_pixel, b->slant_range_first_pixel, 10.0);
  d("wavelength", a->wavelength, b->wavelength, 0.0025);
  d("prf", a->prf, b->prf, 0.5);
  d("earth_radius", a->earth_radius, b->earth_radius, 3.0);
  d("earth_radius_pp", a->earth_radius_pp, b->earth_radius_pp, 3.0);
  d("satellite_height", a->satellite_height, b->satellite_height, 3.0);
  // Indexed by coefficient and used for range and azimuth alike: the first may differ by 1.0, the
  // second by 0.005 and the third by 5e-7. A single tolerance for all three would be either too
  // strict for the first or blind to changes in the third.
  const double tol[3] = {1.0, 0.005, 5e-7};
  for (int i = 0; i < 3; i++) {
    // The buffer can be reused for the next name because a check formats the name into the message
    // at once and does not keep the pointer.
    char f[64];
    std::snprintf(f, sizeof f, "range_doppler_coefficients[%d]", i);
    d(f, a->range_doppler_coefficients[i], b->range_doppler_coefficients[i], tol[i]);
    std::snprintf(f, sizeof f, "azimuth_doppler_coefficients[%d]", i);
    d(f, a->azimuth_doppler_coefficients[i], b->azimuth_doppler_coefficients[i], tol[i]);
  }
  for (int i = 0; i < 6; i++) {
    char f[32];
    std::snprintf(f, sizeof f, "incid_a[%d]", i);
    // Both sides are narrowed to float first, so differences below single precision vanish before
    // the comparison. The optional check is used here, which means that a coefficient set in only
    // one file is reported, unlike the fields above.
    compare_meta_optional_double(m, "Sar", f, static_cast<float>(a->incid_a[i]),
                                 static_cast<float>(b->incid_a[i]), 0.0001);
  }
}

// The pointing direction is the one text compared without regard to case; the correction level has
// to match exactly. The cloud percentage has a wide tolerance: 10 and 25 agree, 10 and 26 are
// reported.
void compare_optical(std::string &m, const meta_optical *a, const meta_optical *b) {
  const char *B = "Optical";
  compare_meta_string_nocase(m, B, "pointing_direction", a->pointing_direction,
                             b->pointing_direction);
  compare_meta_string(m, B, "correction_level", a->correction_level, b->correction_level);
  compare_meta_double_with_tolerance(m, B, "off_nadir_angle", a->off_nadir_angle,
                                     b->off_nadir_angle, 0.25);
  compare_meta_double_with_tolerance(m, B, "cloud_percentage", a->cloud_percentage,
                                     b->cloud_percentage, 15.0);
  compare_meta_double_with_tolerance(m, B, "sun_azimuth_angle", a->sun_azimuth_angle,
                                     b->sun_azimuth_angle, 0.05);
  compare_meta_double_with_tolerance(m, B, "sun_elevation_angle", a->sun_elevation_angle,
                                     b->sun_elevation_angle, 0.05);
}

// The gains may differ by up to 10.0 in either direction, while the day value has to be equal.
void compare_thermal(std::string &m, const meta_thermal *a, const meta_thermal *b) {
  const char *B = "Thermal";
  compare_meta_double_with_tolerance(m, B, "band_gain", a->band_gain, b->band_gain, 10.0);
  compare_meta_double_with_tolerance(m, B, "band_gain_change", a->band_gain_change,
                                     b->band_gain_change, 10.0);
  compare_meta_int(m, B, "day", a->day, b->day);
}

void compare_transform(std::string &m, const meta_transform *a, const meta_transform *b) {
  compare_meta_int(m, "Transform", "parameter_count", a->parameter_count, b->parameter_count);
  // Coefficients are compared pairwise by index, which makes sense only for equal counts. If the
  // counts differ, the line above has reported it once, and comparing the coefficients too would
  // bury that message under others that follow from it.
  if (meta_is_valid_int(a->parameter_count) && meta_is_valid_int(b->parameter_count) &&
      a->parameter_count == b->parameter_count) {
    // Caps the index at 24 whatever count the files give. A count of zero or less leaves the loop
    // without a pass.
    const int count = std::min(a->parameter_count, 25);
    for (int i = 0; i < count; i++) {
      char label[64], field[32];
      // Tolerances for y by index: 0.0001 for 0, 1e-8 for 1, 1e-9 for 2, 1e-16 for 3, and 0.0001
      // again from 4 on. They are absolute, so a coefficient as small as 1e-12 at index 3 is still
      // checked to about four digits, where 0.0001 would accept any value near zero.
      const double phi_tol = i == 0   ? 0.0001
                             : i == 1 ? 1e-8
                             : i == 2 ? 1e-9
                             : i == 3 ? 1e-16
                                      : 0.0001;
      // The x coefficients have their own scale: 0 and 1 share 0.0001, index 2 has 1e-8 and index
      // 3 has 1e-15.
      const double lambda_tol = i <= 1 ? 0.0001 : i == 2 ? 1e-8 : i == 3 ? 1e-15 : 0.0001;
      // The label takes the place of the block name in the message and the field names the array
      // element, so a difference at index 2 appears as [Transform - Phi(2)] with y[2].
      std::snprintf(label, sizeof label, "Transform - Phi(%d)", i);
      std::snprintf(field, sizeof field, "y[%d]", i);
      compare_meta_double_with_tolerance(m, label, field, a->y[i], b->y[i], phi_tol);
      std::snprintf(label, sizeof label, "Transform - Lambda(%d)", i);
      std::snprintf(field, sizeof field, "x[%d]", i);
      compare_meta_double_with_tolerance(m, label, field, a->x[i], b->x[i], lambda_tol);
      std::snprintf(label, sizeof label, "Transform - i(%d)", i);
      std::snprintf(field, sizeof field, "s[%d]", i);
      compare_meta_double_with_tolerance(m, label, field, a->s[i], b->s[i], 0.0001);
      std::snprintf(label, sizeof label, "Transform - j(%d)", i);
      std::snprintf(field, sizeof field, "l[%d]", i);
      compare_meta_double_with_tolerance(m, label, field, a->l[i], b->l[i], 0.0001);
    }
  }
  // These ten coefficients do not depend on parameter_count and are compared even when the counts
  // differ. The optional check reports a coefficient that only one file has and stays silent where
  // both lack it.
  for (int i = 0; i < 10; i++) {
    char label[64], field[32];
    std::snprintf(label, sizeof label, "Transform - map_a(%d)", i);
    std::snprintf(field, sizeof field, "map2ls_a[%d]", i);
    compare_meta_optional_double(m, label, field, a->map2ls_a[i], b->map2ls_a[i], 0.0001);
  }
  for (int i = 0; i < 10; i++) {
    char label[64], field[32];
    std::snprintf(label, sizeof label, "Transform - map_b(%d)", i);
    std::snprintf(field, sizeof field, "map2ls_b[%d]", i);
    compare_meta_optional_double(m, label, field, a->map2ls_b[i], b->map2ls_b[i], 0.0001);
  }
}

// Tolerances follow the kind of field: 10.0 for the altitude and the two offsets, 0.0005 for the
// peg point values and 0.0001 for the scale factor.
void compare_airsar(std::string &m, const meta_airsar *a, const meta_airsar *b) {
  const char *B = "AirSAR";
  auto d = [&](const char *f, double x, double y, double tol) {
    compare_meta_double_with_tolerance(m, B, f, x, y, tol);
  };
  d("scale_factor", a->scale_factor, b->scale_factor, 0.0001);
  d("gps_altitude", a->gps_altitude, b->gps_altitude, 10.0);
  d("lat_peg_point", a->lat_peg_point, b->lat_peg_point, 0.0005);
  d("lon_peg_point", a->lon_peg_point, b->lon_peg_point, 0.0005);
  d("head_peg_point", a->head_peg_point, b->head_peg_point, 0.0005);
  d("along_track_offset", a->along_track_offset, b->along_track_offset, 10.0);
  d("cross_track_offset", a->cross_track_offset, b->cross_track_offset, 10.0);
}

// Tells whether the type number is one whose parameters may be compared: 0 to 7 and 15. For
// example, 7 and 15 pass, while 8, 14 and negative numbers do not.
bool valid_type(int t) {
  return (t >= 0 && t <= 7) || t == 15;
}

// Works in two stages: first the fields that all projections share, then the parameters of the one
// projection type both files use. The label is an argument of the helper here, because the second
// stage reports under a name of its own for each type.
void compare_projection(std::string &m, const meta_projection *a, const meta_projection *b) {
  const char *B = "Projection";
  auto d = [&](const char *label, const char *f, double x, double y, double tol) {
    compare_meta_double_with_tolerance(m, label, f, x, y, tol);
  };
  compare_meta_int(m, B, "type", a->type, b->type);
  d(B, "startX", a->startX, b->startX, 10.0);
  d(B, "startX", a->startX, b->startX, 0.001);
  d(B, "startY", a->startY, b->startY, 10.0);
  d(B, "startY", a->startY, b->startY, 0.001);
  compare_meta_string(m, B, "units", a->units, b->units);
  compare_meta_char(m, B, "hem", a->hem, b->hem);
  compare_meta_int(m, B, "spheroid", a->spheroid, b->spheroid);
  d(B, "re_major", a->re_major, b->re_major, 3.0);
  d(B, "re_minor", a->re_minor, b->re_minor, 3.0);
  compare_meta_int(m, B, "datum", a->datum, b->datum);
  d(B, "height", a->height, b->height, 1.0);

  // The members of param belong to a particular type, so they are read only if both files agree on
  // it. Different types have already been reported above, and comparing, say, UTM values with
  // polar stereographic ones would add meaningless messages. Past this line a->type stands for
  // both files.
  if (a->type != b->type || !valid_type(a->type))
    return;
  const param_t &p = a->param, &q = b->param;
  switch (a->type) {
  // Zones have to be equal, offsets and angles may differ by 0.0005, and the scale factor has the
  // tighter 0.0001. The cases below use the same tolerances for the same kinds of field.
  case UNIVERSAL_TRANSVERSE_MERCATOR: {
    const char *L = "Projection - UTM";
    compare_meta_int(m, L, "zone", p.utm.zone, q.utm.zone);
    d(L, "false_easting", p.utm.false_easting, q.utm.false_easting, 0.0005);
    d(L, "false_northing", p.utm.false_northing, q.utm.false_northing, 0.0005);
    d(L, "lat0", p.utm.lat0, q.utm.lat0, 0.0005);
    d(L, "lon0", p.utm.lon0, q.utm.lon0, 0.0005);
    d(L, "scale_factor", p.utm.scale_factor, q.utm.scale_factor, 0.0001);
    break;
  }
  case POLAR_STEREOGRAPHIC: {
    const char *L = "Projection - PS";
    d(L, "slat", p.ps.slat, q.ps.slat, 0.0005);
    d(L, "slon", p.ps.slon, q.ps.slon, 0.0005);
    // A flag for the pole, so it is compared exactly and not within a tolerance.
    compare_meta_int(m, L, "is_north_pole", p.ps.is_north_pole, q.ps.is_north_pole);
    d(L, "false_easting", p.ps.false_easting, q.ps.false_easting, 0.0005);
    d(L, "false_northing", p.ps.false_northing, q.ps.false_northing, 0.0005);
    break;
  }
  case ALBERS_EQUAL_AREA: {
    const char *L = "Projection - ALBERS";
    d(L, "std_parallel1", p.albers.std_parallel1, q.albers.std_parallel1, 0.0005);
    d(L, "std_parallel2", p.albers.std_parallel2, q.albers.std_parallel2, 0.0005);
    d(L, "center_meridian", p.albers.center_meridian, q.albers.center_meridian, 0.0005);
    d(L, "orig_latitude", p.albers.orig_latitude, q.albers.orig_latitude, 0.0005);
    d(L, "false_easting", p.albers.false_easting, q.albers.false_easting, 0.0005);
    d(L, "false_northing", p.albers.false_northing, q.albers.false_northing, 0.0005);
    break;
  }
  case LAMBERT_CONFORMAL_CONIC: {
    const char *L = "Projection - LAMCC";
    d(L, "plat1", p.lamcc.plat1, q.lamcc.plat1, 0.0005);
    d(L, "plat2", p.lamcc.plat2, q.lamcc.plat2, 0.0005);
    d(L, "lat0", p.lamcc.lat0, q.lamcc.lat0, 0.0005);
    d(L, "lon0", p.lamcc.lon0, q.lamcc.lon0, 0.0005);
    d(L, "false_easting", p.lamcc.false_easting, q.lamcc.false_easting, 0.0005);
    d(L, "false_northing", p.lamcc.false_northing, q.lamcc.false_northing, 0.0005);
    d(L, "scale_factor", p.lamcc.scale_factor, q.lamcc.scale_factor, 0.0001);
    break;
  }
  case LAMBERT_AZIMUTHAL_EQUAL_AREA: {
    const char *L = "Projection - LAMAZ";
    d(L, "center_lon", p.lamaz.center_lon, q.lamaz.center_lon, 0.0005);
    d(L, "center_lat", p.lamaz.center_lat, q.lamaz.center_lat, 0.0005);
    d(L, "false_easting", p.lamaz.false_easting, q.lamaz.false_easting, 0.0005);
    d(L, "false_northing", p.lamaz.false_northing, q.lamaz.false_northing, 0.0005);
    break;
  }
  case STATE_PLANE:
    compare_meta_int(m, "Projection - STATE_PLANE", "zone", p.state.zone, q.state.zone);
    break;
  case SCANSAR_PROJECTION: {
    const char *L = "Projection - ATCT (Scansar)";
    // The local radius gets 3.0, the tolerance that re_major and re_minor have above, while the
    // angles keep 0.0005.
    d(L, "rlocal", p.atct.rlocal, q.atct.rlocal, 3.0);
    d(L, "alpha1", p.atct.alpha1, q.atct.alpha1, 0.0005);
    d(L, "alpha2", p.atct.alpha2, q.atct.alpha2, 0.0005);
    d(L, "alpha3", p.atct.alpha3, q.atct.alpha3, 0.0005);
    break;
  }
  // A type that valid_type accepts but that has no case here ends with the shared fields compared.
  default:
    break;
  }
}

void compare_state_vectors(std::string &m, const meta_state_vectors *a,
                           const meta_state_vectors *b) {
  const char *B = "State Vector";
  compare_meta_int(m, B, "year", a->year, b->year);
  compare_meta_int(m, B, "julDay", a->julDay, b->julDay);
  compare_meta_double_with_tolerance(m, B, "second", a->second, b->second, 0.001);
  compare_meta_int(m, B, "vector_count", a->vector_count, b->vector_count);
  // With unequal counts the vectors cannot be paired, and the difference has been reported above.
  // Counts that are unset, zero or negative leave nothing to compare either.
  if (!meta_is_valid_int(a->vector_count) || !meta_is_valid_int(b->vector_count) ||
      a->vector_count != b->vector_count || a->vector_count <= 0)
    return;
  // The count field and the number in num are separate values, so the smallest of the three limits
  // the loop. With a vector_count of 28 in both files, but num 28 in one and 3 in the other, three
  // vectors are compared.
  const int n = std::min({a->vector_count, a->num, b->num});
  for (int i = 0; i < n; i++) {
    char label[64];
    std::snprintf(label, sizeof label, "State Vector - Vector #%d", i);
    // Vectors are paired by position and not by time. If one file starts a step later, the time
    // check reports that for each pair, along with any positions and velocities that differ as a
    // result.
    const state_loc &x = a->vecs[i], &y = b->vecs[i];
    compare_meta_double_with_tolerance(m, label, "time", x.time, y.time, 0.001);
    compare_meta_double_with_tolerance(m, label, "x", x.vec.pos.x, y.vec.pos.x, 0.005);
    compare_meta_double_with_tolerance(m, label, "y", x.vec.pos.y, y.vec.pos.y, 0.005);
    compare_meta_double_with_tolerance(m, label, "z", x.vec.pos.z, y.vec.pos.z, 0.005);
    compare_meta_double_with_tolerance(m, label, "vx", x.vec.vel.x, y.vec.vel.x, 0.005);
    compare_meta_double_with_tolerance(m, label, "vy", x.vec.vel.y, y.vec.vel.y, 0.005);
    compare_meta_double_with_tolerance(m, label, "vz", x.vec.vel.z, y.vec.vel.z, 0.005);
  }
}

// All corner coordinates share the tolerance of 0.0005, which is why the helper takes none. A
// latitude of 64.1 agrees with 64.1004 and is reported against 64.1006.
void compare_location(std::string &m, const meta_location *a, const meta_location *b) {
  const char *B = "Location";
  auto d = [&](const char *f, double x, double y) {
    compare_meta_double_with_tolerance(m, B, f, x, y, 0.0005);
  };
  d("lat_start_near_range", a->lat_start_near_range, b->lat_start_near_range);
  d("lon_start_near_range", a->lon_start_near_range, b->lon_start_near_range);
  d("lat_start_far_range", a->lat_start_far_range, b->lat_start_far_range);
  d("lon_start_far_range", a->lon_start_far_range, b->lon_start_far_range);
  d("lat_end_near_range", a->lat_end_near_range, b->lat_end_near_range);
  d("lon_end_near_range", a->lon_end_near_range, b->lon_end_near_range);
  d("lat_end_far_range", a->lat_end_far_range, b->lat_end_far_range);
  d("lon_end_far_range", a->lon_end_far_range, b->lon_end_far_range);
}

} // namespace

void compare_metadata(const char *outputFile, const char *file1, const char *file2,
                      const meta_parameters *meta1, const meta_parameters *meta2) {
  std::string m;
  // Runs one block from a clean state. Without the two resets, messages and the flag of an earlier
  // block would show up again under the next label. The check fills m by reference, so it must use
  // this string and not a copy.
  auto run = [&](const char *label, auto &&check) {
    m.clear();
    failed = false;
    check();
    if (failed)
      report_difference_errors(outputFile, file1, file2, m, label);
  };
  // The general block is compared without a test, so both files must have one. The other blocks
  // are compared only if both files carry them, because the compare functions dereference both
  // pointers.
  run("GENERAL", [&] { compare_general(m, meta1->general, meta2->general); });
  if (meta1->sar && meta2->sar)
    run("SAR", [&] { compare_sar(m, meta1->sar, meta2->sar); });
  if (meta1->optical && meta2->optical)
    run("OPTICAL", [&] { compare_optical(m, meta1->optical, meta2->optical); });
  if (meta1->thermal && meta2->thermal)
    run("THERMAL", [&] { compare_thermal(m, meta1->thermal, meta2->thermal); });
  if (meta1->transform && meta2->transform)
    run("TRANSFORM", [&] { compare_transform(m, meta1->transform, meta2->transform); });
  if (meta1->airsar && meta2->airsar)
    run("AIRSAR", [&] { compare_airsar(m, meta1->airsar, meta2->airsar); });
  if (meta1->projection && meta2->projection)
    run("PROJECTION", [&] { compare_projection(m, meta1->projection, meta2->projection); });
  if (meta1->state_vectors && meta2->state_vectors)
    run("STATE_VECTOR",
        [&] { compare_state_vectors(m, meta1->state_vectors, meta2->state_vectors); });
  if (meta1->location && meta2->location)
    run("LOCATION", [&] { compare_location(m, meta1->location, meta2->location); });
}

// Takes the baseline first and the new version second, and owns both structures from reading to
// freeing.
void diff_check_metadata(const char *outputFile, int is_not_a_geotiff, const char *metafile1,
                         const char *metafile2) {
  meta_parameters *meta1 = meta_read(metafile1);
  meta_parameters *meta2 = meta_read(metafile2);
  // Validation runs before the comparison, so its blocks come first in the appended report. It
  // gets the name of the new version only, since that is the file its messages are about, but both
  // structures.
  validate_metadata(outputFile, is_not_a_geotiff, metafile2, meta1, meta2);
  compare_metadata(outputFile, metafile1, metafile2, meta1, meta2);
  meta_free(meta1);
  meta_free(meta2);
}
