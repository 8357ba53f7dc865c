// KML 2.2 footprint documents: header, footer, the style block, and one
// placemark per product with its metadata table, its footprint and an
// optional ground overlay.

#include "qor_vector.h"

#include "kml_internal.h"
#include "qor.h"
#include "vector_internal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

using namespace vector_detail;

namespace {

// KML writes colours as aabbggrr, so this one is opaque with blue ff, green 99 and red 00.
constexpr const char kDefaultColor[] = "ffff9900";
constexpr int kDefaultWidth = 5;
constexpr int kDefaultHeight = 7000;
// The LookAt range written when there is no configuration; KML takes it in metres, so the view
// starts 400 km away.
constexpr int kDefaultRange = 400000;

// Latitude and longitude of the four corners.
struct Corners {
  // The order of the members matters: corners() fills the struct from a braced list, latitude
  // before longitude, so a reordering here would silently swap corners there.
  double lat_sn, lon_sn; // start, near range
  double lat_sf, lon_sf; // start, far range
  double lat_en, lon_en; // end, near range
  double lat_ef, lon_ef; // end, far range
};

// Geolocates one image position at height 0. Besides a failing call, a result that is not finite
// also goes to fail(), because the values are printed straight into coordinate text, where "nan"
// would spoil the document.
void locate(const meta_parameters *meta, double line, double sample, double &lat, double &lon) {
  if (meta_get_latLon(meta, line, sample, 0.0, &lat, &lon) != 0 || !std::isfinite(lat) ||
      !std::isfinite(lon))
    fail("Could not geolocate the image corner at line %g, sample %g of %s.\n", line, sample,
         meta->general->basename);
}

// Prefers the corners stored in the metadata and falls back to four geolocation calls. The result
// is complete either way, since locate() hands a corner it cannot find to fail().
Corners corners(const meta_parameters *meta) {
  Corners c{};
  if (const meta_location *l = meta->location) {
    c = {l->lat_start_near_range, l->lon_start_near_range, l->lat_start_far_range,
         l->lon_start_far_range,  l->lat_end_near_range,   l->lon_end_near_range,
         l->lat_end_far_range,    l->lon_end_far_range};
    // A block whose corners are unset (or only partly set) says nothing:
    // the geolocation gives them, as for a record without the block.
    const double v[] = {c.lat_sn, c.lon_sn, c.lat_sf, c.lon_sf,
                        c.lat_en, c.lon_en, c.lat_ef, c.lon_ef};
    // One unset value is enough to drop the whole block, so stored and computed corners are not
    // mixed in one footprint.
    if (std::all_of(std::begin(v), std::end(v), [](double d) { return std::isfinite(d); }))
      return c;
  }
  const double lines = meta->general->line_count;
  const double samples = meta->general->sample_count;
  locate(meta, 0.0, 0.0, c.lat_sn, c.lon_sn);
  locate(meta, lines, 0.0, c.lat_en, c.lon_en);
  locate(meta, lines, samples, c.lat_ef, c.lon_ef);
  locate(meta, 0.0, samples, c.lat_sf, c.lon_sf);
  return c;
}

// Gives an empty string when the record has no acquisition date, so the caller can append the
// result without a test of its own.
std::string timestamp(const meta_general *g) {
  if (!meta_is_valid_string(g->acquisition_date))
    return std::string();
  calendar_date date{};
  clock_time time{};
  parse_DMYdate(g->acquisition_date, &date, &time);
  // Whole seconds; 59.5 and above stay in their minute.
  int seconds = static_cast<int>(std::lround(time.second));
  if (seconds > 59)
    seconds = 59;
  if (seconds < 0)
    seconds = 0;
  char buf[96];
  std::snprintf(buf, sizeof buf,
                "  <TimeStamp><when>%d-%02d-%02dT%02d:%02d:%02d</when></TimeStamp>\n", date.year,
                date.month, date.day, time.hour, time.minute, seconds);
  return buf;
}

// A null configuration selects the built-in colour and width. The fill colour of the polygon is
// fixed in both cases: its alpha 1f is 31 of 255, about 12 percent opaque, so the ground shows
// through.
std::string style_block(const vector_convert_config *cfg) {
  std::string s = "  <Style>\n    <LineStyle>\n";
  s += "      <color>" + xml_escape(cfg ? cfg->color : kDefaultColor) + "</color>\n";
  s += "      <width>" + std::to_string(cfg ? cfg->width : kDefaultWidth) + "</width>\n";
  s += "    </LineStyle>\n    <PolyStyle>\n      <color>1fff5500</color>\n    </PolyStyle>\n";
  s += "  </Style>\n";
  return s;
}

// Replaces an unknown boundary type or height reference by a default and warns. The change is made
// in the caller's own configuration, so it stays in force after this entry. geometry() relies on
// it, because it takes whatever is not "LINE" as a polygon and writes the altitude text as it
// stands.
void validate(vector_convert_config *cfg) {
  if (strcmp_case(cfg->boundary, "POLYGON") != 0 && strcmp_case(cfg->boundary, "LINE") != 0) {
    qorPrintWarning("Invalid boundary type '%s'.\nWill reset the boundary type to 'POLYGON'\n",
                    cfg->boundary);
    std::snprintf(cfg->boundary, sizeof cfg->boundary, "%s", "POLYGON");
  }
  if (strcmp_case(cfg->altitude, "RELATIVETOGROUND") != 0 &&
      strcmp_case(cfg->altitude, "CLAMPTOGROUND") != 0 &&
      strcmp_case(cfg->altitude, "ABSOLUTE") != 0) {
    qorPrintWarning("Invalid height reference '%s'.\n"
                    "Will reset the height reference to 'clampToGround'\n",
                    cfg->altitude);
    std::snprintf(cfg->altitude, sizeof cfg->altitude, "%s", "clampToGround");
  }
}

// KML wants longitude before latitude, the reverse of the order in Corners.
std::string point(double lon, double lat, int height) {
  return "          " + fixed(lon, 12) + "," + fixed(lat, 12) + "," + std::to_string(height) + "\n";
}

// Writes the footprint as a LineString or a Polygon around the same five points. Without a
// configuration it is a polygon with the mode of altitude_mode() and the default height.
std::string geometry(const meta_parameters *meta, const Corners &c, bool overlay,
                     const vector_convert_config *cfg) {
  const meta_general *g = meta->general;
  qorPrintStatus("1) Estimated center lat, lon:  %f, %f\n", g->center_latitude,
                 g->center_longitude);
  // This second centre goes to the status output only, for comparison with the first; the document
  // does not use it.
  if (strcmp_case(g->sensor_name, "AVNIR") == 0 && strcmp_case(g->mode, "1A") != 0 &&
      strcmp_case(g->mode, "1B1") != 0) {
    double lat = 0.0, lon = 0.0;
    meta_get_latLon(meta, g->line_count / 2, g->sample_count / 2, 0.0, &lat, &lon);
    qorPrintStatus("2) Calculated center lat, lon: %f, %f\n", lat, lon);
  }
  const bool line = cfg && strcmp_case(cfg->boundary, "LINE") == 0;
  const std::string mode = xml_escape(cfg ? cfg->altitude : altitude_mode());
  // A height below 1 counts as not given: 0 leads to 7000, while 1 is kept.
  const int height = cfg && cfg->height >= 1 ? cfg->height : kDefaultHeight;
  std::string s;
  if (line) {
    s += "  <LineString>\n";
    s += "    <altitudeMode>" + mode + "</altitudeMode>\n";
    s += "    <extrude>1</extrude>\n";
    s += "    <tessellate>1</tessellate>\n";
  } else {
    s += "  <Polygon>\n";
    // With a ground overlay the polygon is not extruded, so it has no side walls down to the
    // terrain around the image.
    s += std::string("    <extrude>") + (overlay ? "0" : "1") + "</extrude>\n";
    s += "    <altitudeMode>" + mode + "</altitudeMode>\n";
    s += "    <outerBoundaryIs>\n      <LinearRing>\n";
  }
  s += "        <coordinates>\n";
  // Runs start near, end near, end far, start far, which goes round the outline without crossing
  // it. The first point is repeated at the end because a LinearRing has to be closed.
  s += point(c.lon_sn, c.lat_sn, height);
  s += point(c.lon_en, c.lat_en, height);
  s += point(c.lon_ef, c.lat_ef, height);
  s += point(c.lon_sf, c.lat_sf, height);
  s += point(c.lon_sn, c.lat_sn, height);
  s += "        </coordinates>\n";
  s += line ? "  </LineString>\n" : "      </LinearRing>\n    </outerBoundaryIs>\n  </Polygon>\n";
  return s;
}

// Alpha of an overlay transparency in percent: round((100 - t) * 255 / 100),
// halves up, in integers (50 gives 0x80).
int overlay_alpha(int transparency) {
  // Clamping first keeps the result within 0 to 255. For 30 percent: 70 * 255 + 50 = 17900,
  // divided by 100 gives 179, or b3.
  const int t = transparency < 0 ? 0 : (transparency > 100 ? 100 : transparency);
  return ((100 - t) * 255 + 50) / 100;
}

// Makes a separate GroundOverlay element with the name of the placemark. Tint and bounding box
// come from the configuration and are left out when there is none.
std::string ground_overlay(const std::string &name, const char *overlay,
                           const vector_convert_config *cfg) {
  std::string s = "<GroundOverlay>\n";
  s += "  <name>" + xml_escape(name) + "</name>\n";
  if (cfg) {
    char color[16];
    // White leaves the image colours as they are, so only the alpha acts: 50 percent gives
    // "80ffffff". Two hex digits suffice because overlay_alpha() stays at or below 255.
    std::snprintf(color, sizeof color, "%02xffffff", overlay_alpha(cfg->transparency));
    s += std::string("  <color>") + color + "</color>\n";
  }
  s += "  <Icon>\n";
  s += "      <href>" + xml_escape(overlay) + "</href>\n";
  s += "      <viewBoundScale>0.75</viewBoundScale>\n";
  s += "  </Icon>\n";
  if (cfg) {
    s += "  <LatLonBox>\n";
    s += "      <north>" + fixed(cfg->north, 4) + "</north>\n";
    s += "      <south>" + fixed(cfg->south, 4) + "</south>\n";
    s += "      <east>" + fixed(cfg->east, 4) + "</east>\n";
    s += "      <west>" + fixed(cfg->west, 4) + "</west>\n";
    s += "  </LatLonBox>\n";
  }
  s += "</GroundOverlay>\n";
  return s;
}

// Collects the whole entry in one string and hands it to put() in a single call at the end. The
// corners are found first, since both the LookAt fallback and the footprint need them.
void kml_entry_impl(FILE *kml_file, const meta_parameters *meta, const char *name,
                    const char *overlay, vector_convert_config *cfg) {
  if (!meta || !meta->general)
    qorPrintError("No metadata for the KML entry '%s'.\n", name ? name : "");
  const meta_general *g = meta->general;
  const std::string entry_name = name ? name : "";
  const Corners c = corners(meta);

  column_def *columns = nullptr;
  int count = 0;
  // A header file named in the configuration replaces the standard column selection of the "META"
  // section. In both cases the column array belongs to this function, which releases it once the
  // rows are made.
  if (cfg && cfg->header_file[0])
    read_header_config_ext("META", &columns, &count, cfg->header_file);
  else
    read_header_config("META", &columns, &count);

  std::string s = "<Placemark>\n";
  // The description is HTML inside a CDATA section, so the table markup needs no escaping, unlike
  // the name below.
  s += "  <description><![CDATA[\n";
  s += "<table width=\"350\"><tr><td>\n";
  s +=
      std::string("<!-- Format: META (generated by ") + version_string("vector_convert") + ")-->\n";
  s += meta_description_rows(meta, columns, count);
  FREE(columns);
  s += "</td></tr></table>\n";
  s += "  ]]></description>\n";
  if (cfg && cfg->time)
    s += timestamp(g);
  s += "  <name>" + xml_escape(entry_name) + "</name>\n";
  // A record without its centre is looked at from the middle of its corners.
  double lat = g->center_latitude, lon = g->center_longitude;
  // One missing coordinate replaces both, so that latitude and longitude come from the same
  // source.
  if (!std::isfinite(lat) || !std::isfinite(lon)) {
    lat = (c.lat_sn + c.lat_sf + c.lat_en + c.lat_ef) / 4.0;
    lon = (c.lon_sn + c.lon_sf + c.lon_en + c.lon_ef) / 4.0;
  }
  s += "  <LookAt>\n";
  s += "    <longitude>" + fixed(lon, 10) + "</longitude>\n";
  s += "    <latitude>" + fixed(lat, 10) + "</latitude>\n";
  s += "    <range>" + std::to_string(cfg ? cfg->range : kDefaultRange) + "</range>\n";
  s += "  </LookAt>\n";
  s += "  <visibility>1</visibility>\n";
  s += "  <open>1</open>\n";
  // Has to come before geometry(), which reads the two settings that this call may replace.
  if (cfg)
    validate(cfg);
  s += style_block(cfg);
  s += geometry(meta, c, overlay != nullptr, cfg);
  s += "</Placemark>\n";
  // The overlay follows the closed placemark as its sibling in the Document, not as a part of it.
  if (overlay)
    s += ground_overlay(entry_name, overlay, cfg);
  put(kml_file, s);
}

} // namespace

