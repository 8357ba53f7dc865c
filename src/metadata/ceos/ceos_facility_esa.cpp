// Facility rules of ESA, the German and Italian processing facilities,
// Beijing, JPL, DERA, West Freugh and Tromso.

#include "ceos_facility_internal.h"

#include "sar_geometry.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <strings.h>

using namespace ceos_rules;

namespace {

// Attitude angles of the record's first point; false without one.
bool first_attitude(const char *fileName, meta_sar *sar) {
  attitude_data_rec atdr{};
  if (get_atdr(fileName, &atdr) != 1)
    return false;
  // A record that was read but has no points leaves these NaN, because get_attitude_data then
  // writes nothing; the NaNs are stored and the result is still true. The points are freed once
  // the angles are copied out.
  double yaw = NAN, pitch = NAN, roll = NAN;
  get_attitude_data(&atdr, &yaw, &pitch, &roll);
  free_attitude_points(&atdr);
  sar->yaw = yaw;
  sar->pitch = pitch;
  sar->roll = roll;
  return true;
}

// The time per line from the scene centre and first-line times of the
// summary; unchanged when the original line count gives no half scene.
void azimuth_time_from_summary(const dataset_sum_rec &dssr, meta_parameters *meta) {
  // The centre time minus the first-line time spans half the scene, so it is divided by half the
  // lines. With 24000 lines and 7.2 s between the times, 7.2 / 12000 = 0.0006 s. A count of 0 or 1
  // gives a half of 0 and is skipped.
  const int half = meta->sar->original_line_count / 2;
  if (half > 0)
    meta->sar->azimuth_time_per_pixel =
        (dssr_seconds(dssr.inp_sctim) - dssr_seconds_dmy(dssr.az_time_first)) / half;
}

// The time per line from the first and last line times of the processing
// parameter record.
void azimuth_time_from_ppr(const processing_param_rec &ppr, meta_parameters *meta) {
  // times[2] and times[3] span the whole scene, so here the full line count is the divisor; a
  // count of 0 keeps the earlier value.
  const int lines = meta->sar->original_line_count;
  if (lines != 0)
    meta->sar->azimuth_time_per_pixel =
        (ppr_seconds(ppr.times[3]) - ppr_seconds(ppr.times[2])) / lines;
}

// The callers use this value as the constant Doppler term and set the linear and quadratic terms
// to 0.
double ppr_doppler(const processing_param_rec &ppr) {
  return ppr.doppler_sets[0][2];
}

void set_range_doppler(meta_parameters *meta, double c0, double c1, double c2) {
  double *d = meta->sar->range_doppler_coefficients;
  d[0] = c0;
  d[1] = c1;
  d[2] = c2;
}

// The slant range of the processing parameter record, or the one of its
// first beam's incidence angle when the record's value is below `minimum`
// (or exactly 0 for a minimum of 0).
double ppr_slant(const processing_param_rec &ppr, const meta_parameters *meta, double minimum) {
  const double slant = ppr.srgr[0].srgr_coef[0];
  // With a minimum of 1000 a recorded 850 is rejected and the range is computed; with a minimum of
  // 0 the same 850 is returned and just an exact 0 is replaced.
  const bool use_incid = minimum > 0 ? slant < minimum : slant == 0.0;
  if (!use_incid)
    return slant;
  // The incidence angle is recorded in degrees and converted to radians here. Earth radius and
  // satellite height must already be set in the metadata, so callers compute them before asking
  // for the range.
  return slant_from_incid(ppr.beams[0].incid_angle * M_PI / 180.0, meta->sar->earth_radius,
                          meta->sar->satellite_height);
}

// Shared by West Freugh and Tromso for ScanSAR products. It marks the image as map projected with
// four azimuth looks and one range look before ceos_init_scansar runs, then stores the caller's
// mode.
void scansar_block(const char *fileName, ceos_description *ceos, meta_parameters *meta,
                   const char *mode) {
  meta->sar->image_type = 'P';
  meta->sar->azimuth_look_count = 4;
  meta->sar->range_look_count = 1;
  ceos_init_scansar(fileName, meta, &ceos->dssr, nullptr, nullptr);
  set_text(meta->general->mode, mode);
}

// The rules of the German and Italian facilities.
void init_paf(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  const dataset_sum_rec &dssr = ceos->dssr;
  auto facdr = read_optional(fileName, get_esa_facdr);
  // These three calls depend on their order: the frame must be known before blank_orbit_direction
  // can derive a missing direction from it.
  ers_defaults(ceos, meta);
  frame_from_scene_des(dssr, meta);
  blank_orbit_direction(meta);
  // A negative rate is taken as not given and becomes NaN; without the facility record the earlier
  // value stays. ceos_init_sar_esa instead clamps the rate to 0 to 1 and uses 0 for a missing
  // record.
  if (facdr)
    meta->general->bit_error_rate = facdr->bit_error_rate < 0 ? NAN : facdr->bit_error_rate;
  ceos_init_stVec(fileName, ceos, meta);
  if (ceos->product == RAW || ceos->product == SLC)
    meta->sar->image_type = 'S';
  meta->sar->deskewed = 1;
  meta->sar->slant_range_first_pixel = slant_from_rng_time(dssr);
  meta->sar->slant_shift = 0.0;
  apply_time_shift(meta);
  // Keeps the earlier coefficients if the summary has the unset marker in one of them.
  range_doppler_from_dssr(dssr, meta);
  // Comes after the state vectors and the image type, which the centre geometry relies on; the
  // corners follow last and are skipped for RAW data.
  centre_geometry(meta);
  corner_locations(ceos, meta);
}

} // namespace

