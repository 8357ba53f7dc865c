// Building blocks shared by the facility rules of CEOS SAR products.

#include "ceos_facility_internal.h"

#include "date_time.h"
#include "geolocate.h"
#include "sar_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ceos_rules {

namespace {
constexpr double kSpeedOfLight = 299792458.0;
constexpr double kUnsetDoppler = -9999999.999;
} // namespace

void ers_defaults(const ceos_description *ceos, meta_parameters *meta) {
  if (!starts(ceos->dssr.mission_id, "ERS"))
    return;
  set_text(meta->general->mode, "STD");
  meta->sar->azimuth_look_count = 5;
  meta->sar->range_look_count = 1;
  set_text(meta->sar->polarization, "VV");
  if (ceos->product == RAW)
    set_text(meta->general->bands, "VV");
}

// Takes up to four characters from index 18 of the scene text, stopping at a terminator. atoi
// gives 0 when they hold no number, so the frame is set in any case.
void frame_from_scene_des(const dataset_sum_rec &dssr, meta_parameters *meta) {
  const std::string digits(dssr.scene_des + 18, strnlen(dssr.scene_des + 18, 4));
  meta->general->frame = std::atoi(digits.c_str());
}

void blank_orbit_direction(meta_parameters *meta) {
  meta_general *g = meta->general;
  // Guesses a blank direction from the frame, so the frame must be set first. Both limits count as
  // descending: 1791 and 2745 give 'D', 891 gives 'A'. A direction already given is kept.
  if (g->orbit_direction == ' ')
    g->orbit_direction = (g->frame >= 1791 && g->frame <= 5391) ? 'D' : 'A';
}

double slant_from_rng_time(const dataset_sum_rec &dssr) {
  // rng_time is a two-way time in milliseconds, so the divisor 2000 covers both the unit and the
  // return path: 5.5 gives about 824429 m.
  return dssr.rng_time[0] * kSpeedOfLight / 2000.0;
}

double slant_from_rng_gate(const dataset_sum_rec &dssr) {
  // get_units supplies the factor for the unit in which rng_gate was recorded, judged against an
  // expected value of 0.0054. The half accounts for the two-way path: 0.0054 s is about 809440 m.
  return get_units(dssr.rng_gate, 0.0054) * dssr.rng_gate * kSpeedOfLight * 0.5;
}

// The line count and the time per line must be set before this call, as the shift for 'A' is their
// product: 24000 lines of 0.0006 s give 14.4 s. Any other direction changes nothing and returns
// false, which apply_time_shift_or_fail turns into an error.
bool apply_time_shift(meta_parameters *meta) {
  meta_sar *sar = meta->sar;
  switch (meta->general->orbit_direction) {
  case 'D':
    sar->time_shift = 0.0;
    return true;
  case 'A':
    sar->time_shift = std::fabs(sar->original_line_count * sar->azimuth_time_per_pixel);
    return true;
  default:
    return false;
  }
}

void apply_time_shift_or_fail(meta_parameters *meta) {
  if (!apply_time_shift(meta))
    qorPrintError("Invalid or missing orbit direction in metadata: orbit_direction = '%c'\n",
                  meta->general->orbit_direction);
}

double centre_earth_radius(const meta_parameters *meta) {
  return meta_get_earth_radius(meta, meta->general->line_count / 2,
                               meta->general->sample_count / 2);
}

double centre_sat_height(const meta_parameters *meta) {
  return meta_get_sat_height(meta, meta->general->line_count / 2, meta->general->sample_count / 2);
}

// Needs the state vectors and the image type to be set already, since both values are computed at
// the centre line and sample.
void centre_geometry(meta_parameters *meta) {
  meta->sar->earth_radius = centre_earth_radius(meta);
  meta->sar->satellite_height = centre_sat_height(meta);
}

