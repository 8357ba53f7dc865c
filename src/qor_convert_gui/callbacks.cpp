// The input, polarimetry and export panes, and the window-level handlers:
// sections, the execute-button group, temporary folders, the about box and
// the add-with-ancillary dialog's PolSARpro and UAVSAR rules.
#include "qor_convert_gui.h"
#include "row_actions_gui.h"

#include "envi.h"
#include "import_sar.h"
#include "polsarpro.h"
#include "product_recognize.h"
#include "qor.h"
#include "qor_meta.h"

#include <gdk/gdkkeysyms.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

// Section state, written by the files and completed-files button handlers and read by
// update_spacer(). The start values must match the layout that is first shown: files open,
// completed files collapsed.
int files_is_shown = 1;
int completed_files_is_shown = 0;

namespace {

// The order is tied to Capabilities::decomp: entry i is enabled from decomp[i]. Entry 0, rb_pauli,
// is the single one UAVSAR input gets, so reordering this list would change which button that is.
const char *const kDecompositions[] = {"rb_pauli",    "rb_sinclair",          "rb_cloude8",
                                       "rb_cloude16", "rb_cloude_noclassify", "rb_freeman_durden"};
const char *const kAirsarWidgets[] = {"airsar_label",           "airsar_p_pol_checkbutton",
                                      "airsar_l_pol_checkbutton", "airsar_c_pol_checkbutton",
                                      "airsar_c_vv_checkbutton",  "airsar_l_vv_checkbutton"};

// gtk_tree_model_get() hands out a newly allocated copy of a string column, so it is copied into
// the std::string and freed here. An unset cell comes back as null and is returned as an empty
// string. Use it on string columns only.
std::string column_text(GtkTreeModel *model, GtkTreeIter *iter, int column) {
  gchar *value = nullptr;
  gtk_tree_model_get(model, iter, column, &value, -1);
  std::string s = value ? value : "";
  g_free(value);
  return s;
}

// What the listed files allow together. Flags start false and are only ever switched on while the
// rows are walked, so the result is the union over the rows: a GeoTIFF row adds nothing, and a
// CEOS row beside it still opens terrain correction, polarimetry and the rest.
struct Capabilities {
  bool terrcorr = false, polarimetry = false, faraday = false, data_type = false,
       airsar = false;
  bool decomp[6] = {false, false, false, false, false, false};

  void all_decompositions() {
    for (bool &d : decomp)
      d = true;
  }
};

} // namespace

// ---- input pane ------------------------------------------------------------------------

void input_data_formats_changed(void) {
  Capabilities caps;
  std::string names;
  int rows = 0;

  GtkTreeModel *model = list_store ? GTK_TREE_MODEL(list_store) : nullptr;
  GtkTreeIter iter;
  // A missing list store is treated like an empty list: model is null, valid is false and the loop
  // is skipped.
  bool valid = model && gtk_tree_model_get_iter_first(model, &iter);
  while (valid) {
    ++rows;
    const std::string file = column_text(model, &iter, COL_INPUT_FILE);
    const char *f = file.c_str();
    const char *name;
    // The first matching test wins, so the order of this chain decides the name and the
    // capabilities of a file that more than one test would accept.
    if (check_user_file(is_polsarpro, f)) {
      name = "PolSARpro";
      caps.terrcorr = caps.polarimetry = caps.faraday = caps.data_type = true;
      caps.all_decompositions();
    } else if (check_user_file(is_geotiff, f)) {
      name = "GeoTIFF";
    } else if (check_user_file(is_qor_internal, f)) {
      name = "QOR Internal";
      caps.terrcorr = caps.polarimetry = caps.faraday = true;
      caps.all_decompositions();
    } else if (check_user_file(is_uavsar_polsar, f) || check_user_file(is_uavsar_insar, f)) {
      name = "UAVSAR";
      caps.terrcorr = caps.polarimetry = true;
      caps.decomp[0] = true;
    } else if (check_user_file(is_airsar, f)) {
      name = "AirSAR";
      caps.airsar = true;
    } else if (check_user_file(is_terrasarx, f)) {
      name = "TerraSAR-X";
      caps.terrcorr = true;
    } else if (check_user_file(is_radarsat2, f)) {
      name = "Radarsat-2";
      caps.terrcorr = caps.polarimetry = true;
      caps.all_decompositions();
    } else if (check_user_file(is_roipac, f)) {
      name = "ROI_PAC";
      // GAMMA has no test on the data file itself; a row that got this far and has a metadata file
      // in its column is taken as GAMMA.
      caps.terrcorr = true;
    } else if (!column_text(model, &iter, COL_METADATA_FILE).empty()) {
      name = "GAMMA";
      caps.terrcorr = true;
    } else {
      // The fallback: whatever no earlier test claimed is listed as CEOS L1 and gets the options
      // of that format, without a check of its own.
      name = "CEOS L1";
      caps.terrcorr = caps.polarimetry = caps.faraday = caps.data_type = true;
      caps.all_decompositions();
    }
    // The separator is part of the search text, so each format is listed once. Two GeoTIFF rows
    // and one UAVSAR row give "GeoTIFF, UAVSAR, ".
    const std::string listed = std::string(name) + ", ";
    if (names.find(listed) == std::string::npos)
      names += listed;
    valid = gtk_tree_model_iter_next(model, &iter);
  }
  // With no rows, terrain correction, polarimetry and the decompositions stay open so they can be
  // set up before files are added. Faraday, data type and the AirSAR widgets stay off.
  if (rows == 0) {
    caps.terrcorr = caps.polarimetry = true;
    caps.all_decompositions();
  }

  std::string label;
  // Each entry ends in a comma and a space, so fewer than three characters means no format was
  // found. Otherwise those last two characters are cut off. Singular or plural follows the number
  // of rows, not of formats: two GeoTIFF rows read "Input data formats: GeoTIFF".
  if (names.size() < 3)
    label = "Input data formats: none";
  else
    label = std::string(rows == 1 ? "Input data format: " : "Input data formats: ") +
            names.substr(0, names.size() - 2);
  put_string_to_label("input_formats_label", label.c_str());

  set_checked("process_to_level1_checkbutton", FALSE);
  set_checked("latitude_checkbutton", FALSE);
  for (const char *w : {"latitude_checkbutton", "latitude_low_label", "latitude_low_entry",
                        "latitude_hi_label", "latitude_hi_entry", "process_to_level1_checkbutton"})
    enable_widget(w, FALSE);

  // These are hidden rather than greyed out, so they take up no room unless an AirSAR file is
  // listed.
  for (const char *w : kAirsarWidgets)
    show_widget(w, caps.airsar);

  enable_widget("input_data_type_combobox", caps.data_type);
  enable_widget("input_data_type_label", caps.data_type);

  // An option that is no longer allowed is unchecked before it is disabled. Otherwise it would
  // stay on with no way for the user to turn it off. Polarimetry and Faraday below follow the same
  // rule.
  if (!caps.terrcorr)
    set_checked("dem_checkbutton", FALSE);
  enable_widget("dem_checkbutton", caps.terrcorr);
  terrcorr_options_changed();

  if (!caps.polarimetry)
    set_checked("polarimetry_checkbutton", FALSE);
  enable_widget("polarimetry_checkbutton", caps.polarimetry);
  for (int i = 0; i < 6; ++i)
    enable_widget(kDecompositions[i], caps.decomp[i]);
  if (!caps.faraday)
    set_checked("faraday_fix_checkbutton", FALSE);
  enable_widget("faraday_fix_checkbutton", caps.faraday);

  // Runs last because it reads the polarimetry and Faraday boxes that were settled above, and
  // passes the result on to the data type and RGB rules.
  polarimetry_settings_changed();
}

