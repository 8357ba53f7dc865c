// Generic CSV listings: the first line names the columns, latitude and
// longitude columns (recognised by name) pair up into the points of a row,
// and every column's type is taken from its values. Rows become KML
// placemarks or the records of a point or polygon shapefile.

#include "qor_vector.h"

#include "caplib.h"
#include "cla.h"
#include "qor.h"
#include "qor_util.h"
#include "../shape/shape_internal.h"
#include "../vector_internal.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vector_detail;

namespace {

constexpr std::size_t kNameSize = 64; // column names and texts keep 63 characters
constexpr int kFieldSize = 256;       // a field as the line parser delivers it

// Compares whole names without regard to case.
bool equal_case(const std::string &a, const char *b) {
  return strcmp_case(a.c_str(), b) == 0;
}

bool begins_case(const std::string &text, const char *prefix) {
  // The length test comes first, so a name shorter than the prefix never matches.
  const std::size_t n = std::strlen(prefix);
  return text.size() >= n && strncmp_case(text.c_str(), prefix, static_cast<int>(n)) == 0;
}

bool in_list(const std::string &name, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (equal_case(name, n))
      return true;
  return false;
}

// Any name starting with "lat" counts, in any case and whatever follows, so "Latitude_2" is taken;
// other names must match a listed one in full. csv_open asks this twice, once to count and once to
// fill its arrays, and both passes must get the same answer.
bool is_latitude(const std::string &name) {
  return begins_case(name, "lat") ||
         in_list(name, {"scn_lulat", "scn_rulat", "scn_ldlat", "scn_rdlat"}) ||
         is_lat_column(name.c_str());
}

// The counterpart for longitudes. Callers test for latitude first, so a name is counted once at
// most.
bool is_longitude(const std::string &name) {
  return begins_case(name, "lon") ||
         in_list(name, {"scn_lulon", "scn_rulon", "scn_ldlon", "scn_rdlon"}) ||
         is_lon_column(name.c_str());
}

std::string trim_end(std::string s) {
  // The first character always stays.
  while (s.size() > 1 && std::isspace(static_cast<unsigned char>(s.back())))
    s.pop_back();
  // The loop above stops at one character, so a line of blanks arrives here as a single blank and
  // becomes empty. The callers rely on that to recognise blank lines.
  if (s.size() == 1 && std::isspace(static_cast<unsigned char>(s[0])))
    s.clear();
  return s;
}

// At most 63 bytes, never ending inside a UTF-8 sequence.
std::string cut_name(const std::string &s) {
  if (s.size() < kNameSize)
    return s;
  // s[cut] is the first byte to be dropped. If it is a UTF-8 continuation byte, the cut moves back
  // to the start of that character. With a two-byte character at bytes 62 and 63, the cut goes
  // from 63 to 62 and the whole character is left out.
  std::size_t cut = kNameSize - 1;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
    --cut;
  return s.substr(0, cut);
}

// The target needs room for 64 bytes: cut_name returns up to 63, and the terminator follows. N is
// not checked against that.
template <std::size_t N> void copy_name(char (&to)[N], const std::string &from) {
  const std::string cut = cut_name(from);
  std::memcpy(to, cut.data(), cut.size());
  to[cut.size()] = '\0';
}

// The fields of a line as the column getters see them (quotes honoured,
// surrounding blanks removed), each kept whole.
std::vector<std::string> fields(const std::string &line, int line_number = 0) {
  std::vector<std::string> out;
  // A field cannot be longer than its line, so a buffer of the line's length plus the terminator
  // holds any of them; short lines still get 256 bytes.
  std::vector<char> field(std::max<std::size_t>(line.size() + 1, kFieldSize));
  const char *p = line.c_str();
  // The field is stored before the pointer is tested, because the parser returns null together
  // with the last field.
  do {
    p = quoted_string_parse(p, field.data(), static_cast<int>(field.size()), line_number, ',');
    out.emplace_back(field.data());
  } while (p);
  return out;
}

struct FileCloser {
  void operator()(FILE *fp) const {
    if (fp)
      std::fclose(fp);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Frees a pointer that csv_open fills in through the address of p. It must not be copied, since
// both copies would free the same block.
template <class T> struct Freed {
  T *p = nullptr;
  ~Freed() { FREE(p); }
};

// The value of a logical column: "1", "Y" or "y" is true; "0", "N", "n" and
// an empty value are false.
bool logical_value(const char *text) {
  return text && (text[0] == '1' || text[0] == 'Y' || text[0] == 'y');
}

// What the values of a column have shown so far.
struct TypeFlags {
  // The flags are only ever set, never cleared, so the order of the rows does not matter and one
  // unsuitable value rules a type out for the whole column.
  bool not_logical = false, not_numeric = false, not_integer = false;

  void see(const std::string &v) {
    // An empty value is no evidence for any type. A column with no values at all keeps its flags
    // clear and ends up logical.
    if (v.empty())
      return;
    const char c = v[0];
    if (v.size() > 1 || !(c == '0' || c == '1' || c == 'Y' || c == 'y' || c == 'N' || c == 'n'))
      not_logical = true;
    // A lone "-" would pass the character test below, since a sign is allowed there, though it is
    // no number. It makes the column a string column.
    if (v == "-") {
      not_numeric = not_integer = true;
      return;
    }
    for (char ch : v)
      if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '.' && ch != 'E' && ch != 'e' &&
          ch != '+' && ch != '-')
        not_numeric = true;
    // Numbers too large for 32 bits are ruled out as integers too, so a column holding 3000000000
    // becomes double.
    if (!is_int32(v))
      not_integer = true;
  }

  // The narrowest type is tried first, because 0 and 1 are integers as well. The values 0, 1 give
  // logical; 0, 1, 2 give integer; 0, 2.5 give double; Y, 5 give string, since 5 is not logical
  // and Y is not numeric.
  int type() const {
    if (!not_logical)
      return CSV_LOGICAL;
    if (not_numeric)
      return CSV_STRING;
    return not_integer ? CSV_DOUBLE : CSV_INTEGER;
  }

  // An optional sign and digits, within 32 bits.
  static bool is_int32(const std::string &v) {
    // Reads v[0] without a check; see() has already returned for an empty value.
    std::size_t i = v[0] == '+' || v[0] == '-' ? 1 : 0;
    if (i == v.size())
      return false;
    long long value = 0;
    for (; i < v.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(v[i])))
        return false;
      value = value * 10 + (v[i] - '0');
      // Tested after each digit, so a long run of digits ends the loop well before the 64-bit
      // value could overflow.
      if (value > 2147483648LL)
        return false;
    }
    // The negative range reaches one further: -2147483648 is accepted, 2147483648 is not.
    return v[0] == '-' ? value <= 2147483648LL : value <= INT_MAX;
  }
};

