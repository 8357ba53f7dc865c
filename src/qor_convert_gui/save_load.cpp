// A row's configuration files, and saving and loading the settings as a
// workflow configuration (with a ".proj" beside it when geocoding).
#include "qor_convert_gui.h"

#include "caplib.h"
#include "ceos.h"
#include "cla.h"
#include "qor.h"
#include "qor_convert.h"
#include "recovery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Connects the option panes and the file list with configuration files on disk. Saving reads the
// panes into a settings record, writes the projection file first when geocoding is on, and then
// writes the configuration text that refers to it. Loading goes the other way: the file is parsed
// under a recovery point, the record is applied to the panes, and the input it names is added to
// the list and given its output name. A single row takes its own path, which joins a record with
// that row's file names. Both sets of dialog handlers end in save_config or
// apply_settings_from_config_file.
constexpr const char *kLoadFailed =
    "\n Unable to apply the settings from configuration file. \n This could occur because the "
    "file does not exist, or if you \n hand-edited the configuration file but did not specify "
    "full \n paths for all filenames, e.g. input data file, DEMs, masks, etc\n\n Either edit the "
    "configuration file again, or browse to \n the input files from each process tab. \n";
constexpr const char *kLoadSelectionFailed =
    "\n Unable to apply filename settings from configuration \n file.  This may occur if you "
    "hand-edited the \n configuration file but did not specify full pathnames \n for all "
    "filenames, e.g. input data file, DEMs, masks, etc \n\n Either edit the configuration file "
    "again, or browse to \n the input files from each process tab. \n";

// Reads errno at the moment of the call, so it has to follow the failed write directly; another
// library call in between could replace the reason.
std::string strerror_text() { return std::strerror(errno); }

// A null or empty input skips the file checks and counts as CEOS level 1. save_config relies on
// this, since it saves the panes without any row.
ConfigContext context_for(const char *input, const char *meta) {
  ConfigContext ctx;
  ctx.input_format = input && *input ? input_format_of(input, meta) : INPUT_FORMAT_CEOS_LEVEL1;
  ctx.defaults_file = defaults_file_name();
  ctx.thumbnail_columns = g_show_thumbnail_columns != 0;
  return ctx;
}

// The plug-in choice and its values as comment lines the loader reads back.
std::string external_comment_lines(const Settings &s) {
  // With the plug-in unchecked the file gets neither line. With item 2 chosen and the values
  // "a","b" it gets "# external selected = 2" and below it "# external params = "a","b"".
  if (!s.external_is_checked)
    return "";
  std::string text = "# external selected = " + std::to_string(s.external_selected) + "\n";
  const char *csv = get_external_parameters_as_csv();
  if (csv && *csv)
    text += std::string("# external params = ") + csv + "\n";
  return text;
}

// Runs a file dialog of the workbench: title, the configuration filter and
// "All Files", start folder "."; the chosen name, or "" on cancel.
std::string run_config_dialog(const char *title, GtkFileChooserAction action) {
  // The buttons are label and response pairs ended by the null pointer. Only the accept response
  // is acted on below, so Cancel and closing the window both give an empty name.
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      title, GTK_WINDOW(get_widget_checked("qor_convert")), action, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, action == GTK_FILE_CHOOSER_ACTION_SAVE ? GTK_STOCK_SAVE : GTK_STOCK_OPEN,
      GTK_RESPONSE_ACCEPT, nullptr);
  const char *const filters[][2] = {{"QOR Quorvane Configuration Files (*.cfg)", "*.cfg"},
                                    {"All Files", "*"}};
  for (const auto &f : filters) {
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f[0]);
    gtk_file_filter_add_pattern(filter, f[1]);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), ".");
  std::string name;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The chooser hands over a newly allocated string, or null when it has no local file name. It
    // is copied and then freed with g_free.
    if (gchar *n = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      name = n;
      g_free(n);
    }
  }
  // gtk_dialog_run leaves the dialog alive, so it is destroyed here whatever the answer was. The
  // name has already been copied out of it.
  gtk_widget_destroy(dialog);
  return name;
}

