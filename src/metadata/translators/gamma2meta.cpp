// GAMMA ISP image parameters and MSP processing parameters to the metadata
// record.

#include <cmath>
#include <cstdio>
#include <string_view>

#include "qor_meta.h"
#include "translate_air_internal.h"

using namespace qor_translate;

namespace {

// Longest time between the start and the centre of a scene over which the
// state vectors are propagated; SAR scenes last seconds to minutes.
constexpr double kMaxPropagationSpan = 3600.0;

data_type_t data_type_from_format(std::string_view format, data_type_t fallback) {
  if (equals_case(format, "FCOMPLEX"))
    return COMPLEX_REAL32;
  if (equals_case(format, "SCOMPLEX"))
    return COMPLEX_INTEGER16;
  if (equals_case(format, "FLOAT"))
    return REAL32;
  if (equals_case(format, "SHORT"))
    return INTEGER16;
  if (equals_case(format, "BYTE"))
    return QOR_BYTE;
  return fallback;
}

// Image data type by the start of the text, the last match of the list
// winning; "UNKNOWN" by the data type.
image_data_type_t image_data_type_from_text(std::string_view text, data_type_t data_type,
                                            image_data_type_t fallback, bool with_stacks) {
  if (text == "UNKNOWN") {
    bool complex = data_type >= COMPLEX_BYTE && data_type <= COMPLEX_REAL64;
    return complex ? COMPLEX_IMAGE : IMAGE;
  }
  struct name {
    const char *text;
    image_data_type_t value;
  };
  static const name names[] = {
      {"RAW_IMAGE", RAW_IMAGE},
      {"COMPLEX_IMAGE", COMPLEX_IMAGE},
      {"AMPLITUDE_IMAGE", AMPLITUDE_IMAGE},
      {"PHASE_IMAGE", PHASE_IMAGE},
      {"COHERENCE_IMAGE", COHERENCE_IMAGE},
      {"POLARIMETRIC_IMAGE", POLARIMETRIC_IMAGE},
      {"POLARIMETRIC_SEGMENTATION", POLARIMETRIC_SEGMENTATION},
      {"POLARIMETRIC_DECOMPOSITION", POLARIMETRIC_DECOMPOSITION},
      {"POLARIMETRIC_PARAMETER", POLARIMETRIC_PARAMETER},
      {"POLARIMETRIC_C2_MATRIX", POLARIMETRIC_C2_MATRIX},
      {"POLARIMETRIC_C3_MATRIX", POLARIMETRIC_C3_MATRIX},
      {"POLARIMETRIC_C4_MATRIX", POLARIMETRIC_C4_MATRIX},
      {"POLARIMETRIC_T3_MATRIX", POLARIMETRIC_T3_MATRIX},
      {"POLARIMETRIC_T4_MATRIX", POLARIMETRIC_T4_MATRIX},
      {"POLARIMETRIC_STOKES_MATRIX", POLARIMETRIC_STOKES_MATRIX},
      {"LUT_IMAGE", LUT_IMAGE},
      {"ELEVATION", ELEVATION},
      {"DEM", DEM},
      {"IMAGE", IMAGE},
      {"MASK", MASK},
      {"IMAGE_LAYER_STACK", IMAGE_LAYER_STACK},
      {"INSAR_STACK", INSAR_STACK},
  };
  image_data_type_t result = fallback;
  for (const auto &n : names) {
    if (!with_stacks && (n.value == IMAGE_LAYER_STACK || n.value == INSAR_STACK))
      continue;
    if (starts_with_case(text, n.text))
      result = n.value;
  }
  return result;
}

// The record keeps a quadratic Doppler; a large cubic term cannot be kept.
void check_cubic_doppler(double d3) {
  if (d3 > 0.0001)
    qorPrintError("GAMMA doppler polynomial has a large cubic term\n"
                  "(%f versus limit of 0.0001) and is not well modeled by a\n"
                  "quadratic.",
                  d3);
  if (d3 < -0.0001)
    qorPrintWarning("GAMMA doppler polynomial has a large negative cubic term\n"
                    "(%f versus limit of -0.0001) that the quadratic Doppler of the\n"
                    "metadata drops.\n",
                    d3);
}

void common_general(meta_general *g) {
  put_text(g->sensor_name, META_UNSET_STRING);
  put_text(g->mode, META_UNSET_STRING);
  g->orbit = META_UNSET_INT;
  g->frame = META_UNSET_INT;
  g->band_count = 1;
  g->start_line = g->start_sample = 0;
  g->bit_error_rate = META_UNSET_DOUBLE;
  g->no_data = static_cast<float>(META_UNSET_DOUBLE);
}

} // namespace

