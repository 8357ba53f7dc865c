// The entry of the workflow: create or run a configuration file, the export
// settings repaired before a run, the choice of run mode, the run's own
// temporary directory and the list of useful intermediate files.

#include "qor_convert.h"
#include "child_process.h"

#include "ceos.h"
#include "config_internal.h"
#include "output_stage.h"
#include "qor.h"
#include "run_internal.h"
#include "run_modes.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using qor_config::starts_with_case;

namespace qor_run {

// Adds a file to the list only if the run keeps intermediates and a status file is set, because
// the name of the list is derived from the status file's.
void list_intermediate(const convert_config *cfg, const char *label, const std::string &path) {
  if (cfg->general->intermediates && g_status_file && *g_status_file)
    save_intermediate(label, path.c_str());
}

// Takes ownership of a heap string: the text is copied and the original freed, so the caller must
// not use the pointer again. Null gives an empty string.
std::string take(char *text) {
  std::string s = text ? text : "";
  FREE(text);
  return s;
}

// The cast to unsigned char is needed because toupper is undefined for the negative values that a
// plain char can hold. The argument is a copy, so the caller's text is unchanged.
std::string upper(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string lower(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

} // namespace qor_run

namespace {

// Path of the intermediate-file list; set by the first entry of the process.
std::string intermediates_file;

// A Windows-style "dir/\" join of the original layout is a plain '/' here.
std::string join(const std::string &dir, const std::string &file) {
  return qor_config::join_dir(dir, file);
}

// Creates a new directory "<parent>/<stem>-<time stamp>-XXXXXX" exclusively.
// A long stem is shortened (at a character boundary) so that the name stays
// within the file-name limit.
std::string make_unique_dir(const std::string &parent, std::string stem) {
  const std::string stamp = qor_run::take(time_stamp_dir());
  const std::string tail = "-" + stamp + "-XXXXXX";
  // The comparison comes first because the sizes are unsigned and the subtraction would wrap
  // around. With NAME_MAX at 255 and a stamp of 15 characters, the tail has 23 and 232 remain for
  // the stem.
  const std::size_t room = NAME_MAX > tail.size() ? NAME_MAX - tail.size() : 0;
  if (stem.size() > room) {
    std::size_t cut = room;
    // A byte of the form 10xxxxxx continues a UTF-8 character. If the first byte to be dropped is
    // one, the cut goes back to that character's first byte, so no half character is left. The
    // index is valid because the stem is longer than `room`.
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
      --cut;
    stem.resize(cut);
  }
  std::string name = join(parent, stem + tail);
  // mkdtemp replaces the six X in place, so it needs a writable buffer ending in a null character.
  // The directory's real name is then read from the buffer, not from `name`.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    qorPrintError("Could not create the temporary directory %s: %s\n", name.c_str(),
                  std::strerror(errno));
  return buffer.data();
}

// Settles conflicting export settings before a run. PGM with polarimetry stops the run unless
// cloude_pottier_nc is set; the other conflicts are resolved with a warning, and the colour or
// byte setting gives way.
void repair_export_settings(convert_config *cfg) {
  s_export *ex = cfg->export_;
  const bool pgm = starts_with_case(ex->format, "PGM");
  if (pgm && cfg->general->polarimetry && !cfg->polarimetry->cloude_pottier_nc)
    qorPrintError("Greyscale PGM output is not compatible with the color polarimetric options.\n");
  auto clear_colour = [ex] {
    ex->rgb[0] = '\0';
    ex->truecolor = 0;
    ex->falsecolor = 0;
  };
  const bool colour = ex->rgb[0] || ex->truecolor || ex->falsecolor;
  if (pgm && colour) {
    qorPrintWarning("Greyscale PGM output is not compatible with color options:\n"
                    "(RGB, True Color or False Color) ...\n"
                    "Defaulting to producing separate greyscale PGM files for each\n"
                    "available band.\n");
    clear_colour();
  }
  // The fields are read afresh instead of using `colour`, because the PGM case may have cleared
  // them. PGM with a single band and a colour option thus gives one warning, not two.
  if (ex->band[0] && (ex->rgb[0] || ex->truecolor || ex->falsecolor)) {
    qorPrintWarning("Single-band output is not compatible with color options:\n"
                    "(RGB, True Color or False Color) ...\n"
                    "Defaulting to producing a single greyscale file for the\n"
                    "selected band (%s).\n",
                    ex->band);
    clear_colour();
  }
  if (starts_with_case(ex->format, "POLSARPRO") && ex->byte[0]) {
    qorPrintWarning("No sampling to byte values permitted when exporting data to PolsarPro "
                    "format.\nDefaulting to no sampling.\n");
    ex->byte[0] = '\0';
  }
}

// Stops the run if the input is raw PALSAR data in CEOS files. Nothing is checked when no import
// is asked for or the input format begins with "QOR".
void refuse_palsar_level0(const convert_config *cfg) {
  const s_general *g = cfg->general;
  if (!g->import || starts_with_case(cfg->import->format, "QOR"))
    return;
  std::vector<char> base(std::strlen(g->in_name) + 1024, '\0');
  char **data = nullptr, **meta = nullptr;
  int bands = 0, trailer = 0;
  const ceos_file_pairs_t pair =
      get_ceos_names(g->in_name, base.data(), &data, &meta, &bands, &trailer);
  bool palsar_raw = false;
  if (pair != NO_CEOS_FILE_PAIR) {
    // The description is only asked for once a CEOS file pair has been found, and it may come back
    // null.
    ceos_description *ceos = get_ceos_description_ext(g->in_name, REPORT_LEVEL_NONE, 1);
    palsar_raw = ceos && ceos->sensor == PALSAR && ceos->product == RAW;
    FREE(ceos);
  }
  // The name lists are released before the error is raised, since qorPrintError does not return.
  free_ceos_names(data, meta);
  if (palsar_raw)
    qorPrintError("Palsar Level 0 unsupported.\n");
}

void close_log() {
  // Clearing the pointer makes a second call harmless.
  if (fLog) {
    FCLOSE(fLog);
    fLog = nullptr;
  }
}

} // namespace

// Appends one "label: path" line to the list of intermediates. The first call that finds a status
// file fixes the list's name and starts the list anew; later calls in the same process add to it,
// even if the status file has changed since.
void save_intermediate(const char *label, const char *path) {
  if (intermediates_file.empty()) {
    // The name stays empty in this case, so a later call can still set up the list once there is a
    // status file.
    if (!g_status_file || !*g_status_file)
      return;
    std::string name = g_status_file;
    // Everything from the first ".status" on is cut off: "run.status" becomes "run" and the list
    // is named "run.files".
    if (const std::size_t at = name.find(".status"); at != std::string::npos)
      name.erase(at);
    intermediates_file = qor_run::take(appendExt(name.c_str(), ".files"));
    if (FILE *fp = std::fopen(intermediates_file.c_str(), "w")) {
      std::fputs("List of useful intermediate files.\n", fp);
      std::fclose(fp);
    }
  }
  if (FILE *fp = std::fopen(intermediates_file.c_str(), "a")) {
    std::fprintf(fp, "%s: %s\n", label, path);
    std::fclose(fp);
  }
}

// Gives the run a new directory of its own and puts its name into *tmp_dir. On entry *tmp_dir
// names the parent, or is null or empty for the output's directory. As the value is replaced, a
// second call with the same field would nest one run directory in the other.
void create_and_set_tmp_dir(const char *inFile, const char *outFile, char **tmp_dir) {
  std::vector<char> in_dir(std::strlen(inFile) + 2), in_file(std::strlen(inFile) + 2);
  std::vector<char> out_dir(std::strlen(outFile) + 2), out_file(std::strlen(outFile) + 2);
  split_dir_and_file(inFile, in_dir.data(), in_file.data());
  split_dir_and_file(outFile, out_dir.data(), out_file.data());
  std::string stem = in_file.data();
  if (stem.empty())
    stem = "quorvane";

  std::string parent = *tmp_dir ? *tmp_dir : "";
  if (parent.empty()) {
    parent = out_dir[0] ? out_dir.data() : ".";
  } else {
    // The folder named as "tmp dir" is where a caller asks the run to stop.
    set_qor_stop_dir(parent.c_str());
    struct stat info;
    // An existing directory is accepted as the parent and a missing one is created. Anything else
    // under that name stops the run.
    if (stat(parent.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode))
        qorPrintError("The temporary directory %s exists and is not a directory.\n",
                      parent.c_str());
    } else if (create_dir(parent.c_str()) != 0) {
      qorPrintError("Could not create the temporary directory %s\n", parent.c_str());
    }
  }
  const std::string run_dir = make_unique_dir(parent, stem);
  // The configuration field now names the run's directory, and the chain takes the place for its
  // step products from that field.
  qor_config::text_set_grow(*tmp_dir, qor_config::kTextCap, run_dir);
  set_qor_tmp_dir(run_dir.c_str());
}

