// UAVSAR annotation files: line parser, PolSAR and InSAR readers, and their
// translation into the metadata record.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "qor_meta.h"
#include "translate_air_internal.h"

using namespace qor_translate;

// Turns a UAVSAR annotation, a text of "key (unit) = value ; comment" lines, into a metadata
// record in two stages. A reader first presets a flat PolSAR or InSAR record to unset, then
// for_each_annotation_value splits the text with parse_annotation_line and passes key, value and
// unit to a callback that stores what the requested product type needs. uavsar_polsar2meta or
// uavsar_insar2meta then converts that record's units and builds the metadata blocks from it.
// There fill_common has to run before the grid and centre helpers, because they read blocks it has
// filled.
int parse_annotation_line(const char *line, char *key, char *value) {
  if (!line || !key || !value)
    return 0;
  // Cleared up front so that blank lines, comments and lines that fail to parse hand back two
  // empty texts. No sizes are passed: both buffers must hold strlen(line) + 1 bytes, as either
  // part can take up nearly the whole line.
  key[0] = value[0] = '\0';
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const char *p = line;
  while (*p && blank(*p))
    ++p;
  if (*p == '\0' || *p == ';')
    return 1; // blank or comment line

  // The key ends before the first '(' or '='.
  const char *key_end = p;
  while (*key_end && *key_end != '(' && *key_end != '=')
    ++key_end;
  if (*key_end == '\0')
    return 0;
  // The value follows the first '=' past the parenthesised unit.
  const char *after_unit = key_end;
  // An '=' inside the unit must not be taken for the separator, so the search resumes at the
  // closing parenthesis. If that is missing, it starts at the '(' itself and the first '=' after
  // it counts.
  if (*key_end == '(') {
    const char *close = std::strchr(key_end, ')');
    if (close)
      after_unit = close;
  }
  const char *eq = std::strchr(after_unit, '=');
  if (!eq)
    return 0;

  // Blanks between the key and its unit or '=' are dropped, because the readers compare keys
  // exactly: "Pulse Length (microsec) = 40" has to yield "Pulse Length" without the trailing
  // space.
  const char *k = key_end;
  while (k > p && blank(k[-1]))
    --k;
  std::memcpy(key, p, static_cast<std::size_t>(k - p));
  key[k - p] = '\0';

  const char *v = eq + 1;
  while (*v && blank(*v))
    ++v;
  const char *v_end = v;
  // An empty value skips the search, since v + 1 would then point past the terminator. v_end stays
  // at v and the value is stored as an empty text, which still counts as a parsed line.
  if (*v) {
    const char *semi = std::strchr(v + 1, ';');
    v_end = semi ? semi : v + std::strlen(v);
  }
  while (v_end > v && blank(v_end[-1]))
    --v_end;
  std::memcpy(value, v, static_cast<std::size_t>(v_end - v));
  value[v_end - v] = '\0';
  return 1;
}