// Copies the angles of the first point. With no points the outputs are not touched, so callers
// should initialise them, as first_attitude does with NaN.
void get_attitude_data(attitude_data_rec *atdr, double *yaw, double *pitch, double *roll) {
  if (atdr->num_points < 1 || !atdr->points)
    return;
  *yaw = atdr->points->yaw;
  *pitch = atdr->points->pitch;
  *roll = atdr->points->roll;
}

void ceos_init_sar_dpaf(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  init_paf(ceos, fileName, meta);
}

void ceos_init_sar_ipaf(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  init_paf(ceos, fileName, meta);
}

void ceos_init_sar_esa(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  const dataset_sum_rec &dssr = ceos->dssr;
  auto facdr = read_optional(fileName, get_esa_facdr);
  ers_defaults(ceos, meta);
  frame_from_scene_des(dssr, meta);
  blank_orbit_direction(meta);
  // Here the rate always ends up between 0 and 1: a negative one becomes 0, and so does a missing
  // record.
  meta->general->bit_error_rate = facdr ? std::clamp(facdr->bit_error_rate, 0.0, 1.0) : 0.0;
  ceos_init_stVec(fileName, ceos, meta);
  if (ceos->product == RAW || ceos->product == SLC)
    meta->sar->image_type = 'S';
  else if (ceos->product == PRI)
    meta->sar->image_type = 'G';
  meta->sar->deskewed = 1;
  meta->sar->slant_range_first_pixel = slant_from_rng_time(dssr);
  // Has to precede the time shift, which multiplies this time per line by the line count.
  azimuth_time_from_summary(dssr, meta);
  // A blank direction was already resolved above, so the error concerns characters other than 'A',
  // 'D' and blank.
  apply_time_shift_or_fail(meta);
  centre_geometry(meta);
  // Both Doppler polynomials are set to zero for this facility, whatever the summary holds.
  set_range_doppler(meta, 0, 0, 0);
  for (double &c : meta->sar->azimuth_doppler_coefficients)
    c = 0.0;
  corner_locations(ceos, meta);
}

