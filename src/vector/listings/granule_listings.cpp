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

// A listing column and the record field it fills; the eight corners carry
// their place in listing order (0 to 7), other columns -1.
template <class R> struct ListingColumn {
  // Compared with the header field after header_name() has removed blanks and quotes, so it is
  // written here without them.
  const char *name;
  RecordField<R> field;
  // Doubles as the bit number in read_granule_line(); a column with -1 is stored without being
  // counted.
  int corner = -1;
};

// Both granule records use the same member names for their corners, so one template serves the two
// formats. The numbers 0 to 7 must stay distinct, because the check for a complete footprint needs
// one bit for each corner.
template <class R> std::vector<ListingColumn<R>> corner_columns() {
  return {{"Near Start Lat", &R::near_start_lat, 0}, {"Near Start Lon", &R::near_start_lon, 1},
          {"Far Start Lat", &R::far_start_lat, 2},   {"Far Start Lon", &R::far_start_lon, 3},
          {"Near End Lat", &R::near_end_lat, 4},     {"Near End Lon", &R::near_end_lon, 5},
          {"Far End Lat", &R::far_end_lat, 6},       {"Far End Lon", &R::far_end_lon, 7}};
}

// Columns, then the corners, then more columns.
template <class R>
std::vector<ListingColumn<R>> with_corners(std::vector<ListingColumn<R>> before,
                                           const std::vector<ListingColumn<R>> &after) {
  // The first list is taken by value and extended, so the caller's own list is not changed.
  for (const ListingColumn<R> &c : corner_columns<R>())
    before.push_back(c);
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

using V = vorn_granule;
using D = datapool_granule;

// The columns that a VORN listing may have; a header name not found here is ignored when rows are
// read. Cells are matched by name, so the order of this table does not have to follow the file.
// The template argument is spelled out because it cannot be deduced from a braced list.
const std::vector<ListingColumn<V>> kVornColumns =
    with_corners<V>({{"Granule Name", &V::granule_name},
                     {"Granule Type", &V::granule_type},
                     {"Platform", &V::platform},
                     {"Sensor", &V::sensor},
                     {"Orbit", &V::orbit},
                     {"Beam Mode", &V::beam_mode},
                     {"Off Nadir Angle", &V::off_nadir_angle},
                     {"Start Time", &V::start_time},
                     {"End Time", &V::end_time}},
                    {{"Center Lat", &V::center_lat},
                     {"Center Lon", &V::center_lon},
                     {"Path Number", &V::path_number},
                     {"Frame Number", &V::frame_number},
                     {"Cloud Cover", &V::cloud_cover},
                     {"Faraday Rotation", &V::faraday_rotation}});

// The same for DATAPOOL, whose centre stands before the corners. Some header names differ from the
// catalogue names in kDatapoolEntries: "Ascending or Descending?" fills the member that the
// catalogue calls "Orbit_Direction".
const std::vector<ListingColumn<D>> kDatapoolColumns =
    with_corners<D>({{"Granule Name", &D::granule_name},
                     {"Platform", &D::platform},
                     {"Sensor", &D::sensor},
                     {"Beam Mode", &D::beam_mode},
                     {"Beam Mode Description", &D::beam_mode_description},
                     {"Orbit", &D::orbit},
                     {"Path Number", &D::path_number},
                     {"Frame Number", &D::frame_number},
                     {"Acquisition Date", &D::acquisition_date},
                     {"Processing Date", &D::processing_date},
                     {"Processing Level", &D::processing_level},
                     {"Start Time", &D::start_time},
                     {"End Time", &D::end_time},
                     {"Center Lat", &D::center_lat},
                     {"Center Lon", &D::center_lon}},
                    {{"Faraday Rotation", &D::faraday_rotation},
                     {"Ascending or Descending?", &D::orbit_direction},
                     {"URL", &D::url},
                     {"Size (MB)", &D::size_mb},
                     {"Off Nadir Angle", &D::off_nadir_angle}});

// A catalogue entry: its description row and its dBASE field.
template <class R> struct Entry {
  // The name used in the column catalogue, with underscores; find_entry() looks it up.
  const char *name;
  // The text shown in the description row of the placemark.
  const char *label;
  // Points to the same record member as the listing column, which is what ties the reading table
  // to the output table.
  RecordField<R> field;
  int kml_decimals; // doubles in the description
  // The name of the layer field, independent of the catalogue name: "Path_Number" becomes
  // "PATH_NUM".
  const char *dbf;
  DBFFieldType type;
  int width, decimals;
};

// Corners are given with four decimals both in the description and in the layer.
template <class R> std::vector<Entry<R>> corner_entries() {
  return {
      {"Near_Start_Lat", "Near Start Lat", &R::near_start_lat, 4, "NSTART_LAT", FTDouble, 16, 4},
      {"Near_Start_Lon", "Near Start Lon", &R::near_start_lon, 4, "NSTART_LON", FTDouble, 16, 4},
      {"Far_Start_Lat", "Far Start Lat", &R::far_start_lat, 4, "FSTART_LAT", FTDouble, 16, 4},
      {"Far_Start_Lon", "Far Start Lon", &R::far_start_lon, 4, "FSTART_LON", FTDouble, 16, 4},
      {"Near_End_Lat", "Near End Lat", &R::near_end_lat, 4, "N_END_LAT", FTDouble, 16, 4},
      {"Near_End_Lon", "Near End Lon", &R::near_end_lon, 4, "N_END_LON", FTDouble, 16, 4},
      {"Far_End_Lat", "Far End Lat", &R::far_end_lat, 4, "F_END_LAT", FTDouble, 16, 4},
      {"Far_End_Lon", "Far End Lon", &R::far_end_lon, 4, "F_END_LON", FTDouble, 16, 4}};
}

// Entries, then the corners, then more entries.
template <class R>
std::vector<Entry<R>> with_corners(std::vector<Entry<R>> before,
                                   const std::vector<Entry<R>> &after) {
  // The counterpart of the overload above for output entries; which of the two is meant follows
  // from the shape of the braced rows.
  for (const Entry<R> &e : corner_entries<R>())
    before.push_back(e);
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

// The output side of VORN. Description and layer may differ in precision: the off nadir angle has
// one decimal in the placemark but four in the table. Text widths are minimum widths, which
// shape_granule_init() may enlarge.
const std::vector<Entry<V>> kVornEntries = with_corners<V>(
    {{"Granule_Name", "Granule Name", &V::granule_name, 0, "GRAN_NAME", FTString, 50, 0},
     {"Granule_Type", "Granule Type", &V::granule_type, 0, "GRAN_TYPE", FTString, 50, 0},
     {"Platform", "Platform", &V::platform, 0, "PLATFORM", FTString, 50, 0},
     {"Sensor", "Sensor", &V::sensor, 0, "SENSOR", FTString, 50, 0},
     {"Orbit", "Orbit", &V::orbit, 0, "ORBIT", FTInteger, 7, 0},
     {"Beam_Mode", "Beam mode", &V::beam_mode, 0, "BEAM_MODE", FTString, 50, 0},
     {"Off_Nadir_Angle", "Off Nadir Angle", &V::off_nadir_angle, 1, "OFF_NADIR", FTDouble, 16, 4},
     {"Start_Time", "Start Time", &V::start_time, 0, "START_TIME", FTString, 50, 0},
     {"End_Time", "End Time", &V::end_time, 0, "END_TIME", FTString, 50, 0}},
    {{"Center_Lat", "Center Lat", &V::center_lat, 4, "CENTER_LAT", FTDouble, 16, 4},
     {"Center_Lon", "Center Lon", &V::center_lon, 4, "CENTER_LON", FTDouble, 16, 4},
     {"Path_Number", "Path Number", &V::path_number, 0, "PATH_NUM", FTInteger, 10, 0},
     {"Frame_Number", "Frame Number", &V::frame_number, 0, "FRAME_NUM", FTInteger, 10, 0},
     {"Cloud_Cover", "Cloud Cover", &V::cloud_cover, 0, "CLOUDCOVER", FTInteger, 5, 0},
     {"Faraday_Rotation", "Faraday Rotation", &V::faraday_rotation, 1, "FARADAYROT", FTDouble, 16,
      1}});

// The output side of DATAPOOL. The order here does not decide the order of the output; that comes
// from the catalogue, through which the entries are looked up.
const std::vector<Entry<D>> kDatapoolEntries = with_corners<D>(
    {{"Granule_Name", "Granule Name", &D::granule_name, 0, "GRAN_NAME", FTString, 32, 0},
     {"Platform", "Platform", &D::platform, 0, "PLATFORM", FTString, 32, 0},
     {"Sensor", "Sensor", &D::sensor, 0, "SENSOR", FTString, 32, 0},
     {"Beam_Mode", "Beam mode", &D::beam_mode, 0, "BEAM_MODE", FTString, 255, 0},
     {"Beam_Mode_Description", "Beam mode description", &D::beam_mode_description, 0, "BEAM_MODE_D",
      FTString, 32, 0},
     {"Orbit", "Orbit", &D::orbit, 0, "ORBIT", FTInteger, 7, 0},
     {"Path_Number", "Path Number", &D::path_number, 0, "PATH_NUM", FTInteger, 10, 0},
     {"Frame_Number", "Frame Number", &D::frame_number, 0, "FRAME_NUM", FTInteger, 10, 0},
     {"Acquisition_Date", "Acquisition Date", &D::acquisition_date, 0, "ACQ_DATE", FTString, 32, 0},
     {"Processing_Date", "Processing Date", &D::processing_date, 0, "PROC_DATE", FTString, 32, 0},
     {"Processing_Level", "Processing Level", &D::processing_level, 0, "PROC_LEVEL", FTString, 10,
      0},
     {"Start_Time", "Start Time", &D::start_time, 0, "START_TIME", FTString, 32, 0},
     {"End_Time", "End Time", &D::end_time, 0, "END_TIME", FTString, 32, 0},
     {"Center_Lat", "Center Lat", &D::center_lat, 4, "CENTER_LAT", FTDouble, 16, 4},
     {"Center_Lon", "Center Lon", &D::center_lon, 4, "CENTER_LON", FTDouble, 16, 4}},
    {{"Faraday_Rotation", "Faraday Rotation", &D::faraday_rotation, 1, "FARADAYROT", FTDouble, 16,
      1},
     {"Orbit_Direction", "Orbit Direction", &D::orbit_direction, 0, "ORBIT_DIR", FTString, 32, 0},
     {"Url", "URL", &D::url, 0, "URL", FTString, 255, 0},
     {"Size", "Size (MB)", &D::size_mb, 2, "SIZE_MB", FTDouble, 16, 2},
     {"Off_Nadir_Angle", "Off Nadir Angle", &D::off_nadir_angle, 1, "OFF_NADIR", FTDouble, 16, 2}});

template <class R> struct Listing {
  const char *format; // catalogue section and marker word
  // References, not copies: the tables are namespace constants, so they outlive the listing that
  // refers to them.
  const std::vector<ListingColumn<R>> &columns;
  const std::vector<Entry<R>> &entries;
  // Selects the time notation in parse_time() and the ending of the marker of a stack.
  bool datapool;
  // The readers of the format.
  int (*check_location)(FILE *, std::string &, int *);
  // Ordinary functions of the public interface, through which the converters below reach the
  // format. They in turn call the shared templates with the matching listing.
  void (*init)(R *);
  int (*read_row)(const std::string &, int, const std::string &, R *);
};

// Ties the tables and readers of one format together, so that the converters need no knowledge of
// the format beyond this object.
const Listing<V> kVorn{"VORN",    kVornColumns,  kVornEntries, false, check_vorn_location,
                       vorn_init, read_vorn_line};
const Listing<D> kDatapool{
    "DATAPOOL",    kDatapoolColumns,  kDatapoolEntries, true, check_datapool_location,
    datapool_init, read_datapool_line};

// Both formats ask for the same columns: a name and the eight corner values. The rest may be
// missing from a listing.
const std::vector<const char *> kRequired = {"Granule Name",  "Near Start Lat", "Near Start Lon",
                                             "Far Start Lat", "Far Start Lon",  "Near End Lat",
                                             "Near End Lon",  "Far End Lat",    "Far End Lon"};

// The entry of a catalogue name; "Beam_mode" is taken for "Beam_Mode".
template <class R> const Entry<R> *find_entry(const Listing<R> &l, const char *name) {
  // Gives a null pointer for an unknown name, which the callers skip. Apart from the one spelling
  // named above, upper and lower case must match.
  for (const Entry<R> &e : l.entries)
    if (std::strcmp(e.name, name) == 0 ||
        (std::strcmp(e.name, "Beam_Mode") == 0 && std::strcmp(name, "Beam_mode") == 0))
      return &e;
  return nullptr;
}

// The name of a header field: its quotes removed when it is quoted (a
// spreadsheet's re-save writes the names without them).
std::string header_name(const std::string &raw) {
  // Blanks outside the quotes are dropped first, then one pair of quotes; blanks inside the quotes
  // stay. So a field of blank, "Orbit" in quotes, blank gives Orbit.
  std::size_t first = 0, end = raw.size();
  while (first < end && std::isspace(static_cast<unsigned char>(raw[first])))
    ++first;
  while (end > first && std::isspace(static_cast<unsigned char>(raw[end - 1])))
    --end;
  // The length test keeps a single quote character from being taken as both the opening and the
  // closing one, which would move the start past the end.
  if (end - first >= 2 && raw[first] == '"' && raw[end - 1] == '"') {
    ++first;
    --end;
  }
  return raw.substr(first, end - first);
}

// Every field of a granule record unset.
template <class R> void granule_init(const Listing<R> &l, R *g) {
  // Goes through the listing columns, so a member that no column fills is left as it was.
  for (const ListingColumn<R> &c : l.columns)
    unset_field(*g, c.field);
}

// Fills the granule from a row in the order of the header's columns; true
// when the row is used (all eight corners given). A value that is no number
// is missing, never 0; a missing corner is 0.
template <class R>
bool read_granule_line(const Listing<R> &l, const std::string &header, int column_count,
                       const std::string &line, R *g) {
  // The header is split with its quotes kept, since header_name() deals with them; the row goes
  // through the ordinary CSV splitting.
  const std::vector<std::string> raw = raw_fields(header);
  const std::vector<std::string> values = csv_fields(line);
  unsigned corners_found = 0;
  for (int i = 0; i < column_count && i < static_cast<int>(raw.size()); ++i) {
    const std::string name = header_name(raw[static_cast<std::size_t>(i)]);
    // A row that ends early gives empty values for the remaining columns, which then count as
    // missing.
    const std::string value =
        i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)] : std::string();
    for (const ListingColumn<R> &c : l.columns) {
      if (name != c.name)
        continue;
      // Ordinary columns are stored without an effect on whether the row is used; only the corners
      // decide that.
      if (c.corner < 0) {
        store_field(*g, c.field, value);
      } else {
        const bool number = is_number(value);
        g->*c.field.real = number ? to_double(value) : 0.0;
        // "Far Start Lat" has number 2 and sets 4. When a column occurs twice, the later cell
        // overwrites the value, so a later cell that is no number must also clear the bit;
        // otherwise the row would be used with a corner of 0.
        if (number)
          corners_found |= 1u << c.corner;
        else
          corners_found &= ~(1u << c.corner);
      }
      // The names in the table are distinct, so the search can stop at the first match.
      break;
    }
  }
  // Eight set bits, one for each corner column.
  return corners_found == 0xFFu;
}

