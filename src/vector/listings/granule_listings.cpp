// Granule listings of the granule-search service ("VORN") and of the
// DATAPOOL archive to KML and shapefiles: one footprint per granule, or one
// stack over the first granule's footprint.

#include "vector_listings.h"

#include "date_time.h"
#include "listing_common.h"
#include "qor.h"
#include "../shape/shape_internal.h"
#include "../vector_internal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vector_detail;

namespace {

// Fields of a granule record.
enum G : int {
  kName,
  kType,
  kPlatform,
  kSensor,
  kOrbit,
  kBeamMode,
  kBeamModeDesc,
  kOffNadir,
  kStart,
  kEnd,
  kNearStartLat, // the eight corners, in listing order
  kNearStartLon,
  kFarStartLat,
  kFarStartLon,
  kNearEndLat,
  kNearEndLon,
  kFarEndLat,
  kFarEndLon,
  kCenterLat,
  kCenterLon,
  kPath,
  kFrame,
  kCloud,
  kFaraday,
  kAcqDate,
  kProcDate,
  kProcLevel,
  kOrbitDir,
  kUrl,
  kSize,
  kFieldCount
};

enum class Kind { Text, Int, Double, Corner };

struct Granule {
  std::array<std::string, kFieldCount> text;
  std::array<int, kFieldCount> integer;
  std::array<double, kFieldCount> real;
  std::array<bool, 8> corner_found{};
  Granule() {
    text.fill("???");
    integer.fill(META_UNSET_INT);
    real.fill(META_UNSET_DOUBLE);
  }
  bool all_corners() const {
    for (bool f : corner_found)
      if (!f)
        return false;
    return true;
  }
  // Near start, far start, far end, near end, near start.
  void ring(double lon[5], double lat[5]) const {
    const int order[5][2] = {{kNearStartLon, kNearStartLat},
                             {kFarStartLon, kFarStartLat},
                             {kFarEndLon, kFarEndLat},
                             {kNearEndLon, kNearEndLat},
                             {kNearStartLon, kNearStartLat}};
    for (int k = 0; k < 5; ++k) {
      lon[k] = real[static_cast<std::size_t>(order[k][0])];
      lat[k] = real[static_cast<std::size_t>(order[k][1])];
    }
  }
};

struct ListingColumn {
  const char *name;
  G field;
  Kind kind;
};

#define CORNER_COLUMNS                                                                             \
  {"Near Start Lat", kNearStartLat, Kind::Corner},                                                 \
      {"Near Start Lon", kNearStartLon, Kind::Corner},                                             \
      {"Far Start Lat", kFarStartLat, Kind::Corner},                                               \
      {"Far Start Lon", kFarStartLon, Kind::Corner}, {"Near End Lat", kNearEndLat, Kind::Corner},  \
      {"Near End Lon", kNearEndLon, Kind::Corner}, {"Far End Lat", kFarEndLat, Kind::Corner}, {    \
    "Far End Lon", kFarEndLon, Kind::Corner                                                        \
  }

const std::vector<ListingColumn> kVornColumns = {
    {"Granule Name", kName, Kind::Text},
    {"Granule Type", kType, Kind::Text},
    {"Platform", kPlatform, Kind::Text},
    {"Sensor", kSensor, Kind::Text},
    {"Orbit", kOrbit, Kind::Int},
    {"Beam Mode", kBeamMode, Kind::Text},
    {"Off Nadir Angle", kOffNadir, Kind::Double},
    {"Start Time", kStart, Kind::Text},
    {"End Time", kEnd, Kind::Text},
    CORNER_COLUMNS,
    {"Center Lat", kCenterLat, Kind::Double},
    {"Center Lon", kCenterLon, Kind::Double},
    {"Path Number", kPath, Kind::Int},
    {"Frame Number", kFrame, Kind::Int},
    {"Cloud Cover", kCloud, Kind::Int},
    {"Faraday Rotation", kFaraday, Kind::Double},
};

const std::vector<ListingColumn> kDatapoolColumns = {
    {"Granule Name", kName, Kind::Text},
    {"Platform", kPlatform, Kind::Text},
    {"Sensor", kSensor, Kind::Text},
    {"Beam Mode", kBeamMode, Kind::Text},
    {"Beam Mode Description", kBeamModeDesc, Kind::Text},
    {"Orbit", kOrbit, Kind::Int},
    {"Path Number", kPath, Kind::Int},
    {"Frame Number", kFrame, Kind::Int},
    {"Acquisition Date", kAcqDate, Kind::Text},
    {"Processing Date", kProcDate, Kind::Text},
    {"Processing Level", kProcLevel, Kind::Text},
    {"Start Time", kStart, Kind::Text},
    {"End Time", kEnd, Kind::Text},
    {"Center Lat", kCenterLat, Kind::Double},
    {"Center Lon", kCenterLon, Kind::Double},
    CORNER_COLUMNS,
    {"Faraday Rotation", kFaraday, Kind::Double},
    {"Ascending or Descending?", kOrbitDir, Kind::Text},
    {"URL", kUrl, Kind::Text},
    {"Size (MB)", kSize, Kind::Double},
    {"Off Nadir Angle", kOffNadir, Kind::Double},
};

#undef CORNER_COLUMNS

// A catalogue entry: its description row and its dBASE field.
struct Entry {
  const char *name;
  const char *label;
  G field;
  Kind kind;
  int kml_decimals; // doubles in the description
  const char *dbf;
  DBFFieldType type;
  int width, decimals;
};

#define CORNER_ENTRIES                                                                              \
  {"Near_Start_Lat",                                                                                \
   "Near Start Lat",                                                                                \
   kNearStartLat,                                                                                   \
   Kind::Double,                                                                                    \
   4,                                                                                               \
   "NSTART_LAT",                                                                                    \
   FTDouble,                                                                                        \
   16,                                                                                              \
   4},                                                                                              \
      {"Near_Start_Lon",                                                                            \
       "Near Start Lon",                                                                            \
       kNearStartLon,                                                                               \
       Kind::Double,                                                                                \
       4,                                                                                           \
       "NSTART_LON",                                                                                \
       FTDouble,                                                                                    \
       16,                                                                                          \
       4},                                                                                          \
      {"Far_Start_Lat",                                                                             \
       "Far Start Lat",                                                                             \
       kFarStartLat,                                                                                \
       Kind::Double,                                                                                \
       4,                                                                                           \
       "FSTART_LAT",                                                                                \
       FTDouble,                                                                                    \
       16,                                                                                          \
       4},                                                                                          \
      {"Far_Start_Lon",                                                                             \
       "Far Start Lon",                                                                             \
       kFarStartLon,                                                                                \
       Kind::Double,                                                                                \
       4,                                                                                           \
       "FSTART_LON",                                                                                \
       FTDouble,                                                                                    \
       16,                                                                                          \
       4},                                                                                          \
      {"Near_End_Lat", "Near End Lat", kNearEndLat, Kind::Double, 4, "N_END_LAT", FTDouble, 16, 4}, \
      {"Near_End_Lon", "Near End Lon", kNearEndLon, Kind::Double, 4, "N_END_LON", FTDouble, 16, 4}, \
      {"Far_End_Lat", "Far End Lat", kFarEndLat, Kind::Double, 4, "F_END_LAT", FTDouble, 16, 4}, {  \
    "Far_End_Lon", "Far End Lon", kFarEndLon, Kind::Double, 4, "F_END_LON", FTDouble, 16, 4         \
  }

const std::vector<Entry> kVornEntries = {
    {"Granule_Name", "Granule Name", kName, Kind::Text, 0, "GRAN_NAME", FTString, 50, 0},
    {"Granule_Type", "Granule Type", kType, Kind::Text, 0, "GRAN_TYPE", FTString, 50, 0},
    {"Platform", "Platform", kPlatform, Kind::Text, 0, "PLATFORM", FTString, 50, 0},
    {"Sensor", "Sensor", kSensor, Kind::Text, 0, "SENSOR", FTString, 50, 0},
    {"Orbit", "Orbit", kOrbit, Kind::Int, 0, "ORBIT", FTInteger, 7, 0},
    {"Beam_Mode", "Beam mode", kBeamMode, Kind::Text, 0, "BEAM_MODE", FTString, 50, 0},
    {"Off_Nadir_Angle", "Off Nadir Angle", kOffNadir, Kind::Double, 1, "OFF_NADIR", FTDouble, 16,
     4},
    {"Start_Time", "Start Time", kStart, Kind::Text, 0, "START_TIME", FTString, 50, 0},
    {"End_Time", "End Time", kEnd, Kind::Text, 0, "END_TIME", FTString, 50, 0},
    CORNER_ENTRIES,
    {"Center_Lat", "Center Lat", kCenterLat, Kind::Double, 4, "CENTER_LAT", FTDouble, 16, 4},
    {"Center_Lon", "Center Lon", kCenterLon, Kind::Double, 4, "CENTER_LON", FTDouble, 16, 4},
    {"Path_Number", "Path Number", kPath, Kind::Int, 0, "PATH_NUM", FTInteger, 10, 0},
    {"Frame_Number", "Frame Number", kFrame, Kind::Int, 0, "FRAME_NUM", FTInteger, 10, 0},
    {"Cloud_Cover", "Cloud Cover", kCloud, Kind::Int, 0, "CLOUDCOVER", FTInteger, 5, 0},
    {"Faraday_Rotation", "Faraday Rotation", kFaraday, Kind::Double, 1, "FARADAYROT", FTDouble, 16,
     1},
};

const std::vector<Entry> kDatapoolEntries = {
    {"Granule_Name", "Granule Name", kName, Kind::Text, 0, "GRAN_NAME", FTString, 32, 0},
    {"Platform", "Platform", kPlatform, Kind::Text, 0, "PLATFORM", FTString, 32, 0},
    {"Sensor", "Sensor", kSensor, Kind::Text, 0, "SENSOR", FTString, 32, 0},
    {"Beam_Mode", "Beam mode", kBeamMode, Kind::Text, 0, "BEAM_MODE", FTString, 255, 0},
    {"Beam_Mode_Description", "Beam mode description", kBeamModeDesc, Kind::Text, 0, "BEAM_MODE_D",
     FTString, 32, 0},
    {"Orbit", "Orbit", kOrbit, Kind::Int, 0, "ORBIT", FTInteger, 7, 0},
    {"Path_Number", "Path Number", kPath, Kind::Int, 0, "PATH_NUM", FTInteger, 10, 0},
    {"Frame_Number", "Frame Number", kFrame, Kind::Int, 0, "FRAME_NUM", FTInteger, 10, 0},
    {"Acquisition_Date", "Acquisition Date", kAcqDate, Kind::Text, 0, "ACQ_DATE", FTString, 32, 0},
    {"Processing_Date", "Processing Date", kProcDate, Kind::Text, 0, "PROC_DATE", FTString, 32, 0},
    {"Processing_Level", "Processing Level", kProcLevel, Kind::Text, 0, "PROC_LEVEL", FTString, 10,
     0},
    {"Start_Time", "Start Time", kStart, Kind::Text, 0, "START_TIME", FTString, 32, 0},
    {"End_Time", "End Time", kEnd, Kind::Text, 0, "END_TIME", FTString, 32, 0},
    {"Center_Lat", "Center Lat", kCenterLat, Kind::Double, 4, "CENTER_LAT", FTDouble, 16, 4},
    {"Center_Lon", "Center Lon", kCenterLon, Kind::Double, 4, "CENTER_LON", FTDouble, 16, 4},
    CORNER_ENTRIES,
    {"Faraday_Rotation", "Faraday Rotation", kFaraday, Kind::Double, 1, "FARADAYROT", FTDouble, 16,
     1},
    {"Orbit_Direction", "Orbit Direction", kOrbitDir, Kind::Text, 0, "ORBIT_DIR", FTString, 32, 0},
    {"Url", "URL", kUrl, Kind::Text, 0, "URL", FTString, 255, 0},
    {"Size", "Size (MB)", kSize, Kind::Double, 2, "SIZE_MB", FTDouble, 16, 2},
    {"Off_Nadir_Angle", "Off Nadir Angle", kOffNadir, Kind::Double, 1, "OFF_NADIR", FTDouble, 16,
     2},
};

#undef CORNER_ENTRIES

struct Listing {
  const char *format; // catalogue section and marker word
  const std::vector<ListingColumn> &columns;
  const std::vector<Entry> &entries;
  bool datapool;
};

const Listing kVorn{"VORN", kVornColumns, kVornEntries, false};
const Listing kDatapool{"DATAPOOL", kDatapoolColumns, kDatapoolEntries, true};

const std::vector<const char *> kRequired = {"Granule Name",  "Near Start Lat", "Near Start Lon",
                                             "Far Start Lat", "Far Start Lon",  "Near End Lat",
                                             "Near End Lon",  "Far End Lat",    "Far End Lon"};

// The entry of a catalogue name; "Beam_mode" is taken for "Beam_Mode".
const Entry *find_entry(const Listing &l, const char *name) {
  for (const Entry &e : l.entries)
    if (std::strcmp(e.name, name) == 0 ||
        (std::strcmp(e.name, "Beam_Mode") == 0 && std::strcmp(name, "Beam_mode") == 0))
      return &e;
  return nullptr;
}

// The name of a header field: its quotes removed when it is quoted (a
// spreadsheet's re-save writes the names without them).
std::string header_name(const std::string &raw) {
  std::size_t first = 0, end = raw.size();
  while (first < end && std::isspace(static_cast<unsigned char>(raw[first])))
    ++first;
  while (end > first && std::isspace(static_cast<unsigned char>(raw[end - 1])))
    --end;
  if (end - first >= 2 && raw[first] == '"' && raw[end - 1] == '"') {
    ++first;
    --end;
  }
  return raw.substr(first, end - first);
}

// Fills the granule from a row; true when the row is used (all corners given).
bool read_granule(const Listing &l, const std::vector<std::string> &header_names, int column_count,
                  const std::string &line, Granule &g) {
  const std::vector<std::string> values = csv_fields(line);
  for (int i = 0; i < column_count && i < static_cast<int>(header_names.size()); ++i) {
    const std::string &name = header_names[static_cast<std::size_t>(i)];
    const std::string value =
        i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)] : std::string();
    for (const ListingColumn &c : l.columns) {
      if (name != c.name)
        continue;
      const auto f = static_cast<std::size_t>(c.field);
      // A value that is no number is missing, never 0.
      const bool number = is_number(value);
      switch (c.kind) {
      case Kind::Text:
        g.text[f] = value;
        break;
      case Kind::Int:
        g.integer[f] = number ? to_int(value) : META_UNSET_INT;
        break;
      case Kind::Double:
        g.real[f] = number ? to_double(value) : META_UNSET_DOUBLE;
        break;
      case Kind::Corner:
        g.corner_found[f - kNearStartLat] = number;
        g.real[f] = number ? to_double(value) : 0.0;
        break;
      }
      break;
    }
  }
  return g.all_corners();
}