// Items 0 to 2 of the data type list allow dB output. From item 3 on, the box is cleared and
// disabled, so dB cannot stay selected for a type that does not offer it.
void input_data_type_changed(void) {
  int type = get_combo_box_item(get_widget_checked("input_data_type_combobox"));
  if (type > 2)
    set_checked("checkbutton_db", FALSE);
  enable_widget("checkbutton_db", type < 3);
}

// Like input_data_type_changed(), but it also takes the decomposition into account, which rules
// out dB whatever the type is. Type 1 with polarimetry and decomposition both checked therefore
// still disables dB.
void input_data_type_combobox_changed(void) {
  int type = get_combo_box_item(get_widget_checked("input_data_type_combobox"));
  const bool pol = get_checked("polarimetry_checkbutton");
  const bool decomp = get_checked("polarimetric_decomp_checkbutton");
  if (type > 2 || (pol && decomp)) {
    set_checked("checkbutton_db", FALSE);
    enable_widget("checkbutton_db", FALSE);
  } else {
    enable_widget("checkbutton_db", TRUE);
  }
  // With a decomposition active, the list is left as polarimetry_settings_changed() set it: locked
  // on sigma.
  if (!pol || !decomp)
    enable_widget("input_data_type_combobox", TRUE);
  // The ERS-2 gain box is set from the type, not just enabled: items 0 to 2 check it and later
  // items clear it. A manual choice is replaced whenever this runs.
  const bool calibrated = type < 3;
  set_checked("ers2_gain_fix_checkbutton", calibrated);
  enable_widget("ers2_gain_fix_checkbutton", calibrated);
}

void latitude_checkbutton_toggle(void) {
  const int on = get_checked("latitude_checkbutton");
  for (const char *w :
       {"latitude_low_label", "latitude_low_entry", "latitude_hi_label", "latitude_hi_entry"})
    enable_widget(w, on);
}

// ---- polarimetry pane ---------------------------------------------------------------------

void polarimetry_settings_changed(void) {
  const int pol = get_checked("polarimetry_checkbutton");
  enable_widget("polarimetry_tab_label", pol);
  enable_widget("vbox_polarimetry", pol);
  if (pol) {
    const int decomp = get_checked("polarimetric_decomp_checkbutton");
    enable_widget("polarimetric_decomp_vbox", decomp);
    if (decomp) {
      // A decomposition works on sigma input here, so sigma is selected first and the list is then
      // locked. dB is cleared for the same reason.
      set_combo_box_item(get_widget_checked("input_data_type_combobox"), INPUT_TYPE_SIGMA);
      enable_widget("input_data_type_combobox", FALSE);
      set_checked("checkbutton_db", FALSE);
    } else {
      enable_widget("input_data_type_combobox", TRUE);
    }
    enable_widget("faraday_fix_vbox", get_checked("faraday_fix_checkbutton"));
  } else {
    // The decomposition box is cleared along with its parent, so it does not come back on by
    // itself when polarimetry is checked again.
    set_checked("polarimetric_decomp_checkbutton", FALSE);
  }
  // Must follow the block above: it reads the data type and both boxes after they may have been
  // changed there.
  input_data_type_combobox_changed();
  rgb_settings_changed();
}

// ---- export pane ---------------------------------------------------------------------------

