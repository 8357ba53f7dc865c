// The native ".meta" writer: line composer, value formatters, keyword texts
// of the record's enumerations and the block writers.
//
// Numbers are formatted with std::to_chars, so the text is the same whatever
// locale the process runs in (the workbench sets the user's locale).

#include "qor_meta.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "meta_alloc_internal.h"

// Turns a metadata record into the indented text of a ".meta" file. meta_write emits the current
// layout and meta_write_old the legacy one: each opens the file, sets the nesting depth to 0 and
// hands a Writer to the block functions. The Writer sends almost every line through
// meta_put_string, which indents by the shared depth, fills in unset values and places the
// comments; put_raw does the actual output. Because depth is one counter for the process, one file
// must be finished before the next is begun. A non-zero value of the flag below makes meta_write
// produce an ENVI header as well.
int dump_envi_header = 0;

namespace {

// Nesting depth of the block being written; shared by every file the process
// writes, and back at 0 after every well-formed write.
int depth = 0;

// The set is fixed here instead of asking isspace, whose answer depends on the locale and which
// must not be given a negative char value. Bytes of accented or multi-byte text therefore count as
// visible.
bool is_blank_char(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Null, an empty text and a text of nothing but white space all give false. meta_put_string uses
// this to decide when a field gets the unset text, and is_empty returns the opposite answer.
bool has_visible_char(const char *text) {
  if (!text)
    return false;
  for (const char *p = text; *p; ++p)
    if (!is_blank_char(*p))
      return true;
  return false;
}

// Form G: "%-16.11g" cut at its first blank; not finite gives "NaN".
std::string format_general(double value) {
  // The validity test comes first so that one fixed spelling stands for every value that is not
  // finite, instead of the "inf" or "-nan" that to_chars would give.
  if (!meta_is_valid_double(value))
    return "NaN";
  char buf[64];
  // The precision counts significant digits, not decimals, and trailing zeros are dropped: 0.05
  // stays "0.05", while 123456789012 needs twelve digits and becomes "1.2345678901e+11". Values
  // that need more than eleven digits must go through format_round_trip.
  auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, 11);
  // to_chars writes no terminating NUL, so the end pointer it returns is the only mark of the
  // text's length. The same holds for the other formatters below.
  return std::string(buf, res.ptr);
}

// Form Fn: fixed notation with n decimals; not finite gives "nan".
std::string format_fixed(double value, int decimals) {
  if (!meta_is_valid_double(value))
    return "nan";
  // The limit of 60 is what makes the buffer below sufficient: a sign, 309 digits, the point and
  // 60 decimals come to 371 characters, under 400. Raising the limit means enlarging the buffer
  // too.
  decimals = std::clamp(decimals, 0, 60);
  // Large enough for any finite double in fixed notation (309 digits) plus
  // the decimals, so no value is ever cut.
  char buf[400];
  // Rounds to the requested decimals and keeps trailing zeros, so 12.34567 with four decimals
  // gives "12.3457" and 7 with three gives "7.000".
  auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

// Form R: the shortest text that reads back to the same double; not finite
// gives "NaN". For the grid's start and spacing, which must survive a write
// and a read unchanged.
std::string format_round_trip(double value) {
  if (!meta_is_valid_double(value))
    return "NaN";
  char buf[64];
  // Without a format or precision argument, to_chars picks the shortest text that restores the
  // exact double: 0.1 gives "0.1", and 1.0/3 keeps all the digits it needs, where format_general
  // would stop at 0.33333333333.
  auto res = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, res.ptr);
}

std::string format_int(int value) {
  // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion cannot run out
  // of room.
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, res.ptr);
}

// Form C: a NUL or white-space character is written "?".
std::string format_char(char value) {
  // A blank character would leave the line without a visible value, and meta_put_string would then
  // write the unset string in its place. Substituting the unset character here keeps one-character
  // fields one character long.
  if (value == '\0' || is_blank_char(value))
    return std::string(1, META_UNSET_CHAR);
  return std::string(1, value);
}

// Ends a failed write with a message chosen by the error number. The [[noreturn]] promise rests on
// qorPrintError not coming back; if it did return, running off the end of this function would be
// undefined behaviour. An error number of 0 means the cause was not reported, and it is shown as a
// general input/output error.
[[noreturn]] void write_failed(int err) {
  if (err == ENOMEM)
    qorPrintError("meta_put_string: Insufficient storage space is available\n");
  qorPrintError("meta_put_string: Could not write the metadata file: %s\n",
                std::strerror(err ? err : EIO));
}

// A keyword text from a table; "???" for a value outside it.
char *keyword_text(const char *const *table, int count, int first, int value) {
  // The caller owns this buffer and must release it with FREE. That applies to each of the public
  // functions built on this one, even when the result is only the unset text.
  char *text = static_cast<char *>(MALLOC(256));
  const char *kw = META_UNSET_STRING;
  // The range test must stay ahead of the table access, since the value may come from a damaged or
  // unset record. With first = 1 and count = 10, value 1 reads entry 0, value 10 reads entry 9,
  // and 0 or 11 keep the unset text.
  if (value >= first && value < first + count && table[value - first])
    kw = table[value - first];
  qor_meta_detail::copy_field(text, 256, kw);
  return text;
}

// Owns one text from keyword_text and frees it when it goes out of scope. Used as a temporary
// inside a call, it lives until the whole statement ends, so the pointer from c_str() stays valid
// while the line is written. Do not store that pointer beyond the statement. Copying is disabled
// because two owners would free the same buffer twice.
struct KeywordText {
  char *text;
  explicit KeywordText(char *t) : text(t) {}
  ~KeywordText() { FREE(text); }
  KeywordText(const KeywordText &) = delete;
  KeywordText &operator=(const KeywordText &) = delete;
  const char *c_str() const { return text; }
};

// ---- convenience wrappers for the block writers ------------------------------

class Writer {
public:
  // The file is only borrowed: the Writer neither flushes nor closes it, and meta_write and
  // meta_write_old do both at the end.
  explicit Writer(FILE *fp) : fp_(fp) {}

  // The key must itself contain the "{", as in "sar {", because meta_put_string finds out from the
  // key that a block begins. Each open needs a matching close, or all later lines are indented too
  // far.
  void open(const char *key, const char *comment) { meta_put_string(fp_, key, nullptr, comment); }
  void close(const char *comment) { meta_put_string(fp_, "}", nullptr, comment); }
  void str(const char *key, const char *value, const char *comment) {
    meta_put_string(fp_, key, value, comment);
  }
  void str(const std::string &key, const char *value, const char *comment) {
    meta_put_string(fp_, key.c_str(), value, comment);
  }
  // A NUL or blank character comes out as the unset character, through format_char.
  void chr(const char *key, char value, const char *comment) {
    meta_put_char(fp_, key, value, comment);
  }
  void integer(const char *key, int value, const char *comment) {
    meta_put_int(fp_, key, value, comment);
  }
  // Eleven significant digits, for quantities whose size varies widely, such as rates, times and
  // coefficients. Use f where a fixed number of decimals is wanted and exact where the value must
  // be read back unchanged.
  void g(const char *key, double value, const char *comment) {
    meta_put_double(fp_, key, value, comment);
  }
  void g(const std::string &key, double value, const char *comment) {
    meta_put_double(fp_, key.c_str(), value, comment);
  }
  void f(const char *key, double value, int decimals, const char *comment) {
    meta_put_double_lf(fp_, key, value, decimals, comment);
  }
  // Formats the number here and passes it on as a text, since the public meta_put_ functions offer
  // no round-trip form.
  void exact(const char *key, double value, const char *comment) {
    meta_put_string(fp_, key, format_round_trip(value).c_str(), comment);
  }

private:
  FILE *fp_;
};

std::string indexed(const char *format, int index) {
  // Keys such as "incid_a(%d):", "idx(%03d):"; formats are fixed texts of
  // this file, the index an int, so 64 bytes always hold the result.
  char buf[64];
  // For example, "idx(%03d):" with index 7 gives "idx(007):". The parentheses, square brackets and
  // digits of these keys are among the characters match_name in the scanner accepts in a name.
  std::snprintf(buf, sizeof(buf), format, index);
  return buf;
}

// ---- blocks -------------------------------------------------------------------