// Opens the kml and Document elements that kml_footer() closes; the entries belong between the two
// calls.
void kml_header(FILE *kml_file) {
  put(kml_file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
                "<Document>\n");
}

void kml_footer(FILE *kml_file) {
  put(kml_file, "</Document>\n</kml>\n");
}

void write_kml_style_keys_ext(FILE *kml_file, const vector_convert_config *cfg) {
  put(kml_file, style_block(cfg));
}

void write_kml_style_keys(FILE *kml_file) {
  write_kml_style_keys_ext(kml_file, nullptr);
}

// Returns a string constant, which the caller must not free.
const char *altitude_mode(void) {
  return "clampToGround";
}

void kml_entry(FILE *kml_file, const meta_parameters *meta, const char *name) {
  kml_entry_impl(kml_file, meta, name, nullptr, nullptr);
}

void kml_entry_with_overlay(FILE *kml_file, const meta_parameters *meta, const char *name,
                            const char *overlay_file) {
  kml_entry_impl(kml_file, meta, name, overlay_file, nullptr);
}

void kml_entry_ext(FILE *kml_file, const meta_parameters *meta, const char *name,
                   vector_convert_config *cfg) {
  // A name of five characters or fewer counts as no overlay: "a.png" is ignored, "ab.png" is used.
  const char *overlay = cfg && std::strlen(cfg->overlay) > 5 ? cfg->overlay : nullptr;
  kml_entry_impl(kml_file, meta, name, overlay, cfg);
}

// Cuts blanks and line ends from the end of the text in place; a null pointer is accepted. The
// first character stays even when it is a blank, so " \n" becomes " ". The cast is needed because
// isspace() is undefined for negative char values.
void strip_end_whitesp_inplace(char *text) {
  if (!text)
    return;
  std::size_t n = std::strlen(text);
  while (n > 1 && std::isspace(static_cast<unsigned char>(text[n - 1])))
    text[--n] = '\0';
}
