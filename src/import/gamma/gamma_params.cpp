// GAMMA ISP image parameter files and MSP processing parameter files.
//
// One item a line: a key ending in a colon, then the value. Known keys are
// matched by the start of the line's first word, so "range_samples:1000"
// still names range_samples. The state vectors follow their count as a time
// line, an interval line and a position and a velocity line per vector.

#include "import_products.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "products_internal.h"

using namespace qor_products;

namespace {

// Turns the text of an ISP or MSP parameter file into a filled record and then into general
// metadata. Each reader builds a table that binds key names to the fields of one record, and a
// shared line walker runs the file through it. State vectors are only collected during the walk:
// placing them in time takes the date and the start time, which may stand anywhere in the file, so
// their block is made afterwards. A record has to be initialised before it is read, because a key
// that the file lacks leaves its field as it was.
constexpr std::size_t kTextSize = 256;

// Longest time between the first state vector and the start of the image
// over which the vectors are propagated; the vectors of a scene span
// minutes around it.
constexpr double kMaxReferenceOffset = 3600.0;

using Setter = std::function<void(const char *value)>;

// The name carries its closing colon, which keeps "range_looks:" from matching a longer key with
// the same beginning. The setter holds a bare pointer into the record being filled, so a table
// must not be used after its record is freed.
struct Key {
  const char *name;
  Setter set;
};

// The field must be an array of kTextSize bytes: the pointer has lost the size, so nothing here
// can check it. Longer values are cut to 255 bytes to leave room for the terminator, and the copy
// goes by length because a trimmed view does not end in a null byte.
Setter text(char *field) {
  return [field](const char *value) {
    std::string_view v = trim(value);
    const std::size_t n = v.size() < kTextSize - 1 ? v.size() : kTextSize - 1;
    std::memcpy(field, v.data(), n);
    field[n] = '\0';
  };
}
// Each matching line assigns again, so a key given twice leaves its last value in the field.
Setter real(double *field) {
  return [field](const char *value) { *field = text_double(value); };
}
Setter integer(int *field) {
  return [field](const char *value) { *field = text_int(value); };
}
// n must not exceed the length of the array behind the pointer. The number of values found is not
// looked at, so a line with too few of them does not stop the import.
Setter reals(double *field, int n) {
  return [field, n](const char *value) { scan_doubles(value, field, n); };
}
// The scan starts from the fields' present values, so a part it leaves untouched is written back
// unchanged. Ranges are not checked here; usable_date does that once the whole file has been read.
Setter date(int *year, int *month, int *day) {
  return [=](const char *value) {
    int d[3] = {*year, *month, *day};
    scan_ints(value, d, 3);
    *year = d[0], *month = d[1], *day = d[2];
  };
}
// The state vectors of a parameter file as read, before they get a date.
struct RawVectors {
  // Set as soon as a vector count line is met, even for a count of zero. It separates a file
  // without a vector section, which gets no block, from one with an empty section, which gets a
  // block of no vectors.
  bool present = false;
  double first_time = META_UNSET_DOUBLE; // seconds of day
  double interval = META_UNSET_DOUBLE;
  std::vector<stateVector> states;
};

// The callers go straight on to use what they have just checked, such as the three coordinates in
// read_vector_line, so this must not return. That rests on qorPrintError ending the import.
[[noreturn]] void vector_error(const char *file, const char *what) {
  qorPrintError("GAMMA parameter file %s: %s.\n", file, what);
}

// "key: %lf ..." in the manner of scanf: the key must open the line. Only a
// finite number is a time.
bool scan_keyed_double(const std::string &line, std::string_view key, double &value) {
  // A line shorter than the key compares as different and is simply refused. Leading blanks are
  // not skipped here, unlike in parse_par_file, so an indented key does not match.
  if (line.compare(0, key.size(), key) != 0)
    return false;
  const char *pos = line.c_str() + key.size();
  // The value is written before the finite test, so after a false return it may hold an infinity
  // or a NaN and must not be used.
  return scan_double(pos, value) && std::isfinite(value);
}

// Takes whatever line comes next and does not compare its key: position and velocity are told
// apart by their order alone. The index counts from zero, and the messages add one.
void read_vector_line(FILE *fp, const char *file, int index, const char *kind, vector &v) {
  std::string line;
  if (!qor_read_line(fp, line)) {
    char what[160];
    std::snprintf(what, sizeof what, "the file ends before the %s of state vector %d", kind,
                  index + 1);
    vector_error(file, what);
  }
  const std::size_t colon = line.find(':');
  double xyz[3];
  // The numbers are looked for only after the colon, so a digit within the key, as in
  // "state_vector_position_1:", is not taken for a coordinate.
  if (colon == std::string::npos || scan_doubles(line.c_str() + colon + 1, xyz, 3) != 3) {
    char what[160];
    std::snprintf(what, sizeof what, "the %s line of state vector %d does not hold three numbers",
                  kind, index + 1);
    vector_error(file, what);
  }
  v = vector{xyz[0], xyz[1], xyz[2]};
}

// Reads the lines that follow "number_of_state_vectors:".
void read_state_vectors(FILE *fp, const char *file, int count, RawVectors &raw) {
  // Reads on from the caller's place in the file, so that parse_par_file resumes behind the last
  // velocity line. The time line and the interval line are required in this order, even when the
  // count is zero.
  raw.present = true;
  std::string line;
  if (!qor_read_line(fp, line) ||
      !scan_keyed_double(line, "time_of_first_state_vector:", raw.first_time))
    vector_error(file, "the state vectors lack their \"time_of_first_state_vector:\" line");
  if (!qor_read_line(fp, line) || !scan_keyed_double(line, "state_vector_interval:", raw.interval))
    vector_error(file, "the state vectors lack their \"state_vector_interval:\" line");
  // A second count line in the same file replaces the vectors of the first instead of adding to
  // them.
  raw.states.clear();
  // The count is checked against the lines that are there, one vector at a
  // time, rather than trusted for an allocation.
  for (int i = 0; i < count; ++i) {
    stateVector sv{};
    read_vector_line(fp, file, i, "position", sv.pos);
    read_vector_line(fp, file, i, "velocity", sv.vel);
    raw.states.push_back(sv);
  }
}

// A satellite position and velocity that an orbit can have: its orbit is
// closed and passes above the earth's surface (6.2e6 m is below the
// equator's radius).
bool on_an_orbit(const stateVector &s) {
  return stateVector_on_orbit(&s, 6.2e6) != 0;
}

// Tests each field on its own; the day may go up to 31 whatever the month is.
bool usable_date(int year, int month, int day) {
  return year >= 1536 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The state-vector block of the vectors read, referred to `reference`
// (seconds of day of the acquisition date): the block's second becomes the
// reference, and vector i lies first_time + i * interval - reference after
// it. Without a usable reference the block counts from the first vector.
meta_state_vectors *make_state_vectors(const char *file, const RawVectors &raw, int year, int month,
                                       int day, double reference) {
  // A file without a vector section is an ordinary case and passes without a message, whereas
  // vectors that cannot be dated are dropped with a warning.
  if (!raw.present)
    return nullptr;
  if (!usable_date(year, month, day)) {
    qorPrintWarning("GAMMA parameter file %s has no usable \"date:\"; its state vectors are "
                    "not used.\n",
                    file);
    return nullptr;
  }
  const int n = static_cast<int>(raw.states.size());
  // One bad vector discards the whole set. The times come from the index and a constant interval,
  // so leaving out a single vector would shift each later one by an interval.
  for (int i = 0; i < n; ++i)
    if (!on_an_orbit(raw.states[i])) {
      qorPrintWarning("GAMMA parameter file %s: state vector %d is not on an orbit (%g m from "
                      "the earth's centre at %g m/s); the state vectors are not used.\n",
                      file, i + 1, vecMagnitude(raw.states[i].pos),
                      vecMagnitude(raw.states[i].vel));
      return nullptr;
    }
  // The block passes to the caller, which keeps it in the record's stVec; the record's free
  // function releases it. With n at zero it is still a valid result, an empty block.
  meta_state_vectors *sv = meta_state_vectors_init(n);
  calendar_date cd{year, month, day};
  ordinal_date od{};
  date_ymd2jd(&cd, &od);
  sv->year = year;
  // Despite its name, julDay receives the day of the year: 1 March 2006 gives 31 + 28 + 1 = 60.
  sv->julDay = od.day_of_year;
  // This is the fallback: the block counts from its first vector and the offset stays zero. Only a
  // finite reference within kMaxReferenceOffset of the first vector changes both, further down.
  sv->second = raw.first_time;
  double offset = 0.0;
  if (!std::isfinite(reference)) {
    // With no vectors there is nothing to misplace, so an empty block gives no warning.
    if (n > 0)
      qorPrintWarning("GAMMA parameter file %s gives no start time; the state vectors keep the "
                      "time of their first vector.\n",
                      file);
  } else if (!(std::fabs(reference - raw.first_time) <= kMaxReferenceOffset)) {
    if (n > 0)
      qorPrintWarning("GAMMA parameter file %s: the first state vector lies %g s from the start "
                      "time; the state vectors keep the time of their first vector.\n",
                      file, reference - raw.first_time);
  } else {
    // The offset and the block's second have to change together, since a vector's absolute time is
    // their sum with its own time. Setting just one of them would slide the whole orbit along the
    // track.
    offset = reference - raw.first_time;
    sv->second = reference;
  }
  // The vectors stay as the file gives them, each at its own time counted
  // from the block's reference: carrying each over to the start time with
  // the J2 model instead would move the orbit by metres.
  for (int i = 0; i < n; ++i) {
    // Vectors before the reference get negative times. With a first vector at 36000 s, an interval
    // of 10 s and a reference of 36025 s, the offset is 25: vector 0 lies at -25 s, vector 2 at -5
    // s and vector 3 at +5 s.
    sv->vecs[i].time = i * raw.interval - offset;
    sv->vecs[i].vec = raw.states[i];
  }
  return sv;
}

// Walks the lines of a parameter file: known keys by the table, the state
// vectors into `raw`, any key beginning with "channel" to `channel`.
// Returns whether any line held a colon.
bool parse_par_file(const char *file, const std::vector<Key> &keys, int *vector_count,
                    RawVectors &raw, const Setter *channel) {
  FILE *fp = FOPEN(file, "r");
  std::string line;
  bool any_colon = false;
  while (qor_read_line(fp, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    // The readers set the image format only when this comes back true, so a file without a single
    // colon leaves the format at its unset mark.
    any_colon = true;
    std::string_view rest(line);
    while (!rest.empty() && is_blank(rest.front()))
      rest.remove_prefix(1);
    // The word ends at the first blank, while the value begins after the line's first colon.
    // "range_samples:1000" is therefore one word that still starts with the key, and its value is
    // "1000". In "range_samples : 1000" the word lacks the colon and matches no key. Both word and
    // value point into line and hold only until the next read.
    std::string_view word = rest.substr(0, rest.find_first_of(" \t\r\n\v\f"));
    const char *value = line.c_str() + colon + 1;
    if (word.starts_with("number_of_state_vectors:")) {
      // A negative or unreadable count is taken as zero, which still makes read_state_vectors ask
      // for the time and interval lines.
      int n = text_int(value);
      if (n < 0 || n == META_UNSET_INT)
        n = 0;
      *vector_count = n;
      // This call moves the file position past the vector section, so those lines never reach the
      // key table.
      read_state_vectors(fp, file, n, raw);
      continue;
    }
    // Tested ahead of the table and without a colon, so whatever follows "channel" in the first
    // word is accepted. The ISP reader passes a null pointer, which turns this off.
    if (channel && word.starts_with("channel")) {
      (*channel)(value);
      continue;
    }
    // Each name in the tables has its only colon at the end, so a word can match one name at most
    // and the order of the entries does not matter. A key added without its colon would break
    // that. Unknown keys are passed over silently.
    for (const Key &k : keys)
      if (word.starts_with(k.name)) {
        k.set(value);
        break;
      }
  }
  FCLOSE(fp);
  return any_colon;
}

// A TOPS (burst) product's lines are its bursts one after the other, and
// the bursts overlap in time: its lines at one line time from the start
// would run past the end time by the overlaps (seconds, tens of kilometres
// along the track). Such a file is refused where its lines' span and its
// start and end times disagree by more than a line.
void refuse_burst_product(const char *file, const gamma_isp &g) {
  // With fewer than two lines, or without a positive line time, there is no span to compare, and
  // the file is let through.
  if (!meta_is_valid_int(g.azimuth_lines) || g.azimuth_lines < 2 ||
      !std::isfinite(g.azimuth_line_time) || g.azimuth_line_time <= 0.0)
    return;
  // Counts the steps between lines, not the lines: 1001 lines at 0.002 s span 2.000 s from the
  // first to the last.
  const double lines_span = (g.azimuth_lines - 1) * g.azimuth_line_time;
  const double time_span = g.end_time - g.start_time;
  // A start or end time missing from the file is still unset, which makes the difference
  // non-finite; the check is then skipped and the file is accepted.
  if (!std::isfinite(time_span) || !std::isfinite(lines_span))
    return;
  // One line time of slack absorbs rounding in the file's times. With 1001 lines at 0.002 s, times
  // 2.000 s apart pass, while times 1.900 s apart differ by 0.1 s and end the import.
  if (std::fabs(lines_span - time_span) <= g.azimuth_line_time)
    return;
  qorPrintError("GAMMA parameter file %s is a burst (TOPS) product: its %d lines of\n"
                "%g s span %.3f s, but its start_time and end_time lie %.3f s apart.\n"
                "Its lines are bursts that overlap in time, not one continuous strip, and\n"
                "this import does not read them; give it a debursted (mosaicked) image.\n",
                file, g.azimuth_lines, g.azimuth_line_time, lines_span, time_span);
}

// Taking the array by reference makes the compiler refuse a field of another size, a check that
// the pointer in text() cannot give. A null text is stored as an empty string.
void set_text(char (&field)[kTextSize], const char *text) {
  put_field(field, text ? text : "");
}

// The length is deduced from the array, so a resized field is still covered in full.
template <std::size_t N> void unset(double (&values)[N]) {
  for (double &v : values)
    v = META_UNSET_DOUBLE;
}

} // namespace

// Marks the fields as unset so that later code can tell a missing key from a true zero. The
// allocation is zero-filled, so a field added to the struct but not to these lists would read as a
// genuine 0. The caller owns the record and releases it with gamma_isp_free.
gamma_isp *gamma_isp_init(void) {
  auto *g = static_cast<gamma_isp *>(CALLOC(1, sizeof(gamma_isp)));
  for (char *t : {g->title, g->sensor, g->image_format, g->image_geometry})
    std::strcpy(t, META_UNSET_STRING);
  std::strcpy(g->image_data_type, "UNKNOWN");
  for (int *i : {&g->orbit, &g->acquisition_year, &g->acquisition_month, &g->acquisition_day,
                 &g->line_header_size, &g->range_samples, &g->azimuth_lines, &g->range_looks,
                 &g->azimuth_looks, &g->azimuth_deskew, &g->number_of_state_vectors})
    *i = META_UNSET_INT;
  for (double *d : {&g->start_time,
                    &g->center_time,
                    &g->end_time,
                    &g->azimuth_line_time,
                    &g->range_scale_factor,
                    &g->azimuth_scale_factor,
                    &g->center_latitude,
                    &g->center_longitude,
                    &g->heading,
                    &g->range_pixel_spacing,
                    &g->azimuth_pixel_spacing,
                    &g->near_range_slc,
                    &g->center_range_slc,
                    &g->far_range_slc,
                    &g->incidence_angle,
                    &g->azimuth_angle,
                    &g->radar_frequency,
                    &g->adc_sampling_rate,
                    &g->chirp_bandwidth,
                    &g->prf,
                    &g->azimuth_proc_bandwidth,
                    &g->receiver_gain,
                    &g->calibration_gain,
                    &g->sar_to_earth_center,
                    &g->earth_radius_below_sensor,
                    &g->earth_semi_major_axis,
                    &g->earth_semi_minor_axis})
    *d = META_UNSET_DOUBLE;
  unset(g->first_slant_range_polynomial);
  unset(g->center_slant_range_polynomial);
  unset(g->last_slant_range_polynomial);
  unset(g->doppler_polynomial);
  unset(g->doppler_poly_dot);
  unset(g->doppler_poly_ddot);
  // Has to be null before the first read, because gamma_isp_read frees whatever stVec holds.
  g->stVec = nullptr;
  return g;
}

// Follows the same contract as gamma_isp_init: unset marks in the fields, a null stVec, and a
// record that the caller releases with gamma_msp_free. New fields must join the list of their
// type.
gamma_msp *gamma_msp_init(void) {
  auto *g = static_cast<gamma_msp *>(CALLOC(1, sizeof(gamma_msp)));
  for (char *t : {g->title, g->channel, g->image_format})
    std::strcpy(t, META_UNSET_STRING);
  std::strcpy(g->image_data_type, "UNKNOWN");
  for (int *i : {&g->orbit,
                 &g->acquisition_year,
                 &g->acquisition_month,
                 &g->acquisition_day,
                 &g->raw_data_start_hour,
                 &g->raw_data_start_minute,
                 &g->sec_range_migration,
                 &g->azimuth_deskew,
                 &g->prefilter_azimuth_offset,
                 &g->total_raw_echoes,
                 &g->offset_to_first_echo_to_process,
                 &g->echoes_to_process,
                 &g->range_offset,
                 &g->raw_range_samples,
                 &g->near_range_extension,
                 &g->far_range_extension,
                 &g->range_looks,
                 &g->azimuth_looks,
                 &g->range_pixels,
                 &g->number_of_state_vectors})
    *i = META_UNSET_INT;
  for (double *d : {&g->raw_data_start_second,
                    &g->earth_semi_major_axis,
                    &g->earth_semi_minor_axis,
                    &g->scene_center_latitude,
                    &g->scene_center_longitude,
                    &g->track_angle,
                    &g->platform_altitude,
                    &g->terrain_height,
                    &g->pulse_repetition_frequency,
                    &g->I_bias,
                    &g->Q_bias,
                    &g->I_sigma,
                    &g->Q_sigma,
                    &g->IQ_corr,
                    &g->SNR_range_spectrum,
                    &g->DAR_doppler,
                    &g->DAR_snr,
                    &g->autofocus_snr,
                    &g->echo_time_delay,
                    &g->receiver_gain,
                    &g->calibration_gain,
                    &g->near_range_raw,
                    &g->center_range_raw,
                    &g->far_range_raw,
                    &g->near_range_slc,
                    &g->center_range_slc,
                    &g->far_range_slc,
                    &g->range_pixel_spacing,
                    &g->range_resolution,
                    &g->azimuth_bandwidth_fraction,
                    &g->azimuth_offset,
                    &g->azimuth_pixel_spacing,
                    &g->azimuth_resolution,
                    &g->azimuth_pixels,
                    &g->sensor_latitude,
                    &g->sensor_longitude,
                    &g->sensor_track_angle})
    *d = META_UNSET_DOUBLE;
  unset(g->sensor_position_vector);
  unset(g->sensor_velocity_vector);
  unset(g->sensor_acceleration_vector);
  unset(g->doppler_polynomial);
  unset(g->doppler_poly_dot);
  unset(g->doppler_poly_ddot);
  unset(g->map_coordinate_1);
  unset(g->map_coordinate_2);
  unset(g->map_coordinate_3);
  unset(g->map_coordinate_4);
  unset(g->map_coordinate_5);
  g->stVec = nullptr;
  return g;
}

void gamma_isp_free(gamma_isp *isp) {
  if (!isp)
    return;
  // The vector block goes first, since its only pointer is inside the record freed next. Whoever
  // wants to keep the block must take it out and set stVec to null beforehand.
  FREE(isp->stVec);
  FREE(isp);
}

void gamma_msp_free(gamma_msp *msp) {
  if (!msp)
    return;
  FREE(msp->stVec);
  FREE(msp);
}

// Expects a record from gamma_isp_init, as keys absent from the file change nothing. The sample
// type is the caller's: the file's own "image_format:" line is not in the table, and data_type is
// stored in its place.
void gamma_isp_read(const char *par_file, const char *data_type, const char *image_data_type,
                    gamma_isp *g) {
  // Only the exact, upper-case word ON counts as set; other text gives 0, and a missing key leaves
  // the field unset. The MSP reader is more lenient.
  const Setter deskew = [g](const char *value) { g->azimuth_deskew = trim(value) == "ON" ? 1 : 0; };
  // The lengths given to reals() are written by hand and must agree with the array sizes in the
  // record, since the setter sees only a pointer.
  const std::vector<Key> keys = {
      {"title:", text(g->title)},
      {"sensor:", text(g->sensor)},
      {"date:", date(&g->acquisition_year, &g->acquisition_month, &g->acquisition_day)},
      {"start_time:", real(&g->start_time)},
      {"center_time:", real(&g->center_time)},
      {"end_time:", real(&g->end_time)},
      {"azimuth_line_time:", real(&g->azimuth_line_time)},
      {"line_header_size:", integer(&g->line_header_size)},
      {"range_samples:", integer(&g->range_samples)},
      {"azimuth_lines:", integer(&g->azimuth_lines)},
      {"range_looks:", integer(&g->range_looks)},
      {"azimuth_looks:", integer(&g->azimuth_looks)},
      {"image_geometry:", text(g->image_geometry)},
      {"range_scale_factor:", real(&g->range_scale_factor)},
      {"azimuth_scale_factor:", real(&g->azimuth_scale_factor)},
      {"center_latitude:", real(&g->center_latitude)},
      {"center_longitude:", real(&g->center_longitude)},
      {"heading:", real(&g->heading)},
      {"range_pixel_spacing:", real(&g->range_pixel_spacing)},
      {"azimuth_pixel_spacing:", real(&g->azimuth_pixel_spacing)},
      {"near_range_slc:", real(&g->near_range_slc)},
      {"center_range_slc:", real(&g->center_range_slc)},
      {"far_range_slc:", real(&g->far_range_slc)},
      {"first_slant_range_polynomial:", reals(g->first_slant_range_polynomial, 6)},
      {"center_slant_range_polynomial:", reals(g->center_slant_range_polynomial, 6)},
      {"last_slant_range_polynomial:", reals(g->last_slant_range_polynomial, 6)},
      {"incidence_angle:", real(&g->incidence_angle)},
      {"azimuth_deskew:", deskew},
      {"azimuth_angle:", real(&g->azimuth_angle)},
      {"radar_frequency:", real(&g->radar_frequency)},
      {"adc_sampling_rate:", real(&g->adc_sampling_rate)},
      {"chirp_bandwidth:", real(&g->chirp_bandwidth)},
      {"prf:", real(&g->prf)},
      {"azimuth_proc_bandwidth:", real(&g->azimuth_proc_bandwidth)},
      {"doppler_polynomial:", reals(g->doppler_polynomial, 4)},
      {"doppler_poly_dot:", reals(g->doppler_poly_dot, 4)},
      {"doppler_poly_ddot:", reals(g->doppler_poly_ddot, 4)},
      {"receiver_gain:", real(&g->receiver_gain)},
      {"calibration_gain:", real(&g->calibration_gain)},
      {"sar_to_earth_center:", real(&g->sar_to_earth_center)},
      {"earth_radius_below_sensor:", real(&g->earth_radius_below_sensor)},
      {"earth_semi_major_axis:", real(&g->earth_semi_major_axis)},
      {"earth_semi_minor_axis:", real(&g->earth_semi_minor_axis)},
  };
  RawVectors raw;
  if (parse_par_file(par_file, keys, &g->number_of_state_vectors, raw, nullptr))
    set_text(g->image_format, data_type);
  // Needs the line count, line time and start and end times, so it can run only after the walk. It
  // comes before the vectors are built, so a refused file ends the import here.
  refuse_burst_product(par_file, *g);
  set_text(g->image_data_type, image_data_type ? image_data_type : "UNKNOWN");
  // Lets the same record be read into again without leaking the earlier block.
  FREE(g->stVec);
  // A missing start_time arrives here as a non-finite reference, and the block then counts from
  // its first vector.
  g->stVec = make_state_vectors(par_file, raw, g->acquisition_year, g->acquisition_month,
                                g->acquisition_day, g->start_time);
}

// Works as gamma_isp_read does on a record from gamma_msp_init, but makes no burst check and has
// to put the start time together from its hour, minute and second.
void gamma_msp_read(const char *par_file, const char *data_type, const char *image_data_type,
                    gamma_msp *g) {
  // The value is upper-cased and only its beginning is compared, so "on" and "On" count as set, as
  // does text that runs on after the word.
  const auto flag = [](int *field) {
    return [field](const char *value) {
      *field = std::string_view(uc(std::string(trim(value)).c_str())).starts_with("ON") ? 1 : 0;
    };
  };
  // Reads hour, minute and second in turn from one moving pointer and stops at the first that
  // fails. The fields behind it keep their unset marks, which later rules out a reference time.
  const Setter start_time = [g](const char *value) {
    const char *p = value;
    if (scan_int(p, g->raw_data_start_hour) && scan_int(p, g->raw_data_start_minute))
      scan_double(p, g->raw_data_start_second);
  };
  // The pixel count is held in a double, so its fraction is cut here: 1234.9 becomes 1234. An
  // unset NaN passes through unchanged.
  const Setter azimuth_pixels = [g](const char *value) {
    g->azimuth_pixels = std::trunc(text_double(value));
  };
  const std::vector<Key> keys = {
      {"title:", text(g->title)},
      {"date:", date(&g->acquisition_year, &g->acquisition_month, &g->acquisition_day)},
      {"raw_data_start_time:", start_time},
      {"earth_semi_major_axis:", real(&g->earth_semi_major_axis)},
      {"earth_semi_minor_axis:", real(&g->earth_semi_minor_axis)},
      {"scene_center_latitude:", real(&g->scene_center_latitude)},
      {"scene_center_longitude:", real(&g->scene_center_longitude)},
      {"track_angle:", real(&g->track_angle)},
      {"platform_altitude:", real(&g->platform_altitude)},
      {"terrain_height:", real(&g->terrain_height)},
      {"sensor_position_vector:", reals(g->sensor_position_vector, 3)},
      {"sensor_velocity_vector:", reals(g->sensor_velocity_vector, 3)},
      {"sensor_acceleration_vector:", reals(g->sensor_acceleration_vector, 3)},
      {"pulse_repetition_frequency:", real(&g->pulse_repetition_frequency)},
      {"I_bias:", real(&g->I_bias)},
      {"Q_bias:", real(&g->Q_bias)},
      {"I_sigma:", real(&g->I_sigma)},
      {"Q_sigma:", real(&g->Q_sigma)},
      {"IQ_corr:", real(&g->IQ_corr)},
      {"SNR_range_spectrum:", real(&g->SNR_range_spectrum)},
      {"DAR_doppler:", real(&g->DAR_doppler)},
      {"DAR_snr:", real(&g->DAR_snr)},
      {"doppler_polynomial:", reals(g->doppler_polynomial, 4)},
      {"doppler_poly_dot:", reals(g->doppler_poly_dot, 4)},
      {"doppler_poly_ddot:", reals(g->doppler_poly_ddot, 4)},
      {"sec_range_migration:", flag(&g->sec_range_migration)},
      {"azimuth_deskew:", flag(&g->azimuth_deskew)},
      {"autofocus_snr:", real(&g->autofocus_snr)},
      {"echo_time_delay:", real(&g->echo_time_delay)},
      {"receiver_gain:", real(&g->receiver_gain)},
      {"calibration_gain:", real(&g->calibration_gain)},
      {"near_range_raw:", real(&g->near_range_raw)},
      {"center_range_raw:", real(&g->center_range_raw)},
      {"far_range_raw:", real(&g->far_range_raw)},
      {"range_pixel_spacing:", real(&g->range_pixel_spacing)},
      {"range_resolution:", real(&g->range_resolution)},
      {"azimuth_bandwidth_fraction:", real(&g->azimuth_bandwidth_fraction)},
      {"prefilter_azimuth_offset:", integer(&g->prefilter_azimuth_offset)},
      {"total_raw_echoes:", integer(&g->total_raw_echoes)},
      {"offset_to_first_echo_to_process:", integer(&g->offset_to_first_echo_to_process)},
      {"echoes_to_process:", integer(&g->echoes_to_process)},
      {"range_offset:", integer(&g->range_offset)},
      {"raw_range_samples:", integer(&g->raw_range_samples)},
      {"near_range_extension:", integer(&g->near_range_extension)},
      {"far_range_extension:", integer(&g->far_range_extension)},
      {"range_looks:", integer(&g->range_looks)},
      {"azimuth_looks:", integer(&g->azimuth_looks)},
      {"azimuth_offset:", real(&g->azimuth_offset)},
      {"azimuth_pixel_spacing:", real(&g->azimuth_pixel_spacing)},
      {"azimuth_resolution:", real(&g->azimuth_resolution)},
      {"range_pixels:", integer(&g->range_pixels)},
      {"azimuth_pixels:", azimuth_pixels},
      {"sensor_latitude:", real(&g->sensor_latitude)},
      {"sensor_longitude:", real(&g->sensor_longitude)},
      {"sensor_track_angle:", real(&g->sensor_track_angle)},
      {"map_coordinate_1:", reals(g->map_coordinate_1, 3)},
      {"map_coordinate_2:", reals(g->map_coordinate_2, 3)},
      {"map_coordinate_3:", reals(g->map_coordinate_3, 3)},
      {"map_coordinate_4:", reals(g->map_coordinate_4, 3)},
      {"map_coordinate_5:", reals(g->map_coordinate_5, 3)},
  };
  // Kept out of the table because its key is recognised by its beginning alone, not by a full name
  // with a colon.
  const Setter channel = text(g->channel);
  RawVectors raw;
  if (parse_par_file(par_file, keys, &g->number_of_state_vectors, raw, &channel))
    set_text(g->image_format, data_type);
  // The fallback for a null type is "IMAGE" here, where the ISP reader uses "UNKNOWN".
  set_text(g->image_data_type, image_data_type ? image_data_type : "IMAGE");
  double reference = META_UNSET_DOUBLE;
  // All three parts are needed, because a sum with an unset part would give a false time. A start
  // of 10 30 15.5 gives 36000 + 1800 + 15.5 = 37815.5 s of the day.
  if (meta_is_valid_int(g->raw_data_start_hour) && meta_is_valid_int(g->raw_data_start_minute) &&
      std::isfinite(g->raw_data_start_second))
    reference = g->raw_data_start_hour * 3600.0 + g->raw_data_start_minute * 60.0 +
                g->raw_data_start_second;
  FREE(g->stVec);
  g->stVec = make_state_vectors(par_file, raw, g->acquisition_year, g->acquisition_month,
                                g->acquisition_day, reference);
}

// Runs the whole chain from initialising to converting. The metadata belongs to the caller.
meta_parameters *meta_read_gamma_isp(const char *par_file, const char *data_type,
                                     const char *image_data_type) {
  gamma_isp *isp = gamma_isp_init();
  gamma_isp_read(par_file, data_type, image_data_type, isp);
  meta_parameters *meta = gamma_isp2meta(isp);
  // The record and its state vectors go away here, so the metadata must not point into them.
  gamma_isp_free(isp);
  return meta;
}

// The MSP counterpart of meta_read_gamma_isp, with the same order of steps and the same ownership:
// the record lives only within this call, and the caller releases the metadata.
meta_parameters *meta_read_gamma_msp(const char *par_file, const char *data_type,
                                     const char *image_data_type) {
  gamma_msp *msp = gamma_msp_init();
  gamma_msp_read(par_file, data_type, image_data_type, msp);
  meta_parameters *meta = gamma_msp2meta(msp);
  gamma_msp_free(msp);
  return meta;
}
