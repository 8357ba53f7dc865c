// Point lists and polygon texts: the two plain comma-separated inputs, to
// KML and to shapefiles.

#include "qor_vector.h"

#include "cla.h"
#include "qor.h"
#include "../shape/shape_internal.h"
#include "../vector_internal.h"
#include "named_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vector_detail;

namespace {

// Closes the file on the way out of a reader, also when an exception leaves it. It is built in
// place with braces; a copy would close the same file twice.
struct FileCloser {
  FILE *fp;
  ~FileCloser() {
    if (fp)
      std::fclose(fp);
  }
};

FILE *open_input(const char *name) {
  FILE *fp = fopen_named(name, "rb");
  if (!fp)
    fail("Cannot open file %s: %s\n", name, std::strerror(errno));
  return fp;
}

std::string trim_end(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.pop_back();
  return s;
}

// Returns the size of the string when it is empty or all white space. is_blank tests for exactly
// that, and is_comment checks the range before it looks at the character.
std::size_t first_visible(const std::string &s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
    ++i;
  return i;
}

bool is_comment(const std::string &s) {
  const std::size_t i = first_visible(s);
  return i < s.size() && s[i] == '#';
}

bool is_blank(const std::string &s) {
  return first_visible(s) == s.size();
}

// Two numbers separated by a comma, nothing but blanks after them.
bool read_pair(const std::string &text, double &a, double &b) {
  // For "64.5 , -147.2" strtod stops at the blank, the loop steps on to the comma, and the second
  // strtod skips the blank before the minus sign itself. "64.5,-147.2,300" fails because the text
  // does not end after the second number. a and b may already be changed when the result is false.
  char *end = nullptr;
  const char *p = text.c_str();
  a = std::strtod(p, &end);
  if (end == p)
    return false;
  p = end;
  while (*p == ' ' || *p == '\t')
    ++p;
  if (*p != ',')
    return false;
  ++p;
  b = std::strtod(p, &end);
  if (end == p)
    return false;
  while (*end == ' ' || *end == '\t')
    ++end;
  // strtod also reads nan and inf, and gives infinity on overflow as for 1e999; isfinite turns
  // these away.
  return *end == '\0' && std::isfinite(a) && std::isfinite(b);
}

// The two quotes are taken off independently, one at most at either end. If the text is a single
// quote, the first step leaves it empty, and the second test keeps back() from being called on an
// empty string.
std::string unquoted(std::string id) {
  if (!id.empty() && id.front() == '"')
    id.erase(0, 1);
  if (!id.empty() && id.back() == '"')
    id.pop_back();
  return id;
}

std::string format(const char *fmt, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

struct NamedPoint {
  std::string id;
  double lat, lon;
};

// The data lines of a point list; a line whose numbers do not read is left
// out with a status line naming it.
std::vector<NamedPoint> read_points(const char *name) {
  // A point line is cut at its first comma: "A1,64.5,-147.2" gives the id A1 and the pair 64.5 and
  // -147.2. A title line such as "ID,LAT,LON" is reported and left out, since LAT is no number.
  // The id keeps its quotes here; the converters strip them where they need to.
  FileCloser in{open_input(name)};
  std::vector<NamedPoint> points;
  std::string line;
  int number = 0;
  while (read_line(in.fp, line)) {
    ++number;
    if (is_comment(line) || is_blank(line))
      continue;
    const std::size_t comma = line.find(',');
    NamedPoint p;
    // trim_end removes a carriage return left at the end of the line. read_pair accepts just
    // blanks and tabs behind the second number and would refuse the line otherwise.
    if (comma == std::string::npos || !read_pair(trim_end(line.substr(comma + 1)), p.lat, p.lon)) {
      qorPrintStatus("Line %d: invalid -- ignored.\n", number);
      continue;
    }
    p.id = line.substr(0, comma);
    points.push_back(p);
  }
  return points;
}

// Recognises the marker of a polygon text, for example "# Format: POLYGON". The first colon in the
// line counts, white space after it is skipped, and the seven capitals must follow; what comes
// behind them is not looked at. The '#' must be the first character, so the caller cuts leading
// white space.
bool is_format_comment(const std::string &line) {
  if (line.empty() || line[0] != '#' || line.find("Format") == std::string::npos)
    return false;
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos)
    return false;
  std::size_t i = colon + 1;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
    ++i;
  return line.compare(i, 7, "POLYGON") == 0;
}

struct PolygonText {
  bool has_format = false;
  std::vector<std::pair<double, double>> vertices; // latitude, longitude
};

// A polygon text: vertex lines "id,lat,lon" (or "lat,lon" when `short_lines`);
// other lines are reported and left out.
PolygonText read_polygon(const char *name, bool short_lines) {
  FileCloser in{open_input(name)};
  PolygonText poly;
  std::string line;
  int number = 0;
  while (read_line(in.fp, line)) {
    ++number;
    if (is_comment(line)) {
      if (is_format_comment(line.substr(first_visible(line))))
        poly.has_format = true;
      continue;
    }
    if (is_blank(line))
      continue;
    const std::string text = trim_end(line);
    // The number of commas decides the layout. With two, the text up to the first is dropped as
    // the id; with one, the line is a bare pair, which polygon2kml allows and the shapefile
    // readers do not. So "1,64.5,-147.2" and, for KML, "64.5,-147.2" give the same vertex. File
    // order is the order round the polygon.
    const std::size_t commas = static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
    double lat = 0, lon = 0;
    bool ok = false;
    if (commas == 2)
      ok = read_pair(text.substr(text.find(',') + 1), lat, lon);
    else if (commas == 1 && short_lines)
      ok = read_pair(text, lat, lon);
    if (!ok) {
      qorPrintStatus("Line %d: invalid -- ignored.\n", number);
      continue;
    }
    poly.vertices.emplace_back(lat, lon);
  }
  return poly;
}

constexpr const char kNotPolygon[] =
    "Input file is not a polygon CSV file.\nCheck 'vector_convert -help' for the correct format.\n";

// Shapefile input must carry the format comment and at least three usable vertices; lines that
// were reported and left out do not count. polygon2kml asks for the vertices but not for the
// comment.
PolygonText read_polygon_for_shape(const char *name) {
  PolygonText poly = read_polygon(name, false);
  if (!poly.has_format)
    fail("%s", kNotPolygon);
  if (poly.vertices.size() < 3)
    fail("Not enough polygon vertices (lines) in polygon CSV file %s.\n", name);
  return poly;
}

// Unlike in the point and polygon texts, a '#' does not start a comment here: the line is taken as
// a file name.
std::vector<std::string> read_list(const char *name) {
  FileCloser in{open_input(name)};
  std::vector<std::string> names;
  std::string line;
  while (read_line(in.fp, line)) {
    line = trim_end(line);
    if (!line.empty())
      names.push_back(line);
  }
  if (names.empty())
    fail("The list file '%s' names no product.\n", name);
  return names;
}

} // namespace