void write_general(Writer &w, const meta_parameters *meta) {
  const meta_general *g = meta->general;
  // This only changes the wording of the two pixel size comments from metres to degrees. The
  // numbers themselves are written as the record holds them.
  const bool degrees = is_lat_lon_pseudo(meta);
  w.open("general {", "Begin parameters generally used in remote sensing");
  w.str("name:", g->basename, "File name");
  w.str("sensor:", g->sensor, "Imaging satellite");
  w.str("sensor_name:", g->sensor_name, "Imaging sensor");
  w.str("mode:", g->mode, "Imaging mode");
  w.str("receiving_station:", g->receiving_station, "Downlinking ground station");
  w.str("processor:", g->processor, "Name and Version of Processor");
  // Enumerated fields are stored as names rather than numbers. A value outside the table is
  // written as the unset string, so the line is still present.
  w.str("data_type:", KeywordText(data_type2str(g->data_type)).c_str(),
        "Type of samples (e.g. REAL64)");
  w.str("image_data_type:", KeywordText(image_data_type2str(g->image_data_type)).c_str(),
        "Image data type (e.g. AMPLITUDE_IMAGE)");
  w.str("radiometry:", KeywordText(radiometry2str(g->radiometry)).c_str(),
        "Radiometry (e.g. SIGMA)");
  w.str("acquisition_date:", g->acquisition_date, "Acquisition date of the data");
  w.integer("orbit:", g->orbit, "Orbit Number for this datatake");
  w.chr("orbit_direction:", g->orbit_direction, "Ascending 'A', or descending 'D'");
  w.integer("frame:", g->frame, "Frame for this image [-1 if n/a]");
  w.integer("band_count:", g->band_count, "Number of bands in image");
  w.str("bands:", g->bands, "Band of the sensor");
  w.integer("line_count:", g->line_count, "Number of lines in image");
  w.integer("sample_count:", g->sample_count, "Number of samples in image");
  w.integer("start_line:", g->start_line, "First line relative to original image");
  w.integer("start_sample:", g->start_sample, "First sample relative to original image");
  // Unlike unset fields, which are written with a placeholder, these two lines are left out
  // altogether unless the record has a SAR block together with a transform block, or an AirSAR or
  // UAVSAR block.
  if ((meta->sar && meta->transform) || meta->airsar || meta->uavsar) {
    w.g("line_scaling:", g->line_scaling, "Scale factor relative to original image, y");
    w.g("sample_scaling:", g->sample_scaling, "Scale factor relative to original image, x");
  }
  w.g("x_pixel_size:", g->x_pixel_size,
      degrees ? "Range pixel size [degrees]" : "Range pixel size [m]");
  w.g("y_pixel_size:", g->y_pixel_size,
      degrees ? "Azimuth pixel size [degrees]" : "Azimuth pixel size [m]");
  // Four decimals of a degree are steps of about 11 m along a meridian, which fits a position that
  // is only approximate.
  w.f("center_latitude:", g->center_latitude, 4, "Approximate image center latitude");
  w.f("center_longitude:", g->center_longitude, 4, "Approximate image center longitude");
  w.f("re_major:", g->re_major, 3, "Major (equator) Axis of earth [m]");
  w.f("re_minor:", g->re_minor, 3, "Minor (polar) Axis of earth [m]");
  w.g("bit_error_rate:", g->bit_error_rate, "Fraction of bits which are in error");
  w.integer("missing_lines:", g->missing_lines, "Number of missing lines in data take");
  if (meta_no_data_is_nan(g->no_data))
    w.str("no_data:", "-nan", "Value indicating no data for a pixel (NaN)");
  else
    w.f("no_data:", static_cast<double>(g->no_data), 4, "Value indicating no data for a pixel");
  w.close("End general");
}

void write_sar(Writer &w, const meta_sar *s) {
  w.open("sar {", "Begin parameters used specifically in SAR imaging");
  w.str("polarization:", s->polarization, "Signal polarization");
  w.chr("image_type:", s->image_type,
        "[S=slant range; G=ground range; P=map projected; R=georeferenced]");
  w.chr("look_direction:", s->look_direction, "SAR Satellite look direction [R=right; L=left]");
  w.integer("azimuth_look_count:", s->azimuth_look_count, "Number of looks in azimuth direction");
  w.integer("range_look_count:", s->range_look_count, "Number of looks in range direction");
  w.integer("multilook:", s->multilook, "Image multilooked? [1=yes; 0=no]");
  w.integer("deskewed:", s->deskewed, "Image moved to zero doppler? [1=yes; 0=no]");
  w.integer("original_line_count:", s->original_line_count, "Number of lines in original image");
  w.integer("original_sample_count:", s->original_sample_count,
            "Number of samples in original image");
  w.g("line_increment:", s->line_increment, "Line increment for sampling");
  w.g("sample_increment:", s->sample_increment, "Sample increment for sampling");
  w.g("range_time_per_pixel:", s->range_time_per_pixel, "Time per pixel in range [s]");
  w.g("azimuth_time_per_pixel:", s->azimuth_time_per_pixel, "Time per pixel in azimuth [s]");
  w.g("slant_range_first_pixel:", s->slant_range_first_pixel, "Slant range to first pixel [m]");
  w.g("slant_shift:", s->slant_shift, "Error correction factor, in slant range [m]");
  w.g("time_shift:", s->time_shift, "Error correction factor, in time [s]");
  w.g("wavelength:", s->wavelength, "SAR carrier wavelength [m]");
  w.g("prf:", s->prf, "Pulse Repetition Frequency [Hz]");
  w.g("earth_radius:", s->earth_radius, "Earth radius at scene center [m]");
  w.g("earth_radius_pp:", s->earth_radius_pp,
      "Earth radius used by the PP during L0 processsing. [m]");
  w.g("satellite_height:", s->satellite_height, "Satellite height from earth's center [m]");
  // The scanner compares names with exactly "satellite_binary_time" and "satellite_clock_time" and
  // then takes the value as text even if it looks like a number. Renaming either key here without
  // changing the scanner would let a time made only of digits come back as a number.
  w.str("satellite_binary_time:", s->satellite_binary_time, "Satellite Binary Time");
  w.str("satellite_clock_time:", s->satellite_clock_time, "Satellite Clock Time (UTC)");
  // The three coefficients of each Doppler polynomial are written under separate names, in the
  // order constant, linear, quadratic. The array index decides which name a value gets, so the
  // order of these lines can change but the pairing cannot.
  w.g("dopRangeCen:", s->range_doppler_coefficients[0], "Range doppler centroid [Hz]");
  w.g("dopRangeLin:", s->range_doppler_coefficients[1], "Range doppler per range pixel [Hz/pixel]");
  w.g("dopRangeQuad:", s->range_doppler_coefficients[2],
      "Range doppler per range pixel sq. [Hz/(pixel^2)]");
  w.g("dopAzCen:", s->azimuth_doppler_coefficients[0], "Azimuth doppler centroid [Hz]");
  w.g("dopAzLin:", s->azimuth_doppler_coefficients[1],
      "Azimuth doppler per azimuth pixel [Hz/pixel]");
  w.g("dopAzQuad:", s->azimuth_doppler_coefficients[2],
      "Azimuth doppler per azimuth pixel sq. [Hz/(pixel^2)]");
  w.g("pitch:", s->pitch, "Platform pitch [degrees]");
  w.g("roll:", s->roll, "Platform roll [degrees]");
  w.g("yaw:", s->yaw, "Platform yaw [degrees]");
  w.g("azimuth_bandwidth:", s->azimuth_processing_bandwidth, "Azimuth processing bandwidth [Hz]");
  w.g("chirp_rate:", s->chirp_rate, "Chirp rate [Hz/sec]");
  w.g("pulse_duration:", s->pulse_duration, "Pulse duration [s]");
  w.g("range_samp_rate:", s->range_sampling_rate, "Range sampling rate [Hz]");
  for (int i = 0; i < 6; ++i)
    w.g(indexed("incid_a(%d):", i), s->incid_a[i], "Incidence angle transformation parameter");
  w.close("End sar");
}