void rgb_settings_changed(void) {
  const bool decomp_on =
      get_checked("polarimetry_checkbutton") && get_checked("polarimetric_decomp_checkbutton");
  // Each decomposition except rb_cloude_noclassify forces the polarimetric RGB choice and closes
  // the other two. The noclassify case falls into the else branch and keeps the ordinary band
  // choices.
  if (decomp_on && !get_checked("rb_cloude_noclassify")) {
    rb_select("rb_rgb_polar", TRUE);
    enable_widget("rb_all", FALSE);
    enable_widget("rb_rgb", FALSE);
    enable_widget("rb_rgb_polar", TRUE);
  } else {
    // The polarimetric choice is about to be disabled, so a selection left on it moves to all
    // bands. A selection of rb_rgb is kept.
    if (get_checked("rb_rgb_polar"))
      rb_select("rb_all", TRUE);
    // A PGM file holds one band: the band choice stays at all bands (the
    // export rule made it so) instead of opening up again here.
    const bool pgm = get_checked("export_checkbutton") &&
                     get_combo_box_item(get_widget_checked("output_format_combobox")) ==
                         OUTPUT_FORMAT_PGM;
    enable_widget("rb_all", !pgm);
    enable_widget("rb_rgb", !pgm);
    enable_widget("rb_rgb_polar", FALSE);
  }

  // Read after the rules above, which may have moved the selection away from rb_rgb.
  const int rgb = get_checked("rb_rgb");
  enable_widget("rgb_vbox", rgb);
  if (rgb) {
    const int user = get_checked("rb_user_defined");
    const int truecolor = get_checked("rb_truecolor");
    const int falsecolor = get_checked("rb_falsecolor");
    // The three are one radio group, so exactly one must be on. The branches below rely on this:
    // when neither of the color presets is on, the choice is user defined and the lists keep what
    // the user picked.
    assert(user + truecolor + falsecolor == 1);
    enable_widget("bands_hbox", user);
    GtkComboBox *red = GTK_COMBO_BOX(get_widget_checked("red_combo"));
    GtkComboBox *green = GTK_COMBO_BOX(get_widget_checked("green_combo"));
    GtkComboBox *blue = GTK_COMBO_BOX(get_widget_checked("blue_combo"));
    if (truecolor) {
      // Positions in the band lists, counted from 0. The two presets differ by one step: true
      // color puts 7, 6, 5 into red, green, blue, and false color puts 8, 7, 6.
      gtk_combo_box_set_active(red, 7);
      gtk_combo_box_set_active(green, 6);
      gtk_combo_box_set_active(blue, 5);
    } else if (falsecolor) {
      gtk_combo_box_set_active(red, 8);
      gtk_combo_box_set_active(green, 7);
      gtk_combo_box_set_active(blue, 6);
    }
  }
}

// Puts the radio buttons into their start state: all bands, with user defined preselected for when
// RGB is chosen. One of the three RGB sources has to be on, because rgb_settings_changed() asserts
// it.
void rgb_combo_box_setup(void) {
  rb_select("rb_all", TRUE);
  rb_select("rb_rgb", FALSE);
  rb_select("rb_rgb_polar", FALSE);
  rb_select("rb_truecolor", FALSE);
  rb_select("rb_falsecolor", FALSE);
  rb_select("rb_user_defined", TRUE);
  rgb_settings_changed();
}

// The scaling method matters only when the output is converted to bytes, so it follows that box.
void output_bytes_checkbutton_toggle(void) {
  const int on = get_checked("output_bytes_checkbutton");
  enable_widget("scaling_method_combobox", on);
  enable_widget("scaling_method_label", on);
}

// Sets the sensitivity of the export pane from the export box and the chosen format. It does not
// change the bytes box or the scaling choice; output_format_combobox_changed() does that before
// calling here.
void export_checkbutton_toggle(void) {
  if (!get_checked("export_checkbutton")) {
    for (const char *w : {"vbox_export", "export_tab_label", "output_format_combobox",
                          "output_bytes_checkbutton", "scaling_method_combobox",
                          "scaling_method_label", "rgb_vbox"})
      enable_widget(w, FALSE);
  } else {
    for (const char *w : {"vbox_export", "export_tab_label", "output_format_combobox"})
      enable_widget(w, TRUE);
    const int format = get_combo_box_item(get_widget_checked("output_format_combobox"));
    // Only GeoTIFF leaves the byte conversion to the user. For other formats the box keeps the
    // value set when the format was chosen.
    enable_widget("output_bytes_checkbutton", format == OUTPUT_FORMAT_GEOTIFF);
    // For these two formats scaling follows the bytes box. The others are switched to bytes when
    // they are picked, so their scaling list is open at all times.
    if (format == OUTPUT_FORMAT_GEOTIFF || format == OUTPUT_FORMAT_POLSARPRO) {
      output_bytes_checkbutton_toggle();
    } else {
      enable_widget("scaling_method_combobox", TRUE);
      enable_widget("scaling_method_label", TRUE);
    }
    if (format == OUTPUT_FORMAT_PGM) {
      // A PGM file holds one band.
      rb_select("rb_all", TRUE);
      enable_widget("rb_all", FALSE);
      enable_widget("rb_rgb", FALSE);
    } else {
      enable_widget("rb_all", TRUE);
      enable_widget("rb_rgb", TRUE);
    }
    // Must come after the band buttons are enabled above, because it closes them again when a
    // decomposition requires the polarimetric RGB choice.
    rgb_settings_changed();
  }
  // Runs with export on or off, since both the export box and the format can affect the output
  // names.
  update_all_extensions();
}

