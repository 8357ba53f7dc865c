// Project mode: one run per file of the [Files] section, each output named
// by the project's naming scheme from the file's metadata.

#include "run_modes.h"

#include "config_internal.h"
#include "output_stage.h"
#include "qor.h"
#include "run_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using qor_config::equals_case;
using qor_config::starts_with_case;

namespace {

// A metadata text as part of a file name: path separators and control
// characters become '_'.
std::string name_safe(std::string_view text) {
  // Bytes from 0x80 upwards stay as they are, so UTF-8 text survives. The comparison uses an
  // unsigned value because a plain char may be negative for such bytes and would then count as a
  // control character. "a/b" becomes "a_b".
  std::string out(text);
  for (char &c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
      c = '_';
  }
  return out;
}

// Gives the short code of a listed sensor, matched whole and without regard to case. Another name
// is used itself, with blanks and tabs removed and then made safe for a file name: "AB 1" gives
// "AB1".
std::string satellite_code(const char *sensor) {
  struct Entry {
    const char *sensor, *code;
  };
  constexpr Entry kCodes[] = {{"ERS1", "E1"}, {"ERS2", "E2"}, {"RSAT-1", "R1"}, {"ALOS", "A3"}};
  for (const Entry &e : kCodes)
    if (equals_case(sensor, e.sensor))
      return e.code;
  std::string text;
  for (const char *p = sensor; *p; ++p)
    if (*p != ' ' && *p != '\t')
      text += *p;
  return name_safe(text);
}

} // namespace

