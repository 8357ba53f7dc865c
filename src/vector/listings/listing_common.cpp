// Pieces shared by the catalogue and granule-listing converters.

#include "listing_common.h"

#include "qor.h"
#include "../shape/shape_internal.h"
#include "../vector_internal.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vector_detail {

// Splits listing lines into fields, checks header lines, converts number texts and builds
// footprint pieces for KML and shapefiles. The header check consumes one line, so the stream must
// stand at the header when it is called and is at the first data row afterwards. check_location
// wraps check_header, which hands the trimmed line to required_columns. For output, corner_ring
// closes four corners into the five points that placemark_tail and append_ring take. Apart from
// Catalogue, which owns its column array, nothing here keeps state between calls.
std::vector<std::string> csv_fields(const std::string &line) {
  std::vector<std::string> out;
  // One buffer of the line's length plus a terminator serves every field, since a field cannot be
  // longer than its line.
  std::vector<char> field(line.size() + 1);
  const char *p = line.c_str();
  // The body runs before the test, so an empty line still goes through the parser once; a null
  // return marks the end of the row.
  do {
    p = quoted_string_parse(p, field.data(), static_cast<int>(field.size()), 0, ',');
    out.emplace_back(field.data());
  } while (p);
  return out;
}

std::vector<std::string> raw_fields(const std::string &line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    // Quotes have no effect here and empty fields are kept: "a,,b," gives "a", "", "b" and "".
    out.push_back(
        line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos)
      return out;
    start = comma + 1;
  }
}

Catalogue::Catalogue(const char *format, const char *file) {
  // An empty file name counts like a null one and selects the share's catalogue.
  found_ = (file && *file ? read_header_config_ext(format, &columns_, &count_, file)
                          : read_header_config(format, &columns_, &count_)) != 0;
}

Catalogue::~Catalogue() {
  // The array filled in by the constructor is released here; the deleted copy operations keep two
  // objects from freeing it twice.
  FREE(columns_);
}

FILE *open_listing(const char *name) {
  FILE *fp = fopen_regular(name, "rb");
  if (!fp)
    fail("Cannot open file %s: %s\n", name, std::strerror(errno));
  return fp;
}

bool check_header(FILE *fp, const std::vector<const char *> &required, std::string &header,
                  int &column_count) {
  header.clear();
  read_line(fp, header);
  // The trimming works in place on a C string, so the header goes through a writable, terminated
  // copy.
  std::vector<char> text(header.begin(), header.end());
  text.push_back('\0');
  strip_end_whitesp_inplace(text.data());
  column_count = get_number_columns(text.data());
  header = text.data();
  return required_columns(header, required);
}

int check_location(FILE *fp, const std::vector<const char *> &required, std::string &header,
                   int *column_count) {
  int count = 0;
  const bool ok = check_header(fp, required, header, count);
  if (column_count)
    *column_count = count;
  return ok ? 1 : 0;
}

bool required_columns(const std::string &header, const std::vector<const char *> &required,
                      const char *stand_in) {
  bool complete = true;
  // The loop goes on after a miss, so one run reports all the missing columns.
  for (const char *name : required)
    if (find_str(header.c_str(), name) < 0 && !(stand_in && std::strcmp(name, stand_in) == 0)) {
      std::printf("Missing: %s\n", name);
      complete = false;
    }
  if (!complete)
    std::printf("Required data columns missing, cannot process this file.\n");
  std::fflush(stdout);
  return complete;
}

std::string num(double value, int decimals) {
  if (!meta_is_valid_double(value) || !std::isfinite(value))
    return std::string();
  return fixed(value, decimals);
}

std::string num(int value) {
  return meta_is_valid_int(value) ? std::to_string(value) : std::string();
}

bool is_number(const std::string &value) {
  const char *text = value.c_str();
  char *end = nullptr;
  const double v = qor_strtod(text, &end);
  // An unmoved end pointer means no number was read. "12.5 " passes because only blanks follow,
  // while "12abc" stops at the "a" and fails.
  if (end == text || std::isnan(v))
    return false;
  while (*end && std::isspace(static_cast<unsigned char>(*end)))
    ++end;
  return *end == '\0';
}

