// ENVI header: reader, writer and the translations to and from the record.

#include "qor_meta.h"
#include "text_out_internal.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

using qor_text::fixed;

namespace {

// Copies a text into a fixed field, cut to fit, always terminated.
template <size_t N> void set_field(char (&field)[N], std::string_view text) {
  // Keeps one byte for the terminator: a field of 8 takes at most 7 characters of text.
  size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Returns a view into the caller's text, which has to outlive it; text of blanks only gives an
// empty view. The casts are needed because isspace is undefined for negative char values.
std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  return s.substr(b, e - b);
}

// substr clamps to the length of the text, so a text shorter than the prefix compares unequal
// instead of being read past its end.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The sizes are compared first because std::equal with three iterators reads as many characters
// from b as a has.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Whitespace-separated tokens of a line.
std::vector<std::string_view> tokens(std::string_view line) {
  // The tokens are views into the line and become invalid once the line's storage changes.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
      ++i;
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
      ++i;
    if (i > start)
      out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Reads the numbers of a ", "-separated list in order ("1, 2.5, 3"),
// stopping at the first item that is not a number of the wanted kind; gives
// the count read. Blanks around the commas are optional.
class ListScanner {
public:
  // Holds only a view, so the scanned string must stay alive and unchanged while the scanner is
  // used.
  explicit ListScanner(std::string_view text) : text_(text) {}

  // Writes value only on success, and a failure is final: in "1, x, 3" the 1 is read, x fails, and
  // the 3 is not reached by further calls. Callers can therefore chain calls with && and keep the
  // earlier contents of the remaining fields.
  template <typename T> bool next(T &value) {
    if (failed_)
      return false;
    // Each item after the first has to be preceded by a comma; two numbers separated by a blank
    // alone end the scan.
    if (started_) {
      skip_blanks();
      if (pos_ >= text_.size() || text_[pos_] != ',')
        return fail();
      ++pos_;
    }
    started_ = true;
    skip_blanks();
    const char *b = text_.data() + pos_;
    const char *e = text_.data() + text_.size();
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (b < e && *b == '+')
      ++b;
    T v{};
    auto [p, ec] = std::from_chars(b, e, v);
    // Covers numbers out of range for T as well as text that is no number.
    if (ec != std::errc())
      return fail();
    value = v;
    // Scanning resumes right behind the digits used. Reading an int from "1.5" yields 1 and stops
    // before ".5", so the next call finds no comma and fails.
    pos_ = static_cast<size_t>(p - text_.data());
    ++count_;
    return true;
  }

  int count() const { return count_; }

private:
  void skip_blanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
      ++pos_;
  }
  bool fail() {
    failed_ = true;
    return false;
  }
  std::string_view text_;
  size_t pos_ = 0;
  int count_ = 0;
  bool started_ = false;
  bool failed_ = false;
};

// The n-th element (1-based) of a list by the header's element rule: cut at
// the first '}', skip leading blanks, walk n - 1 commas (skipping blanks after
// each), cut at the following comma.
std::string list_element(std::string_view list, int n) {
  // For " a, b , c}" and n = 2 the walk starts at a, goes past one comma and the blank behind it,
  // and returns "b ": blanks at the end of an element stay, and positional_element trims them.
  size_t brace = list.find('}');
  if (brace != std::string_view::npos)
    list = list.substr(0, brace);
  auto skip = [&](size_t i) {
    while (i < list.size() && (list[i] == ' ' || list[i] == '\t'))
      ++i;
    return i;
  };
  size_t pos = skip(0);
  for (int k = 1; k < n; ++k) {
    size_t comma = list.find(',', pos);
    // A list with fewer than n elements gives an empty string, which callers cannot tell from an
    // empty element.
    if (comma == std::string_view::npos)
      return {};
    pos = skip(comma + 1);
  }
  size_t end = list.find(',', pos);
  return std::string(list.substr(pos, end == std::string_view::npos ? end : end - pos));
}

// A positional element of a map info list, without the blanks around it
// (" North ", "WGS-84 " are North and WGS-84). Named elements
// ("units=Meters", "rotation=30.0") that writers append are not positions,
// datums or hemispheres.
std::string positional_element(std::string_view list, int n) {
  // With the datum left out, "units=Degrees" may stand at the datum's position; it then comes back
  // as empty instead of being taken for a datum.
  std::string e(trim(list_element(list, n)));
  return e.find('=') == std::string::npos ? e : std::string();
}

// The value of a named element ("units", "rotation") of a map info list,
// blanks trimmed; empty when the list has none.
std::string named_element(std::string_view list, std::string_view name) {
  size_t brace = list.find('}');
  if (brace != std::string_view::npos)
    list = list.substr(0, brace);
  size_t from = 0;
  // The test is <= because after a trailing comma from equals the size, and substr still accepts
  // that position. The loop then ends at the missing comma.
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    std::string_view e =
        trim(list.substr(from, comma == std::string_view::npos ? comma : comma - from));
    size_t eq = e.find('=');
    // The name is compared without regard to case, the value keeps its spelling, and the first
    // match wins.
    if (eq != std::string_view::npos && iequals(trim(e.substr(0, eq)), name))
      return std::string(trim(e.substr(eq + 1)));
    if (comma == std::string_view::npos)
      break;
    from = comma + 1;
  }
  return {};
}

// The datum of a header whose map info names none, from the ellipsoid of its
// projection info: the ENVI name of the datum the system takes for it, and
// whether that is a choice to warn of. None when the axes fit no ellipsoid
// the record has a datum for.
struct AxesDatum {
  double a, b;
  const char *ellipsoid;
  // Must be spelled as in kEnviDatums, because envi2meta looks up the text returned by
  // header_datum there.
  const char *envi_name;
  // True makes header_datum warn that the datum was derived from the ellipsoid.
  bool say;
};
constexpr AxesDatum kAxesDatums[] = {
    {6378137.0, 6356752.314245, "WGS 84 or GRS 1980", "WGS-84", false},
    {6378206.4, 6356583.8, "Clarke 1866", "North America 1927", true},
    {6378388.0, 6356911.946128, "International 1924", "European 1950", true},
    {6378273.0, 6356889.448919, "Hughes", "Hughes", false},
};
const AxesDatum *datum_of_axes(double a, double b) {
  // Half a metre absorbs axes rounded in the header, and the major axes in the table lie more than
  // 60 m apart, so at most one entry can match. WGS 84 and GRS 1980 differ by about 0.1 mm in the
  // minor axis and cannot be told apart here, so they share an entry.
  for (const AxesDatum &d : kAxesDatums)
    if (std::fabs(a - d.a) < 0.5 && std::fabs(b - d.b) < 0.5)
      return &d;
  return nullptr;
}

