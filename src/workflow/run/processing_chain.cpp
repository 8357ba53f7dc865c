// The processing chain on one imported product: every enabled step in its
// fixed order, each reading the previous step's product and writing its own
// (in the run's temporary directory, or under the output name when no later
// step follows), ending with the export.

#include "qor_convert.h"

#include "config_internal.h"
#include "output_stage.h"
#include "polarimetry_step.h"
#include "qor.h"
#include "run_internal.h"
#include "trim.h"

#include "c2p.h"
#include "faraday.h"
#include "qor_calibrate.h"

#include "libqor_proj.h"
#include "qor_geocode.h"
#include "range_geometry.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using qor_config::equals_case;
using qor_config::starts_with_case;
using qor_run::take;
using qor_run::upper;

namespace {

// Replaces every occurrence from left to right and resumes the search behind the inserted value,
// so a value that itself contains the pattern is not expanded again and the loop ends. With value
// "/t/a", "{Input}.img" becomes "/t/a.img" and the search goes on at index 4. The pattern must not
// be empty: an empty one matches at each position and the loop would not finish.
void replace_all(std::string &text, const std::string &pattern, const std::string &value) {
  for (std::size_t at = text.find(pattern); at != std::string::npos;
       at = text.find(pattern, at + value.size()))
    text.replace(at, pattern.size(), value);
}

// Copies the command's log into the run's log line by line. A log that cannot be opened is only
// noted, since the command's exit status and product files decide whether the step succeeded.
void copy_external_log(const std::string &log_name) {
  FILE *fp = fopen_regular(log_name.c_str(), "r");
  if (!fp) {
    qorPrintToLogOnly("Could not open log file: %s\n", std::strerror(errno));
    return;
  }
  qorPrintToLogOnly("\nAttempting to import external log file.\nFile: %s\n"
                    "---- Begin external log\n",
                    log_name.c_str());
  std::string line;
  bool had_end = false;
  // had_end tells whether the line read was closed by a line end, so a last line without one is
  // copied without adding one.
  while (qor_read_line(fp, line, &had_end))
    qorPrintToLogOnly("%s%s", line.c_str(), had_end ? "\n" : "");
  std::fclose(fp);
  qorPrintToLogOnly("---- End external log\n\n");
}

// Runs the configured command on the base names `in` and `out` and returns `out` once both the
// .img and the .meta file exist. The command must fill in the output name through {Output}; {Log}
// is optional and stands for the output name with the extension .log.
std::string run_external(const convert_config *cfg, const std::string &in, const std::string &out) {
  const std::string command = cfg->external->cmd;
  const bool with_log = command.find("{Log}") != std::string::npos;
  const std::string log_name = take(appendExt(out.c_str(), ".log"));
  // The command is split into words before the placeholders are filled in. A path with spaces
  // therefore stays one argument; filling in first would break it apart.
  std::vector<std::string> words = qor_split_words(command);
  for (std::string &w : words) {
    replace_all(w, "{Input}", in);
    replace_all(w, "{Output}", out);
    if (with_log)
      replace_all(w, "{Log}", log_name);
  }
  // The joined text serves the messages only. It carries no quoting, so the argument borders of
  // the words are not visible in it.
  std::string shown;
  for (const std::string &w : words)
    shown += (shown.empty() ? "" : " ") + w;
  qorPrintStatus("Running external command:\n  %s\n", shown.c_str());
  if (words.empty())
    qorPrintError("The external command is empty.\n");
  // A negative status means that the command never started, while a positive one is its own
  // failure. The two get separate messages.
  const int status = qor_run_argv(words);
  if (status < 0)
    qorPrintError("The external command could not be started:\n  %s\n", shown.c_str());
  // The log is imported before the exit status is judged, so that the output of a failed command
  // also reaches the run's log.
  if (with_log && fileExists(log_name.c_str()))
    copy_external_log(log_name);
  if (status != 0)
    qorPrintError("The external command:\n  %s\nfailed with exit status %d.\n", shown.c_str(),
                  status);
  const std::string img = out + ".img", meta = out + ".meta";
  const bool has_img = fileExists(img.c_str()), has_meta = fileExists(meta.c_str());
  // An exit status of 0 is not enough: both files must be there. This check names both when
  // neither exists, and the next one names just the one that is absent.
  if (!has_img && !has_meta)
    qorPrintError("The external command:\n  %s\ndid not produce these expected files:\n  %s\n"
                  "  %s\n",
                  shown.c_str(), img.c_str(), meta.c_str());
  if (!has_img || !has_meta)
    qorPrintError("The external command:\n  %s\ndid not produce the expected file:\n  %s\n",
                  shown.c_str(), has_img ? meta.c_str() : img.c_str());
  return out;
}

// "<prefix><output><suffix>": the prefix goes in front of the file part, the
// suffix before the extension, so that an output in another directory keeps it.
std::string decorated_output(const s_general *g) {
  const std::string dir = take(get_dirname(g->out_name));
  const std::string file = take(get_filename(g->out_name));
  // The three parts are joined without a separator, so `dir` has to bring its own trailing one.
  // With directory "d/", prefix "p_", file "a" and suffix "_s" the result is "d/p_a_s".
  const std::string prefixed = dir + g->prefix + file;
  return g->suffix[0] ? take(appendToBasename(prefixed.c_str(), g->suffix)) : prefixed;
}

// Stops the run when the window is empty or shares no sample with the product. A window that only
// reaches over an edge passes: with 100 samples, start -10 and width 20 ends at 10 and overlaps,
// while start 100, or start -20 with width 20, is refused.
void check_test_window(const convert_config *cfg, const std::string &in) {
  const s_testdata *t = cfg->testdata;
  meta_parameters *meta = meta_read(in.c_str());
  const long lines = meta->general->line_count, samples = meta->general->sample_count;
  meta_free(meta);
  const long x0 = t->sample, y0 = t->line, w = t->width, h = t->height;
  if (w <= 0 || h <= 0 || x0 >= samples || y0 >= lines || x0 + w <= 0 || y0 + h <= 0)
    qorPrintError("The test data window (start line %ld, start sample %ld, %ld x %ld samples)\n"
                  "is empty or lies outside the product (%ld lines x %ld samples).\n",
                  y0, x0, h, w, lines, samples);
}

// Whether the calibration step runs: calibration asked for without
// polarimetry, or a decomposition that works on calibrated values (Pauli
// but on UAVSAR products, which come calibrated). The decomposition flags
// count only when polarimetry is on.
bool calibration_runs(const convert_config *cfg, bool uavsar) {
  const s_general *g = cfg->general;
  const s_polarimetry *p = cfg->polarimetry;
  if (g->calibration && !g->polarimetry)
    return true;
  // With polarimetry on, the calibration flag itself is not consulted. Sinclair or the k-means
  // Wishart options alone therefore do not bring the calibration step in.
  return g->polarimetry && (p->freeman_durden || (p->pauli && !uavsar) || p->cloude_pottier ||
                            p->cloude_pottier_ext || p->cloude_pottier_nc);
}

// Maps the configured keyword to its radiometry code, ignoring case. The whole keyword has to
// match, so "SIGMA" standing before "SIGMA_DB" in the table does no harm. An unknown keyword ends
// in the error, after which no value is returned: the function relies on qorPrintError not coming
// back.
radiometry_t calibration_radiometry(const char *keyword) {
  struct Entry {
    const char *keyword;
    radiometry_t code;
  };
  constexpr Entry kCodes[] = {{"SIGMA", r_SIGMA},       {"BETA", r_BETA},
                              {"GAMMA", r_GAMMA},       {"SIGMA_DB", r_SIGMA_DB},
                              {"BETA_DB", r_BETA_DB},   {"GAMMA_DB", r_GAMMA_DB}};
  for (const Entry &e : kCodes)
    if (equals_case(keyword, e.keyword))
      return e.code;
  qorPrintError("No valid radiometry (%s) given!\n", keyword);
}

// The step that writes the run's output writes under a private name beside
// it; the output replaces an earlier one only once the step is complete.
class FinalOutput {
public:
  // The name a step writing `name` writes to: `name` itself for a product
  // in the temporary directory, else the private name of the output.
  std::string target(const std::string &name, bool final) {
    if (!final)
      return name;
    // The stage has to live until commit(), because it holds both the private name and the final
    // one. One FinalOutput serves the whole chain, so each step must commit before the next asks
    // for a target.
    stage_ = std::make_unique<OutputStage>(name);
    if (!stage_->ok())
      qorPrintError("Cannot write the output %s:\n%s\n", name.c_str(), stage_->error().c_str());
    return stage_->staged();
  }
  // Moves a staged output into place.
  void commit() {
    // Without a stage this does nothing, which lets every step call commit() whether or not it
    // wrote the final output. It must come after the step's status check, or a failed product
    // would replace an earlier one.
    if (stage_ && !stage_->commit())
      qorPrintError("Cannot put the output in place:\n%s\n", stage_->error().c_str());
    stage_.reset();
  }

private:
  std::unique_ptr<OutputStage> stage_;
};

} // namespace