int to_int(const std::string &text) {
  const long v = std::strtol(text.c_str(), nullptr, 10);
  // Where long is wider than int, the value is clamped instead of wrapping: 3000000000 gives
  // 2147483647.
  if (v > 2147483647L || v < -2147483647L - 1)
    return v > 0 ? 2147483647 : -2147483647 - 1;
  return static_cast<int>(v);
}

double to_double(const std::string &text) {
  return qor_strtod(text.c_str(), nullptr);
}

std::string html(const std::string &text) {
  return xml_escape(text, XmlText::Description);
}

std::string description_row(bool visible, const std::string &label, const std::string &value) {
  std::string s = visible ? "" : "<!--";
  s += "<strong>" + label + "</strong>: " + value + " <br>";
  s += visible ? "\n" : "-->\n";
  return s;
}

std::string placemark_tail(const std::string &name, double center_lon, double center_lat,
                           int center_decimals, const double lon[5], const double lat[5],
                           int ring_decimals) {
  // One coordinate that is not finite replaces both. Only the first four points are averaged,
  // because the fifth repeats the first and would count it twice: longitudes 10, 12, 12, 10 give
  // 11.
  if (!std::isfinite(center_lon) || !std::isfinite(center_lat)) {
    center_lon = center_lat = 0.0;
    for (int k = 0; k < 4; ++k) {
      center_lon += lon[k] / 4.0;
      center_lat += lat[k] / 4.0;
    }
  }
  std::string s = "  <name>" + xml_escape(name) + "</name>\n";
  s += "  <LookAt>\n";
  s += "    <longitude>" + fixed(center_lon, center_decimals) + "</longitude>\n";
  s += "    <latitude>" + fixed(center_lat, center_decimals) + "</latitude>\n";
  s += "    <range>400000</range>\n";
  s += "  </LookAt>\n";
  s += "  <visibility>1</visibility>\n";
  s += "  <open>1</open>\n";
  s += "  <Style>\n    <LineStyle>\n      <color>ffff9900</color>\n      <width>5</width>\n"
       "    </LineStyle>\n    <PolyStyle>\n      <color>1fff5500</color>\n    </PolyStyle>\n"
       "  </Style>\n";
  s += "  <Polygon>\n    <extrude>1</extrude>\n";
  s += std::string("    <altitudeMode>") + altitude_mode() + "</altitudeMode>\n";
  s += "    <outerBoundaryIs>\n     <LinearRing>\n      <coordinates>\n";
  // KML coordinates are longitude, latitude, height, and a LinearRing must end on its first point,
  // so all five are written.
  for (int k = 0; k < 5; ++k)
    s += "       " + fixed(lon[k], ring_decimals) + "," + fixed(lat[k], ring_decimals) + ",7000\n";
  s += "      </coordinates>\n     </LinearRing>\n    </outerBoundaryIs>\n  </Polygon>\n"
       "</Placemark>\n";
  return s;
}

void corner_ring(const double corners[4][2], double lon[5], double lat[5]) {
  // The index wraps at 4, so k = 4 copies corner 0 and closes the ring.
  for (int k = 0; k < 5; ++k) {
    lon[k] = corners[k % 4][0];
    lat[k] = corners[k % 4][1];
  }
}

void append_ring(SHPHandle shape, const double lon[5], const double lat[5]) {
  double x[5], y[5];
  for (int k = 0; k < 5; ++k) {
    x[k] = lon[k];
    y[k] = lat[k];
  }
  // The object belongs to this function and is destroyed once it has been written.
  SHPObject *obj = SHPCreateSimpleObject(SHPT_POLYGON, 5, x, y, nullptr);
  shape_write_object(shape, obj);
  SHPDestroyObject(obj);
}

} // namespace vector_detail
