// SMAP "Metadata" group attributes to the metadata record.

#include <cmath>
#include <cstdio>
#include <string>

#include "qor_meta.h"
#include "translate_air_internal.h"

using namespace qor_translate;

namespace {

// "%4d-%2d-%2d" and "%2d:%2d:%lfZ" into a date and time; false when either
// does not hold a usable instant.
bool parse_smap_instant(std::string_view date_text, std::string_view time_text, calendar_date *date,
                        clock_time *time) {
  // sscanf needs a terminated string, which a string_view does not promise, hence the copies.
  std::string d(date_text), t(time_text);
  if (std::sscanf(d.c_str(), "%4d-%2d-%2d", &date->year, &date->month, &date->day) != 3)
    return false;
  // The seconds are read locale-independently.
  int consumed = 0;
  // %n stores how many characters were read and is not counted in the result. It stays 0 when the
  // second colon is missing. For "12:34:56.7Z" it is 6, leaving "56.7Z" for the seconds.
  if (std::sscanf(t.c_str(), "%2d:%2d:%n", &time->hour, &time->minute, &consumed) != 2 ||
      consumed == 0)
    return false;
  std::string_view rest = std::string_view(t).substr(static_cast<std::size_t>(consumed));
  // A first digit is required, so an empty, signed or wordy seconds part is refused before
  // conversion.
  if (rest.empty() || rest[0] < '0' || rest[0] > '9')
    return false;
  time->second = text_to_double(rest);
  // The day is checked against 31 only, not the month's length; seconds up to just below 61 admit
  // a leap second.
  return date->year >= 1536 && date->month >= 1 && date->month <= 12 && date->day >= 1 &&
         date->day <= 31 && time->hour >= 0 && time->hour < 24 && time->minute >= 0 &&
         time->minute < 60 && time->second >= 0.0 && time->second < 61.0;
}

} // namespace

meta_parameters *smap2meta(smap_meta *smap) {
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  meta_general *g = meta->general;
  meta_sar *s = meta->sar;

  put_text(g->basename, field_text(smap->granule_name));
  put_text(g->sensor, field_text(smap->project_id));
  put_text(g->sensor_name, "L-band radar");
  put_text(g->mode, field_text(smap->short_name));
  g->data_type = REAL32;
  g->image_data_type = AMPLITUDE_IMAGE;
  g->radiometry = r_SIGMA_DB;

  // Mid-point of the acquisition, printed to the whole second. The instant
  // is rounded before it is split, so that the seconds never show as 60.
  calendar_date d1{}, d2{};
  clock_time t1{}, t2{};
  // Both ends must parse. When one fails, the half-filled values are dropped and no date is
  // written.
  if (parse_smap_instant(field_text(smap->range_beginning_date),
                         field_text(smap->range_beginning_time), &d1, &t1) &&
      parse_smap_instant(field_text(smap->range_ending_date), field_text(smap->range_ending_time),
                         &d2, &t2)) {
    calendar_date mid_date{};
    clock_time mid_time{};
    average_ymdTimes(&d1, &d2, &t1, &t2, &mid_date, &mid_time);
    ordinal_date od;
    date_ymd2jd(&mid_date, &od);
    // Rounding the second of the day first lets the carry reach minute, hour and day: 12:59:59.6
    // becomes 13:00:00.
    const double secs = std::round(date2sec(&od, &mid_time));
    sec2date(secs, &od, &mid_time);
    date_jd2ymd(&od, &mid_date);
    // The split can leave a tiny remainder in the seconds, so they are rounded once more for
    // printing.
    const double sec = std::round(mid_time.second);
    std::snprintf(g->acquisition_date, sizeof g->acquisition_date, "%02d-%s-%4d %02d:%02d:%02.0f",
                  mid_date.day, month_abbreviation(mid_date.month), mid_date.year, mid_time.hour,
                  mid_time.minute, sec >= 60.0 ? 59.0 : sec);
  } else {
    qorPrintWarning("SMAP metadata: the acquisition range is not a pair of dates and times; "
                    "the acquisition date is left unset.\n");
  }
  g->orbit = smap->start_orbit_number;
  // Any other text leaves the direction as raw_init set it.
  std::string_view direction = trimmed(field_text(smap->orbit_direction));
  if (equals_case(direction, "ASCENDING"))
    g->orbit_direction = 'A';
  else if (equals_case(direction, "DESCENDING"))
    g->orbit_direction = 'D';
  g->frame = -1;
  g->start_line = g->start_sample = 0;
  g->line_scaling = g->sample_scaling = 1.0;
  // The fraction is cut before scaling, so a spacing of 9.02 becomes 9000.
  g->x_pixel_size = g->y_pixel_size = std::trunc(static_cast<double>(smap->grid_spacing)) * 1000.0;
  // Equal axes make the earth a sphere in this record.
  g->re_major = g->re_minor = 6371228.0;

  // Marks the image as map-projected; the projection block itself is not created here.
  s->image_type = 'P';
  s->look_direction = 'R';
  s->deskewed = 1;
  s->line_increment = s->sample_increment = 1.0;
  // In metres, which corresponds to about 1.26 GHz.
  s->wavelength = 0.23793;
  put_text(s->polarization, "HH,HV,VV");
  s->multilook = 1;
  return meta;
}