// The leading integer of a value token, 0 when it has none.
int leading_int(std::string_view text) {
  // Digits up to the first other character count: "12abc" gives 12. For no digits or an
  // overflowing number from_chars leaves v at 0.
  text = trim(text);
  if (!text.empty() && text[0] == '+')
    text.remove_prefix(1);
  int v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// Text after the first '{' of a line, when there is one.
std::string_view after_brace(std::string_view line) {
  // A line without '{' gives an empty view, the same as one with nothing behind the brace.
  size_t b = line.find('{');
  return b == std::string_view::npos ? std::string_view{} : line.substr(b + 1);
}

// A brace-enclosed value that may continue on the following lines: the text
// after the key line's '{' and then whole lines up to the one holding the
// closing '}'. Each piece is passed to `take` (key-line piece first, possibly
// empty); reading stops at the '}' or at the end of the file.
template <typename Take> void read_braced(std::string_view key_line, std::istream &in, Take take) {
  // The pieces given to take are views that are valid only during that call, because line is
  // reused for each following line. The second argument is true for the piece that ends at '}'; if
  // the file ends first, no such call is made.
  std::string_view first = after_brace(key_line);
  size_t close = first.find('}');
  if (close != std::string_view::npos) {
    take(first.substr(0, close), true);
    return;
  }
  take(first, false);
  std::string line;
  // A header is a small file: a value running over more than this many lines
  // is not a brace list any more.
  for (int guard = 0; guard < 100000 && std::getline(in, line); ++guard) {
    // The file is opened in binary mode, so lines ending in CR LF still carry the CR here.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    size_t c = line.find('}');
    if (c != std::string::npos) {
      take(std::string_view(line).substr(0, c), true);
      return;
    }
    take(line, false);
  }
}

struct EnviDatum {
  datum_type_t datum;
  // Compared exactly, including case, when a header is read, and written as it stands when one is
  // produced.
  const char *text;
};
constexpr EnviDatum kEnviDatums[] = {
    {NAD27_DATUM, "North America 1927"},
    {NAD83_DATUM, "North America 1983"},
    {ED50_DATUM, "European 1950"},
    {WGS72_DATUM, "WGS-72"},
    {WGS84_DATUM, "WGS-84"},
    {HUGHES_DATUM, "Hughes"},
};

// Spheroid of a datum. WGS72 has no entry in the datum table; its spheroid
// is plain, though.
spheroid_type_t spheroid_of(datum_type_t datum) {
  return datum == WGS72_DATUM ? WGS72_SPHEROID : datum_spheroid(datum);
}

// The outputs may be changed even when the result is false; use them only after true.
bool spheroid_axes(spheroid_type_t s, double &a, double &b) {
  spheroid_axes_lengths(s, &a, &b);
  return std::isfinite(a) && std::isfinite(b) && a > 0 && b > 0;
}

// The datum text of a projected header as the record takes it: the map
// info's own (one of the table, else the process ends naming it); for a
// header that names none, the datum its ellipsoid stands for (with a
// warning where that is a choice); a UTM header without axes is North
// America 1927, as ENVI and GDAL read it.
std::string header_datum(const envi_header &envi, projection_type_t type) {
  // The description, when there is one, identifies the header in the messages below, since the
  // file name is not known here.
  const std::string where =
      envi.description[0] ? std::string(" (") + envi.description + ")" : std::string();
  const std::string_view datum = envi.datum;
  if (!datum.empty()) {
    for (const auto &d : kEnviDatums)
      if (datum == d.text)
        return std::string(datum);
    qorPrintError("ENVI header%s:\n"
                  "its datum, \"%s\", is not one the metadata can hold (WGS-84,\n"
                  "North America 1927, North America 1983, European 1950, WGS-72 or Hughes).\n"
                  "Taking it for another would place the image tens to hundreds of metres\n"
                  "away.\n",
                  where.c_str(), envi.datum);
  }
  // Axes the header did not give are 0 after read_envi or NaN after meta_to_envi_hdr; both fail
  // this test and lead on to the defaults by projection type.
  const double a = envi.semimajor_axis, b = envi.semiminor_axis;
  if (a > 0 && b > 0 && std::isfinite(a) && std::isfinite(b)) {
    const AxesDatum *d = datum_of_axes(a, b);
    if (!d)
      qorPrintError("ENVI header%s:\n"
                    "it names no datum, and its ellipsoid (semi-axes %.3f and %.3f m) is none\n"
                    "the metadata has a datum for.  Name the datum in the map info.\n",
                    where.c_str(), a, b);
    if (d->say)
      qorPrintWarning("ENVI header%s names no datum; its ellipsoid is %s:\n"
                      "taken as %s.\n",
                      where.c_str(), d->ellipsoid, d->envi_name);
    return d->envi_name;
  }
  if (type == UNIVERSAL_TRANSVERSE_MERCATOR) {
    qorPrintWarning("ENVI header%s names no datum for its UTM grid:\n"
                    "taken as North America 1927, as ENVI does.\n",
                    where.c_str());
    return "North America 1927";
  }
  // Lat/long headers often come without projection info, so the lack of a datum and of axes is
  // accepted for them without a warning.
  if (type == LAT_LONG_PSEUDO_PROJECTION)
    return "WGS-84";
  qorPrintError("ENVI header%s:\n"
                "it names neither a datum nor the ellipsoid axes of its projection.\n",
                where.c_str());
}

// Latitude and longitude (degrees) of the map coordinates of a block: WGS84
// through the projection layer where the datum is one PROJ knows, else on the
// block's own ellipsoid.
bool centre_latlon(meta_projection *p, double x, double y, double &lat, double &lon) {
  using inverse_fn = int (*)(project_parameters_t *, double, double, double, double *, double *,
                             double *, datum_type_t);
  // Stays null for types without an inverse here, lat/long among them; those go straight to
  // map_to_latlon at the end.
  inverse_fn inverse = nullptr;
  switch (p->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    inverse = project_utm_inv;
    break;
  case POLAR_STEREOGRAPHIC:
    inverse = project_ps_inv;
    break;
  case ALBERS_EQUAL_AREA:
    inverse = project_albers_inv;
    break;
  case LAMBERT_CONFORMAL_CONIC:
    inverse = project_lamcc_inv;
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    inverse = project_lamaz_inv;
    break;
  default:
    break;
  }
  // WGS72 is not in this list, so its blocks are converted on their own ellipsoid.
  const bool proj_datum = p->datum == WGS84_DATUM || p->datum == NAD83_DATUM ||
                          p->datum == NAD27_DATUM || p->datum == ED50_DATUM ||
                          p->datum == HUGHES_DATUM;
  if (inverse && proj_datum && std::isfinite(x) && std::isfinite(y)) {
    double lat_r = 0, lon_r = 0, h = 0;
    // If the projection call fails or yields a value that is not finite, lat and lon are still
    // untouched and control falls through to the ellipsoid conversion.
    if (inverse(&p->param, x, y, 0.0, &lat_r, &lon_r, &h, p->datum) && std::isfinite(lat_r) &&
        std::isfinite(lon_r)) {
      // The projection layer answers in radians; the factor is 180/pi.
      lat = lat_r * 57.29577951308232;
      lon = lon_r * 57.29577951308232;
      return true;
    }
  }
  return qor_text::map_to_latlon(p, x, y, lat, lon);
}

// Names of the months as the "C" locale writes them.
std::string today_text() {
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_mon counts from 0 and tm_year from 1900. The day is written without a leading zero.
  return std::to_string(tm.tm_mday) + "-" + months[tm.tm_mon % 12] + "-" +
         std::to_string(tm.tm_year + 1900);
}

// Unset values in the record are NaN; a false origin that is not set thus goes into the header as
// 0.
double valid_or_zero(double v) {
  return std::isfinite(v) ? v : 0.0;
}

} // namespace

