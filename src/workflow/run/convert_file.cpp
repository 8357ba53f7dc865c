// One run of a configuration: status file, temporary directory, checks,
// import, the processing chain on every imported product, clean-up and the
// closing report.

#include "qor_convert.h"

#include "config_internal.h"
#include "date_time.h"
#include "exit_hooks.h"
#include "output_stage.h"
#include "qor.h"
#include "run_internal.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using qor_config::starts_with_case;

namespace {

// Zero takes the plural form too: "0 seconds", "1 second".
const char *plural(long n) {
  return n == 1 ? "" : "s";
}

// Fractions of a second are cut off, and the size of t picks the branch by its largest unit.
// Within a branch each unit is divided out and the remainder handed on to the next smaller one, so
// the parts add up to t again.
void print_elapsed(double seconds) {
  const long t = static_cast<long>(seconds);
  if (t < 60) {
    qorPrintStatus("Elapsed time: %ld second%s.\n", t, plural(t));
  } else if (t < 3600) {
    const long m = t / 60, s = t - 60 * m;
    qorPrintStatus("Elapsed time: %ld minute%s, %ld second%s.\n", m, plural(m), s, plural(s));
  } else if (t < 86400) {
    // For example 3725 seconds: h = 1, r = 125, m = 2, s = 5.
    const long h = t / 3600, r = t - 3600 * h, m = r / 60, s = r - 60 * m;
    qorPrintStatus("Elapsed time: %ld hour%s, %ld minute%s, %ld second%s.\n", h, plural(h), m,
                   plural(m), s, plural(s));
  } else {
    // For example 90061 seconds: d = 1, r0 = 3661, h = 1, r = 61, m = 1, s = 1.
    const long d = t / 86400, r0 = t - 86400 * d, h = r0 / 3600, r = r0 - 3600 * h, m = r / 60,
               s = r - 60 * m;
    qorPrintStatus("Elapsed time: %ld day%s, %ld hour%s, %ld minute%s, %ld second%s.\n", d,
                   plural(d), h, plural(h), m, plural(m), s, plural(s));
  }
}

} // namespace