int qor_convert(int createflag, char *configFile) {
  return qor_convert_ext(createflag, configFile, 0);
}

int call_qor_convert(const char *configFileName) {
  return qorSystem("qor_quorvane %s\n", configFileName ? configFileName : "");
}

namespace {

// Names that a caller gives in place of those in the configuration file. A null member leaves the
// file's value in force. The pointers are borrowed and must stay valid during the call.
struct GivenNames {
  const char *in_name = nullptr, *out_name = nullptr, *tmp_dir = nullptr;
};

int run_configuration_file(char *configFile, int save_dem, const GivenNames &names);

} // namespace

int qor_convert_ext(int createflag, char *configFile, int save_dem) {
  if (!createflag)
    return run_configuration_file(configFile, save_dem, GivenNames{});
  // The file is written under a private name and moved into place when
  // complete; an existing file that is no configuration is never replaced.
  struct stat existing;
  // lstat looks at the name itself, so a symbolic link counts as existing even if its target is
  // gone.
  const bool exists = lstat(configFile, &existing) == 0;
  if (exists && !qor_config::looks_like_configuration(configFile))
    qorPrintError("Cannot create %s:\nthe file exists and is not a workflow configuration "
                  "file.\nChoose another name, or move the file out of the way.\n",
                  configFile);
  OutputStage stage(configFile);
  if (!stage.ok())
    qorPrintError("Cannot write the configuration file %s:\n%s\n", configFile,
                  stage.error().c_str());
  // A new file gets the initial configuration. An existing one is read and written back below,
  // which completes it while keeping the settings that were read.
  if (!exists) {
    init_convert_config(stage.staged().c_str());
    if (!stage.commit())
      qorPrintError("%s\n", stage.error().c_str());
    return 0;
  }
  convert_config *cfg = read_convert_config(configFile);
  if (!cfg || write_convert_config(stage.staged().c_str(), cfg) != 0)
    qorPrintError("Could not update configuration file");
  // The permissions are copied before the commit, so the file does not appear under its name with
  // others. They are taken from a regular file only; for a link, the mode found by lstat would be
  // the link's own.
  if (S_ISREG(existing.st_mode))
    chmod(stage.staged().c_str(), existing.st_mode & 07777);
  if (!stage.commit())
    qorPrintError("Could not update configuration file:\n%s\n", stage.error().c_str());
  free_convert_config(cfg);
  qorPrintStatus("   Initialized complete configuration file\n\n");
  close_log();
  return 0;
}