// Gives a newly chosen format its defaults, then lets export_checkbutton_toggle() set the
// sensitivity. Choosing PGM with export on, for example, checks the bytes box, selects sigma
// scaling, disables the bytes box, opens the scaling list and settles the bands on all.
void output_format_combobox_changed(void) {
  const int format = get_combo_box_item(get_widget_checked("output_format_combobox"));
  if (format == OUTPUT_FORMAT_GEOTIFF || format == OUTPUT_FORMAT_POLSARPRO) {
    set_checked("output_bytes_checkbutton", FALSE);
  } else {
    set_checked("output_bytes_checkbutton", TRUE);
    set_combo_box_item(get_widget_checked("scaling_method_combobox"), SCALING_METHOD_SIGMA);
  }
  export_checkbutton_toggle();
}

// ---- sections and the execute-button group ------------------------------------------------

namespace {

// The spacer fills the window only when both list sections are collapsed. Callers must update the
// two flags first.
void update_spacer() { show_widget("hbox_spacer", !files_is_shown && !completed_files_is_shown); }

} // namespace

// Changes sensitivity, not visibility. The stop button is the opposite of the others, so a batch
// can be either started or stopped, and the row buttons are closed while it runs.
void show_execute_button(int show) {
  for (const char *w : {"execute_button", "load_button", "process_button", "remove_button",
                        "rename_button", "google_earth_button"})
    enable_widget(w, show);
  enable_widget("stop_button", !show);
}

// In these handler names, "expanded" and "collapsed" give the state before the click: the button
// in the expanded section collapses it. The settings section keeps no flag because the spacer does
// not depend on it.
SIGNAL_CALLBACK void on_settings_button_expanded_clicked(GtkWidget *, gpointer) {
  show_widget("settings_hbox_collapsed", TRUE);
  show_widget("settings_hbox_expanded", FALSE);
}

SIGNAL_CALLBACK void on_settings_button_collapsed_clicked(GtkWidget *, gpointer) {
  show_widget("settings_hbox_collapsed", FALSE);
  show_widget("settings_hbox_expanded", TRUE);
}

SIGNAL_CALLBACK void on_files_button_expanded_clicked(GtkWidget *, gpointer) {
  files_is_shown = 0;
  show_widget("files_hbox_collapsed", TRUE);
  show_widget("files_hbox_expanded", FALSE);
  update_spacer();
}

SIGNAL_CALLBACK void on_files_button_collapsed_clicked(GtkWidget *, gpointer) {
  files_is_shown = 1;
  show_widget("files_hbox_collapsed", FALSE);
  show_widget("files_hbox_expanded", TRUE);
  update_spacer();
}

SIGNAL_CALLBACK void on_completed_files_button_expanded_clicked(GtkWidget *, gpointer) {
  completed_files_is_shown = 0;
  show_widget("completed_files_hbox_collapsed", TRUE);
  show_widget("completed_files_hbox_expanded", FALSE);
  update_spacer();
}

SIGNAL_CALLBACK void on_completed_files_button_collapsed_clicked(GtkWidget *, gpointer) {
  completed_files_is_shown = 1;
  show_widget("completed_files_hbox_collapsed", FALSE);
  show_widget("completed_files_hbox_expanded", TRUE);
  update_spacer();
}

// Collapses the settings and opens the completed files, so that results are in view during a run.
// The files section stays as the user left it. The click handlers are reused and ignore their
// arguments, hence the nulls.
void hide_sections_for_execute(void) {
  on_settings_button_expanded_clicked(nullptr, nullptr);
  on_completed_files_button_collapsed_clicked(nullptr, nullptr);
}

// ---- temporary folders, window, about box ----------------------------------------------------

void clear_completed_tmp_dirs(void) {
  if (!get_checked("rb_keep_temp") || !completed_list_store)
    return;
  GtkTreeModel *model = GTK_TREE_MODEL(completed_list_store);
  GtkTreeIter iter;
  bool valid = gtk_tree_model_get_iter_first(model, &iter);
  if (valid)
    qorPrintStatus("Removing temporary directories...\n");
  while (valid) {
    const std::string dir = column_text(model, &iter, COMP_COL_TMP_DIR);
    if (!dir.empty()) {
      std::printf("Removing: %s\n", dir.c_str());
      remove_dir(dir.c_str());
    } else {
      // A row without a directory is reported and skipped, so an empty path never reaches
      // remove_dir().
      std::printf("Warning: tmp_dir for %s was invalid.\n",
                  column_text(model, &iter, COMP_COL_INPUT_FILE).c_str());
    }
    valid = gtk_tree_model_iter_next(model, &iter);
  }
}

SIGNAL_CALLBACK void on_clear_button_clicked(GtkWidget *, gpointer) {
  // The directories go first: once the rows are cleared, their paths are no longer known here.
  clear_completed_tmp_dirs();
  if (completed_list_store)
    gtk_list_store_clear(completed_list_store);
}

SIGNAL_CALLBACK void on_qor_convert_destroy(GtkWidget *, gpointer) {
  // The batch is stopped before the directories are removed, and the main loop ends last, so the
  // cleanup is finished by the time gtk_main() returns.
  stop_batch_for_exit();
  clear_completed_tmp_dirs();
  gtk_main_quit();
}

// The DEM of the terrain-correction pane in the image viewer, as the rows'
// viewers show theirs (the viewer's own message when it is not installed).
SIGNAL_CALLBACK void on_view_dem_button_clicked(GtkWidget *, gpointer) {
  GtkWidget *entry = get_widget_checked("dem_entry");
  const std::string dem = gtk_entry_get_text(GTK_ENTRY(entry));
  // An entry of only spaces and tabs counts as empty.
  if (dem.find_first_not_of(" \t") == std::string::npos) {
    show_please_select_message();
    return;
  }
  show_image_with_qor_view(dem.c_str());
}