namespace {

// Every field of an annotation record unset.
template <typename Record> void init_record(Record *r) {
  // MALLOC gives no defined contents, so zeroing comes first. Fields that exist in just one of the
  // two records, such as acquisition_mode and processing_mode, are not named below and therefore
  // start as empty texts rather than the unset string.
  std::memset(static_cast<void *>(r), 0, sizeof *r);
  put_text(r->id, META_UNSET_STRING);
  r->type = static_cast<uavsar_type_t>(META_UNSET_INT);
  put_text(r->site, META_UNSET_STRING);
  put_text(r->polarization, META_UNSET_STRING);
  r->row_count = r->column_count = META_UNSET_INT;
  r->header_bytes = r->tail_bytes = META_UNSET_INT;
  put_text(r->projection, META_UNSET_STRING);
  r->lat_peg_point = r->lon_peg_point = r->head_peg_point = META_UNSET_DOUBLE;
  r->along_track_offset = r->cross_track_offset = META_UNSET_DOUBLE;
  r->azimuth_pixel_spacing = r->range_pixel_spacing = META_UNSET_DOUBLE;
  r->bytes_per_pixel = META_UNSET_INT;
  put_text(r->value_format, META_UNSET_STRING);
  put_text(r->endianess, META_UNSET_STRING);
  r->data_scale = r->data_shift = r->min_value = r->max_value = META_UNSET_DOUBLE;
  r->wavelength = r->semi_major = r->eccentricity = META_UNSET_DOUBLE;
  put_text(r->look_direction, META_UNSET_STRING);
  r->range_spacing = r->azimuth_spacing = r->slant_range_first_pixel = META_UNSET_DOUBLE;
  r->yaw = r->pitch = r->roll = META_UNSET_DOUBLE;
  r->altitude = r->terrain_height = META_UNSET_DOUBLE;
  r->squint_angle = r->steering_angle = META_UNSET_DOUBLE;
  r->pulse_length = r->bandwidth = META_UNSET_DOUBLE;
  put_text(r->acquisition_date, META_UNSET_STRING);
  r->range_look_count = r->azimuth_look_count = META_UNSET_INT;
  put_text(r->data_units, META_UNSET_STRING);
  put_text(r->processor, META_UNSET_STRING);
  r->lat_upper_left = r->lon_upper_left = r->lat_upper_right = r->lon_upper_right =
      META_UNSET_DOUBLE;
  r->lat_lower_left = r->lon_lower_left = r->lat_lower_right = r->lon_lower_right =
      META_UNSET_DOUBLE;
}

// A corner coordinate: "N/A" (any case) is no value.
double corner_value(std::string_view value) {
  // Without this test text_to_double would turn "N/A" into 0, a plausible coordinate on the
  // equator or the prime meridian.
  return equals_case(value, "N/A") ? META_UNSET_DOUBLE : text_to_double(value);
}

// The unit a value is kept in by the record, of one of four quantities.
enum class Quantity { none, length, angle, time, frequency };
// Pairs a kind of quantity with the size of one record unit, so that a conversion is value *
// from.si / to.si and units of different kinds are not mixed.
struct RecordUnit {
  Quantity quantity;
  double si; // metres, degrees, seconds or hertz per record unit
};
// Quantity::none makes in_record_unit return the number untouched, whatever stands in the
// parentheses; meant for factors, limits and ratios.
constexpr RecordUnit kAsGiven{Quantity::none, 1.0};
constexpr RecordUnit kMetres{Quantity::length, 1.0};
constexpr RecordUnit kKilometres{Quantity::length, 1000.0};
constexpr RecordUnit kCentimetres{Quantity::length, 0.01};
constexpr RecordUnit kDegrees{Quantity::angle, 1.0};
constexpr RecordUnit kMilliseconds{Quantity::time, 1e-3};
// These units are a contract with fill_common, which scales kilometres, centimetres, milliseconds
// and megahertz to metres, seconds and hertz. Changing one here needs the matching factor changed
// there.
constexpr RecordUnit kMegahertz{Quantity::frequency, 1e6};

// A value in the record's unit from the unit the annotation gives in
// parentheses ("Pulse Length (microsec) = 40", "Image Starting Range (km)").
// Without a unit, or with one of no known kind ("&", "-"), the value is
// taken to be in `fallback` (a unit name), or without one in the record's
// unit already.
double in_record_unit(double value, std::string_view unit, RecordUnit to,
                      const char *fallback = nullptr) {
  // Values that are not finite pass through as they are, since scaling would tell nothing more
  // about them.
  if (to.quantity == Quantity::none || !std::isfinite(value))
    return value;
  struct Named {
    const char *name;
    Quantity quantity;
    double si;
  };
  // The si factors are relative to metres, degrees, seconds and hertz. Radians therefore carry
  // kRadToDeg, as the base for angles is the degree and not the radian.
  static const Named kUnits[] = {
      {"m", Quantity::length, 1.0},
      {"meter", Quantity::length, 1.0},
      {"meters", Quantity::length, 1.0},
      {"metre", Quantity::length, 1.0},
      {"metres", Quantity::length, 1.0},
      {"km", Quantity::length, 1000.0},
      {"cm", Quantity::length, 0.01},
      {"mm", Quantity::length, 0.001},
      {"deg", Quantity::angle, 1.0},
      {"degree", Quantity::angle, 1.0},
      {"degrees", Quantity::angle, 1.0},
      {"rad", Quantity::angle, kRadToDeg},
      {"radian", Quantity::angle, kRadToDeg},
      {"radians", Quantity::angle, kRadToDeg},
      {"s", Quantity::time, 1.0},
      {"sec", Quantity::time, 1.0},
      {"second", Quantity::time, 1.0},
      {"seconds", Quantity::time, 1.0},
      {"ms", Quantity::time, 1e-3},
      {"msec", Quantity::time, 1e-3},
      {"millisec", Quantity::time, 1e-3},
      {"milliseconds", Quantity::time, 1e-3},
      {"us", Quantity::time, 1e-6},
      {"usec", Quantity::time, 1e-6},
      {"microsec", Quantity::time, 1e-6},
      {"microseconds", Quantity::time, 1e-6},
      {"ns", Quantity::time, 1e-9},
      {"nsec", Quantity::time, 1e-9},
      {"hz", Quantity::frequency, 1.0},
      {"khz", Quantity::frequency, 1e3},
      {"mhz", Quantity::frequency, 1e6},
      {"ghz", Quantity::frequency, 1e9},
  };
  // Both kind and name must match, the name in any case. 40 "microsec" for a field kept in
  // milliseconds gives 40 * 1e-6 / 1e-3 = 0.04. A known unit of another kind, such as "deg" on a
  // length, finds no match and is treated like an unknown one.
  for (const Named &u : kUnits)
    if (u.quantity == to.quantity && equals_case(unit, u.name))
      return value * u.si / to.si;
  // The second call passes no fallback of its own, so the recursion ends after one step even if
  // the fallback name is not in the table.
  return fallback ? in_record_unit(value, fallback, to) : value;
}

// The unit of an annotation line: the text inside the parentheses between
// the key and the '=', blanks trimmed; empty without one.
std::string_view annotation_unit(std::string_view line) {
  // Whichever of '(' and '=' comes first decides: a parenthesis after the '=' belongs to the value
  // and is not a unit. The result is a view into the caller's line and lives no longer than that
  // text.
  const std::size_t open = line.find_first_of("(=");
  if (open == std::string_view::npos || line[open] != '(')
    return {};
  const std::size_t close = line.find(')', open);
  if (close == std::string_view::npos)
    return {};
  std::string_view unit = line.substr(open + 1, close - open - 1);
  while (!unit.empty() && std::isspace(static_cast<unsigned char>(unit.front())))
    unit.remove_prefix(1);
  while (!unit.empty() && std::isspace(static_cast<unsigned char>(unit.back())))
    unit.remove_suffix(1);
  return unit;
}

// Keys that both annotation kinds share. True when the key was one of them.
template <typename Record>
bool common_key(Record *r, std::string_view key, const char *value, std::string_view unit) {
  // Ties a key to the member it fills. The member pointer is typed on Record, so one table in the
  // source serves both annotation kinds although their structures differ.
  struct real_key {
    const char *name;
    double Record::*field;
    bool corner;
    RecordUnit stored;
  };
  // Names are compared exactly, including case. Two of them fill altitude, so where an annotation
  // holds both, the later line wins. The last column is the unit the member is kept in, which
  // applies as well when the annotation gives no usable unit.
  static const real_key reals[] = {
      {"set_plat", &Record::lat_peg_point, false, kDegrees},
      {"set_plon", &Record::lon_peg_point, false, kDegrees},
      {"set_phdg", &Record::head_peg_point, false, kDegrees},
      {"val_mult", &Record::data_scale, false, kAsGiven},
      {"val_addr", &Record::data_shift, false, kAsGiven},
      {"val_minv", &Record::min_value, false, kAsGiven},
      {"val_maxv", &Record::max_value, false, kAsGiven},
      {"Center Wavelength", &Record::wavelength, false, kCentimetres},
      {"Ellipsoid Semi-major Axis", &Record::semi_major, false, kMetres},
      {"Ellipsoid Eccentricity Squared", &Record::eccentricity, false, kAsGiven},
      {"Range Spacing per Bin", &Record::range_spacing, false, kMetres},
      {"Azimuth Spacing", &Record::azimuth_spacing, false, kMetres},
      {"Image Starting Range", &Record::slant_range_first_pixel, false, kKilometres},
      {"Global Average Yaw", &Record::yaw, false, kDegrees},
      {"Global Average Pitch", &Record::pitch, false, kDegrees},
      {"Global Average Roll", &Record::roll, false, kDegrees},
      {"Global Average ESA", &Record::steering_angle, false, kDegrees},
      {"Global Average Altitude", &Record::altitude, false, kMetres},
      {"Average GPS Altitude", &Record::altitude, false, kMetres},
      {"Global Average Terrain Height", &Record::terrain_height, false, kMetres},
      {"Global Average Squint Angle", &Record::squint_angle, false, kDegrees},
      {"Pulse Length", &Record::pulse_length, false, kMilliseconds},
      {"Bandwidth", &Record::bandwidth, false, kMegahertz},
      {"Approximate Upper Left Latitude", &Record::lat_upper_left, true, kDegrees},
      {"Approximate Upper Left Longitude", &Record::lon_upper_left, true, kDegrees},
      {"Approximate Upper Right Latitude", &Record::lat_upper_right, true, kDegrees},
      {"Approximate Upper Right Longitude", &Record::lon_upper_right, true, kDegrees},
      {"Approximate Lower Left Latitude", &Record::lat_lower_left, true, kDegrees},
      {"Approximate Lower Left Longitude", &Record::lon_lower_left, true, kDegrees},
      {"Approximate Lower Right Latitude", &Record::lat_lower_right, true, kDegrees},
      {"Approximate Lower Right Longitude", &Record::lon_lower_right, true, kDegrees},
  };
  for (const auto &k : reals)
    if (key == k.name) {
      // The corner flag picks the parser that knows "N/A"; the other reals read a text without a
      // number as 0.
      r->*k.field =
          in_record_unit(k.corner ? corner_value(value) : text_to_double(value), unit, k.stored);
      return true;
    }
  // Header and tail sizes and the remaining texts need no unit. A false return tells the reader
  // that the key is still free for its own tests.
  if (key == "set_hddr")
    r->header_bytes = text_to_int(value);
  else if (key == "set_tail")
    r->tail_bytes = text_to_int(value);
  else if (key == "val_endi")
    put_text(r->endianess, value);
  else if (key == "Look Direction" || key == "Radar Look Direction")
    put_text(r->look_direction, value);
  else if (key == "Processor Version Number")
    put_text(r->processor, value);
  else
    return false;
  return true;
}

// Reads the annotation line by line (LF or CRLF, of any length) and hands
// every key, value and unit to `take`.
template <typename Take> void for_each_annotation_value(const char *path, Take take) {
  FILE *fp = FOPEN(path, "r");
  if (!fp)
    return; // only under the continue-on-error behaviour
  std::string line;
  std::string key, value;
  char chunk[512];
  bool more = true;
  // One pass handles one full line. After a final line that ends in a newline, the next pass reads
  // nothing and leaves through the empty test; a final line without a newline clears `more` but is
  // still parsed.
  while (more) {
    line.clear();
    more = false;
    // fgets returns at most 511 characters at a time, so pieces are joined until one ends in a
    // newline. A line of 1200 characters arrives in three pieces.
    while (std::fgets(chunk, sizeof chunk, fp)) {
      line += chunk;
      if (!line.empty() && line.back() == '\n') {
        more = true;
        break;
      }
    }
    if (line.empty())
      break;
    // No newline was found: either the text ended here, which makes this the last line, or reading
    // stopped for another reason and the next pass tries again.
    if (!more)
      more = !std::feof(fp);
    // Sized for the worst case that parse_annotation_line can write, a part as long as the line
    // plus its terminator. The buffers are set anew for each line, so nothing carries over.
    key.assign(line.size() + 1, '\0');
    value.assign(line.size() + 1, '\0');
    if (!parse_annotation_line(line.c_str(), key.data(), value.data())) {
      // The message brings its own newline, so the line's ending is removed from a copy. A bad
      // line costs a warning and the loop goes on with the next one.
      std::string shown = line;
      while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
        shown.pop_back();
      qorPrintWarning("Unable to parse line in annotation file: %s\n", shown.c_str());
      continue;
    }
    // Blank and comment lines parse successfully with an empty key and have nothing to store.
    if (key[0] == '\0')
      continue;
    // The key is rebuilt from c_str() because the buffer is padded with zero bytes up to the line
    // length; a view of the whole buffer would not equal any key name. The three arguments point
    // into storage reused for the next line, so `take` has to copy what it keeps.
    take(std::string_view(key.c_str()), value.c_str(), annotation_unit(line));
  }
  FCLOSE(fp);
}

// The product id is the annotation's file name without directory and extension, cut to the size of
// the field. Both work buffers are as long as the path, since either part may be all of it. The
// stem is an allocated text that is released here after the copy.
template <typename Record> void set_id(Record *r, const char *path) {
  std::string p(path ? path : "");
  std::string dir(p.size() + 1, '\0'), file(p.size() + 1, '\0');
  split_dir_and_file(p.c_str(), dir.data(), file.data());
  char *stem = stripExt(file.c_str());
  put_text(r->id, stem);
  FREE(stem);
}

// Start of the keys that describe one product's raster, with the dot included so that the
// remainder is the bare name. A null result marks a type the PolSAR reader does not handle, whose
// product keys are then skipped.
const char *polsar_prefix(uavsar_type_t type) {
  switch (type) {
  case POLSAR_SLC:
    return "slc_mag.";
  case POLSAR_MLC:
    return "mlc_pwr.";
  case POLSAR_DAT:
    return "dat.";
  case POLSAR_GRD:
    return "grd_pwr.";
  case POLSAR_HGT:
    return "hgt.";
  default:
    return nullptr;
  }
}

// POLSAR_DAT has no entry, so its data units stay unset.
const char *polsar_units_key(uavsar_type_t type) {
  switch (type) {
  case POLSAR_SLC:
    return "SLC Data Units";
  case POLSAR_MLC:
    return "MLC Data Units";
  case POLSAR_GRD:
    return "GRD Data Units";
  case POLSAR_HGT:
    return "HGT Data Units";
  default:
    return nullptr;
  }
}

} // namespace