// Near start, far start, far end, near end, near start.
template <class R> void granule_ring(const R &g, double lon[5], double lat[5]) {
  // The listing gives the near end before the far end; here the two change places, because
  // following the listing order would draw a crossed outline. corner_ring() repeats the first
  // point to close the ring.
  const double corners[4][2] = {{g.near_start_lon, g.near_start_lat},
                                {g.far_start_lon, g.far_start_lat},
                                {g.far_end_lon, g.far_end_lat},
                                {g.near_end_lon, g.near_end_lat}};
  corner_ring(corners, lon, lat);
}

template <class R> std::string entry_value(const Entry<R> &e, const R &g) {
  // The member pointer that is set tells the type: text first, then integer, else a real number.
  // Only the last uses the decimals of the entry. Text passes through html() because it is placed
  // in a table cell.
  if (e.field.text)
    return html(g.*e.field.text);
  if (e.field.integer)
    return num(g.*e.field.integer);
  return num(g.*e.field.real, e.kml_decimals);
}

// Indexed with month - 1, so a month has to be checked to be 1 to 12 before it is used here.
const char *kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// A whole number of at most `digits` digits at p (no sign); p moves past it.
bool read_digits(const char *&p, int digits, int &value) {
  // Fails when there is no digit and also when a further digit follows the limit: "20081" read
  // with 4 digits stops before the 1 and is refused. Fewer digits are accepted, so a month may be
  // written as "5". The position moves even on failure, so the caller has to give up then.
  const char *start = p;
  value = 0;
  while (*p >= '0' && *p <= '9' && p - start < digits)
    value = value * 10 + (*p++ - '0');
  return p != start && !(*p >= '0' && *p <= '9');
}