// An empty proj drops the projection lines from the message. save_config fills the name in only
// when geocoding is checked.
void show_saved(const std::string &name, const std::string &proj) {
  const std::string text = proj.empty() ? " Settings saved to:\n  " + name + " "
                                        : " Settings saved to:\n  " + name +
                                              "\n Projection parameters saved to:\n  " + proj + " ";
  message_box(text.c_str());
}

// What a loaded configuration's input gave: no row, a row, or a row of a
// CEOS product whose data files are not the one expected (its output name is
// then left to the naming scheme).
enum class LoadedInput { None, Row, RowWithoutOutput };

// The input a loaded configuration names. A CEOS product named after its
// "LED-" leader is that leader; a PolSARpro input is added as it is; another
// CEOS product is added by its leader and then by its one data file (the
// list reports the duplicate), and any other number of data files is
// warned about. Anything else is the file itself, or a GeoTIFF or
// internal-format product named without its extension.
LoadedInput add_loaded_input(const std::string &input, GtkTreeIter *iter) {
  // Each attempt writes to the caller's iterator, so when a leader and its data file are both
  // added, the second call works on the iterator the first one used.
  auto add = [iter](const char *name, const char *polsarpro) {
    return add_to_files_list_iter(name, nullptr, nullptr, polsarpro, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, iter) != FALSE;
  };
  std::string leader;
  int scheme = NO_CEOS_METADATA, bands = 0;
  std::vector<std::string> data_files;
  {
    // The lock is held for this block alone and is released before a row is added. The recovery
    // point lies inside it, so an exit() in the library comes back here and the lock is still
    // released at the closing brace. The results stay as they stood at that moment; if the first
    // lookup fails, scheme is still NO_CEOS_METADATA and the later tests go on from there.
    LibraryLock lock;
    qor_run_recoverable([&] {
      char **meta = nullptr;
      int trailer = 0;
      scheme = get_ceos_metadata_name(input.c_str(), &meta, &trailer);
      if (scheme != NO_CEOS_METADATA && meta && meta[0])
        leader = meta[0];
      free_ceos_names(nullptr, meta);
      // Leaves only the lambda. A leader of the CEOS_LED kind is enough by itself, so its data
      // files are not looked up.
      if (scheme == NO_CEOS_METADATA || scheme == CEOS_LED)
        return;
      char base[1024] = "";
      char **data = nullptr;
      get_ceos_data_name(input.c_str(), base, &data, &bands);
      // The names are copied because the array is freed right after the loop.
      for (int i = 0; i < bands && data; ++i)
        data_files.emplace_back(data[i]);
      free_ceos_names(data, nullptr);
    });
  }
  // Needs a leader name as well as the scheme. Without one the input falls through to the
  // PolSARpro test and the plain file names below.
  if (scheme == CEOS_LED && !leader.empty())
    return add(leader.c_str(), nullptr) ? LoadedInput::Row : LoadedInput::None;
  if (check_user_file(is_polsarpro, input.c_str()))
    return add(input.c_str(), "None") ? LoadedInput::Row : LoadedInput::None;
  if (scheme != NO_CEOS_METADATA && !leader.empty()) {
    const bool added = add(leader.c_str(), nullptr);
    // With 4 data files, for example, the leader's row stays but the result is RowWithoutOutput,
    // and apply_settings_from_config_file then leaves the configured output name unused.
    if (data_files.size() != 1) {
      qorPrintWarning("Unexpected number of bands (%d) in input file: %s\n",
                      static_cast<int>(data_files.size()), input.c_str());
      return added ? LoadedInput::RowWithoutOutput : LoadedInput::None;
    }
    // The data file is tried even when the leader went in. One success of the two is enough, so a
    // data file refused as a duplicate of its leader's row still gives Row.
    return add(data_files[0].c_str(), nullptr) || added ? LoadedInput::Row : LoadedInput::None;
  }
  // For "scene" this tries scene, scene.tif, scene.tiff and scene.meta in that order. The bare
  // name goes to the validity check without an existence test, while the others must exist first.
  // The first valid name settles the result, even if adding it fails.
  for (const char *ext : {"", ".tif", ".tiff", ".meta"}) {
    const std::string name = input + ext;
    if (*ext && !fileExists(name.c_str()))
      continue;
    if (!file_is_valid(name.c_str()).empty())
      return add(name.c_str(), nullptr) ? LoadedInput::Row : LoadedInput::None;
  }
  return LoadedInput::None;
}

} // namespace

