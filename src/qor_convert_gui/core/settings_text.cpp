// Texts of the settings record's choices, one table each.
#include "workbench_core.h"

#include <iterator>

namespace {

// Turns the numeric choices of a settings record into the fixed words and file extensions that
// stand for them. The public functions each hold a table whose position i is the text for value i,
// and pick guards the lookup: a negative index or one past the end yields the caller's fallback.
// With five data types, for example, 4 gives "power" and 5 falls back to "amplitude".
template <std::size_t N>
const char *pick(const char *const (&table)[N], int index, const char *otherwise) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : otherwise;
}

} // namespace

const char *settings_get_output_format_extension(const Settings *s) {
  if (!s->export_is_checked)
    return "img";
  // By OutputFormat: JPEG, PNG, PGM, TIFF, GeoTIFF, PolSARpro, internal, CEOS.
  static const char *const ext[] = {"jpg", "png", "pgm", "tif", "tif", "bin", "", "D"};
  return pick(ext, s->output_format, "jpg");
}

const char *settings_get_output_format_string(const Settings *s) {
  static const char *const names[] = {"jpeg",    "png",       "pgm", "tiff",
                                      "geotiff", "polsarpro", "",    "ceos"};
  return pick(names, s->output_format, "jpeg");
}

const char *settings_get_data_type_string(const Settings *s) {
  static const char *const names[] = {"sigma", "beta", "gamma", "amplitude", "power"};
  return pick(names, s->data_type, "amplitude");
}

const char *datum_string(int datum) {
  static const char *const names[] = {"WGS84",  "NAD27", "NAD83", "HUGHES",
                                      "ITRF97", "ED50",  "SAD69"};
  return pick(names, datum, "WGS84");
}

const char *spheroid_string(int spheroid) {
  // Position 0 is an empty text, the same as the fallback, so a caller cannot tell value 0 from
  // one out of range.
  static const char *const names[] = {"",        "WGS84",   "HUGHES",
                                      "GRS1967", "GRS1980", "INTERNATIONAL1924"};
  return pick(names, spheroid, "");
}

const char *resample_method_string(int resample_method) {
  static const char *const names[] = {"nearest_neighbor", "bilinear", "bicubic"};
  return pick(names, resample_method, "bilinear");
}
