// Vexcel Plain ".par" parameters to the metadata record.

#include <cmath>
#include <cstdio>
#include <string_view>

#include "qor_meta.h"
#include "translate_air_internal.h"

using namespace qor_translate;

namespace {

// Longest half-image span over which the state vectors are propagated; SAR
// scenes last seconds to minutes.
constexpr double kMaxPropagationSpan = 3600.0;

// Turns a null pointer into "", because building a std::string_view from a null char pointer is
// undefined behaviour.
const char *text_or_empty(const char *text) {
  return text ? text : "";
}

// A date and time of the form YYYYMMDDhhmmssttt; false when the text does
// not hold a usable date.
bool parse_vp_date(const char *text, calendar_date *date, clock_time *time) {
  std::string_view t = text_or_empty(text);
  // Fourteen characters reach down to whole seconds (YYYYMMDDhhmmss). The trailing ttt may be
  // absent, and whatever follows the fourteenth character is not checked here.
  if (t.size() < 14)
    return false;
  for (std::size_t i = 0; i < 14; ++i)
    if (t[i] < '0' || t[i] > '9')
      return false;
  // The outputs are written before the range check below, so after a false return the caller must
  // not use them.
  date_dssr2date(text, date, time);
  // Being all digits is not enough: "20051301000000" gets this far and is refused for month 13.
  // Seconds may run up to just under 61 so that a leap second passes.
  return date->year >= 1536 && date->month >= 1 && date->month <= 12 && date->day >= 1 &&
         date->day <= 31 && time->hour >= 0 && time->hour < 24 && time->minute >= 0 &&
         time->minute < 60 && time->second >= 0.0 && time->second < 61.0;
}

} // namespace