void write_doppler(Writer &w, const meta_doppler *d) {
  w.open("doppler {", "Begin list of Doppler parameters");
  // A branch is taken only if the type matches and its parameter block is present. In any other
  // case the doppler block is still opened and closed, with nothing between.
  if (d->type == tsx_doppler && d->tsx) {
    const tsx_doppler_params *t = d->tsx;
    w.str("type:", "TSX", "Doppler type (TSX)");
    w.integer("year:", t->year, "Year for first Doppler estimate");
    w.integer("julDay:", t->julDay, "Julian day of year for first Doppler estimate)");
    w.g("second:", t->second, "Second of day for first Doppler estimate");
    w.integer("doppler_count:", t->doppler_count, "Number of Doppler estimates");
    // The array pointer is part of the loop condition, so a record without estimates writes none
    // instead of reading through null. Each estimate becomes a nested block of its own, indented
    // one level deeper.
    for (int i = 0; t->dop && i < t->doppler_count; ++i) {
      const tsx_doppler_t &e = t->dop[i];
      w.open("estimate {", "Begin of single Doppler estimate");
      w.g("time:", e.time, "Time relative to first Doppler estimate time");
      w.g("first_range_time:", e.first_range_time, "Time first range pixel");
      w.g("reference_time:", e.reference_time, "Reference point time of polynomial");
      w.integer("polynomial_degree:", e.poly_degree, "Degree of polynomial");
      // The bound is inclusive because a polynomial of degree n has n + 1 coefficients: degree 2
      // writes coefficient[0], coefficient[1] and coefficient[2].
      for (int k = 0; e.coefficient && k <= e.poly_degree; ++k)
        w.g(indexed("coefficient[%d]:", k), e.coefficient[k], "Polynomial coefficient");
      w.close("End of single Doppler estimate");
    }
  } else if (d->type == radarsat2_doppler && d->r2) {
    const radarsat2_doppler_params *r = d->r2;
    w.str("type:", "RADARSAT2", "Doppler type (TSX)");
    w.integer("doppler_count:", r->doppler_count, "Number of Doppler estimates");
    w.g("centroid_time:", r->ref_time_centroid, "Reference time for centroid (t0)");
    // One count serves both the centroid and the rate arrays, so each must hold at least
    // doppler_count entries if it is present. Each loop checks its own pointer, and either list
    // may be absent without affecting the other.
    for (int i = 0; r->centroid && i < r->doppler_count; ++i)
      w.g(indexed("centroid[%d]:", i), r->centroid[i],
          "Polynomial coefficients for Doppler centroid");
    w.g("rate_time:", r->ref_time_rate, "Reference time for rate (t0)");
    for (int i = 0; r->rate && i < r->doppler_count; ++i)
      w.g(indexed("rate[%d]:", i), r->rate[i], "Polynomial coefficients for Doppler rate");
    w.g("time_first_sample:", r->time_first_sample, "Slant range time for first range sample");
  }
  w.close("End doppler");
}

void write_optical(Writer &w, const meta_optical *o) {
  w.open("optical {", "Begin parameters used specifically in optical imaging");
  w.str("pointing_direction:", o->pointing_direction, "Pointing direction of the sensor");
  // Angles are kept to four decimals here, while the cloud percentage goes through the general
  // form with eleven significant digits.
  w.f("off_nadir_angle:", o->off_nadir_angle, 4, "Off-nadir angle of the sensor [degrees]");
  w.str("correction_level:", o->correction_level,
        "N - uncorr, R - georef, G - geocoded, D - DEM corr");
  w.g("cloud_percentage:", o->cloud_percentage, "Cloud cover percentage [%]");
  w.f("sun_azimuth_angle:", o->sun_azimuth_angle, 4, "Sun azimuth angle [degrees]");
  w.f("sun_elevation_angle:", o->sun_elevation_angle, 4, "Sun elevation angle [degrees]");
  w.close("End optical");
}

void write_state(Writer &w, const meta_state_vectors *s) {
  w.open("state {", "Begin list of state vectors for satellite, over image");
  w.integer("year:", s->year, "Year of image start");
  w.integer("julDay:", s->julDay, "Julian day of the year for image start");
  w.g("second:", s->second, "Second of the day for image start");
  w.integer("vector_count:", s->vector_count, "Number of state vectors below");
  // vecs must hold at least vector_count entries, as nothing else limits the loop. A count of 0 or
  // below writes no vector blocks.
  for (int i = 0; i < s->vector_count; ++i) {
    const state_loc &v = s->vecs[i];
    w.open("vector {", "Begin a single state vector");
    w.g("time:", v.time, "Time, relative to image start [s]");
    // Three decimals keep positions to the millimetre and velocities to the millimetre per second,
    // whatever the size of the number. The time above uses the general form instead.
    w.f("x:", v.vec.pos.x, 3, "X Coordinate, earth-fixed [m]");
    w.f("y:", v.vec.pos.y, 3, "Y Coordinate, earth-fixed [m]");
    w.f("z:", v.vec.pos.z, 3, "Z Coordinate, earth-fixed [m]");
    w.f("vx:", v.vec.vel.x, 3, "X Velocity, earth-fixed [m/s]");
    w.f("vy:", v.vec.vel.y, 3, "Y Velocity, earth-fixed [m/s]");
    w.f("vz:", v.vec.vel.z, 3, "Z Velocity, earth-fixed [m/s]");
    w.close("End a single state vector");
  }
  w.close("End the list of state vectors");
}

