#ifndef QOR_CEOS_FACILITY_INTERNAL_H
#define QOR_CEOS_FACILITY_INTERNAL_H

// Building blocks shared by the facility rules that complete a CEOS SAR
// record after its common part: ERS defaults, frames, orbit direction, slant
// range, time shift, centre geometry, scene start and corners.

#include "qor_meta.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace ceos_rules {

// The field begins with the whole of `text`.
inline bool starts(const char *field, const char *text) {
  return std::strncmp(field, text, std::strlen(text)) == 0;
}

// A number of a record truncated to an int; the unset marker when it is
// not a number or lies outside the range of int.
inline int whole(double value) {
  if (!(value > -2147483648.0 && value < 2147483648.0))
    return META_UNSET_INT;
  return static_cast<int>(value);
}

// The text cut to the field (up to its first NUL byte).
template <std::size_t N> void set_text(char (&field)[N], const std::string &value) {
  const std::size_t n = std::min(std::strlen(value.c_str()), N - 1);
  std::memcpy(field, value.c_str(), n);
  field[n] = '\0';
}

// A record read into a zeroed structure; null when the product has none,
// so that an absent optional record is never read as if present.
template <class Rec>
std::unique_ptr<Rec> read_optional(const char *fileName, int (*getter)(const char *, Rec *)) {
  auto rec = std::make_unique<Rec>();
  if (getter(fileName, rec.get()) != 1)
    return nullptr;
  return rec;
}

// mode "STD", looks 5 and 1, polarisation "VV" (and bands "VV" for raw
// data) when the mission is an ERS one.
void ers_defaults(const ceos_description *ceos, meta_parameters *meta);
// The frame from characters 18 to 21 of the scene designator.
void frame_from_scene_des(const dataset_sum_rec &dssr, meta_parameters *meta);
// A blank orbit direction from the frame: 'D' for frames 1791 to 5391.
void blank_orbit_direction(meta_parameters *meta);
// Slant range of the first pixel (m) from the two-way range time (ms) or
// from the range gate delay.
double slant_from_rng_time(const dataset_sum_rec &dssr);
double slant_from_rng_gate(const dataset_sum_rec &dssr);
// time_shift 0 for a descending pass, the scene duration for an ascending
// one; false (nothing changed) for any other letter.
bool apply_time_shift(meta_parameters *meta);
// The same, ending the process for a letter other than 'A' and 'D'.
void apply_time_shift_or_fail(meta_parameters *meta);
// Earth radius and satellite height at the image centre.
double centre_earth_radius(const meta_parameters *meta);
double centre_sat_height(const meta_parameters *meta);
void centre_geometry(meta_parameters *meta);
// Distance of the middle state vector from the earth's centre.
double middle_vector_height(const meta_parameters *meta);
// Scene start of a projection block from the SAR geometry, when the product
// has no map projection record and no transform block.
void scene_start_from_geometry(meta_parameters *meta, bool has_mpdr);
// Corner locations from the geometry, for every product but raw data.
void corner_locations(const ceos_description *ceos, meta_parameters *meta);
// Range Doppler polynomial (Hz, per pixel) from the data set summary, when
// none of its terms is the unset marker.
void range_doppler_from_dssr(const dataset_sum_rec &dssr, meta_parameters *meta);
// Seconds of day of a summary time text (YYYYMMDDhhmmssttt and
// DD-MON-YYYY forms) and seconds since 1900 of a processing parameter time.
double dssr_seconds(const char *text);
double dssr_seconds_dmy(const char *text);
double ppr_seconds(const char *text);
// The corners from the geometry; a scene centre outside them is recomputed
// from the centre pixel.
void scene_centre_check(meta_parameters *meta);

} // namespace ceos_rules

#endif // QOR_CEOS_FACILITY_INTERNAL_H