namespace qor_run {

// Picks the fill value for the margins that geocoding creates. A background that is not NaN is
// returned as it stands. An unset (NaN) one becomes 0 only for an export to PNG_GE or PNG_ALPHA,
// and only if no input has a no-data value of its own.
float geocoding_background(const convert_config *cfg, export_format_t format,
                           const std::vector<std::string> &inputs) {
  const float chosen = cfg->geocoding->background;
  if (!cfg->general->export_ || !std::isnan(chosen) ||
      (format != export_format_t::PNG_GE && format != export_format_t::PNG_ALPHA))
    return chosen;
  for (const std::string &in : inputs) {
    meta_parameters *meta = meta_read(in.c_str());
    const float no_data = meta->general->no_data;
    meta_free(meta);
    // A no-data field that is NaN normally means that none is set; meta_no_data_is_nan picks out
    // the NaN that is itself the no-data value. One input with either kind of value is enough to
    // keep the NaN background.
    if (meta_no_data_is_nan(no_data) || !std::isnan(no_data))
      return chosen; // the input's own no-data value marks the margins
  }
  return 0.0f;
}

// Turns the projection setting, a keyword or the name of a projection file, into parameters, type,
// datum and spheroid. `datum` is what the configuration asks for; `used` returns what geocoding
// must work with, and the two can differ when a file names its own datum.
void geocoding_projection(const s_geocoding *geo, datum_type_t datum, project_parameters_t *pps,
                          projection_type_t *type, datum_type_t *used,
                          spheroid_type_t *spheroid) {
  const char *projection = geo->projection;
  const bool keyword = equals_case(projection, "utm") || equals_case(projection, "latlon") ||
                       equals_case(projection, "geographic");
  *used = datum;
  char *err = nullptr;
  if (!parse_proj_args_file(projection, pps, type, used, spheroid, &err)) {
    // The text is copied so that the parser's buffer can be freed before the error ends the run.
    // It is printed through "%s" so that a percent sign in it is not taken as a format.
    const std::string text = err ? err : "";
    FREE(err);
    qorPrintError("%s", text.c_str());
  }
  // For a keyword the configured datum wins over the parser's. With "utm" and NAD27, the parser's
  // WGS84 differs, so the spheroid is reset to unknown and NAD27 is used. For a file the file's
  // datum stays in `used`, and a warning is given if another one was configured. A configured
  // WGS84 gives no warning, as it is also the fallback when no datum was recognised.
  if (keyword) {
    // The keyword's WGS84 ellipsoid goes with its WGS84 datum only.
    if (datum != *used)
      *spheroid = UNKNOWN_SPHEROID;
    *used = datum;
  } else if (datum != WGS84_DATUM && *used != datum) {
    qorPrintWarning("The projection file %s names the datum %s; the datum of [Geocoding]\n"
                    "(%s) is not used. Remove one of the two, or make them agree.\n",
                    projection, datum_toString(*used), datum_toString(datum));
  }
}

} // namespace qor_run