namespace {

// Every way of closing the about box comes here. The dialog is hidden, not destroyed, because the
// same widget is shown again on the next click.
void about_hide() { gtk_widget_hide(get_widget_checked("about_dialog")); }

} // namespace

SIGNAL_CALLBACK void on_about_button_clicked(GtkWidget *, gpointer) {
  GtkWidget *dialog = get_widget_checked("about_dialog");
  // Works on a copy, since changing the default style itself would recolor other widgets. 65535 is
  // the full value of a 16-bit color channel, so the background is white. The dialog takes its own
  // reference to the style, so the one held here is dropped.
  GtkStyle *style = gtk_style_copy(gtk_widget_get_default_style());
  style->bg[GTK_STATE_NORMAL].red = 65535;
  style->bg[GTK_STATE_NORMAL].green = 65535;
  style->bg[GTK_STATE_NORMAL].blue = 65535;
  gtk_widget_set_style(dialog, style);
  g_object_unref(style);
  gtk_widget_show(dialog);
}

SIGNAL_CALLBACK void on_about_dialog_close(GtkWidget *, gpointer) { about_hide(); }
SIGNAL_CALLBACK gboolean on_about_dialog_delete_event(GtkWidget *, GdkEvent *, gpointer) {
  about_hide();
  // TRUE stops GTK from going on to destroy the window after a delete event, which would leave
  // nothing to show next time.
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_about_dialog_destroy_event(GtkWidget *, GdkEvent *, gpointer) {
  about_hide();
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_about_dialog_destroy(GtkWidget *, gpointer) {
  about_hide();
  return TRUE;
}
SIGNAL_CALLBACK void on_about_dialog_ok_button_clicked(GtkWidget *, gpointer) { about_hide(); }
SIGNAL_CALLBACK gboolean on_about_dialog_key_press_event(GtkWidget *, GdkEventKey *, gpointer) {
  about_hide();
  return TRUE;
}

// ---- handlers of the panes -------------------------------------------------------------------

void select_activated_item(GtkWidget *item, const char *option_menu) {
  GtkWidget *om = get_widget_checked(option_menu);
  GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(om));
  if (!item || !menu)
    return;
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  const int index = g_list_index(items, item);
  // The list is a copy and is freed; the widgets in it still belong to the menu.
  g_list_free(items);
  // The index is -1 when the item is not in this menu, and the choice is then left alone. Setting
  // it only when it differs avoids needless updates.
  if (index >= 0 && index != gtk_option_menu_get_history(GTK_OPTION_MENU(om)))
    gtk_option_menu_set_history(GTK_OPTION_MENU(om), index);
}

// The data type handlers share one sequence: take over the item, apply the dB rule, then refresh
// the summary last so that it shows the settled state.
SIGNAL_CALLBACK void on_input_data_type_sigma_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "input_data_type_combobox");
  input_data_type_changed();
  update_summary();
}
SIGNAL_CALLBACK void on_input_data_type_beta_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "input_data_type_combobox");
  input_data_type_changed();
  update_summary();
}
SIGNAL_CALLBACK void on_input_data_type_gamma_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "input_data_type_combobox");
  input_data_type_changed();
  update_summary();
}
SIGNAL_CALLBACK void on_input_data_type_amplitude_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "input_data_type_combobox");
  input_data_type_changed();
  update_summary();
}
SIGNAL_CALLBACK void on_input_data_type_power_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "input_data_type_combobox");
  input_data_type_changed();
  update_summary();
}
SIGNAL_CALLBACK void on_input_data_type_combobox_changed(GtkWidget *, gpointer) {
  input_data_type_combobox_changed();
  update_summary();
}
SIGNAL_CALLBACK void on_checkbutton_db_toggled(GtkWidget *, gpointer) { update_summary(); }
SIGNAL_CALLBACK void on_ers2_gain_fix_checkbutton_toggled(GtkWidget *, gpointer) {
  update_summary();
}
SIGNAL_CALLBACK void on_rb_fr_local_toggled(GtkWidget *, gpointer) { update_summary(); }
SIGNAL_CALLBACK void on_rb_fr_global_toggled(GtkWidget *, gpointer) { update_summary(); }
SIGNAL_CALLBACK void on_process_to_level1_checkbutton_toggled(GtkWidget *, gpointer) {
  input_data_formats_changed();
  update_summary();
}
SIGNAL_CALLBACK void on_latitude_checkbutton_toggled(GtkWidget *, gpointer) {
  latitude_checkbutton_toggle();
  update_summary();
}

SIGNAL_CALLBACK void on_polarimetry_checkbutton_toggled(GtkWidget *, gpointer) {
  polarimetry_settings_changed();
  update_summary();
}
SIGNAL_CALLBACK void on_polarimetric_decomp_checkbutton_toggled(GtkWidget *, gpointer) {
  polarimetry_settings_changed();
  update_summary();
}
SIGNAL_CALLBACK void on_faraday_fix_checkbutton_toggled(GtkWidget *, gpointer) {
  polarimetry_settings_changed();
  update_summary();
}

// Switching a radio button toggles two of them, the one left and the one entered, so these
// handlers can run twice for one click. That does no harm, because the rules depend on the current
// state only.
#define RGB_HANDLER(name)                                                                          \
  SIGNAL_CALLBACK void name(GtkWidget *, gpointer) {                                               \
    rgb_settings_changed();                                                                        \
    update_summary();                                                                              \
  }