// A number that fills the whole text, finite.
bool read_number(const std::string &text, double &value) {
  if (text.empty())
    return false;
  char *end = nullptr;
  value = qor_strtod(text.c_str(), &end);
  // Rejects trailing text such as "12abc", as well as infinities and NaN. The value is overwritten
  // even when the result is false, so callers must look at the result first.
  return end && *end == '\0' && end != text.c_str() && std::isfinite(value);
}

double number_of(const char *text) {
  return qor_strtod(text, nullptr);
}

// Exchanges the last two of four corners given in crossed order, so that
// the ring does not cross itself (latitude and longitude as plane
// coordinates).
void uncross(double *lat, double *lon) {
  const double x0 = lat[0], y0 = lon[0], x1 = lat[1], y1 = lon[1], x2 = lat[2], y2 = lon[2],
               x3 = lat[3], y3 = lon[3];
  // With p1 equal to p2 the length below would be zero and the division meaningless; with p3 equal
  // to p0 the closing edge is a point and crosses nothing.
  if ((x1 == x2 && y1 == y2) || (x3 == x0 && y3 == y0))
    return;
  const double length = std::hypot(x2 - x1, y2 - y1);
  const double ux = (x2 - x1) / length, uy = (y2 - y1) / length;
  // Signed distances of p0 and p3 from the line p1-p2.
  const double b = ux * (y0 - y1) - uy * (x0 - x1);
  const double c = ux * (y3 - y1) - uy * (x3 - x1);
  // Both corners on the same side of the line means no crossing. Past this test b and c differ in
  // sign, so c - b below cannot be zero.
  if ((b < 0) == (c < 0))
    return;
  const double d = ux * (x3 - x1) + uy * (y3 - y1);
  const double p0 = ux * (x0 - x1) + uy * (y0 - y1);
  // The place along p1-p2 where the closing edge p3-p0 meets the line, found by interpolating
  // between the two distances. For (0,0), (0,1), (1,0), (1,1) the length is 1.414 and t is 0.707,
  // so the edges cross, and swapping the last two corners yields a square.
  const double t = d + (p0 - d) * c / (c - b);
  if (t >= 0 && t <= length) {
    std::swap(lat[2], lat[3]);
    std::swap(lon[2], lon[3]);
  }
}