// Returns an empty string, after a warning, when the share file is not found. The name is copied
// before it is freed, and g_free accepts the null of a failed search.
std::string defaults_file_name(void) {
  char *name = find_in_share("qor_quorvane/default_values.cfg");
  std::string s = name && fileExists(name) ? name : "";
  if (s.empty())
    qorPrintWarning("Could not open share file: %s\n", name ? name : "qor_quorvane/default_values.cfg");
  g_free(name);
  return s;
}

// A metadata file name decides for GAMMA without a look at the input itself. An input that passes
// none of the checks is taken as CEOS level 1, so callers get no separate value for an unknown
// format.
int input_format_of(const char *input, const char *meta) {
  if (meta && *meta)
    return INPUT_FORMAT_GAMMA;
  // The order matters: a file that passes several of these checks gets the format of the first
  // one.
  static const struct {
    int (*check)(const char *);
    int format;
  } kOrder[] = {{is_geotiff, INPUT_FORMAT_GEOTIFF},
                {is_qor_internal, INPUT_FORMAT_QOR_INTERNAL},
                {is_airsar, INPUT_FORMAT_AIRSAR},
                {is_terrasarx, INPUT_FORMAT_TERRASARX},
                {is_radarsat2, INPUT_FORMAT_RADARSAT2},
                {is_roipac, INPUT_FORMAT_ROIPAC},
                {is_polsarpro, INPUT_FORMAT_POLSARPRO},
                {is_alos_mosaic, INPUT_FORMAT_ALOS_MOSAIC},
                {is_seasat_h5, INPUT_FORMAT_SEASAT_H5},
                {is_uavsar_polsar, INPUT_FORMAT_UAVSAR_POLSAR},
                {is_uavsar_insar, INPUT_FORMAT_UAVSAR_INSAR}};
  for (const auto &o : kOrder)
    if (check_user_file(o.check, input))
      return o.format;
  return INPUT_FORMAT_CEOS_LEVEL1;
}

// Null file names become empty strings before they reach the writer. The result is the
// configuration's name as a new string, which the caller frees with g_free, or null when the
// writer returned no name.
char *settings_to_config_file_of_row(const Settings *s, const char *input_file,
                                     const char *ancillary_file, const char *meta_file,
                                     const char *output_full, const char *tmp_dir,
                                     const char *polsarpro_aux_info, const char *interferogram,
                                     const char *coherence, const char *slave_metadata,
                                     const char *baseline, const char *uavsar_type) {
  auto t = [](const char *p) { return std::string(p ? p : ""); };
  RowFiles f;
  f.input = t(input_file);
  f.ancillary = t(ancillary_file);
  f.metadata = t(meta_file);
  f.output = t(output_full);
  f.tmp_dir = t(tmp_dir);
  f.polsarpro_info = t(polsarpro_aux_info);
  f.interferogram = t(interferogram);
  f.coherence = t(coherence);
  f.slave_metadata = t(slave_metadata);
  f.baseline = t(baseline);
  f.uavsar_type = t(uavsar_type);
  const std::string config = settings_to_config_file(*s, f, context_for(input_file, meta_file));
  return config.empty() ? nullptr : g_strdup(config.c_str());
}