RGB_HANDLER(on_rb_all_toggled)
RGB_HANDLER(on_rb_rgb_toggled)
RGB_HANDLER(on_rb_rgb_polar_toggled)
RGB_HANDLER(on_rb_truecolor_toggled)
RGB_HANDLER(on_rb_falsecolor_toggled)
RGB_HANDLER(on_rb_user_defined_toggled)
RGB_HANDLER(on_rb_pauli_toggled)
RGB_HANDLER(on_rb_sinclair_toggled)
RGB_HANDLER(on_rb_cloude8_toggled)
RGB_HANDLER(on_rb_cloude16_toggled)
RGB_HANDLER(on_rb_cloude_noclassify_toggled)
RGB_HANDLER(on_rb_freeman_durden_toggled)
#undef RGB_HANDLER

SIGNAL_CALLBACK void on_export_checkbutton_toggled(GtkWidget *, gpointer) {
  export_checkbutton_toggle();
  update_summary();
}

// The order matters: the format is made current first, then its defaults and sensitivity are
// applied, and the summary reads the outcome.
#define FORMAT_HANDLER(name)                                                                       \
  SIGNAL_CALLBACK void name(GtkWidget *item, gpointer) {                                           \
    select_activated_item(item, "output_format_combobox");                                         \
    output_format_combobox_changed();                                                              \
    update_summary();                                                                              \
  }
FORMAT_HANDLER(on_jpeg_activate)
FORMAT_HANDLER(on_png_activate)
FORMAT_HANDLER(on_tiff_activate)
FORMAT_HANDLER(on_geotiff_activate)
FORMAT_HANDLER(on_polsarpro_export_activate)
#undef FORMAT_HANDLER

SIGNAL_CALLBACK void on_pgm_activate(GtkWidget *item, gpointer) {
  select_activated_item(item, "output_format_combobox");
  // export_checkbutton_toggle() selects all bands for PGM only while export is on. Doing it here
  // covers the case where the format is chosen with export off.
  rb_select("rb_all", TRUE);
  output_format_combobox_changed();
  update_summary();
}

SIGNAL_CALLBACK void on_output_bytes_checkbutton_toggled(GtkWidget *, gpointer) {
  output_bytes_checkbutton_toggle();
  update_summary();
}

SIGNAL_CALLBACK void on_external_checkbutton_toggled(GtkWidget *, gpointer) {
  external_settings_changed();
  update_summary();
}

SIGNAL_CALLBACK void on_show_full_path_names_checkbutton_toggled(GtkWidget *, gpointer) {
  // The flag has to be set before the refresh, which redraws the names already in the lists.
  show_full_paths = get_checked("show_full_path_names_checkbutton");
  refresh_file_names();
}

// ---- add-with-ancillary dialog: look-up table, PolSARpro checks, UAVSAR -------------------

SIGNAL_CALLBACK void on_polsarpro_classification_checkbutton_toggled(GtkWidget *, gpointer) {
  // Without classification there is no look-up table to choose, so the list goes back to its first
  // item before it is disabled.
  const int on = get_checked("polsarpro_classification_checkbutton");
  if (!on)
    set_combo_box_item(get_widget_checked("browse_select_colormap_optionmenu"), 0);
  enable_widget("browse_select_colormap_optionmenu", on);
}

namespace {

// Returns -1 when nothing is selected, so callers have to allow for a value outside the known
// types.
int image_data_type() {
  return gtk_combo_box_get_active(
      GTK_COMBO_BOX(get_widget_checked("browse_select_image_data_type_optionmenu")));
}

void clear_ancillary_entries() {
  for (const char *w : {"add_file_with_ancillary_polsarpro_image_entry",
                        "add_file_with_ancillary_polsarpro_ceos_entry"})
    put_string_to_entry(w, "");
}

} // namespace

// Resets the PolSARpro part of the dialog for the chosen image type: look-up table, label, entries
// and messages. Both checks are then run again to settle the OK button.
void polsarpro_image_data_type_changed(void) {
  const int type = image_data_type();
  // Keeps out -1, which means that no type is selected.
  if (type >= 0 && type <= 3) {
    set_combo_box_item(get_widget_checked("browse_select_colormap_optionmenu"), 0);
    // Only segmentations and parameters can take a look-up table; for matrices and decompositions
    // the list stays at its first item.
    const bool lut = type == SELECT_POLARIMETRIC_SEGMENTATION || type == SELECT_POLARIMETRIC_PARAMETER;
    enable_widget("browse_select_colormap_optionmenu", lut);
    put_string_to_label("polsarpro_data_label", type == SELECT_POLARIMETRIC_MATRIX
                                                    ? "PolSARPro Matrix File:"
                                                    : "PolSARPro Data File:");
    // Closed until polsarpro_geocoding_check() finds a header without a projection, which is when
    // the original data is needed for geocoding.
    enable_widget("add_file_with_ancillary_polsarpro_ceos_entry", FALSE);
    enable_widget("add_file_with_ancillary_polsarpro_ceos_browse_button", FALSE);
  }
  put_string_to_label("add_with_ancillary_error_label", "");
  clear_ancillary_entries();
  // The data check runs only if the geocoding check passes, so its message cannot replace a more
  // specific one from the first check.
  enable_widget("add_file_with_ancillary_ok_button",
                polsarpro_geocoding_check() && polsarpro_data_check());
}