// Checks the day against the length of its month, with the Gregorian leap rule: 29 February passes
// in 2000 and 2008 but not in 1900. Seconds may reach 60 to admit a leap second, and a value that
// is not a number fails the comparisons.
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
template <class R>
bool parse_time(const Listing<R> &l, const std::string &text, calendar_date &d, clock_time &t) {
  // Cleared first so that nothing from an earlier call survives; after a failure they may be
  // partly filled and must not be used.
  d = {};
  t = {};
  if (l.datapool) {
    const char *p = text.c_str();
    while (*p == ' ')
      ++p;
    // The order within the condition matters: p steps over a separator only after the digits were
    // good, and a wrong character, the terminating zero included, ends the parse at once, so p is
    // not read beyond the text.
    if (!read_digits(p, 4, d.year) || *p++ != '-' || !read_digits(p, 2, d.month) || *p++ != '-' ||
        !read_digits(p, 2, d.day))
      return false;
    // A "T" between date and time is accepted as well as a blank.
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
    // The end pointer only shows that a number was read; text behind the seconds is not examined.
    return end != p && valid_date_time(d, t);
  }
  // The last position examined below is 18, so a shorter text must be refused before it is
  // indexed.
  if (text.size() < 19)
    return false;
  // In "JAN 05 2008 12:34:56" these are the day at 4 and 5, the year at 7 to 10, the hour at 12
  // and 13, the minute at 15 and 16 and the first digit of the seconds at 18. The month name is
  // not tested here; a month outside 1 to 12 is caught by the range check at the end.
  for (std::size_t k : {4u, 5u, 7u, 8u, 9u, 10u, 12u, 13u, 15u, 16u, 18u})
    if (!std::isdigit(static_cast<unsigned char>(text[k])))
      return false;
  // vorn2date() takes a modifiable, terminated text, so it gets a copy and the caller's string
  // stays untouched.
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  vorn2date(copy.data(), &d, &t);
  return valid_date_time(d, t);
}