// The codes must mirror the switch in envi2meta. The -1 marks a type without an ENVI code:
// meta_to_envi_hdr treats it as an error, and meta_write_envi_header checks for it beforehand and
// skips the header.
int datatype2envi(int data_type) {
  switch (data_type) {
  case QOR_BYTE:
    return 1;
  case INTEGER16:
    return 2;
  case INTEGER32:
    return 3;
  case REAL32:
    return 4;
  case REAL64:
    return 5;
  case COMPLEX_REAL32:
    return 6;
  default:
    return -1;
  }
}

// Returns a new string in every case, empty for a null list or a missing element, so the caller
// releases it without checking for null. For " a, b" n = 1 gives "a", while n = 0 gives " a" with
// its blank.
char *get_str_element(const char *list, int n) {
  if (!list)
    return STRDUP("");
  if (n < 1) {
    // The first element with its leading blanks.
    std::string_view l(list);
    size_t brace = l.find('}');
    if (brace != std::string_view::npos)
      l = l.substr(0, brace);
    return STRDUP(std::string(l.substr(0, l.find(','))).c_str());
  }
  return STRDUP(list_element(list, n).c_str());
}

// ---- reading ------------------------------------------------------------------

namespace {

// What the record cannot hold of a map info is refused, naming the header:
// a rotated grid, map units other than metres (degrees for lat/long).
void check_map_info(const char *file, int projection_code, const std::string &map_text) {
  const std::string rotation = named_element(map_text, "rotation");
  if (!rotation.empty()) {
    double angle = 0;
    // Only a value that parses to exactly zero passes: "0.0" is accepted, while "30.0" and text
    // that is no number are refused.
    auto [p, ec] = std::from_chars(rotation.data(), rotation.data() + rotation.size(), angle);
    if (ec != std::errc() || !std::isfinite(angle) || angle != 0.0)
      qorPrintError("ENVI header %s:\n"
                    "its map grid is rotated (rotation=%s in the map info).  Only north-up\n"
                    "grids are supported.  Resample the image onto a north-up grid first.\n",
                    file, rotation.c_str());
  }
  const std::string units = named_element(map_text, "units");
  const bool geographic = projection_code == 1;
  // A list without a units element passes and is taken to be in the expected unit. The comparison
  // ignores case.
  if (!units.empty() && !iequals(units, geographic ? "Degrees" : "Meters"))
    qorPrintError("ENVI header %s:\n"
                  "its map info gives the map units as \"%s\"; only %s are supported.\n",
                  file, units.c_str(), geographic ? "degrees" : "meters");
}

} // namespace