meta_parameters *gamma_isp2meta(gamma_isp *gamma) {
  check_cubic_doppler(gamma->doppler_polynomial[3]);

  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  meta_general *g = meta->general;
  meta_sar *s = meta->sar;
  const double c = kSpeedOfLight;

  put_text(g->basename, field_text(gamma->title));
  put_text(g->sensor, field_text(gamma->sensor));
  common_general(g);
  put_text(g->processor, "GAMMA ISP");
  g->data_type = data_type_from_format(field_text(gamma->image_format), g->data_type);
  g->image_data_type = image_data_type_from_text(field_text(gamma->image_data_type), g->data_type,
                                                 g->image_data_type, true);
  put_day_month_year(g, gamma->acquisition_day, gamma->acquisition_month, gamma->acquisition_year);
  // Parameter files give the heading from -180 to 180 degrees as well as
  // from 0 to 360: a heading of -165 is a descending pass.
  double heading = std::fmod(gamma->heading, 360.0);
  if (heading < 0.0)
    heading += 360.0;
  g->orbit_direction = heading > 90.0 && heading < 270.0 ? 'D' : 'A';
  put_text(g->bands, META_UNSET_STRING);
  g->line_count = gamma->azimuth_lines;
  g->sample_count = gamma->range_samples;
  g->x_pixel_size = gamma->range_pixel_spacing;
  g->y_pixel_size = gamma->azimuth_pixel_spacing;
  // The file's centre lies at the terrain height its processor assumed,
  // which is not always 0: "earth_radius_below_sensor" is the ellipsoid's
  // radius there plus that height (100 m in Sentinel-1 files, so their
  // centre lies some 120 m further from the track than the centre pixel on
  // the ellipsoid).
  g->center_latitude = gamma->center_latitude;
  g->center_longitude = gamma->center_longitude;
  g->re_major = gamma->earth_semi_major_axis;
  g->re_minor = gamma->earth_semi_minor_axis;

  std::string_view geometry = field_text(gamma->image_geometry);
  if (starts_with_case(geometry, "SLANT_RANGE"))
    s->image_type = 'S';
  else if (starts_with_case(geometry, std::string_view("GROUND_RANGE").substr(0, 11)))
    s->image_type = 'G';
  else
    s->image_type = '?';
  s->look_direction = gamma->azimuth_angle >= 0.0 ? 'R' : 'L';
  s->azimuth_look_count = gamma->azimuth_looks;
  s->range_look_count = gamma->range_looks;
  s->multilook = gamma->azimuth_looks > 1 || gamma->range_looks > 1 ? 1 : 0;
  s->deskewed = gamma->azimuth_deskew;
  s->original_line_count = g->line_count;
  s->original_sample_count = g->sample_count;
  s->line_increment = s->sample_increment = 1.0;
  s->range_time_per_pixel = std::fabs(2.0 * gamma->range_pixel_spacing / gamma->range_looks / c);
  s->azimuth_time_per_pixel = gamma->azimuth_line_time;
  s->slant_range_first_pixel = gamma->near_range_slc;
  s->slant_shift = s->time_shift = 0.0;
  s->wavelength = c / gamma->radar_frequency;
  s->prf = gamma->prf;
  s->earth_radius = s->earth_radius_pp = gamma->earth_radius_below_sensor;
  s->satellite_height = gamma->sar_to_earth_center;
  put_text(s->satellite_binary_time, META_UNSET_STRING);
  put_text(s->satellite_clock_time, META_UNSET_STRING);
  const double *d = gamma->doppler_polynomial;
  const double rps = gamma->range_pixel_spacing;
  s->range_doppler_coefficients[0] = d[0];
  // The polynomial is in slant range metres (Hz, Hz/m, Hz/m^2); the record's
  // coefficients are per range pixel, so each power of range takes one
  // factor of the pixel spacing.
  s->range_doppler_coefficients[1] = d[1] * rps;
  s->range_doppler_coefficients[2] = d[2] * (rps * rps);
  s->azimuth_doppler_coefficients[0] = d[0];
  s->azimuth_doppler_coefficients[1] = 0.0;
  s->azimuth_doppler_coefficients[2] = 0.0;
  s->azimuth_processing_bandwidth = gamma->azimuth_proc_bandwidth;
  // "chirp_bandwidth:" is the range bandwidth in Hz; the chirp rate is that
  // bandwidth over the pulse length (Hz/s), which the ISP parameters do not
  // give, so both stay unset rather than hold a bandwidth as a rate.
  s->chirp_rate = META_UNSET_DOUBLE;
  s->pulse_duration = META_UNSET_DOUBLE;
  s->range_sampling_rate = gamma->adc_sampling_rate;
  put_text(s->polarization, META_UNSET_STRING);

  meta->state_vectors = gamma->stVec;
  gamma->stVec = nullptr;
  if (!meta->state_vectors || meta->state_vectors->vector_count < 1) {
    qorPrintWarning("GAMMA parameters hold no state vectors: the orbit is not propagated "
                    "and the image corners are not located.\n");
    return meta;
  }
  // The reader dates its vectors from the file's "date:" (Gregorian years
  // to 9999); the orbit code counts seconds from that day.
  const meta_state_vectors *sv = meta->state_vectors;
  if (sv->year < 1536 || sv->year > 9999 || sv->julDay < 1 ||
      sv->julDay > date_getDaysInYear(sv->year))
    qorPrintError("GAMMA parameters date their state vectors day %d of the year %d, which is "
                  "no date.\n",
                  sv->julDay, sv->year);

  double interval = gamma->center_time - gamma->start_time;
  // No span (vectors of one shared time cannot be interpolated between) or
  // an implausible one: the vectors stay as given.
  if (!std::isfinite(interval) || interval == 0.0 || std::fabs(interval) > kMaxPropagationSpan) {
    qorPrintWarning("GAMMA scene centre lies %f seconds after its start: the state vectors "
                    "are kept as they are and the image corners are not located.\n",
                    interval);
    return meta;
  }
  // The propagation spans twice the time from the start to the centre.
  if (drop_implausible_state_vectors(meta->state_vectors, 2.0 * interval) > 0 &&
      meta->state_vectors->vector_count < 1) {
    qorPrintWarning("GAMMA parameters hold no plausible state vector: the orbit is not "
                    "propagated and the image corners are not located.\n");
    return meta;
  }
  int count = 3;
  while (std::fabs(interval) > 15.0) {
    interval /= 2.0;
    count = 2 * count - 1;
  }
  // The file's own vectors, interpolated at the record's times: they span
  // the scene, as GAMMA's own processing samples its orbit.
  interpolate_state(meta, count, interval);
  meta_get_corner_coords(meta);
  return meta;
}