// The header's column names, unquoted.
std::vector<std::string> header_names(const std::string &header) {
  std::vector<std::string> names;
  for (const std::string &raw : raw_fields(header))
    names.push_back(header_name(raw));
  return names;
}

std::string entry_value(const Entry &e, const Granule &g) {
  const auto f = static_cast<std::size_t>(e.field);
  switch (e.kind) {
  case Kind::Text:
    return html(g.text[f]);
  case Kind::Int:
    return num(g.integer[f]);
  default:
    return num(g.real[f], e.kml_decimals);
  }
}

const char *kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// A whole number of at most `digits` digits at p (no sign); p moves past it.
bool read_digits(const char *&p, int digits, int &value) {
  const char *start = p;
  value = 0;
  while (*p >= '0' && *p <= '9' && p - start < digits)
    value = value * 10 + (*p++ - '0');
  return p != start && !(*p >= '0' && *p <= '9');
}

bool valid_date_time(const calendar_date &d, const clock_time &t) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1900 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1)
    return false;
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  const int last = days[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
  return d.day <= last && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
         t.second >= 0.0 && t.second < 61.0;
}

// A listing time: DATAPOOL "YYYY-MM-DD hh:mm:ss[.fff]", search service
// "MON DD YYYY hh:mm:ss". False for a text that is no valid date and time.
bool parse_time(const Listing &l, const std::string &text, calendar_date &d, clock_time &t) {
  d = {};
  t = {};
  if (l.datapool) {
    const char *p = text.c_str();
    while (*p == ' ')
      ++p;
    if (!read_digits(p, 4, d.year) || *p++ != '-' || !read_digits(p, 2, d.month) || *p++ != '-' ||
        !read_digits(p, 2, d.day))
      return false;
    if (*p != ' ' && *p != 'T')
      return false;
    ++p;
    if (!read_digits(p, 2, t.hour) || *p++ != ':' || !read_digits(p, 2, t.minute) || *p++ != ':')
      return false;
    // The seconds in the "C" form whatever the locale is.
    if (!(*p >= '0' && *p <= '9'))
      return false;
    char *end = nullptr;
    t.second = qor_strtod(p, &end);
    return end != p && valid_date_time(d, t);
  }
  if (text.size() < 19)
    return false;
  for (std::size_t k : {4u, 5u, 7u, 8u, 9u, 10u, 12u, 13u, 15u, 16u, 18u})
    if (!std::isdigit(static_cast<unsigned char>(text[k])))
      return false;
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  vorn2date(copy.data(), &d, &t);
  return valid_date_time(d, t);
}