// The labels are padded to seven characters so that the column names line up in csv_info.
const char *type_label(int type) {
  switch (type) {
  case CSV_STRING:
    return "String ";
  case CSV_DOUBLE:
    return "Double ";
  case CSV_INTEGER:
    return "Integer";
  case CSV_LOGICAL:
    return "Logical";
  case CSV_DATE:
    return "Date   ";
  default:
    return "Unknown";
  }
}

// Owns what csv_open hands out: the stream and both column arrays are released when the listing
// goes out of scope, on early returns too.
struct Listing {
  File fp;
  int column_count = 0, point_count = 0;
  Freed<csv_meta_column> meta;
  Freed<csv_data_column> data;
};

bool open_listing(const char *name, Listing &l) {
  l.fp.reset(csv_open(name, &l.column_count, &l.meta.p, &l.point_count, &l.data.p));
  return static_cast<bool>(l.fp);
}

// One parsed row; released with csv_free.
struct Row {
  // csv_free needs this to know how many texts to release, so it is set before the row is parsed.
  int column_count = 0;
  char **texts = nullptr;
  double *lat = nullptr, *lon = nullptr;
  Row() = default;
  Row(const Row &) = delete;
  Row &operator=(const Row &) = delete;
  ~Row() { csv_free(column_count, texts, lat, lon); }
};

// Calls body(row, line number) for every row of the open listing that parses.
template <class F> void each_row(Listing &l, F body) {
  std::string line;
  // Counting starts at 2 because csv_open has already consumed the header. Comments and rejected
  // rows are counted too, so the number is the line's position in the file.
  for (int number = 2; read_line(l.fp.get(), line); ++number) {
    // Built anew for each line, which releases the previous row. The body must copy whatever it
    // wants to keep.
    Row row;
    row.column_count = l.column_count;
    if (csv_line_parse(line.c_str(), number, l.column_count, l.meta.p, l.point_count, l.data.p,
                       &row.texts, &row.lat, &row.lon))
      body(row, number);
  }
}

std::string format_double(const char *fmt, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// The three whole names match in any case, but "_ID" only in capitals and anywhere in the name:
// "IMAGE_ID" counts, "image_id" does not.
bool names_placemark(const std::string &name) {
  return in_list(name, {"ID", "NAME", "SCNID"}) || name.find("_ID") != std::string::npos;
}

} // namespace

// A null name gives 0. Only whole names match, in any case; the looser "lat" prefix belongs to
// is_latitude.
int is_lat_column(const char *name) {
  return name && in_list(name, {"lulat",          "ldlat",         "rulat",        "rdlat",
                                "ullat",          "lllat",         "lrlat",        "urlat",
                                "Near Start Lat", "Far Start Lat", "Near End Lat", "Far End Lat",
                                "NSTART_LAT",     "FSTART_LAT",    "N_END_LAT",    "F_END_LAT",
                                "NEARSTARTLAT",   "FARSTARTLAT",   "NEARENDLAT",   "FARENDLAT"});
}