// proj_name works both ways and may be null. A name passed in chooses the projection file; an
// empty one lets the name be derived from the configuration's. It is set on return only when
// geocoding is checked. Failures are shown in a message box and not returned.
void save_config(const char *config_name, std::string *proj_name) {
  if (!config_name || !*config_name) {
    message_box("Missing config file name");
    return;
  }
  Settings *s = settings_get_from_gui();
  if (!s) {
    message_box("Invalid settings!");
    return;
  }
  char *cfg_c = appendExt(config_name, ".cfg");
  const std::string cfg = cfg_c;
  FREE(cfg_c);
  std::string proj = proj_name && !proj_name->empty() ? *proj_name : "";
  if (proj.empty()) {
    std::string base = path_file_part(cfg);
    // The extension asked for above guarantees a dot to cut at. "run.cfg" has no folder and gives
    // "./run.proj"; with a folder, the projection file lands beside the configuration.
    base.resize(base.rfind('.'));
    std::string folder = path_folder_part(cfg);
    proj = (folder.empty() ? std::string("./") : folder) + base + ".proj";
  }
  RowFiles files;
  if (s->geocode_is_checked) {
    if (proj_name)
      *proj_name = proj;
    // Written before the configuration, so a failure here stops the save and no configuration is
    // written that refers to a projection file which could not be created.
    if (!write_text_file(proj, settings_to_proj_string(*s))) {
      message_box(("Couldn't open projection parameters save file: " + strerror_text()).c_str());
      settings_delete(s);
      return;
    }
    files.proj_file = proj;
  }
  // files holds at most the projection file's name, so no row's input or output goes into the
  // saved text.
  const std::string text =
      settings_to_config_string(*s, files, context_for(nullptr, nullptr)) +
      external_comment_lines(*s);
  if (!write_text_file(cfg, text))
    message_box(("Couldn't open configuration save file: " + strerror_text()).c_str());
  settings_delete(s);
}

// Returns 0 when the settings were applied and 1 when the file could not be read or translated.
// The panes are first touched after both steps succeed, so a refused file leaves them as they
// were.
int apply_settings_from_config_file(const char *config_file) {
  convert_config *cfg = nullptr;
  // A file the workflow's reader refuses is reported, not fatal.
  if (qor_run_recoverable([&] { cfg = read_convert_config(config_file); }) != 0 || !cfg)
    return 1;
  LoadedSettings loaded;
  const int failed =
      qor_run_recoverable([&] { settings_from_config(*cfg, config_file, &loaded); });
  // Freed whether or not the translation succeeded. From here on only loaded is used, so it must
  // not point into cfg.
  free_convert_config(cfg);
  if (failed)
    return 1;
  for (const std::string &w : loaded.warnings)
    qorPrintWarning("%s", w.c_str());
  settings_apply_to_gui(&loaded.settings);
  if (loaded.have_external_params) {
    std::string csv;
    // Rebuilds the values as one CSV line: each value is quoted and its inner quotes are doubled.
    // The values a and b"c become "a","b""c".
    for (const std::string &v : loaded.external_params) {
      std::string quoted;
      for (char c : v)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      csv += (csv.empty() ? "\"" : ",\"") + quoted + "\"";
    }
    populate_external_params_from_csv(csv.c_str());
  }
  // The row comes last, so it is added with the loaded settings already in the panes. The
  // configured output name is set only for a plain Row.
  if (!loaded.input_file.empty()) {
    GtkTreeIter iter;
    if (add_loaded_input(loaded.input_file, &iter) == LoadedInput::Row &&
        !loaded.output_file.empty())
      set_output_name(&iter, loaded.output_file.c_str());
  }
  return 0;
}

// ---- handlers ----------------------------------------------------------------------------

