// Shared pieces of the ENVI, PolSARpro, netCDF and HDF5 writers.

#include "export_formats_internal.h"

#include "band_names.h"
#include "date_time.h"
#include "libqor_proj.h"
#include "qor.h"

#include <proj.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

// PROJ definition texts of the projection library.
const char *utm_projection_description(project_parameters_t *pps, datum_type_t datum);
const char *ps_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *lamaz_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *lamcc_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *albers_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *pseudo_projection_desc(datum_type_t datum);
const char *mer_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *eqr_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *eqc_projection_desc(project_parameters_t *pps, datum_type_t datum);
const char *sin_projection_desc(project_parameters_t *pps, datum_type_t datum);

namespace export_detail {

// Infinities and NaN are spelled out here, so to_chars sees finite values only. The largest double
// has 309 digits before the point; with a sign and the point, the 400 characters leave room for 89
// decimals.
std::string fixed_text(double value, int precision) {
  if (!std::isfinite(value))
    return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  // to_chars writes no terminating zero, so the text's length comes from the end pointer it
  // returns.
  return std::string(buf, r.ptr);
}

// Without a format argument to_chars picks the shorter of fixed and scientific notation: 0.1 gives
// "0.1" and 1e300 gives "1e+300". No double needs more than 24 characters that way, so the buffer
// suffices.
std::string number_text(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// An empty directory gives the bare name, relative to the working directory; adding the separator
// would turn it into a path from the root. A trailing backslash counts as a separator as well.
std::string join_path(const std::string &dir, const std::string &name) {
  if (dir.empty())
    return name;
  if (dir.back() == '/' || dir.back() == '\\')
    return dir + name;
  return dir + "/" + name;
}

// The result has exactly band_count entries even when extract_band_names returns null, which
// export_bands relies on when it indexes the list by band position.
std::vector<std::string> product_bands(const meta_parameters *meta) {
  const meta_general *g = meta->general;
  std::vector<std::string> out;
  char **names = extract_band_names(g->bands, g->band_count);
  for (int i = 0; i < g->band_count; ++i)
    out.push_back(names && names[i] ? names[i] : "???");
  // The names were copied into strings above, so both the single texts and the array that holds
  // them can be released here.
  if (names)
    for (int i = 0; i < g->band_count; ++i)
      FREE(names[i]);
  FREE(names);
  return out;
}

// Gives each band under the product's own spelling, not the caller's. The checks rely on
// qorPrintError ending the process: the code after them indexes the band list without testing
// again.
std::vector<ExportBand> export_bands(const meta_parameters *meta, char **band_names) {
  const meta_general *g = meta->general;
  // The range test needs the complex data types to stay contiguous in their enumeration, from
  // COMPLEX_BYTE to COMPLEX_REAL64.
  if (g->data_type >= COMPLEX_BYTE && g->data_type <= COMPLEX_REAL64)
    qorPrintError("Complex products cannot be exported to this format; convert them to "
                  "amplitude and phase first.\n");
  if (g->band_count < 1 || g->line_count < 1 || g->sample_count < 1)
    qorPrintError("The product has no image (%d bands of %d lines and %d samples).\n",
                  g->band_count, g->line_count, g->sample_count);
  const std::vector<std::string> own = product_bands(meta);
  std::vector<ExportBand> out;
  if (!band_names) {
    for (int i = 0; i < g->band_count; ++i)
      out.push_back({own[static_cast<std::size_t>(i)], i});
    return out;
  }
  // The count is tested before the entry is read, so a list of exactly 50 names needs no
  // terminating null.
  for (int i = 0; i < 50 && band_names[i]; ++i) {
    const char *name = band_names[i];
    // An exact match with the product's names goes first. The loop runs to the end, so of several
    // bands with the same name the last one is taken.
    int index = -1;
    for (int k = 0; k < g->band_count; ++k)
      if (own[static_cast<std::size_t>(k)] == name)
        index = k;
    // Names that match no band literally are left to get_band_number, which works on the record's
    // own band text.
    if (index < 0)
      index = g->band_count == 1 && std::strcmp(name, own[0].c_str()) == 0
                  ? 0
                  : get_band_number(g->bands, g->band_count, name);
    // The upper bound matters too, because the index is used on the band list a few lines below.
    if (index < 0 || index >= g->band_count)
      qorPrintError("The product has no band '%s' (its bands: %s).\n", name, g->bands);
    // Positions are compared instead of texts, so two different spellings that resolve to the same
    // band also count as a repetition.
    for (const auto &b : out)
      if (b.index == index)
        qorPrintError("Band '%s' is named twice in the band list.\n", name);
    out.push_back({own[static_cast<std::size_t>(index)], index});
  }
  // Reached with a list whose first entry is null. A null list pointer, in contrast, means all
  // bands and has returned above.
  if (out.empty())
    qorPrintError("The band list names no band.\n");
  return out;
}

bool has_map_grid(const meta_parameters *meta) {
  return meta->projection && meta->projection->type != SCANSAR_PROJECTION;
}

namespace {
// A text field that holds a value: neither empty nor the unset marker.
bool is_set(const char *text) {
  // The order of the tests matters: a null pointer has to be ruled out before the first character
  // is read.
  return text && text[0] && meta_is_valid_string(text);
}
} // namespace

std::string title_text(const meta_parameters *meta) {
  // "ERS-2 SAR STD image": the satellite, the sensor and the mode that the
  // record knows; an unset one is left out, and so is a sensor that only
  // repeats the satellite (a GeoTIFF import names both "GEOTIFF"). Without
  // any of them the product's file name stands for them.
  const meta_general *g = meta->general;
  std::string title;
  // Each part brings its own trailing blank, so "image" can be appended directly, and skipped
  // parts leave no double blanks.
  auto add = [&](const char *part) {
    if (is_set(part))
      title += std::string(part) + " ";
  };
  add(g->sensor);
  if (!is_set(g->sensor) || std::strcmp(g->sensor, g->sensor_name) != 0)
    add(g->sensor_name);
  add(g->mode);
  // The file name is a last resort. If it is unset as well, the title is just "image".
  if (title.empty())
    add(g->basename);
  return title + "image";
}

std::string source_text(const meta_parameters *meta) {
  return meta->general->image_data_type == AMPLITUDE_IMAGE ? "SAR backcatter image"
                                                           : title_text(meta);
}

std::string comment_text(const meta_parameters *meta) {
  const meta_general *g = meta->general;
  char date[300] = {};
  // parse_date is given a local copy, cut to 299 characters, rather than the const record's own
  // field.
  std::snprintf(date, sizeof date, "%s", g->acquisition_date);
  // Zeroed first, so that the year printed below is 0, not an indeterminate value, if parse_date
  // does not fill it in.
  calendar_date ymd{};
  clock_time hms{};
  parse_date(date, &ymd, &hms);
  if (strcmp_case(g->sensor, "RSAT-1") == 0)
    return strfmt("Copyright Canadian Space Agency, %d", ymd.year);
  // Just the first three letters are compared, so ERS-1 and ERS-2 both match; the other satellites
  // are compared by their whole name.
  if (strncmp_case(g->sensor, "ERS", 3) == 0)
    return strfmt("Copyright European Space Agency, %d", ymd.year);
  if (strcmp_case(g->sensor, "JERS-1") == 0 || strcmp_case(g->sensor, "ALOS") == 0)
    return strfmt("Copyright Japan Aerospace Exploration Agency , %d", ymd.year);
  return is_set(g->basename) ? g->basename : "";
}

std::string references_text() {
  // The address is the installation's setting "documentation address" in
  // the share directory's settings file.
  std::string address = "https://quorvane.quellhaven.example/documentation";
  // If the file cannot be opened, the first getline fails and the built-in address stays.
  std::ifstream in(join_path(get_qor_share_dir(), "quorvane_settings.cfg"));
  std::string line;
  const std::string key = "documentation address";
  while (std::getline(in, line)) {
    // getline removes the line feed only; a file with Windows line ends would otherwise leave a
    // carriage return on the line.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // The key has to start in the first column. There is no break after a match, so the last
    // usable line wins.
    if (line.compare(0, key.size(), key) != 0)
      continue;
    const auto eq = line.find('=', key.size());
    if (eq == std::string::npos)
      continue;
    // Blanks around the value are cut: "documentation address =  abc " gives "abc". With nothing
    // after the equals sign the address found so far is kept.
    std::size_t b = line.find_first_not_of(" \t", eq + 1);
    std::size_t e = line.find_last_not_of(" \t");
    if (b != std::string::npos && e >= b)
      address = line.substr(b, e - b + 1);
  }
  return "Documentation available at: " + address;
}

// Day and month names come from fixed tables, which keeps them English whatever the locale. tm
// counts months from 0 and years from 1900, hence the added 1900; a day below 10 is padded with a
// blank.
std::string utc_time_text() {
  static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  return strfmt("%s %s %2d %02d:%02d:%02d %d", days[t.tm_wday % 7], months[t.tm_mon % 12],
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
}

namespace {
bool db_radiometry(int r) {
  return r == r_SIGMA_DB || r == r_BETA_DB || r == r_GAMMA_DB;
}
bool power_radiometry(int r) {
  return r == r_SIGMA || r == r_BETA || r == r_GAMMA;
}
} // namespace

// Pieces are joined with leading blanks. Sensor "ERS-2" with a dB radiometry gives "ERS-2 radar
// backscatter in dB", and without a sensor the first blank is erased.
std::string band_long_name(const meta_parameters *meta) {
  const meta_general *g = meta->general;
  std::string s = is_set(g->sensor) ? g->sensor : "";
  // This depends on the order of the image type enumeration: the types up to and including
  // BETA_IMAGE are described as backscatter.
  if (g->image_data_type <= BETA_IMAGE)
    s += " radar backscatter";
  if (db_radiometry(g->radiometry))
    s += " in dB";
  // An unset sensor leaves no blank in front; nothing at all names the
  // product's file.
  if (!s.empty() && s[0] == ' ')
    s.erase(0, 1);
  if (s.empty() && is_set(g->basename))
    s = g->basename;
  return s;
}

// A radiometry that is neither power nor dB, such as amplitude, keeps the base text without a
// suffix.
std::string band_units_description(const meta_parameters *meta) {
  std::string s = "unitless normalized radar cross-section";
  if (power_radiometry(meta->general->radiometry))
    s += " stored as powerscale";
  else if (db_radiometry(meta->general->radiometry))
    s += " stored as dB=10*log10(*)";
  return s;
}

std::optional<float> band_fill_value(const meta_parameters *meta) {
  const float nd = meta->general->no_data;
  // This test has to come before the isnan test. It picks out the NaN that really is the no-data
  // value; a NaN that gets past it means that the product has none, so no fill value is given.
  if (meta_no_data_is_nan(nd))
    return std::numeric_limits<float>::quiet_NaN();
  if (std::isnan(nd))
    return std::nullopt;
  return nd;
}

double acquisition_seconds(const meta_parameters *meta) {
  char date[300] = {};
  std::snprintf(date, sizeof date, "%s", meta->general->acquisition_date);
  return seconds_from_str(date);
}

} // namespace export_detail

// Both texts stay empty without a projection block, or when the projection type or its datum has
// no definition below. Callers have to expect a PROJ text with an empty ESRI text too, since the
// second depends on PROJ accepting the first.
ProjectionTexts projection_texts(const meta_parameters *meta) {
  ProjectionTexts out;
  const meta_projection *p = meta->projection;
  if (!p)
    return out;
  // A copy, because the UTM case changes the false northing and the record is const.
  project_parameters_t pp = p->param;
  const char *def = nullptr;
  switch (p->type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    // The hemisphere letter decides the hemisphere, whatever the false
    // northing says.
    pp.utm.false_northing = p->hem == 'S' ? 10000000.0 : 0.0;
    def = utm_projection_description(&pp, p->datum);
    break;
  case POLAR_STEREOGRAPHIC:
    def = ps_projection_desc(&pp, p->datum);
    break;
  case ALBERS_EQUAL_AREA:
    def = albers_projection_desc(&pp, p->datum);
    break;
  case LAMBERT_CONFORMAL_CONIC:
    def = lamcc_projection_desc(&pp, p->datum);
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    def = lamaz_projection_desc(&pp, p->datum);
    break;
  case LAT_LONG_PSEUDO_PROJECTION:
    // On the Hughes datum no definition is set, so both texts stay empty.
    if (p->datum != HUGHES_DATUM)
      def = pseudo_projection_desc(p->datum);
    break;
  // The projection library transforms these on the datums below only.
  case MERCATOR:
    if (p->datum == WGS84_DATUM || p->datum == ITRF97_DATUM)
      def = mer_projection_desc(&pp, p->datum);
    break;
  case EQUI_RECTANGULAR:
    if (p->datum == WGS84_DATUM || p->datum == ITRF97_DATUM)
      def = eqr_projection_desc(&pp, p->datum);
    break;
  case EQUIDISTANT:
    if (p->datum == WGS84_DATUM)
      def = eqc_projection_desc(&pp, p->datum);
    break;
  case SINUSOIDAL:
    def = sin_projection_desc(&pp, p->datum);
    break;
  default:
    break;
  }
  if (!def || !*def)
    return out;
  std::string proj4 = def;
  // Trailing blanks are dropped, since this text is handed out as it is and also gets a suffix
  // below.
  while (!proj4.empty() && proj4.back() == ' ')
    proj4.pop_back();
  PJ_CONTEXT *ctx = proj_context_create();
  // PROJ reads a bare "+proj=..." text as a coordinate operation. The "+type=crs" suffix makes it
  // a coordinate reference system, which is what the ESRI text has to describe.
  PJ *crs = proj_create(ctx, (proj4 + " +type=crs").c_str());
  if (crs) {
    // The returned text belongs to the crs object, so it is copied into the result before
    // proj_destroy.
    const char *wkt = proj_as_wkt(ctx, crs, PJ_WKT1_ESRI, nullptr);
    if (wkt)
      out.esri_wkt = wkt;
    proj_destroy(crs);
  }
  proj_context_destroy(ctx);
  // Stored without the "+type=crs" suffix, and also when PROJ could not build an object from it.
  out.proj4 = proj4;
  return out;
}