// The caller owns the returned record. If the annotation cannot be opened and FOPEN returns, the
// record still comes back, with its id set and the other values at their initial state.
uavsar_polsar *read_uavsar_polsar_params(const char *dataFile, uavsar_type_t type) {
  auto *r = static_cast<uavsar_polsar *>(MALLOC(sizeof(uavsar_polsar)));
  init_record(r);
  set_id(r, dataFile);
  const char *prefix = polsar_prefix(type);
  const char *units = polsar_units_key(type);
  // A std::string must not be built from a null pointer, hence the empty text for unhandled types.
  std::string P = prefix ? prefix : "";

  for_each_annotation_value(
      dataFile, [&](std::string_view key, const char *value, std::string_view unit) {
        if (key == "Site Description")
          put_text(r->site, value);
        else if (key == "Acquisition Mode")
          put_text(r->acquisition_mode, value);

        // The type is stored from inside the callback, so an annotation without a single usable
        // key leaves it unset and uavsar_polsar2meta then reports the mode "unknown".
        if (prefix) {
          r->type = type;
          // One annotation describes several products under different prefixes. For POLSAR_GRD,
          // "grd_pwr.set_rows" is cut to "set_rows" and sets row_count, while "mlc_pwr.set_rows"
          // is passed over.
          if (key.size() > P.size() && key.substr(0, P.size()) == P) {
            std::string_view rest = key.substr(P.size());
            if (rest == "set_rows")
              r->row_count = text_to_int(value);
            else if (rest == "set_cols")
              r->column_count = text_to_int(value);
            else if (rest == "set_proj")
              put_text(r->projection, value);
            else if (rest == "row_addr")
              r->along_track_offset = text_to_double(value);
            else if (rest == "col_addr")
              r->cross_track_offset = text_to_double(value);
            else if (rest == "row_mult")
              r->azimuth_pixel_spacing = text_to_double(value);
            else if (rest == "col_mult")
              r->range_pixel_spacing = text_to_double(value);
            else if (rest == "val_size")
              r->bytes_per_pixel = text_to_int(value);
            else if (rest == "val_frmt")
              put_text(r->value_format, value);
          }
          if (units && key == units)
            put_text(r->data_units, value);
          // The ground product takes its look counts from the keys named after the MLC product;
          // the other handled types get fixed counts below.
          if (type == POLSAR_GRD) {
            if (key == "Number of Range Looks in MLC")
              r->range_look_count = text_to_int(value);
            else if (key == "Number of Azimuth Looks in MLC")
              r->azimuth_look_count = text_to_int(value);
          }
        }

        // The order of the operands matters: common_key does the storing for the shared keys and
        // has to be called for every key, while the date is tested when it declines.
        if (!common_key(r, key, value, unit) && key == "Date of Acquisition")
          put_text(r->acquisition_date, value);

        if (type == POLSAR_SLC || type == POLSAR_MLC || type == POLSAR_DAT || type == POLSAR_HGT)
          r->range_look_count = r->azimuth_look_count = 1;
        if (type == POLSAR_DAT)
          put_text(r->data_units, META_UNSET_STRING);
      });
  return r;
}