// Checks that the image entry fits the selected type, then looks in its ENVI header for a
// projection. Besides returning 1 or 0, it sets the error label, the CEOS entry and the OK button,
// so callers must expect the dialog to change.
int polsarpro_geocoding_check(void) {
  char *file = get_string_from_entry("add_file_with_ancillary_polsarpro_image_entry");
  const int type = image_data_type();
  char *matrix = nullptr, *decomposition = nullptr, *error = nullptr;
  int ok = 0;
  const std::string name = file ? file : "";
  FREE(file);
  std::string message;
  // The library checks may give up on a bad file. qor_run_recoverable() brings control back here
  // with a non-zero result, which counts as a failed check. The output pointers live outside the
  // lambda so that they can be freed on every path.
  const int recovered = qor_run_recoverable(
      [&] {
        switch (type) {
        case SELECT_POLARIMETRIC_SEGMENTATION:
          ok = isPolsarproSegmentation(name.c_str(), &error);
          break;
        case SELECT_POLARIMETRIC_DECOMPOSITION:
          ok = isPolsarproDecomposition(name.c_str(), &decomposition, &error);
          break;
        case SELECT_POLARIMETRIC_PARAMETER:
          ok = isPolsarproParameter(name.c_str(), &error);
          break;
        case SELECT_POLARIMETRIC_MATRIX:
          ok = isPolsarproMatrix(name.c_str(), &matrix, &error);
          break;
        default:
          break;
        }
      },
      &message);
  if (recovered)
    ok = 0;
  // An error text counts as failure even if the check returned success. Without a text, the label
  // and the OK button are left as they are.
  if (!ok || error) {
    if (error) {
      put_string_to_label("add_with_ancillary_error_label", error);
      enable_widget("add_file_with_ancillary_ok_button", FALSE);
    }
    FREE(error);
    FREE(matrix);
    FREE(decomposition);
    return 0;
  }

  std::string header;
  bool is_file = g_file_test(name.c_str(), G_FILE_TEST_IS_REGULAR);
  // A matrix is a set of files, so one member's header stands for all. The entry may name the
  // folder or a file in it: for a T3 matrix, both /data/T3 and /data/T3/T22.bin lead to
  // /data/T3/T11.bin.hdr. Types other than T3 and T4 use C11. The remaining image types have their
  // own header, named after the file.
  if (type == SELECT_POLARIMETRIC_MATRIX) {
    std::string folder = g_file_test(name.c_str(), G_FILE_TEST_IS_DIR) ? name : "";
    if (folder.empty()) {
      gchar *dir = g_path_get_dirname(name.c_str());
      folder = dir;
      g_free(dir);
    }
    const std::string m = matrix ? matrix : "";
    header = folder + ((m == "T3" || m == "T4") ? "/T11.bin.hdr" : "/C11.bin.hdr");
  } else {
    header = name + ".hdr";
  }
  FREE(matrix);
  FREE(decomposition);

  // Without a usable header this step is skipped, and the CEOS entry and OK button keep their
  // state; the function still returns 1 because the image itself fits the type.
  if (fileExists(header.c_str()) && (is_file || type == SELECT_POLARIMETRIC_MATRIX)) {
    bool projected = false;
    const int failed = qor_run_recoverable(
        [&] {
          envi_header *envi = read_envi(header.c_str());
          meta_parameters *meta = envi ? envi2meta(envi) : nullptr;
          projected = meta && meta->projection;
          meta_free(meta);
          FREE(envi);
        },
        &message);
    if (failed) {
      const std::string text = "The PolSARpro header cannot be used:\n" + header;
      message_box(text.c_str());
      return 0;
    }
    // A projected image is already geocoded: it needs no ancillary data, so the CEOS entry closes
    // and OK opens. Without a projection it is the other way round, and OK waits for
    // polsarpro_data_check().
    enable_widget("add_file_with_ancillary_polsarpro_ceos_entry", !projected);
    enable_widget("add_file_with_ancillary_polsarpro_ceos_browse_button", !projected);
    enable_widget("add_file_with_ancillary_ok_button", projected);
  }
  put_string_to_label("add_with_ancillary_error_label", "");
  return 1;
}

// Checks that the CEOS entry names data in one of the accepted formats. On failure it sets the
// message and closes OK. On success it changes nothing, so opening OK is left to the caller.
int polsarpro_data_check(void) {
  char *file = get_string_from_entry("add_file_with_ancillary_polsarpro_ceos_entry");
  const std::string name = file ? file : "";
  FREE(file);
  int ok = 0;
  // If a test gives up on the file, ok stays 0 and the entry is reported as not usable.
  qor_run_recoverable([&] {
    ok = isCEOS(name.c_str(), nullptr) || isTerrasar(name.c_str()) ||
         isRadarsat2(name.c_str(), nullptr) || isUAVSAR(name.c_str());
  });
  if (ok)
    return 1;
  put_string_to_label("add_with_ancillary_error_label",
                      "Could not find any complex CEOS, TerraSAR-X, Radarsat-2 or UAVSAR data");
  enable_widget("add_file_with_ancillary_ok_button", FALSE);
  return 0;
}

SIGNAL_CALLBACK void on_browse_select_image_data_type_optionmenu_changed(GtkWidget *, gpointer) {
  polsarpro_image_data_type_changed();
}

SIGNAL_CALLBACK void on_add_file_with_ancillary_polsarpro_image_entry_changed(GtkWidget *,
                                                                               gpointer) {
  polsarpro_geocoding_check();
}

SIGNAL_CALLBACK void on_add_file_with_ancillary_polsarpro_ceos_entry_changed(GtkWidget *,
                                                                              gpointer) {
  // Both checks are run in full, not joined by &&, because each updates the dialog. The geocoding
  // check goes first: it clears the error label when it passes and would otherwise wipe out the
  // message of the data check.
  const int a = polsarpro_geocoding_check();
  const int b = polsarpro_data_check();
  if (a && b)
    enable_widget("add_file_with_ancillary_ok_button", TRUE);
}