int is_lon_column(const char *name) {
  return name && in_list(name, {"lulon",          "ldlon",         "rulon",        "rdlon",
                                "ullon",          "lllon",         "lrlon",        "urlon",
                                "Near Start Lon", "Far Start Lon", "Near End Lon", "Far End Lon",
                                "NSTART_LON",     "FSTART_LON",    "N_END_LON",    "F_END_LON",
                                "NEARSTARTLON",   "FARSTARTLON",   "NEARENDLON",   "FARENDLON"});
}

// Reads the file twice: the first pass settles the type of each column, then the stream is handed
// over positioned at the first data row. The caller owns the stream and both arrays. A null result
// leaves the counts at zero and the arrays null.
FILE *csv_open(const char *name, int *column_count, csv_meta_column **meta_columns,
               int *point_count, csv_data_column **data_columns) {
  *column_count = *point_count = 0;
  *meta_columns = nullptr;
  *data_columns = nullptr;
  File fp(fopen_regular(name, "rb"));
  if (!fp) {
    // The name is tried as given first and with the .csv extension only if that fails.
    char *other = appendExt(name, ".csv");
    fp.reset(fopen_regular(other, "rb"));
    FREE(other);
    if (!fp)
      fail("Couldn't open: %s\n", name);
  }
  std::string header;
  if (!read_line(fp.get(), header)) {
    qorPrintStatus("File %s: Empty.\n", name);
    return nullptr;
  }
  header = trim_end(header);
  // A header may be written as a comment: "# id, lat, lon" is read as "id, lat, lon". One "#" is
  // removed, and then the blanks after it.
  if (!header.empty() && header[0] == '#')
    header.erase(0, 1);
  std::size_t first = 0;
  while (first < header.size() && std::isspace(static_cast<unsigned char>(header[first])))
    ++first;
  header.erase(0, first);

  const std::vector<std::string> names = fields(header, 1);
  int lats = 0, lons = 0;
  for (const std::string &n : names) {
    if (is_latitude(n))
      ++lats;
    else if (is_longitude(n))
      ++lons;
  }
  std::printf("Found %d columns (%d lat, %d lon).\n", static_cast<int>(names.size()), lats, lons);
  // Each point needs one latitude and one longitude, so the counts must agree and not be zero.
  // Four of each make four points per row.
  if (lats != lons || lats == 0) {
    if (lats != lons)
      std::printf("Don't have an equal number of lat and lon columns!\n");
    else
      std::printf("No data columns found.\n");
    std::printf("Cannot ingest this file.\n");
    std::fflush(stdout);
    return nullptr;
  }

  const int count = static_cast<int>(names.size());
  // Allocated only after the header has been accepted, so the null returns above leave nothing to
  // free.
  auto *meta = static_cast<csv_meta_column *>(CALLOC(names.size(), sizeof(csv_meta_column)));
  auto *data = static_cast<csv_data_column *>(
      CALLOC(static_cast<std::size_t>(2 * lats), sizeof(csv_data_column)));
  std::vector<TypeFlags> flags(names.size());
  int d = 0;
  for (int i = 0; i < count; ++i) {
    const std::string &n = names[static_cast<std::size_t>(i)];
    copy_name(meta[i].name, n);
    meta[i].data_type = CSV_UNKNOWN;
    meta[i].column_number = i;
    const bool lat = is_latitude(n);
    if (lat || is_longitude(n)) {
      // The entries follow the order of the columns, and csv_line_parse pairs the first latitude
      // with the first longitude, the second with the second, and so on. d stays below 2 * lats
      // because both counts are equal.
      copy_name(data[d].name, n);
      data[d].column_number = i;
      data[d].is_lat = lat ? 1 : 0;
      ++d;
    }
  }

  std::string line;
  while (read_line(fp.get(), line)) {
    // Rows the parser skips (comments) say nothing of the types.
    line = trim_end(line);
    if (line.empty() || line[0] == '#')
      continue;
    const std::vector<std::string> values = fields(line);
    // Short rows say nothing about the columns they lack, and values beyond the last named column
    // are ignored.
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
      flags[i].see(values[i]);
  }
  for (int i = 0; i < count; ++i)
    meta[i].data_type = flags[static_cast<std::size_t>(i)].type();

  // Back to the first data row.
  std::rewind(fp.get());
  read_line(fp.get(), line);
  *column_count = count;
  *meta_columns = meta;
  *point_count = lats;
  *data_columns = data;
  // Gives up ownership to the caller; until here File would have closed the stream on any return.
  return fp.release();
}