uavsar_insar *read_uavsar_insar_params(const char *dataFile, uavsar_type_t type) {
  auto *r = static_cast<uavsar_insar *>(MALLOC(sizeof(uavsar_insar)));
  init_record(r);
  set_id(r, dataFile);
  // Both tests rely on the order of uavsar_type_t: the InSAR types run from INSAR_AMP to
  // INSAR_HGT_GRD without a break, with the ground-range ones at the end, starting at
  // INSAR_AMP_GRD. A new type has to be placed accordingly.
  const bool known = type >= INSAR_AMP && type <= INSAR_HGT_GRD;
  const bool ground = type >= INSAR_AMP_GRD && type <= INSAR_HGT_GRD;

  // The callback compares keys with these three pointers whenever `known` is true, and comparing a
  // string_view with a null pointer is undefined. Each type inside the known range therefore needs
  // a case in the switch.
  const char *bytes_key = nullptr, *format_key = nullptr, *units_key = nullptr;
  // The slant and ground versions of an image share their byte, format and unit keys; what differs
  // is the raster geometry, which `ground` selects later.
  switch (type) {
  case INSAR_AMP:
  case INSAR_AMP_GRD:
    bytes_key = "Amplitude Bytes Per Pixel", format_key = "Amplitude Pixel Format",
    units_key = "Amplitude Units";
    break;
  case INSAR_INT:
  case INSAR_INT_GRD:
    bytes_key = "Interferogram Bytes Per Pixel", format_key = "Interferogram Pixel Format",
    units_key = "Interferogram Units";
    break;
  case INSAR_UNW:
  case INSAR_UNW_GRD:
    bytes_key = "Unwrapped Phase Bytes Per Pixel", format_key = "Unwrapped Phase Pixel Format",
    units_key = "Unwrapped Phase Units";
    break;
  case INSAR_COR:
  case INSAR_COR_GRD:
    bytes_key = "Correlation Bytes Per Pixel", format_key = "Correlation Pixel Format",
    units_key = "Correlation Units";
    break;
  case INSAR_HGT_GRD:
    bytes_key = "DEM Bytes Per Pixel", format_key = "DEM Pixel Format", units_key = "DEM Units";
    break;
  default:
    break;
  }

  // Acquisition time of each pass: "Time of Acquisition for Pass N" in older
  // annotations, "Start Time ..." and "Stop Time ..." in newer ones; the
  // start stands for the pass when both are given.
  std::string time[2], start[2], stop[2];
  for_each_annotation_value(
      dataFile, [&](std::string_view key, const char *value, std::string_view unit) {
        if (key == "Site Description")
          put_text(r->site, value);
        else if (key == "Processing Mode")
          put_text(r->processing_mode, value);
        else if (key == "Polarization")
          put_text(r->polarization, value);
        else if (key == "Number of Looks in Range")
          r->range_look_count = text_to_int(value);
        else if (key == "Number of Looks in Azimuth")
          r->azimuth_look_count = text_to_int(value);

        if (known) {
          r->type = type;
          if (key == bytes_key)
            r->bytes_per_pixel = text_to_int(value);
          else if (key == format_key)
            put_text(r->value_format, value);
          else if (key == units_key)
            put_text(r->data_units, value);

          // Slant products take lines, samples and spacings from the "Slant Range Data" keys. The
          // near range is kept in kilometres but read as metres when no usable unit is given:
          // 13450 becomes 13450 * 1 / 1000 = 13.45. It shares its member with "Image Starting
          // Range" in common_key, so the later line wins.
          if (!ground) {
            if (key == "Slant Range Data Azimuth Lines")
              r->row_count = text_to_int(value);
            else if (key == "Slant Range Data Range Samples")
              r->column_count = text_to_int(value);
            else if (key == "slt.set_proj")
              put_text(r->projection, value);
            else if (key == "slt.row_addr")
              r->along_track_offset = text_to_double(value);
            else if (key == "slt.col_addr")
              r->cross_track_offset = text_to_double(value);
            else if (key == "Slant Range Data Azimuth Spacing")
              r->azimuth_pixel_spacing = text_to_double(value);
            else if (key == "Slant Range Data Range Spacing")
              r->range_pixel_spacing = text_to_double(value);
            else if (key == "Slant Range Data at Near Range")
              r->slant_range_first_pixel =
                  in_record_unit(text_to_double(value), unit, kKilometres, "m");
          } else {
            // Here rows are latitude lines and columns longitude samples. The along-track and
            // cross-track members thus hold the latitude and longitude of the first pixel, and the
            // spacings are steps in degrees; fill_ground_grid reads them in that sense.
            if (key == "Ground Range Data Latitude Lines")
              r->row_count = text_to_int(value);
            else if (key == "Ground Range Data Longitude Samples")
              r->column_count = text_to_int(value);
            else if (key == "grd.set_proj")
              put_text(r->projection, value);
            else if (key == "grd.row_addr")
              r->along_track_offset = text_to_double(value);
            else if (key == "grd.col_addr")
              r->cross_track_offset = text_to_double(value);
            else if (key == "Ground Range Data Latitude Spacing")
              r->azimuth_pixel_spacing = text_to_double(value);
            else if (key == "Ground Range Data Longitude Spacing")
              r->range_pixel_spacing = text_to_double(value);
          }
        }

        if (!common_key(r, key, value, unit)) {
          // Pass numbers in the keys start at 1 and the arrays at 0. Values are capped at 49
          // bytes, so the joined text of both passes is at most 49 + 2 + 49 = 100 bytes before
          // put_text cuts it to the field.
          for (int pass = 0; pass < 2; ++pass) {
            const std::string suffix = "Time of Acquisition for Pass " + std::to_string(pass + 1);
            if (key == suffix)
              time[pass].assign(value, strnlen(value, 49));
            else if (key == "Start " + suffix)
              start[pass].assign(value, strnlen(value, 49));
            else if (key == "Stop " + suffix)
              stop[pass].assign(value, strnlen(value, 49));
          }
        }
      });
  std::string pass[2];
  // The single acquisition time has priority over the start, and the stop is used when neither of
  // them was given.
  for (int i = 0; i < 2; ++i)
    pass[i] = !time[i].empty() ? time[i] : !start[i].empty() ? start[i] : stop[i];
  put_text(r->acquisition_date, pass[0] + ", " + pass[1]);
  return r;
}