namespace qor_run {

// Translates the calibration keyword into the matching import radiometry, dB setting and code.
// Keywords are compared by their beginning, so each _DB entry must stand before its plain form, or
// "SIGMA_DB" would be taken as "SIGMA". If nothing matches, the import settings and *code keep
// their values.
void project_radiometry(const char *calibration_radiometry, s_import *import, radiometry_t *code) {
  struct Entry {
    const char *keyword, *import_radiometry;
    int output_db; // -1: unchanged
    radiometry_t code;
  };
  constexpr Entry kTable[] = {
      {"SIGMA_DB", "SIGMA_IMAGE", 1, r_SIGMA_DB}, {"GAMMA_DB", "GAMMA_IMAGE", 1, r_GAMMA_DB},
      {"BETA_DB", "BETA_IMAGE", 1, r_BETA_DB},    {"SIGMA", "SIGMA_IMAGE", 0, r_SIGMA},
      {"GAMMA", "GAMMA_IMAGE", 0, r_GAMMA},       {"BETA", "BETA_IMAGE", 0, r_BETA},
      {"AMPLITUDE", "AMPLITUDE_IMAGE", -1, r_AMP}};
  for (const Entry &e : kTable)
    if (starts_with_case(calibration_radiometry, e.keyword)) {
      qor_config::text_set(import->radiometry, qor_config::kWordCap, e.import_radiometry);
      if (e.output_db >= 0)
        import->output_db = e.output_db;
      *code = e.code;
      return;
    }
}

// Splits the naming scheme at each '_', replaces every token by its text and joins the texts with
// '_'. The scheme "<SAT>_<ORBIT>" with sensor ERS1 and orbit 123 gives first "E1_", then
// "E1_123_", and "E1_123" once the last '_' is dropped.
std::string project_output_name(const s_project *project, const meta_parameters *meta,
                                radiometry_t code) {
  const meta_general *mg = meta->general;
  std::string name;
  const std::string_view scheme = project->naming_scheme;
  // The limit includes scheme.size(), so the empty piece after a trailing '_' is visited and
  // skipped. The last piece sets `at` to size + 1, which ends the loop.
  for (std::size_t at = 0; at <= scheme.size();) {
    std::size_t end = scheme.find('_', at);
    if (end == std::string_view::npos)
      end = scheme.size();
    std::string_view token = scheme.substr(at, end - at);
    at = end + 1;
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
      token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
      token.remove_suffix(1);
    // Empty tokens are passed over, so a doubled '_' in the scheme does not double in the name. A
    // known token whose text is empty still adds its '_'.
    if (token.empty())
      continue;
    std::string text;
    if (equals_case(token, "<PROJECT>")) {
      text = project->short_name;
    } else if (equals_case(token, "<DATE>")) {
      text = name_safe(std::string_view(mg->acquisition_date).substr(0, 11));
    } else if (equals_case(token, "<SAT>")) {
      text = satellite_code(mg->sensor);
    } else if (equals_case(token, "<MODE>")) {
      text = name_safe(mg->mode);
    } else if (equals_case(token, "<ORBIT>")) {
      text = std::to_string(mg->orbit);
    } else if (equals_case(token, "<FRAME>")) {
      text = std::to_string(mg->frame);
    } else if (equals_case(token, "<FILE>")) {
      text = name_safe(mg->basename);
    } else if (equals_case(token, "<RADIOMETRY>")) {
      text = take(radiometry2str(code));
      if (starts_with_case(text, "AMPLITUDE"))
        text = "AMP";
    } else {
      // Literal text is not accepted in a scheme. The length is given explicitly because a
      // string_view does not end in a null character.
      qorPrintError("Unknown token in the project's naming scheme: %.*s\n",
                    static_cast<int>(token.size()), token.data());
    }
    name += text + "_";
  }
  if (!name.empty())
    name.pop_back();
  // Reached by a scheme without tokens, and also by a single token with an empty text: its lone
  // '_' has just been removed.
  if (name.empty())
    qorPrintError("The project's naming scheme '%s' gives no output name.\n",
                  project->naming_scheme);
  return name;
}

// Checks that every file has a name, settles all output names, and then runs the files one by one.
// Each run gets its settings through a configuration file written from the shared record, in which
// only the input and output names change between files.
void run_project(convert_config *cfg, int save_dem) {
  s_general *g = cfg->general;
  qorPrintStatus("Project: %s\n\n", cfg->project->long_name);
  g->import = 1;
  const int count = cfg->files->file_count;
  for (int i = 0; i < count; ++i)
    if (!cfg->files->name[i][0])
      qorPrintError("File %d of the project's %d files has no name ('file(%d)').\n", i + 1, count,
                    i + 1);
  // Every output is named before the first run: two files to which the
  // scheme gives one name get names of their own (a number added), so that
  // no product replaces another of the project.
  std::vector<std::string> out_names;
  std::set<std::string> used;
  radiometry_t code = r_AMP;
  for (int i = 0; i < count; ++i) {
    if (g->calibration)
      project_radiometry(cfg->calibrate->radiometry, cfg->import, &code);
    meta_parameters *meta = meta_read(cfg->files->name[i]);
    const std::string scheme_name = project_output_name(cfg->project, meta, code);
    meta_free(meta);
    std::string name = scheme_name;
    // insert() reports whether the name was still free. Three files with the scheme name "A"
    // become "A", "A_2" and "A_3"; a later file whose own scheme name is "A_2" becomes "A_2_2".
    for (int n = 2; !used.insert(name).second; ++n)
      name = scheme_name + "_" + std::to_string(n);
    if (name != scheme_name) {
      // The search always succeeds: a changed name means that scheme_name was already in `used`,
      // and each name put there is also appended to out_names. Both lists run parallel to the
      // files, so the position is the index of the earlier file.
      const std::size_t first =
          std::find(out_names.begin(), out_names.end(), scheme_name) - out_names.begin();
      qorPrintWarning("The output name %s that the project's naming scheme gives\n%s is the "
                      "output name of %s:\nthe output of %s is named %s.\n",
                      scheme_name.c_str(), cfg->files->name[i], cfg->files->name[first],
                      cfg->files->name[i], name.c_str());
    }
    out_names.push_back(name);
  }

  const std::string dir = private_folder("qor_project");
  const std::string config_file = qor_config::join_dir(dir, "project.cfg");
  for (int i = 0; i < count; ++i) {
    const std::string file = cfg->files->name[i];
    qorPrintStatus("Processing %s [%d/%d] ...\n\n", file.c_str(), i + 1, count);
    qor_config::text_set_grow(g->in_name, qor_config::kNameCap, file);
    qor_config::text_set_grow(g->out_name, qor_config::kNameCap, out_names[i]);

    write_convert_config(config_file.c_str(), cfg);
    qor_convert_file(config_file.c_str(), save_dem);
    // The same path serves every file, so the configuration of one run is removed before the next
    // is written.
    remove_file(config_file.c_str());
  }
  remove_dir(dir.c_str());
  cleanup_forget(dir.c_str());
}

} // namespace qor_run