void csv_info(int column_count, const csv_meta_column *meta_columns, int point_count,
              const csv_data_column *data_columns) {
  qorPrintStatus("CSV File Information (%d columns)\n", column_count);
  qorPrintStatus("\nMetadata: (%d column%s)\n", column_count, column_count == 1 ? "" : "s");
  for (int i = 0; i < column_count; ++i)
    qorPrintStatus("Column %2d: %s %s\n", meta_columns[i].column_number,
                   type_label(meta_columns[i].data_type), meta_columns[i].name);
  qorPrintStatus("\nLat/Lon Data: (%d points)\n", point_count);
  // Latitudes and longitudes are numbered separately, so the two columns of a point show the same
  // number: LAT 1 and LON 1 are the first pair.
  int lat = 0, lon = 0;
  for (int i = 0; i < 2 * point_count; ++i) {
    const csv_data_column &c = data_columns[i];
    qorPrintStatus("Column %2d: %s %2d, %s\n", c.column_number, c.is_lat ? "LAT" : "LON",
                   c.is_lat ? ++lat : ++lon, c.name);
  }
  qorPrintStatus("\n");
}

// Returns 1 with arrays to be released by csv_free, or 0 with all three outputs null for blank
// lines, comments and bad coordinates. Nothing is allocated until every coordinate has passed, so
// a rejected row has nothing to clean up.
int csv_line_parse(const char *line, int line_number, int column_count,
                   const csv_meta_column *meta_columns, int point_count,
                   const csv_data_column *data_columns, char ***texts, double **lats,
                   double **lons) {
  *texts = nullptr;
  *lats = *lons = nullptr;
  const std::string row = trim_end(line ? line : "");
  if (row.empty() || row[0] == '#')
    return 0;
  const std::vector<std::string> values = fields(row);
  // A column missing from a short row reads as empty. For a text that is accepted; for a
  // coordinate read_number refuses it and the row is dropped.
  const auto value = [&](int column) {
    return column >= 0 && static_cast<std::size_t>(column) < values.size()
               ? values[static_cast<std::size_t>(column)]
               : std::string();
  };

  std::vector<double> lat, lon;
  for (int i = 0; i < 2 * point_count; ++i) {
    const csv_data_column &c = data_columns[i];
    const std::string text = value(c.column_number);
    double v = 0;
    const char *what = c.is_lat ? "latitude" : "longitude";
    // A coordinate that is no number is never taken for 0.
    if (!read_number(text, v)) {
      qorPrintStatus("Invalid %s on line %d, column %s: %s\n", what, line_number, c.name,
                     text.c_str());
      return 0;
    }
    if (c.is_lat) {
      if (v < -90.0 || v > 90.0) {
        qorPrintStatus("Invalid latitude on line %d, column %s: %f\n", line_number, c.name, v);
        return 0;
      }
      lat.push_back(v);
    } else {
      // Longitudes may be given from -360 to 360 and are brought into -180 to 180 below: 190
      // becomes -170 and -200 becomes 160. The limits 180 and -180 stay as they are.
      if (v < -360.0 || v > 360.0) {
        qorPrintStatus("Invalid longitude on line %d, column %s: %f\n", line_number, c.name, v);
        return 0;
      }
      if (v < -180.0)
        v += 360.0;
      if (v > 180.0)
        v -= 360.0;
      lon.push_back(v);
    }
  }
  // Only rows of four points are reordered; other counts keep the order of their columns.
  if (point_count == 4)
    uncross(lat.data(), lon.data());

  // At least one element is requested, so the allocation is never of size zero.
  char **t = static_cast<char **>(
      CALLOC(static_cast<std::size_t>(std::max(column_count, 1)), sizeof(char *)));
  for (int i = 0; i < column_count; ++i)
    t[i] = STRDUP(value(meta_columns[i].column_number).c_str());
  auto *la = static_cast<double *>(MALLOC(sizeof(double) * static_cast<std::size_t>(point_count)));
  auto *lo = static_cast<double *>(MALLOC(sizeof(double) * static_cast<std::size_t>(point_count)));
  for (int k = 0; k < point_count; ++k) {
    la[k] = lat[static_cast<std::size_t>(k)];
    lo[k] = lon[static_cast<std::size_t>(k)];
  }
  *texts = t;
  *lats = la;
  *lons = lo;
  return 1;
}