namespace {

// Geocodes `in` into `out` as [Geocoding] says.
int geocode_product(const convert_config *cfg, resample_method_t method, datum_type_t datum,
                    const std::string &in, const std::string &out) {
  const s_geocoding *geo = cfg->geocoding;
  project_parameters_t pps{};
  projection_type_t type = UNKNOWN_PROJECTION;
  spheroid_type_t spheroid = UNKNOWN_SPHEROID;
  // Starts as the configured datum and may come back as the one named by a projection file, so the
  // geocoder must get `used` and not `datum`.
  datum_type_t used = datum;
  qor_run::geocoding_projection(geo, datum, &pps, &type, &used, &spheroid);
  const float background =
      qor_run::geocoding_background(cfg, qor_run::export_format_of(cfg->export_), {in});
  return qor_geocode(&pps, type, geo->force, method, geo->height, used, geo->pixel, nullptr,
                     in.c_str(), out.c_str(), background, 0);
}

} // namespace

// Matches by the start of the text, ignoring case, so "nad27 x" also gives NAD27_DATUM. No table
// name begins with another, so their order does not matter. A null pointer gives UNKNOWN_DATUM,
// which the chain replaces by WGS84 with a warning.
datum_type_t str_to_datum(const char *datum) {
  struct Entry {
    const char *name;
    datum_type_t code;
  };
  constexpr Entry kDatums[] = {{"WGS84", WGS84_DATUM},   {"NAD27", NAD27_DATUM},
                               {"NAD83", NAD83_DATUM},   {"HUGHES", HUGHES_DATUM},
                               {"ITRF97", ITRF97_DATUM}, {"ED50", ED50_DATUM},
                               {"SAD69", SAD69_DATUM}};
  for (const Entry &e : kDatums)
    if (datum && starts_with_case(datum, e.name))
      return e.code;
  return UNKNOWN_DATUM;
}