SIGNAL_CALLBACK void on_save_button_clicked(GtkWidget *, gpointer) {
  const std::string name =
      run_config_dialog("Select Output QOR Configuration File", GTK_FILE_CHOOSER_ACTION_SAVE);
  if (name.empty()) {
    message_box(" Zero length filename found ");
    return;
  }
  std::string proj;
  save_config(name.c_str(), &proj);
  show_saved(name, proj);
}

SIGNAL_CALLBACK void on_load_button_clicked(GtkWidget *, gpointer) {
  const std::string name =
      run_config_dialog("Select Input QOR Configuration File", GTK_FILE_CHOOSER_ACTION_OPEN);
  if (name.empty())
    message_box("Zero length filename found.");
  else if (apply_settings_from_config_file(name.c_str()) != 0)
    message_box(kLoadFailed);
  update_summary();
}

void hide_save_config_file_selection_dialog(void) {
  gtk_widget_hide(get_widget_checked("save_config_selection"));
}
void hide_load_config_file_selection_dialog(void) {
  gtk_widget_hide(get_widget_checked("load_config_selection"));
}

SIGNAL_CALLBACK void on_save_config_file_selection_ok_button_clicked(GtkWidget *, gpointer) {
  GtkWidget *fs = get_widget_checked("save_config_selection");
  std::string name = gtk_file_selection_get_filename(GTK_FILE_SELECTION(fs));
  // A folder name or an empty entry counts as no name. The extension is added here already, so
  // that the message shows the name that is written.
  if (!name.empty() && !g_file_test(name.c_str(), G_FILE_TEST_IS_DIR)) {
    if (!g_str_has_suffix(name.c_str(), ".cfg"))
      name += ".cfg";
    std::string proj;
    save_config(name.c_str(), &proj);
    show_saved(name, proj);
  } else {
    message_box("Missing config file name");
  }
  hide_save_config_file_selection_dialog();
}
SIGNAL_CALLBACK void on_save_config_file_selection_cancel_button_clicked(GtkWidget *, gpointer) {
  hide_save_config_file_selection_dialog();
}
// Returning TRUE keeps GTK from destroying the window after the close button. It is only hidden,
// so the next get_widget_checked can still find it.
SIGNAL_CALLBACK gboolean on_save_config_file_selection_delete_event(GtkWidget *, GdkEvent *,
                                                                     gpointer) {
  hide_save_config_file_selection_dialog();
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_save_config_file_selection_destroy_event(GtkWidget *, GdkEvent *,
                                                                      gpointer) {
  hide_save_config_file_selection_dialog();
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_save_config_file_selection_destroy(GtkWidget *, gpointer) {
  hide_save_config_file_selection_dialog();
  return TRUE;
}

SIGNAL_CALLBACK void on_load_config_file_selection_ok_button_clicked(GtkWidget *, gpointer) {
  GtkWidget *fs = get_widget_checked("load_config_selection");
  // Only the first selected file is loaded. With nothing selected no message appears, and
  // g_strfreev accepts a null list.
  gchar **names = gtk_file_selection_get_selections(GTK_FILE_SELECTION(fs));
  if (names && names[0] && apply_settings_from_config_file(names[0]) != 0)
    message_box(kLoadSelectionFailed);
  g_strfreev(names);
  update_summary();
  hide_load_config_file_selection_dialog();
}
SIGNAL_CALLBACK void on_load_config_file_selection_cancel_button_clicked(GtkWidget *, gpointer) {
  hide_load_config_file_selection_dialog();
}
SIGNAL_CALLBACK gboolean on_load_config_file_selection_delete_event(GtkWidget *, GdkEvent *,
                                                                     gpointer) {
  hide_load_config_file_selection_dialog();
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_load_config_file_selection_destroy_event(GtkWidget *, GdkEvent *,
                                                                      gpointer) {
  hide_load_config_file_selection_dialog();
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_load_config_file_selection_destroy(GtkWidget *, gpointer) {
  hide_load_config_file_selection_dialog();
  return TRUE;
}