// Works in two stages: the line loop collects scalar fields and keeps the map and projection lists
// as text, then the switch on projection_code reads these lists by position. Doing the lists last
// lets the two lines stand in either order. The caller owns the header and its band_name.
envi_header *read_envi(const char *header_file_name) {
  FILE *probe = FOPEN(header_file_name, "r");
  if (!probe)
    return nullptr; // continue-on-error: FOPEN has reported it
  FCLOSE(probe);

  // Zeroed memory is the default for whatever the file leaves out: counts of 0, empty texts, axes
  // of 0. header_datum and envi2meta test the axes for > 0 on that account.
  auto *envi = static_cast<envi_header *>(CALLOC(1, sizeof(envi_header)));
  envi->band_name = nullptr;
  std::ifstream in(header_file_name, std::ios::binary);

  // -1 stands for no map projection; the other values are ENVI projection numbers, 1 for lat/long
  // and 3 for UTM.
  int projection_code = -1;
  std::string map_text, projection_text, value;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // "key words = value": the key words before the first '=', the value
    // token after it. Lines without '=' (stray text) set nothing.
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    std::vector<std::string_view> words = tokens(std::string_view(line).substr(0, eq));
    if (words.empty())
      continue;
    std::vector<std::string_view> after = tokens(std::string_view(line).substr(eq + 1));
    // Only the first word of the value is kept; keys with lists or braces go back to the whole
    // line.
    value = after.empty() ? std::string() : std::string(after[0]);
    std::string_view key = words[0];
    std::string_view second = words.size() >= 2 ? words[1] : std::string_view{};

    // Keys are matched by prefix, so the order of tests matters: "bands" has to come before
    // "band", or the band count would be read as a list of band names.
    if (starts_with(key, "description")) {
      std::string text;
      bool first = true;
      // An empty piece behind the '{' is dropped so that the text does not begin with a joining
      // blank. Text on the key line is trimmed, while following lines keep their own blanks and
      // are joined with one more.
      read_braced(line, in, [&](std::string_view piece, bool) {
        if (first && trim(piece).empty()) {
          first = false;
          return;
        }
        if (!text.empty())
          text += ' ';
        text += first ? std::string(trim(piece)) : std::string(piece);
        first = false;
      });
      set_field(envi->description, text);
    } else if (starts_with(key, "sample")) {
      envi->samples = leading_int(value);
    } else if (starts_with(key, "lines")) {
      envi->lines = leading_int(value);
    } else if (starts_with(key, "bands")) {
      envi->bands = leading_int(value);
    } else if (starts_with(key, "header")) {
      if (second == "offset")
        envi->header_offset = leading_int(value);
    } else if (starts_with(key, "data")) {
      if (second == "type")
        envi->data_type = leading_int(value);
    } else if (starts_with(key, "interleave")) {
      set_field(envi->interleave, value);
    } else if (starts_with(key, "sensor")) {
      if (second == "type")
        set_field(envi->sensor_type, value);
    } else if (starts_with(key, "byte")) {
      if (second == "order")
        envi->byte_order = leading_int(value);
    } else if (starts_with(key, "map")) {
      if (second == "info") {
        if (line.find("UTM") != std::string::npos)
          projection_code = 3;
        else if (line.find("Geographic Lat/Lon") != std::string::npos)
          projection_code = 1;
        // Cutting behind the first comma drops the projection name, so position 1 is the reference
        // pixel's x. The datum is then the 7th element, or the 9th for UTM, where zone and
        // hemisphere come first.
        size_t comma = line.find(',');
        map_text = comma == std::string::npos ? std::string() : line.substr(comma + 1);
      }
    } else if (starts_with(key, "projection")) {
      if (second == "info") {
        // Here the cut removes the projection number, which is parsed separately below, so the
        // list begins with the semi-major axis.
        size_t comma = line.find(',');
        projection_text = comma == std::string::npos ? std::string() : line.substr(comma + 1);
        std::string_view code = trim(after_brace(line));
        if (!code.empty()) {
          int c = 0;
          auto [p, ec] = std::from_chars(code.data(), code.data() + code.size(), c);
          // The number counts only when a comma follows directly; "{31, 6378273.0" sets 31, while
          // "{3.5, " leaves the code from the map info.
          if (ec == std::errc() && p < code.data() + code.size() && *p == ',')
            projection_code = c;
        }
      }
    } else if (starts_with(key, "wavelength")) {
      if (second == "units")
        set_field(envi->wavelength_units, value);
    } else if (starts_with(key, "band")) {
      // Band names: one name or a list, possibly over several lines.
      std::string names;
      // Each line loses its outer blanks and one trailing comma before being joined, so "HH," and
      // "HV}" on separate lines become "HH,HV" without a doubled comma.
      read_braced(line, in, [&](std::string_view piece, bool) {
        std::string_view p = trim(piece);
        if (!p.empty() && p.back() == ',')
          p = trim(p.substr(0, p.size() - 1));
        if (p.empty())
          return;
        if (!names.empty())
          names += ',';
        names += p;
      });
      // A repeated key replaces the earlier list, whose string is released first.
      FREE(envi->band_name);
      envi->band_name = STRDUP(names.c_str());
    }
  }

  // Both scanners keep their position between calls. The cases below must therefore read in list
  // order: the UTM zone is the 7th number only because read_location has taken the six before it.
  ListScanner map(map_text);
  auto read_location = [&] {
    // The reference pixel is often written "1.000" (or a pixel centre such
    // as "1.5"): read it as a number and keep a whole pixel, moving the map
    // coordinates by the fraction so that they still describe the grid.
    double ref_x = 0, ref_y = 0;
    const bool read = map.next(ref_x) && map.next(ref_y) && map.next(envi->pixel_easting) &&
                      map.next(envi->pixel_northing) && map.next(envi->proj_dist_x) &&
                      map.next(envi->proj_dist_y);
    // Leaves the reference pixel at 0 when any of the six numbers is missing. The 1e9 limit keeps
    // the floored values within the range of an int before the cast.
    if (!read || !std::isfinite(ref_x) || !std::isfinite(ref_y) || std::fabs(ref_x) > 1e9 ||
        std::fabs(ref_y) > 1e9)
      return;
    envi->ref_pixel_x = static_cast<int>(std::floor(ref_x));
    envi->ref_pixel_y = static_cast<int>(std::floor(ref_y));
    // Easting grows with the column but northing falls with the row, hence the opposite signs.
    // With reference pixel 1.5, 1.5 and 30 m pixels, the pixel becomes 1, 1, the easting drops by
    // 15 and the northing rises by 15.
    envi->pixel_easting -= (ref_x - envi->ref_pixel_x) * envi->proj_dist_x;
    envi->pixel_northing += (ref_y - envi->ref_pixel_y) * envi->proj_dist_y;
  };
  ListScanner proj(projection_text);
  auto read_axes_and_origin = [&](bool with_false_origin) {
    // This sequence must match axes_origin in write_envi_header. The chain stops at the first
    // number it cannot read, and the fields after it stay 0.
    proj.next(envi->semimajor_axis) && proj.next(envi->semiminor_axis) &&
        proj.next(envi->center_lat) && proj.next(envi->center_lon) &&
        (!with_false_origin || (proj.next(envi->false_easting) && proj.next(envi->false_northing)));
  };
  switch (projection_code) {
  case -1:
    set_field(envi->projection, "not map projected");
    break;
  case 1:
    set_field(envi->projection, "Geographic Lat/Lon");
    read_location();
    set_field(envi->datum, positional_element(map_text, 7));
    // The two zeros that write_envi_header puts behind the axes are not read.
    proj.next(envi->semimajor_axis) && proj.next(envi->semiminor_axis);
    break;
  case 3:
    set_field(envi->projection, "UTM");
    read_location();
    // A zone outside 1..60 is no UTM zone (and would overflow the central
    // meridian's arithmetic): keep it unset.
    if (map.next(envi->projection_zone) &&
        (envi->projection_zone < 1 || envi->projection_zone > 60)) {
      qorPrintWarning("ENVI header: UTM zone %d is not a zone from 1 to 60; left unset.\n",
                      envi->projection_zone);
      // Unset makes envi2meta give the zone a NaN central meridian instead of one computed from a
      // bad number.
      envi->projection_zone = META_UNSET_INT;
    }
    set_field(envi->hemisphere, positional_element(map_text, 8));
    set_field(envi->datum, positional_element(map_text, 9));
    break;
  case 4:
  case 9:
    set_field(envi->projection,
              projection_code == 4 ? "Lambert Conformal Conic" : "Albers Conical Equal Area");
    read_location();
    set_field(envi->datum, positional_element(map_text, 7));
    read_axes_and_origin(true);
    // The standard parallels come after the false origin, so they can only be read once
    // read_axes_and_origin has taken its six numbers.
    proj.next(envi->standard_parallel1) && proj.next(envi->standard_parallel2);
    break;
  case 11:
  case 31:
    set_field(envi->projection,
              projection_code == 11 ? "Lambert Azimuthal Equal Area" : "Polar Stereographic");
    read_location();
    set_field(envi->datum, positional_element(map_text, 7));
    read_axes_and_origin(true);
    break;
  // printErr must not return here, since envi has just been freed and is used below.
  default:
    if (envi->band_name)
      FREE(envi->band_name);
    FREE(envi);
    printErr("\n   ERROR: unsupported map projection\n\n");
  }
  if (projection_code != -1) {
    // The pixel size is a plain length, so a sign on the map spacing is dropped.
    envi->pixel_size_x = std::fabs(envi->proj_dist_x);
    envi->pixel_size_y = std::fabs(envi->proj_dist_y);
    check_map_info(header_file_name, projection_code, map_text);
  }
  // Fills in a hemisphere the map info did not give from the sign of center_lat; 0 counts as
  // south.
  if (envi->hemisphere[0] == '\0')
    set_field(envi->hemisphere, envi->center_lat > 0 ? "North" : "South");
  return envi;
}

