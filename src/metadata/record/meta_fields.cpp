// Block and field mapping of the native metadata text: which part of the
// record a block refers to, and which field each key of a block fills.

#include "meta_parse_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>
#include <string_view>

// Turns the blocks and key/value pairs of a metadata text into fields of the record in
// global_meta. meta_mapping_start must run first; then select_current_block is called for an
// opened block, makes or finds the part of the record it means, and pushes that target with a list
// index on the block stack. fill_structure_field looks at the top of the stack and hands the key
// to the fill function of that target. meta_mapping_finish replaces stated list counts by the
// counts met. The counters and capacities here are process-wide, so one text must be finished
// before another is started.
int vector_count = 0;
// Statistics blocks met so far. It doubles as the index of the next "band_stats" entry, while a
// repeated "stats" block does not raise it.
int stats_block_count = 0;
// Number of "estimate" blocks met, which is also the index of the next one in the TSX Doppler
// list.
int doppler_count = 0;
// 1 after an image_type of "P". Together with map_projection_type it decides whether bad
// projection names are reported.
int sar_projected = 0;
int map_projection_type = 0;
// Slots really allocated in the state-vector list. The block's own vector_count can't serve for
// this, since the text may set it to any number.
int state_vector_capacity = 0;
// Slots allocated in the statistics list, kept apart from the band_count stated by the text for
// the same reason.
int stats_band_capacity = 0;

namespace {

using std::string_view;

// Largest counts accepted for lists the file sizes (their entries follow in
// the file, one line each).
constexpr int max_doppler_estimates = 1 << 20;
// A degree d needs d + 1 coefficients, so the largest array has one entry more than this.
constexpr int max_polynomial_degree = 1 << 16;
constexpr int max_colormap_entries = 1 << 24;
// Limits the stated count and also the index used for the phi, lambda, i and j arrays.
constexpr int max_transform_parameters = 25;
// Bounds both the accepted "table_entries" and the index into the table, so the two checks must
// use the same constant.
constexpr int max_rsat_lut_entries = 1024;
constexpr int max_r2_gain_entries = 8192;
constexpr int max_field_text = 24; // "mode" and "receiving_station"

// ---- value conversion -------------------------------------------------------

// The floor of the number plus one half, or the unset marker for values
// that no int holds.
int round_to_int(double x) {
  // Halves go up: 2.5 gives 3, -2.5 gives -2 and 2.4 gives 2.
  const double r = std::floor(x + 0.5);
  // Written as a negated range test so that NaN, which fails both comparisons, also ends in the
  // unset marker. Converting such a value to int would be undefined.
  if (!(r >= std::numeric_limits<int>::min() && r <= std::numeric_limits<int>::max()))
    return META_UNSET_INT;
  return static_cast<int>(r);
}

// The key is a string_view, which need not end in a NUL, so its length is passed with it.
void bad_value(string_view key, const meta_field_value *v) {
  warning_message("Bad value: %.*s = '%s'.\n", static_cast<int>(key.size()), key.data(), v->text);
}

// Copies at most size - 1 characters and terminates the field. The size must be at least 1, since
// size - 1 would otherwise wrap to a huge number.
void set_text(char *field, size_t size, const meta_field_value *v) {
  const size_t n = strnlen(v->text, size - 1);
  std::memcpy(field, v->text, n);
  field[n] = '\0';
}

template <size_t N> void set_text(char (&field)[N], const meta_field_value *v) {
  set_text(field, N, v);
}

// A value that is no number is reported and the field keeps what it held before.
void set_int(int &field, string_view key, const meta_field_value *v) {
  if (v->is_number)
    field = round_to_int(v->number);
  else
    bad_value(key, v);
}

void set_double(double &field, string_view key, const meta_field_value *v) {
  if (v->is_number)
    field = v->number;
  else
    bad_value(key, v);
}

// A key of the form prefix, a decimal index, close (for example "noise(12)"
// or "idx(007)"); the index must be 0 or more.
bool indexed_key(string_view key, string_view prefix, char close, int &index) {
  // The shortest match is the prefix, one digit and the closing character, hence the + 2. This
  // also keeps the subtraction below from wrapping.
  if (key.size() < prefix.size() + 2 || key.substr(0, prefix.size()) != prefix ||
      key.back() != close)
    return false;
  // For "noise(12)" with the prefix "noise(", the length is 9 - 6 - 1 = 2 and the digits are "12".
  const string_view digits = key.substr(prefix.size(), key.size() - prefix.size() - 1);
  long value = 0;
  // Signs, blanks and points are refused, so "idx(-1)" is no match, while leading zeros are
  // harmless.
  for (char c : digits) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int>::max())
      return false;
  }
  // Written on a full match alone; after a false result the caller's index is unchanged.
  index = static_cast<int>(value);
  return true;
}

// Reads up to `count` whitespace-separated numbers of a text into out;
// returns how many were read (stops at the first that is not a number).
int read_numbers(const char *text, double *out, int count) {
  // "1.5 2 x" with a count of 3 returns 2 and leaves out[2] unset, so callers must look at the
  // result before using an entry.
  int got = 0;
  const char *p = text;
  while (got < count) {
    char *end = nullptr;
    const double value = qor_strtod(p, &end);
    // No progress means that the text has ended or the next word is not a number.
    if (end == p)
      break;
    out[got++] = value;
    p = end;
  }
  return got;
}

// A list count from the file: accepted when 0..limit. The unset marker is
// kept without a message; anything else is reported and refused.
bool accept_count(string_view key, const meta_field_value *v, int limit, int &count) {
  // On a false result count is left alone, so callers can return without touching the list they
  // already have.
  if (!v->is_number) {
    bad_value(key, v);
    return false;
  }
  // The rounded value stays a double until the range is checked, so a huge number is compared and
  // not cast.
  const double rounded = std::floor(v->number + 0.5);
  if (rounded == META_UNSET_INT)
    return false;
  // The negated test refuses NaN as well as negative and too large counts.
  if (!(rounded >= 0 && rounded <= limit)) {
    warning_message("Bad value: %.*s = '%s' (at most %d).\n", static_cast<int>(key.size()),
                    key.data(), v->text, limit);
    return false;
  }
  count = static_cast<int>(rounded);
  return true;
}

// ---- keyword tables -----------------------------------------------------------

template <class T> struct keyword {
  // One row of a table that pairs a word of the text format with its enumerator.
  const char *text;
  T value;
};

// Compares the whole text, case included. On a miss it leaves out untouched, so each caller
// chooses its own fallback.
template <class T, size_t N> bool lookup(const keyword<T> (&table)[N], const char *text, T &out) {
  for (const auto &k : table)
    if (std::strcmp(k.text, text) == 0) {
      out = k.value;
      return true;
    }
  return false;
}

// Words accepted for "data_type". Rows may stand in any order, because each carries its
// enumerator; a word missing here is reported and stored as unset.
const keyword<data_type_t> data_type_names[] = {
    {"BYTE", QOR_BYTE},
    {"INTEGER16", INTEGER16},
    {"INTEGER32", INTEGER32},
    {"REAL32", REAL32},
    {"REAL64", REAL64},
    {"COMPLEX_BYTE", COMPLEX_BYTE},
    {"COMPLEX_INTEGER16", COMPLEX_INTEGER16},
    {"COMPLEX_INTEGER32", COMPLEX_INTEGER32},
    {"COMPLEX_REAL32", COMPLEX_REAL32},
    {"COMPLEX_REAL64", COMPLEX_REAL64},
};