namespace {

// Expects meta->general and meta->sar to exist already; both translators create the sar block just
// before the call. The record is read and not changed, so it stays with the caller.
template <typename Record> void fill_common(meta_parameters *meta, const Record *r) {
  meta_general *g = meta->general;
  meta_sar *s = meta->sar;
  put_text(g->basename, field_text(r->site));
  put_text(g->sensor, "UAVSAR");
  put_text(g->processor, std::string("JPL version ") + std::string(field_text(r->processor)));
  g->data_type = REAL32;
  put_text(g->acquisition_date, field_text(r->acquisition_date));
  g->band_count = 1;
  g->line_count = r->row_count;
  g->sample_count = r->column_count;
  g->start_line = g->start_sample = 0;
  g->x_pixel_size = r->range_pixel_spacing;
  // The spacing is negative where latitude falls from line to line. The pixel size is a plain
  // length, and the sign survives in the projection's perY.
  g->y_pixel_size = std::fabs(r->azimuth_pixel_spacing);
  const double a = r->semi_major;
  // Semi-minor axis from the squared eccentricity, b = a * sqrt(1 - e2): 6378137 m with 0.00669438
  // gives about 6356752 m.
  const double b = std::sqrt(a * a * (1.0 - r->eccentricity));
  g->re_major = a;
  g->re_minor = b;

  std::string_view proj = field_text(r->projection);
  // A projection text other than these two leaves the image type as meta_sar_init set it; the same
  // holds for the look direction below.
  if (equals_case(proj, "SCX"))
    s->image_type = 'S';
  else if (equals_case(proj, "EQA"))
    s->image_type = 'P';
  std::string_view look = field_text(r->look_direction);
  if (equals_case(look, "Left"))
    s->look_direction = 'L';
  else if (equals_case(look, "Right"))
    s->look_direction = 'R';
  s->deskewed = 1;
  s->original_line_count = r->row_count;
  s->original_sample_count = r->column_count;
  s->line_increment = s->sample_increment = 1.0;
  s->slant_shift = s->time_shift = 0.0;
  // From the record's units to SI: 13.45 km becomes 13450 m, a wavelength of 23.84 cm becomes
  // 0.2384 m and a pulse of 0.04 ms becomes 4e-5 s.
  s->slant_range_first_pixel = r->slant_range_first_pixel * 1000.0;
  s->wavelength = r->wavelength / 100.0;
  s->yaw = r->yaw;
  s->pitch = r->pitch;
  s->roll = r->roll;
  s->pulse_duration = r->pulse_length / 1000.0;
  // The annotation's bandwidth is the radar's range (chirp) bandwidth, not
  // the azimuth processing bandwidth, which it does not give: with the pulse
  // length it makes the chirp rate.
  const double range_bandwidth = r->bandwidth * 1e6;
  // Zero, negative and non-finite inputs and an overflowing quotient leave the chirp rate at its
  // initial value. With 80 MHz and 0.04 ms it is 80e6 / 4e-5 = 2e12 Hz/s.
  if (std::isfinite(range_bandwidth) && range_bandwidth > 0.0 && std::isfinite(s->pulse_duration) &&
      s->pulse_duration > 0.0 && std::isfinite(range_bandwidth / s->pulse_duration))
    s->chirp_rate = range_bandwidth / s->pulse_duration;

  meta->uavsar = meta_uavsar_init();
  meta_uavsar *u = meta->uavsar;
  put_text(u->id, field_text(r->id));
  u->scale_factor = 1.0;
  u->gps_altitude = r->altitude;
  u->lat_peg_point = r->lat_peg_point;
  u->lon_peg_point = r->lon_peg_point;
  u->head_peg_point = r->head_peg_point;
  u->along_track_offset = r->along_track_offset;
  u->cross_track_offset = r->cross_track_offset;
}

// Upper corners are taken as the start of the track and left corners as near range. Corners given
// as "N/A" arrive here as unset and are passed on that way.
template <typename Record> void fill_location(meta_parameters *meta, const Record *r) {
  meta->location = meta_location_init();
  meta_location *l = meta->location;
  l->lat_start_near_range = r->lat_upper_left;
  l->lon_start_near_range = r->lon_upper_left;
  l->lat_start_far_range = r->lat_upper_right;
  l->lon_start_far_range = r->lon_upper_right;
  l->lat_end_near_range = r->lat_lower_left;
  l->lon_end_near_range = r->lon_lower_left;
  l->lat_end_far_range = r->lat_lower_right;
  l->lon_end_far_range = r->lon_lower_right;
}

// Latitude/longitude grid of a ground-projected product, and its centre.
template <typename Record> void fill_ground_grid(meta_parameters *meta, const Record *r) {
  // The ellipsoid axes are copied from the general block, so fill_common must have run before.
  meta->projection = meta_projection_init();
  meta_projection *p = meta->projection;
  p->type = LAT_LONG_PSEUDO_PROJECTION;
  put_text(p->units, "degrees");
  // The hemisphere follows the latitude of the first line, with the equator counted as north.
  p->hem = r->along_track_offset >= 0.0 ? 'N' : 'S';
  p->re_major = meta->general->re_major;
  p->re_minor = meta->general->re_minor;
  p->spheroid = WGS84_SPHEROID;
  p->datum = WGS84_DATUM;
  p->height = 0.0;
  // The annotation's offsets are treated as pixel centres, while the grid starts at the outer
  // edge, half a pixel before. With a first longitude of -118 and a step of 0.0001 startX is
  // -118.00005; with latitude 35 and a step of -0.0001 startY is 35.00005.
  p->startX = r->cross_track_offset - r->range_pixel_spacing / 2.0;
  p->startY = r->along_track_offset - r->azimuth_pixel_spacing / 2.0;
  p->perX = r->range_pixel_spacing;
  p->perY = r->azimuth_pixel_spacing;
  // Half the extent is added to the first coordinate, and the signed step gives the direction: 35
  // + (-0.0001 * 10000) / 2 = 34.5.
  meta->general->center_latitude =
      r->along_track_offset + r->azimuth_pixel_spacing * r->row_count / 2.0;
  meta->general->center_longitude =
      r->cross_track_offset + r->range_pixel_spacing * r->column_count / 2.0;
}

// Scene centre of a slant-range product: the centre pixel at the
// annotation's average terrain height (the ground the slant ranges reach;
// height 0 without it).
template <typename Record> void fill_slant_centre(meta_parameters *meta, const Record *r) {
  meta_general *g = meta->general;
  // Without both image dimensions there is no centre pixel, and the centre coordinates keep their
  // initial values.
  if (!meta_is_valid_int(g->line_count) || !meta_is_valid_int(g->sample_count))
    return;
  const double height = meta_is_valid_double(r->terrain_height) ? r->terrain_height : 0.0;
  double lat, lon;
  // The result is stored just for a return of 0, so a failed geolocation does not overwrite the
  // centre with undefined numbers.
  if (meta_get_latLon(meta, g->line_count / 2, g->sample_count / 2, height, &lat, &lon) == 0) {
    g->center_latitude = lat;
    g->center_longitude = lon;
  }
}

} // namespace