void shape_point_init(const char *base) {
  create_layer(base, SHPT_POINT,
               {{"ID", FTString, 255, 0, "Could not add ID field to database file\n"},
                {"LAT", FTDouble, 9, 4, "Could not add latitude field to database file\n"},
                {"LON", FTDouble, 9, 4, "Could not add longitude field to database file\n"}});
}

// ID is field 0, then LAT and LON alternate, so vertex k counted from 0 sits in fields 1 + 2k and
// 2 + 2k. Ten vertices give 21 fields; from eleven on the table holds the ID alone and the
// coordinates are in the shape only.
void shape_polygon_init(const char *base, int vertex_count) {
  std::vector<FieldSpec> fields = {
      {"ID", FTString, 255, 0, "Could not add ID field to database file\n"}};
  if (vertex_count <= 10)
    for (int k = 1; k <= vertex_count; ++k) {
      fields.push_back({"LAT" + std::to_string(k), FTDouble, 9, 4,
                        "Could not add latitude field to database file\n"});
      fields.push_back({"LON" + std::to_string(k), FTDouble, 9, 4,
                        "Could not add longitude field to database file\n"});
    }
  create_layer(base, SHPT_POLYGON, fields);
}

// The list is read and checked before the output is opened. The name element keeps the id as it
// stands in the list, quotes included, while the ID line of the description strips them.
int point2kml(const char *input, const char *output) {
  const std::vector<NamedPoint> points = read_points(input);
  if (points.empty())
    fail("Not enough points (lines) in point CSV file %s.\n", input);
  OutputFile out(output);
  FILE *fp = out.fp();
  kml_header(fp);
  std::string s;
  for (const NamedPoint &p : points) {
    s = "<Placemark>\n  <name>" + xml_escape(p.id) + "</name>\n  <description>\n    <![CDATA[\n";
    s += std::string("<!-- Format: POINT (generated by ") + version_string("vector_convert") +
         ") -->";
    s += "      <strong>ID</strong>: " + xml_escape(unquoted(p.id), XmlText::Description) +
         " <br>\n";
    s += "      <strong>Latitude</strong>: " + format("%9.4f", p.lat) + " <br>\n";
    s += "      <strong>Longitude</strong>: " + format("%9.4f", p.lon) + " <br>\n";
    s += "    ]]>\n  </description>\n  <LookAt>\n";
    s += "    <longitude>" + format("%9.4f", p.lon) + "</longitude>\n";
    s += "    <latitude>" + format("%9.4f", p.lat) + "</latitude>\n";
    s += "    <range>400000</range>\n  </LookAt>\n  <Point>\n";
    s += "    <coordinates>" + format("%f", p.lon) + "," + format("%f", p.lat) +
         ",0</coordinates>\n";
    s += "  </Point>\n</Placemark>\n";
    put(fp, s);
  }
  kml_footer(fp);
  out.commit();
  return 1;
}

