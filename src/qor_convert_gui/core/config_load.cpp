// The settings that a workflow configuration gives back when the workbench
// loads it.
#include "workbench_core.h"

#include "libqor_proj.h"
#include "qor.h"
#include "qor_convert.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace {

// A null text becomes an empty string, so optional configuration fields can be passed in without a
// check; an empty result then matches no table row and takes the fallback.
std::string upper(const char *text) {
  std::string s = text ? text : "";
  for (char &c : s)
    c = static_cast<char>(g_ascii_toupper(c));
  return s;
}

// A text shorter than the word compares unequal, so "SIG" does not begin with "SIGMA", while
// "SIGMA_DB" does.
bool begins(const std::string &text, const char *word) {
  return text.compare(0, std::strlen(word), word) == 0;
}

// One row of a lookup table: an upper-case prefix and the setting value it stands for.
struct Word {
  const char *word;
  int value;
};

// Rows are tried in order and match as prefixes, so a word that is the start of a longer one hides
// it if it comes first. The text must already be in upper case; the fallback covers empty and
// unknown words.
template <std::size_t N> int first_match(const std::string &text, const Word (&table)[N], int otherwise) {
  for (const Word &w : table)
    if (begins(text, w.word))
      return w.value;
  return otherwise;
}

// The size is that of the whole destination buffer: a longer text is cut to size - 1 characters
// and is still terminated.
void copy_text(char *dest, std::size_t size, const std::string &src) {
  g_strlcpy(dest, src.c_str(), size);
}

std::string trim(const std::string &s) {
  std::size_t a = 0, b = s.size();
  while (a < b && g_ascii_isspace(s[a]))
    ++a;
  while (b > a && g_ascii_isspace(s[b - 1]))
    --b;
  return s.substr(a, b - a);
}

// "# external selected = 3" and "# external params = ..." of a saved file.
void read_external_comments(const char *file, LoadedSettings *out) {
  // A file that cannot be opened makes the first read fail, so the settings simply stay as they
  // were.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // Matches the key at the start of the line without regard to case, then skips blanks and
    // equals signs: "# external selected = 3" gives "3". No value means that the line is a
    // different one, while an empty string means the key stood alone.
    auto rest_after = [&](const char *key) -> std::optional<std::string> {
      if (g_ascii_strncasecmp(line.c_str(), key, std::strlen(key)) != 0)
        return std::nullopt;
      std::string rest = line.substr(std::strlen(key));
      std::size_t i = 0;
      while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '='))
        ++i;
      return rest.substr(i);
    };
    if (auto v = rest_after("# external selected")) {
      // Text that is not a number gives 0.
      out->settings.external_selected = std::atoi(v->c_str());
    } else if (auto p = rest_after("# external params")) {
      out->external_params = split_quoted_fields(*p);
      out->have_external_params = true;
      // Reading ends at the parameters, so a selection line counts only when it stands before
      // them.
      break;
    }
  }
}