// Fills the record in stages: general fields, SAR fields, corner locations, then state vectors and
// the values derived from them. Problems with the state vectors never fail the call. Each early
// return prints a warning and hands back the record as filled so far, so callers must expect
// missing vectors, earth radius or satellite height. vp itself must not be null.
meta_parameters *vp2meta(vp_meta *vp) {
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  meta_general *g = meta->general;
  meta_sar *s = meta->sar;
  const double c = kSpeedOfLight;
  const vp_gli_product &gli = vp->GLIProduct;
  const vp_image_desc &desc = gli.image_desc;
  const vp_sensor &sensor = vp->sensor;
  // Only the first beam is read. With no beam this is null, and the mode, wavelength, PRF,
  // Doppler, chirp and polarization fields keep their initial values.
  const vp_beam *beam = sensor.nr_beams >= 1 && sensor.beams ? &sensor.beams[0] : nullptr;

  put_text(g->basename, desc.Title);
  put_text(g->sensor, sensor.instrument_name);
  put_text(g->sensor_name, sensor.sensor_name);
  if (beam)
    put_text(g->mode, beam->beam_name);
  put_text(g->processor, gli.processor_name);
  // Any other pixel size leaves data_type as raw_init set it.
  switch (desc.BytesPerPixel) {
  case 1:
    g->data_type = QOR_BYTE;
    break;
  case 2:
    g->data_type = INTEGER16;
    break;
  case 4:
    g->data_type = REAL32;
    break;
  default:
    break;
  }
  g->image_data_type = AMPLITUDE_IMAGE;
  g->radiometry = r_AMP;
  calendar_date date{};
  clock_time time{};
  if (parse_vp_date(gli.OrbitNr_Date, &date, &time))
    put_day_month_year(g, date.day, date.month, date.year);
  g->orbit = to_int_checked(gli.OrbitNr);
  // Comparing nine characters accepts padding or further text after the word. A null or any other
  // text, including lower case, counts as descending.
  g->orbit_direction =
      std::string_view(text_or_empty(vp->flight_path_direction)).substr(0, 9) == "ASCENDING" ? 'A'
                                                                                             : 'D';
  g->frame = META_UNSET_INT;
  g->band_count = sensor.nr_beams;
  put_text(g->bands, "AMP");
  g->line_count = desc.NrLines;
  g->sample_count = desc.NrPixels;
  g->start_line = g->start_sample = 0;
  g->x_pixel_size = desc.PixelSpacing;
  g->y_pixel_size = desc.LineSpacing;
  g->center_latitude = desc.coord.center_line_center_pixel[0];
  g->center_longitude = desc.coord.center_line_center_pixel[1];
  g->re_major = desc.coord.earth_model.major;
  g->re_minor = desc.coord.earth_model.minor;
  g->bit_error_rate = META_UNSET_DOUBLE;
  g->no_data = static_cast<float>(META_UNSET_DOUBLE);

  s->image_type = 'G';
  s->look_direction = sensor.clock_angle >= 0.0 ? 'R' : 'L';
  s->azimuth_look_count = gli.azimuth_looks;
  s->range_look_count = gli.range_looks;
  s->deskewed = to_int_checked(gli.skew_flag);
  s->original_line_count = g->line_count;
  s->original_sample_count = g->sample_count;
  s->line_increment = s->sample_increment = 1.0;
  // Two-way travel time across one pixel, hence the factor 2: a spacing of 12.5 m gives 25 / c,
  // about 8.34e-8 s.
  s->range_time_per_pixel = std::fabs(2.0 * desc.PixelSpacing / c);
  s->azimuth_time_per_pixel = gli.time_per_line;
  s->slant_range_first_pixel = gli.near_range;
  s->slant_shift = 0.0;
  // Needs the orbit direction, line count and line time assigned above. Descending gives 0; an
  // ascending image of 1000 lines at 0.002 s gives 2 s, its whole duration.
  s->time_shift =
      g->orbit_direction == 'D' ? 0.0 : std::fabs(s->azimuth_time_per_pixel * g->line_count);
  s->earth_radius_pp = META_UNSET_DOUBLE;
  put_text(s->satellite_binary_time, META_UNSET_STRING);
  put_text(s->satellite_clock_time, META_UNSET_STRING);
  if (beam) {
    s->wavelength = c / beam->carrier_freq;
    s->prf = beam->PRF;
    const vp_coefficients &dc = beam->doppler_centroid.doppler_centroid_coefficients;
    // Coefficients a00, a01 and a02: first index 0, second 0 to 2.
    for (int k = 0; k < 3; ++k) {
      // A coefficient the matrix does not hold becomes 0: with a second dimension of 2, a00 and
      // a01 are copied and a02 is zeroed. Row 0 sits at the start of the array, so k indexes it
      // directly.
      bool present = dc.a && dc.number_of_coefficients_first_dimension >= 1 &&
                     k < dc.number_of_coefficients_second_dimension;
      s->range_doppler_coefficients[k] = present ? dc.a[k] : 0.0;
    }
    s->chirp_rate = beam->chirp_rate;
    s->pulse_duration = beam->pulse_length;
    s->range_sampling_rate = beam->sampling_freq;
    if (beam->NrPolarizations >= 1 && beam->polarizations)
      put_text(s->polarization, beam->polarizations[0].polarization);
  }
  for (double &a : s->azimuth_doppler_coefficients)
    a = 0.0;
  s->azimuth_processing_bandwidth = gli.processor_bandwidth;
  s->multilook = 1;
  s->pitch = sensor.ephemeris.pitch;
  s->roll = sensor.ephemeris.roll;
  s->yaw = sensor.ephemeris.yaw;

  meta->location = meta_location_init();
  meta_location *l = meta->location;
  l->lat_start_near_range = desc.coord.first_line_first_pixel[0];
  l->lon_start_near_range = desc.coord.first_line_first_pixel[1];
  l->lat_start_far_range = desc.coord.first_line_last_pixel[0];
  l->lon_start_far_range = desc.coord.first_line_last_pixel[1];
  l->lat_end_near_range = desc.coord.last_line_first_pixel[0];
  l->lon_end_near_range = desc.coord.last_line_first_pixel[1];
  l->lat_end_far_range = desc.coord.last_line_last_pixel[0];
  l->lon_end_far_range = desc.coord.last_line_last_pixel[1];

  // State vectors, timed from the first image line.
  const vp_ephemeris &eph = sensor.ephemeris;
  const int n = eph.NrSV;
  calendar_date first_date{}, v0_date{};
  clock_time first_time{}, v0_time{};
  // Checked before state_vectors[0] is read below; the count and the array must both be there.
  if (n < 1 || !eph.state_vectors) {
    qorPrintWarning("Vexcel Plain parameters hold no state vectors: the orbit, earth radius "
                    "and satellite height are left unset.\n");
    return meta;
  }
  if (!parse_vp_date(gli.first_line, &first_date, &first_time) ||
      !parse_vp_date(eph.state_vectors[0].Date, &v0_date, &v0_time)) {
    qorPrintWarning("Vexcel Plain parameters: the time of the first line or of the first "
                    "state vector is not a date; the state vectors are left out.\n");
    return meta;
  }
  // Until it is attached to the record below, this block belongs to this function, so a return in
  // between has to free it.
  meta_state_vectors *sv = meta_state_vectors_init(n);
  // The block's reference instant is the first image line.
  ordinal_date od;
  // Year, day of year and second of day together name the instant that time 0 of every vector
  // refers to, so they must come from the same first-line date used for first_to_v0.
  date_ymd2jd(&first_date, &od);
  sv->year = od.year;
  sv->julDay = od.day_of_year;
  sv->second = date_hms2sec(&first_time);
  const double first_to_v0 = time_difference(&v0_date, &v0_time, &first_date, &first_time);
  for (int j = 0; j < n; ++j) {
    const vp_state_vector &v = eph.state_vectors[j];
    calendar_date dj{};
    clock_time tj{};
    double offset = 0.0;
    // Vector 0 was parsed before the loop and is its own reference, so its offset stays 0.
    if (j > 0) {
      if (!parse_vp_date(v.Date, &dj, &tj)) {
        // One undated vector discards the whole set, so the record never carries a partly filled
        // block.
        FREE(sv);
        qorPrintWarning("Vexcel Plain parameters: state vector %d has no date; the state "
                        "vectors are left out.\n",
                        j);
        return meta;
      }
      offset = date_difference(&v0_date, &v0_time, &dj, &tj);
    }
    // Shifts from vector 0's time scale to that of the first line: with first_to_v0 at -20 s, a
    // vector with offset 60 s gets time 40 s.
    sv->vecs[j].time = offset + first_to_v0;
    sv->vecs[j].vec.pos.x = v.x;
    sv->vecs[j].vec.pos.y = v.y;
    sv->vecs[j].vec.pos.z = v.z;
    sv->vecs[j].vec.vel.x = v.xv;
    sv->vecs[j].vec.vel.y = v.yv;
    sv->vecs[j].vec.vel.z = v.zv;
  }
  // Attached only once every vector is filled; the returns below therefore keep the vectors in the
  // record.
  meta->state_vectors = sv;
  // Half the image's duration; a missing line count or time per line (or one
  // far beyond any SAR scene) would turn the vectors into NaN or keep the
  // propagation running for ever, and an image without duration would give
  // vectors of one shared time, so the vectors are then kept as read.
  const double interval = g->line_count * s->azimuth_time_per_pixel * 0.5;
  // The limit applies to the half span, so images of up to 7200 s pass. The absolute value lets a
  // negative time per line through under the same limit.
  if (!meta_is_valid_int(g->line_count) || !std::isfinite(interval) || interval == 0.0 ||
      std::fabs(interval) > kMaxPropagationSpan) {
    qorPrintWarning("Vexcel Plain parameters: %d lines of %g seconds are not an image the "
                    "state vectors can be propagated over; they are kept as read and the "
                    "earth radius and satellite height are left unset.\n",
                    g->line_count, s->azimuth_time_per_pixel);
    return meta;
  }
  // Takes the full duration, hence twice the half span. Losing some vectors is acceptable; only an
  // empty set ends the work here. From here on the count may be lower than n.
  if (drop_implausible_state_vectors(meta->state_vectors, 2.0 * interval) > 0 &&
      meta->state_vectors->vector_count < 1) {
    qorPrintWarning("Vexcel Plain parameters hold no plausible state vector: the earth "
                    "radius and satellite height are left unset.\n");
    return meta;
  }
  // Three vectors half a duration apart cover the image: start, middle and end.
  propagate_state(meta, 3, interval);
  s->earth_radius = meta_get_earth_radius(meta, g->line_count / 2, g->sample_count / 2);
  s->satellite_height = meta_get_sat_height(meta, g->line_count / 2, g->sample_count / 2);
  return meta;
}