// The centre time cell of a stack's table row; a start or end time that is
// no valid date and time is reported and gives "???".
template <class R>
std::string center_time(const Listing<R> &l, const R &g, const char *input, int line) {
  // The middle of start and end time, as text for the stack table. The line number and file name
  // serve only the warning.
  calendar_date d1, d2, mid{};
  clock_time t1, t2, tm{};
  for (const std::string *text : {&g.start_time, &g.end_time}) {
    // Told by address and not by content, since both times may hold the same text.
    const bool start = text == &g.start_time;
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
  // Guards the index into kMonths.
  if (mid.month < 1 || mid.month > 12)
    return "???";
  char buf[96];
  // Gives, for example, "05-JAN-2008 12:34:56".
  std::snprintf(buf, sizeof buf, "%02d-%s-%d %02d:%02d:%02.0f", mid.day, kMonths[mid.month - 1],
                mid.year, tm.hour, tm.minute, tm.second);
  return buf;
}

// The comment that names the format inside the description. The marker of a DATAPOOL stack has no
// blank before its closing characters, the others have one.
template <class R> std::string marker(const Listing<R> &l, bool stacked) {
  std::string s = std::string("<!-- Format: ") + l.format + " (generated by " +
                  version_string("vector_convert") + ")";
  return s + (stacked && l.datapool ? "-->\n" : " -->\n");
}

// Leaves the placemark, the description, its CDATA section and a table cell open; both branches of
// granules2kml() have to close them again in reverse order.
const char *kDescriptionHead =
    "<Placemark>\n  <description><![CDATA[\n<table width=\"350\"><tr><td>\n";

// Converts a listing in one pass. Without stacking, a used row becomes a placemark of its own.
// With stacking, the first used row opens one placemark, each used row adds a line to its table,
// and the placemark is closed after the loop. Returns 0 when the header lacks a required column,
// else 1, even if no row was usable.
template <class R>
int granules2kml(const Listing<R> &l, const char *input, const char *output, int stack,
                 const char *catalogue) {
  Catalogue cat(l.format, catalogue);
  FILE *in = open_listing(input);
  std::unique_ptr<FILE, int (*)(FILE *)> closer(in, std::fclose);
  std::string header;
  int columns = 0;
  // Reads the header and leaves the file at the first row. It comes before the output is opened,
  // so a listing of the wrong kind ends here.
  if (!l.check_location(in, header, &columns))
    return 0;
  OutputFile out(output);
  FILE *kml = out.fp();
  kml_header(kml);
  std::string line;
  bool opened = false;
  R last;
  l.init(&last);
  int line_number = 1;
  while (read_line(in, line)) {
    ++line_number;
    R g;
    // Resets the record for each row; columns that the header does not have would otherwise be
    // undefined in the output.
    l.init(&g);
    if (!l.read_row(header, columns, line, &g))
      continue;
    std::string s;
    if (!stack) {
      s = kDescriptionHead + marker(l, false);
      // The catalogue decides the order of the rows. Hidden entries are handed on with their flag,
      // while the shapefile drops them in field_entries().
      for (const column_def &c : cat)
        if (const Entry<R> *e = find_entry(l, c.name))
          s += description_row(c.visible != 0, e->label, entry_value(*e, g));
      double lon[5], lat[5];
      get_polygon_location(&g, lon, lat);
      s += "</td></tr></table>\n  ]]></description>\n";
      s += placemark_tail(g.granule_name, g.center_lon, g.center_lat, 4, lon, lat, 4);
      put(kml, s);
      continue;
    }
    // Done once, for the first used row. The properties listed above the table are therefore those
    // of that granule and are not compared with the later ones.
    if (!opened) {
      opened = true;
      s = kDescriptionHead + marker(l, true);
      s += "<strong>Platform</strong>: " + html(g.platform) + " <br>\n";
      s += "<strong>Sensor</strong>: " + html(g.sensor) + " <br>\n";
      s += "<strong>Beam mode</strong>: " + html(g.beam_mode) + " <br>\n";
      s += "<strong>Frame Number</strong>: " + num(g.frame_number) + " <br>\n";
      s += "<strong>Off Nadir Angle</strong>: " + num(g.off_nadir_angle, 1) + " <br><br>\n";
      s += "<table border=\"1\" cellpadding=\"5\"><tr>\n";
      s += "<td><strong>Granule Name</strong></td><td><strong>Center Time</strong></td></tr>\n";
    }
    s += "<tr><td>" + html(g.granule_name) + "</td><td>" + center_time(l, g, input, line_number) +
         "</td></tr>\n";
    put(kml, s);
    // The record of the loop ends with its pass, so a copy is kept; after the loop it is the last
    // row that was used.
    last = g;
  }
  // Without a used row nothing was opened, so there is nothing to close and the document holds no
  // placemark.
  if (opened) {
    // Name, centre and footprint come from the last used line.
    double lon[5], lat[5];
    get_polygon_location(&last, lon, lat);
    // Closes the inner table of granules first, then the outer cell and table, and last the CDATA
    // section and the description.
    std::string s = "</table>\n</td></tr></table>\n  ]]></description>\n";
    s += placemark_tail(last.granule_name + " stack", last.center_lon, last.center_lat, 4, lon, lat,
                        4);
    put(kml, s);
  }
  kml_footer(kml);
  // Reached only when the whole document, with its closing tags, has been written.
  out.commit();
  return 1;
}

// The dBASE fields of a layer: the visible catalogue entries of known names.
template <class R>
std::vector<const Entry<R> *> field_entries(const Listing<R> &l, const Catalogue &cat) {
  // The order of the result is the field numbering of the layer. shape_granule_init() and
  // granules2shape() both call this with the same catalogue, and that is what makes their indexes
  // agree.
  std::vector<const Entry<R> *> fields;
  for (const column_def &c : cat)
    if (c.visible)
      if (const Entry<R> *e = find_entry(l, c.name))
        fields.push_back(e);
  return fields;
}

// dBASE holds text fields of at most 254 characters.
constexpr int kMaxTextWidth = 254;

// Text fields are as wide as the catalogue says, or as the longest value of
// the listing (up to the dBASE limit) when that is longer: `longest` holds
// that length for each field, in field order (none: the catalogue widths).
template <class R>
void shape_granule_init(const Listing<R> &l, const char *base, const char *catalogue,
                        const std::vector<int> &longest = {}) {
  // Loads the catalogue itself, so that it can also be called without a listing at hand.
  Catalogue cat(l.format, catalogue);
  std::vector<FieldSpec> specs;
  const std::vector<const Entry<R> *> fields = field_entries(l, cat);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const Entry<R> &e = *fields[k];
    int width = e.width;
    // For a field of width 50, a longest value of 72 characters gives 72 and one of 20 leaves 50.
    // The index test covers the empty list, for which the catalogue widths stay. Numeric fields
    // keep their width.
    if (e.field.text && k < longest.size())
      width = std::max(width, std::min(longest[k], kMaxTextWidth));
    specs.push_back({e.dbf, e.type, width, e.decimals,
                     std::string("Could not add ") + e.dbf + " field to database file\n"});
  }
  create_layer(base, SHPT_POLYGON, specs);
}