const keyword<image_data_type_t> image_data_type_names[] = {
    {"RAW_IMAGE", RAW_IMAGE},
    {"COMPLEX_IMAGE", COMPLEX_IMAGE},
    {"AMPLITUDE_IMAGE", AMPLITUDE_IMAGE},
    {"PHASE_IMAGE", PHASE_IMAGE},
    {"POWER_IMAGE", POWER_IMAGE},
    {"SIGMA_IMAGE", SIGMA_IMAGE},
    {"GAMMA_IMAGE", GAMMA_IMAGE},
    {"BETA_IMAGE", BETA_IMAGE},
    {"INTERFEROGRAM", INTERFEROGRAM},
    {"UNWRAPPED_PHASE", UNWRAPPED_PHASE},
    {"COHERENCE_IMAGE", COHERENCE_IMAGE},
    {"INSAR_STACK", INSAR_STACK},
    {"GEOREFERENCED_IMAGE", GEOREFERENCED_IMAGE},
    {"GEOCODED_IMAGE", GEOCODED_IMAGE},
    {"POLARIMETRIC_IMAGE", POLARIMETRIC_IMAGE},
    {"POLARIMETRIC_SEGMENTATION", POLARIMETRIC_SEGMENTATION},
    {"POLARIMETRIC_DECOMPOSITION", POLARIMETRIC_DECOMPOSITION},
    {"POLARIMETRIC_PARAMETER", POLARIMETRIC_PARAMETER},
    {"POLARIMETRIC_C2_MATRIX", POLARIMETRIC_C2_MATRIX},
    {"POLARIMETRIC_C3_MATRIX", POLARIMETRIC_C3_MATRIX},
    {"POLARIMETRIC_C4_MATRIX", POLARIMETRIC_C4_MATRIX},
    {"POLARIMETRIC_T3_MATRIX", POLARIMETRIC_T3_MATRIX},
    {"POLARIMETRIC_T4_MATRIX", POLARIMETRIC_T4_MATRIX},
    {"POLARIMETRIC_S2_MATRIX", POLARIMETRIC_S2_MATRIX},
    {"POLARIMETRIC_STOKES_MATRIX", POLARIMETRIC_STOKES_MATRIX},
    {"LUT_IMAGE", LUT_IMAGE},
    {"ELEVATION", ELEVATION},
    {"DEM", DEM},
    // The writer names these two as well, so that they survive a round trip.
    {"INCIDENCE_ANGLE", INCIDENCE_ANGLE},
    {"LAYOVER_MASK", LAYOVER_MASK},
    {"IMAGE", IMAGE},
    {"BROWSE_IMAGE", BROWSE_IMAGE},
    {"SIMULATED_IMAGE", SIMULATED_IMAGE},
    {"MASK", MASK},
    {"IMAGE_LAYER_STACK", IMAGE_LAYER_STACK},
    {"RGB_STACK", RGB_STACK},
    {"MOSAIC", MOSAIC},
};

// A word not listed here turns into r_AMP in fill_general, in many cases without a message, so a
// new radiometry must be added to this table.
const keyword<radiometry_t> radiometry_names[] = {
    {"AMPLITUDE", r_AMP},     {"SIGMA", r_SIGMA},     {"BETA", r_BETA},         {"GAMMA", r_GAMMA},
    {"SIGMA_DB", r_SIGMA_DB}, {"BETA_DB", r_BETA_DB}, {"GAMMA_DB", r_GAMMA_DB}, {"POWER", r_POWER},
};

// Holds more names than is_map_projection accepts: ScanSAR, geographic, sinusoidal and EASE grid
// types are valid but do not count as map projections there.
const keyword<projection_type_t> projection_names[] = {
    {"UNIVERSAL_TRANSVERSE_MERCATOR", UNIVERSAL_TRANSVERSE_MERCATOR},
    {"POLAR_STEREOGRAPHIC", POLAR_STEREOGRAPHIC},
    {"ALBERS_EQUAL_AREA", ALBERS_EQUAL_AREA},
    {"LAMBERT_CONFORMAL_CONIC", LAMBERT_CONFORMAL_CONIC},
    {"LAMBERT_AZIMUTHAL_EQUAL_AREA", LAMBERT_AZIMUTHAL_EQUAL_AREA},
    {"STATE_PLANE", STATE_PLANE},
    {"SCANSAR_PROJECTION", SCANSAR_PROJECTION},
    {"LAT_LONG_PSEUDO_PROJECTION", LAT_LONG_PSEUDO_PROJECTION},
    {"MERCATOR", MERCATOR},
    {"EQUI_RECTANGULAR", EQUI_RECTANGULAR},
    {"EQUIDISTANT", EQUIDISTANT},
    {"SINUSOIDAL", SINUSOIDAL},
    {"EASE_GRID_NORTH", EASE_GRID_NORTH},
    {"EASE_GRID_SOUTH", EASE_GRID_SOUTH},
    {"EASE_GRID_GLOBAL", EASE_GRID_GLOBAL},
};

// The words are mostly shorter than the enumerators, as with "ITRF97", so a row can't be derived
// from the enumerator's name.
const keyword<spheroid_type_t> spheroid_names[] = {
    {"BESSEL", BESSEL_SPHEROID},
    {"CLARKE1866", CLARKE1866_SPHEROID},
    {"CLARKE1880", CLARKE1880_SPHEROID},
    {"GEM6", GEM6_SPHEROID},
    {"GEM10C", GEM10C_SPHEROID},
    {"GRS1967", GRS1967_SPHEROID},
    {"GRS1980", GRS1980_SPHEROID},
    {"INTERNATIONAL1924", INTERNATIONAL1924_SPHEROID},
    {"INTERNATIONAL1967", INTERNATIONAL1967_SPHEROID},
    {"ITRF97", INTERNATIONAL_TERRESTRIAL_REFERENCE_FRAME_1997_SPHEROID},
    {"WGS66", WGS66_SPHEROID},
    {"WGS72", WGS72_SPHEROID},
    {"WGS84", WGS84_SPHEROID},
    {"HUGHES", HUGHES_SPHEROID},
    {"TOKYO", TOKYO_SPHEROID},
    {"JGD2000", JGD2000_SPHEROID},
    {"SINUSOIDAL_SPHERE", SINUSOIDAL_SPHERE},
    {"AUTHALIC_SPHERE", AUTHALIC_SPHERE},
};

const keyword<datum_type_t> datum_names[] = {
    {"EGM96", EGM96_DATUM},   {"ED50", ED50_DATUM},       {"ETRF89", ETRF89_DATUM},
    {"ETRS89", ETRS89_DATUM}, {"ITRF97", ITRF97_DATUM},   {"NAD27", NAD27_DATUM},
    {"NAD83", NAD83_DATUM},   {"WGS72", WGS72_DATUM},     {"WGS84", WGS84_DATUM},
    {"TOKYO", TOKYO_DATUM},   {"JGD2000", JGD2000_DATUM}, {"HUGHES", HUGHES_DATUM},
    {"SAD69", SAD69_DATUM},
};

// The word picks the calibration type and with it the parameter block that fill_calibration
// allocates.
const keyword<cal_type> calibration_names[] = {
    {"QOR", qor_cal},   {"QOR_SCANSAR", qor_scansar_cal},
    {"ESA", esa_cal},   {"RSAT", rsat_cal},
    {"ALOS", alos_cal}, {"TSX", tsx_cal},
    {"RSAT2", r2_cal},  {"UAVSAR", uavsar_cal},
};

// Its answer goes to map_projection_type and influences warnings alone, not which fields are
// filled.
bool is_map_projection(projection_type_t type) {
  switch (type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
  case POLAR_STEREOGRAPHIC:
  case ALBERS_EQUAL_AREA:
  case LAMBERT_CONFORMAL_CONIC:
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
  case STATE_PLANE:
  case MERCATOR:
  case EQUI_RECTANGULAR:
  case EQUIDISTANT:
    return true;
  default:
    return false;
  }
}

// Bad projection names are worth a message when the image is map projected. Both flags come from
// keys read earlier, so the order of the blocks in the text matters.
bool projection_warnings_on() {
  return sar_projected == 1 && map_projection_type == 1;
}

// ---- block selection helpers ----------------------------------------------------

meta_parameters *meta() {
  return global_meta;
}

// Grows the record's state-vector list so that it holds `count` entries,
// keeping the header (as read so far) and the vectors.
void grow_state_vectors(int count) {
  // Called with one more than the vectors met so far. When there is too little room, it makes a
  // new list, copies header and entries, and releases the old one. Pointers into the old list are
  // invalid afterwards; the block stack stores an index for that reason.
  meta_state_vectors *old = meta()->state_vectors;
  if (old && state_vector_capacity >= count)
    return;
  meta_state_vectors *grown = meta_state_vectors_init(count);
  if (old) {
    // The stated count must be carried over, as meta_mapping_finish compares it with the number of
    // vectors met.
    grown->year = old->year;
    grown->julDay = old->julDay;
    grown->second = old->second;
    grown->vector_count = old->vector_count;
    grown->num = old->num;
    // Copies what both lists can hold; the old capacity and not the stated count tells how many
    // entries exist.
    std::copy_n(old->vecs, std::min(state_vector_capacity, count), grown->vecs);
    FREE(old);
  }
  meta()->state_vectors = grown;
  // Must change together with the list, because fill_structure_field checks indexes against it.
  state_vector_capacity = count;
}