int raster_stats(const char *inFile, const char *outFile, const char *values, int bins,
                 double /*interval*/) {
  // A bin count of -99 means that none is passed and the program uses its own default. With values
  // "-look" and 64 bins, the command begins "raster_stats -look 64", followed by the input and
  // output names.
  const std::string bin_text = bins == -99 ? "" : std::to_string(bins);
  return qorSystem("raster_stats %s %s %s %s", values, bin_text.c_str(), inFile, outFile);
}

// Builds an argument list instead of a command line, so file names with spaces remain single
// arguments. The options must come before the file names, and only the input gets the ".img"
// extension added here.
int reflector_scan(const char *inFile, const char *crFile, const char *outFile, int chips,
                   int text) {
  std::vector<std::string> words = {"reflector_scan"};
  if (chips)
    words.emplace_back("-chips");
  if (text)
    words.emplace_back("-text");
  words.push_back(std::string(inFile) + ".img");
  words.emplace_back(crFile);
  words.emplace_back(outFile);
  return qor_run_argv(words);
}

// Runs the chain on in_file and returns the name of its last product before export, as a heap copy
// that the caller frees. `out` names the latest product: each step that runs takes it over as `in`
// and sets a new `out`, and a skipped step leaves it alone. Whether a step writes to the temporary
// directory or to the output name is settled beforehand by the after_ flags.
char *do_processing(convert_config *cfg, const char *in_file, int save_dem) {
  s_general *g = cfg->general;
  const std::string tmp = g->tmp_dir;
  meta_parameters *start = meta_read(in_file);
  const bool uavsar = strcmp_case(start->general->sensor, "UAVSAR") == 0;
  meta_free(start);

  // Both names start at the input, so a chain in which no step runs goes on to the export, or to
  // the result, with the imported product itself.
  std::string in = in_file, out = in_file;
  FinalOutput final_output;
  // The step's own name in the temporary directory when a later step follows,
  // else the output name.
  auto step_out = [&](const char *name, bool later) {
    return later ? qor_config::join_dir(tmp, name) : std::string(g->out_name);
  };
  // This looks at the raw section flags and not at what those sections will really do. A step can
  // thus be sent to the temporary directory although nothing follows; the copy near the end of the
  // chain then brings its product to the output name.
  const bool after_stats = g->polarimetry || g->terrain_correct || g->calibration || g->geocoding ||
                           g->export_ || g->testdata;
  const s_polarimetry *pol = cfg->polarimetry;
  // The choices of the polarimetry section count only while polarimetry is on, so settings left in
  // a switched-off section cannot start a step.
  const bool faraday = g->polarimetry && pol->faraday_fix != FARADAY_FIX_OFF;
  const bool decomposition =
      g->polarimetry && (pol->pauli || pol->sinclair || pol->cloude_pottier ||
                         pol->cloude_pottier_ext || pol->cloude_pottier_nc ||
                         pol->freeman_durden || pol->k_means_wishart || pol->k_means_wishart_ext);
  const bool calibration = calibration_runs(cfg, uavsar);
  // Every later step sends a step's product to the temporary directory, so
  // that two steps never read and write the same output name.
  const bool after_calibration = decomposition || g->geocoding || g->testdata || g->export_;
  // The flags build on each other from the end of the chain forwards, so a new step has to be
  // added to the one in front of it. With only c2p and geocoding on, after_calibration is true,
  // then after_faraday, then after_c2p, and c2p writes to "<tmp>/c2p". With c2p alone all are
  // false and it writes the output name.
  const bool after_faraday = g->terrain_correct || calibration || after_calibration;
  const bool after_c2p = g->raster_stats || g->reflector_scan || faraday || after_faraday;

  if (g->external) {
    update_status("Running external program...");
    // The external step takes no part in the staging: its product always lands in the temporary
    // directory and is copied to the output name later if nothing else follows.
    out = run_external(cfg, in, qor_config::join_dir(tmp, "external"));
  }
  if (g->sar_processing) {
    update_status("Running TiRvo...");
    // The metadata is read from `out`, not from in_file, because the external command may already
    // have turned the raw data into an image.
    meta_parameters *meta = meta_read(out.c_str());
    const bool raw = meta->general->image_data_type == RAW_IMAGE;
    meta_free(meta);
    if (!raw) {
      qorPrintStatus("Image has already been processed - skipping SAR processing step\n");
    } else {
      // The processor writes several products under the step's name in the
      // temporary directory; the chain goes on with the one it chose.
      const bool later = g->raster_stats || g->reflector_scan || g->polarimetry ||
                         g->terrain_correct || g->calibration || g->geocoding || g->export_ ||
                         g->c2p || g->testdata;
      in = out;
      const std::string focused =
          qor_run::focus_raw_product(cfg, in, qor_config::join_dir(tmp, "sar_processing"));
      out = focused;
      // Terrain correction gets the focused product as it is, in the processor's own geometry.
      // Without that step the conversion to ground range is done here and becomes the step's
      // product.
      if (!g->terrain_correct) {
        qorPrintStatus("Converting to ground range.\n");
        // The suffix keeps the converted product apart from the focused one it is read from:
        // "sar_processing" becomes "sar_processing_gr" if the processor returned that name.
        out = later ? focused + "_gr" : std::string(g->out_name);
        slant_to_ground(focused.c_str(), final_output.target(out, !later).c_str());
        final_output.commit();
      }
    }
  }
  if (g->c2p) {
    update_status("Converting Complex to Polar...");
    in = out;
    out = step_out("c2p", after_c2p);
    c2p(in.c_str(), final_output.target(out, !after_c2p).c_str(), cfg->c2p->multilook, 1);
    final_output.commit();
  }
  if (g->raster_stats) {
    update_status("Running Image Stats...");
    const char *values = cfg->raster_stats->values;
    // Only the beginning of the setting is compared. A text that matches none of the three gives
    // an empty option, and the program is run without one.
    const char *option = starts_with_case(values, "LOOK")        ? "-look"
                         : starts_with_case(values, "INCIDENCE") ? "-incidence"
                         : starts_with_case(values, "RANGE")     ? "-range"
                                                                 : "";
    in = out;
    const bool later = after_stats || g->reflector_scan;
    out = step_out("raster_stats", later);
    if (raster_stats(in.c_str(), final_output.target(out, !later).c_str(), option,
                     cfg->raster_stats->bins, cfg->raster_stats->interval) != 0)
      qorPrintError("running statistics on data file (raster_stats)\n");
    final_output.commit();
  }
  if (g->reflector_scan) {
    update_status("Detecting Corner Reflectors...");
    // When intermediates are kept, both extras are switched on in the configuration record itself,
    // so the change outlives this step.
    s_reflector_scan *rs = cfg->reflector_scan;
    if (g->intermediates)
      rs->chips = rs->text = 1;
    in = out;
    out = step_out("reflector_scan", after_stats);
    if (reflector_scan(in.c_str(), rs->cr_location,
                       final_output.target(out, !after_stats).c_str(), rs->chips, rs->text) != 0)
      qorPrintError("detecting corner reflectors (reflector_scan)\n");
    final_output.commit();
  }
  if (faraday) {
    update_status("Applying Faraday rotation correction ...");
    in = out;
    // The name of the product is fixed before target() is called, so `out` keeps the final name
    // even when the step writes to a staged one. The next step must read the final name, because
    // commit() has moved the file there.
    out = step_out("faraday_correction", after_faraday);
    qorPrintStatus("\nApplying Faraday Rotation correction.\n");
    faraday_correct(in.c_str(), final_output.target(out, !after_faraday).c_str(),
                    pol->faraday_fix_threshold, g->intermediates,
                    pol->faraday_fix == FARADAY_FIX_MEAN ? 1 : 0, r_AMP, 599);
    final_output.commit();
    qorPrintStatus("Done.\n\n");
    // The listed file is named after the step's input, not its output: input "a" gives
    // "a_farrot.img". `in` must therefore still hold that input here.
    qor_run::list_intermediate(cfg, "Faraday", take(stripExt(in.c_str())) + "_farrot.img");
  }
  if (g->terrain_correct) {
    in = out;
    // This step chooses its own file name and returns it. It is told whether anything follows,
    // since calibration, decomposition, geocoding, test data or export would have to read its
    // product.
    out = qor_run::terrain_correct_step(cfg, in, calibration || after_calibration, save_dem);
  }
  if (calibration) {
    update_status("Applying calibration parameters...");
    in = out;
    out = step_out("calibrate", after_calibration);
    // The keyword is resolved before an output is staged, so that an invalid one stops the run
    // with nothing begun.
    const radiometry_t radiometry = calibration_radiometry(cfg->calibrate->radiometry);
    if (qor_calibrate(in.c_str(), final_output.target(out, !after_calibration).c_str(), radiometry,
                      cfg->calibrate->wh_scale) != 0)
      qorPrintError("Applying calibration parameters (qor_calibrate)\n");
    final_output.commit();
  }
  if (decomposition) {
    update_status("Polarimetric processing ...");
    in = out;
    // The decomposition itself must not count as a later step here, which is why after_calibration
    // cannot be used.
    const bool later = g->geocoding || g->testdata || g->export_;
    // If the chosen options write no product, `out` is left as it was and the following step reads
    // the calibrated or earlier product.
    if (qor_run::polarimetry_writes(cfg, in)) {
      out = step_out("polarimetry", later);
      // The step gets two names: the path to write to, which may be a staged one, and the name
      // that the product will bear after the commit.
      qor_run::polarimetry_decompose(cfg, in, final_output.target(out, !later), out);
      final_output.commit();
    }
  }

  datum_type_t datum = str_to_datum(cfg->geocoding->datum);
  if (datum == UNKNOWN_DATUM) {
    qorPrintWarning("Unrecognized, missing, or unsupported datum found in configuration\n"
                    "file (%s).  Defaulting to WGS-84 unless reading parameters from a\n"
                    "projection definition (*.proj) file.  The proj file settings will\n"
                    "override all else.\n",
                    upper(cfg->geocoding->datum).c_str());
    // The fallback also lets a projection file's datum prevail without a second warning, because
    // geocoding_projection treats WGS84 as no firm choice.
    datum = WGS84_DATUM;
  }

  if (g->geocoding) {
    update_status("Geocoding...");
    s_geocoding *geo = cfg->geocoding;
    // Terrain correction has already dealt with the heights, so an average height would be applied
    // on top of it. With geoloc_refine_only the configured height is kept. Setting it to 0 changes
    // the configuration record, and geocode_product reads it from there.
    if (g->terrain_correct && !cfg->terrain_correct->geoloc_refine_only && geo->height != 0) {
      qorPrintWarning("Since terrain correction was applied, ignoring average height "
                      "specification\nfor geocoding.\n");
      geo->height = 0;
    }
    in = out;
    // Prefix and suffix are applied only when this is the last step. On the way to an export or a
    // test data set the plain temporary name is used.
    out =
        (g->export_ || g->testdata) ? qor_config::join_dir(tmp, "geocoding") : decorated_output(g);
    // Bilinear is the fallback for any text that begins with neither of the two other names, an
    // empty one included.
    const resample_method_t method =
        starts_with_case(geo->resampling, "NEAREST_NEIGHBOR") ? RESAMPLE_NEAREST_NEIGHBOR
        : starts_with_case(geo->resampling, "BICUBIC")        ? RESAMPLE_BICUBIC
                                                              : RESAMPLE_BILINEAR;
    if (geocode_product(cfg, method, datum, in,
                        final_output.target(out, !g->export_ && !g->testdata)) != 0)
      qorPrintError("geocoding data file (qor_geocode)\n");
    final_output.commit();
  }

  if (g->testdata) {
    update_status("Generating test data set...");
    in = out;
    out = g->export_ ? qor_config::join_dir(tmp, "testdata") : decorated_output(g);
    // The window is checked against the product that trim will read, so geocoding or terrain
    // correction may have changed the size it has to fit.
    check_test_window(cfg, in);
    const s_testdata *t = cfg->testdata;
    if (trim(in.c_str(), final_output.target(out, !g->export_).c_str(), t->sample, t->line,
             t->width, t->height) != 0)
      qorPrintError("generating test data set (trim)\n");
    final_output.commit();
  }

  // A last product that would stay in the temporary directory (an external
  // command as the only step) takes the output name.
  if (!g->export_ && out != g->out_name && out.rfind(tmp + "/", 0) == 0) {
    // This is also reached when a flag promised a later step that then did not write, such as
    // polarimetry switched on without a decomposition. The test for the temporary directory keeps
    // decorated output names out of it.
    const std::string final_name = g->out_name;
    copyImgAndMeta(out.c_str(), final_output.target(final_name, true).c_str());
    final_output.commit();
    out = final_name;
  }
  // Saved before `out` is set to the export's name: the caller gets the product that the export
  // reads, not the exported file.
  const std::string result = out;
  if (g->export_) {
    in = out;
    out = g->out_name;
    update_status("Exporting...");
    qorPrintStatus("Exporting... (%s) -> (%s)\n", in.c_str(), out.c_str());
    do_export(cfg, in.c_str(), out.c_str());
  } else {
    // Without an export the product itself is the result, so its two files go on the list of
    // intermediates when that list is kept.
    qor_run::list_intermediate(cfg, "Output", out + ".img");
    qor_run::list_intermediate(cfg, "Meta", out + ".meta");
  }
  return STRDUP(result.c_str());
}
