// Custom CSV formats: a "# Format:" line naming a section of the column
// catalogue, a header line, then one record a line; the catalogue chooses
// the attribute fields and the LAT/LON columns give the point or polygon.

#include "qor_vector.h"

#include "cla.h"
#include "qor.h"
#include "../shape/shape_internal.h"
#include "../vector_internal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vector_detail;

namespace {

// Reads a custom CSV file into memory and writes its records as a point or polygon shapefile.
// read_custom loads the catalogue section, checks the format line and ties header columns to
// catalogue entries. custom2shape_ext then creates one dBASE field for each tie and lets
// record_points turn each row's coordinates into geometry. A tie's position in the fields list is
// also its dBASE field number, so creating the layer and writing the rows must use the same order.
bool begins_case(const std::string &text, const std::string &prefix, std::size_t length) {
  // Both texts must hold at least the compared length, so a shorter column name fails instead of
  // being read past its end.
  if (text.size() < length || prefix.size() < length)
    return false;
  for (std::size_t i = 0; i < length; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Only the first three letters count, in either case, so "Lat", "LATITUDE" and "lat2" all qualify.
bool is_lat(const std::string &name) {
  return begins_case(name, "LAT", 3);
}
bool is_lon(const std::string &name) {
  return begins_case(name, "LON", 3);
}

// Splits at every comma, quoted or not, and keeps empty fields, so positions line up between
// header and records: "7,,x," gives four fields.
std::vector<std::string> split(const std::string &line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos)
      return fields;
    start = comma + 1;
  }
}

// A text of blanks alone gives an empty result, because the first loop stops at the end.
std::string trimmed(const std::string &s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
    ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
    --b;
  return s.substr(a, b - a);
}

// The value may be changed even when the result is false ("12x" leaves 12 in it), so callers use
// it only on success.
bool read_double(const std::string &text, double &value) {
  const std::string t = trimmed(text);
  if (t.empty())
    return false;
  char *end = nullptr;
  value = std::strtod(t.c_str(), &end);
  // The whole text must be consumed, and the finite test turns away "inf" and "nan".
  return *end == '\0' && std::isfinite(value);
}

bool read_int(const std::string &text, int &value) {
  const std::string t = trimmed(text);
  if (t.empty())
    return false;
  char *end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  // Base 0 follows the C prefixes: "0x1F" reads as 31 and "010" as 8.
  const long v = std::strtol(t.c_str(), &end, 0);
  if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
    return false;
  value = static_cast<int>(v);
  return true;
}

// Ties one header column to one catalogue entry, both as indices into CustomFile. A column that
// matches several entries gets several of these.
struct Field {
  std::size_t column; // header column
  int entry;          // catalogue entry
};

// All that is kept of an input file. The latitude and longitude lists have equal, nonzero length
// once read_custom returns, and equal positions form a point.
struct CustomFile {
  std::vector<column_def> entries;
  std::vector<std::string> header;
  std::vector<Field> fields;
  std::vector<std::size_t> lat_columns, lon_columns;
  std::vector<std::pair<int, std::string>> records; // line number, text
};

// The entry a header column belongs to: the column name begins with the
// entry name less its last character.
bool belongs(const std::string &column, const column_def &entry) {
  // For an entry "DEPTHS" only "DEPTH" is compared, so a column "depth_km" belongs to it.
  const std::string name = entry.name;
  return entry.visible && begins_case(column, name, name.empty() ? 0 : name.size() - 1);
}

// Steps shared by both outputs: catalogue section, format line, header.
CustomFile read_custom(const char *input, const char *format, const char *catalogue) {
  CustomFile f;
  column_def *defs = nullptr;
  int count = 0;
  const int found = catalogue ? read_header_config_ext(format, &defs, &count, catalogue)
                              : read_header_config(format, &defs, &count);
  // The entries are copied so that the catalogue array can be freed before any of the checks below
  // can end the run.
  if (defs)
    f.entries.assign(defs, defs + count);
  FREE(defs);
  if (!found) {
    std::string upper = format;
    for (char &c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fail("Don't currently know anything about the requested format (%s).\nHowever it can be "
         "added to 'header.lst' file in the share directory\n(%s)\n",
         upper.c_str(), catalogue ? catalogue : get_qor_share_dir());
  }
  FILE *in = fopen_regular(input, "rb");
  if (!in)
    fail("Cannot open file %s: %s\n", input, std::strerror(errno));
  std::string line;
  const bool has_first = read_line(in, line);
  const std::size_t mark = has_first ? line.find("# Format:") : std::string::npos;
  if (mark == std::string::npos) {
    std::fclose(in);
    fail("The file (%s) does not contain any format information.\nIn its current form it can "
         "only be ingested as generic csv file.\n",
         input);
  }
  std::size_t i = line.find(':') + 1;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
    ++i;
  // The format word runs to the next blank, so anything after it on the line is ignored.
  std::size_t j = i;
  while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])))
    ++j;
  const std::string word = line.substr(i, j - i);
  // Comparing lengths first keeps a mere beginning of the format name from matching; case is
  // ignored.
  if (word.size() != std::strlen(format) || !begins_case(word, format, word.size())) {
    std::fclose(in);
    fail("Format in the file (%s) does not match reqested format (%s),\n", word.c_str(), format);
  }
  if (!read_line(in, line)) {
    std::fclose(in);
    fail("The file (%s) has no header line.\n", input);
  }
  f.header = split(line);
  for (std::size_t c = 0; c < f.header.size(); ++c) {
    f.header[c] = trimmed(f.header[c]);
    if (is_lat(f.header[c]))
      f.lat_columns.push_back(c);
    else if (is_lon(f.header[c]))
      f.lon_columns.push_back(c);
    // This runs for coordinate columns too, so they can also become attributes, and it does not
    // stop at the first match.
    for (int e = 0; e < static_cast<int>(f.entries.size()); ++e)
      if (belongs(f.header[c], f.entries[static_cast<std::size_t>(e)]))
        f.fields.push_back({c, e});
  }
  // record_points pairs the lists by position, so unequal counts would leave a coordinate without
  // its partner.
  if (f.lat_columns.size() != f.lon_columns.size()) {
    std::fclose(in);
    fail("Number of lat (%d) and lon (%d) columns not matching.\n",
         static_cast<int>(f.lat_columns.size()), static_cast<int>(f.lon_columns.size()));
  }
  // At least one pair is needed because record_points takes the front of its lists to close the
  // ring.
  if (f.lat_columns.empty()) {
    std::fclose(in);
    fail("The file (%s) has no latitude and longitude columns.\n", input);
  }
  int number = 2;
  while (read_line(in, line))
    f.records.emplace_back(++number, line);
  std::fclose(in);
  return f;
}