// ---- writing ------------------------------------------------------------------

void write_envi_header(const char *header_file_name, const char * /*data_file_name*/,
                       meta_parameters *meta, envi_header *envi) {
  // The whole header is composed in memory and written in one call at the end.
  std::string t;
  t += "ENVI\n";
  t += "description = {\n  Generated by meta_to_envi_hdr (" + today_text() + ")}\n";
  t += "samples = " + std::to_string(envi->samples) + "\n";
  t += "lines   = " + std::to_string(envi->lines) + "\n";
  t += "bands   = " + std::to_string(envi->bands) + "\n";
  t += "header offset = " + std::to_string(envi->header_offset) + "\n";
  t += std::string("file type = ") + envi->file_type + "\n";
  t += "data type = " + std::to_string(envi->data_type) + "\n";
  t += std::string("interleave = ") + envi->interleave + "\n";
  t += std::string("sensor type = ") + envi->sensor_type + "\n";
  t += "byte order = " + std::to_string(envi->byte_order) + "\n";

  // The record only decides whether there is map information and of which kind; the numbers and
  // names all come from envi, which must therefore have been filled for the same projection.
  if (meta && meta->projection) {
    const std::string datum = envi->datum;
    const std::string name = envi->projection;
    const std::string location = name + ", " + std::to_string(envi->ref_pixel_x) + ", " +
                                 std::to_string(envi->ref_pixel_y) + ", ";
    // Six values in the order read_location expects; with the projection name in front, the datum
    // comes right behind them.
    const std::string metres = location + fixed(envi->pixel_easting, 3) + ", " +
                               fixed(envi->pixel_northing, 3) + ", " + fixed(envi->proj_dist_x, 3) +
                               ", " + fixed(envi->proj_dist_y, 3);
    // Follows the projection number directly. The order must agree with read_axes_and_origin, or a
    // header would not read back to the same projection.
    const std::string axes_origin = fixed(envi->semimajor_axis, 3) + ", " +
                                    fixed(envi->semiminor_axis, 3) + ", " +
                                    fixed(envi->center_lat, 4) + ", " + fixed(envi->center_lon, 4) +
                                    ", " + fixed(valid_or_zero(envi->false_easting), 3) + ", " +
                                    fixed(valid_or_zero(envi->false_northing), 3);
    const std::string parallels =
        fixed(envi->standard_parallel1, 4) + ", " + fixed(envi->standard_parallel2, 4);
    switch (meta->projection->type) {
    case UNIVERSAL_TRANSVERSE_MERCATOR:
      // UTM gets no projection info line: zone, hemisphere and datum stand in the map info, at the
      // positions read_envi takes them from.
      t += "map info = {" + metres + ", " + std::to_string(envi->projection_zone) + ", " +
           envi->hemisphere + ", " + datum + "}\n";
      break;
    case POLAR_STEREOGRAPHIC:
      t += "map info = {" + metres + ", " + datum + "}\n";
      t += "projection info = {31, " + axes_origin + ", " + datum + ", " + name + "}\n";
      break;
    case ALBERS_EQUAL_AREA:
      t += "map info = {" + metres + ", " + datum + "}\n";
      t += "projection info = {9, " + axes_origin + ", " + parallels + ", " + datum + ", " + name +
           "}\n";
      break;
    case LAMBERT_CONFORMAL_CONIC:
      t += "map info = {" + metres + ", " + datum + "}\n";
      t += "projection info = {4, " + axes_origin + ", " + parallels + ", " + datum + ", " + name +
           "}\n";
      break;
    case LAMBERT_AZIMUTHAL_EQUAL_AREA:
      t += "map info = {" + metres + ", " + datum + "}\n";
      t += "projection info = {11, " + axes_origin + ", " + datum + ", " + name + "}\n";
      break;
    case LAT_LONG_PSEUDO_PROJECTION:
      // Degrees need more digits than metres to stay within a millimetre.
      t += "map info = {" + location + fixed(envi->pixel_easting, 10) + ", " +
           fixed(envi->pixel_northing, 10) + ", " + fixed(envi->proj_dist_x, 12) + ", " +
           fixed(envi->proj_dist_y, 12) + ", " + datum + ", units=Degrees}\n";
      t += "projection info = {1, " + fixed(envi->semimajor_axis, 3) + ", " +
           fixed(envi->semiminor_axis, 3) + ", 0.0, 0.0, " + datum + "}\n";
      break;
    // Types without an ENVI form, such as equirectangular, get neither a map info nor a projection
    // info line.
    default:
      break;
    }
  }
  // The no-data value, when the caller set one (NaN itself as GDAL writes it).
  if (meta_no_data_is_nan(envi->data_ignore)) {
    t += "data ignore value = nan\n";
  } else if (!std::isnan(envi->data_ignore)) {
    char text[64];
    // Gives the shortest text that reads back to the same float, so 0.1 is written as 0.1 and not
    // with the digits of its double expansion. to_chars adds no terminator, hence the string is
    // built up to r.ptr.
    const auto r = std::to_chars(text, text + sizeof text, static_cast<float>(envi->data_ignore));
    t += "data ignore value = " + std::string(text, r.ptr) + "\n";
  }
  t += std::string("wavelength units = ") + envi->wavelength_units + "\n";
  if (envi->band_name && envi->band_name[0])
    t += std::string("band names = {\n ") + envi->band_name + "}\n";

  qor_text::write_file(header_file_name, t);
}