// The same scheme as grow_state_vectors: the stated band_count is kept, the entries move and the
// capacity follows. A request that already fits does nothing.
void grow_statistics(int count) {
  meta_statistics *old = meta()->stats;
  if (old && stats_band_capacity >= count)
    return;
  meta_statistics *grown = meta_statistics_init(count);
  if (old) {
    grown->band_count = old->band_count;
    std::copy_n(old->band_stats, std::min(stats_band_capacity, count), grown->band_stats);
    FREE(old);
  }
  meta()->stats = grown;
  stats_band_capacity = count;
}

// Makes the block on first use. A block that appears twice in the text therefore fills the same
// memory, and later values replace earlier ones.
template <class T> T *ensure(T *&block, T *(*init)()) {
  if (!block)
    block = init();
  return block;
}

// ---- field filling per block ---------------------------------------------------

#define TEXT_FIELD(k, f)                                                                           \
  if (key == k)                                                                                    \
  return set_text(b->f, v)
// The field macros expect variables named b, key and v in a function that returns void. A matching
// key returns at once, even when its value is bad. They expand to a bare if, so an else after one
// would bind to the macro's own condition.
#define INT_FIELD(k, f)                                                                            \
  if (key == k)                                                                                    \
  return set_int(b->f, key, v)
#define DOUBLE_FIELD(k, f)                                                                         \
  if (key == k)                                                                                    \
  return set_double(b->f, key, v)

// Raises an error for a text over 24 characters instead of cutting it quietly; exactly 24 still
// pass.
void fill_limited_text(char *field, size_t size, string_view key, const meta_field_value *v) {
  if (std::strlen(v->text) > static_cast<size_t>(max_field_text))
    error_message("%.*s = '%s'; string should not exceed %d characters.",
                  static_cast<int>(key.size()), key.data(), v->text, max_field_text);
  set_text(field, size, v);
}

// Fills the general block. Keys it does not know fall through to the end and are ignored without a
// message.
void fill_general(meta_general *b, string_view key, const meta_field_value *v) {
  TEXT_FIELD("name", basename);
  TEXT_FIELD("sensor", sensor);
  TEXT_FIELD("sensor_name", sensor_name);
  if (key == "mode")
    return fill_limited_text(b->mode, sizeof b->mode, key, v);
  if (key == "receiving_station")
    return fill_limited_text(b->receiving_station, sizeof b->receiving_station, key, v);
  TEXT_FIELD("processor", processor);
  if (key == "data_type") {
    // lookup leaves the field alone on a miss, so the unset marker is stored explicitly and an
    // earlier value does not survive.
    if (!lookup(data_type_names, v->text, b->data_type)) {
      warning_message("Unrecognized data_type (%s).\n", v->text);
      b->data_type = static_cast<data_type_t>(META_UNSET_INT);
    }
    return;
  }
  if (key == "image_data_type") {
    if (!lookup(image_data_type_names, v->text, b->image_data_type)) {
      warning_message("Unrecognized image_data_type (%s).\n", v->text);
      b->image_data_type = static_cast<image_data_type_t>(META_UNSET_INT);
    }
    return;
  }
  if (key == "radiometry") {
    if (!lookup(radiometry_names, v->text, b->radiometry)) {
      // Relies on image_data_type having been read before radiometry; if it comes later in the
      // text, this test sees the old value.
      const int t = b->image_data_type;
      // The range test covers the polarimetric types as long as their enumerators stay in one run
      // from segmentation to Stokes matrix.
      if (t == AMPLITUDE_IMAGE ||
          (t >= POLARIMETRIC_SEGMENTATION && t <= POLARIMETRIC_STOKES_MATRIX))
        warning_message("Unrecognized radiometry (%s).\n", v->text);
      // Amplitude is the fallback with or without the warning.
      b->radiometry = r_AMP;
    }
    return;
  }
  TEXT_FIELD("acquisition_date", acquisition_date);
  INT_FIELD("orbit", orbit);
  if (key == "orbit_direction") {
    // The whole text must be one of these letters. Anything longer is reported and the direction
    // stays as it was.
    if (std::strcmp(v->text, "A") == 0 || std::strcmp(v->text, "D") == 0 ||
        std::strcmp(v->text, "?") == 0)
      b->orbit_direction = v->text[0];
    else
      warning_message("Bad value: orbit_direction = '%s'.\n", v->text);
    return;
  }
  INT_FIELD("frame", frame);
  INT_FIELD("band_count", band_count);
  // The band list keeps the characters as written: "01" stays "01".
  TEXT_FIELD("bands", bands);
  INT_FIELD("line_count", line_count);
  INT_FIELD("sample_count", sample_count);
  INT_FIELD("start_line", start_line);
  INT_FIELD("start_sample", start_sample);
  DOUBLE_FIELD("line_scaling", line_scaling);
  DOUBLE_FIELD("sample_scaling", sample_scaling);
  DOUBLE_FIELD("x_pixel_size", x_pixel_size);
  DOUBLE_FIELD("y_pixel_size", y_pixel_size);
  DOUBLE_FIELD("center_latitude", center_latitude);
  DOUBLE_FIELD("center_longitude", center_longitude);
  DOUBLE_FIELD("re_major", re_major);
  DOUBLE_FIELD("re_minor", re_minor);
  DOUBLE_FIELD("bit_error_rate", bit_error_rate);
  INT_FIELD("missing_lines", missing_lines);
  if (key == "no_data") {
    // Numbers are narrowed to float. The exact text "-nan" is accepted as well, when the value is
    // not marked as a number.
    if (v->is_number)
      b->no_data = static_cast<float>(v->number);
    else if (v->text && std::string_view(v->text) == "-nan")
      b->no_data = meta_nan_no_data(); // NaN itself is the no-data value
    else
      bad_value(key, v);
  }
}

// Fills the sar block and, through image_type, the flag that controls projection warnings.
void fill_sar(meta_sar *b, string_view key, const meta_field_value *v) {
  TEXT_FIELD("polarization", polarization);
  if (key == "image_type") {
    const string_view t = v->text;
    // "P" sets the projected flag, "S", "G" and "?" clear it, and "R" leaves it as it was.
    if (t == "S" || t == "G" || t == "P" || t == "R" || t == "?") {
      b->image_type = t[0];
      if (t == "P")
        sar_projected = 1;
      else if (t != "R")
        sar_projected = 0;
    } else {
      // A bad letter keeps the stored image_type but clears the flag, which silences the
      // projection warnings.
      warning_message("Bad value: image_type = '%s'.\n", v->text);
      sar_projected = 0;
    }
    return;
  }
  if (key == "look_direction") {
    const string_view t = v->text;
    if (t == "R" || t == "L" || t == "?")
      b->look_direction = t[0];
    else
      warning_message("Bad value: look_direction = '%c'.\n", v->text[0]);
    return;
  }
  INT_FIELD("azimuth_look_count", azimuth_look_count);
  INT_FIELD("range_look_count", range_look_count);
  // A single look count is taken as the azimuth looks, with one look in range. The range count
  // becomes 1 even when the value is no number.
  if (key == "look_count") {
    set_int(b->azimuth_look_count, key, v);
    b->range_look_count = 1;
    return;
  }
  INT_FIELD("multilook", multilook);
  INT_FIELD("deskewed", deskewed);
  INT_FIELD("original_line_count", original_line_count);
  INT_FIELD("original_sample_count", original_sample_count);
  DOUBLE_FIELD("line_increment", line_increment);
  DOUBLE_FIELD("sample_increment", sample_increment);
  DOUBLE_FIELD("range_time_per_pixel", range_time_per_pixel);
  DOUBLE_FIELD("azimuth_time_per_pixel", azimuth_time_per_pixel);
  DOUBLE_FIELD("slant_range_first_pixel", slant_range_first_pixel);
  DOUBLE_FIELD("slant_shift", slant_shift);
  DOUBLE_FIELD("time_shift", time_shift);
  DOUBLE_FIELD("wavelength", wavelength);
  DOUBLE_FIELD("prf", prf);
  DOUBLE_FIELD("earth_radius", earth_radius);
  DOUBLE_FIELD("earth_radius_pp", earth_radius_pp);
  DOUBLE_FIELD("satellite_height", satellite_height);
  TEXT_FIELD("satellite_binary_time", satellite_binary_time);
  TEXT_FIELD("satellite_clock_time", satellite_clock_time);
  // The Doppler polynomials use named keys and not indexes: centre, linear and quadratic go to
  // places 0, 1 and 2.
  DOUBLE_FIELD("dopRangeCen", range_doppler_coefficients[0]);
  DOUBLE_FIELD("dopRangeLin", range_doppler_coefficients[1]);
  DOUBLE_FIELD("dopRangeQuad", range_doppler_coefficients[2]);
  DOUBLE_FIELD("dopAzCen", azimuth_doppler_coefficients[0]);
  DOUBLE_FIELD("dopAzLin", azimuth_doppler_coefficients[1]);
  DOUBLE_FIELD("dopAzQuad", azimuth_doppler_coefficients[2]);
  DOUBLE_FIELD("pitch", pitch);
  DOUBLE_FIELD("roll", roll);
  DOUBLE_FIELD("yaw", yaw);
  DOUBLE_FIELD("azimuth_bandwidth", azimuth_processing_bandwidth);
  DOUBLE_FIELD("chirp_rate", chirp_rate);
  DOUBLE_FIELD("pulse_duration", pulse_duration);
  DOUBLE_FIELD("range_samp_rate", range_sampling_rate);
  int index = 0;
  // Accepts incid_a(0) to incid_a(5); a higher index is dropped without a message.
  if (indexed_key(key, "incid_a(", ')', index) && index < 6)
    return set_double(b->incid_a[index], key, v);
}