// The centre time cell of a stack's table row; a start or end time that is
// no valid date and time is reported and gives "???".
std::string center_time(const Listing &l, const Granule &g, const char *input, int line) {
  calendar_date d1, d2, mid{};
  clock_time t1, t2, tm{};
  for (const std::string *text : {&g.text[kStart], &g.text[kEnd]}) {
    const bool start = text == &g.text[kStart];
    if (!parse_time(l, *text, start ? d1 : d2, start ? t1 : t2)) {
      if (text->empty() || *text == "???")
        return "???"; // no time given
      qorPrintWarning("%s, line %d: the %s time '%s' is no valid date and time; the centre time "
                      "is left out\n",
                      input, line, start ? "start" : "end", text->c_str());
      return "???";
    }
  }
  average_ymdTimes(&d1, &d2, &t1, &t2, &mid, &tm);
  if (mid.month < 1 || mid.month > 12)
    return "???";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%02d-%s-%d %02d:%02d:%02.0f", mid.day, kMonths[mid.month - 1],
                mid.year, tm.hour, tm.minute, tm.second);
  return buf;
}

std::string marker(const Listing &l, bool stacked) {
  std::string s = std::string("<!-- Format: ") + l.format + " (generated by " +
                  version_string("vector_convert") + ")";
  return s + (stacked && l.datapool ? "-->\n" : " -->\n");
}