// Fields 0, 1 and 2 are ID, LAT and LON in the order set by shape_point_init. A list without a
// usable point gives a layer with no records here, where point2kml fails.
int point2shape(const char *input, const char *output) {
  const std::vector<NamedPoint> points = read_points(input);
  shape_point_init(output);
  DBFHandle dbase = nullptr;
  SHPHandle shape = nullptr;
  open_shape(output, &dbase, &shape);
  int record = 0;
  for (const NamedPoint &p : points) {
    // The identifier is a name as often as a number: keep its text.
    shape_write_string(dbase, record, 0, unquoted(p.id).c_str());
    shape_write_double(dbase, record, 1, p.lat);
    shape_write_double(dbase, record, 2, p.lon);
    double x = p.lon, y = p.lat;
    SHPObject *obj = SHPCreateSimpleObject(SHPT_POINT, 1, &x, &y, nullptr);
    shape_write_object(shape, obj);
    SHPDestroyObject(obj);
    ++record;
  }
  close_shape(dbase, shape);
  write_esri_proj_file(output);
  return 1;
}

int polygon2kml(const char *input, const char *output) {
  const PolygonText poly = read_polygon(input, true);
  const auto &v = poly.vertices;
  if (v.size() < 3)
    fail("Not enough polygon vertices (lines) in polygon CSV file %s.\n", input);
  double clat = 0, clon = 0;
  for (const auto &[lat, lon] : v) {
    clat += lat;
    clon += lon;
  }
  // The plain mean of the vertices, used as the LookAt target. The test above leaves at least
  // three of them, so the divisor is not zero.
  clat /= static_cast<double>(v.size());
  clon /= static_cast<double>(v.size());
  OutputFile out(output);
  FILE *fp = out.fp();
  kml_header(fp);
  std::string s = "<Placemark>\n  <name>" + xml_escape(input) + "</name>\n";
  s += "  <description>\n    <![CDATA[\n";
  s += std::string("<!-- Format: POLYGON (generated by ") + version_string("vector_convert") +
       ") -->\n";
  s += "      <strong>ID</strong>:" + xml_escape(input, XmlText::Description) + " <br>\n";
  s += "      <strong>Vertices</strong>: " + std::to_string(v.size()) + "<br>\n";
  for (std::size_t k = 0; k < v.size(); ++k) {
    s += "  <strong>Lat [" + std::to_string(k + 1) + "]</strong>: " + format("%9.4f", v[k].first) +
         " <br>\n";
    s += "  <strong>Lon [" + std::to_string(k + 1) + "]</strong>: " + format("%9.4f", v[k].second) +
         " <br>\n";
  }
  s += "    ]]>\n  </description>\n  <LookAt>\n";
  s += "    <longitude>" + format("%9.4f", clon) + "</longitude>\n";
  s += "    <latitude>" + format("%9.4f", clat) + "</latitude>\n";
  s += "    <range>400000</range>\n  </LookAt>\n";
  put(fp, s);
  write_kml_style_keys(fp);
  s = "  <Polygon>\n    <altitudeMode>relativeToGround</altitudeMode>\n"
      "    <outerBoundaryIs>\n      <LinearRing>\n        <coordinates>\n";
  // Runs one step past the end: with 4 vertices k reaches 4, and 4 % 4 is 0, which repeats the
  // first vertex and closes the ring. write_polygon does the same for the shape.
  for (std::size_t k = 0; k <= v.size(); ++k) {
    const auto &[lat, lon] = v[k % v.size()];
    s += "         " + format("%.12f", lon) + "," + format("%.12f", lat) + ",4000\n";
  }
  s += "        </coordinates>\n      </LinearRing>\n    </outerBoundaryIs>\n  </Polygon>\n"
       "</Placemark>\n";
  put(fp, s);
  kml_footer(fp);
  out.commit();
  return 1;
}