void ceos_init_sar_beijing(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  const dataset_sum_rec &dssr = ceos->dssr;
  auto facdr = read_optional(fileName, get_esa_facdr);
  ers_defaults(ceos, meta);
  frame_from_scene_des(dssr, meta);
  blank_orbit_direction(meta);
  if (facdr)
    meta->general->bit_error_rate = facdr->bit_error_rate;
  if (ceos->product == RAW || ceos->product == SLC)
    meta->sar->image_type = 'S';
  meta->sar->deskewed = 1;
  meta->sar->slant_range_first_pixel = slant_from_rng_time(dssr);
  meta->sar->slant_shift = 0.0;
  // The time per line is settled first because the shift for an ascending pass is computed from
  // it.
  get_azimuth_time(ceos, fileName, meta);
  apply_time_shift(meta);
  ceos_init_stVec(fileName, ceos, meta);
  centre_geometry(meta);
  corner_locations(ceos, meta);
}

void ceos_init_sar_jpl(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  const dataset_sum_rec &dssr = ceos->dssr;
  meta_general *g = meta->general;
  if (std::string(g->sensor) == "STS-68")
    set_text(g->sensor, "SIR-C");
  std::string sensor_id(dssr.sensor_id);
  // Removes the trailing blanks of the fixed-width field so that the comparison can be exact: for
  // "SIR-C  " the last other character is at 4 and the text is cut from 5. An all-blank field
  // gives npos, and npos + 1 wraps to 0, which empties the string.
  sensor_id.erase(sensor_id.find_last_not_of(' ') + 1);
  if (sensor_id == "SIR-C") {
    set_text(g->sensor, "SIR_C");
    set_text(g->mode, "STD");
    set_text(meta->sar->polarization, "VV");
  }
  const bool sir_c = std::string(g->sensor) == "SIR-C";
  if (sir_c)
    g->sample_count += 12;
  g->bit_error_rate = 0.0;
  if (sir_c && meta->sar->original_line_count != 0)
    meta->sar->azimuth_time_per_pixel = 15.0 / meta->sar->original_line_count;
  // Raw signal data lie in slant range; without an image type the centre
  // geometry below could not be computed.
  if (ceos->product == RAW)
    meta->sar->image_type = 'S';
  meta->sar->slant_range_first_pixel = slant_from_rng_gate(dssr);
  // The coefficients are taken over as recorded, without the scaling and the unset check of
  // range_doppler_from_dssr.
  set_range_doppler(meta, dssr.crt_dopcen[0], dssr.crt_dopcen[1], dssr.crt_dopcen[2]);
  // The centre geometry needs the orbit: the state vectors come first.
  ceos_init_stVec(fileName, ceos, meta);
  centre_geometry(meta);
  ceos_init_location_block(meta);
}

void ceos_init_sar_dera(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  const dataset_sum_rec &dssr = ceos->dssr;
  auto mpdr = read_optional(fileName, get_mpdr);
  auto ppr = read_optional(fileName, get_ppr);
  // Runs before apply_time_shift, which needs the time per line for an ascending pass.
  azimuth_time_from_summary(dssr, meta);
  if (ceos->product == PRI) {
    meta->sar->image_type = 'G';
    meta->sar->azimuth_look_count = 4;
    meta->sar->range_look_count = 1;
    set_text(meta->general->mode, "PRI");
  }
  // Without a processing parameter record the coefficients stay as they were, and so does the
  // first slant range further down.
  if (ppr)
    set_range_doppler(meta, ppr_doppler(*ppr), 0, 0);
  meta->sar->deskewed = 1;
  meta->sar->slant_shift = 0.0;
  apply_time_shift(meta);
  ceos_init_stVec(fileName, ceos, meta);
  // Radius and height are both set before ppr_slant, which needs them if the recorded range is 0.
  // The height comes from a state vector, not from centre_sat_height.
  meta->sar->earth_radius = centre_earth_radius(meta);
  meta->sar->satellite_height = middle_vector_height(meta);
  if (ppr)
    meta->sar->slant_range_first_pixel = ppr_slant(*ppr, meta, 0.0);
  // The map projection record serves here just to show that it exists; its content is not used.
  scene_start_from_geometry(meta, mpdr != nullptr);
  corner_locations(ceos, meta);
}