int qor_convert_with_names(char *configFile, int save_dem, const char *in_name,
                           const char *out_name, const char *tmp_dir) {
  return run_configuration_file(configFile, save_dem, GivenNames{in_name, out_name, tmp_dir});
}

namespace {

// Reads the configuration, puts in the caller's names, repairs the settings and hands over to one
// run mode. A missing file returns 1. Otherwise the result is 0, or 1 when a batch reports
// failures; errors raised by qorPrintError do not come back here.
int run_configuration_file(char *configFile, int save_dem, const GivenNames &names) {

  if (!fileExists(configFile)) {
    qorPrintStatus("Couldn't find config file: %s\n", configFile);
    close_log();
    return 1;
  }
  convert_config *cfg = read_convert_config(configFile);
  if (!cfg)
    qorPrintError("Could not read configuration file %s\n", configFile);
  // A name too long for its field was refused, with a warning, where the file
  // gave it: the field keeps what the file left there.
  const auto replace = [](char *&field, std::size_t cap, const char *value) {
    if (value && std::strlen(value) < cap)
      qor_config::text_set(field, cap, value);
  };
  replace(cfg->general->in_name, qor_config::kNameCap, names.in_name);
  replace(cfg->general->out_name, qor_config::kNameCap, names.out_name);
  replace(cfg->general->tmp_dir, qor_config::kTextCap, names.tmp_dir);
  // The default directories are applied after the caller's names are in place, so that they affect
  // these names too.
  qor_config::apply_default_dirs(cfg->general);
  repair_export_settings(cfg);

  s_general *g = cfg->general;
  // With neither a converting import nor an export, geocoding or terrain correction could write
  // over its own input. If no other name, prefix or suffix tells the two apart, a suffix is added:
  // "scene" geocoded into "scene" then gives "scene_out".
  if ((!g->import || starts_with_case(cfg->import->format, "QOR")) && !g->export_ &&
      (!g->out_name[0] || strcmp_case(g->out_name, g->in_name) == 0) && !g->prefix[0] &&
      !g->suffix[0] && (g->terrain_correct || g->geocoding))
    qor_config::text_set(g->suffix, qor_config::kTextCap, "_out");

  refuse_palsar_level0(cfg);
  qor_config::report_default_sections(configFile, cfg);

  int failed = 0;
  // The order decides when several modes are switched on: mosaic goes before batch, batch before
  // project, and a single run is what remains.
  if (g->mosaic) {
    qor_run::run_mosaic(cfg, configFile);
  } else if (g->batchFile[0]) {
    failed = qor_run::run_batch(cfg);
  } else if (g->project && cfg->project) {
    qor_run::run_project(cfg, save_dem);
  } else {
    // The run goes on with this record: reading the file again would lose
    // the repairs above.
    qor_run::run_configuration(configFile, cfg, save_dem);
  }
  update_status("Done");
  free_convert_config(cfg);
  return failed ? 1 : 0;
}

} // namespace