// Writes the one nested block that belongs to the projection type and reads only the matching
// member of param. It runs between the opening and closing of "param {", so its lines stand at the
// third level: "zone:" of a UTM projection is indented by 12 blanks. A new projection type needs a
// case here and a name in proj2str.
void write_projection_param(Writer &w, const meta_projection *p) {
  const project_parameters_t &pp = p->param;
  switch (p->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    w.open("utm {", "Begin Universal Transverse Mercator Projection");
    w.integer("zone:", pp.utm.zone, "Zone Code");
    w.f("false_easting:", pp.utm.false_easting, 3, "False easting [m]");
    w.f("false_northing:", pp.utm.false_northing, 3, "False northing [m]");
    w.f("latitude:", pp.utm.lat0, 4, "Latitude [degrees]");
    w.f("longitude:", pp.utm.lon0, 4, "Longitude [degrees]");
    w.g("scale_factor:", pp.utm.scale_factor, "Scaling factor");
    w.close("End utm");
    break;
  case POLAR_STEREOGRAPHIC:
    w.open("ps {", "Begin Polar Stereographic Projection");
    w.g("slat:", pp.ps.slat, "Reference Latitude");
    w.g("slon:", pp.ps.slon, "Reference Longitude");
    w.g("false_easting:", pp.ps.false_easting, "False easting [m]");
    w.g("false_northing:", pp.ps.false_northing, "False northing [m]");
    w.close("End ps");
    break;
  case ALBERS_EQUAL_AREA:
    w.open("albers {", "Begin Albers Conical Equal Area projection");
    w.f("std_parallel1:", pp.albers.std_parallel1, 4, "First standard parallel [degrees]");
    w.f("std_parallel2:", pp.albers.std_parallel2, 4, "Second standard parallel [degrees]");
    w.f("center_meridian:", pp.albers.center_meridian, 4, "Longitude of center meridian [degrees]");
    w.f("orig_latitude:", pp.albers.orig_latitude, 4,
        "Latitude of the projection origin [degrees]");
    w.f("false_easting:", pp.albers.false_easting, 3, "False easting [m]");
    w.f("false_northing:", pp.albers.false_northing, 3, "False northing [m]");
    w.close("End albers");
    break;
  case LAMBERT_CONFORMAL_CONIC:
    w.open("lamcc {", "Begin Lambert Conformal Conic projection");
    w.g("plat1:", pp.lamcc.plat1, "First standard parallel");
    w.g("plat2:", pp.lamcc.plat2, "Second standard parallel");
    w.g("lat0:", pp.lamcc.lat0, "Original latitude");
    w.g("lon0:", pp.lamcc.lon0, "Original longitude");
    w.g("false_easting:", pp.lamcc.false_easting, "False easting [m]");
    w.g("false_northing:", pp.lamcc.false_northing, "False northing [m]");
    w.g("scale_factor:", pp.lamcc.scale_factor, "Scaling factor");
    w.close("End lamcc");
    break;
  // The two polar EASE grids share the parameters and the "lamaz" block of the Lambert azimuthal
  // projection. Only the "type:" line that write_projection puts before this block tells the three
  // apart.
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
  case EASE_GRID_NORTH:
  case EASE_GRID_SOUTH:
    w.open("lamaz {", "Begin Lambert Azimuthal Equal Area projection");
    w.f("center_lat:", pp.lamaz.center_lat, 4, "Latitude at center of projection");
    w.f("center_lon:", pp.lamaz.center_lon, 4, "Longitude at center of projection");
    w.f("false_easting:", pp.lamaz.false_easting, 3, "False easting [m]");
    w.f("false_northing:", pp.lamaz.false_northing, 3, "False northing [m]");
    w.close("End lamaz");
    break;
  case STATE_PLANE:
    // The same block name is used at the top level by write_state for the orbit vectors. The two
    // are told apart only by this one lying inside "param {".
    w.open("state {", "Begin State Plane Coordinates Projection");
    w.integer("zone:", pp.state.zone, "Zone Code");
    w.close("End state");
    break;
  case SCANSAR_PROJECTION:
    w.open("atct {", "Begin along-track/cross-track projection");
    w.f("rlocal:", pp.atct.rlocal, 3, "Local earth radius [m]");
    w.f("alpha1:", pp.atct.alpha1, 4, "First rotation angle [degrees]");
    w.f("alpha2:", pp.atct.alpha2, 4, "Second rotation angle [degrees]");
    w.f("alpha3:", pp.atct.alpha3, 4, "Third rotation angle [degrees]");
    w.close("End atct");
    break;
  case MERCATOR:
    w.open("mer {", "Begin Mercator projection");
    w.f("standard_parallel:", pp.mer.standard_parallel, 4, "First standard parallel [degrees]");
    w.f("central_meridian:", pp.mer.central_meridian, 4, "Longitude of center meridian [degrees]");
    w.f("orig_latitude:", pp.mer.orig_latitude, 4, "Latitude of the projection origin [degrees]");
    w.f("false_easting:", pp.mer.false_easting, 3, "False easting [m]");
    w.f("false_northing:", pp.mer.false_northing, 3, "False northing [m]");
    w.close("End mer");
    break;
  case EQUI_RECTANGULAR:
    w.open("eqr {", "Begin Equirectangular projection");
    w.f("central_meridian:", pp.eqr.central_meridian, 4, "Longitude of center meridian [degrees]");
    w.f("orig_latitude:", pp.eqr.orig_latitude, 4, "Latitude of the projection origin [degrees]");
    w.f("false_easting:", pp.eqr.false_easting, 3, "False easting [m]");
    w.f("false_northing:", pp.eqr.false_northing, 3, "False northing [m]");
    w.close("End eqr");
    break;
  case EQUIDISTANT:
    w.open("eqc {", "Begin Equidistant projection");
    w.f("central_meridian:", pp.eqc.central_meridian, 4, "Longitude of center meridian [degrees]");
    w.f("orig_latitude:", pp.eqc.orig_latitude, 4, "Latitude of the projection origin [degrees]");
    w.close("End eqc");
    break;
  case SINUSOIDAL:
    w.open("sin {", "Begin Sinusoidal projection");
    w.f("longitude_center:", pp.sin.longitude_center, 4,
        "Longitude of the projection center [degrees]");
    w.f("false_easting:", pp.sin.false_easting, 3, "False easting [m]");
    w.f("false_northing:", pp.sin.false_northing, 3, "False northing [m]");
    w.close("End sin");
    break;
  case EASE_GRID_GLOBAL:
    w.open("cea {", "Begin Cylindrical Equal Area projection");
    // The key is spelled so in every stored file; readers expect it.
    w.f("stanard_parallel:", pp.cea.standard_parallel, 4, "Standard parallel [degrees]");
    w.f("central_meridian:", pp.cea.central_meridian, 4, "Longitude of central meridian [degrees]");
    w.f("false_easting:", pp.cea.false_easting, 3, "False easting [m]");
    w.f("false_northing:", pp.cea.false_northing, 3, "False northing [m]");
    w.close("End cea");
    break;
  default: // lat/long pseudo projection, unknown and unset: empty param block
    break;
  }
}

void write_projection(Writer &w, const meta_projection *p) {
  w.open("projection {", "Map Projection parameters");
  w.str("type:", KeywordText(proj2str(p->type)).c_str(), "Projection Type");
  // Line and sample positions are multiplied by the spacing, so a small rounding of perX or perY
  // would grow across the image. An error of 1e-9 per pixel is already 1e-5 at pixel 10000, hence
  // the round-trip form for these four values.
  w.exact("startX:", p->startX, "Projection Coordinate at top-left, X direction");
  w.exact("startY:", p->startY, "Projection Coordinate at top-left, Y direction");
  w.exact("perX:", p->perX, "Projection Coordinate per pixel, X direction");
  w.exact("perY:", p->perY, "Projection Coordinate per pixel, Y direction");
  w.str("units:", p->units, "Units of projection [meters, seconds, degrees]");
  w.chr("hem:", p->hem, "Hemisphere: [N=northern hemisphere; S=southern hemisphere]");
  w.str("spheroid:", spheroid_toString(p->spheroid), "Spheroid");
  w.f("re_major:", p->re_major, 3, "Major Axis (equator) of earth [m]");
  w.f("re_minor:", p->re_minor, 3, "Minor Axis (polar) of earth [m]");
  w.str("datum:", datum_toString(p->datum), "Geodetic Datum");
  w.f("height:", p->height, 3, "Height [m]");
  // The param block is written for every projection type, even when write_projection_param adds
  // nothing to it, so the layout of the surrounding block does not vary.
  w.open("param {", "Projection specific parameters");
  write_projection_param(w, p);
  w.close("End param");
  w.close("End projection");
}

void write_transform(Writer &w, const meta_transform *t) {
  w.open("transform {", "Block containing ALOS coordinate transformation parameters");
  w.str("type:", t->type, "Type: slant or ground (depending on geometry)");
  // This key and a few others below contain blanks. The scanner allows that: match_name runs on to
  // the ":" and the name is cut only at its trailing blanks.
  w.g("source pixel size:", t->source_pixel_size,
      "Original pixel size of the l/s to lat/lon mapping");
  w.g("target pixel size:", t->target_pixel_size, "New pixel size of the l/s to lat/lon mapping");
  w.integer("parameter_count:", t->parameter_count, "Number of transformation parameters");
  // The coefficient arrays hold 25 entries; a larger count never reads past them.
  const int n = std::min(t->parameter_count, 25);
  // A count of 0 or below skips all four coefficient lists, but the map_a and map_b lines after
  // this block are still written.
  if (n > 0) {
    // The latitude coefficients come from y and the longitude coefficients from x. The lists
    // follow one another whole, so a count of 4 gives phi(0) to phi(3) and then lambda(0) to
    // lambda(3).
    for (int i = 0; i < n; ++i)
      w.g(indexed("phi(%d):", i), t->y[i], "Latitude transformation parameter");
    for (int i = 0; i < n; ++i)
      w.g(indexed("lambda(%d):", i), t->x[i], "Longitude transformation parameter");
    // The origin lines belong to the 25-coefficient form only. The test uses the record's own
    // count and not n, which is 25 for larger counts as well, so those get no origin lines.
    if (t->parameter_count == 25) {
      w.g("origin pixel:", t->origin_pixel, "Origin pixel for transformation");
      w.g("origin line:", t->origin_line, "Origin line for transformation");
    }
    for (int i = 0; i < n; ++i)
      w.g(indexed("i(%d):", i), t->s[i], "Pixel transformation parameter");
    for (int i = 0; i < n; ++i)
      w.g(indexed("j(%d):", i), t->l[i], "Line transformation parameter");
    if (t->parameter_count == 25) {
      w.g("origin lat:", t->origin_lat, "Origin latitude [degrees]");
      w.g("origin lon:", t->origin_lon, "Origin longitude [degrees]");
    }
  }
  // These two lists have a fixed length of ten and do not depend on parameter_count.
  for (int i = 0; i < 10; ++i)
    w.g(indexed("map_a(%d):", i), t->map2ls_a[i], "Map to line/sample transformation parameter");
  for (int i = 0; i < 10; ++i)
    w.g(indexed("map_b(%d):", i), t->map2ls_b[i], "Map to line/sample transformation parameter");
  w.close("End transform");
}