// ---- record to header ----------------------------------------------------------

const char *envi_count_problem(const meta_parameters *meta) {
  // Returns null when the counts are usable, else a literal that must not be freed. Lines, samples
  // and bands are checked in that order, and only the first problem is reported.
  const meta_general *g = meta ? meta->general : nullptr;
  if (!g)
    return "it has no general block";
  // An unset count reads as META_UNSET_INT, which is negative too.
  const struct {
    int value;
    const char *unset, *not_positive;
  } counts[] = {
      {g->line_count,
       "the line count (line_count) is missing or not a whole number from 1 to 2147483647",
       "the line count (line_count) is not positive"},
      {g->sample_count,
       "the sample count (sample_count) is missing or not a whole number from 1 to 2147483647",
       "the sample count (sample_count) is not positive"},
      {g->band_count,
       "the band count (band_count) is missing or not a whole number from 1 to 2147483647",
       "the band count (band_count) is not positive"},
  };
  for (const auto &c : counts) {
    // Tested before the sign check, which would otherwise report a missing count as not positive.
    if (c.value == META_UNSET_INT)
      return c.unset;
    if (c.value <= 0)
      return c.not_positive;
  }
  return nullptr;
}

// Ends through printErr when the counts or the data type do not fit a header. A caller that wants
// to carry on has to ask envi_count_problem and datatype2envi first, as meta_write_envi_header
// does. The caller frees the returned struct but not its band_name.
envi_header *meta_to_envi_hdr(meta_parameters *meta) {
  if (const char *problem = envi_count_problem(meta)) {
    const std::string text =
        "\n   ERROR: No ENVI header can describe this image: " + std::string(problem) + ".\n\n";
    printErr(text.c_str());
  }
  auto *envi = static_cast<envi_header *>(CALLOC(1, sizeof(envi_header)));
  // Fields that start as unset and are not filled below stay NaN; for data_ignore this is what
  // makes write_envi_header leave out the no-data line.
  const double nan = META_UNSET_DOUBLE;
  envi->samples = META_UNSET_INT;
  envi->lines = META_UNSET_INT;
  envi->bands = 1;
  envi->header_offset = 0;
  set_field(envi->file_type, "ENVI Standard");
  envi->data_type = 1;
  set_field(envi->interleave, "bsq");
  set_field(envi->sensor_type, "Unknown");
  envi->byte_order = 1; // the ".img" raster is big-endian
  envi->ref_pixel_x = envi->ref_pixel_y = 0;
  envi->pixel_easting = envi->pixel_northing = nan;
  envi->proj_dist_x = envi->proj_dist_y = nan;
  envi->center_lat = envi->center_lon = nan;
  envi->standard_parallel1 = envi->standard_parallel2 = nan;
  envi->semimajor_axis = envi->semiminor_axis = nan;
  envi->false_easting = envi->false_northing = 0.0;
  envi->wavelength = envi->data_ignore = nan;
  envi->pixel_size_x = envi->pixel_size_y = nan;
  set_field(envi->hemisphere, "???");
  set_field(envi->projection, "???");
  set_field(envi->default_stretch, "???");
  envi->datum[0] = '\0';
  set_field(envi->wavelength_units, "Unknown");

  const meta_general *g = meta->general;
  envi->data_type = datatype2envi(g->data_type);
  if (envi->data_type == -1) {
    FREE(envi);
    printErr("\n   ERROR: Unsupported data type\n\n");
  }
  envi->samples = g->sample_count;
  envi->lines = g->line_count;
  envi->bands = g->band_count;

  // Sensors not listed keep the "Unknown" set above. envi2meta turns only RADARSAT back into its
  // record name; the others are taken over as they are.
  std::string_view sensor = g->sensor;
  if (sensor == "RSAT-1")
    set_field(envi->sensor_type, "RADARSAT");
  else if (starts_with(sensor, "ERS1") || starts_with(sensor, "ERS-1"))
    set_field(envi->sensor_type, "ERS-1");
  else if (starts_with(sensor, "ERS2") || starts_with(sensor, "ERS-2"))
    set_field(envi->sensor_type, "ERS-2");
  else if (starts_with(sensor, "JERS1") || starts_with(sensor, "JERS-1"))
    set_field(envi->sensor_type, "JERS-1");
  else if (sensor == "SIR-C" || sensor == "AIRSAR" || sensor == "UAVSAR" || sensor == "ALOS")
    set_field(envi->sensor_type, sensor);

  if (const meta_projection *p = meta->projection) {
    const project_parameters_t &pp = p->param;
    double fe = 0.0, fn = 0.0;
    switch (p->type) {
    case UNIVERSAL_TRANSVERSE_MERCATOR:
      set_field(envi->projection, "UTM");
      envi->projection_zone = pp.utm.zone;
      envi->center_lat = pp.utm.lat0;
      envi->center_lon = pp.utm.lon0;
      fe = pp.utm.false_easting, fn = pp.utm.false_northing;
      break;
    case POLAR_STEREOGRAPHIC:
      set_field(envi->projection, "Polar Stereographic");
      // For polar stereographic the centre fields carry slat and slon; envi2meta copies them back
      // and takes the pole from the sign of this latitude.
      envi->center_lat = pp.ps.slat;
      envi->center_lon = pp.ps.slon;
      fe = pp.ps.false_easting, fn = pp.ps.false_northing;
      break;
    case ALBERS_EQUAL_AREA:
      set_field(envi->projection, "Albers Conical Equal Area");
      envi->center_lat = pp.albers.orig_latitude;
      envi->center_lon = pp.albers.center_meridian;
      envi->standard_parallel1 = pp.albers.std_parallel1;
      envi->standard_parallel2 = pp.albers.std_parallel2;
      fe = pp.albers.false_easting, fn = pp.albers.false_northing;
      break;
    case LAMBERT_CONFORMAL_CONIC:
      set_field(envi->projection, "Lambert Conformal Conic");
      envi->center_lat = pp.lamcc.lat0;
      envi->center_lon = pp.lamcc.lon0;
      envi->standard_parallel1 = pp.lamcc.plat1;
      envi->standard_parallel2 = pp.lamcc.plat2;
      fe = pp.lamcc.false_easting, fn = pp.lamcc.false_northing;
      break;
    case LAMBERT_AZIMUTHAL_EQUAL_AREA:
      set_field(envi->projection, "Lambert Azimuthal Equal Area");
      envi->center_lat = pp.lamaz.center_lat;
      envi->center_lon = pp.lamaz.center_lon;
      fe = pp.lamaz.false_easting, fn = pp.lamaz.false_northing;
      break;
    case LAT_LONG_PSEUDO_PROJECTION:
      set_field(envi->projection, "Geographic Lat/Lon");
      break;
    case EQUI_RECTANGULAR:
      set_field(envi->projection, "Equi Rectangualr");
      envi->center_lat = pp.eqr.orig_latitude;
      envi->center_lon = pp.eqr.central_meridian;
      fe = pp.eqr.false_easting, fn = pp.eqr.false_northing;
      break;
    default:
      break; // no ENVI form: the projection stays unknown
    }
    envi->false_easting = valid_or_zero(fe);
    envi->false_northing = valid_or_zero(fn);
    // The record's start is the corner of the first pixel, and pixels count from 1 in the header,
    // so 1, 1 goes with startX and startY unshifted.
    envi->ref_pixel_x = envi->ref_pixel_y = 1;
    envi->pixel_easting = p->startX;
    envi->pixel_northing = p->startY;
    envi->proj_dist_x = p->perX;
    // The header holds the line spacing as a positive number, and envi2meta negates it again: a
    // perY of -30 is written as 30.
    envi->proj_dist_y = std::fabs(p->perY);
    if (std::string_view(envi->projection) != "UTM")
      envi->projection_zone = 0;
    if (p->hem == 'N')
      set_field(envi->hemisphere, "North");
    else if (p->hem == 'S')
      set_field(envi->hemisphere, "South");
    envi->semimajor_axis = p->re_major;
    envi->semiminor_axis = p->re_minor;
    const char *datum = "WGS-84";
    for (const auto &d : kEnviDatums)
      if (d.datum == p->datum && d.datum != WGS84_DATUM)
        datum = d.text;
    set_field(envi->datum, datum);
  }
  if (meta->sar) {
    envi->wavelength = meta->sar->wavelength;
    set_field(envi->wavelength_units, "meters");
  }
  envi->pixel_size_x = g->x_pixel_size;
  envi->pixel_size_y = g->y_pixel_size;
  // Borrowed from the record, unlike the copy read_envi makes: it must not be freed through envi,
  // and meta has to outlive the header.
  envi->band_name = meta->general->bands;
  return envi;
}