// Reads the listing twice, because the width of a dBASE field is fixed when the layer is created,
// before the first record is written: the first pass measures the texts, the second writes them.
// Both passes skip the same rows, since they use the same reader.
template <class R>
int granules2shape(const Listing<R> &l, const char *input, const char *output, int stack,
                   const char *catalogue) {
  Catalogue cat(l.format, catalogue);
  FILE *in = open_listing(input);
  std::unique_ptr<FILE, int (*)(FILE *)> closer(in, std::fclose);
  std::string header;
  int columns = 0;
  if (!l.check_location(in, header, &columns))
    return 0;
  const std::vector<const Entry<R> *> fields = field_entries(l, cat);
  // A first pass finds the longest text of every field.
  const long rows = std::ftell(in);
  // One entry for each field, in the order of fields; the entries of numeric fields stay 0 and are
  // not used.
  std::vector<int> longest(fields.size(), 0);
  std::string line;
  while (read_line(in, line)) {
    R g;
    l.init(&g);
    if (!l.read_row(header, columns, line, &g))
      continue;
    // Measured on the stored text, that is, after the CSV quotes are gone, and capped before the
    // conversion to int.
    for (std::size_t k = 0; k < fields.size(); ++k)
      if (fields[k]->field.text)
        longest[k] = std::max(longest[k], static_cast<int>(std::min<std::size_t>(
                                              (g.*fields[k]->field.text).size(), kMaxTextWidth)));
  }
  // Goes back to the first row behind the header and clears the end-of-file state of the first
  // pass. Input that cannot be positioned, such as a pipe, ends in the error.
  if (rows < 0 || std::fseek(in, rows, SEEK_SET) != 0)
    fail("Cannot read the listing %s again\n", input);
  // Has to come after the measuring pass and before open_shape(), which opens the layer made here.
  shape_granule_init(l, output, catalogue, longest);
  DBFHandle dbase = nullptr;
  SHPHandle shape = nullptr;
  open_shape(output, &dbase, &shape);
  // Counts written rows only, so attribute records and shapes keep the same number when rows are
  // skipped.
  int record = 0;
  // Declared outside the loop because a stack goes on using the ring that its first record has
  // set.
  double ring_lon[5], ring_lat[5];
  while (read_line(in, line)) {
    R g;
    l.init(&g);
    if (!l.read_row(header, columns, line, &g))
      continue;
    for (std::size_t k = 0; k < fields.size(); ++k)
      write_field(dbase, record, static_cast<int>(k), g, fields[k]->field);
    // A stack lies over the first granule's footprint.
    if (!stack || record == 0)
      get_polygon_location(&g, ring_lon, ring_lat);
    // One shape for each record even in a stack, where the same ring is written again, so the two
    // files stay equally long.
    append_ring(shape, ring_lon, ring_lat);
    ++record;
  }
  close_shape(dbase, shape);
  write_esri_proj_file(output);
  return 1;
}

} // namespace