void write_airsar(Writer &w, const meta_airsar *a) {
  w.open("airsar {", "Block containing AirSAR parameters for geocoding");
  w.g("scale_factor:", a->scale_factor, "General scale factor");
  // Lengths are kept to the millimetre and angles to four decimals, while the scale factor has no
  // natural number of decimals and uses the general form.
  w.f("gps_altitude:", a->gps_altitude, 3, "GPS altitude [m]");
  w.f("lat_peg_point:", a->lat_peg_point, 4, "Latitude of peg point [degrees]");
  w.f("lon_peg_point:", a->lon_peg_point, 4, "Longitude of peg point [degrees]");
  w.f("head_peg_point:", a->head_peg_point, 4, "Heading at peg point [degrees]");
  w.f("along_track_offset:", a->along_track_offset, 3, "Along-track offset S0 [m]");
  w.f("cross_track_offset:", a->cross_track_offset, 3, "Cross-track offset C0 [m]");
  w.close("End airsar");
}

void write_uavsar(Writer &w, const meta_uavsar *u) {
  w.open("uavsar {", "Block containing UAVSAR parameters for geocoding");
  w.str("id:", u->id, "File name");
  w.g("scale_factor:", u->scale_factor, "General scale factor");
  w.f("gps_altitude:", u->gps_altitude, 3, "GPS altitude [m]");
  w.f("lat_peg_point:", u->lat_peg_point, 4, "Latitude of peg point [degrees]");
  w.f("lon_peg_point:", u->lon_peg_point, 4, "Longitude of peg point [degrees]");
  w.f("head_peg_point:", u->head_peg_point, 4, "Heading at peg point [degrees]");
  // The two offsets have four decimals here but three in the AirSAR block, so the same number can
  // be written differently in the two blocks.
  w.f("along_track_offset:", u->along_track_offset, 4, "Along-track offset S0 [m]");
  w.f("cross_track_offset:", u->cross_track_offset, 4, "Cross-track offset C0 [m]");
  w.close("End uavsar");
}

void write_dem(Writer &w, const meta_dem *d) {
  w.open("dem {", "Block containing DEM parameters");
  w.str("source:", d->source, "DEM source");
  w.str("format:", d->format, "DEM format");
  w.str("tiles:", d->tiles, "DEM tiles");
  w.g("min_value:", d->min_value, "minimum value");
  w.g("max_value:", d->max_value, "maximum value");
  w.g("mean_value:", d->mean_value, "mean value");
  w.g("standard_deviation:", d->standard_deviation, "standard deviation");
  w.str("unit_type:", d->unit_type, "unit type");
  // Written in the general form, so a value that is not finite becomes "NaN". The no_data line of
  // the general block follows other rules: four fixed decimals, or a special text for NaN.
  w.g("no_data:", d->no_data, "no data value");
  w.close("End dem");
}

void write_statistics(Writer &w, const meta_statistics *s) {
  w.open("statistics {", "Block containing basic image statistics");
  w.integer("band_count:", s->band_count, "Number of statistics blocks (1 per band)");
  // band_stats must hold band_count entries. Each gets its own nested block, and the band is
  // identified by its band_id line, not by a number in the key.
  for (int i = 0; i < s->band_count; ++i) {
    const meta_stats &b = s->band_stats[i];
    w.open("band_stats {", "Block containing band statistics");
    w.str("band_id:", b.band_id, "Band name");
    w.g("min:", b.min, "Minimum sample value");
    w.g("max:", b.max, "Maximum sample value");
    w.g("mean:", b.mean, "Mean average of sample values");
    w.g("rmse:", b.rmse, "Root mean squared error");
    w.g("std_deviation:", b.std_deviation, "Standard deviation");
    w.g("mask:", b.mask, "Value ignored while taking statistics");
    w.close("End band statistics block");
  }
  w.close("End stats");
}

void write_location(Writer &w, const meta_location *l) {
  w.open("location {", "Block containing image corner coordinates");
  // Each corner is named by start or end of the image and near or far range. Four decimals resolve
  // about 11 m in latitude, so these values locate the image but are not fine enough to replace
  // its projection or transform.
  w.f("lat_start_near_range:", l->lat_start_near_range, 4, "Latitude at image start in near range");
  w.f("lon_start_near_range:", l->lon_start_near_range, 4,
      "Longitude at image start in near range");
  w.f("lat_start_far_range:", l->lat_start_far_range, 4, "Latitude at image start in far range");
  w.f("lon_start_far_range:", l->lon_start_far_range, 4, "Longitude at image start in far range");
  w.f("lat_end_near_range:", l->lat_end_near_range, 4, "Latitude at image end in near range");
  w.f("lon_end_near_range:", l->lon_end_near_range, 4, "Longitude at image end in near range");
  w.f("lat_end_far_range:", l->lat_end_far_range, 4, "Latitude at image end in far range");
  w.f("lon_end_far_range:", l->lon_end_far_range, 4, "Longitude at image end in far range");
  w.close("End location");
}

// "%f %f %f" of the three gain coefficients, in the "C" notation.
std::string gain_triple(double beta, double gamma, double sigma) {
  // The buffer is ample for six decimals: a sign, 309 digits, the point and the decimals come to
  // 317 characters.
  auto f6 = [](double v) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 6);
    return std::string(buf, res.ptr);
  };
  return f6(beta) + " " + f6(gamma) + " " + f6(sigma);
}

// Writes the parameters of the one calibration type the record names. Each case also tests its
// pointer, and if that is null, or the type is not handled, the block is written without even a
// "type:" line. A new calibration type needs its own case and its name in the shared type comment.
void write_calibration(Writer &w, const meta_calibration *c) {
  static const char type_comment[] =
      "Calibration type (QOR, QOR ScanSAR, ESA, RSAT, ALOS, TSX, RSAT2, UAVSAR)";
  w.open("calibration {", "Block containing calibration information");
  switch (c->type) {
  case qor_cal:
    if (const qor_cal_params *p = c->qor) {
      w.str("type:", "QOR", type_comment);
      w.g("a(0):", p->a0, "Calibration coefficient");
      w.g("a(1):", p->a1, "Calibration coefficient");
      w.g("a(2):", p->a2, "Calibration coefficient");
      w.integer("sample_count:", p->sample_count, "Number of samples per line");
      // All 256 noise elements are written whatever their values, so a record with this
      // calibration adds at least that many lines to the file.
      for (int i = 0; i < 256; ++i)
        w.g(indexed("noise(%d):", i), p->noise[i], "Noise vector element");
    }
    break;
  case qor_scansar_cal:
    if (const qor_scansar_cal_params *p = c->qor_scansar) {
      w.str("type:", "QOR_SCANSAR", type_comment);
      w.g("a(0):", p->a0, "Calibration coefficient");
      w.g("a(1):", p->a1, "Calibration coefficient)");
      w.g("a(2):", p->a2, "Calibration coefficient");
      for (int i = 0; i < 256; ++i)
        w.g(indexed("noise(%d):", i), p->noise[i], "Noise vector element");
    }
    break;
  case esa_cal:
    if (const esa_cal_params *p = c->esa) {
      w.str("type:", "ESA", type_comment);
      w.g("k:", p->k, "Absolute calibration coefficient");
      w.g("ref_incid:", p->ref_incid, "Reference incidence angle");
    }
    break;
  case rsat_cal:
    if (const rsat_cal_params *p = c->rsat) {
      w.str("type:", "RSAT", type_comment);
      w.integer("table_entries:", p->n, "Number of table entries");
      // The copy loop stops at 1024 entries even if the record claims more, so a bad count cannot
      // lead it past that index. A negative count simply gives no entries.
      const int n = std::min(p->n, 1024);
      for (int i = 0; i < n; ++i)
        w.g(indexed("lut(%d):", i), p->lut[i], "Output scaling LUT entry");
      w.integer("sample_inc:", p->samp_inc, "Table entry sampling increment");
      w.g("a3:", p->a3, "Linear scaling offset");
      w.integer("slc:", p->slc, "Flag: Data is SLC");
      w.integer("focus:", p->focus, "Flag: Data processed by FOCUS");
    }
    break;
  case alos_cal:
    if (const alos_cal_params *p = c->alos) {
      w.str("type:", "ALOS", type_comment);
      // A factor that is NaN has its line left out instead of being written as "NaN". A scene with
      // only HH data therefore has a single cf_hh line below the type.
      if (!std::isnan(p->cf_hh))
        w.g("cf_hh:", p->cf_hh, "Calibration factor: HH");
      if (!std::isnan(p->cf_hv))
        w.g("cf_hv:", p->cf_hv, "Calibration factor: HV");
      if (!std::isnan(p->cf_vh))
        w.g("cf_vh:", p->cf_vh, "Calibration factor: VH");
      if (!std::isnan(p->cf_vv))
        w.g("cf_vv:", p->cf_vv, "Calibration factor: VV");
    }
    break;
  case tsx_cal:
    if (const tsx_cal_params *p = c->tsx) {
      w.str("type:", "TSX", type_comment);
      w.g("k:", p->k, "Calibration factor");
    }
    break;
  case r2_cal:
    if (const r2_cal_params *p = c->r2) {
      w.str("type:", "RSAT2", type_comment);
      w.integer("num_elements:", p->num_elements, "Number of gain coefficients");
      // Limits the three gain arrays, which are read in step, to their first 8192 entries. Each
      // index must be valid in all three.
      const int n = std::min(p->num_elements, 8192);
      // One line carries three numbers, for example "1.500000 0.000000 2.000000". The scanner's
      // number test fails at the first blank, so the value comes back as one text and whoever
      // reads it has to split it.
      for (int i = 0; i < n; ++i)
        w.str(indexed("gain(%d):", i),
              gain_triple(p->a_beta[i], p->a_gamma[i], p->a_sigma[i]).c_str(),
              "Gain coefficient A: beta, gamma, sigma");
      w.g("offset:", p->b, "Constant offset B");
      // The flag goes through the general number form, which writes a 1 simply as "1", the same
      // text the integer form would give.
      w.g("slc:", static_cast<double>(p->slc), "Data SLC?");
    }
    break;
  case uavsar_cal:
    if (const uavsar_cal_params *p = c->uavsar) {
      w.str("type:", "UAVSAR", type_comment);
      w.g("semi_major:", p->semi_major, "Ellipsoid semi-major axis [m]");
      w.g("slant_range_first_pixel:", p->slant_range_first_pixel, "Image starting range [m]");
      w.g("range_spacing:", p->range_spacing, "Range spacing per bin [m]");
      w.g("azimuth_spacing:", p->azimuth_spacing, "Azimuth spacing [m]");
      w.g("pitch:", p->pitch, "Global average pitch [degrees]");
      w.g("steering_angle:", p->steering_angle,
          "Global average electronic steering angle [degrees]");
      w.g("altitude:", p->altitude, "Global average altitude [m]");
      w.g("terrain_height:", p->terrain_height, "Global average terrain height [m]");
    }
    break;
  default:
    break;
  }
  w.close("End calibration");
}