// The count must be the one the row was parsed with. A null texts is allowed, as a rejected row
// leaves it that way.
void csv_free(int column_count, char **texts, double *lats, double *lons) {
  if (texts)
    for (int i = 0; i < column_count; ++i)
      FREE(texts[i]);
  FREE(texts);
  FREE(lats);
  FREE(lons);
}

// Returns 0 when the listing holds nothing usable. The listing is opened before the output, so in
// that case no output is started. Rows that do not parse produce no placemark.
int csv2kml(const char *input, const char *output) {
  Listing l;
  if (!open_listing(input, l))
    return 0;
  OutputFile out(output);
  FILE *fp = out.fp();
  kml_header(fp);
  csv_info(l.column_count, l.meta.p, l.point_count, l.data.p);
  const std::string marker =
      std::string("<!-- Format: CSV (generated by ") + version_string("vector_convert") + ") -->";
  each_row(l, [&](const Row &row, int) {
    std::string s = "<Placemark>\n  <description><![CDATA[\n" + marker;
    std::string name;
    bool named = false;
    for (int i = 0; i < l.column_count; ++i) {
      const csv_meta_column &c = l.meta.p[i];
      const char *text = row.texts[i];
      s += "<strong>" + xml_escape(c.name, XmlText::Description) + "</strong>: ";
      switch (c.data_type) {
      case CSV_DOUBLE:
        s += fixed(number_of(text), 6);
        break;
      case CSV_INTEGER:
        // atoi stays in range here: the column is integer only because csv_open found each
        // non-empty value to fit 32 bits. An empty value is written as 0.
        s += std::to_string(std::atoi(text));
        break;
      case CSV_LOGICAL:
        s += logical_value(text) ? "YES" : "NO";
        break;
      default:
        s += xml_escape(text, XmlText::Description);
        break;
      }
      s += "<br>\n";
      // The last string column of a naming header names the placemark.
      if (c.data_type == CSV_STRING && names_placemark(c.name)) {
        name = text;
        named = true;
      }
    }
    // Without a naming column, the text of the first column is used.
    if (!named && l.column_count > 0)
      name = row.texts[0];
    double clat = 0, clon = 0;
    for (int k = 0; k < l.point_count; ++k) {
      clat += row.lat[k];
      clon += row.lon[k];
    }
    // The view is centred on the mean of the corners. The divisor is at least 1, since csv_open
    // refuses a header without points.
    clat /= l.point_count;
    clon /= l.point_count;
    s += "  ]]></description>\n  <name>" + xml_escape(name) + "</name>\n  <LookAt>\n";
    s += "    <longitude>" + fixed(clon, 10) + "</longitude>\n";
    s += "    <latitude>" + fixed(clat, 10) + "</latitude>\n";
    s += "    <range>400000</range>\n  </LookAt>\n  <visibility>1</visibility>\n"
         "  <open>1</open>\n";
    put(fp, s);
    write_kml_style_keys(fp);
    if (l.point_count == 1) {
      s = "  <Point>\n    <coordinates>" + fixed(row.lon[0], 6) + "," + fixed(row.lat[0], 6) +
          ",0</coordinates>\n  </Point>\n";
    } else {
      s = std::string("  <Polygon>\n    <extrude>1</extrude>\n    <altitudeMode>") +
          altitude_mode() +
          "</altitudeMode>\n    <outerBoundaryIs>\n     <LinearRing>\n      <coordinates>\n";
      // Runs one step past the last corner, and the remainder leads back to the first, because a
      // KML ring must end where it began. Four points give the order 0, 1, 2, 3, 0.
      for (int k = 0; k <= l.point_count; ++k) {
        const int p = k % l.point_count;
        s += "       " + fixed(row.lon[p], 12) + "," + fixed(row.lat[p], 12) + ",7000\n";
      }
      s += "      </coordinates>\n     </LinearRing>\n    </outerBoundaryIs>\n  </Polygon>\n";
    }
    s += "</Placemark>\n";
    put(fp, s);
  });
  l.fp.reset();
  kml_footer(fp);
  // Comes after the footer, so only a complete document is committed.
  out.commit();
  return 1;
}