// Gives the length of the position vector, that is a distance from the origin of the vectors'
// frame and not an altitude above ground. Without vectors the result is NaN.
double middle_vector_height(const meta_parameters *meta) {
  const meta_state_vectors *sv = meta->state_vectors;
  if (!sv || sv->vector_count < 1)
    return NAN;
  // The middle vector counted from 0; a block of one vector has only that.
  const int i = std::max(sv->vector_count / 2 - 1, 0);
  const vector &p = sv->vecs[i].vec.pos;
  return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

// Fills the start coordinates when neither a map projection record nor a transform supplies the
// georeferencing. One invalid coordinate is enough to recompute both.
void scene_start_from_geometry(meta_parameters *meta, bool has_mpdr) {
  meta_projection *p = meta->projection;
  if (has_mpdr || meta->transform || !p)
    return;
  if (!meta_is_valid_double(p->startX) || !meta_is_valid_double(p->startY))
    meta_sar_to_startXY(meta, &p->startX, &p->startY);
}

void corner_locations(const ceos_description *ceos, meta_parameters *meta) {
  if (ceos->product != RAW)
    ceos_init_location_block(meta);
}

void range_doppler_from_dssr(const dataset_sum_rec &dssr, meta_parameters *meta) {
  // A single coefficient within 0.001 of the unset marker leaves all the stored coefficients
  // unchanged.
  for (double c : dssr.crt_dopcen)
    if (std::fabs(c - kUnsetDoppler) < 0.001)
      return;
  double *d = meta->sar->range_doppler_coefficients;
  d[0] = dssr.crt_dopcen[0];
  // 599584916 is twice the speed of light in m/s, and the divisor of the quadratic term is its
  // square.
  d[1] = dssr.crt_dopcen[1] / 599584916.0;
  d[2] = dssr.crt_dopcen[2] / 3.5950207149472704e17;
}

// Gives the seconds of the clock time; the date is parsed but does not enter the result.
// dssr_seconds_dmy does the same for texts in the other date layout, whereas ppr_seconds counts
// the date too.
double dssr_seconds(const char *text) {
  calendar_date date{};
  clock_time time{};
  date_dssr2date(text, &date, &time);
  return date_hms2sec(&time);
}

double dssr_seconds_dmy(const char *text) {
  calendar_date date{};
  clock_time time{};
  date_dssr2time(text, &date, &time);
  return date_hms2sec(&time);
}

double ppr_seconds(const char *text) {
  ordinal_date date{};
  clock_time time{};
  date_ppr2date(text, &date, &time);
  return date2sec(&date, &time);
}

void scene_centre_check(meta_parameters *meta) {
  meta_location *l = meta_get_corner_coords(meta);
  meta_general *g = meta->general;
  const double lats[] = {l->lat_start_near_range, l->lat_start_far_range, l->lat_end_near_range,
                         l->lat_end_far_range};
  const double lons[] = {l->lon_start_near_range, l->lon_start_far_range, l->lon_end_near_range,
                         l->lon_end_far_range};
  const auto [lat_lo, lat_hi] = std::minmax_element(std::begin(lats), std::end(lats));
  const auto [lon_lo, lon_hi] = std::minmax_element(std::begin(lons), std::end(lons));
  // Compares the centre with the smallest box around the four corners; a centre exactly on its
  // edge is accepted. Outside it, the centre is recomputed from the middle line and sample at
  // height 0.
  if (g->center_latitude < *lat_lo || g->center_latitude > *lat_hi ||
      g->center_longitude < *lon_lo || g->center_longitude > *lon_hi) {
    qorPrintStatus("\nApproximate scene center latitude and longitude\n(%0.2f, %0.2f) appear "
                   "outside the bounds of the image\n...Recalculating from center line and "
                   "sample instead.\n\n",
                   g->center_latitude, g->center_longitude);
    double lat = NAN, lon = NAN;
    meta_get_latLon(meta, g->line_count / 2, g->sample_count / 2, 0.0, &lat, &lon);
    g->center_latitude = lat;
    g->center_longitude = lon;
  }
}

} // namespace ceos_rules