const char *kDescriptionHead =
    "<Placemark>\n  <description><![CDATA[\n<table width=\"350\"><tr><td>\n";

int granules2kml(const Listing &l, const char *input, const char *output, int stack,
                 const char *catalogue) {
  Catalogue cat(l.format, catalogue);
  FILE *in = open_listing(input);
  std::unique_ptr<FILE, int (*)(FILE *)> closer(in, std::fclose);
  std::string header;
  int columns = 0;
  if (!check_header(in, kRequired, header, columns))
    return 0;
  const std::vector<std::string> names = header_names(header);
  OutputFile out(output);
  FILE *kml = out.fp();
  kml_header(kml);
  std::string line;
  bool opened = false;
  Granule last;
  int line_number = 1;
  while (read_line(in, line)) {
    ++line_number;
    Granule g;
    if (!read_granule(l, names, columns, line, g))
      continue;
    std::string s;
    if (!stack) {
      s = kDescriptionHead + marker(l, false);
      for (const column_def &c : cat) {
        const Entry *e = find_entry(l, c.name);
        if (e)
          s += description_row(c.visible != 0, e->label, entry_value(*e, g));
      }
      double lon[5], lat[5];
      g.ring(lon, lat);
      s += "</td></tr></table>\n  ]]></description>\n";
      s += placemark_tail(g.text[kName], g.real[kCenterLon], g.real[kCenterLat], 4, lon, lat, 4);
      put(kml, s);
      continue;
    }
    if (!opened) {
      opened = true;
      s = kDescriptionHead + marker(l, true);
      s += "<strong>Platform</strong>: " + html(g.text[kPlatform]) + " <br>\n";
      s += "<strong>Sensor</strong>: " + html(g.text[kSensor]) + " <br>\n";
      s += "<strong>Beam mode</strong>: " + html(g.text[kBeamMode]) + " <br>\n";
      s += "<strong>Frame Number</strong>: " + num(g.integer[kFrame]) + " <br>\n";
      s += "<strong>Off Nadir Angle</strong>: " + num(g.real[kOffNadir], 1) + " <br><br>\n";
      s += "<table border=\"1\" cellpadding=\"5\"><tr>\n";
      s += "<td><strong>Granule Name</strong></td><td><strong>Center Time</strong></td></tr>\n";
    }
    s += "<tr><td>" + html(g.text[kName]) + "</td><td>" + center_time(l, g, input, line_number) +
         "</td></tr>\n";
    put(kml, s);
    last = g;
  }
  if (opened) {
    // Name, centre and footprint come from the last used line.
    double lon[5], lat[5];
    last.ring(lon, lat);
    std::string s = "</table>\n</td></tr></table>\n  ]]></description>\n";
    s += placemark_tail(last.text[kName] + " stack", last.real[kCenterLon], last.real[kCenterLat],
                        4, lon, lat, 4);
    put(kml, s);
  }
  kml_footer(kml);
  out.commit();
  return 1;
}