namespace {

// Each name serves twice: it is looked up in the annotation file and appended to
// "uavsar_proc_type_" to find the check button. The array lengths, 4 and 9, are repeated where the
// arrays are passed on.
const char *const kPolsarTypes[] = {"MLC", "HGT", "GRD", "DAT"};
const char *const kInsarTypes[] = {"AMP",     "AMP_GRD", "INT",     "INT_GRD", "UNW",
                                   "UNW_GRD", "COR",     "COR_GRD", "HGT_GRD"};

// Returns how many files of the given type the annotation lists. Only the count is needed, so the
// name lists are freed at once. It stays 0 if reading stops before the count is filled in.
int annotation_names_type(const std::string &ann, const char *type) {
  int count = 0;
  qor_run_recoverable([&] {
    char **names = nullptr, **elements = nullptr;
    int *types = nullptr;
    get_uavsar_file_names(ann.c_str(), uavsar_type_name_to_enum(type), &names, &elements, &types,
                          &count);
    free_uavsar_file_names(names, elements, types);
  });
  return count;
}

// Checks every type button in the table that is sensitive. Insensitive ones belong to types the
// annotation does not list and must stay off. The name test skips the other widgets in the table,
// which need not be toggle buttons.
void set_all_in_table(const char *table_name) {
  GtkWidget *table = get_widget_checked(table_name);
  GList *children = gtk_container_get_children(GTK_CONTAINER(table));
  for (GList *l = children; l; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    const char *name = glade_get_widget_name(w);
    if (name && g_str_has_prefix(name, "uavsar_proc_type") && GTK_WIDGET_SENSITIVE(w))
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
  }
  g_list_free(children);
}

// Unchecking one type also clears the "all" box, which would no longer be true. That does not
// uncheck the other types, because the "all" handlers act only when their box is on.
void uavsar_type_toggled(GtkWidget *button, const char *all_name) {
  if (button && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)))
    set_checked(all_name, FALSE);
  // OK needs at least one checked type. The prefix covers the polarimetric and interferometric
  // buttons together; the "all" boxes have other names and are not counted.
  int any = 0;
  GList *types = get_widgets_prefix_checked("uavsar_proc_type");
  for (GList *l = types; l; l = l->next)
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(l->data)))
      any = 1;
  g_list_free(types);
  enable_widget("add_file_with_ancillary_ok_button", any);
}

} // namespace

SIGNAL_CALLBACK void on_add_file_with_ancillary_uavsar_annotation_file_entry_changed(GtkWidget *,
                                                                                      gpointer) {
  // Everything is switched off first, so no type from the previous annotation file stays checked
  // or open while the new name is examined.
  GList *types = get_widgets_prefix_checked("uavsar_proc_type");
  for (GList *l = types; l; l = l->next) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(l->data), FALSE);
    gtk_widget_set_sensitive(GTK_WIDGET(l->data), FALSE);
  }
  g_list_free(types);
  for (const char *w : {"uavsar_polsar_all_proc_types", "uavsar_insar_all_proc_types"}) {
    set_checked(w, FALSE);
    enable_widget(w, FALSE);
  }
  enable_widget("uavsar_polsar_select_frame", FALSE);
  enable_widget("uavsar_insar_select_frame", FALSE);

  char *file = get_string_from_entry("add_file_with_ancillary_uavsar_annotation_file_entry");
  const std::string ann = file ? file : "";
  FREE(file);
  // Reached on each edit of the entry, so a half-typed path ends here with all types closed.
  if (!fileExists(ann.c_str()))
    return;

  // Opens the frame, then only the types the annotation lists. The "all" box opens with the first
  // of them: an annotation with MLC and GRD gives those two buttons and the box, while HGT and DAT
  // stay closed.
  auto enable_types = [&](const char *frame, const char *all, const char *const *names,
                          size_t count) {
    enable_widget(frame, TRUE);
    for (size_t i = 0; i < count; ++i)
      if (annotation_names_type(ann, names[i]) > 0) {
        const std::string id = std::string("uavsar_proc_type_") + names[i];
        enable_widget(id.c_str(), TRUE);
        enable_widget(all, TRUE);
      }
  };
  if (check_user_file(is_uavsar_polsar, ann.c_str()))
    enable_types("uavsar_polsar_select_frame", "uavsar_polsar_all_proc_types", kPolsarTypes, 4);
  else if (check_user_file(is_uavsar_insar, ann.c_str()))
    enable_types("uavsar_insar_select_frame", "uavsar_insar_all_proc_types", kInsarTypes, 9);
}

// Acts only when the box is being checked. Unchecking leaves the types alone, which
// uavsar_type_toggled() relies on when it clears this box.
SIGNAL_CALLBACK void on_uavsar_polsar_all_checkbutton_toggled(GtkWidget *, gpointer) {
  if (get_checked("uavsar_polsar_all_proc_types"))
    set_all_in_table("uavsar_polsar_select_table");
}

SIGNAL_CALLBACK void on_uavsar_insar_all_checkbutton_toggled(GtkWidget *, gpointer) {
  if (get_checked("uavsar_insar_all_proc_types"))
    set_all_in_table("uavsar_insar_select_table");
}

SIGNAL_CALLBACK void on_uavsar_polsar_type_toggled(GtkWidget *button, gpointer) {
  uavsar_type_toggled(button, "uavsar_polsar_all_proc_types");
}

SIGNAL_CALLBACK void on_uavsar_insar_type_toggled(GtkWidget *button, gpointer) {
  uavsar_type_toggled(button, "uavsar_insar_all_proc_types");
}