// The public functions from here on only choose the listing object; the work is done in the
// templates above.
void vorn_init(vorn_granule *record) {
  granule_init(kVorn, record);
}
void datapool_init(datapool_granule *record) {
  granule_init(kDatapool, record);
}

// Leaves the file behind the header, ready for read_vorn_line(), and hands back the header text
// that this reader needs.
int check_vorn_location(FILE *fp, std::string &header, int *column_count) {
  return check_location(fp, kRequired, header, column_count);
}
int check_datapool_location(FILE *fp, std::string &header, int *column_count) {
  return check_location(fp, kRequired, header, column_count);
}

// Returns 1 for a row with its eight corners and 0 for one to be skipped. Call vorn_init() on the
// record before, because members without a column in the header are not set here.
int read_vorn_line(const std::string &header, int column_count, const std::string &line,
                   vorn_granule *record) {
  return read_granule_line(kVorn, header, column_count, line, record) ? 1 : 0;
}
int read_datapool_line(const std::string &header, int column_count, const std::string &line,
                       datapool_granule *record) {
  return read_granule_line(kDatapool, header, column_count, line, record) ? 1 : 0;
}

// Overloaded for the two record types, so that the templated converters can call it by one name.
void get_polygon_location(const vorn_granule *record, double lon[5], double lat[5]) {
  granule_ring(*record, lon, lat);
}
void get_polygon_location(const datapool_granule *record, double lon[5], double lat[5]) {
  granule_ring(*record, lon, lat);
}

