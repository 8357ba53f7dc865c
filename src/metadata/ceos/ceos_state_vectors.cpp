// The orbit of a CEOS product as earth-fixed state vectors timed from the
// image start, from the platform position data record.

#include "qor_meta.h"

#include "date_time.h"
#include "orbit.h"

#include <cmath>
#include <cstring>

namespace {

double summary_seconds(const char *text, bool beijing) {
  calendar_date date{};
  clock_time time{};
  if (beijing)
    date_dssr2time(text, &date, &time);
  else
    date_dssr2date(text, &date, &time);
  ordinal_date jd{};
  date_ymd2jd(&date, &jd);
  return date2sec(&jd, &time);
}

void set_reference(meta_state_vectors *sv, double secs) {
  ordinal_date date{};
  clock_time time{};
  sec2date(secs, &date, &time);
  sv->year = date.year;
  sv->julDay = date.day_of_year;
  sv->second = date_hms2sec(&time);
}

bool earth_fixed_frame(const char *ref) {
  return std::strncmp(ref, "EARTH CENTERED ROT", 18) == 0 ||
         std::strncmp(ref, "Earth Centred Rot", 17) == 0 || std::strncmp(ref, "ECR", 3) == 0 ||
         std::strncmp(ref, "EARTH FIXED REFERENCE SYSTEM", 28) == 0;
}

double norm3(const double *v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Whether the vector that propagate_state starts from (the one nearest the
// block's reference time) lies on an orbit that stays 1000 km or more from
// the earth's centre; propagating anything else might not end. Warns when it
// does not.
bool propagatable(const meta_state_vectors *sv) {
  int nearest = -1;
  for (int i = 0; i < sv->vector_count; ++i)
    if (nearest < 0 || std::fabs(sv->vecs[i].time) < std::fabs(sv->vecs[nearest].time))
      nearest = i;
  if (nearest >= 0 && stateVector_on_orbit(&sv->vecs[nearest].vec, 1.0e6))
    return true;
  qorPrintWarning("The platform position record holds no satellite orbit; the state vectors "
                  "are kept as read.\n");
  return false;
}

} // namespace

double get_timeDelta(ceos_description *ceos, platform_pos_rec *ppdr, meta_parameters *meta) {
  ordinal_date jd{ppdr->year, ppdr->day_of_year};
  clock_time t{};
  date_sec2hms(ppdr->sec_of_day, &t);
  const double t_ppdr = date2sec(&jd, &t);
  const double t_centre = summary_seconds(ceos->dssr.inp_sctim, ceos->facility == BEIJING);
  double t0;
  if (ceos->processor == FOCUS && ceos->product == CCSD) {
    t0 = t_centre;
  } else if (ceos->dssr.az_time_first[0] != '\0' &&
             std::strspn(ceos->dssr.az_time_first, " ") != std::strlen(ceos->dssr.az_time_first)) {
    t0 = summary_seconds(ceos->dssr.az_time_first, true);
  } else {
    t0 = t_centre - std::fabs(meta->sar->azimuth_time_per_pixel) * ceos->dssr.sc_lin;
  }
  set_reference(meta->state_vectors, t0);
  return t_ppdr - t0;
}

double ppdr2gha(const platform_pos_rec *ppdr, double seconds) {
  return ppdr->hour_angle + seconds / 240.0;
}

meta_state_vectors *ceos_read_stVecs(const char *fileName, ceos_description *ceos,
                                     meta_parameters *meta) {
  platform_pos_rec ppdr{};
  get_ppdr(fileName, &ppdr);
  const int n = ppdr.num_points > 0 ? ppdr.num_points : 0;
  if (meta->state_vectors)
    FREE(meta->state_vectors);
  meta->state_vectors = meta_state_vectors_init(n);
  meta_state_vectors *sv = meta->state_vectors;

  bool inertial = !earth_fixed_frame(ppdr.ref_coord) && ppdr.hour_angle > -99;
  bool sp2_rotation = false;
  double offset = 0.0;
  if (ceos->facility == QOR && ceos->processor != LZP) {
    sv->year = ppdr.year;
    sv->julDay = ppdr.day_of_year;
    sv->second = ppdr.sec_of_day;
    if (ceos->processor == SP2 && ceos->version <= 2.5) {
      inertial = false;
      sp2_rotation = true;
    }
  } else {
    // Vector times count from the image start, and so does the block's
    // reference time (get_timeDelta sets it there), so that every vector's
    // absolute time is the reference plus its own time.
    offset = get_timeDelta(ceos, &ppdr, meta);
  }

  for (int i = 0; i < n; ++i) {
    const double *pv = ppdr.pos_vel[i];
    const double pu = get_units(norm3(pv), 7000000.0);
    const double vu = get_units(norm3(pv + 3), 7500.0);
    stateVector st{};
    st.pos.x = pv[0] * pu;
    st.pos.y = pv[1] * pu;
    st.pos.z = pv[2] * pu;
    st.vel.x = pv[3] * vu;
    st.vel.y = pv[4] * vu;
    st.vel.z = pv[5] * vu;
    if (inertial)
      gei2fixed(&st, ppdr.hour_angle + i * ppdr.interval / 240.0);
    else if (sp2_rotation)
      gei2fixed(&st, 0.0);
    sv->vecs[i].vec = st;
    sv->vecs[i].time = i * ppdr.interval + offset;
  }
  return sv;
}

void ceos_init_stVec(const char *fileName, ceos_description *ceos, meta_parameters *meta) {
  ceos_read_stVecs(fileName, ceos, meta);
  meta_state_vectors *sv = meta->state_vectors;
  if (ceos->processor == unknownProcessor || ceos->processor == PREC || sv->vector_count < 1)
    return;

  if (ceos->processor == ALOS_PROC) {
    int m = 0;
    for (int i = 1; i < sv->vector_count; ++i)
      if (std::fabs(sv->vecs[i].time) < std::fabs(sv->vecs[m].time))
        m = i;
    // Nine vectors around the image start for the precise interpolation;
    // a window that would leave the block keeps the vectors as read.
    if (m < 4 || m + 4 >= sv->vector_count) {
      qorPrintWarning("The platform position record has fewer than four state vectors on one "
                      "side of the image start;\nthe vectors are kept as read.\n");
      return;
    }
    // The copied times count from the image start, as does the reference.
    meta_state_vectors *nine = meta_state_vectors_init(9);
    nine->year = sv->year;
    nine->julDay = sv->julDay;
    nine->second = sv->second;
    for (int k = 0; k < 9; ++k)
      nine->vecs[k] = sv->vecs[m - 4 + k];
    FREE(sv);
    meta->state_vectors = nine;
    return;
  }

  platform_pos_rec ppdr{};
  get_ppdr(fileName, &ppdr);
  sv->vecs[0].time = get_timeDelta(ceos, &ppdr, meta);
  double d = std::fabs(meta->sar->azimuth_time_per_pixel) * (meta->sar->original_line_count / 2);
  if (std::isfinite(d) && d < 360.0 && propagatable(sv)) {
    int c = 3;
    while (std::fabs(d) > 15) {
      d /= 2;
      c = 2 * c - 1;
    }
    propagate_state(meta, c, d);
  }
}

void ceos_init_alos_stVec(const char *fileName, ceos_description *ceos, meta_parameters *meta) {
  ceos_read_stVecs(fileName, ceos, meta);
  platform_pos_rec ppdr{};
  get_ppdr(fileName, &ppdr);
  meta->state_vectors->vecs[0].time = get_timeDelta(ceos, &ppdr, meta);
  double d = std::fabs(meta->sar->azimuth_time_per_pixel) * (meta->sar->original_line_count / 2);
  if (std::isfinite(d) && d < 360.0 && meta->state_vectors->vector_count > 0 &&
      propagatable(meta->state_vectors)) {
    int c = 3;
    while (std::fabs(d) > 15) {
      d /= 2;
      c = 2 * c - 1;
    }
    propagate_state(meta, c, d);
  }
}