// The points of a record; false (with a warning naming the line) when a
// coordinate does not read.
bool record_points(const CustomFile &f, int number, const std::vector<std::string> &values,
                   std::vector<double> &lat, std::vector<double> &lon) {
  lat.clear();
  lon.clear();
  for (std::size_t k = 0; k < f.lat_columns.size(); ++k) {
    double a = 0, b = 0;
    const std::size_t lc = f.lat_columns[k], oc = f.lon_columns[k];
    // A row too short to reach a coordinate column is treated like one whose coordinate does not
    // read.
    if (lc >= values.size() || oc >= values.size() || !read_double(values[lc], a) ||
        !read_double(values[oc], b)) {
      qorPrintWarning("Line %d: a coordinate does not read -- record left out.\n", number);
      return false;
    }
    lat.push_back(a);
    lon.push_back(b);
  }
  // The first point is repeated to close the ring, so four pairs give five points. With a single
  // pair the repeat is present too, but the point writer takes just the first.
  lat.push_back(lat.front());
  lon.push_back(lon.front());
  return true;
}

} // namespace

int custom2shape(const char *input, const char *format, const char *output) {
  return custom2shape_ext(input, format, output, nullptr);
}

int custom2shape_ext(const char *input, const char *format, const char *output,
                     const char *catalogue) {
  const CustomFile f = read_custom(input, format, catalogue);
  std::vector<FieldSpec> specs;
  for (const Field &fd : f.fields) {
    const column_def &e = f.entries[static_cast<std::size_t>(fd.entry)];
    const std::string failure =
        std::string("Could not add ") + e.name + " field to database file\n";
    // Type 2 becomes a double field, type 3 an integer field and any other type a text field of
    // 255 characters. The row loop below must choose its writers by the same rule.
    if (e.type == 2)
      specs.push_back({e.name, FTDouble, 20, 10, failure});
    else if (e.type == 3)
      specs.push_back({e.name, FTInteger, 10, 0, failure});
    else
      specs.push_back({e.name, FTString, 255, 0, failure});
  }
  // The header's pair count settles the geometry for the whole layer, since a shapefile holds one
  // shape type.
  const std::size_t points = f.lat_columns.size();
  create_layer(output, points == 1 ? SHPT_POINT : SHPT_POLYGON, specs);
  DBFHandle dbase = nullptr;
  SHPHandle shape = nullptr;
  open_shape(output, &dbase, &shape);
  // Counts written rows, not input lines. A skipped record leaves it unchanged, so attribute rows
  // and shapes keep the same numbering without gaps.
  int record = 0;
  std::vector<double> lat, lon;
  for (const auto &[number, text] : f.records) {
    const std::vector<std::string> values = split(text);
    if (!record_points(f, number, values, lat, lon))
      continue;
    for (std::size_t i = 0; i < f.fields.size(); ++i) {
      const Field &fd = f.fields[i];
      const int type = f.entries[static_cast<std::size_t>(fd.entry)].type;
      // A row may end early; the missing value becomes an empty text, which is stored as null in a
      // number field.
      const std::string value = fd.column < values.size() ? values[fd.column] : std::string();
      const int field = static_cast<int>(i);
      double d = 0;
      int n = 0;
      if (type == 2 && read_double(value, d))
        shape_write_double(dbase, record, field, d);
      else if (type == 3 && read_int(value, n))
        shape_write_integer(dbase, record, field, n);
      else if (type != 2 && type != 3)
        shape_write_string(dbase, record, field, value.c_str());
      else
        shape_write_null(dbase, record, field);
    }
    // Longitude is passed as x and latitude as y.
    SHPObject *obj = points == 1
                         ? SHPCreateSimpleObject(SHPT_POINT, 1, lon.data(), lat.data(), nullptr)
                         : SHPCreateSimpleObject(SHPT_POLYGON, static_cast<int>(lon.size()),
                                                 lon.data(), lat.data(), nullptr);
    shape_write_object(shape, obj);
    SHPDestroyObject(obj);
    ++record;
  }
  close_shape(dbase, shape);
  write_esri_proj_file(output);
  return 1;
}

int custom2kml(const char *input, const char *format) {
  return custom2kml_ext(input, format, nullptr);
}

int custom2kml_ext(const char *input, const char *format, const char *catalogue) {
  const CustomFile f = read_custom(input, format, catalogue);
  std::vector<double> lat, lon;
  for (const auto &[number, text] : f.records)
    record_points(f, number, split(text), lat, lon);
  return 1;
}