void write_colormap(Writer &w, const meta_colormap *c) {
  w.open("colormap {", "Block containing Indexed RGB colormap");
  w.str("look_up_table:", c->look_up_table, "Type of look up table");
  w.str("band_id:", c->band_id, "Band that the look up table applies to");
  w.integer("num_elements:", c->num_elements, "Number of elements in colormap");
  // A missing colour array writes no entries, because the pointer is tested before the first
  // access.
  for (int i = 0; c->rgb && i < c->num_elements; ++i) {
    char value[32];
    // Each colour is padded to three digits: red 255, green 0 and blue 12 give "255  000  012". As
    // with the gain lines, the scanner returns such a value as text and not as a number.
    std::snprintf(value, sizeof(value), "%03d  %03d  %03d", c->rgb[i].red, c->rgb[i].green,
                  c->rgb[i].blue);
    w.str(indexed("idx(%03d):", i), value, "red_value green_value blue_value");
  }
  w.close("End colormap");
}

void write_insar(Writer &w, const meta_insar *i) {
  w.open("insar {", "Block containing InSAR parameters");
  w.str("processor:", i->processor, "Name of processor: ROIPAC, GAMMA");
  w.str("master_image:", i->master_image, "Name of master image");
  w.str("slave_image:", i->slave_image, "Name of slave image");
  w.str("master_acquisition_date:", i->master_acquisition_date, "Acquisition date of master image");
  w.str("slave_acquisition_date:", i->slave_acquisition_date, "Acquisition date of slave image");
  // Lengths use one decimal, but the rates between them use the general form: a rate of 0.00123
  // would become "0.0" with a single decimal.
  w.f("center_look_angle:", i->center_look_angle, 4, "Center look angle [degrees]");
  w.g("doppler:", i->doppler, "Doppler (constant term) [Hz]");
  w.g("doppler_rate:", i->doppler_rate, "Doppler rate [Hz/m]");
  w.f("baseline_length:", i->baseline_length, 1, "Length of baseline [m]");
  w.f("baseline_parallel:", i->baseline_parallel, 1, "Parallel baseline component [m]");
  w.g("baseline_parallel_rate:", i->baseline_parallel_rate, "Parallel baseline rate [m/s]");
  w.f("baseline_perpendicular:", i->baseline_perpendicular, 1,
      "Perpendicular baseline component [m]");
  w.g("baseline_perpendicular_rate:", i->baseline_perpendicular_rate,
      "Perpendicular baseline rate [m/s]");
  w.integer("baseline_temporal:", i->baseline_temporal, "Temporal baseline [days]");
  w.f("baseline_critical:", i->baseline_critical, 1, "Critical baseline [m]");
  w.close("End insar");
}

// The only function here that writes to the file. errno is cleared first, so that write_failed
// cannot report an error left over from an earlier call. As the stream is buffered, success means
// only that the text was accepted; the flush at the end of each writer finds the rest.
void put_raw(FILE *fp, const std::string &text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), fp) != text.size())
    write_failed(errno);
}

} // namespace

// ---- line composer and value forms -----------------------------------------------

void meta_put_string(FILE *meta_file, const char *key, const char *value, const char *comment) {
  // A null key is replaced by an empty text, because a string_view must not be built from a null
  // pointer.
  const std::string_view k(key ? key : "");
  // Only the key is searched for braces. A "{" or "}" inside a value or a comment does not change
  // the nesting.
  const bool closes = k.find('}') != std::string_view::npos;
  const bool opens = k.find('{') != std::string_view::npos;

  if (closes) {
    // The level drops before the indentation is worked out, so the "}" stands in the same column
    // as the line that opened its block. A "}" with no open block ends the process before anything
    // is written for it.
    --depth;
    if (depth < 0) {
      depth = 0;
      std::printf("ERROR!  Too many '}' in meta file!\n");
      std::fflush(stdout);
      std::exit(1);
    }
  }

  // Four blanks for each open block. The cast to an unsigned size is valid because depth cannot be
  // negative at this point.
  std::string line(static_cast<std::size_t>(4 * depth), ' ');
  line += k;
  line += ' ';
  if (has_visible_char(value)) {
    // One item per line: a line break inside a text (copied from a product
    // header) would start a line the reader cannot parse.
    const std::size_t from = line.size();
    // The position saved above limits the replacement to the value. Each line break character
    // becomes one blank, so "A\r\nB" is written as "A  B".
    line += value;
    std::replace_if(
        line.begin() + static_cast<std::ptrdiff_t>(from), line.end(),
        [](char c) { return c == '\n' || c == '\r'; }, ' ');
  } else if (!opens && !closes)
    line += META_UNSET_STRING;

  if (comment) {
    // The comment column moves right with the nesting, so comments line up within a block. At
    // depth 1, "    orbit: 1234" has 15 characters and is filled up to 46; a line already longer
    // than that gets its comment straight after the value.
    const std::size_t column = static_cast<std::size_t>(42 + 4 * depth);
    if (line.size() < column)
      line.append(column - line.size(), ' ');
    // The scanner ends a value at the first "#" and then drops the blanks before it, so neither
    // the padding nor the comment becomes part of the value when the file is read back.
    line += " # ";
    line += comment;
  }
  // Adds an empty line after each top-level block. Nested blocks end at a depth above 0 and do not
  // get one.
  if (closes && depth == 0)
    line += '\n';
  // Raised only after the line is composed, so the opening line keeps the outer indentation and
  // its contents start one level deeper.
  if (opens)
    ++depth;
  line += '\n';
  put_raw(meta_file, line);
}

void meta_put_double(FILE *meta_file, const char *key, double value, const char *comment) {
  meta_put_string(meta_file, key, format_general(value).c_str(), comment);
}

void meta_put_double_lf(FILE *meta_file, const char *key, double value, int decimals,
                        const char *comment) {
  meta_put_string(meta_file, key, format_fixed(value, decimals).c_str(), comment);
}

