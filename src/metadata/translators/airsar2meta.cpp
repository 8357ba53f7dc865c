// AirSAR general, parameter and DEM headers to the metadata record.
//
// The parameter header gives the sampling rate and the chirp bandwidth in
// MHz and the pulse length in microseconds; the record holds Hz, seconds and
// the chirp rate in Hz/s, so they are converted here.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "qor_meta.h"
#include "translate_air_internal.h"

using namespace qor_translate;

meta_parameters *airsar2meta(airsar_header *header, airsar_param_header *params,
                             airsar_dem_header *dem) {
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  meta_general *g = meta->general;
  meta_sar *s = meta->sar;

  put_text(g->basename, field_text(params->site_name));
  put_text(g->sensor, "AIRSAR");
  put_text(g->sensor_name, "SAR");
  header->version[sizeof header->version - 1] = '\0';
  if (std::strlen(header->version) > 4)
    header->version[4] = '\0';
  if (header->version[0])
    put_text(g->processor, std::string("JPL version ") + header->version);
  else
    put_text(g->processor, META_UNSET_STRING);

  // Date text, then the time of day, counted in whole milliseconds so that
  // the seconds never show as 60.
  std::string date(field_text(params->acquisition_date));
  const double seconds = params->acquisition_seconds;
  if (std::isfinite(seconds) && seconds >= 0.0 && seconds < 86400.0) {
    long long ms = std::llround(seconds * 1000.0);
    if (ms >= 86400000LL)
      ms = 86399999LL;
    const int hour = static_cast<int>(ms / 3600000LL);
    const int minute = static_cast<int>(ms / 60000LL % 60);
    const double sec = static_cast<double>(ms % 60000LL) / 1000.0;
    std::snprintf(g->acquisition_date, sizeof g->acquisition_date, "%s %d:%d:%.3f", date.c_str(),
                  hour, minute, sec);
  } else {
    put_text(g->acquisition_date, date);
  }
  g->orbit = params->cct_id;
  g->band_count = 1;
  g->line_count = header->line_count;
  g->sample_count = header->sample_count;
  g->start_line = g->start_sample = 0;
  g->x_pixel_size = header->range_pixel_spacing;
  g->y_pixel_size = header->azimuth_pixel_spacing;
  g->center_latitude = params->center_lat;
  g->center_longitude = params->center_lon;
  g->re_major = 6378137.0;
  g->re_minor = 6356752.314;
  if (starts_with_case(field_text(params->cct_type), "CM")) {
    g->image_data_type = POLARIMETRIC_IMAGE;
    g->radiometry = r_SIGMA;
    g->band_count = 8;
    put_text(s->polarization, "QUAD-POL");
  }

  if (starts_with_case(field_text(header->range_projection), "GROUND"))
    s->image_type = 'G';
  if (params->deskew_flag == 1)
    s->deskewed = 1;
  else if (params->deskew_flag == 2)
    s->deskewed = 0;
  s->original_line_count = g->line_count;
  s->original_sample_count = g->sample_count;
  s->line_increment = s->sample_increment = 1.0;
  s->slant_range_first_pixel = params->near_slant_range;
  s->wavelength = params->wavelength;
  s->prf = params->prf;
  s->pulse_duration = params->pulse_length * 1.0e-6;      // us -> s
  s->range_sampling_rate = params->sampling_rate * 1.0e6; // MHz -> Hz
  // The chirp bandwidth is the range bandwidth the pulse sweeps: with the
  // pulse length it gives the chirp rate. The header gives no azimuth
  // processing bandwidth, which stays unset.
  s->chirp_rate = chirp_rate_of(params->chirp_bandwidth * 1.0e6, s->pulse_duration);

  meta->airsar = meta_airsar_init();
  meta_airsar *a = meta->airsar;
  a->scale_factor = 1.0;
  a->gps_altitude = params->gps_altitude;
  meta->location = meta_location_init();
  if (dem) {
    a->lat_peg_point = dem->lat_peg_point;
    a->lon_peg_point = dem->lon_peg_point;
    a->head_peg_point = dem->head_peg_point;
    a->along_track_offset = dem->along_track_offset;
    a->cross_track_offset = dem->cross_track_offset;
    a->elevation_increment = dem->elevation_increment;
    a->elevation_offset = dem->elevation_offset;
    meta_location *l = meta->location;
    l->lat_start_near_range = dem->corner1_lat;
    l->lon_start_near_range = dem->corner1_lon;
    l->lat_start_far_range = dem->corner2_lat;
    l->lon_start_far_range = dem->corner2_lon;
    l->lat_end_near_range = dem->corner4_lat;
    l->lon_end_near_range = dem->corner4_lon;
    l->lat_end_far_range = dem->corner3_lat;
    l->lon_end_far_range = dem->corner3_lon;
  } else {
    a->lat_peg_point = params->lat_peg_point;
    a->lon_peg_point = params->lon_peg_point;
    a->head_peg_point = params->head_peg_point;
    a->along_track_offset = params->along_track_offset;
    a->cross_track_offset = params->cross_track_offset;
  }
  return meta;
}
