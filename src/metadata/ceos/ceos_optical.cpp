// Metadata of ALOS AVNIR-2 and PRISM products from their CEOS leader: the
// scene header and the ALOS map projection record.

#include "ceos_facility_internal.h"

#include "date_time.h"
#include "geolocate.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

using namespace ceos_rules;

namespace {

// Skips leading blanks and cuts at the next one, so "  AB CD" gives "AB". A null or all-blank text
// gives an empty string. Only the space character separates words.
std::string first_word(const char *text) {
  std::string s(text ? text : "");
  const std::size_t start = s.find_first_not_of(' ');
  if (start == std::string::npos)
    return "";
  const std::size_t blank = s.find(' ', start);
  return blank == std::string::npos ? s : s.substr(0, blank);
}

// The value of `count` characters of a text from `from` on (0 when the text
// is shorter).
double field_value(const char *text, std::size_t from, std::size_t count) {
  const std::string s(text);
  // substr throws when the start lies past the end, so short texts leave here. A text that ends
  // inside the wanted span is still read as far as it goes.
  if (s.size() <= from)
    return 0.0;
  return std::atof(s.substr(from, count).c_str());
}

} // namespace

// Fills the general, optical and location blocks from the scene header, and the projection and
// transform blocks where the ALOS record could be read. meta->general must exist already. The mode
// is settled early because the scene centre, pixel sizes and correction level depend on it.
void ceos_init_optical(const char *fileName, meta_parameters *meta) {
  ceos_description *ceos = get_ceos_description_ext(fileName, REPORT_LEVEL_NONE, 0);
  const scene_header_rec &shr = ceos->shr;
  meta_general *g = meta->general;

  if (meta->optical)
    FREE(meta->optical);
  meta->optical = meta_optical_init();
  char *base = get_basename(fileName);
  set_text(g->basename, base);
  FREE(base);
  set_text(g->sensor, first_word(shr.mission_id));

  // A null ampr stands for "no map projection record" from here on, whether the sensor has none or
  // reading it failed. Every later use tests it.
  std::unique_ptr<alos_map_proj_rec> ampr;
  if (ceos->sensor == AVNIR || ceos->sensor == PRISM) {
    set_text(g->sensor_name, ceos->sensor == AVNIR ? "AVNIR" : "PRISM");
    set_text(g->processor, "JAXA");
    ampr = std::make_unique<alos_map_proj_rec>();
    if (get_ampr(fileName, ampr.get()) != 1)
      ampr.reset();
  }

  // The processing level starts at the second character of the product id. An empty id stays on
  // its terminator, so the pointer never passes the end of the text.
  const char *level = shr.product_id[0] ? shr.product_id + 1 : shr.product_id;
  for (const char *mode : {"1A", "1B1", "1B2R", "1B2G"})
    if (starts(level, mode)) {
      set_text(g->mode, mode);
      break;
    }
  // Read back from the block: if no code matched, the value g->mode held before decides the tests
  // below.
  const std::string mode = g->mode;
  if (mode == "1A" || mode == "1B1") {
    g->center_latitude = shr.sc_lat;
    g->center_longitude = shr.sc_lon;
  } else if (mode.rfind("1B2", 0) == 0) {
    g->center_latitude = shr.sc_lat2;
    g->center_longitude = shr.sc_lon2;
    if (mode == "1B2R") {
      if (meta->transform)
        FREE(meta->transform);
      meta->transform = meta_transform_init();
    }
  }

  const std::string product_id(shr.product_id);
  // With an id such as "x1B2GxU", index 4 is 'G' and index 6 the projection letter; the size test
  // covers both indexes. The null summary and map records steer ceos_init_proj to its optical
  // branch, which only reads the header, so the const_cast changes nothing.
  if (product_id.size() > 6 && product_id[4] == 'G' &&
      (product_id[6] == 'U' || product_id[6] == 'P') && ampr)
    ceos_init_proj(meta, nullptr, nullptr, const_cast<scene_header_rec *>(&shr), ampr.get());

  g->data_type = QOR_BYTE;
  g->image_data_type = AMPLITUDE_IMAGE;
  // A blank first character in sc_time selects the header's acquisition date; otherwise the
  // summary record's scene time is used if it has one.
  if (shr.sc_time[0] == ' ') {
    char stamp[16] = "";
    date_shr2date_stamp(shr.acq_date, stamp);
    set_text(g->acquisition_date, stamp);
  } else if (ceos->dssr.inp_sctim[0] != '\0') {
    calendar_date date{};
    clock_time time{};
    date_dssr2date(ceos->dssr.inp_sctim, &date, &time);
    char stamp[64];
    date_dssr2time_stamp(&date, &time, stamp);
    set_text(g->acquisition_date, stamp);
  } else {
    set_text(g->acquisition_date, META_UNSET_STRING);
  }

  g->orbit = shr.orbit;
  g->orbit_direction = shr.orbit_dir[0];
  g->frame = whole(field_value(shr.work_scene_id, 11, 16));
  g->band_count = shr.no_bands;
  g->bands[0] = '\0';
  g->line_count = shr.lines;
  g->sample_count = shr.samples;
  g->start_line = g->start_sample = 0;
  // Levels 1A and 1B1 take the image spacing, the 1B2 levels the map spacing. Without the record,
  // the pixel sizes and axes keep their earlier values.
  if (ampr) {
    if (mode == "1A" || mode == "1B1") {
      g->x_pixel_size = ampr->pixel_spacing;
      g->y_pixel_size = ampr->line_spacing;
    } else if (mode.rfind("1B2", 0) == 0) {
      g->x_pixel_size = ampr->map_pixel_spacing;
      g->y_pixel_size = ampr->map_line_spacing;
    }
    g->re_major = ampr->semi_major;
    g->re_minor = ampr->semi_minor;
  }
  g->bit_error_rate = NAN;
  g->missing_lines = META_UNSET_INT;
  g->no_data = ceos->product == LEVEL_1B2G ? 0.0f : NAN;

  meta_optical *o = meta->optical;
  o->off_nadir_angle = std::atof(shr.off_nadir_angle);
  if (ceos->sensor == PRISM) {
    // The size test guards index 7; an id too short for a view letter falls through to "Nadir".
    const char view = product_id.size() > 7 ? product_id[7] : '\0';
    set_text(o->pointing_direction, view == 'F' ? "Forward" : view == 'B' ? "Backward" : "Nadir");
  } else if (ceos->sensor == AVNIR) {
    set_text(o->pointing_direction, o->off_nadir_angle > 0 ? "Off-nadir" : "Nadir");
  }
  if (mode == "1A") {
    set_text(o->correction_level, "N");
  } else {
    const std::string proc(shr.proc_code);
    set_text(o->correction_level, proc.size() > 6 ? proc.substr(6, 3) : "");
  }
  o->sun_elevation_angle = field_value(shr.sun_angle, 6, 3);
  o->sun_azimuth_angle = field_value(shr.sun_angle, 11, 3);

  if (meta->location)
    FREE(meta->location);
  meta->location = meta_location_init();
  meta_location *l = meta->location;
  // Upper corners become the start of the scene and lower ones the end; left is near range and
  // right is far range.
  l->lat_start_near_range = shr.lat_ul;
  l->lon_start_near_range = shr.lon_ul;
  l->lat_start_far_range = shr.lat_ur;
  l->lon_start_far_range = shr.lon_ur;
  l->lat_end_near_range = shr.lat_ll;
  l->lon_end_near_range = shr.lon_ll;
  l->lat_end_far_range = shr.lat_lr;
  l->lon_end_far_range = shr.lon_lr;

  // Without the map projection record there are no spacings, axes or
  // coefficients: the projection and transform values stay unset.
  if (meta->projection && ampr) {
    meta_projection *p = meta->projection;
    p->perX = ampr->map_pixel_spacing;
    // Negative because northing falls as the line number grows: a spacing of 10 is stored as -10.
    p->perY = -ampr->map_line_spacing;
    set_text(p->units, "meters");
    p->hem = ampr->hemisphere != 0 ? 'S' : 'N';
    if (starts(ampr->ellipsoid, "GRS80"))
      p->spheroid = GRS1980_SPHEROID;
    p->re_major = ampr->semi_major;
    p->re_minor = ampr->semi_minor;
    if (starts(ampr->datum, "ITRF97"))
      p->datum = ITRF97_DATUM;
    p->height = 0.0;
    double z = 0.0;
    // The corner is in degrees and is converted to radians. The call takes the projection block
    // itself, so its type, axes and datum are filled in first.
    latlon_to_proj(p, 'R', shr.lat_ul * M_PI / 180.0, shr.lon_ul * M_PI / 180.0, 0.0, &p->startX,
                   &p->startY, &z);
  }
  if (meta->transform && ampr) {
    meta_transform *t = meta->transform;
    t->parameter_count = 10;
    // The 40 coefficients lie in four runs of ten, with y ahead of x: for i = 3 they are coef[3],
    // coef[13], coef[23] and coef[33].
    for (int i = 0; i < 10; ++i) {
      t->y[i] = ampr->coef[i];
      t->x[i] = ampr->coef[10 + i];
      t->s[i] = ampr->coef[20 + i];
      t->l[i] = ampr->coef[30 + i];
    }
  }
  // Released last because shr refers into this structure.
  FREE(ceos);
}