void meta_put_int(FILE *meta_file, const char *key, int value, const char *comment) {
  meta_put_string(meta_file, key, format_int(value).c_str(), comment);
}

void meta_put_char(FILE *meta_file, const char *key, char value, const char *comment) {
  meta_put_string(meta_file, key, format_char(value).c_str(), comment);
}

// Returns 1 for null, for an empty text and for one that holds only white space; otherwise 0.
// These are the values meta_put_string would write as unset.
int is_empty(const char *text) {
  return has_visible_char(text) ? 0 : 1;
}

// ---- keyword texts ---------------------------------------------------------------

char *data_type2str(int data_type) {
  static const char *const names[] = {
      "BYTE",         "INTEGER16",         "INTEGER32",         "REAL32",         "REAL64",
      "COMPLEX_BYTE", "COMPLEX_INTEGER16", "COMPLEX_INTEGER32", "COMPLEX_REAL32", "COMPLEX_REAL64"};
  // The count must equal the number of names, since keyword_text has no other knowledge of the
  // table's length. Types start at 1, so 1 is BYTE, 5 is REAL64, and 0 or 11 give the unset
  // string. The caller frees the result.
  return keyword_text(names, 10, 1, data_type);
}

char *image_data_type2str(int image_data_type) {
  static const char *const names[] = {
      "RAW_IMAGE",
      "COMPLEX_IMAGE",
      "AMPLITUDE_IMAGE",
      "PHASE_IMAGE",
      "POWER_IMAGE",
      "SIGMA_IMAGE",
      "GAMMA_IMAGE",
      "BETA_IMAGE",
      "INTERFEROGRAM",
      "UNWRAPPED_PHASE",
      "COHERENCE_IMAGE",
      "INSAR_STACK",
      "GEOREFERENCED_IMAGE",
      "GEOCODED_IMAGE",
      "POLARIMETRIC_IMAGE",
      "POLARIMETRIC_SEGMENTATION",
      "POLARIMETRIC_DECOMPOSITION",
      "POLARIMETRIC_PARAMETER",
      "POLARIMETRIC_C2_MATRIX",
      "POLARIMETRIC_C3_MATRIX",
      "POLARIMETRIC_C4_MATRIX",
      "POLARIMETRIC_T3_MATRIX",
      "POLARIMETRIC_T4_MATRIX",
      "POLARIMETRIC_S2_MATRIX",
      "POLARIMETRIC_STOKES_MATRIX",
      "LUT_IMAGE",
      "ELEVATION",
      "DEM",
      // Incidence-angle maps and layover masks carry their own names so that
      // they keep their kind through a write and a read.
      "INCIDENCE_ANGLE",
      "LAYOVER_MASK",
      "IMAGE",
      "BROWSE_IMAGE",
      "SIMULATED_IMAGE",
      "MASK",
      "IMAGE_LAYER_STACK",
      "RGB_STACK",
      "MOSAIC",
  };
  // The position in the table is the meaning: 1 is RAW_IMAGE and 37 is MOSAIC. A name inserted in
  // the middle shifts all later ones, so the table must stay in step with the enumeration, and the
  // count must grow with it.
  return keyword_text(names, 37, 1, image_data_type);
}

char *radiometry2str(int radiometry) {
  static const char *const names[] = {"AMPLITUDE", "SIGMA",   "BETA",     "GAMMA",
                                      "SIGMA_DB",  "BETA_DB", "GAMMA_DB", "POWER"};
  return keyword_text(names, 8, 1, radiometry);
}

char *proj2str(int projection_type) {
  static const char *const names[] = {"UNIVERSAL_TRANSVERSE_MERCATOR",
                                      "POLAR_STEREOGRAPHIC",
                                      "ALBERS_EQUAL_AREA",
                                      "LAMBERT_CONFORMAL_CONIC",
                                      "LAMBERT_AZIMUTHAL_EQUAL_AREA",
                                      "STATE_PLANE",
                                      "SCANSAR_PROJECTION",
                                      "LAT_LONG_PSEUDO_PROJECTION",
                                      "MERCATOR",
                                      "EQUI_RECTANGULAR",
                                      "EQUIDISTANT",
                                      "SINUSOIDAL",
                                      "EASE_GRID_NORTH",
                                      "EASE_GRID_SOUTH",
                                      "EASE_GRID_GLOBAL",
                                      "UNKNOWN_PROJECTION"};
  // Unlike the other tables, this one starts at 0: 0 is UNIVERSAL_TRANSVERSE_MERCATOR, 7 the
  // lat/long pseudo projection and 15 UNKNOWN_PROJECTION. From 16 on, and below 0, the result is
  // the unset string.
  return keyword_text(names, 16, 0, projection_type);
}

// ---- the writer ------------------------------------------------------------------

void meta_write(const meta_parameters *meta, const char *file_name) {
  // The general block is the one block every file must have, as write_general reads it without a
  // further test. This check comes before the file is opened, so a record that fails it does not
  // cost an existing file its contents.
  if (!meta || !meta->general)
    qorPrintError("meta_write: A metadata record without a general block cannot be written (%s).\n",
                  file_name ? file_name : "");
  // appendExt hands over a text that must be released with FREE. The smart pointer does that on
  // the early return as well as at the end, and keeps the name usable for the closing error
  // message.
  std::unique_ptr<char, decltype(&FREE)> meta_name(appendExt(file_name, ".meta"), &FREE);
  FILE *fp = FOPEN(meta_name.get(), "w");
  if (!fp) {
    // Only under the continue-on-error behaviour: FOPEN has reported the
    // failure; nothing is written.
    qorPrintWarning("Metadata file %s was not written.\n", meta_name.get());
    return;
  }

  if (dump_envi_header) {
    // ENVI header beside the ".meta" file, by the ENVI header module.
    meta_write_envi_header(file_name, const_cast<meta_parameters *>(meta));
  }

  // Starts the new file at the left margin even if an earlier write stopped inside a block.
  depth = 0;
  Writer w(fp);
  char header[512];
  std::snprintf(
      header, sizeof(header),
      "# This file contains the metadata for satellite capture file of the same base name.\n"
      "#      '%c' is likely an unknown single character value.\n"
      "#      '%s' is likely an unknown string of characters.\n"
      "#      '%d' is likely an unknown integer value.\n"
      "#      'nan' is likely an unknown Real value.\n\n",
      META_UNSET_CHAR, META_UNSET_STRING, META_UNSET_INT);
  // The introduction and the version line go out unchanged through put_raw, since meta_put_string
  // would add a trailing blank to each line. The "#" lines are passed over by the scanner, so they
  // are for human readers only.
  put_raw(fp, header);
  put_raw(fp, "meta_version: " + format_fixed(META_VERSION, 2) + "\n\n");

  // The general block always comes first. Each block after it is optional: a null pointer in the
  // record leaves the block out entirely, with no empty shell.
  write_general(w, meta);
  if (meta->sar)
    write_sar(w, meta->sar);
  if (meta->doppler)
    write_doppler(w, meta->doppler);
  if (meta->optical)
    write_optical(w, meta->optical);
  if (meta->state_vectors)
    write_state(w, meta->state_vectors);
  if (meta->projection)
    write_projection(w, meta->projection);
  if (meta->transform)
    write_transform(w, meta->transform);
  if (meta->airsar)
    write_airsar(w, meta->airsar);
  if (meta->uavsar)
    write_uavsar(w, meta->uavsar);
  if (meta->dem)
    write_dem(w, meta->dem);
  if (meta->stats)
    write_statistics(w, meta->stats);
  if (meta->location)
    write_location(w, meta->location);
  if (meta->calibration)
    write_calibration(w, meta->calibration);
  if (meta->colormap)
    write_colormap(w, meta->colormap);
  if (meta->insar)
    write_insar(w, meta->insar);

  // Buffered data reach the disk only now: a full disk shows here.
  errno = 0;
  // Flushing separately from closing lets the cause be read while errno still belongs to the
  // flush. The ferror test also catches an earlier error recorded on the stream, even if this last
  // flush succeeds.
  const bool flushed = std::fflush(fp) == 0 && !std::ferror(fp);
  // Saved now because FCLOSE may change errno. If only the close fails, this is normally still 0
  // and the message names a general input/output error.
  const int err = errno;
  // The close must stay on the left of the "||": with the operands swapped, a failed flush would
  // skip it and leave the file open.
  if (FCLOSE(fp) != 0 || !flushed)
    qorPrintError("meta_write: Could not finish writing %s: %s\n", meta_name.get(),
                  std::strerror(err ? err : EIO));
}