void read_projection(const convert_config &cfg, LoadedSettings *out) {
  Settings &s = out->settings;
  const char *file = cfg.geocoding->projection;
  // Geographic geocoding is written as a word, not as a file.
  const bool geographic = file && (g_ascii_strcasecmp(file, "geographic") == 0 ||
                                   g_ascii_strcasecmp(file, "latlon") == 0);
  // On this early return and the next one, the projection stays at the UTM preset of the caller,
  // which still goes on to load height, pixel size and resampling.
  if (!file || (!geographic && !fileExists(file))) {
    out->warnings.push_back(std::string("The projection file ") + (file ? file : "") +
                            " does not exist.\nNot populating geocode settings.\n");
    return;
  }
  project_parameters_t pps;
  // Parameters that the reader does not set are then 0 rather than stack contents.
  std::memset(&pps, 0, sizeof pps);
  projection_type_t type = UNIVERSAL_TRANSVERSE_MERCATOR;
  datum_type_t datum = WGS84_DATUM;
  spheroid_type_t spheroid = WGS84_SPHEROID;
  char *err = nullptr;
  if (!parse_proj_args_file(file, &pps, &type, &datum, &spheroid, &err)) {
    // The message is copied into the warning before it is released; the fixed text stands in when
    // the reader gave none.
    out->warnings.push_back(std::string(err ? err : "Cannot read the projection file.") + "\n");
    FREE(err);
    return;
  }
  // The projections share four angle settings, and their meaning depends on the projection: polar
  // stereographic keeps its standard latitude in lat0, while Mercator keeps its standard parallel
  // in plat1. A new case must follow the meaning its widgets expect.
  switch (type) {
  case UNIVERSAL_TRANSVERSE_MERCATOR:
    s.projection = PROJ_UTM;
    s.zone = pps.utm.zone;
    break;
  case POLAR_STEREOGRAPHIC:
    s.projection = PROJ_PS;
    s.lat0 = pps.ps.slat;
    s.lon0 = pps.ps.slon;
    break;
  case ALBERS_EQUAL_AREA:
    s.projection = PROJ_ALBERS;
    s.plat1 = pps.albers.std_parallel1;
    s.plat2 = pps.albers.std_parallel2;
    s.lat0 = pps.albers.orig_latitude;
    s.lon0 = pps.albers.center_meridian;
    break;
  case LAMBERT_CONFORMAL_CONIC:
    s.projection = PROJ_LAMCC;
    s.plat1 = pps.lamcc.plat1;
    s.plat2 = pps.lamcc.plat2;
    s.lat0 = pps.lamcc.lat0;
    s.lon0 = pps.lamcc.lon0;
    break;
  case LAMBERT_AZIMUTHAL_EQUAL_AREA:
    s.projection = PROJ_LAMAZ;
    s.lat0 = pps.lamaz.center_lat;
    s.lon0 = pps.lamaz.center_lon;
    break;
  case MERCATOR:
    s.projection = PROJ_MER;
    s.lat0 = pps.mer.orig_latitude;
    s.lon0 = pps.mer.central_meridian;
    s.plat1 = pps.mer.standard_parallel;
    break;
  case EQUI_RECTANGULAR:
    s.projection = PROJ_EQR;
    s.lat0 = pps.eqr.orig_latitude;
    s.lon0 = pps.eqr.central_meridian;
    break;
  case LAT_LONG_PSEUDO_PROJECTION:
    s.projection = PROJ_GEO;
    break;
  // A type without a case keeps the projection that the caller set beforehand.
  default:
    break;
  }
  // Unset angles of the reader (NaN) stay 0 on the widgets.
  for (double *v : {&s.lat0, &s.lon0, &s.plat1, &s.plat2})
    if (std::isnan(*v))
      *v = 0;
  static const struct {
    datum_type_t from;
    int to;
  } kDatums[] = {{WGS84_DATUM, DATUM_WGS84}, {NAD27_DATUM, DATUM_NAD27},
                 {NAD83_DATUM, DATUM_NAD83}, {HUGHES_DATUM, DATUM_HUGHES},
                 {ITRF97_DATUM, DATUM_ITRF97}, {ED50_DATUM, DATUM_ED50},
                 {SAD69_DATUM, DATUM_SAD69}};
  // A datum without a row in the table falls back to WGS84, unlike the spheroid below, which
  // becomes unknown.
  s.datum = DATUM_WGS84;
  for (const auto &d : kDatums)
    if (d.from == datum)
      s.datum = d.to;
  static const struct {
    spheroid_type_t from;
    int to;
  } kSpheroids[] = {{WGS84_SPHEROID, SPHEROID_WGS84},
                    {HUGHES_SPHEROID, SPHEROID_HUGHES},
                    {GRS1967_SPHEROID, SPHEROID_GRS1967},
                    {GRS1980_SPHEROID, SPHEROID_GRS1980},
                    {INTERNATIONAL1924_SPHEROID, SPHEROID_INTERNATIONAL1924}};
  s.spheroid = SPHEROID_UNKNOWN;
  for (const auto &sp : kSpheroids)
    if (sp.from == spheroid)
      s.spheroid = sp.to;
}

} // namespace