void ceos_init_sar_westfreugh(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  const dataset_sum_rec &dssr = ceos->dssr;
  auto mpdr = read_optional(fileName, get_mpdr);
  auto ppr = read_optional(fileName, get_ppr);
  if (ppr)
    azimuth_time_from_ppr(*ppr, meta);
  if (ceos->product == SCANSAR_SNB)
    scansar_block(fileName, ceos, meta, "SNB");
  if (ppr)
    set_range_doppler(meta, ppr_doppler(*ppr), 0, 0);
  meta->sar->deskewed = 1;
  meta->sar->slant_shift = 0.0;
  // Both the orbit direction and the line direction text must say descending for a shift of 0. In
  // every other case, an unknown direction included, the shift is the full scene duration, which
  // differs from apply_time_shift.
  if (meta->general->orbit_direction == 'D' && strncasecmp(dssr.time_dir_lin, "DEC", 3) == 0)
    meta->sar->time_shift = 0.0;
  else
    meta->sar->time_shift =
        std::fabs(meta->sar->original_line_count * meta->sar->azimuth_time_per_pixel);
  // The result is ignored: without an attitude record the angles keep their earlier values.
  first_attitude(fileName, meta->sar);
  ceos_init_stVec(fileName, ceos, meta);
  meta->sar->earth_radius = centre_earth_radius(meta);
  meta->sar->satellite_height = middle_vector_height(meta);
  // The minimum of 1000 also replaces small non-zero ranges, where the DERA and Tromso rules
  // replace just an exact 0.
  if (ppr)
    meta->sar->slant_range_first_pixel = ppr_slant(*ppr, meta, 1000.0);
  scene_start_from_geometry(meta, mpdr != nullptr);
  corner_locations(ceos, meta);
}

void ceos_init_sar_tromso(ceos_description *ceos, const char *fileName, meta_parameters *meta) {
  auto mpdr = read_optional(fileName, get_mpdr);
  auto ppr = read_optional(fileName, get_ppr);
  if (ppr)
    azimuth_time_from_ppr(*ppr, meta);
  // Products other than RAW and the two ScanSAR kinds keep the image type and look counts they
  // came with.
  if (ceos->product == RAW) {
    meta->general->image_data_type = RAW_IMAGE;
    meta->sar->image_type = 'S';
    meta->sar->azimuth_look_count = 1;
    meta->sar->range_look_count = 1;
  } else if (ceos->product == SNA) {
    scansar_block(fileName, ceos, meta, "SNA");
  } else if (ceos->product == SCANSAR_SNB) {
    scansar_block(fileName, ceos, meta, "SNB");
  }
  // The centre geometry needs the orbit: the state vectors come first.
  ceos_init_stVec(fileName, ceos, meta);
  meta->sar->deskewed = 1;
  // The record supplies the satellite height directly, while the Earth radius is computed at the
  // scene centre; both precede ppr_slant, which may need them. Without the record the Doppler
  // terms become 0 and radius, height and first range stay as they were.
  if (ppr) {
    set_range_doppler(meta, ppr_doppler(*ppr), 0, 0);
    meta->sar->earth_radius = centre_earth_radius(meta);
    meta->sar->satellite_height = ppr->sat_height;
    meta->sar->slant_range_first_pixel = ppr_slant(*ppr, meta, 0.0);
  } else {
    set_range_doppler(meta, 0, 0, 0);
  }
  meta->sar->slant_shift = 0.0;
  // Uses the time per line derived from the processing parameter record at the top, when there is
  // one.
  apply_time_shift(meta);
  first_attitude(fileName, meta->sar);
  scene_start_from_geometry(meta, mpdr != nullptr);
  corner_locations(ceos, meta);
}