// Each estimate owns its coefficient array, so these go before the list and the list before the
// block. doppler_count must match the list, as it drives the loop.
void free_tsx_doppler(tsx_doppler_params *tsx) {
  if (!tsx)
    return;
  if (tsx->dop)
    for (int i = 0; i < tsx->doppler_count; ++i)
      FREE(tsx->dop[i].coefficient);
  FREE(tsx->dop);
  FREE(tsx);
}

void free_r2_doppler(radarsat2_doppler_params *r2) {
  if (!r2)
    return;
  FREE(r2->centroid);
  FREE(r2->rate);
  FREE(r2);
}

// The "type" key must come first: it allocates the parameter block that takes the other keys.
// Before it, or after an unlisted type, they are matched against whatever type the block already
// had.
void fill_doppler(meta_doppler *b, string_view key, const meta_field_value *v) {
  if (key == "type") {
    if (string_view(v->text) == "TSX") {
      // A second "type" line of the same kind starts over; estimates read before it are lost.
      free_tsx_doppler(b->tsx);
      b->tsx = static_cast<tsx_doppler_params *>(CALLOC(1, sizeof(tsx_doppler_params)));
      // A zeroed block would make missing keys look like real zeros, so the fields get the unset
      // markers.
      b->tsx->year = META_UNSET_INT;
      b->tsx->julDay = META_UNSET_INT;
      b->tsx->second = META_UNSET_DOUBLE;
      b->type = tsx_doppler;
    } else if (string_view(v->text) == "RADARSAT2") {
      free_r2_doppler(b->r2);
      b->r2 = static_cast<radarsat2_doppler_params *>(CALLOC(1, sizeof(radarsat2_doppler_params)));
      b->r2->ref_time_centroid = META_UNSET_DOUBLE;
      b->r2->ref_time_rate = META_UNSET_DOUBLE;
      b->r2->time_first_sample = META_UNSET_DOUBLE;
      b->type = radarsat2_doppler;
    }
    return;
  }
  if (b->type == tsx_doppler && b->tsx) {
    tsx_doppler_params *t = b->tsx;
    if (key == "year")
      return set_int(t->year, key, v);
    if (key == "julDay")
      return set_int(t->julDay, key, v);
    if (key == "second")
      return set_double(t->second, key, v);
    // Sizes the estimate list, so it has to precede the "estimate" blocks; select_current_block
    // ignores those it finds no room for.
    if (key == "doppler_count") {
      int n = 0;
      if (!accept_count(key, v, max_doppler_estimates, n))
        return;
      // The coefficient arrays must go before the list, since the list holds the sole pointers to
      // them.
      for (int i = 0; t->dop && i < t->doppler_count; ++i)
        FREE(t->dop[i].coefficient);
      FREE(t->dop);
      // Asks for at least one element, so a count of 0 still gives a valid list. CALLOC leaves the
      // coefficient pointers null, which fill_estimate relies on.
      t->dop = static_cast<tsx_doppler_t *>(
          CALLOC(static_cast<size_t>(n ? n : 1), sizeof(tsx_doppler_t)));
      for (int i = 0; i < n; ++i) {
        t->dop[i].time = t->dop[i].first_range_time = t->dop[i].reference_time = META_UNSET_DOUBLE;
        t->dop[i].poly_degree = META_UNSET_INT;
      }
      // Stored after the allocation, so the count describes the new list and bounds later indexes.
      t->doppler_count = n;
    }
    return;
  }
  if (b->type == radarsat2_doppler && b->r2) {
    radarsat2_doppler_params *r = b->r2;
    // One count sizes both arrays. They begin as zeros, so a coefficient missing from the text
    // reads as 0.
    if (key == "doppler_count") {
      int n = 0;
      if (!accept_count(key, v, max_doppler_estimates, n))
        return;
      FREE(r->centroid);
      FREE(r->rate);
      r->centroid = static_cast<double *>(CALLOC(static_cast<size_t>(n ? n : 1), sizeof(double)));
      r->rate = static_cast<double *>(CALLOC(static_cast<size_t>(n ? n : 1), sizeof(double)));
      r->doppler_count = n;
      return;
    }
    if (key == "centroid_time")
      return set_double(r->ref_time_centroid, key, v);
    if (key == "rate_time")
      return set_double(r->ref_time_rate, key, v);
    if (key == "time_first_sample")
      return set_double(r->time_first_sample, key, v);
    int index = 0;
    // Entries that come before "doppler_count" find no array and are dropped, as are indexes at or
    // above the count.
    if (indexed_key(key, "centroid[", ']', index)) {
      if (r->centroid && index < r->doppler_count)
        set_double(r->centroid[index], key, v);
      return;
    }
    if (indexed_key(key, "rate[", ']', index)) {
      if (r->rate && index < r->doppler_count)
        set_double(r->rate[index], key, v);
      return;
    }
  }
}

// Fills one estimate of the TSX list. The polynomial degree must come before the coefficients,
// because it allocates them.
void fill_estimate(tsx_doppler_t *b, string_view key, const meta_field_value *v) {
  DOUBLE_FIELD("time", time);
  DOUBLE_FIELD("first_range_time", first_range_time);
  DOUBLE_FIELD("reference_time", reference_time);
  if (key == "polynomial_degree") {
    int d = 0;
    if (!accept_count(key, v, max_polynomial_degree, d))
      return;
    FREE(b->coefficient);
    // A degree of 3 has the four coefficients 0 to 3, and a degree of 0 still has one.
    b->coefficient = static_cast<double *>(CALLOC(static_cast<size_t>(d) + 1, sizeof(double)));
    b->poly_degree = d;
    return;
  }
  int index = 0;
  // The degree itself is a valid index, hence <= and not <. The pointer test covers estimates
  // whose degree was not read yet.
  if (indexed_key(key, "coefficient[", ']', index) && b->coefficient && index <= b->poly_degree)
    set_double(b->coefficient[index], key, v);
}

void fill_optical(meta_optical *b, string_view key, const meta_field_value *v) {
  TEXT_FIELD("pointing_direction", pointing_direction);
  DOUBLE_FIELD("off_nadir_angle", off_nadir_angle);
  TEXT_FIELD("correction_level", correction_level);
  DOUBLE_FIELD("cloud_percentage", cloud_percentage);
  DOUBLE_FIELD("sun_azimuth_angle", sun_azimuth_angle);
  DOUBLE_FIELD("sun_elevation_angle", sun_elevation_angle);
}

void fill_state(meta_state_vectors *b, string_view key, const meta_field_value *v) {
  INT_FIELD("year", year);
  INT_FIELD("julDay", julDay);
  DOUBLE_FIELD("second", second);
  if (key == "vector_count") {
    // Stored as stated, without a range check, because it does not size anything.
    // meta_mapping_finish replaces it when it differs from the vectors met.
    set_int(b->vector_count, key, v);
    // num mirrors vector_count and has to change with it everywhere.
    b->num = b->vector_count;
  }
}