// The caller receives a new metadata record and keeps ownership of params, which must not be null.
meta_parameters *uavsar_polsar2meta(uavsar_polsar *params) {
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  fill_common(meta, params);
  meta_general *g = meta->general;
  meta_sar *s = meta->sar;
  put_text(g->sensor_name, "PolSAR");
  switch (params->type) {
  case POLSAR_SLC:
    put_text(g->mode, "SLC"), g->image_data_type = POLARIMETRIC_S2_MATRIX;
    break;
  case POLSAR_MLC:
    put_text(g->mode, "MLC"), g->image_data_type = POLARIMETRIC_C3_MATRIX;
    break;
  case POLSAR_DAT:
    put_text(g->mode, "DAT"), g->image_data_type = POLARIMETRIC_STOKES_MATRIX;
    break;
  case POLSAR_GRD:
    put_text(g->mode, "GRD"), g->image_data_type = POLARIMETRIC_C3_MATRIX;
    g->no_data = 0.0f;
    break;
  case POLSAR_HGT:
    put_text(g->mode, "HGT"), g->image_data_type = DEM;
    break;
  // An unknown type still yields a record, with the image data type left as raw_init set it.
  default:
    put_text(g->mode, "unknown");
    break;
  }
  g->radiometry = r_GAMMA;
  put_text(s->polarization, "QUAD-POL");
  // Single-look data are marked as such whatever the record says; for the other types the counts
  // come from the reader and the multilook flag is set.
  if (params->type == POLSAR_SLC) {
    s->azimuth_look_count = s->range_look_count = 1;
    s->multilook = 0;
  } else {
    s->azimuth_look_count = params->azimuth_look_count;
    s->range_look_count = params->range_look_count;
    s->multilook = 1;
  }
  const double a = g->re_major, b = g->re_minor;
  const double phi = params->lat_peg_point * kDegToRad;
  // Distance from the earth's centre to the ellipsoid at the peg latitude. The formula gives a * b
  // / b = a at the equator and a * b / a = b at a pole.
  s->earth_radius =
      a * b /
      std::sqrt(a * a * std::sin(phi) * std::sin(phi) + b * b * std::cos(phi) * std::cos(phi));
  fill_location(meta, params);

  // GRD and HGT lie on a latitude/longitude grid, so their centre follows by arithmetic. The rest
  // are in radar geometry and need the geolocation call.
  if (params->type == POLSAR_GRD || params->type == POLSAR_HGT) {
    fill_ground_grid(meta, params);
  } else {
    fill_slant_centre(meta, params);
  }
  return meta;
}