// The dBASE fields of a layer: the visible catalogue entries of known names.
std::vector<const Entry *> field_entries(const Listing &l, const Catalogue &cat) {
  std::vector<const Entry *> fields;
  for (const column_def &c : cat)
    if (c.visible)
      if (const Entry *e = find_entry(l, c.name))
        fields.push_back(e);
  return fields;
}

// dBASE holds text fields of at most 254 characters.
constexpr int kMaxTextWidth = 254;

// Text fields are as wide as the catalogue says, or as the longest value of
// the listing (up to the dBASE limit) when that is longer.
void shape_granule_init(const Listing &l, const char *base, const char *catalogue,
                        const std::array<int, kFieldCount> &longest = {}) {
  Catalogue cat(l.format, catalogue);
  std::vector<FieldSpec> specs;
  for (const Entry *e : field_entries(l, cat)) {
    int width = e->width;
    if (e->kind == Kind::Text)
      width = std::max(width, std::min(longest[static_cast<std::size_t>(e->field)], kMaxTextWidth));
    specs.push_back({e->dbf, e->type, width, e->decimals,
                     std::string("Could not add ") + e->dbf + " field to database file\n"});
  }
  create_layer(base, SHPT_POLYGON, specs);
}

int granules2shape(const Listing &l, const char *input, const char *output, int stack,
                   const char *catalogue) {
  Catalogue cat(l.format, catalogue);
  FILE *in = open_listing(input);
  std::unique_ptr<FILE, int (*)(FILE *)> closer(in, std::fclose);
  std::string header;
  int columns = 0;
  if (!check_header(in, kRequired, header, columns))
    return 0;
  const std::vector<std::string> names = header_names(header);
  // A first pass finds the longest text of every field.
  const long rows = std::ftell(in);
  std::array<int, kFieldCount> longest{};
  std::string line;
  while (read_line(in, line)) {
    Granule g;
    if (!read_granule(l, names, columns, line, g))
      continue;
    for (std::size_t f = 0; f < g.text.size(); ++f)
      longest[f] = std::max(
          longest[f], static_cast<int>(std::min<std::size_t>(g.text[f].size(), kMaxTextWidth)));
  }
  if (rows < 0 || std::fseek(in, rows, SEEK_SET) != 0)
    fail("Cannot read the listing %s again\n", input);
  shape_granule_init(l, output, catalogue, longest);
  const std::vector<const Entry *> fields = field_entries(l, cat);
  DBFHandle dbase = nullptr;
  SHPHandle shape = nullptr;
  open_shape(output, &dbase, &shape);
  int record = 0;
  double ring_lon[5], ring_lat[5];
  while (read_line(in, line)) {
    Granule g;
    if (!read_granule(l, names, columns, line, g))
      continue;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      const Entry &e = *fields[k];
      const auto f = static_cast<std::size_t>(e.field);
      const int field = static_cast<int>(k);
      if (e.kind == Kind::Text)
        shape_write_string(dbase, record, field, g.text[f].c_str());
      else if (e.kind == Kind::Int)
        shape_write_integer(dbase, record, field, g.integer[f]);
      else
        shape_write_double(dbase, record, field, g.real[f]);
    }
    // A stack lies over the first granule's footprint.
    if (!stack || record == 0)
      g.ring(ring_lon, ring_lat);
    append_ring(shape, ring_lon, ring_lat);
    ++record;
  }
  close_shape(dbase, shape);
  write_esri_proj_file(output);
  return 1;
}

} // namespace