void fill_vector(state_loc *b, string_view key, const meta_field_value *v) {
  DOUBLE_FIELD("time", time);
  DOUBLE_FIELD("x", vec.pos.x);
  DOUBLE_FIELD("y", vec.pos.y);
  DOUBLE_FIELD("z", vec.pos.z);
  DOUBLE_FIELD("vx", vec.vel.x);
  DOUBLE_FIELD("vy", vec.vel.y);
  DOUBLE_FIELD("vz", vec.vel.z);
}

void fill_projection(meta_projection *b, string_view key, const meta_field_value *v) {
  if (key == "type") {
    // A known type also updates the flag behind projection_warnings_on, so spheroid and datum
    // lines after it are judged by the new type.
    if (lookup(projection_names, v->text, b->type)) {
      map_projection_type = is_map_projection(b->type) ? 1 : 0;
    } else {
      if (projection_warnings_on())
        warning_message("Bad value: type = '%s'.\n", v->text);
      // An unlisted name overwrites the earlier type, whether or not a warning was given. The
      // spheroid and datum keys below work the same way.
      b->type = UNKNOWN_PROJECTION;
    }
    return;
  }
  DOUBLE_FIELD("startX", startX);
  DOUBLE_FIELD("startY", startY);
  DOUBLE_FIELD("perX", perX);
  DOUBLE_FIELD("perY", perY);
  TEXT_FIELD("units", units);
  if (key == "hem") {
    // Anything but exactly "S" becomes north, without a message.
    b->hem = string_view(v->text) == "S" ? 'S' : 'N';
    return;
  }
  if (key == "spheroid") {
    if (!lookup(spheroid_names, v->text, b->spheroid)) {
      if (projection_warnings_on())
        warning_message("Bad value: spheroid = '%s'.\n", v->text);
      b->spheroid = UNKNOWN_SPHEROID;
    }
    return;
  }
  DOUBLE_FIELD("re_major", re_major);
  DOUBLE_FIELD("re_minor", re_minor);
  if (key == "datum") {
    if (!lookup(datum_names, v->text, b->datum)) {
      if (projection_warnings_on())
        warning_message("Bad value: datum = '%s'.\n", v->text);
      b->datum = UNKNOWN_DATUM;
    }
    return;
  }
  DOUBLE_FIELD("height", height);
}

// The projection group blocks inside "param".
void fill_param(project_parameters_t *p, string_view block, string_view key,
                const meta_field_value *v) {
  // The block name chooses the parameter group. Keys that stand directly in "param" match no group
  // and are ignored.
  if (block == "utm") {
    proj_utm *b = &p->utm;
    INT_FIELD("zone", zone);
    DOUBLE_FIELD("false_easting", false_easting);
    DOUBLE_FIELD("false_northing", false_northing);
    DOUBLE_FIELD("latitude", lat0);
    DOUBLE_FIELD("longitude", lon0);
    DOUBLE_FIELD("scale_factor", scale_factor);
  } else if (block == "ps") {
    proj_ps *b = &p->ps;
    if (key == "slat") {
      set_double(b->slat, key, v);
      // The hemisphere follows the sign of the latitude: 70 sets is_north_pole to 1, -71 and 0 set
      // it to 0. A bad value leaves it unchanged.
      if (v->is_number)
        b->is_north_pole = v->number > 0 ? 1 : 0;
      return;
    }
    DOUBLE_FIELD("slon", slon);
    DOUBLE_FIELD("false_easting", false_easting);
    DOUBLE_FIELD("false_northing", false_northing);
  } else if (block == "albers") {
    proj_albers *b = &p->albers;
    DOUBLE_FIELD("std_parallel1", std_parallel1);
    DOUBLE_FIELD("std_parallel2", std_parallel2);
    DOUBLE_FIELD("center_meridian", center_meridian);
    DOUBLE_FIELD("orig_latitude", orig_latitude);
    DOUBLE_FIELD("false_easting", false_easting);
    DOUBLE_FIELD("false_northing", false_northing);
  } else if (block == "lamcc" || block == "lambert") {
    // Both names lead here, but is_param_group lists just "lamcc". A "lambert" block is therefore
    // announced as unknown and still filled, since it inherits the target of the enclosing block.
    proj_lamcc *b = &p->lamcc;
    DOUBLE_FIELD("plat1", plat1);
    DOUBLE_FIELD("plat2", plat2);
    DOUBLE_FIELD("lat0", lat0);
    DOUBLE_FIELD("lon0", lon0);
    DOUBLE_FIELD("false_easting", false_easting);
    DOUBLE_FIELD("false_northing", false_northing);
    DOUBLE_FIELD("scale_factor", scale_factor);
  } else if (block == "lamaz") {
    proj_lamaz *b = &p->lamaz;
    DOUBLE_FIELD("center_lat", center_lat);
    DOUBLE_FIELD("center_lon", center_lon);
    DOUBLE_FIELD("false_easting", false_easting);
    DOUBLE_FIELD("false_northing", false_northing);
  } else if (block == "state") {
    // Reached for a "state" block inside "param"; elsewhere that name means the state vectors.
    proj_state *b = &p->state;
    INT_FIELD("zone", zone);
  } else if (block == "atct") {
    proj_atct *b = &p->atct;
    DOUBLE_FIELD("rlocal", rlocal);
    DOUBLE_FIELD("alpha1", alpha1);
    DOUBLE_FIELD("alpha2", alpha2);
    DOUBLE_FIELD("alpha3", alpha3);
  } else if (block == "mer") {
    proj_mer *b = &p->mer;
    DOUBLE_FIELD("standard_parallel", standard_parallel);
    DOUBLE_FIELD("central_meridian", central_meridian);
    DOUBLE_FIELD("orig_latitude", orig_latitude);
    DOUBLE_FIELD("false_easting", false_easting);
    DOUBLE_FIELD("false_northing", false_northing);
  } else if (block == "eqr") {
    proj_eqr *b = &p->eqr;
    DOUBLE_FIELD("central_meridian", central_meridian);
    DOUBLE_FIELD("orig_latitude", orig_latitude);
    DOUBLE_FIELD("false_easting", false_easting);
    DOUBLE_FIELD("false_northing", false_northing);
  } else if (block == "eqc") {
    proj_eqc *b = &p->eqc;
    DOUBLE_FIELD("central_meridian", central_meridian);
    DOUBLE_FIELD("orig_latitude", orig_latitude);
  } else if (block == "sin") {
    proj_sin *b = &p->sin;
    DOUBLE_FIELD("longitude_center", longitude_center);
    DOUBLE_FIELD("false_easting", false_easting);
    DOUBLE_FIELD("false_northing", false_northing);
  } else if (block == "cea") {
    proj_cea *b = &p->cea;
    DOUBLE_FIELD("standard_parallel", standard_parallel);
    // Both spellings of the key fill the same field, so texts written either way can be read.
    DOUBLE_FIELD("stanard_parallel", standard_parallel);
    DOUBLE_FIELD("central_meridian", central_meridian);
    DOUBLE_FIELD("false_easting", false_easting);
    DOUBLE_FIELD("false_northing", false_northing);
  }
}