// DBF field names hold ten characters at most, so the name is cut there, and blanks, dots and
// commas become underscores: "Near Start Lat" gives "Near_Start". The caller releases the result
// with FREE.
char *fix_attribute_name(const csv_meta_column *column) {
  std::string name(column->name);
  std::string fixed_name = name.substr(0, 10);
  for (char &c : fixed_name)
    if (std::isspace(static_cast<unsigned char>(c)) || c == '.' || c == ',')
      c = '_';
  if (fixed_name != name)
    qorPrintStatus("Attribute name changed: %s -> %s\n", name.c_str(), fixed_name.c_str());
  return STRDUP(fixed_name.c_str());
}

void shape_csv_init(const char *base, const csv_meta_column *meta_columns, int column_count,
                    int point_count) {
  // Checked first: a listing without points leaves no files behind.
  if (point_count < 1)
    fail("No geolocation information in the input file.\n");
  // One field per column, in column order. csv2shape numbers its fields by the same order, so a
  // type handled here must be handled there as well.
  std::vector<FieldSpec> specs;
  for (int i = 0; i < column_count; ++i) {
    const csv_meta_column &c = meta_columns[i];
    Freed<char> name;
    name.p = fix_attribute_name(&c);
    const std::string failure =
        std::string("Could not add ") + c.name + " field to database file\n";
    switch (c.data_type) {
    case CSV_STRING:
    case CSV_DATE:
      specs.push_back({name.p, FTString, 50, 0, failure});
      break;
    case CSV_DOUBLE:
      // Doubles are given a width of 16 with 7 decimals.
      specs.push_back({name.p, FTDouble, 16, 7, failure});
      break;
    case CSV_INTEGER:
    // Logical columns share the integer field; csv2shape writes them as 1 or 0.
    case CSV_LOGICAL:
      specs.push_back({name.p, FTInteger, 15, 0, failure});
      break;
    default:
      qorPrintWarning("DBF column type not supported!\n");
      break;
    }
  }
  // The layer type must agree with the objects csv2shape creates, which makes the same choice from
  // the point count.
  create_layer(base, point_count == 1 ? SHPT_POINT : SHPT_POLYGON, specs);
}