int vorn2kml_ext(const char *input, const char *output, int, int stack, const char *catalogue) {
  return granules2kml(kVorn, input, output, stack, catalogue);
}
int vorn2kml(const char *input, const char *output, int list, int stack) {
  return vorn2kml_ext(input, output, list, stack, nullptr);
}
int datapool2kml_ext(const char *input, const char *output, int, int stack, const char *catalogue) {
  return granules2kml(kDatapool, input, output, stack, catalogue);
}
int datapool2kml(const char *input, const char *output, int list, int stack) {
  return datapool2kml_ext(input, output, list, stack, nullptr);
}
int vorn2shape_ext(const char *input, const char *output, int, int stack, const char *catalogue) {
  return granules2shape(kVorn, input, output, stack, catalogue);
}
int vorn2shape(const char *input, const char *output, int list, int stack) {
  return vorn2shape_ext(input, output, list, stack, nullptr);
}
int datapool2shape_ext(const char *input, const char *output, int, int stack,
                       const char *catalogue) {
  return granules2shape(kDatapool, input, output, stack, catalogue);
}
int datapool2shape(const char *input, const char *output, int list, int stack) {
  return datapool2shape_ext(input, output, list, stack, nullptr);
}
void shape_vorn_init_ext(const char *base, const char *catalogue) {
  shape_granule_init(kVorn, base, catalogue);
}
void shape_vorn_init(const char *base) {
  shape_vorn_init_ext(base, nullptr);
}
void shape_datapool_init_ext(const char *base, const char *catalogue) {
  shape_granule_init(kDatapool, base, catalogue);
}
void shape_datapool_init(const char *base) {
  shape_datapool_init_ext(base, nullptr);
}

namespace vector_detail {

std::vector<LabelledField> vorn_fields(const char *catalogue) {
  Catalogue cat("VORN", catalogue);
  std::vector<LabelledField> out;
  for (const Entry *e : field_entries(kVorn, cat))
    out.push_back({e->label, e->dbf});
  return out;
}

} // namespace vector_detail