// Fills the transform block. parameter_count must come before the phi, lambda, i and j lists,
// because it limits their indexes.
void fill_transform(meta_transform *b, string_view key, const meta_field_value *v) {
  TEXT_FIELD("type", type);
  DOUBLE_FIELD("source pixel size", source_pixel_size);
  DOUBLE_FIELD("target pixel size", target_pixel_size);
  if (key == "parameter_count") {
    int n = 0;
    // accept_count refuses the unset marker along with bad values, so the marker is recognised and
    // stored separately. Other refused values leave the count as it was.
    if (accept_count(key, v, max_transform_parameters, n))
      b->parameter_count = n;
    else if (v->is_number && std::floor(v->number + 0.5) == META_UNSET_INT)
      b->parameter_count = META_UNSET_INT;
    return;
  }
  // The smaller of the two keeps an index inside the limit even if the count was set by something
  // other than this key.
  const int count = std::min(b->parameter_count, max_transform_parameters);
  int index = 0;
  // The file's names differ from the record's: phi fills y, lambda fills x, i fills s and j fills
  // l.
  if (indexed_key(key, "phi(", ')', index)) {
    if (index < count)
      set_double(b->y[index], key, v);
    return;
  }
  if (indexed_key(key, "lambda(", ')', index)) {
    if (index < count)
      set_double(b->x[index], key, v);
    return;
  }
  if (indexed_key(key, "i(", ')', index)) {
    if (index < count)
      set_double(b->s[index], key, v);
    return;
  }
  if (indexed_key(key, "j(", ')', index)) {
    if (index < count)
      set_double(b->l[index], key, v);
    return;
  }
  // The origin keys are looked at for the 25-parameter form alone; with another count they are
  // ignored.
  if (b->parameter_count == 25) {
    DOUBLE_FIELD("origin pixel", origin_pixel);
    DOUBLE_FIELD("origin line", origin_line);
    DOUBLE_FIELD("origin lat", origin_lat);
    DOUBLE_FIELD("origin lon", origin_lon);
  }
  // The map lists have ten places each, whatever parameter_count says.
  if (indexed_key(key, "map_a(", ')', index)) {
    if (index < 10)
      set_double(b->map2ls_a[index], key, v);
    return;
  }
  if (indexed_key(key, "map_b(", ')', index)) {
    if (index < 10)
      set_double(b->map2ls_b[index], key, v);
    return;
  }
  if (indexed_key(key, "incid_a(", ')', index) && index < 6)
    set_double(b->incid_a[index], key, v);
}

void fill_airsar(meta_airsar *b, string_view key, const meta_field_value *v) {
  DOUBLE_FIELD("scale_factor", scale_factor);
  DOUBLE_FIELD("gps_altitude", gps_altitude);
  DOUBLE_FIELD("lat_peg_point", lat_peg_point);
  DOUBLE_FIELD("lon_peg_point", lon_peg_point);
  DOUBLE_FIELD("head_peg_point", head_peg_point);
  DOUBLE_FIELD("along_track_offset", along_track_offset);
  DOUBLE_FIELD("cross_track_offset", cross_track_offset);
}

void fill_uavsar(meta_uavsar *b, string_view key, const meta_field_value *v) {
  TEXT_FIELD("id", id);
  DOUBLE_FIELD("scale_factor", scale_factor);
  DOUBLE_FIELD("gps_altitude", gps_altitude);
  DOUBLE_FIELD("lat_peg_point", lat_peg_point);
  DOUBLE_FIELD("lon_peg_point", lon_peg_point);
  DOUBLE_FIELD("head_peg_point", head_peg_point);
  DOUBLE_FIELD("along_track_offset", along_track_offset);
  DOUBLE_FIELD("cross_track_offset", cross_track_offset);
}

void fill_dem(meta_dem *b, string_view key, const meta_field_value *v) {
  TEXT_FIELD("source", source);
  TEXT_FIELD("format", format);
  TEXT_FIELD("tiles", tiles);
  DOUBLE_FIELD("min_value", min_value);
  DOUBLE_FIELD("max_value", max_value);
  DOUBLE_FIELD("mean_value", mean_value);
  DOUBLE_FIELD("standard_deviation", standard_deviation);
  TEXT_FIELD("unit_type", unit_type);
  DOUBLE_FIELD("no_data", no_data);
}

void fill_band_stats(meta_stats *b, string_view key, const meta_field_value *v) {
  TEXT_FIELD("band_id", band_id);
  DOUBLE_FIELD("min", min);
  DOUBLE_FIELD("max", max);
  DOUBLE_FIELD("mean", mean);
  DOUBLE_FIELD("rmse", rmse);
  DOUBLE_FIELD("std_deviation", std_deviation);
  DOUBLE_FIELD("mask", mask);
}

void fill_location(meta_location *b, string_view key, const meta_field_value *v) {
  DOUBLE_FIELD("lat_start_near_range", lat_start_near_range);
  DOUBLE_FIELD("lon_start_near_range", lon_start_near_range);
  DOUBLE_FIELD("lat_start_far_range", lat_start_far_range);
  DOUBLE_FIELD("lon_start_far_range", lon_start_far_range);
  DOUBLE_FIELD("lat_end_near_range", lat_end_near_range);
  DOUBLE_FIELD("lon_end_near_range", lon_end_near_range);
  DOUBLE_FIELD("lat_end_far_range", lat_end_far_range);
  DOUBLE_FIELD("lon_end_far_range", lon_end_far_range);
}

// Replaces the block in the slot by a zero-filled one. The slot must be null or hold a block that
// FREE can release.
template <class T> T *new_params(T *&slot) {
  FREE(slot);
  slot = static_cast<T *>(CALLOC(1, sizeof(T)));
  return slot;
}

// As with the Doppler block, "type" comes first: it allocates the parameters, and the other keys
// go to the block of the current type.
void fill_calibration(meta_calibration *cal, string_view key, const meta_field_value *v) {
  if (key == "type") {
    cal_type type = unknown_cal;
    // An unlisted type is ignored without a message and cal->type stays, so the keys after it go
    // to the previous type.
    if (!lookup(calibration_names, v->text, type))
      return;
    cal->type = type;
    switch (type) {
    // These parameters keep the zeros of the allocation, so noise values missing from the text
    // read as 0.
    case qor_cal:
      new_params(cal->qor);
      break;
    case qor_scansar_cal:
      new_params(cal->qor_scansar);
      break;
    case esa_cal:
      new_params(cal->esa);
      break;
    case rsat_cal:
      new_params(cal->rsat);
      break;
    case alos_cal: {
      alos_cal_params *a = new_params(cal->alos);
      // The unset marker distinguishes a polarization without a factor from one whose factor is
      // zero.
      a->cf_hh = a->cf_hv = a->cf_vh = a->cf_vv = META_UNSET_DOUBLE;
      break;
    }
    case tsx_cal:
      new_params(cal->tsx)->k = META_UNSET_DOUBLE;
      break;
    case r2_cal: {
      r2_cal_params *r = new_params(cal->r2);
      r->num_elements = META_UNSET_INT;
      r->slc = META_UNSET_INT;
      r->b = META_UNSET_DOUBLE;
      break;
    }
    case uavsar_cal: {
      uavsar_cal_params *u = new_params(cal->uavsar);
      u->semi_major = u->slant_range_first_pixel = u->range_spacing = u->azimuth_spacing =
          u->pitch = u->steering_angle = u->altitude = u->terrain_height = META_UNSET_DOUBLE;
      break;
    }
    default:
      break;
    }
    return;
  }

  int index = 0;
  // The pointer tests in the cases cover a type that is set while its parameter block is absent.
  switch (cal->type) {
  case qor_cal:
    if (qor_cal_params *b = cal->qor) {
      DOUBLE_FIELD("a(0)", a0);
      DOUBLE_FIELD("a(1)", a1);
      DOUBLE_FIELD("a(2)", a2);
      INT_FIELD("sample_count", sample_count);
      // The noise table has 256 places; higher indexes are dropped.
      if (indexed_key(key, "noise(", ')', index) && index < 256)
        set_double(b->noise[index], key, v);
    }
    break;
  case qor_scansar_cal:
    if (qor_scansar_cal_params *b = cal->qor_scansar) {
      DOUBLE_FIELD("a(0)", a0);
      DOUBLE_FIELD("a(1)", a1);
      DOUBLE_FIELD("a(2)", a2);
      if (indexed_key(key, "noise(", ')', index) && index < 256)
        set_double(b->noise[index], key, v);
    }
    break;
  case esa_cal:
    if (esa_cal_params *b = cal->esa) {
      DOUBLE_FIELD("k", k);
      DOUBLE_FIELD("ref_incid", ref_incid);
    }
    break;
  case rsat_cal:
    if (rsat_cal_params *b = cal->rsat) {
      if (key == "table_entries") {
        int n = 0;
        if (accept_count(key, v, max_rsat_lut_entries, n))
          b->n = n;
        return;
      }
      if (indexed_key(key, "lut(", ')', index)) {
        // The count starts at 0, so table lines before "table_entries" are dropped. The fixed
        // limit applies in addition to the count.
        if (index < std::min(b->n, max_rsat_lut_entries))
          set_double(b->lut[index], key, v);
        return;
      }
      INT_FIELD("sample_inc", samp_inc);
      DOUBLE_FIELD("a3", a3);
      INT_FIELD("slc", slc);
      INT_FIELD("focus", focus);
    }
    break;
  case alos_cal:
    if (alos_cal_params *b = cal->alos) {
      DOUBLE_FIELD("cf_hh", cf_hh);
      DOUBLE_FIELD("cf_hv", cf_hv);
      DOUBLE_FIELD("cf_vh", cf_vh);
      DOUBLE_FIELD("cf_vv", cf_vv);
      // One factor for all polarizations. With a bad value, set_double leaves cf_hh alone and the
      // other three still take over its present value.
      if (key == "cf") {
        set_double(b->cf_hh, key, v);
        b->cf_hv = b->cf_vh = b->cf_vv = b->cf_hh;
      }
    }
    break;
  case tsx_cal:
    if (tsx_cal_params *b = cal->tsx)
      DOUBLE_FIELD("k", k);
    break;
  case r2_cal:
    if (r2_cal_params *b = cal->r2) {
      if (key == "num_elements") {
        int n = 0;
        if (accept_count(key, v, max_r2_gain_entries, n))
          b->num_elements = n;
        return;
      }
      if (indexed_key(key, "gain(", ')', index)) {
        // Indexes are checked against the stated count, so "num_elements" has to come before the
        // gains.
        if (index < std::min(b->num_elements, max_r2_gain_entries)) {
          double gains[3];
          // One line holds the gains in the order beta, gamma, sigma. "1.5 2.5" sets the first two
          // and leaves sigma at its earlier value.
          const int got = read_numbers(v->text, gains, 3);
          if (got > 0)
            b->a_beta[index] = gains[0];
          if (got > 1)
            b->a_gamma[index] = gains[1];
          if (got > 2)
            b->a_sigma[index] = gains[2];
        }
        return;
      }
      // Two names for one field. It is rounded to a whole number but kept as a double, so 12.6 is
      // stored as 13.
      if (key == "b" || key == "offset") {
        if (v->is_number)
          b->b = std::floor(v->number + 0.5);
        else
          bad_value(key, v);
        return;
      }
      INT_FIELD("slc", slc);
    }
    break;
  case uavsar_cal:
    if (uavsar_cal_params *b = cal->uavsar) {
      DOUBLE_FIELD("semi_major", semi_major);
      DOUBLE_FIELD("slant_range_first_pixel", slant_range_first_pixel);
      DOUBLE_FIELD("range_spacing", range_spacing);
      DOUBLE_FIELD("azimuth_spacing", azimuth_spacing);
      DOUBLE_FIELD("pitch", pitch);
      DOUBLE_FIELD("steering_angle", steering_angle);
      DOUBLE_FIELD("altitude", altitude);
      DOUBLE_FIELD("terrain_height", terrain_height);
    }
    break;
  default:
    break;
  }
}