// ---- the legacy (version 0.9) layout ------------------------------------------------

namespace {

// One-letter projection code of the legacy layout, or 0 when it has none.
char legacy_projection_letter(projection_type_t type) {
  switch (type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    return 'U';
  case POLAR_STEREOGRAPHIC:
    return 'P';
  case LAMBERT_CONFORMAL_CONIC:
    return 'L';
  case SCANSAR_PROJECTION:
    return 'A';
  case LAT_LONG_PSEUDO_PROJECTION:
    return 'G';
  default:
    return 0;
  }
}

// Writes the older form of the projection block, with all parameters at one level and no nested
// block for each type. Every comment argument is null, which makes meta_put_string skip both the
// padding and the "#".
void write_legacy_projection(Writer &w, const proj_parameters *p) {
  w.open("proj {", nullptr);
  w.f("startX:", p->startX, 6, nullptr);
  w.f("startY:", p->startY, 6, nullptr);
  w.g("perX:", p->perX, nullptr);
  w.g("perY:", p->perY, nullptr);
  w.chr("hem:", p->hem, nullptr);
  w.f("re_major:", p->re_major, 3, nullptr);
  w.f("re_minor:", p->re_minor, 3, nullptr);
  const project_parameters_t &pp = p->param;
  // Types without a case add no parameter lines. For the lat/long pseudo projection the letter "G"
  // written below is then the only specific information.
  switch (p->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    w.integer("utm_zone:", pp.utm.zone, nullptr);
    break;
  case POLAR_STEREOGRAPHIC:
    w.g("ps_lat:", pp.ps.slat, nullptr);
    w.g("ps_lon:", pp.ps.slon, nullptr);
    break;
  case LAMBERT_CONFORMAL_CONIC:
    w.g("lam_plat1:", pp.lamcc.plat1, nullptr);
    w.g("lam_plat2:", pp.lamcc.plat2, nullptr);
    w.g("lam_lat:", pp.lamcc.lat0, nullptr);
    w.g("lam_lon:", pp.lamcc.lon0, nullptr);
    break;
  case SCANSAR_PROJECTION:
    w.g("rlocal:", pp.atct.rlocal, nullptr);
    w.g("atct_alpha1:", pp.atct.alpha1, nullptr);
    w.g("atct_alpha2:", pp.atct.alpha2, nullptr);
    w.g("atct_alpha3:", pp.atct.alpha3, nullptr);
    break;
  default:
    break;
  }
  // The type letter comes last in this layout, after the parameters it describes. The assignment
  // inside the condition is intended: a letter of 0 skips the line.
  if (const char letter = legacy_projection_letter(p->type))
    w.chr("type:", letter, nullptr);
  w.close(nullptr);
}

} // namespace

void meta_write_old(const meta_parameters *meta, const char *file_name) {
  // The record is read further down without another test, so this relies on qorPrintError ending
  // the run. The general block is not required here, because this layout never reads it.
  if (!meta)
    qorPrintError("meta_write_old: No metadata record to write (%s).\n",
                  file_name ? file_name : "");
  std::unique_ptr<char, decltype(&FREE)> meta_name(appendExt(file_name, ".meta"), &FREE);
  FILE *fp = FOPEN(meta_name.get(), "w");
  if (!fp) {
    qorPrintWarning("Metadata file %s was not written.\n", meta_name.get());
    return;
  }
  depth = 0;
  Writer w(fp);
  put_raw(fp,
          "# This file contains the metadata for satellite capture file of the same base name.\n"
          "# It was created by meta2ddr, most likely from post version 0.9 data.\n\n");
  // Goes through the normal line composer at depth 0, so "meta_version: 0.9" is filled up from 17
  // to 42 characters before its comment. The line break at the end of the comment text produces
  // the empty line that follows.
  w.g("meta_version:", 0.9, "QOR APD Metadata File.\n");

  // Each legacy block is written only if the record carries the matching legacy pointer. A record
  // without any of them gives a file with just the introduction and the version line.
  if (const geo_parameters *g = meta->geo) {
    w.open("geo {", nullptr);
    w.chr("type:", g->type, nullptr);
    // The projection block needs both the type letter 'P' and a projection pointer. For other
    // types a projection that happens to be present is ignored.
    if (g->type == 'P' && g->proj)
      write_legacy_projection(w, g->proj);
    w.chr("lookDir:", g->lookDir, nullptr);
    w.integer("deskew:", g->deskew, nullptr);
    w.g("xPix:", g->xPix, nullptr);
    w.g("yPix:", g->yPix, nullptr);
    w.g("rngPixTime:", g->rngPixTime, nullptr);
    w.g("azPixTime:", g->azPixTime, nullptr);
    w.g("slantShift:", g->slantShift, nullptr);
    w.g("timeShift:", g->timeShift, nullptr);
    w.g("slantFirst:", g->slantFirst, nullptr);
    w.g("wavelength:", g->wavelen, nullptr);
    w.g("dopRangeCen:", g->dopRange[0], nullptr);
    w.g("dopRangeLin:", g->dopRange[1], nullptr);
    w.g("dopRangeQuad:", g->dopRange[2], nullptr);
    w.g("dopAzCen:", g->dopAz[0], nullptr);
    w.g("dopAzLin:", g->dopAz[1], nullptr);
    w.g("dopAzQuad:", g->dopAz[2], nullptr);
    w.close(nullptr);
  }

  if (const ifm_parameters *i = meta->ifm) {
    w.open("ifm {", nullptr);
    w.g("er:", i->er, nullptr);
    w.g("ht:", i->ht, nullptr);
    w.integer("nLooks:", i->nLooks, nullptr);
    w.integer("orig_lines:", i->orig_nLines, nullptr);
    w.integer("orig_samples:", i->orig_nSamples, nullptr);
    w.close(nullptr);
  }

  // The legacy pointer says whether the block belongs to the layout; the
  // vectors themselves are the record's state-vector block.
  if (meta->stVec && meta->state_vectors) {
    const meta_state_vectors *s = meta->state_vectors;
    w.open("state {", nullptr);
    w.integer("year:", s->year, nullptr);
    // The legacy layout calls these values "day" and "number", where write_state calls them
    // "julDay" and "vector_count". The values themselves come from the same fields.
    w.integer("day:", s->julDay, nullptr);
    w.g("second:", s->second, nullptr);
    w.integer("number:", s->vector_count, nullptr);
    for (int k = 0; k < s->vector_count; ++k) {
      const state_loc &v = s->vecs[k];
      w.open("vector {", nullptr);
      w.g("time:", v.time, nullptr);
      // Coordinates use the general form here instead of three fixed decimals. With eleven
      // significant digits, a position of seven digits before the point, such as 5331004.4163,
      // still keeps four after it.
      w.g("x:", v.vec.pos.x, nullptr);
      w.g("y:", v.vec.pos.y, nullptr);
      w.g("z:", v.vec.pos.z, nullptr);
      w.g("vx:", v.vec.vel.x, nullptr);
      w.g("vy:", v.vec.vel.y, nullptr);
      w.g("vz:", v.vec.vel.z, nullptr);
      w.close(nullptr);
    }
    w.close(nullptr);
  }

  if (const extra_info *x = meta->info) {
    w.open("extra {", nullptr);
    w.str("sensor:", x->sensor, nullptr);
    w.str("mode:", x->mode, nullptr);
    w.str("processor:", x->processor, nullptr);
    w.integer("orbit:", x->orbit, nullptr);
    w.g("bitErrorRate:", x->bitErrorRate, nullptr);
    w.str("satBinTime:", x->satBinTime, nullptr);
    w.str("satClkTime:", x->satClkTime, nullptr);
    w.g("prf:", x->prf, nullptr);
    w.close(nullptr);
  }

  errno = 0;
  // The same closing sequence as in meta_write, and for the same reasons: flush, save the cause,
  // then close whatever the flush gave.
  const bool flushed = std::fflush(fp) == 0 && !std::ferror(fp);
  const int err = errno;
  if (FCLOSE(fp) != 0 || !flushed)
    qorPrintError("meta_write_old: Could not finish writing %s: %s\n", meta_name.get(),
                  std::strerror(err ? err : EIO));
}