// ---- header to record ----------------------------------------------------------

meta_parameters *envi2meta(envi_header *envi) {
  // Left uninitialised on purpose of the switch: each case sets it, and the default relies on
  // printErr not returning.
  data_type_t data_type;
  switch (envi->data_type) {
  case 1:
    data_type = QOR_BYTE;
    break;
  case 2:
    data_type = INTEGER16;
    break;
  case 3:
    data_type = INTEGER32;
    break;
  case 4:
    data_type = REAL32;
    break;
  case 5:
    data_type = REAL64;
    break;
  case 6:
    data_type = COMPLEX_REAL32;
    break;
  default:
    printErr("\n   ERROR: Unsupported data type\n\n");
  }

  // The names compared here are the ones read_envi and meta_to_envi_hdr store, so a spelling
  // changed there must be changed here too.
  const std::string_view projection = envi->projection;
  projection_type_t type = UNKNOWN_PROJECTION;
  bool projected = projection != "not map projected";
  if (projected) {
    if (starts_with(projection, "UTM"))
      type = UNIVERSAL_TRANSVERSE_MERCATOR;
    else if (starts_with(projection, "Polar Stereographic"))
      type = POLAR_STEREOGRAPHIC;
    else if (starts_with(projection, "Albers Conical Equal Area"))
      type = ALBERS_EQUAL_AREA;
    else if (starts_with(projection, "Lambert Conformal Conic"))
      type = LAMBERT_CONFORMAL_CONIC;
    else if (starts_with(projection, "Lambert Azimuthal Equal Area"))
      type = LAMBERT_AZIMUTHAL_EQUAL_AREA;
    else if (starts_with(projection, "Geographic Lat/Lon"))
      type = LAT_LONG_PSEUDO_PROJECTION;
    else
      printErr("\n   ERROR: Unsupported projection type\n\n");
  }

  meta_parameters *meta = raw_init();
  meta_general *g = meta->general;
  if (envi->description[0])
    set_field(g->basename, envi->description);
  g->line_count = envi->lines;
  g->sample_count = envi->samples;
  g->start_line = 0;
  g->start_sample = 0;
  g->band_count = envi->bands;
  // Copied into the record and cut to fit, so the header can be released afterwards without
  // affecting meta.
  if (envi->band_name)
    set_field(g->bands, envi->band_name);
  g->re_major = envi->semimajor_axis;
  g->re_minor = envi->semiminor_axis;
  g->no_data = 0;
  g->data_type = data_type;
  if (starts_with(envi->sensor_type, "RADARSAT"))
    set_field(g->sensor, "RSAT-1");
  else if (envi->sensor_type[0]) // a header without sensor leaves it unset
    set_field(g->sensor, envi->sensor_type);

  if (projected) {
    if (!meta->projection)
      meta->projection = meta_projection_init();
    meta_projection *p = meta->projection;
    project_parameters_t &pp = p->param;
    p->type = type;
    switch (type) {
    case UNIVERSAL_TRANSVERSE_MERCATOR:
      pp.utm.zone = envi->projection_zone;
      // The header states no false origin for UTM, so the standard one is filled in: 500 km east
      // and, for a hemisphere other than north, 10000 km north.
      pp.utm.false_easting = 500000.0;
      pp.utm.false_northing = iequals(envi->hemisphere, "NORTH") ? 0.0 : 10000000.0;
      pp.utm.lat0 = 0.0;
      // Zones are 6 degrees wide and zone 1 is centred on -177: zone 33 gives 32 * 6 - 177 = 15
      // degrees.
      pp.utm.lon0 = envi->projection_zone >= 1 && envi->projection_zone <= 60
                        ? (envi->projection_zone - 1) * 6.0 - 177.0
                        : NAN;
      pp.utm.scale_factor = 0.9996;
      break;
    case POLAR_STEREOGRAPHIC:
      pp.ps.slat = envi->center_lat;
      pp.ps.slon = envi->center_lon;
      pp.ps.is_north_pole = envi->center_lat > 0 ? 1 : 0;
      pp.ps.false_easting = envi->false_easting;
      pp.ps.false_northing = envi->false_northing;
      break;
    case ALBERS_EQUAL_AREA:
      pp.albers.std_parallel1 = envi->standard_parallel1;
      pp.albers.std_parallel2 = envi->standard_parallel2;
      pp.albers.center_meridian = envi->center_lon;
      pp.albers.orig_latitude = envi->center_lat;
      pp.albers.false_easting = envi->false_easting;
      pp.albers.false_northing = envi->false_northing;
      break;
    case LAMBERT_CONFORMAL_CONIC:
      pp.lamcc.plat1 = envi->standard_parallel1;
      pp.lamcc.plat2 = envi->standard_parallel2;
      pp.lamcc.lat0 = envi->center_lat;
      pp.lamcc.lon0 = envi->center_lon;
      pp.lamcc.false_easting = envi->false_easting;
      pp.lamcc.false_northing = envi->false_northing;
      break;
    case LAMBERT_AZIMUTHAL_EQUAL_AREA:
      pp.lamaz.center_lat = envi->center_lat;
      pp.lamaz.center_lon = envi->center_lon;
      pp.lamaz.false_easting = envi->false_easting;
      pp.lamaz.false_northing = envi->false_northing;
      break;
    default:
      break;
    }
    // The map coordinates name the upper-left corner of the reference pixel
    // (1-based); the record starts at the corner of the first pixel.
    const int ref_x = envi->ref_pixel_x >= 1 ? envi->ref_pixel_x : 1;
    // A reference pixel below 1, such as the 0 left when none was read, counts as the first pixel
    // and so causes no shift.
    const int ref_y = envi->ref_pixel_y >= 1 ? envi->ref_pixel_y : 1;
    // With reference pixel 11, 11 and 30 m pixels the start lies 300 m west and 300 m north of the
    // given coordinates.
    p->startX = envi->pixel_easting - (ref_x - 1) * envi->proj_dist_x;
    p->startY = envi->pixel_northing + (ref_y - 1) * envi->proj_dist_y;
    p->perX = envi->proj_dist_x;
    p->perY = -envi->proj_dist_y;
    if (starts_with(envi->hemisphere, "North"))
      p->hem = 'N';
    else if (starts_with(envi->hemisphere, "South"))
      p->hem = 'S';
    // May end the process when no datum can be settled. Each text it returns is an entry of
    // kEnviDatums, so the loop below does set p->datum.
    const std::string datum = header_datum(*envi, type);
    for (const auto &d : kEnviDatums)
      if (datum == d.text)
        p->datum = d.datum;
    // Depends on p->datum, and the axes fallback below depends on the spheroid, so these steps
    // have to stay in this order.
    p->spheroid = spheroid_of(p->datum);
    p->re_major = envi->semimajor_axis;
    p->re_minor = envi->semiminor_axis;
    // A header without projection information (lat/long headers often have
    // none) gives no axes: take them from the datum's spheroid.
    double a = 0, b = 0;
    // Written as a negated > 0 test so that NaN axes are replaced as well as zeros. The general
    // block gets the same values to keep both in step.
    if (!(p->re_major > 0 && p->re_minor > 0) && spheroid_axes(p->spheroid, a, b)) {
      p->re_major = g->re_major = a;
      p->re_minor = g->re_minor = b;
    }
    if (type == UNIVERSAL_TRANSVERSE_MERCATOR) {
      if (p->datum == WGS72_DATUM) {
        p->re_major = g->re_major = 6378135.0;
        p->re_minor = g->re_minor = 6356750.519915;
      } else if (p->datum == WGS84_DATUM) {
        p->re_major = g->re_major = 6378137.0;
        p->re_minor = g->re_minor = 6356752.31414;
      }
    }
    set_field(p->units, "meters");

    // The image centre: with 1000 samples of 30 m it lies 15000 m east of startX. The conversion
    // needs the type, parameters, datum and axes, so it comes after all of them.
    double x = p->startX + 0.5 * g->sample_count * p->perX;
    double y = p->startY + 0.5 * g->line_count * p->perY;
    double lat = META_UNSET_DOUBLE, lon = META_UNSET_DOUBLE;
    if (centre_latlon(p, x, y, lat, lon)) {
      g->center_latitude = lat;
      g->center_longitude = lon;
    }
    // Comes after the centre conversion because it uses the latitude found there when the header
    // gave no hemisphere. A latitude that is unset as NaN compares false and gives 'S'.
    if (p->hem == '?' || !meta_is_valid_char(p->hem))
      p->hem = g->center_latitude > 0 ? 'N' : 'S';
  }
  g->x_pixel_size = envi->pixel_size_x;
  g->y_pixel_size = envi->pixel_size_y;
  return meta;
}

// ---- beside the ".meta" file ------------------------------------------------------

void meta_write_envi_header(const char *file_name, meta_parameters *meta) {
  // The conditions that would make meta_to_envi_hdr end the process are checked here first, so
  // that a record without an ENVI form only loses its header.
  if (!meta || !meta->general)
    return;
  if (datatype2envi(meta->general->data_type) == -1) {
    std::printf("Not dumping ENVI header for this data type.\n");
    return;
  }
  if (const char *problem = envi_count_problem(meta)) {
    std::printf("Not dumping ENVI header: %s.\n", problem);
    return;
  }
  char *hdr_name = appendExt(file_name, ".hdr");
  envi_header *envi = meta_to_envi_hdr(meta);
  write_envi_header(hdr_name, file_name, meta, envi);
  // Only the struct is released: its band_name points into meta.
  FREE(envi);
  FREE(hdr_name);
}