// Fills the colour map. "num_elements" allocates the entries and must precede the "idx(...)"
// lines; repeating it discards the colours read so far.
void fill_colormap(meta_colormap *b, string_view key, const meta_field_value *v) {
  TEXT_FIELD("look_up_table", look_up_table);
  TEXT_FIELD("band_id", band_id);
  if (key == "num_elements") {
    int n = 0;
    if (!accept_count(key, v, max_colormap_entries, n))
      return;
    FREE(b->rgb);
    // The entries start as zeros, so an index missing from the text is black.
    b->rgb = static_cast<meta_rgb *>(CALLOC(static_cast<size_t>(n ? n : 1), sizeof(meta_rgb)));
    b->num_elements = n;
    return;
  }
  int index = 0;
  // Lines before the allocation, and indexes at or above the count, are ignored.
  if (indexed_key(key, "idx(", ')', index) && b->rgb && index < b->num_elements) {
    double rgb[3];
    const int got = read_numbers(v->text, rgb, 3);
    // Each value is kept in one byte, as the integer it was written as.
    auto to_byte = [](double x) {
      // Cuts the fraction and then keeps the low eight bits: 255.9 gives 255, 300 gives 44 and -1
      // gives 255. NaN, infinities and values too large for long long give 0, as casting them
      // would be undefined.
      const double t = std::trunc(x);
      return static_cast<unsigned char>(
          std::isfinite(t) && std::fabs(t) < 9.0e18 ? static_cast<long long>(t) : 0);
    };
    if (got > 0)
      b->rgb[index].red = to_byte(rgb[0]);
    if (got > 1)
      b->rgb[index].green = to_byte(rgb[1]);
    if (got > 2)
      b->rgb[index].blue = to_byte(rgb[2]);
  }
}

void fill_insar(meta_insar *b, string_view key, const meta_field_value *v) {
  TEXT_FIELD("processor", processor);
  TEXT_FIELD("master_image", master_image);
  TEXT_FIELD("slave_image", slave_image);
  TEXT_FIELD("master_acquisition_date", master_acquisition_date);
  TEXT_FIELD("slave_acquisition_date", slave_acquisition_date);
  DOUBLE_FIELD("center_look_angle", center_look_angle);
  DOUBLE_FIELD("doppler", doppler);
  DOUBLE_FIELD("doppler_rate", doppler_rate);
  DOUBLE_FIELD("baseline_length", baseline_length);
  DOUBLE_FIELD("baseline_parallel", baseline_parallel);
  DOUBLE_FIELD("baseline_parallel_rate", baseline_parallel_rate);
  DOUBLE_FIELD("baseline_perpendicular", baseline_perpendicular);
  DOUBLE_FIELD("baseline_perpendicular_rate", baseline_perpendicular_rate);
  INT_FIELD("baseline_temporal", baseline_temporal);
  DOUBLE_FIELD("baseline_critical", baseline_critical);
}

#undef TEXT_FIELD
#undef INT_FIELD
#undef DOUBLE_FIELD

// Groups that take over the target of the block around them. "state" is not among them, because
// that name also stands for the state vectors and is settled earlier in select_current_block.
bool is_param_group(string_view name) {
  return name == "atct" || name == "lamaz" || name == "lamcc" || name == "albers" || name == "ps" ||
         name == "utm" || name == "mer" || name == "eqr" || name == "eqc" || name == "sin" ||
         name == "cea";
}

} // namespace

// Must run after global_meta is set and before the first block is opened. The capacities come from
// blocks the record already has, which takes for granted that those were allocated for their
// counts.
void meta_mapping_start() {
  vector_count = 0;
  stats_block_count = 0;
  doppler_count = 0;
  const meta_parameters *m = global_meta;
  // A negative count, such as an unset one, means no usable slots.
  state_vector_capacity = m->state_vectors ? std::max(m->state_vectors->vector_count, 0) : 0;
  stats_band_capacity = m->stats ? std::max(m->stats->band_count, 0) : 0;
}

// Runs after the last block. A text that states 5 vectors but holds 3 gets a warning and a count
// of 3, so readers of the record do not run into entries that were not filled.
void meta_mapping_finish() {
  meta_parameters *m = global_meta;
  if (meta_state_vectors *sv = m->state_vectors) {
    if (sv->vector_count != vector_count) {
      warning_message("Said number of vectors in state vector block (%d)\n"
                      "differs from the actual amount of vectors (%d)...\n"
                      "Using actual number of vectors for vector_count.\n",
                      sv->vector_count, vector_count);
      // A state block without any "vector" inside ends with a count of 0.
      sv->vector_count = vector_count;
      sv->num = vector_count;
    }
  }
  if (meta_statistics *st = m->stats) {
    if (st->band_count != stats_block_count) {
      warning_message("Said number of stats blocks in stats (%d)\n"
                      "differs from the actual amount of stats blocks (%d)...\n"
                      "Using actual number of stats blocks for stats_blocks_count.\n",
                      st->band_count, stats_block_count);
      st->band_count = stats_block_count;
    }
  }
}