namespace qor_run {

// The extension includes its dot. Formats without a case here give an empty string, never null, so
// final_outputs can hand the result straight to strcmp.
const char *export_extension(export_format_t format) {
  switch (format) {
  case export_format_t::GEOTIFF:
  case export_format_t::TIFF:
    return ".tif";
  case export_format_t::JPEG:
    return ".jpg";
  case export_format_t::PGM:
    return ".pgm";
  case export_format_t::PNG:
  case export_format_t::PNG_ALPHA:
  case export_format_t::PNG_GE:
    return ".png";
  default:
    return "";
  }
}

namespace {

// The files a run writes under the output name `out_name`.
std::vector<std::string> final_outputs(const convert_config *cfg, const std::string &out_name) {
  const s_general *g = cfg->general;
  // The final product's base name: geocoding and the test subset write
  // "<prefix><output><suffix>", the export and every other step the output.
  std::string out = out_name;
  // For example output "dir/scene", prefix "a_" and suffix "_b" give "dir/a_scene_b". The pieces
  // are joined without a separator, which relies on get_dirname keeping the trailing one.
  if (!g->export_ && (g->geocoding || g->testdata)) {
    // The prefix goes in front of the file part, the suffix before the
    // extension, as the chain names the product.
    const std::string prefixed =
        take(get_dirname(out_name.c_str())) + g->prefix + take(get_filename(out_name.c_str()));
    out = g->suffix[0] ? take(appendToBasename(prefixed.c_str(), g->suffix)) : prefixed;
  }
  const std::string out_base = take(stripExt(out.c_str()));
  // The pair is listed with the export on as well, so the checks that use this list look at the
  // product files and the exported file together.
  std::vector<std::string> written = {out_base + ".img", out_base + ".meta"};
  if (g->export_) {
    const char *ext = export_extension(export_format_of(cfg->export_));
    // append_ext_if_needed works in place, so the name goes into a buffer with 16 spare bytes for
    // the extension; the zero fill supplies the terminator.
    std::vector<char> buffer(out.size() + 16, '\0');
    std::memcpy(buffer.data(), out.c_str(), out.size());
    append_ext_if_needed(buffer.data(), ext, std::strcmp(ext, ".tif") == 0 ? ".tiff" : nullptr);
    written.push_back(buffer.data());
  }
  return written;
}

} // namespace

namespace {

// The output folder this run made, and its run directory, while the run has
// not completed: a run that ends early takes the folder away again when
// nothing but its run directory (removed anyway) is in it.
struct MadeFolder {
  // An empty folder means there is nothing to take away: this is what turns the exit hook off.
  std::string folder, run_dir;
  bool keep_run_dir = false;
  // Every folder made for it, the deepest first: an interrupt takes away
  // those left empty.
  std::vector<std::string> levels;
};

MadeFolder &made_folder() {
  // Never destroyed: read by an exit hook.
  static auto *made = new MadeFolder();
  return *made;
}

// Exit hook registered by make_output_dir. It clears folder at its end and output_folder_done
// clears it on success, so after either of them a further call returns at once.
void remove_made_output_folder() {
  namespace fs = std::filesystem;
  MadeFolder &made = made_folder();
  if (made.folder.empty())
    return;
  std::error_code ec;
  const fs::path run_dir = made.run_dir.empty() ? fs::path() : fs::absolute(made.run_dir, ec);
  // One entry other than the run directory is enough to keep the folder. fs::equivalent compares
  // the files themselves and not the path texts, so a relative and an absolute spelling of the run
  // directory match.
  for (const auto &entry : fs::directory_iterator(made.folder, ec)) {
    std::error_code same_ec;
    if (made.keep_run_dir || run_dir.empty() || !fs::equivalent(entry.path(), run_dir, same_ec))
      return;
  }
  // A folder that cannot be listed also gives a loop without rounds; without this test it would
  // pass for an empty one.
  if (ec)
    return;
  if (!run_dir.empty())
    fs::remove_all(run_dir, ec);
  fs::remove(made.folder, ec);
  made.folder.clear();
}

} // namespace

// Returns true only when this call made the folder. An empty name, an existing path or a symbolic
// link, even one that leads nowhere, gives false and is left alone; a folder that cannot be made
// ends the run.
bool make_output_dir(const std::string &folder, const std::string &out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (folder.empty() || fs::exists(folder, ec) || fs::is_symlink(folder, ec))
    return false;
  std::vector<std::string> levels;
  // The levels have to be collected before create_directories, since afterwards all of them exist.
  // The walk goes up to the first existing path, link or root: "data/new/sub/" with "data" present
  // gives "data/new/sub", then "data/new".
  for (fs::path level = fs::path(folder).lexically_normal();
       !level.empty() && level != level.root_path() && !fs::exists(level, ec) &&
       !fs::is_symlink(level, ec);
       level = level.parent_path()) {
    if (level.filename().empty()) // a trailing separator
      continue;
    levels.push_back(level.string());
  }
  // create_directories returns false also when there was nothing to make, so only false together
  // with an error code is a failure.
  if (!fs::create_directories(folder, ec) && ec)
    qorPrintError("Cannot write the output %s:\nits folder %s cannot be made: %s\n", out.c_str(),
                  folder.c_str(), ec.message().c_str());
  qorPrintStatus("Made the output folder %s\n", folder.c_str());
  MadeFolder &made = made_folder();
  made.folder = folder;
  for (const std::string &level : levels)
    cleanup_add_if_empty(level.c_str());
  // Levels add up over several calls, while folder holds the latest one only.
  made.levels.insert(made.levels.end(), levels.begin(), levels.end());
  qor_add_exit_hook(remove_made_output_folder);
  return true;
}

// A name without a folder part has an empty parent path, for which make_output_dir does nothing.
void make_output_folder(const std::string &out) {
  make_output_dir(std::filesystem::path(out).parent_path().string(), out);
}

// Ends the watch over the made folders after a completed run. Clearing folder first turns the exit
// hook off.
void output_folder_done() {
  MadeFolder &made = made_folder();
  made.folder.clear();
  // The levels of one call are stored deepest first, so a parent can have become empty by the time
  // it is looked at. A level with something in it stays; in both cases the interrupt clean-up
  // forgets it.
  for (const std::string &level : made.levels) {
    std::error_code ec;
    if (std::filesystem::is_empty(level, ec) && !ec)
      std::filesystem::remove(level, ec);
    cleanup_forget(level.c_str());
  }
  made.levels.clear();
}

// Runs before the temporary directory and the import, so a run that could not write its result
// stops before the long work. Without an output name it checks the input name, which
// run_configuration later takes as the output, but makes no folder for it.
void refuse_unwritable_output(const convert_config *cfg) {
  const s_general *g = cfg->general;
  const std::string out = g->out_name[0] ? g->out_name : g->in_name;
  if (out.empty())
    return;
  if (g->out_name[0])
    make_output_folder(out);
  std::vector<std::string> probes = {out};
  // An output that is a folder is probed itself; otherwise the files the run is expected to leave
  // are probed.
  if (!is_dir(out.c_str()))
    probes = final_outputs(cfg, out);
  for (const std::string &probe : probes) {
    const std::string why = output_writable(probe);
    if (!why.empty())
      qorPrintError("Cannot write the output %s:\n%s\n", probe.c_str(), why.c_str());
  }
}

// Needs out_name filled in, so run_configuration calls it after putting the input name there as
// the default. The input counts as three names: as given, and its base name with .img and .meta.
void refuse_overwriting_input(const convert_config *cfg) {
  namespace fs = std::filesystem;
  const s_general *g = cfg->general;
  const std::string in_base = take(stripExt(g->in_name));
  std::vector<std::string> inputs = {g->in_name, in_base + ".img", in_base + ".meta"};
  const std::vector<std::string> written = final_outputs(cfg, g->out_name);
  for (const std::string &w : written)
    for (const std::string &i : inputs) {
      std::error_code ec;
      // "scene.img", "./scene.img" and a link to it are the same file for fs::equivalent. It needs
      // existing files, hence the two tests before it.
      if (fs::exists(i, ec) && fs::exists(w, ec) && fs::equivalent(w, i, ec))
        qorPrintError("The output %s would overwrite the input %s.\n"
                      "Choose another output name.\n",
                      w.c_str(), i.c_str());
    }
}

// Returns 1 after a completed run and 0 when check_config turns the configuration down. Other
// failures end the run through qorPrintError, which leaves the clean-up to the exit hook and the
// clean-up list.
int run_configuration(const char *configFile, convert_config *cfg, int save_dem) {
  s_general *g = cfg->general;
  if (g->status_file[0])
    set_status_file(g->status_file);
  update_status("Processing...");

  calendar_date start_date{};
  clock_time start_time{};
  get_current_date(&start_date, &start_time);
  char clock_text[64];
  date_printTime(&start_time, 0, ':', clock_text);
  qorPrintStatus("Starting at: %s\n", clock_text);

  refuse_unwritable_output(cfg);
  create_and_set_tmp_dir(g->in_name, g->out_name, &g->tmp_dir);
  // The name is settled only by the call before. The exit hook needs it to tell the run directory
  // from real output.
  made_folder().run_dir = g->tmp_dir;
  made_folder().keep_run_dir = g->intermediates != 0;
  list_intermediate(cfg, "Temp Dir", g->tmp_dir);
  // A run that keeps no intermediates removes its directory also when it
  // ends early (fatal error, interrupt).
  if (!g->intermediates)
    cleanup_add(g->tmp_dir);

  if (!check_config(configFile, cfg))
    return 0;

  if (!g->out_name[0])
    qor_config::text_set_grow(g->out_name, qor_config::kNameCap, g->in_name);
  refuse_overwriting_input(cfg);

  dump_envi_header = g->dump_envi;
  update_status("Importing...");
  char **imported = nullptr, **suffixes = nullptr;
  do_import(cfg, &imported, &suffixes);

  // imported ends with a null entry; suffixes has no end mark of its own and is read at the same
  // indexes.
  int count = 0;
  while (imported[count])
    qorPrintStatus("Imported file: %s\n", imported[count++]);
  qorPrintStatus("%d imported file%s to process.\n", count, plural(count));

  // out_name is rewritten for each product, so every suffix must go onto this saved name. With
  // base "scene" and suffixes "_a" and "_b" the second output would otherwise become "scene_a_b".
  const std::string base_out = g->out_name;
  std::string first_result;
  int processed = 0;
  for (int i = 0; i < count; ++i) {
    qorPrintStatus("Processing: %s\n", imported[i]);
    // A missing image only skips this product and leaves processed unchanged; the run fails later
    // if no product at all was processed.
    if (!fileExists((take(stripExt(imported[i])) + ".img").c_str())) {
      qorPrintStatus("Does not exist: %s\n", imported[i]);
      if (!g->import && fileExists(imported[i]))
        qorPrintWarning("%s is no product in Quorvane's own format (.img and .meta):\n"
                        "with the import off (\"import = 0\") the run takes its input as one.\n"
                        "Switch the import on (\"import = 1\") and name the input's format in\n"
                        "[Import].\n",
                        imported[i]);
      qorPrintStatus("Skipping.\n");
      continue;
    }
    if (suffixes[i] && suffixes[i][0]) {
      qorPrintStatus("Output file suffix: %s\n", suffixes[i]);
      qor_config::text_set_grow(g->out_name, qor_config::kNameCap,
                                take(appendToBasename(base_out.c_str(), suffixes[i])));
    } else {
      qor_config::text_set_grow(g->out_name, qor_config::kNameCap, base_out);
    }
    // do_export adds to this shared list. Without the clearing, the files of the product before
    // would be reported again.
    exported_files().clear();
    const std::string result = take(do_processing(cfg, imported[i], save_dem));
    // The result named is what the run leaves: the exported files, or the
    // product under the output name.
    if (exported_files().empty())
      qorPrintStatus("Result: %s\n", result.c_str());
    for (const std::string &file : exported_files())
      qorPrintStatus("Result: %s\n", file.c_str());
    // The first product processed, which need not be the first imported, since skipped ones do not
    // count. The thumbnail is made from it.
    if (processed == 0)
      first_result = result;
    ++processed;
  }
  for (int i = 0; i < count; ++i) {
    FREE(imported[i]);
    FREE(suffixes[i]);
  }
  FREE(imported);
  FREE(suffixes);

  if (processed == 0)
    qorPrintError("No files successfully processed.\n");
  if (count > 1) {
    qorPrintStatus("%d/%d imported files were processed.\n", processed, count);
    if (processed == count)
      qorPrintStatus("All import files processed.\n");
  }

  if (g->thumbnail)
    make_thumbnail(cfg, first_result);
  if (g->terrain_correct)
    save_terrain_side_products(cfg);

  // Has to come before output_folder_done: the run directory may lie in the output folder this run
  // made, which would then not count as empty.
  if (!g->intermediates) {
    remove_dir(g->tmp_dir);
    cleanup_forget(g->tmp_dir);
  }

  calendar_date end_date{};
  clock_time end_time{};
  get_current_date(&end_date, &end_time);
  date_printTime(&end_time, 0, ':', clock_text);
  qorPrintStatus("Done at: %s\n", clock_text);
  print_elapsed(date_difference(&start_date, &start_time, &end_date, &end_time));
  output_folder_done();
  qorPrintStatus("\nSuccessful completion!\n\n");
  return 1;
}

} // namespace qor_run

// Holds the configuration record for the length of the run and frees it afterwards, also when the
// result is 0.
int qor_convert_file(const char *configFile, int save_dem) {
  convert_config *cfg = read_convert_config(configFile);
  if (!cfg)
    qorPrintError("Could not read configuration file %s\n", configFile);
  const int result = qor_run::run_configuration(configFile, cfg, save_dem);
  free_convert_config(cfg);
  return result;
}