namespace {

void write_polygon(const PolygonText &poly, DBFHandle dbase, SHPHandle shape, int record) {
  const auto &v = poly.vertices;
  shape_write_string(dbase, record, 0, std::to_string(record + 1).c_str());
  const int fields = DBFGetFieldCount(dbase);
  if (v.size() <= 10)
    for (std::size_t k = 0; k < v.size(); ++k) {
      const int lat_field = 1 + 2 * static_cast<int>(k);
      // The table may have fewer columns than this polygon needs, because another polygon may have
      // set its layout. With nine fields, made for four vertices, a polygon of six stops at k = 4,
      // where lat_field is 9 and 10 >= 9. Its first four vertices are then in the table and all
      // six in the shape.
      if (lat_field + 1 >= fields)
        break;
      shape_write_double(dbase, record, lat_field, v[k].first);
      shape_write_double(dbase, record, lat_field + 1, v[k].second);
    }
  std::vector<double> x, y;
  for (std::size_t k = 0; k <= v.size(); ++k) {
    x.push_back(v[k % v.size()].second);
    y.push_back(v[k % v.size()].first);
  }
  SHPObject *obj =
      SHPCreateSimpleObject(SHPT_POLYGON, static_cast<int>(x.size()), x.data(), y.data(), nullptr);
  shape_write_object(shape, obj);
  SHPDestroyObject(obj);
}

} // namespace

// Both handles stay open and belong to the caller. The text is read and checked first, so a bad
// one adds no record.
void polygon2shape_line(const char *input, DBFHandle dbase, SHPHandle shape, int record) {
  write_polygon(read_polygon_for_shape(input), dbase, shape, record);
}

int polygon2shape(const char *input, const char *output, int list) {
  std::vector<std::string> names;
  if (list)
    names = read_list(input);
  else
    names.push_back(input);
  // Every text is read before the layer is made: a bad one leaves no layer.
  std::vector<PolygonText> polygons;
  for (const std::string &name : names)
    polygons.push_back(read_polygon_for_shape(name.c_str()));
  // The last polygon sets the layout.
  shape_polygon_init(output, static_cast<int>(polygons.back().vertices.size()));
  DBFHandle dbase = nullptr;
  SHPHandle shape = nullptr;
  open_shape(output, &dbase, &shape);
  for (std::size_t i = 0; i < polygons.size(); ++i)
    write_polygon(polygons[i], dbase, shape, static_cast<int>(i));
  close_shape(dbase, shape);
  write_esri_proj_file(output);
  return 1;
}