// Decides which part of the record an opened block refers to, makes that part when needed and
// pushes it on the stack. The order of the tests matters where a name has two meanings, as with
// "state".
void select_current_block(const char *block_name) {
  // The scanner takes names as long as a line; a block name is refused
  // beyond the parser's own limit.
  if (std::strlen(block_name) > MAX_SYMBOL_STRING)
    error_message("a block name is longer than %d characters.", MAX_SYMBOL_STRING);
  meta_parameters *m = global_meta;
  const string_view name = block_name;
  const block_stack_entry *enclosing = stack_top;
  // A block opened with an empty stack counts as standing directly in the record.
  const block_target enclosing_target = enclosing ? enclosing->target : block_target::record;
  const int enclosing_index = enclosing ? enclosing->index : 0;
  block_target target = block_target::none;
  int index = 0;

  if (name == "general") {
    // Unlike the others, the general block is not made here; fill_structure_field skips it when it
    // is null.
    target = block_target::general;
  } else if (name == "sar") {
    ensure(m->sar, meta_sar_init);
    target = block_target::sar;
  } else if (name == "optical") {
    ensure(m->optical, meta_optical_init);
    target = block_target::optical;
  } else if (name == "state" && enclosing && enclosing->block_name == "param") {
    // A "state" block inside "param" is a projection group. This test has to come before the plain
    // "state" one, which would allocate state vectors.
    target = enclosing_target;
    index = enclosing_index;
  } else if (name == "state") {
    if (!m->state_vectors) {
      // Made with room for the vectors met so far, usually none; each "vector" block enlarges the
      // list as it arrives.
      m->state_vectors = meta_state_vectors_init(vector_count);
      state_vector_capacity = std::max(vector_count, 0);
    }
    target = block_target::state_vectors;
  } else if (name == "vector") {
    // The room is made before the index is taken. The first vector asks for 1 slot and gets index
    // 0, the second asks for 2 and gets index 1. This also makes the list when no "state" header
    // came first.
    grow_state_vectors(vector_count + 1);
    target = block_target::state_vector;
    index = vector_count++;
  } else if (name == "projection") {
    ensure(m->projection, meta_projection_init);
    target = block_target::projection;
  } else if (name == "param") {
    // Outside a projection the target is none, so the keys of the block are dropped.
    target =
        enclosing_target == block_target::projection ? block_target::param : block_target::none;
  } else if (is_param_group(name)) {
    target = enclosing_target;
    index = enclosing_index;
  } else if (name == "transform") {
    ensure(m->transform, meta_transform_init);
    target = block_target::transform;
  } else if (name == "airsar") {
    ensure(m->airsar, meta_airsar_init);
    target = block_target::airsar;
  } else if (name == "uavsar") {
    ensure(m->uavsar, meta_uavsar_init);
    target = block_target::uavsar;
  } else if (name == "dem") {
    ensure(m->dem, meta_dem_init);
    target = block_target::dem;
  } else if (name == "stats") {
    // "stats" describes a single band. The first one makes the list and is counted; a further one
    // reuses entry 0 and is not counted.
    if (!m->stats) {
      m->stats = meta_statistics_init(1);
      stats_band_capacity = 1;
      ++stats_block_count;
    } else {
      grow_statistics(1);
    }
    target = block_target::band_stats;
    index = 0;
  } else if (name == "statistics") {
    if (!m->stats) {
      m->stats = meta_statistics_init(stats_block_count);
      stats_band_capacity = std::max(stats_block_count, 0);
    }
    target = block_target::statistics;
  } else if (name == "band_stats") {
    // "band_stats" blocks add entries as "vector" blocks do, and the index of the new entry is the
    // count before the increment.
    grow_statistics(stats_block_count + 1);
    target = block_target::band_stats;
    index = stats_block_count++;
  } else if (name == "location") {
    ensure(m->location, meta_location_init);
    target = block_target::location;
  } else if (name == "calibration") {
    ensure(m->calibration, meta_calibration_init);
    target = block_target::calibration;
  } else if (name == "colormap") {
    ensure(m->colormap, meta_colormap_init);
    target = block_target::colormap;
  } else if (name == "insar") {
    ensure(m->insar, meta_insar_init);
    target = block_target::insar;
  } else if (name == "doppler") {
    ensure(m->doppler, meta_doppler_init);
    target = block_target::doppler;
  } else if (name == "estimate") {
    const meta_doppler *d = m->doppler;
    // An estimate is kept if the Doppler type is TSX and its count has made room for it. Further
    // ones get the target none.
    const bool known = d && d->type == tsx_doppler && d->tsx && d->tsx->dop &&
                       doppler_count < d->tsx->doppler_count;
    target = known ? block_target::estimate : block_target::none;
    // Counts ignored estimates as well, so the index stays the position of the block in the text.
    index = doppler_count++;
  } else {
    warning_message("unknown block name: %s\n", block_name);
    // An unknown block inherits the target around it, so that known blocks nested inside it still
    // find their place. Its own keys are mostly skipped, because the block name does not match.
    target = enclosing_target;
    index = enclosing_index;
  }
  // Reached for every accepted name, even ignored ones, so that the end of a block finds its own
  // entry on the stack.
  block_stack_push(block_name, target, index);
}

// Passes one key to the fill function of the innermost open block. Without a record or an open
// block it does nothing.
void fill_structure_field(const char *field_name, const meta_field_value *value) {
  meta_parameters *m = global_meta;
  const block_stack_entry *top = stack_top;
  if (!m || !top)
    return;
  const string_view key = field_name;
  // Most cases compare this name in addition to the target, because nested blocks can inherit a
  // target and their keys must not land in the outer block's fields.
  const string_view block = top->block_name;

  if (key == "meta_version") {
    // Counts at the bottom of the stack alone; the same key inside a block is swallowed without
    // effect.
    if (top->target == block_target::record && !top->next && value->is_number)
      m->meta_version = value->number;
    return;
  }

  switch (top->target) {
  case block_target::general:
    if (block == "general" && m->general)
      fill_general(m->general, key, value);
    break;
  case block_target::sar:
    if (block == "sar")
      fill_sar(m->sar, key, value);
    break;
  case block_target::doppler:
    if (block == "doppler")
      fill_doppler(m->doppler, key, value);
    break;
  case block_target::estimate:
    // The list is checked again here and not just when the block was opened, and the entry is
    // found by index, since the list can be replaced by another "doppler_count".
    if (block == "estimate" && m->doppler && m->doppler->tsx && m->doppler->tsx->dop &&
        top->index < m->doppler->tsx->doppler_count)
      fill_estimate(&m->doppler->tsx->dop[top->index], key, value);
    break;
  case block_target::optical:
    if (block == "optical")
      fill_optical(m->optical, key, value);
    break;
  case block_target::state_vectors:
    if (block == "state")
      fill_state(m->state_vectors, key, value);
    break;
  case block_target::state_vector:
    // The index is compared with the allocated room and not with the stated vector_count, which
    // may be too large or not read yet.
    if (block == "vector" && m->state_vectors && top->index < state_vector_capacity)
      fill_vector(&m->state_vectors->vecs[top->index], key, value);
    break;
  case block_target::projection:
    if (block == "projection")
      fill_projection(m->projection, key, value);
    break;
  case block_target::param:
    // No name test here: fill_param gets the block name and uses it to pick the projection group.
    if (m->projection)
      fill_param(&m->projection->param, block, key, value);
    break;
  case block_target::transform:
    if (block == "transform")
      fill_transform(m->transform, key, value);
    break;
  case block_target::airsar:
    if (block == "airsar")
      fill_airsar(m->airsar, key, value);
    break;
  case block_target::uavsar:
    if (block == "uavsar")
      fill_uavsar(m->uavsar, key, value);
    break;
  case block_target::dem:
    if (block == "dem")
      fill_dem(m->dem, key, value);
    break;
  case block_target::statistics:
    // Stores the stated number of bands as it is; it allocates nothing and is compared with the
    // blocks met at the end.
    if (block == "statistics" && key == "band_count")
      set_int(m->stats->band_count, key, value);
    break;
  case block_target::band_stats:
    // Two block names share this target, so both are accepted, and the index must lie within the
    // allocated entries.
    if ((block == "band_stats" || block == "stats") && m->stats && top->index < stats_band_capacity)
      fill_band_stats(&m->stats->band_stats[top->index], key, value);
    break;
  case block_target::location:
    if (block == "location")
      fill_location(m->location, key, value);
    break;
  case block_target::calibration:
    if (block == "calibration")
      fill_calibration(m->calibration, key, value);
    break;
  case block_target::colormap:
    if (block == "colormap")
      fill_colormap(m->colormap, key, value);
    break;
  case block_target::insar:
    if (block == "insar")
      fill_insar(m->insar, key, value);
    break;
  // Keys that stand directly in the record, or in an ignored block, are dropped without a message.
  case block_target::record:
  case block_target::none:
    break;
  }
}