// Rebuilds the settings from the parsed configuration. The general, airsar, import, export_ and
// terrain_correct blocks are read unconditionally and must exist; external, polarimetry, geocoding
// and calibrate are touched only when their switch in the general block is on. A null config_file
// skips just the plug-in comments. Warnings are appended and external_params is replaced only when
// found, so pass a fresh result object.
void settings_from_config(const convert_config &cfg, const char *config_file, LoadedSettings *out) {
  Settings &s = out->settings;
  // Starts from defaults, so the sections that are switched off below do not keep values of an
  // earlier load.
  s = Settings{};
  const s_general &g = *cfg.general;

  s.airsar_c_vv = cfg.airsar->c_vv;
  s.airsar_l_vv = cfg.airsar->l_vv;
  s.airsar_c_pol = cfg.airsar->c_pol;
  s.airsar_l_pol = cfg.airsar->l_pol;
  s.airsar_p_pol = cfg.airsar->p_pol;

  static const Word kRadiometry[] = {{"AMPLITUDE_IMAGE", INPUT_TYPE_AMP},
                                     {"POWER_IMAGE", INPUT_TYPE_POWER},
                                     {"SIGMA_IMAGE", INPUT_TYPE_SIGMA},
                                     {"GAMMA_IMAGE", INPUT_TYPE_GAMMA},
                                     {"BETA_IMAGE", INPUT_TYPE_BETA}};
  // This type and output_db are provisional: the calibration section near the end replaces both
  // when it recognises its radiometry.
  s.data_type = first_match(upper(cfg.import->radiometry), kRadiometry, INPUT_TYPE_AMP);
  s.process_to_level1 = g.sar_processing;
  s.output_db = cfg.import->output_db;
  s.apply_ers2_gain_fix = cfg.import->ers2_gain_fix;
  s.latitude_checked = 0;
  s.latitude_low = s.latitude_hi = -99.0;

  s.external_is_checked = g.external;
  if (g.external) {
    copy_text(s.cmd, sizeof s.cmd, cfg.external->cmd ? cfg.external->cmd : "");
    if (config_file)
      read_external_comments(config_file, out);
  }

  // The threshold stays at -1 unless the Faraday correction is on.
  s.faraday_fix_threshold = -1.0;
  if (g.polarimetry) {
    const s_polarimetry &p = *cfg.polarimetry;
    // The order of this array defines the setting: the stored number is the position plus one.
    // With only cloude_pottier set, k is 2 and the setting becomes 3. Reordering the flags would
    // load a different decomposition.
    const int flags[] = {p.pauli, p.sinclair, p.cloude_pottier, p.cloude_pottier_ext,
                         p.cloude_pottier_nc, p.freeman_durden};
    for (int k = 0; k < 6; ++k)
      if (flags[k]) {
        s.polarimetric_decomp_setting = k + 1;
        // The first flag set wins if the configuration has several.
        break;
      }
    if (p.faraday_fix != FARADAY_FIX_OFF) {
      s.do_faraday_fix = 1;
      s.faraday_fix_global_avg = p.faraday_fix == FARADAY_FIX_MEAN ? 1 : 0;
      s.faraday_fix_threshold = p.faraday_fix_threshold;
    }
  }

  s.export_is_checked = g.export_;
  const s_export &e = *cfg.export_;
  static const Word kFormats[] = {{"TIFF", OUTPUT_FORMAT_TIFF},   {"GEOTIFF", OUTPUT_FORMAT_GEOTIFF},
                                  {"JPEG", OUTPUT_FORMAT_JPEG},   {"PGM", OUTPUT_FORMAT_PGM},
                                  {"PNG", OUTPUT_FORMAT_PNG},     {"POLSARPRO", OUTPUT_FORMAT_POLSARPRO}};
  s.output_format = first_match(upper(e.format), kFormats, OUTPUT_FORMAT_JPEG);
  // "none" is what saving writes for float output: it must load back as such.
  s.output_bytes = e.byte && *e.byte && upper(e.byte) != "NONE" ? 1 : 0;
  static const Word kScaling[] = {{"TRUNCATE", SCALING_METHOD_TRUNCATE},
                                  {"MINMAX", SCALING_METHOD_MINMAX},
                                  {"SIGMA", SCALING_METHOD_SIGMA},
                                  {"HISTOGRAM_EQUALIZE", SCALING_METHOD_HISTOGRAM_EQUALIZE}};
  // The same field carries both the byte switch and the scaling method. "NONE" or an empty value
  // matches no row, so the method becomes sigma even though byte output is off.
  s.scaling_method = first_match(upper(e.byte), kScaling, SCALING_METHOD_SIGMA);
  s.truecolor_is_checked = e.truecolor;
  s.falsecolor_is_checked = e.falsecolor;
  const bool colour = e.truecolor || e.falsecolor;
  // True or false colour takes precedence: the band names are still loaded, but the user-defined
  // choice is marked only when neither is on.
  if (e.rgb && *e.rgb) {
    s.user_defined_is_checked = colour ? 0 : 1;
    s.export_bands = 1;
    const std::string rgb = e.rgb;
    std::vector<std::string> parts;
    std::size_t at = 0;
    // Yields exactly three parts, so the indexing below is valid for any text. "HH,HV" gives "HH",
    // "HV" and "": after the second part the position equals the length, where substr still
    // returns an empty string. The third part takes all that remains, further commas included.
    for (int k = 0; k < 3; ++k) {
      const std::size_t comma = k < 2 ? rgb.find(',', at) : std::string::npos;
      parts.push_back(rgb.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      at = comma == std::string::npos ? rgb.size() : comma + 1;
    }
    // With a size of 10, at most 9 characters of a band name are kept.
    copy_text(s.red, 10, parts[0]);
    copy_text(s.green, 10, parts[1]);
    copy_text(s.blue, 10, parts[2]);
  } else {
    s.user_defined_is_checked = 0;
    s.export_bands = colour ? 1 : 0;
  }

  if (g.geocoding) {
    s.geocode_is_checked = 1;
    // Must be set before the projection is read, since that call can return early or meet a type
    // it does not map.
    s.projection = PROJ_UTM;
    read_projection(cfg, out);
    const s_geocoding &gc = *cfg.geocoding;
    // Both -99 and 0 count as no height given, although the number itself is copied either way.
    s.specified_height = gc.height != -99 && gc.height != 0;
    s.height = gc.height;
    s.specified_pixel_size = gc.pixel > 0;
    s.pixel_size = gc.pixel;
    s.geocode_force = gc.force;
    static const Word kResampling[] = {{"NEAREST_NEIGHBOR", 0}, {"BILINEAR", 1}, {"BICUBIC", 2}};
    s.resample_method = first_match(upper(gc.resampling), kResampling, 1);
  }

  const s_terrain_correct &tc = *cfg.terrain_correct;
  // Without a DEM the whole section is ignored, even when terrain correction is switched on.
  if (g.terrain_correct && tc.dem && *tc.dem) {
    s.geoloc_refine_is_checked = tc.geoloc_refine_only ? 1 : 0;
    // Refinement only and full terrain correction exclude each other, so exactly one of the two is
    // marked here.
    s.terrcorr_is_checked = !s.geoloc_refine_is_checked;
    copy_text(s.dem_file, sizeof s.dem_file, tc.dem);
    s.specified_tc_pixel_size = tc.pixel != -99;
    s.tc_pixel_size = tc.pixel;
    s.no_matching = tc.no_matching;
    // The offsets are taken over only when matching is off; otherwise they keep their defaults.
    if (s.no_matching) {
      s.offset_x = tc.range_offset;
      s.offset_y = tc.azimuth_offset;
    }
    s.interp = tc.interp;
    s.auto_water_mask_is_checked = tc.auto_mask_water;
    s.mask_file_is_checked = tc.mask && *tc.mask ? 1 : 0;
    copy_text(s.mask_file, sizeof s.mask_file, tc.mask ? tc.mask : "");
    s.generate_layover_mask = tc.save_terrcorr_layover_mask;
    s.generate_dem = tc.save_terrcorr_dem;
    s.do_radiometric = tc.do_radiometric;
    // Incidence angles are kept only together with the radiometric correction.
    s.save_incid_angles = tc.do_radiometric ? tc.save_incid_angles : 0;
    s.interp_dem_holes = tc.smooth_dem_holes;
    s.geoid_correct = tc.geoid_correct;
  }

  s.do_calibrate = g.calibration;
  if (s.do_calibrate) {
    const std::string r = upper(cfg.calibrate->radiometry);
    // The decibel words have to be tried before the plain ones, because "SIGMA_DB" also begins
    // with "SIGMA" and would otherwise load with output_db at 0.
    static const Word kDb[] = {{"SIGMA_DB", INPUT_TYPE_SIGMA}, {"GAMMA_DB", INPUT_TYPE_GAMMA}};
    static const Word kPlain[] = {
        {"SIGMA", INPUT_TYPE_SIGMA}, {"GAMMA", INPUT_TYPE_GAMMA}, {"BETA", INPUT_TYPE_BETA}};
    // Here -1 means no match, which relies on the input type values not being negative.
    const int db = r == "BETA_DB" ? INPUT_TYPE_BETA : first_match(r, kDb, -1);
    // "GAMMA_DB" sets the gamma type with output_db 1, "GAMMA" the same type with 0. An unknown
    // word leaves the import values alone.
    if (db >= 0) {
      s.data_type = db;
      s.output_db = 1;
    } else if (const int plain = first_match(r, kPlain, -1); plain >= 0) {
      s.data_type = plain;
      s.output_db = 0;
    }
  }
  // Shifts the level down by one and holds it within 0 to 2: 0 and 1 both give 0, 3 gives 2, and 5
  // gives 2 as well.
  s.keep_files = std::clamp(g.intermediates - 1, 0, 2);
  s.apply_metadata_fix = 1;

  out->input_file = g.in_name ? trim(g.in_name) : "";
  out->output_file = g.out_name ? trim(g.out_name) : "";
}