double get_gamma_msp_earth_radius_below_sensor(const gamma_msp *gamma) {
  const double a = gamma->earth_semi_major_axis;
  const double b = gamma->earth_semi_minor_axis;
  const double phi = gamma->sensor_latitude * kDegToRad;
  const double cp = std::cos(phi), sp = std::sin(phi);
  return a * b / std::sqrt(b * b * cp * cp + a * a * sp * sp);
}

double get_gamma_msp_azimuth_time_per_pixel(const gamma_msp *gamma) {
  const double *p = gamma->sensor_position_vector;
  const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  const double re = get_gamma_msp_earth_radius_below_sensor(gamma);
  const double v = std::sqrt(9.81 * re * re / r);
  return gamma->azimuth_pixel_spacing / (v * re / r);
}

meta_parameters *gamma_msp2meta(gamma_msp *gamma) {
  check_cubic_doppler(gamma->doppler_polynomial[3]);

  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  meta_general *g = meta->general;
  meta_sar *s = meta->sar;
  const double c = kSpeedOfLight;

  put_text(g->basename, field_text(gamma->title));
  put_text(g->sensor, META_UNSET_STRING);
  common_general(g);
  put_text(g->processor, "GAMMA MSP");
  g->data_type = data_type_from_format(field_text(gamma->image_format), g->data_type);
  g->image_data_type = image_data_type_from_text(field_text(gamma->image_data_type), g->data_type,
                                                 g->image_data_type, false);
  put_day_month_year(g, gamma->acquisition_day, gamma->acquisition_month, gamma->acquisition_year);
  g->orbit_direction = gamma->track_angle < -90.0 ? 'D' : 'A';
  put_text(g->bands, field_text(gamma->channel));
  g->line_count = to_int_checked(std::round(gamma->azimuth_pixels));
  g->sample_count = gamma->range_pixels;
  g->x_pixel_size = gamma->range_pixel_spacing;
  g->y_pixel_size = gamma->azimuth_pixel_spacing;
  g->center_latitude = gamma->scene_center_latitude;
  g->center_longitude = gamma->scene_center_longitude;
  g->re_major = gamma->earth_semi_major_axis;
  g->re_minor = gamma->earth_semi_minor_axis;

  s->image_type = '?';
  s->look_direction = '?';
  s->azimuth_look_count = gamma->azimuth_looks;
  s->range_look_count = gamma->range_looks;
  s->multilook = 0;
  s->deskewed = gamma->azimuth_deskew;
  s->original_line_count = to_int_checked(
      static_cast<double>(gamma->offset_to_first_echo_to_process) + gamma->echoes_to_process);
  s->original_sample_count =
      to_int_checked(static_cast<double>(gamma->range_offset) + gamma->raw_range_samples);
  s->line_increment = s->sample_increment = 1.0;
  s->range_time_per_pixel = std::fabs(2.0 * gamma->range_pixel_spacing / c);
  s->azimuth_time_per_pixel = get_gamma_msp_azimuth_time_per_pixel(gamma);
  s->slant_range_first_pixel = gamma->near_range_slc;
  s->slant_shift = 0.0;
  s->time_shift = g->orbit_direction == 'D'
                      ? 0.0
                      : std::fabs(s->original_line_count * s->azimuth_time_per_pixel);
  s->wavelength = META_UNSET_DOUBLE;
  s->prf = gamma->pulse_repetition_frequency;
  s->earth_radius = s->earth_radius_pp = get_gamma_msp_earth_radius_below_sensor(gamma);
  const double *p = gamma->sensor_position_vector;
  s->satellite_height = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  put_text(s->satellite_binary_time, META_UNSET_STRING);
  put_text(s->satellite_clock_time, META_UNSET_STRING);
  for (int i = 0; i < 3; ++i) {
    s->range_doppler_coefficients[i] = gamma->doppler_polynomial[i];
    s->azimuth_doppler_coefficients[i] = 0.0;
  }
  s->azimuth_processing_bandwidth = META_UNSET_DOUBLE;
  s->chirp_rate = META_UNSET_DOUBLE;
  s->pulse_duration = META_UNSET_DOUBLE;
  s->range_sampling_rate = META_UNSET_DOUBLE;
  put_text(s->polarization, META_UNSET_STRING);

  meta->state_vectors = gamma->stVec;
  gamma->stVec = nullptr;

  meta->location = meta_location_init();
  meta_location *l = meta->location;
  const double *sn, *sf, *en, *ef;
  if (g->orbit_direction == 'D') {
    sn = gamma->map_coordinate_2, sf = gamma->map_coordinate_1;
    en = gamma->map_coordinate_4, ef = gamma->map_coordinate_3;
  } else {
    sn = gamma->map_coordinate_3, sf = gamma->map_coordinate_4;
    en = gamma->map_coordinate_1, ef = gamma->map_coordinate_2;
  }
  l->lat_start_near_range = sn[0], l->lon_start_near_range = sn[1];
  l->lat_start_far_range = sf[0], l->lon_start_far_range = sf[1];
  l->lat_end_near_range = en[0], l->lon_end_near_range = en[1];
  l->lat_end_far_range = ef[0], l->lon_end_far_range = ef[1];
  return meta;
}