// The third argument, list, is accepted but has no influence on the result; a stack value other
// than 0 asks for one combined placemark.
int vorn2kml_ext(const char *input, const char *output, int, int stack, const char *catalogue) {
  return granules2kml(kVorn, input, output, stack, catalogue);
}
// The short form without a column catalogue of the caller's own, as are the other functions
// without "_ext" below.
int vorn2kml(const char *input, const char *output, int list, int stack) {
  return vorn2kml_ext(input, output, list, stack, nullptr);
}
int datapool2kml_ext(const char *input, const char *output, int, int stack, const char *catalogue) {
  return granules2kml(kDatapool, input, output, stack, catalogue);
}
int datapool2kml(const char *input, const char *output, int list, int stack) {
  return datapool2kml_ext(input, output, list, stack, nullptr);
}
// With stack set, the records stay separate and differ in their attributes, but share one
// footprint.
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
// Creates an empty layer. No listing has been measured here, so the text fields get the catalogue
// widths; vorn2shape_ext() does not go through this function, because it passes on measured ones.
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

// Pairs the label of a description row with the name of its dBASE field, for the visible entries
// in layer order.
std::vector<LabelledField> vorn_fields(const char *catalogue) {
  Catalogue cat("VORN", catalogue);
  std::vector<LabelledField> out;
  for (const Entry<V> *e : field_entries(kVorn, cat))
    out.push_back({e->label, e->dbf});
  return out;
}

} // namespace vector_detail