meta_parameters *uavsar_insar2meta(uavsar_insar *params) {
  meta_parameters *meta = raw_init();
  meta->sar = meta_sar_init();
  fill_common(meta, params);
  meta_general *g = meta->general;
  meta_sar *s = meta->sar;
  put_text(g->sensor_name, "InSAR");
  switch (params->type) {
  case INSAR_AMP:
  // Slant and ground versions get the same image data type and differ in the mode text, which is
  // what tells them apart in the general block.
  case INSAR_AMP_GRD:
    put_text(g->mode, params->type == INSAR_AMP ? "AMP" : "AMP_GRD");
    g->image_data_type = AMPLITUDE_IMAGE;
    break;
  case INSAR_INT:
  case INSAR_INT_GRD:
    put_text(g->mode, params->type == INSAR_INT ? "INT" : "INT_GRD");
    g->image_data_type = INTERFEROGRAM;
    break;
  case INSAR_UNW:
  case INSAR_UNW_GRD:
    put_text(g->mode, params->type == INSAR_UNW ? "UNW" : "UNW_GRD");
    g->image_data_type = UNWRAPPED_PHASE;
    break;
  case INSAR_COR:
  case INSAR_COR_GRD:
    put_text(g->mode, params->type == INSAR_COR ? "COR" : "COR_GRD");
    g->image_data_type = COHERENCE_IMAGE;
    break;
  case INSAR_HGT_GRD:
    put_text(g->mode, "HGT_GRD");
    g->image_data_type = DEM;
    break;
  default:
    put_text(g->mode, "unknown");
    break;
  }
  put_text(s->polarization, field_text(params->polarization));
  s->azimuth_look_count = params->azimuth_look_count;
  s->range_look_count = params->range_look_count;
  s->multilook = 1;
  // This range must stay the same as `ground` in read_uavsar_insar_params: the grid is valid just
  // for records whose offsets and spacings were read as degrees.
  if (params->type >= INSAR_AMP_GRD && params->type <= INSAR_HGT_GRD)
    fill_ground_grid(meta, params);
  else
    fill_slant_centre(meta, params);
  fill_location(meta, params);
  return meta;
}