int csv2shape(const char *input, const char *output) {
  Listing l;
  if (!open_listing(input, l))
    return 0;
  csv_info(l.column_count, l.meta.p, l.point_count, l.data.p);
  shape_csv_init(output, l.meta.p, l.column_count, l.point_count);
  DBFHandle dbase = nullptr;
  SHPHandle shape = nullptr;
  open_shape(output, &dbase, &shape);
  // Advances only for rows that parse, so attribute records stay consecutive and in step with the
  // shapes.
  int record = 0;
  std::vector<double> x, y;
  each_row(l, [&](const Row &row, int) {
    // Counts the fields written, not the columns: a column of unknown type has no field and must
    // not move it on.
    int field = 0;
    for (int i = 0; i < l.column_count; ++i) {
      const char *text = row.texts[i];
      switch (l.meta.p[i].data_type) {
      case CSV_STRING:
      case CSV_DATE:
        shape_write_string(dbase, record, field++, text);
        break;
      case CSV_DOUBLE:
        shape_write_double(dbase, record, field++, number_of(text));
        break;
      case CSV_INTEGER:
        shape_write_integer(dbase, record, field++, std::atoi(text));
        break;
      case CSV_LOGICAL:
        shape_write_integer(dbase, record, field++, logical_value(text) ? 1 : 0);
        break;
      default:
        qorPrintStatus("%s (unknown): %s\n", l.meta.p[i].name, text);
        break;
      }
    }
    // Shapefiles take x before y, so longitude goes first. assign replaces the previous row's
    // contents, including its closing vertex.
    x.assign(row.lon, row.lon + l.point_count);
    y.assign(row.lat, row.lat + l.point_count);
    SHPObject *obj = nullptr;
    if (l.point_count == 1) {
      obj = SHPCreateSimpleObject(SHPT_POINT, 1, x.data(), y.data(), nullptr);
    } else {
      // Repeats the first corner to close the ring, so four points make five vertices.
      x.push_back(x.front());
      y.push_back(y.front());
      obj = SHPCreateSimpleObject(SHPT_POLYGON, static_cast<int>(x.size()), x.data(), y.data(),
                                  nullptr);
    }
    shape_write_object(shape, obj);
    // The object is only needed until it has been written; a new one is created for each row.
    SHPDestroyObject(obj);
    ++record;
  });
  close_shape(dbase, shape);
  write_esri_proj_file(output);
  return 1;
}

void csv_dump(const char *name) {
  Listing l;
  if (!open_listing(name, l))
    return;
  csv_info(l.column_count, l.meta.p, l.point_count, l.data.p);
  // Uses the same parsing as the converters, so the values shown are those they would get:
  // longitudes already wrapped and four corners already put in order.
  each_row(l, [&](const Row &row, int number) {
    qorPrintStatus("Line #%d\n", number);
    qorPrintStatus("Metadata... (%d items)\n", l.column_count);
    for (int i = 0; i < l.column_count; ++i) {
      const csv_meta_column &c = l.meta.p[i];
      const char *text = row.texts[i];
      switch (c.data_type) {
      case CSV_STRING:
        qorPrintStatus("%s (str): %s\n", c.name, text);
        break;
      case CSV_DOUBLE:
        qorPrintStatus("%s (double): %s\n", c.name, fixed(number_of(text), 6).c_str());
        break;
      case CSV_INTEGER:
        qorPrintStatus("%s (int): %d\n", c.name, std::atoi(text));
        break;
      case CSV_LOGICAL:
        qorPrintStatus("%s (bool): %s\n", c.name, logical_value(text) ? "YES" : "NO");
        break;
      case CSV_DATE:
        qorPrintStatus("%s (date): %s\n", c.name, text);
        break;
      default:
        qorPrintStatus("%s (unknown): %s\n", c.name, text);
        break;
      }
    }
    qorPrintStatus("\nData... (%d points)\n", l.point_count);
    // Points are numbered from 0 here, while csv_info numbers its columns from 1.
    for (int k = 0; k < l.point_count; ++k)
      qorPrintStatus("Point #%2d: %s %s\n", k, format_double("%16.7f", row.lat[k]).c_str(),
                     format_double("%16.7f", row.lon[k]).c_str());
    qorPrintStatus("\n");
  });
}
