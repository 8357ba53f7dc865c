// The workbench in process: the real interface description loaded and the
// start-up run once, then the panes, the settings record, the summary and
// the recognisers driven through the same functions the handlers call.
// Runs under a virtual X display (tests/gui/run_under_x.sh).
#include "qor_convert_gui.h"

#include "caplib.h"
#include "cla.h"
#include "row_actions_gui.h"
#include "qor_meta.h"
#include "test_temp_dir.h"

#include <gdk/gdkkeysyms.h>
#include <gmodule.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern "C" {
// C linkage keeps these names unmangled, so the calls below link to the same symbols that the
// interface description names as handlers. Calling them directly lets a test pass a null widget or
// a made-up event.
void on_pgm_activate(GtkWidget *, gpointer);
void on_output_directory_selection_ok_button_clicked(GtkWidget *, gpointer);
gboolean on_output_directory_selection_delete_event(GtkWidget *, GdkEvent *, gpointer);
gboolean on_log_dialog_key_press_event(GtkWidget *, GdkEventKey *, gpointer);
}

namespace {

using qor_test::TempDir;

// Runs the main loop until nothing is queued and then returns. Without this step after a change,
// checks could read widgets before the idle work and redraws started by the handlers have been
// done. Asking for pending events first keeps gtk_main_iteration from blocking on an empty queue.
void pump() {
  while (gtk_events_pending())
    gtk_main_iteration();
}

// Chooses an item of an option menu as a user does: the item is activated
// (its handler runs) and the menu's "changed" handler follows.
void choose(const char *option_menu, int index) {
  // The ASSERT checks below leave this helper alone, not the test that called it: after a failed
  // choice the test goes on and may report further failures that follow from the first.
  GtkWidget *om = get_widget_checked(option_menu);
  GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(om));
  // The list nodes belong to the caller while the items stay with the menu, so the item taken out
  // below is still good after the list is freed. An index past the end gives null, which the
  // assertion catches. Every child counts towards the index, one without a label too.
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkWidget *item = GTK_WIDGET(g_list_nth_data(items, index));
  g_list_free(items);
  ASSERT_NE(item, nullptr) << option_menu << " item " << index;
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item, TRUE);
  // A click in the open menu makes the item the menu's current one; the
  // option menu then follows (and says "changed").
  if (get_combo_box_item(om) != index)
    gtk_option_menu_set_history(GTK_OPTION_MENU(om), index);
  // Drained before the final check, so that a handler that moves the menu on to another item shows
  // up here as a failure.
  pump();
  ASSERT_EQ(get_combo_box_item(om), index);
}

// Setting the box may run its handler, and the pump finishes what that handler queued, so the next
// line of a test sees the settled panes. Tests that want a state the handlers have not yet settled
// call set_checked by itself.
void toggle(const char *widget, bool on) {
  set_checked(widget, on);
  pump();
}

// Reads the widget's own flag, not its parents'. A widget inside an insensitive box can still
// answer true here, so tests must ask about the very widget or box that the code switches.
bool sensitive(const char *widget) { return GTK_WIDGET_SENSITIVE(get_widget_checked(widget)); }
// This too is the widget's own flag: true does not mean that the widget is on screen, since a
// parent may be hidden.
bool visible(const char *widget) { return GTK_WIDGET_VISIBLE(get_widget_checked(widget)); }

// Returns a copy, because the text GTK hands out belongs to the entry and does not outlast the
// next edit.
std::string entry(const char *widget) {
  return gtk_entry_get_text(GTK_ENTRY(get_widget_checked(widget)));
}

// The message boxes on screen, by their label text.
std::vector<std::string> message_boxes() {
  // Walks the toplevel windows for visible ones titled "Message" and gathers the labels placed
  // directly in the dialog's box. One string comes back per label, so comparing the whole vector
  // also checks how many boxes are open.
  std::vector<std::string> texts;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next) {
    GtkWindow *w = GTK_WINDOW(l->data);
    // The null test on the title has to come before the comparison, as a std::string cannot be
    // built from a null pointer and an untitled window has no title text.
    if (!GTK_WIDGET_VISIBLE(GTK_WIDGET(w)) || !gtk_window_get_title(w) ||
        std::string(gtk_window_get_title(w)) != "Message")
      continue;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(w)->vbox));
    for (GList *k = kids; k; k = k->next)
      if (GTK_IS_LABEL(k->data))
        texts.emplace_back(gtk_label_get_text(GTK_LABEL(k->data)));
    g_list_free(kids);
  }
  g_list_free(tops);
  return texts;
}

void close_message_boxes() {
  // Answers the boxes through their response signal, as the user closing them would, rather than
  // destroying them here. Visibility is not asked, unlike in message_boxes, so a hidden box with
  // this title gets the response as well.
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l; l = l->next) {
    GtkWindow *w = GTK_WINDOW(l->data);
    if (gtk_window_get_title(w) && std::string(gtk_window_get_title(w)) == "Message")
      gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_NONE);
  }
  g_list_free(tops);
  // Lets the work that follows the responses finish, so that boxes opened by one case are not
  // counted in the next.
  pump();
}

// Settings read from the panes, freed with the object.
struct Read {
  // The record is a snapshot taken when the object is made: widgets changed later do not show in
  // it, which is why tests open a new block or loop pass for each reading. One object owns one
  // record, so it must not be copied, or the record would be freed twice.
  Settings *s = settings_get_from_gui();
  ~Read() { settings_delete(s); }
  // Hands out a writable pointer even from a const object; the round-trip test uses this to
  // overwrite fields it does not want compared.
  Settings *operator->() const { return s; }
};

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next line runs. An existing file is emptied first, and the folder must already exist.
void touch(const std::string &path, const std::string &text = "x") { std::ofstream(path) << text; }

// A zero-filled record: switches off, numbers 0, names empty. The caller frees it with
// settings_delete, the same call that frees a record read from the panes.
Settings *blank() { return static_cast<Settings *>(g_malloc0(sizeof(Settings))); }

// Back to the state of a new start: the panes as main left them.
void reset_panes() {
  // Sets the plain values first and calls the change handlers last. The handlers work out which
  // widgets are usable from several values at once, so running them halfway would settle the panes
  // on a mixture of the old test's state and the new one.
  close_message_boxes();
  gtk_list_store_clear(list_store);
  for (const char *w : {"external_checkbutton", "polarimetry_checkbutton", "dem_checkbutton",
                        "geocode_checkbutton", "polarimetric_decomp_checkbutton",
                        "faraday_fix_checkbutton", "average_height_checkbutton",
                        "pixel_size_checkbutton", "force_checkbutton", "mask_checkbutton",
                        "tc_pixel_size_checkbutton", "radiometric_checkbutton",
                        "save_dem_checkbutton", "layover_mask_checkbutton",
                        "checkbutton_db"})
    set_checked(w, FALSE);
  // These two boxes are on at the start, so they are set apart from the list above. A box newly
  // added to the panes must join one of the two groups, or its state leaks from one test into the
  // next.
  set_checked("export_checkbutton", TRUE);
  set_checked("tc_matching_checkbutton", TRUE);
  for (const char *w : {"utm_zone_entry", "central_meridian_entry", "latitude_of_origin_entry",
                        "first_standard_parallel_entry", "second_standard_parallel_entry",
                        "false_northing_entry", "false_easting_entry", "average_height_entry",
                        "pixel_size_entry", "spheroid_entry", "dem_entry", "mask_entry",
                        "faraday_fix_threshold_entry", "offset_x_entry", "offset_y_entry",
                        "tc_pixel_size_entry"})
    put_string_to_entry(w, "");
  // Selecting one button of a radio group releases the others, so one call per group is enough.
  rb_select("rb_pauli", TRUE);
  rb_select("rb_terrcorr", TRUE);
  rb_select("rb_fr_global", TRUE);
  rb_select("rb_keep_temp", TRUE);
  rb_select("rb_auto_water_mask", TRUE);
  // The projection and datum constants serve as menu positions here, so their order must match the
  // order of the items in the interface description.
  set_combo_box_item(get_widget_checked("projection_option_menu"), PROJ_UTM);
  set_combo_box_item(get_widget_checked("datum_option_menu"), DATUM_WGS84);
  set_combo_box_item(get_widget_checked("resample_option_menu"), 1);
  set_combo_box_item(get_widget_checked("output_format_combobox"), OUTPUT_FORMAT_JPEG);
  set_combo_box_item(get_widget_checked("input_data_type_combobox"), INPUT_TYPE_AMP);
  // Called by hand so that the dependent widgets are brought into line even where the setters
  // above found the value already in place and no signal followed.
  output_format_combobox_changed();
  input_data_formats_changed();
  input_data_type_combobox_changed();
  rgb_combo_box_setup();
  terrcorr_options_changed();
  pump();
}

class Workbench : public ::testing::Test {
protected:
  // The start-up may run once per process, since it builds the one set of windows and globals that
  // all tests share. The static flag covers a repeated run of this suite, and the test of
  // list_store covers a start made by the other fixture.
  static void SetUpTestSuite() {
    static bool started = false;
    if (!started && !list_store) {
      // The arguments are static and writable because the toolkit receives them as char pointers
      // and may keep or change them. The null after the name ends the vector, as for a real main.
      static char name[] = "qor_convert_gui";
      static char *argv[] = {name, nullptr};
      qor_convert_gui_start(1, argv);
      started = true;
    }
    pump();
  }
  // The widgets outlive each test, so the state is put back before a test rather than after it; a
  // test that stops early then does no harm to the next one.
  void SetUp() override { reset_panes(); }
};

// ---- the interface description ----------------------------------------------------------

std::string glade_text() {
  // Reads the description from the source tree, not from the share directory in use. A file that
  // cannot be opened gives an empty string, which the count of handlers below turns into a
  // failure.
  std::ifstream in(std::string(QOR_SOURCE_DIR) + "/share/quorvane.glade");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Checks the interface description from three sides: widgets exist under the identifiers used in
// code, their accessibility block carries the identifier and a readable name, and the handlers it
// names can be found in the program. A widget that the code looks up should be added to the list
// here.
TEST_F(Workbench, InterfaceHoldsEveryIdentifierAndHandlerOfTheWindows) {
  // Identifiers the windows look up, of every part of the workbench.
  const char *const ids[] = {
      "about_dialog", "about_dialog_copyright_label", "about_dialog_quorvane_label",
      "add_file_with_ancillary_dialog", "add_file_with_ancillary_gamma_baseline_entry",
      "add_file_with_ancillary_gamma_coh_entry", "add_file_with_ancillary_gamma_data_entry",
      "add_file_with_ancillary_gamma_igram_entry", "add_file_with_ancillary_gamma_metadata_entry",
      "add_file_with_ancillary_gamma_slave_entry", "add_file_with_ancillary_ok_button",
      "add_file_with_ancillary_polsarpro_ceos_browse_button",
      "add_file_with_ancillary_polsarpro_ceos_entry",
      "add_file_with_ancillary_polsarpro_image_entry",
      "add_file_with_ancillary_uavsar_annotation_file_entry", "add_with_ancillary_error_label",
      "add_with_ancillary_format_label", "airsar_c_pol_checkbutton", "airsar_c_vv_checkbutton",
      "airsar_l_pol_checkbutton", "airsar_l_vv_checkbutton", "airsar_label",
      "airsar_p_pol_checkbutton", "apply_metadata_fix_checkbutton", "average_height_checkbutton",
      "average_height_entry", "bands_hbox", "blue_combo", "browse_format_combobox",
      "browse_select_colormap_label", "browse_select_colormap_optionmenu",
      "browse_select_image_data_type_optionmenu", "central_meridian_entry",
      "central_meridian_label", "ceos_metadata_toolbar_image", "change_output_directory_dialog",
      "change_output_name_dialog", "checkbutton_db", "completed_files_button_collapsed_image",
      "completed_files_button_expanded_image", "completed_files_google_earth_button",
      "completed_files_google_earth_toolbar_image", "completed_files_hbox_collapsed",
      "completed_files_hbox_expanded", "completed_files_list",
      "completed_files_remove_button_image", "completed_files_reprocess_button_image",
      "completed_files_view_log_button_image", "completed_files_view_output_button_image",
      "datum_hbox", "datum_option_menu", "dem_checkbutton", "dem_entry", "dem_file_chooser",
      "dem_file_selection", "dialog_confirm_overwrite", "dialog_cons",
      "dialog_cons_button_advanced", "dialog_cons_prefix_entry", "dialog_cons_scheme_entry",
      "dialog_cons_suffix_entry", "dialog_cons_vbox_advanced", "display_ceos_button",
      "display_qor_button", "entry_new_output_directory", "entry_new_output_filename",
      "ers2_gain_fix_checkbutton", "execute_button", "export_checkbutton", "export_tab_label",
      "external_checkbutton", "external_comment_label", "external_optionmenu",
      "external_tab_label", "false_easting_entry", "false_easting_label", "false_northing_entry",
      "false_northing_label", "faraday_fix_checkbutton", "faraday_fix_threshold_entry",
      "faraday_fix_vbox", "files_button_collapsed_image", "files_button_expanded_image",
      "files_hbox_collapsed", "files_hbox_expanded", "files_list",
      "first_standard_parallel_entry", "first_standard_parallel_label", "force_checkbutton",
      "geocode_checkbutton", "geocode_pixel_size_label", "geocode_tab_label",
      "geoid_correct_checkbutton", "google_earth_button", "google_earth_toolbar_image",
      "green_combo", "hbox_average_height", "hbox_gamma", "hbox_gamma_description",
      "hbox_pixel_size", "hbox_polsarpro", "hbox_spacer", "hbox_tc_matching",
      "hbox_tc_pixel_size", "hbox_terrcorr_items", "help_dialog", "import_checkbutton",
      "input_data_type_combobox", "input_data_type_label", "input_file_selection",
      "input_files_process_button_image", "input_files_remove_button_image",
      "input_files_rename_button_image", "input_files_view_input_button_image",
      "input_files_view_log_button_image", "input_formats_label",
      "interp_dem_holes_checkbutton", "interpolate_checkbutton", "label_current_output_directory",
      "label_current_output_filename", "latitude_checkbutton", "latitude_hi_entry",
      "latitude_hi_label", "latitude_low_entry", "latitude_low_label",
      "latitude_of_origin_entry", "latitude_of_origin_label", "layover_mask_checkbutton",
      "load_button", "load_config_selection", "log_dialog", "log_label", "log_text",
      "longest_dimension_spinbutton", "mask_checkbutton", "mask_entry", "mask_file_chooser",
      "mask_file_selection", "metadata_dialog", "metadata_text", "offset_x_entry",
      "offset_y_entry", "output_bytes_checkbutton", "output_directory_selection",
      "output_format_combobox", "pixel_size_checkbutton", "pixel_size_entry",
      "polarimetric_decomp_checkbutton", "polarimetric_decomp_vbox", "polarimetry_checkbutton",
      "polarimetry_tab_label", "polsarpro_classification_checkbutton", "polsarpro_data_label",
      "predefined_projection_option_menu", "process_button", "process_to_level1_checkbutton",
      "projection_option_menu", "qor_convert", "qor_metadata_toolbar_image",
      "radiometric_checkbutton", "rb_all", "rb_auto_water_mask", "rb_cloude16", "rb_cloude8",
      "rb_cloude_noclassify", "rb_falsecolor", "rb_fr_global", "rb_fr_local",
      "rb_freeman_durden", "rb_geoloc_refine", "rb_keep_all", "rb_keep_none", "rb_keep_temp",
      "rb_mask_file", "rb_pauli", "rb_rgb", "rb_rgb_polar", "rb_sinclair", "rb_terrcorr",
      "rb_truecolor", "rb_user_defined", "red_combo", "remove_button", "rename_button",
      "resample_hbox", "resample_option_menu", "rgb_vbox", "save_config_selection",
      "save_dem_checkbutton", "save_incid_angles_checkbutton", "scaling_method_combobox",
      "scaling_method_label", "scrolledwindow_in", "scrolledwindow_out",
      "second_standard_parallel_entry", "second_standard_parallel_label",
      "select_processing_steps_label", "settings_button_collapsed_image",
      "settings_button_expanded_image", "settings_hbox_collapsed", "settings_hbox_expanded",
      "show_full_path_names_checkbutton", "spheroid_entry", "stop_button", "summary_label",
      "table_nonutm_projection_options", "table_utm_projection_options",
      "tc_matching_checkbutton", "tc_pixel_size_checkbutton", "tc_pixel_size_entry",
      "terrcorr_tab_label", "terrcorr_vbox", "top_vbox_terrcorr", "uavsar_insar_all_proc_types",
      "uavsar_insar_select_frame", "uavsar_insar_select_table", "uavsar_polsar_all_proc_types",
      "uavsar_polsar_select_frame", "uavsar_polsar_select_table", "uavsar_proc_type_AMP",
      "uavsar_proc_type_AMP_GRD", "uavsar_proc_type_COR", "uavsar_proc_type_COR_GRD",
      "uavsar_proc_type_DAT", "uavsar_proc_type_GRD", "uavsar_proc_type_HGT",
      "uavsar_proc_type_HGT_GRD", "uavsar_proc_type_INT", "uavsar_proc_type_INT_GRD",
      "uavsar_proc_type_MLC", "uavsar_proc_type_UNW", "uavsar_proc_type_UNW_GRD", "utm_zone_entry",
      "utm_zone_label", "vbox_export", "vbox_external", "vbox_external_params", "vbox_geocode",
      "vbox_polarimetry", "vbox_uavsar", "view_input_button", "view_log_button",
      "view_log_button2", "view_output_button"};
  // A missing widget ends the test at once, because the accessibility calls that follow need a
  // real one. The identifier is expected again as the accessible description, so a widget can be
  // found by it from outside the program.
  for (const char *id : ids) {
    GtkWidget *w = glade_xml_get_widget(glade_xml, id);
    ASSERT_NE(w, nullptr) << id;
    AtkObject *a = gtk_widget_get_accessible(w);
    EXPECT_STREQ(atk_object_get_description(a), id);
  }
  // Entries, option menus and picture-only buttons carry a readable name.
  for (const char *id : {"dem_entry", "projection_option_menu", "remove_button", "red_combo",
                         "faraday_fix_threshold_entry", "view_output_button"}) {
    const char *name = atk_object_get_name(gtk_widget_get_accessible(get_widget_checked(id)));
    // Both tests are needed, as the name may be a null pointer as well as an empty string.
    EXPECT_TRUE(name && *name) << id;
  }
  // The names of the description, not the widgets' own labels: widgets with
  // handlers keep their accessibility block too.
  const std::pair<const char *, const char *> names[] = {
      {"dem_browse_button", "Browse for the DEM"},
      {"view_dem_button", "View the DEM"},
      {"settings_button_expanded", "Hide the settings"},
      {"settings_button_collapsed", "Show the settings"}};
  for (const auto &[id, want] : names) {
    AtkObject *a = gtk_widget_get_accessible(get_widget_checked(id));
    EXPECT_STREQ(atk_object_get_name(a), want) << id;
    EXPECT_STREQ(atk_object_get_description(a), id);
  }

  // Every handler the file names is exported by the program: a missing one
  // leaves its widget dead (and libglade warns at every start).
  const std::string text = glade_text();
  // A set, because several widgets may share a handler and it should count and be looked up once.
  std::set<std::string> handlers;
  const std::string key = "handler=\"";
  // Scans the raw text instead of parsing the XML. For handler="on_x" found at position 0, the
  // name starts at 9, the length of the key, and runs to the next quote, giving on_x. The search
  // then goes on from one past the last match.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const size_t start = at + key.size();
    handlers.insert(text.substr(start, text.find('"', start) - start));
  }
  // The exact count guards the scan itself: if it found nothing, the list of missing handlers
  // would be empty and the check below would pass without testing anything. Adding or removing a
  // handler name in the description means changing this number.
  EXPECT_EQ(handlers.size(), 209u);
  // A null name opens the running program itself, the way libglade looks handlers up when it
  // connects them. A function that exists but is not exported to the dynamic symbol table is
  // therefore reported as missing.
  GModule *self = g_module_open(nullptr, G_MODULE_BIND_LAZY);
  ASSERT_NE(self, nullptr);
  std::vector<std::string> missing;
  for (const std::string &h : handlers) {
    gpointer symbol = nullptr;
    // A lookup can succeed and still give a null address, so both results are tested. Names are
    // collected rather than asserted one by one, so that a single run lists them all.
    if (!g_module_symbol(self, h.c_str(), &symbol) || !symbol)
      missing.push_back(h);
  }
  g_module_close(self);
  EXPECT_TRUE(missing.empty()) << "handlers named by the interface but not exported: "
                               << testing::PrintToString(missing);
}

// ---- the start state ------------------------------------------------------------------------

TEST_F(Workbench, StartsWithExportOnlyAndKeepsTemporaryFiles) {
  // The title carries the version, so this text has to follow a change of version.
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(get_widget_checked("qor_convert"))),
               "QOR Quorvane: Version 3.2.1");
  Read s;
  EXPECT_EQ(s->export_is_checked, 1);
  EXPECT_EQ(s->output_format, OUTPUT_FORMAT_JPEG);
  EXPECT_EQ(s->scaling_method, SCALING_METHOD_SIGMA);
  EXPECT_EQ(s->output_bytes, 1);
  EXPECT_EQ(s->data_type, INPUT_TYPE_AMP);
  // One sum stands for six switches being off. It relies on none of them being negative, since
  // opposite values would cancel out.
  EXPECT_EQ(s->external_is_checked + s->polarimetric_decomp_setting + s->do_faraday_fix +
                s->terrcorr_is_checked + s->geoloc_refine_is_checked + s->geocode_is_checked,
            0);
  EXPECT_EQ(s->keep_files, 1);
  EXPECT_EQ(get_combo_box_item(get_widget_checked("resample_option_menu")), 1);
  EXPECT_EQ(s->apply_metadata_fix, 1);
  // The metadata fix is on in the record although its check button is hidden, so the user gets it
  // without seeing a choice for it.
  EXPECT_FALSE(visible("apply_metadata_fix_checkbutton"));
  EXPECT_FALSE(visible("hbox_tc_matching"));
  EXPECT_STREQ(get_string_from_label("input_formats_label"), "Input data formats: none");
  // The whole text is compared, with its double space after "none" and no line break at the end. A
  // change of wording or spacing in the summary has to be repeated here and in the table of
  // summary cases.
  EXPECT_STREQ(get_summary_text(), "Format: none  \nData type: Amplitude\nTerrain Correction: "
                                   "No\nGeocoding: <none>\nExport: JPEG (byte)\n   Scaling "
                                   "Method: Sigma");
  EXPECT_TRUE(sensitive("execute_button"));
  EXPECT_FALSE(sensitive("stop_button"));
  // The numbers of the files the workbench writes stay in the "C" form.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  // The program's folder comes first on PATH; the rest stays reachable.
  const std::string path = std::getenv("PATH");
  // Searching backwards from position 0 can match at the very start and nowhere else, so a result
  // of 0 means that PATH begins with the folder and its colon.
  EXPECT_EQ(path.rfind(std::string(get_qor_bin_dir()) + ":", 0), 0u) << path;
  EXPECT_NE(path.find("/usr/bin"), std::string::npos) << path;
  // The toolkit's menu font became the default font.
  gchar *menu_font = default_windows_menu_fontspec();
  // The font text is allocated for the caller and released below; it is null-checked first because
  // the string comparison that follows would only report a mismatch.
  ASSERT_NE(menu_font, nullptr);
  EXPECT_STREQ(appfontname, menu_font);
  g_free(menu_font);
}

TEST_F(Workbench, LogFilterDropsOnlyTheKnownWarning) {
  // Captures what reaches file descriptor 2 while two warnings are logged. Swapping the
  // descriptor, rather than a C++ stream, also catches text that the GLib log handler writes on
  // its own.
  TempDir d;
  const std::string err = d / "stderr.txt";
  // Flushed before the swap, so that text already waiting does not land in the captured file.
  std::fflush(stderr);
  // A second handle on the real error output. Without it the descriptor could not be put back, and
  // later failures of the whole run would go to a file in a deleted folder.
  const int saved = dup(2);
  const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  g_log(nullptr, G_LOG_LEVEL_WARNING, "BitBlt failed: The handle is invalid (x)");
  g_log(nullptr, G_LOG_LEVEL_WARNING, "another warning");
  // Has to come before the descriptor is put back, or buffered text would go to the real output
  // and the file would look empty.
  std::fflush(stderr);
  dup2(saved, 2);
  close(fd);
  close(saved);
  std::ifstream in(err);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text.find("BitBlt"), std::string::npos) << text;
  // The second message proves that the capture works: an empty file would satisfy the check above
  // as well.
  EXPECT_NE(text.find("another warning"), std::string::npos) << text;
}

// ---- option panes ----------------------------------------------------------------------------

TEST_F(Workbench, InputTypeRulesForDecibelsAndGainCorrection) {
  // Decibels go with sigma and not with amplitude. The test turns dB on, leaves for amplitude and
  // comes back, to show that the box is cleared on the way and not merely greyed out.
  choose("input_data_type_combobox", INPUT_TYPE_SIGMA);
  EXPECT_TRUE(sensitive("checkbutton_db"));
  EXPECT_TRUE(get_checked("ers2_gain_fix_checkbutton"));
  toggle("checkbutton_db", true);
  choose("input_data_type_combobox", INPUT_TYPE_AMP);
  EXPECT_FALSE(get_checked("checkbutton_db"));
  EXPECT_FALSE(sensitive("checkbutton_db"));
  EXPECT_FALSE(sensitive("ers2_gain_fix_checkbutton"));
  choose("input_data_type_combobox", INPUT_TYPE_SIGMA);
  EXPECT_FALSE(get_checked("checkbutton_db")) << "sigma again does not turn dB back on";
  // dB with amplitude never reaches the record.
  set_combo_box_item(get_widget_checked("input_data_type_combobox"), INPUT_TYPE_AMP);
  // Set after the type and without the handler's help, this gives a pair that the pane does not
  // offer: amplitude with dB on. The reader has to sort it out by itself and report no dB and no
  // calibration.
  set_checked("checkbutton_db", TRUE);
  Read s;
  EXPECT_EQ(s->output_db, 0);
  EXPECT_EQ(s->do_calibrate, 0);
}

TEST_F(Workbench, DecompositionForcesThePolarimetricColourImage) {
  // Goes through two kinds of decomposition. Sinclair makes a colour image, so the export is held
  // to the polarimetric colour choice; Cloude without classification gives separate bands, so the
  // choice moves to all bands and the polarimetric button is closed.
  toggle("polarimetry_checkbutton", true);
  toggle("polarimetric_decomp_checkbutton", true);
  rb_select("rb_sinclair", TRUE);
  pump();
  EXPECT_TRUE(get_checked("rb_rgb_polar"));
  EXPECT_FALSE(sensitive("rb_all"));
  EXPECT_FALSE(sensitive("rb_rgb"));
  // The data type is sigma and cannot change while a decomposition is on.
  EXPECT_EQ(get_combo_box_item(get_widget_checked("input_data_type_combobox")), INPUT_TYPE_SIGMA);
  EXPECT_FALSE(sensitive("input_data_type_combobox"));
  EXPECT_FALSE(sensitive("checkbutton_db"));
  // Changing the decomposition while the first one is in force checks that the earlier lock on the
  // band buttons is taken back, not just added to.
  rb_select("rb_cloude_noclassify", TRUE);
  pump();
  EXPECT_TRUE(get_checked("rb_all"));
  EXPECT_TRUE(sensitive("rb_rgb"));
  EXPECT_FALSE(sensitive("rb_rgb_polar"));
  Read s;
  EXPECT_EQ(s->polarimetric_decomp_setting, POLARIMETRY_CLOUDE_NOCLASSIFY);
}

TEST_F(Workbench, PgmForcesAllBandsAndBandChoiceFollowsTheColourGroup) {
  // The colour group is chosen before the format, so that the switch to PGM has something to undo.
  // PGM holds a single grey band, hence the fall back to all bands with the buttons locked.
  rb_select("rb_rgb", TRUE);
  rb_select("rb_truecolor", TRUE);
  pump();
  EXPECT_FALSE(sensitive("bands_hbox"));
  {
    // True colour stands for bands 3 and 1 in red and blue. The inner block ends the life of this
    // record before the format changes, so that no later line can read outdated values from it.
    Read s;
    EXPECT_EQ(s->export_bands, 1);
    EXPECT_STREQ(s->red, "3");
    EXPECT_STREQ(s->blue, "1");
  }
  choose("output_format_combobox", OUTPUT_FORMAT_PGM);
  EXPECT_TRUE(get_checked("rb_all"));
  EXPECT_FALSE(sensitive("rb_all"));
  EXPECT_FALSE(sensitive("rb_rgb"));
  choose("output_format_combobox", OUTPUT_FORMAT_GEOTIFF);
  // GeoTIFF can hold floating-point values, so turning them to bytes becomes the user's choice and
  // starts switched off. The scaling method matters only for bytes and is closed with it.
  EXPECT_TRUE(sensitive("output_bytes_checkbutton"));
  EXPECT_FALSE(get_checked("output_bytes_checkbutton"));
  EXPECT_FALSE(sensitive("scaling_method_combobox"));
  toggle("export_checkbutton", false);
  EXPECT_FALSE(sensitive("vbox_export"));
  EXPECT_FALSE(sensitive("output_format_combobox"));
}

TEST_F(Workbench, GeographicAndUtmChoicesInTheGeocodingPane) {
  // Follows the pane through UTM, geographic, Albers and back to UTM. Each change must undo what
  // the previous projection allowed, so the order of the choices is part of the test.
  toggle("geocode_checkbutton", true);
  EXPECT_TRUE(sensitive("vbox_geocode"));
  EXPECT_TRUE(visible("table_utm_projection_options"));
  EXPECT_FALSE(sensitive("predefined_projection_option_menu"));
  // Turned on before the change to geographic coordinates, so that the check below sees the height
  // being cleared and not merely staying off.
  toggle("average_height_checkbutton", true);
  choose("projection_option_menu", PROJ_GEO);
  // The label text begins with a space, which belongs to the expected value.
  EXPECT_STREQ(get_string_from_label("geocode_pixel_size_label"), " degrees");
  EXPECT_FALSE(sensitive("datum_hbox"));
  EXPECT_FALSE(get_checked("average_height_checkbutton"));
  EXPECT_FALSE(sensitive("average_height_checkbutton"));
  for (const char *e : {"central_meridian_entry", "latitude_of_origin_entry",
                        "first_standard_parallel_entry", "second_standard_parallel_entry"})
    EXPECT_FALSE(sensitive(e)) << e;
  EXPECT_FALSE(visible("false_easting_entry"));

  choose("projection_option_menu", PROJ_ALBERS);
  EXPECT_STREQ(get_string_from_label("geocode_pixel_size_label"), " meters");
  EXPECT_TRUE(sensitive("second_standard_parallel_entry"));
  EXPECT_TRUE(sensitive("predefined_projection_option_menu"));
  // The datum and spheroid are given values that differ from the UTM defaults, so that the return
  // to UTM has to put WGS84 back and empty the entry.
  set_combo_box_item(get_widget_checked("datum_option_menu"), DATUM_NAD27);
  put_string_to_entry("spheroid_entry", "GRS1980");
  choose("projection_option_menu", PROJ_UTM);
  EXPECT_EQ(get_combo_box_item(get_widget_checked("datum_option_menu")), DATUM_WGS84);
  EXPECT_EQ(entry("spheroid_entry"), "");
  EXPECT_FALSE(visible("table_nonutm_projection_options"));

  // With terrain correction the DEM gives the heights.
  toggle("dem_checkbutton", true);
  EXPECT_FALSE(get_checked("average_height_checkbutton"));
  EXPECT_FALSE(sensitive("average_height_checkbutton"));
  toggle("dem_checkbutton", false);
  // Without the DEM the average height can be chosen again.
  EXPECT_TRUE(sensitive("average_height_checkbutton"));
}

TEST_F(Workbench, PredefinedProjectionFillsTheEntriesReadOnly) {
  toggle("geocode_checkbutton", true);
  choose("projection_option_menu", PROJ_PS);
  GtkWidget *menu = gtk_option_menu_get_menu(
      GTK_OPTION_MENU(get_widget_checked("predefined_projection_option_menu")));
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  // The first two children of this menu name no file and the files start at index 2, so three
  // children mean that at least one file was found.
  ASSERT_GE(g_list_length(items), 3u) << "the share directory's polar stereographic files";
  // The name hangs on the menu item and lives as long as the item does. The pointer therefore
  // stays good after the list of children is freed, but would not survive a refill of the menu.
  const char *file =
      static_cast<const char *>(g_object_get_data(G_OBJECT(g_list_nth_data(items, 2)), "file"));
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(g_str_has_prefix(file, "polar_stereographic_")) << file;
  g_list_free(items);
  choose("predefined_projection_option_menu", 2);
  EXPECT_NE(entry("central_meridian_entry"), "");
  EXPECT_FALSE(sensitive("central_meridian_entry"));
  EXPECT_FALSE(sensitive("datum_hbox"));
  // Index 0 is the choice without a file: it gives the entries back to the user for typing.
  choose("predefined_projection_option_menu", 0);
  EXPECT_TRUE(sensitive("central_meridian_entry"));
}

TEST(PredefinedProjections, NamesSortByZoneThenCaseBlind) {
  // Names with a zone are ordered by the zone's number, so utm_9 comes before utm_10 although
  // plain text order would put it last. Within zone 10 the order is S, no letter, N. Other names
  // compare without regard to case, which puts Beta between alpha and utm_9.
  std::vector<std::string> names = {"utm_10S", "utm_9", "utm_10N", "utm_10", "Zeta", "alpha",
                                    "Beta"};
  // The comparison has to be a strict ordering, false for a name against itself, or the sort has
  // no defined result. Names that it holds equal keep the order in which they came.
  std::stable_sort(names.begin(), names.end(), projection_name_less);
  const std::vector<std::string> want = {"alpha", "Beta",    "utm_9", "utm_10S",
                                         "utm_10", "utm_10N", "Zeta"};
  EXPECT_EQ(names, want);
}

TEST_F(Workbench, TerrainCorrectionPaneSensitivity) {
  toggle("dem_checkbutton", false);
  for (const char *w : {"terrcorr_vbox", "top_vbox_terrcorr", "hbox_terrcorr_items",
                        "interp_dem_holes_checkbutton"})
    EXPECT_FALSE(sensitive(w)) << w;
  toggle("dem_checkbutton", true);
  EXPECT_FALSE(sensitive("hbox_tc_matching")) << "matching on: no manual offsets";
  toggle("tc_matching_checkbutton", false);
  EXPECT_TRUE(sensitive("hbox_tc_matching"));
  toggle("tc_matching_checkbutton", true);
  toggle("mask_checkbutton", true);
  // Refinement of the geolocation gives no corrected image, so the options that shape one are
  // closed. The offsets open although automatic matching is still on, and the mask choices stay
  // usable.
  rb_select("rb_geoloc_refine", TRUE);
  pump();
  for (const char *w : {"tc_pixel_size_checkbutton", "tc_matching_checkbutton",
                        "interpolate_checkbutton", "radiometric_checkbutton",
                        "layover_mask_checkbutton", "save_dem_checkbutton"})
    EXPECT_FALSE(sensitive(w)) << w;
  EXPECT_TRUE(sensitive("rb_mask_file"));
  EXPECT_TRUE(sensitive("hbox_tc_matching"));
}

TEST_F(Workbench, ViewDemButtonOpensTheDemOrSaysWhyNot) {
  // The button is bound by name; no image viewer is installed beside the
  // test program, so a named DEM gets the viewers' own message, and an
  // empty entry asks for a file first.
  char *viewer = find_in_bin("qor_view");
  // The null test comes first because the search may come back without a path, and access must not
  // be given one.
  const bool installed = viewer && access(viewer, X_OK) == 0;
  g_free(viewer);
  // With a real viewer in place the first case would start it instead of showing a message, so
  // there is nothing to check here.
  if (installed)
    GTEST_SKIP() << "an image viewer is installed beside the test program";
  GtkWidget *button = get_widget_checked("view_dem_button");
  // An entry holding just spaces counts as empty. The messages are given without the margin, which
  // is added in the comparison.
  const struct {
    const char *dem, *message;
  } cases[] = {{"/nowhere/dem.tif", "Failed to open external viewer!"},
               {"", "Please select a file first!\n"},
               {"   ", "Please select a file first!\n"}};
  for (const auto &c : cases) {
    put_string_to_entry("dem_entry", c.dem);
    // Emits the button's own signal, so the handler runs through the connection made from the
    // interface description; a lost connection shows up as an empty list of boxes.
    gtk_button_clicked(GTK_BUTTON(button));
    pump();
    // The comparison expects a vector with a single text, so a second box is a failure too. For
    // the empty entry the label reads: line break, two spaces, the message with its own line
    // break, three spaces, line break.
    const std::vector<std::string> boxes = message_boxes();
    // A message box sets its text off by a line and a margin.
    EXPECT_EQ(boxes, std::vector<std::string>{"\n  " + std::string(c.message) + "   \n"})
        << "DEM '" << c.dem << "'";
    // Closed inside the loop, or the next case would count this box as its own.
    close_message_boxes();
  }
}

// ---- settings record --------------------------------------------------------------------------

TEST_F(Workbench, SettingsReadApplyCompareAndCopy) {
  // Sends records through the panes and back: each case fills a record, applies it to the widgets,
  // reads a new record from them and compares the two. A case states just what differs from the
  // defaults, which are added further down.
  struct Case {
    const char *name;
    void (*fill)(Settings *);
  };
  const Case cases[] = {
      {"sigma dB, keep all",
       [](Settings *s) {
         s->data_type = INPUT_TYPE_SIGMA;
         // Decibels need one of the calibrated types, so the data type is set to sigma with it;
         // with amplitude the reader would answer 0 and the trip would fail.
         s->output_db = 1;
         s->keep_files = 2;
         s->apply_ers2_gain_fix = 1;
       }},
      {"polarimetry with Faraday",
       [](Settings *s) {
         s->data_type = INPUT_TYPE_SIGMA;
         s->polarimetric_decomp_setting = POLARIMETRY_FREEMAN_DURDEN;
         s->do_faraday_fix = 1;
         // Zero selects the local instead of the global average, the one of the two that is not
         // the panes' start state.
         s->faraday_fix_global_avg = 0;
         s->faraday_fix_threshold = 2.5;
       }},
      {"GeoTIFF bytes, false colour",
       [](Settings *s) {
         s->output_format = OUTPUT_FORMAT_GEOTIFF;
         s->output_bytes = 1;
         s->scaling_method = SCALING_METHOD_HISTOGRAM_EQUALIZE;
         s->export_bands = 1;
         s->falsecolor_is_checked = 1;
         // The band names must be the ones the reader gives for false colour, 4, 3 and 2, because
         // the panes derive them from the radio button and do not take them from the record.
         g_strlcpy(s->red, "4", sizeof s->red);
         g_strlcpy(s->green, "3", sizeof s->green);
         g_strlcpy(s->blue, "2", sizeof s->blue);
       }},
      {"user-defined bands",
       [](Settings *s) {
         s->output_format = OUTPUT_FORMAT_PNG;
         s->output_bytes = 1;
         s->export_bands = 1;
         s->user_defined_is_checked = 1;
         // Here the names do travel: with user-defined bands the red, green and blue choosers hold
         // whatever the record says.
         g_strlcpy(s->red, "HH", sizeof s->red);
         g_strlcpy(s->green, "HV", sizeof s->green);
         g_strlcpy(s->blue, "VV", sizeof s->blue);
       }},
      {"Albers geocoding",
       [](Settings *s) {
         s->geocode_is_checked = 1;
         s->projection = PROJ_ALBERS;
         s->lat0 = 23;
         s->lon0 = -96;
         s->plat1 = 29.5;
         s->plat2 = 45.5;
         s->specified_pixel_size = 1;
         s->pixel_size = 30;
         s->datum = DATUM_NAD83;
         // Method 2 is bicubic in the option text, next to 0 for nearest neighbour and 1 for
         // bilinear, the start choice. Picking a value other than 1 shows that the setting really
         // travelled.
         s->resample_method = 2;
         s->geocode_force = 1;
       }},
      {"UTM zone with height",
       [](Settings *s) {
         s->geocode_is_checked = 1;
         s->projection = PROJ_UTM;
         s->zone = 33;
         s->specified_height = 1;
         s->height = 120;
       }},
      {"terrain correction without matching",
       [](Settings *s) {
         s->terrcorr_is_checked = 1;
         g_strlcpy(s->dem_file, "/data/dem.tif", sizeof s->dem_file);
         // Skipping the matching is what makes the manual offsets count, so the two offsets are
         // given along with it. One is negative to check that the sign survives.
         s->no_matching = 1;
         s->offset_x = 1.5;
         s->offset_y = -2;
         s->specified_tc_pixel_size = 1;
         s->tc_pixel_size = 25;
         s->do_radiometric = 1;
         s->save_incid_angles = 1;
         s->generate_dem = 1;
         s->mask_file_is_checked = 1;
         g_strlcpy(s->mask_file, "/data/mask.img", sizeof s->mask_file);
       }},
      {"refinement with water mask",
       [](Settings *s) {
         // No terrain correction here: refinement alone also needs the DEM, but it is not expected
         // to bring the interpolation switch with it.
         s->geoloc_refine_is_checked = 1;
         g_strlcpy(s->dem_file, "/data/dem.img", sizeof s->dem_file);
         s->auto_water_mask_is_checked = 1;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Needed in every pass, because applying a record leaves alone the switches it does not set;
    // without the reset, options of one case would still be on in the next.
    reset_panes();
    // Every record on the way in carries what the widgets always give.
    Settings *want = blank();
    // These values have to be in place before the case's own filling, which may replace them, as
    // the first case does with the data type and the kept files.
    want->data_type = INPUT_TYPE_AMP;
    want->export_is_checked = 1;
    want->output_bytes = 1;
    want->keep_files = 1;
    want->apply_metadata_fix = 1;
    want->interp_dem_holes = want->geoid_correct = 0;
    c.fill(want);
    // Comes after the filling since it depends on what the case chose. Hole filling and geoid
    // correction are on in the panes but enter the record when a DEM is used; the interpolation
    // switch follows terrain correction alone.
    if (want->terrcorr_is_checked || want->geoloc_refine_is_checked) {
      want->interp_dem_holes = 1;
      want->geoid_correct = 1;
      if (want->terrcorr_is_checked)
        want->interp = 1;
    }
    // Calibration is expected for data types numbered below 3, so this condition depends on the
    // order of the input type constants and must be looked at when one is added.
    if (want->data_type < 3) {
      want->do_calibrate = 1;
      want->apply_ers2_gain_fix = want->apply_ers2_gain_fix || false;
    }
    // Set after the filling, so a case cannot choose latitude limits of its own.
    want->latitude_low = want->latitude_hi = -99.0;
    settings_apply_to_gui(want);
    pump();
    Read got;
    // Fields the record does not keep from the widgets.
    got->airsar_c_pol = got->airsar_c_vv = got->airsar_l_pol = got->airsar_l_vv =
        got->airsar_p_pol = 0;
    // Copied over from the wanted record, which takes this field out of the comparison below.
    got->apply_ers2_gain_fix = want->apply_ers2_gain_fix;
    EXPECT_EQ(got->data_type, want->data_type);
    EXPECT_EQ(got->output_db, want->output_db);
    EXPECT_EQ(got->keep_files, want->keep_files);
    EXPECT_EQ(got->polarimetric_decomp_setting, want->polarimetric_decomp_setting);
    EXPECT_EQ(got->do_faraday_fix, want->do_faraday_fix);
    // Average and threshold mean something just with the correction on. With it off the entry need
    // not match the record, so they are not compared.
    if (want->do_faraday_fix) {
      EXPECT_EQ(got->faraday_fix_global_avg, want->faraday_fix_global_avg);
      EXPECT_DOUBLE_EQ(got->faraday_fix_threshold, want->faraday_fix_threshold);
    }
    EXPECT_EQ(got->output_format, want->output_format);
    EXPECT_EQ(got->output_bytes, want->output_bytes);
    EXPECT_EQ(got->scaling_method, want->scaling_method);
    EXPECT_EQ(got->export_bands, want->export_bands);
    EXPECT_EQ(got->falsecolor_is_checked, want->falsecolor_is_checked);
    EXPECT_EQ(got->user_defined_is_checked, want->user_defined_is_checked);
    EXPECT_STREQ(got->red, want->red);
    EXPECT_STREQ(got->blue, want->blue);
    EXPECT_EQ(got->geocode_is_checked, want->geocode_is_checked);
    // The same holds for the projection fields: without geocoding their widgets may say anything,
    // and a comparison would fail for no reason.
    if (want->geocode_is_checked) {
      EXPECT_EQ(got->projection, want->projection);
      EXPECT_EQ(got->zone, want->zone);
      EXPECT_DOUBLE_EQ(got->plat2, want->plat2);
      EXPECT_EQ(got->specified_height, want->specified_height);
      EXPECT_DOUBLE_EQ(got->height, want->height);
      EXPECT_EQ(got->datum, want->datum);
      EXPECT_EQ(got->resample_method, want->resample_method);
      EXPECT_EQ(got->geocode_force, want->geocode_force);
    }
    EXPECT_EQ(got->terrcorr_is_checked, want->terrcorr_is_checked);
    EXPECT_EQ(got->geoloc_refine_is_checked, want->geoloc_refine_is_checked);
    EXPECT_STREQ(got->dem_file, want->dem_file);
    EXPECT_EQ(got->no_matching, want->no_matching);
    EXPECT_DOUBLE_EQ(got->offset_y, want->offset_y);
    EXPECT_DOUBLE_EQ(got->tc_pixel_size, want->tc_pixel_size);
    EXPECT_EQ(got->save_incid_angles, want->save_incid_angles);
    EXPECT_EQ(got->mask_file_is_checked, want->mask_file_is_checked);
    EXPECT_EQ(got->auto_water_mask_is_checked, want->auto_water_mask_is_checked);
    EXPECT_STREQ(got->mask_file, want->mask_file);
    // The single checks above name the field that went wrong; this one puts the record through the
    // comparison the program itself uses, so both have to agree.
    EXPECT_EQ(settings_equal(got.s, want), 1);

    // The copy is a record of its own and needs its own settings_delete. It is compared both by
    // settings_equal and by fields, since settings_equal skips some differences.
    Settings *copy = settings_copy(got.s);
    EXPECT_EQ(settings_equal(copy, got.s), 1);
    EXPECT_STREQ(copy->dem_file, got->dem_file);
    EXPECT_DOUBLE_EQ(copy->plat2, got->plat2);
    settings_delete(copy);
    settings_delete(want);
  }
}

TEST_F(Workbench, SettingsEdgeCasesOfTheReader) {
  toggle("polarimetry_checkbutton", true);
  toggle("faraday_fix_checkbutton", true);
  // A threshold must be above zero to count: 0, -3 and an empty entry all read as -1.0, the
  // record's way of saying that none is given, while 2.5 is kept.
  for (const auto &[text, want] : std::vector<std::pair<const char *, double>>{
           {"0", -1.0}, {"-3", -1.0}, {"", -1.0}, {"2.5", 2.5}}) {
    put_string_to_entry("faraday_fix_threshold_entry", text);
    Read s;
    EXPECT_DOUBLE_EQ(s->faraday_fix_threshold, want) << text;
  }
  {
    Settings *s = blank();
    s->do_faraday_fix = 1;
    s->faraday_fix_threshold = -1.0;
    // A value is put in the entry first, so that applying the record has something to clear. The
    // -1.0 has to come out as an empty entry, not as the text of a number.
    put_string_to_entry("faraday_fix_threshold_entry", "7");
    settings_apply_to_gui(s);
    EXPECT_EQ(entry("faraday_fix_threshold_entry"), "");
    settings_delete(s);
  }
  reset_panes();
  // Forces the byte switch off under JPEG, the format left by the reset, without asking the
  // handlers. The reader has to correct it.
  set_checked("output_bytes_checkbutton", FALSE);
  {
    Read s; // JPEG always scales to bytes
    EXPECT_EQ(s->output_bytes, 1);
  }
  choose("output_format_combobox", OUTPUT_FORMAT_GEOTIFF);
  // Picks a method that would matter for bytes. As GeoTIFF is exported in floating point here, the
  // reader is expected to ignore it and give 0.
  set_combo_box_item(get_widget_checked("scaling_method_combobox"), 2);
  {
    Read s;
    EXPECT_EQ(s->output_bytes, 0);
    EXPECT_EQ(s->scaling_method, 0);
  }
  toggle("geocode_checkbutton", true);
  // Sets the projection, the height and the datum one after the other with the plain setters, so
  // the height and the NAD27 datum are on beside geographic coordinates. The reader then has to
  // drop the height and answer WGS84.
  set_combo_box_item(get_widget_checked("projection_option_menu"), PROJ_GEO);
  set_checked("average_height_checkbutton", TRUE);
  set_combo_box_item(get_widget_checked("datum_option_menu"), DATUM_NAD27);
  {
    Read s;
    EXPECT_EQ(s->specified_height, 0);
    EXPECT_EQ(s->datum, DATUM_WGS84);
  }
  // Names are matched without regard to case, as grs1980 in small letters shows. CLARKE1866 is no
  // name that the reader takes from this entry, and it reads as 0.
  for (const auto &[text, want] : std::vector<std::pair<const char *, int>>{
           {"grs1980", SPHEROID_GRS1980}, {"Hughes", SPHEROID_HUGHES}, {"CLARKE1866", 0}}) {
    put_string_to_entry("spheroid_entry", text);
    Read s;
    EXPECT_EQ(s->spheroid, want) << text;
  }
}

TEST(SettingsRecord, ComparisonIgnoresWhatDoesNotChangeProducts) {
  // Both records start as zeros. The decomposition and the DEM name then differ, yet the records
  // count as equal; once terrain correction is on in both, the same difference in the DEM name
  // makes them unequal.
  Settings a{}, b{};
  a.keep_files = b.keep_files = 1;
  b.polarimetric_decomp_setting = POLARIMETRY_PAULI;
  g_strlcpy(b.dem_file, "other.tif", sizeof b.dem_file);
  EXPECT_EQ(settings_equal(&a, &b), 1);
  a.terrcorr_is_checked = b.terrcorr_is_checked = 1;
  EXPECT_EQ(settings_equal(&a, &b), 0) << "the DEM counts with terrain correction on";
  // Copies the whole record, DEM name included, so that the dB switch set next is the one
  // difference left.
  b = a;
  b.output_db = 1;
  EXPECT_EQ(settings_equal(&a, &b), 0);
}

TEST(SettingsRecord, ConvertedDemAndMaskNames) {
  struct Case {
    const char *dem;
    const char *want; // nullptr: unchanged
  };
  // A TIFF DEM is renamed to its converted copy in the output folder: D:\dems\area.TIFF gives
  // /out/geocoded_dem_area.img, with either kind of separator and any case of the ending. The last
  // ending of the file name decides, so area.tif.img stays as it is, and so does a file whose
  // folder ends in .tif.
  const Case cases[] = {{"D:\\dems\\area.TIFF", "/out/geocoded_dem_area.img"},
                        {"/dems/area.tif", "/out/geocoded_dem_area.img"},
                        {"/dems/area.tif.img", nullptr},
                        {"/dems/area.dem", nullptr},
                        {"/dems.tif/area", nullptr}};
  for (const Case &c : cases) {
    Settings s{};
    s.terrcorr_is_checked = 1;
    g_strlcpy(s.dem_file, c.dem, sizeof s.dem_file);
    settings_update_dem(&s, "/out");
    EXPECT_STREQ(s.dem_file, c.want ? c.want : c.dem) << c.dem;
    // The flag goes with the rename. It separates a converted copy from a file that the user
    // named, which must not be deleted afterwards.
    EXPECT_EQ(s.dem_was_generated, c.want ? 1 : 0) << c.dem;
  }
  TempDir dir;
  // The name that the update should arrive at for m.tif: the prefix, the base name m and the .img
  // ending. The file is really made so that the deletion below has something to remove.
  const std::string mask = dir / "geocoded_mask_m.img";
  std::ofstream(mask) << "x";
  Settings s{};
  // Refinement is enough for the mask to be renamed; terrain correction stays off in this record.
  s.geoloc_refine_is_checked = 1;
  g_strlcpy(s.mask_file, "m.tif", sizeof s.mask_file);
  settings_update_mask(&s, dir.path().c_str());
  EXPECT_EQ(s.mask_file, mask);
  s.keep_files = 1;
  // Called twice on the same record, first with files kept and then without. The first call has to
  // leave both the file and the record usable for the second.
  settings_delete_dem_and_mask(&s);
  EXPECT_TRUE(g_file_test(mask.c_str(), G_FILE_TEST_EXISTS)) << "kept while the user keeps files";
  s.keep_files = 0;
  settings_delete_dem_and_mask(&s);
  EXPECT_FALSE(g_file_test(mask.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(Workbench, ApplyingLeavesUnsetSwitchesAlone) {
  // Applying turns switches on and does not turn them off: the record below says nothing of
  // geocoding or dB, and both boxes stay on. Whoever wants the panes to match a record exactly has
  // to reset them first.
  set_checked("geocode_checkbutton", TRUE);
  set_checked("checkbutton_db", TRUE);
  set_combo_box_item(get_widget_checked("input_data_type_combobox"), INPUT_TYPE_SIGMA);
  Settings *s = blank();
  s->data_type = INPUT_TYPE_SIGMA;
  s->keep_files = 1;
  settings_apply_to_gui(s);
  EXPECT_TRUE(get_checked("geocode_checkbutton"));
  EXPECT_TRUE(get_checked("checkbutton_db"));
  EXPECT_TRUE(get_checked("rb_keep_temp"));
  EXPECT_FALSE(get_checked("rb_keep_all"));
  EXPECT_FALSE(get_checked("rb_keep_none"));
  settings_delete(s);
}

// ---- geocoding option text ----------------------------------------------------------------------

TEST_F(Workbench, GeocodeOptionText) {
  // A case gives both the entries and the record because the option text draws on both: an entry
  // decides whether its option is written, the record gives the number. So "0" as central meridian
  // yields 0.000000, while an empty entry yields no option although the record holds zero as well.
  struct Case {
    const char *name;
    int projection;
    const char *entries[5]; // zone, central meridian, origin, parallel 1, parallel 2
    void (*fill)(Settings *);
    const char *want;
  };
  // The double spaces between options and the space at the end belong to the expected text.
  const Case cases[] = {
      {"Albers, nothing given", PROJ_ALBERS, {"", "", "", "", ""}, [](Settings *) {},
       "--projection albers --datum WGS84  --resample-method bilinear "},
      {"UTM zone", PROJ_UTM, {"33", "", "", "", ""},
       [](Settings *s) { s->zone = 33; },
       "--projection utm --zone 33  --datum WGS84  --resample-method bilinear "},
      {"south pole", PROJ_PS, {"", "0", "", "-70", ""},
       [](Settings *s) {
         // The sign of the first standard parallel picks the pole: -70 adds the south pole option
         // to the polar stereographic projection.
         s->plat1 = -70;
         s->lon0 = 0;
       },
       "--projection ps --central-meridian 0.000000  --first-standard-parallel -70.000000  "
       "--south-pole --datum WGS84  --resample-method bilinear "},
      {"Lambert conformal conic, everything", PROJ_LAMCC, {"", "-96", "23", "33", "45"},
       [](Settings *s) {
         s->lon0 = -96;
         s->lat0 = 23;
         s->plat1 = 33;
         s->plat2 = 45;
         s->specified_height = 1;
         s->height = 100;
         s->specified_pixel_size = 1;
         s->pixel_size = 30;
         s->datum = DATUM_NAD83;
         s->resample_method = 0;
         s->geocode_force = 1;
       },
       "--projection lamcc --central-meridian -96.000000  --latitude-of-origin 23.000000  "
       "--first-standard-parallel 33.000000  --second-standard-parallel 45.000000  --height "
       "100.000000  --pixel-size 30.000000  --datum NAD83  --resample-method nearest_neighbor  "
       "--force "},
      {"geographic", PROJ_GEO, {"", "", "", "", ""},
       [](Settings *s) { s->resample_method = 2; },
       "--projection geographic --datum WGS84  --resample-method bicubic "},
  };
  const char *const entry_ids[] = {"utm_zone_entry", "central_meridian_entry",
                                   "latitude_of_origin_entry", "first_standard_parallel_entry",
                                   "second_standard_parallel_entry"};
  for (const Case &c : cases) {
    // The order of the names above must be that of the entries in the table: zone, meridian,
    // origin, then the two parallels.
    for (int i = 0; i < 5; ++i)
      put_string_to_entry(entry_ids[i], c.entries[i]);
    Settings s{};
    // Defaults for all cases, set before the filling so that a case can replace them; the
    // resampling method 1 is what makes bilinear appear where a case says nothing.
    s.geocode_is_checked = 1;
    s.projection = c.projection;
    s.resample_method = 1;
    c.fill(&s);
    EXPECT_STREQ(geocode_options_string(&s), c.want) << c.name;
  }
  Settings off{};
  EXPECT_STREQ(geocode_options_string(&off), "");
}

// ---- summary ---------------------------------------------------------------------------------------

TEST_F(Workbench, SummaryTexts) {
  struct Case {
    const char *name;
    void (*setup)();
    const char *want;
  };
  const Case cases[] = {
      {"sigma without gain fix",
       [] {
         set_combo_box_item(get_widget_checked("input_data_type_combobox"), INPUT_TYPE_SIGMA);
         input_data_type_combobox_changed();
         // Cleared after the handler for the type has run, because the change to sigma leaves this
         // box on, as the test of the decibel rules expects.
         set_checked("ers2_gain_fix_checkbutton", FALSE);
       },
       "Format: none  \nData type: Sigma\n  (no ERS2 gain correction)\nTerrain Correction: "
       "No\nGeocoding: <none>\nExport: JPEG (byte)\n   Scaling Method: Sigma"},
      {"Faraday threshold of 1",
       [] {
         set_checked("polarimetry_checkbutton", TRUE);
         set_checked("faraday_fix_checkbutton", TRUE);
         // A threshold of exactly 1 is shown with one decimal and the singular "degree".
         put_string_to_entry("faraday_fix_threshold_entry", "1");
         set_checked("export_checkbutton", FALSE);
       },
       "Format: none  \nData type: Amplitude\nPolarimetry: Yes (no decomposition)\n   FR "
       "Corr. w/ Global Avg\n     Threshold: 1.0 degree\nTerrain Correction: No\nGeocoding: "
       "<none>\nExport: <none>\n"},
      {"terrain correction with a Windows DEM path",
       [] {
         set_checked("dem_checkbutton", TRUE);
         // Backslashes have to count as separators, so that the summary shows ramp.tif and not the
         // whole path.
         put_string_to_entry("dem_entry", "C:\\dems\\ramp.tif");
         set_checked("tc_matching_checkbutton", FALSE);
         // The other offset is left empty and appears as 0.00.
         put_string_to_entry("offset_x_entry", "2");
         set_checked("save_dem_checkbutton", TRUE);
         // Together with the DEM box above this gives one joint line, "Save DEM & Layover Mask",
         // in place of two.
         set_checked("layover_mask_checkbutton", TRUE);
         set_checked("export_checkbutton", FALSE);
       },
       "Format: none  \nData type: Amplitude\nTerrain Correction: Yes\n   Geometric correction "
       "only\n   DEM: ramp.tif\n   Fill DEM Holes: Yes\n   Geoid Correction: Yes\n   Skip "
       "co-registration\n     (offsets: 2.00,0.00 m)\n   Interpolate Layover: Yes\n   Save DEM & "
       "Layover Mask\nGeocoding: <none>\nExport: <none>\n"},
      {"Mercator geocoding, GeoTIFF floats, true colour",
       [] {
         set_checked("geocode_checkbutton", TRUE);
         set_combo_box_item(get_widget_checked("projection_option_menu"), PROJ_MER);
         set_checked("pixel_size_checkbutton", TRUE);
         put_string_to_entry("pixel_size_entry", "12.5");
         set_combo_box_item(get_widget_checked("datum_option_menu"), DATUM_HUGHES);
         set_combo_box_item(get_widget_checked("output_format_combobox"), OUTPUT_FORMAT_GEOTIFF);
         // Run by hand after the format is set, because it settles the byte switch; the expected
         // text says float. The band buttons are chosen afterwards, so the handler cannot undo
         // them.
         output_format_combobox_changed();
         rb_select("rb_rgb", TRUE);
         rb_select("rb_truecolor", TRUE);
       },
       "Format: none  \nData type: Amplitude\nTerrain Correction: No\nGeocoding:    Pixel "
       "Size: 12.5 m\n   Datum: HUGHES Reference Spheroid\n   Resampling Method: "
       "bilinear\nExport: GeoTIFF (float)\n   RGB Banding: True Color\n"},
  };
  for (const Case &c : cases) {
    reset_panes();
    c.setup();
    pump();
    EXPECT_STREQ(get_summary_text(), c.want) << c.name;
  }
  // A very long DEM path cannot overrun the summary.
  reset_panes();
  set_checked("dem_checkbutton", TRUE);
  // A name of 3000 characters against a summary that ends at 1023. The label gets the same
  // shortened text when the summary is updated.
  put_string_to_entry("dem_entry", std::string(3000, 'd').c_str());
  EXPECT_EQ(std::strlen(get_summary_text()), 1023u);
  update_summary();
  EXPECT_EQ(std::strlen(get_string_from_label("summary_label")), 1023u);
}

// The summary label follows the DEM and mask entries however they are
// filled: typed, put there by a file dialog or loaded settings, or by the
// setters.
TEST_F(Workbench, SummaryLabelNamesTheDemAndMaskOfTheEntries) {
  // Copies the label's text on every call, so a message printed after a later change shows what
  // was there at that moment.
  auto label = [] { return std::string(get_string_from_label("summary_label")); };
  set_checked("dem_checkbutton", TRUE);
  pump();
  EXPECT_NE(label().find("\n   DEM: <none>\n"), std::string::npos) << label();
  GtkEditable *dem = GTK_EDITABLE(get_widget_checked("dem_entry"));
  // The position goes in as 0 and comes back moved past the inserted text, which is why it has to
  // be a variable. The length -1 means up to the end of the string.
  gint at = 0;
  gtk_editable_insert_text(dem, "/data/dems/area.tif", -1, &at); // as typed
  pump();
  EXPECT_NE(label().find("\n   DEM: area.tif\n"), std::string::npos) << label();
  set_dem_file("/data/dems/other.img");
  pump();
  EXPECT_NE(label().find("\n   DEM: other.img\n"), std::string::npos) << label();

  set_checked("mask_checkbutton", TRUE);
  // The mask's name appears in the summary when the file choice is the selected one, so it has to
  // be picked before the entry matters.
  rb_select("rb_mask_file", TRUE);
  pump();
  EXPECT_NE(label().find("\n   Mask: <none>"), std::string::npos) << label();
  set_mask_file("/data/masks/water.img");
  pump();
  EXPECT_NE(label().find("\n   Mask: water.img"), std::string::npos) << label();
  put_string_to_entry("mask_entry", "");
  put_string_to_entry("dem_entry", "");
  pump();
  EXPECT_NE(label().find("\n   DEM: <none>\n"), std::string::npos) << label();
  EXPECT_NE(label().find("\n   Mask: <none>"), std::string::npos) << label();
}

// The widget helpers of both GTK programs, on widgets of a small interface
// of their own.
TEST_F(Workbench, ComboBoxTextViewAndImageHelpers) {
  static const char kInterface[] =
      "<?xml version=\"1.0\"?>\n<glade-interface>\n"
      "<widget class=\"GtkWindow\" id=\"w\"><child><widget class=\"GtkVBox\" id=\"box\">"
      "<child><widget class=\"GtkComboBoxEntry\" id=\"band\">"
      "<property name=\"items\">-\nHH</property></widget></child>"
      "<child><widget class=\"GtkComboBox\" id=\"choice\">"
      "<property name=\"items\">one</property></widget></child>"
      "<child><widget class=\"GtkTextView\" id=\"points\"/></child>"
      "</widget></child></widget>\n</glade-interface>\n";
  GladeXML *own = glade_xml_new_from_buffer(kInterface, sizeof kInterface - 1, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  // The helpers find widgets through the global description, so it is swapped for the small one
  // and put back near the end. The checks in between are EXPECT and not ASSERT: leaving the test
  // early would keep the later tests on the wrong interface.
  GladeXML *workbench = glade_xml;
  glade_xml = own;
  // A null parent asks for the number of top rows, which in a flat list is the number of items.
  auto items = [](const char *id) {
    return gtk_tree_model_iter_n_children(
        gtk_combo_box_get_model(GTK_COMBO_BOX(get_widget_checked(id))), nullptr);
  };
  auto combo_text = [](const char *id) {
    char *t = get_string_from_comboboxentry(id);
    std::string s = t;
    // The text is allocated for the caller, so it is copied into the string before being released.
    FREE(t);
    return s;
  };

  // More items than any fixed number of passes would remove.
  for (int i = 0; i < 60; ++i)
    add_to_combobox("choice", std::to_string(i).c_str());
  add_to_combobox("choice", nullptr);
  // The item from the description, sixty added ones and one for the null text make 62: a null adds
  // a row rather than being ignored.
  EXPECT_EQ(items("choice"), 62);
  clear_combobox("choice");
  EXPECT_EQ(items("choice"), 0);
  // Clearing an already empty list has to end as well, and the list has to take new items
  // afterwards.
  clear_combobox("choice");
  add_to_combobox("choice", "again");
  gtk_combo_box_set_active(GTK_COMBO_BOX(get_widget_checked("choice")), 0);
  gchar *active = gtk_combo_box_get_active_text(GTK_COMBO_BOX(get_widget_checked("choice")));
  EXPECT_STREQ(active, "again");
  g_free(active);

  EXPECT_EQ(items("band"), 2);
  put_string_to_comboboxentry("band", "VV");
  EXPECT_EQ(combo_text("band"), "VV");
  put_string_to_comboboxentry("band", nullptr);
  EXPECT_EQ(combo_text("band"), "");
  // The limit cuts text put in by the program too: of "Entropy" the first four letters remain.
  set_combobox_entry_maxlen("band", 4);
  put_string_to_comboboxentry("band", "Entropy");
  EXPECT_EQ(combo_text("band"), "Entr");

  auto view_text = [] {
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(get_widget_checked("points")));
    GtkTextIter x, y;
    gtk_text_buffer_get_bounds(b, &x, &y);
    gchar *t = gtk_text_buffer_get_text(b, &x, &y, FALSE);
    std::string s = t;
    g_free(t);
    return s;
  };
  put_text_in_textview("points", "64.5 -147.5\n65 -148\n");
  // The second text takes the place of the first and is not added to it, and a null text empties
  // the view.
  put_text_in_textview("points", "replaced");
  EXPECT_EQ(view_text(), "replaced");
  put_text_in_textview("points", nullptr);
  EXPECT_EQ(view_text(), "");
  glade_xml = workbench;
  // Released after the global points back to the workbench, so it is at no time left pointing to a
  // freed description.
  g_object_unref(own);

  char *image = img_loc("trash_can.png");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::string(image), std::string(get_qor_share_dir()) + "/trash_can.png");
  g_free(image);
  EXPECT_EQ(img_loc(nullptr), nullptr);

  // The band choosers of the window hold their twelve names, however often
  // they are filled.
  for (int pass = 0; pass < 2; ++pass)
    set_combobox_items_user_defined("red_combo");
  // Still twelve after two fills: the list is emptied before it is filled, or there would be
  // twenty-four.
  EXPECT_EQ(items("red_combo"), 12);
}

// The workers of the two viewer pools make the viewer's argument vector
// from their request (the extra words split, the file one word), run it and
// wait for it to end.
TEST_F(Workbench, ViewerWorkersRunTheViewerOnTheirRequest) {
  TempDir d;
  // The viewer is a small shell script that writes its arguments one to a line. It writes to a
  // .part file and renames it at the end, so the file that the test reads is complete whenever it
  // exists.
  const std::string viewer = d / "viewer", args = d / "args";
  touch(viewer, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + args +
                    ".part\"\nmv \"" + args + ".part\" \"" + args + "\"\n");
  // A new file has no permission to be run, and without it the worker could not start the script.
  ASSERT_EQ(chmod(viewer.c_str(), 0755), 0);
  // Reads the noted arguments and removes the file, so the next check sees its own run. If the
  // viewer was not started, the file is missing and the list comes back empty.
  auto shown = [&] {
    std::ifstream in(args);
    std::vector<std::string> words;
    for (std::string w; std::getline(in, w);)
      words.push_back(w);
    std::filesystem::remove(args);
    return words;
  };
  // The extra words become two arguments while the file name keeps its space and stays one. An
  // empty text for the extra words, as in the next request, adds no argument at all.
  qor_view_thread({viewer, "-colormap cloude16", "/data/a scene.img"});
  EXPECT_EQ(shown(), (std::vector<std::string>{"-colormap", "cloude16", "/data/a scene.img"}));
  qor_view_thread({viewer, "", "/data/plain.img"});
  EXPECT_EQ(shown(), (std::vector<std::string>{"/data/plain.img"}));
  meta_viewer_thread({viewer, "/data/LED-ALPSRP1"});
  EXPECT_EQ(shown(), (std::vector<std::string>{"/data/LED-ALPSRP1"}));
  // A request of another shape starts nothing.
  meta_viewer_thread({viewer, "", "/data/LED-ALPSRP1"});
  qor_view_thread({viewer});
  // Looking right away is enough because the workers return after their viewer has ended.
  EXPECT_FALSE(std::filesystem::exists(args));
}

// The older folder dialog: closed by its window's close and by the hide
// call, not destroyed; OK puts the folder of the chosen name in the entry.
TEST_F(Workbench, OlderFolderDialogHidesAndPutsTheFolderInTheEntry) {
  TempDir d;
  touch(d / "inside.txt");
  GtkWidget *fs = get_widget_checked("output_directory_selection");
  gtk_widget_show(fs);
  // Returning true from the delete handler tells GTK that the event is dealt with, which keeps it
  // from destroying the window. Showing the dialog again below works for that reason.
  EXPECT_TRUE(on_output_directory_selection_delete_event(fs, nullptr, nullptr));
  EXPECT_FALSE(visible("output_directory_selection"));
  gtk_widget_show(fs);
  hide_output_directory_selection_dialog();
  EXPECT_FALSE(visible("output_directory_selection"));
  // First a file, then the folder itself: for the file its folder must end up in the entry, for a
  // folder the folder and not its parent.
  for (const std::string &chosen : {d / "inside.txt", d.path().string()}) {
    gtk_widget_show(fs);
    gtk_file_selection_set_filename(GTK_FILE_SELECTION(fs), chosen.c_str());
    // Emptied in each pass, so that the second one cannot pass on the text left by the first.
    put_string_to_entry("entry_new_output_directory", "");
    on_output_directory_selection_ok_button_clicked(nullptr, nullptr);
    EXPECT_FALSE(visible("output_directory_selection"));
    std::string folder = entry("entry_new_output_directory");
    // A slash at the end is accepted either way and taken off before comparing. The size test
    // keeps a lone "/" from being reduced to nothing.
    while (folder.size() > 1 && folder.back() == '/')
      folder.pop_back();
    EXPECT_EQ(folder, d.path().string()) << chosen;
  }
}

// ---- a share directory of the test's own ------------------------------------------------------

// Runs in a process of its own (ctest entry gui.workbench_own_share): the
// share directory is made here before the start-up looks for it.
class OwnShare : public ::testing::Test {
protected:
  // Held by a static pointer so that the directory outlives the set-up and is there for every test
  // of the suite.
  static TempDir *share;

  static void SetUpTestSuite() {
    share = new TempDir("qor_share_");
    const std::filesystem::path root = share->path();
    // The interface description is the one file taken from the source tree. No manual is put here,
    // which the help test relies on.
    std::filesystem::copy_file(std::string(QOR_SOURCE_DIR) + "/share/quorvane.glade",
                               root / "quorvane.glade");
    const std::filesystem::path luts = root / "look_up_tables";
    std::filesystem::create_directories(luts);
    // Makes 41 good palettes, one more than the menu takes. Odd numbers get a capital letter, as
    // in table00, Table01, table02, so a sort that minds case would separate the two spellings.
    for (int i = 0; i < 41; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%s%02d.pal", i % 2 ? "Table" : "table", i);
      touch((luts / name).string(), "JASC-PAL\n0100\n256\n");
    }
    // From here on come names and contents that must not reach the menu: an ending in capitals, a
    // further ending after .pal, a wrong first line and a wrong second line.
    touch((luts / "UPPER.PAL").string(), "JASC-PAL\n0100\n256\n");
    touch((luts / "extra.pal.bak").string(), "JASC-PAL\n0100\n256\n");
    touch((luts / "notjasc.pal").string(), "RIFF\n0100\n");
    touch((luts / "wrongcount.pal").string(), "JASC-PAL\n0099\n");
    const std::filesystem::path lcc = root / "projections" / "lambert_conformal_conic";
    std::filesystem::create_directories(lcc);
    // The part that both projection files share. It leaves out the latitude of origin and the
    // datum, so that the files can differ in just these two.
    const std::string body = "[Lambert Conformal Conic]\nFirst standard parallel=33\n"
                             "Second standard parallel=45\nCentral Meridian=-96\n";
    touch((lcc / "lambert_conformal_conic_zeta.proj").string(),
          body + "Latitude of Origin=39\nDatum=NAD27\n");
    touch((lcc / "lambert_conformal_conic_Alpha.proj").string(), body + "Datum=NAD83\n");
    // Differs from the others both in its prefix and in the case of its ending, and is missing
    // from the menu that the test expects.
    touch((lcc / "other.PROJ").string(), body);
    // A plug-in whose format would format a billion digits, and one whose
    // width and precision fit a value.
    touch((root / "plugins.cfg").string(),
          "Name = Huge\nCommand = filt $P1 {Input} {Output}\n"
          "P1 = double, required, %.999999999f, Scale\n"
          "Name = Fits\nCommand = filt $P1 {Input} {Output}\n"
          "P1 = double, required, %-63.60f, Scale\n");
    // Has to be set before the start-up call, which fills the menus from this directory.
    setenv("QOR_SHARE_DIR", root.c_str(), 1);
    static char name[] = "qor_convert_gui";
    static char *argv[] = {name, nullptr};
    qor_convert_gui_start(1, argv);
    pump();
  }
  void SetUp() override { reset_panes(); }
};
TempDir *OwnShare::share = nullptr;

std::vector<std::string> menu_labels(const char *option_menu) {
  std::vector<std::string> labels;
  GtkWidget *menu =
      gtk_option_menu_get_menu(GTK_OPTION_MENU(get_widget_checked(option_menu)));
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = items; l; l = l->next) {
    // Collects the file names attached to the items, not the words on screen. Items without one,
    // such as the first two of these menus, are passed over, so an index into the result is two
    // less than the menu position.
    const char *file = static_cast<const char *>(g_object_get_data(G_OBJECT(l->data), "file"));
    if (file)
      labels.emplace_back(file);
  }
  g_list_free(items);
  return labels;
}

TEST_F(OwnShare, ClassificationMenuListsAtMostFortyValidPalettesSorted) {
  const std::vector<std::string> names = menu_labels("browse_select_colormap_optionmenu");
  EXPECT_EQ(names.size(), 40u);
  for (const std::string &n : names)
    EXPECT_TRUE(n.rfind("table", 0) == 0 || n.rfind("Table", 0) == 0) << n;
  // The comparison ignores case, the same order that the menu should have. Comparing plainly would
  // put all the names with a capital first.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string &a,
                                                           const std::string &b) {
    return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0;
  }));
  // Name 3 of the list sits at position 5, after the two items that carry no file. A name that is
  // not in the menu falls back to position 0.
  select_polsarpro_classification_lut(names[3].c_str());
  EXPECT_EQ(get_combo_box_item(get_widget_checked("browse_select_colormap_optionmenu")), 5);
  select_polsarpro_classification_lut("no such table");
  EXPECT_EQ(get_combo_box_item(get_widget_checked("browse_select_colormap_optionmenu")), 0);
}

TEST_F(OwnShare, PredefinedFilesFillTheEntriesAndTheDatum) {
  toggle("geocode_checkbutton", true);
  choose("projection_option_menu", PROJ_LAMCC);
  const std::vector<std::string> files = menu_labels("predefined_projection_option_menu");
  // Alpha comes before zeta without regard to case; in the menu they are at positions 2 and 3.
  const std::vector<std::string> want = {"lambert_conformal_conic_Alpha",
                                         "lambert_conformal_conic_zeta"};
  EXPECT_EQ(files, want);
  choose("predefined_projection_option_menu", 3); // zeta
  EXPECT_EQ(entry("latitude_of_origin_entry"), "39.000000");
  EXPECT_EQ(entry("central_meridian_entry"), "-96.000000");
  EXPECT_EQ(get_combo_box_item(get_widget_checked("datum_option_menu")), DATUM_NAD27);
  EXPECT_FALSE(sensitive("latitude_of_origin_entry"));
  // Chosen after the file that does give a latitude of origin: the 39 it left behind must be
  // cleared, not kept as if it belonged to this file.
  choose("predefined_projection_option_menu", 2); // Alpha: no latitude of origin
  EXPECT_EQ(entry("latitude_of_origin_entry"), "");
  EXPECT_EQ(entry("first_standard_parallel_entry"), "33.000000");
  EXPECT_EQ(get_combo_box_item(get_widget_checked("datum_option_menu")), DATUM_NAD83);
}

// The plug-in of a huge precision is left out at start-up (the reader
// warns with its line); the other one is offered, and its command line
// holds a value of at most 63 characters.
TEST_F(OwnShare, PluginOfAHugeFormatIsNotOffered) {
  GtkWidget *option_menu = get_widget_checked("external_optionmenu");
  GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(option_menu));
  std::vector<std::string> labels;
  GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = items; l; l = l->next) {
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && GTK_IS_LABEL(child))
      labels.emplace_back(gtk_label_get_text(GTK_LABEL(child)));
  }
  g_list_free(items);
  // (The selected item, "None", lends its label to the option menu.)
  EXPECT_EQ(labels, (std::vector<std::string>{"Fits"}));
  // Position 2 is "Fits": "None" comes first, and the item between them has no label to collect.
  gtk_option_menu_set_history(GTK_OPTION_MENU(option_menu), 2);
  pump();
  const std::string line = get_external_command_line();
  EXPECT_EQ(line.rfind("filt ", 0), 0u) << line;
  // The limit is 5 characters for "filt ", 63 for the value and 17 for the two file marks, 85 in
  // all. With 60 decimals a one-digit value takes 62 characters and is padded to the width of 63.
  EXPECT_LE(line.size(), 5 + 63 + std::string(" {Input} {Output}").size()) << line;
}

TEST_F(OwnShare, HelpWithoutAManualSaysSo) {
  GtkWidget *help = get_widget_checked("help_button");
  gtk_button_clicked(GTK_BUTTON(help));
  pump();
  const std::vector<std::string> boxes = message_boxes();
  // Asserted, because the next line takes the first text and there has to be one. That line
  // searches within the text since the box adds a margin.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("Couldn't find path to a PDF Viewer!"), std::string::npos);
}

// ---- log window ------------------------------------------------------------------------------------

TEST_F(Workbench, LogWindowShowsTheLogAndClosesOnReturnOnly) {
  show_log("line one\nline two\n", "scene.img");
  pump();
  EXPECT_STREQ(get_string_from_label("log_label"), "Processing Log For: scene.img");
  GtkTextBuffer *buffer =
      gtk_text_view_get_buffer(GTK_TEXT_VIEW(get_widget_checked("log_text")));
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buffer, &a, &b);
  gchar *text = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
  EXPECT_STREQ(text, "line one\nline two\n");
  g_free(text);
  EXPECT_NE(gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "mono"), nullptr);
  EXPECT_TRUE(visible("log_dialog"));
  // An event made by hand, zeroed except for the type and the key, which is enough for the
  // handler. It gets no widget, so the handler must not depend on one.
  GdkEventKey key{};
  key.type = GDK_KEY_PRESS;
  key.keyval = GDK_Escape;
  // False lets the key go on to other handlers and leaves the window open; true for Return says
  // that the key has been used.
  EXPECT_FALSE(on_log_dialog_key_press_event(nullptr, &key, nullptr));
  EXPECT_TRUE(visible("log_dialog"));
  key.keyval = GDK_Return;
  EXPECT_TRUE(on_log_dialog_key_press_event(nullptr, &key, nullptr));
  EXPECT_FALSE(visible("log_dialog"));
  show_log("again", "other.img"); // the window survives for the next use
  EXPECT_TRUE(visible("log_dialog"));
  // Closed here because the reset between tests deals with message boxes and panes but not with
  // this window.
  log_hide();
}

TEST_F(Workbench, UavsarAnnotationEnablesOnlyTheTypesItNames) {
  TempDir d;
  // The annotation lists VVVV before HHHH, and both named files are made beside it. The order
  // matters for the last check, where the first by name is wanted and not the first listed.
  const std::string ann = d / "flight.ann";
  touch(ann, "Acquisition Mode = PolSAR\nmlcVVVV = flight_VVVV.mlc\n"
             "mlcHHHH = flight_HHHH.mlc\n");
  touch(d / "flight_VVVV.mlc");
  touch(d / "flight_HHHH.mlc");
  put_string_to_entry("add_file_with_ancillary_uavsar_annotation_file_entry", ann.c_str());
  // Putting the file name in the entry is all it takes: the widgets below follow from the change
  // of text, without any button being pressed.
  pump();
  EXPECT_TRUE(sensitive("uavsar_polsar_select_frame"));
  EXPECT_FALSE(sensitive("uavsar_insar_select_frame"));
  EXPECT_TRUE(sensitive("uavsar_proc_type_MLC"));
  EXPECT_TRUE(sensitive("uavsar_polsar_all_proc_types"));
  for (const char *t : {"uavsar_proc_type_GRD", "uavsar_proc_type_HGT", "uavsar_proc_type_DAT",
                        "uavsar_insar_all_proc_types"})
    EXPECT_FALSE(sensitive(t)) << t;
  toggle("uavsar_polsar_all_proc_types", true);
  EXPECT_TRUE(get_checked("uavsar_proc_type_MLC"));
  EXPECT_FALSE(get_checked("uavsar_proc_type_GRD")) << "an insensitive type stays off";
  // At least one type has to be chosen before the file can be added. Taking away the single chosen
  // type below closes the button again and clears the "all" box too.
  EXPECT_TRUE(sensitive("add_file_with_ancillary_ok_button"));
  toggle("uavsar_proc_type_MLC", false);
  EXPECT_FALSE(get_checked("uavsar_polsar_all_proc_types"));
  EXPECT_FALSE(sensitive("add_file_with_ancillary_ok_button"));

  gchar *data = data_file_name(ann.c_str(), "MLC");
  EXPECT_EQ(std::string(data), d / "flight_HHHH.mlc") << "the alphabetically first MLC file";
  g_free(data);
  put_string_to_entry("add_file_with_ancillary_uavsar_annotation_file_entry", "");
  pump();
  EXPECT_FALSE(sensitive("uavsar_proc_type_MLC"));
}

// ---- recognisers and file-name rules -----------------------------------------------------------------

TEST(Recognisers, EdgeCases) {
  TempDir d;
  // Data and header lie side by side here, while lonely.hdr has no data file next to it and has to
  // be refused. The pair prod.IMG and prod.meta does the same for the internal format, with
  // alone.img as the one without metadata.
  touch(d / "scene.bin");
  touch(d / "scene.bin.hdr");
  touch(d / "lonely.hdr");
  touch(d / "prod.IMG");
  touch(d / "prod.meta");
  touch(d / "alone.img");
  touch(d / "tsx.xml", "<level1Product><productInfo><missionInfo><mission>TDX-1</mission>"
                       "</missionInfo></productInfo></level1Product>");
  // The satellite's name is compared without regard to case but as a whole: "Radarsat-2" is
  // accepted and "RADARSAT-2B" below is not.
  touch(d / "rs2.xml", "<product><sourceAttributes><satellite>Radarsat-2</satellite>"
                       "</sourceAttributes></product>");
  touch(d / "rs2b.xml", "<product><sourceAttributes><satellite>RADARSAT-2B</satellite>"
                        "</sourceAttributes></product>");
  // Breaks off in the middle of a tag, so the XML cannot be read; the recogniser has to answer 0
  // and not fail.
  touch(d / "broken.xml", "<product><sourceAttr");
  // The mosaic is asked for by its base name, without _HDR. This header carries the expected mark
  // in its second line, while the next one exists but lacks it.
  touch(d / "mosaic_HDR.txt", "header\nproduct SIGMA-SAR-MOSAIC level\n");
  touch(d / "plain_HDR", "nothing here\n");
  // Text follows the mode after a semicolon and must not keep the type from being recognised.
  touch(d / "pol.ann", "Acquisition Mode = PolSAR ; mode\n");
  touch(d / "ins.ann", "Processing Mode = RPI\n");

  struct Case {
    int (*check)(const char *);
    std::string file;
    int want;
  };
  // The files under /x do not exist: these recognisers go by the name alone. A TIFF ending may be
  // in capitals, but .tifx does not pass for .tif.
  const Case cases[] = {
      {is_polsarpro, d / "scene.bin", 1},     {is_polsarpro, d / "scene.bin.hdr", 1},
      {is_polsarpro, d / "scene", 1},         {is_polsarpro, d / "lonely.hdr", 0},
      {is_polsarpro, d / "scene.xyz", 0},     {is_qor_internal, d / "prod.IMG", 1},
      {is_qor_internal, d / "alone.img", 0},
      {is_geotiff, "/x/a.TIFF", 1},           {is_geotiff, "/x/a.tifx", 0},
      {is_airsar, "/x/a_meta.airsar", 1},     {is_roipac, "/x/a.rsc", 1},
      {is_seasat_h5, "/x/a.h5", 1},           {is_terrasarx, d / "tsx.xml", 1},
      {is_terrasarx, d / "rs2.xml", 0},       {is_terrasarx, d / "broken.xml", 0},
      {is_radarsat2, d / "rs2.xml", 1},       {is_radarsat2, d / "rs2b.xml", 0},
      {is_radarsat2, d / "missing.xml", 0},   {is_alos_mosaic, d / "mosaic", 1},
      {is_alos_mosaic, d / "plain", 0},       {is_alos_mosaic, d / "none", 0},
      {is_uavsar_polsar, d / "pol.ann", 1},   {is_uavsar_insar, d / "pol.ann", 0},
      {is_uavsar_insar, d / "ins.ann", 1},    {is_uavsar_polsar, "/x/a.txt", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.check(c.file.c_str()), c.want) << c.file;
}

TEST_F(Workbench, AnnotationWithoutDataTypeIsRefusedAndTheWindowLivesOn) {
  TempDir d;
  const std::string ann = d / "nodtype.ann";
  touch(ann, "Site Description = nowhere\n");
  // The recogniser refuses the file because no line gives its mode, and the message must name both
  // the file and the reason. The call returns 0, so the caller can go on as with any unknown file.
  EXPECT_EQ(check_user_file(is_uavsar_polsar, ann.c_str()), 0);
  pump();
  const std::vector<std::string> boxes = message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(ann), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("Failed to detect type of UAVSAR data"), std::string::npos) << boxes[0];
  // The workbench goes on: the panes still answer.
  Read s;
  EXPECT_EQ(s->export_is_checked, 1);
}

TEST(FileNames, MetadataAndDataFiles) {
  TempDir d;
  // The x set has just the P-band file and the y set has a C-band one besides it. With both
  // present the C-band file is chosen, so y_c.vvi2 is expected and not y_p.dat.
  touch(d / "x_meta.airsar");
  touch(d / "x_p.dat");
  touch(d / "y_meta.airsar");
  touch(d / "y_c.vvi2");
  touch(d / "y_p.dat");
  struct Case {
    std::string name;
    std::string meta, data;
  };
  // The /p folder does not exist, so these answers come from changing the ending. A .tif stands
  // for both its own data and metadata, and a name without a known ending gives empty texts.
  const Case cases[] = {
      {"/p/a.img", "/p/a.meta", "/p/a.img"},
      {"/p/a.meta", "/p/a.meta", "/p/a.img"},
      {"/p/a.h5", "/p/a.xml", "/p/a.h5"},
      {"/p/a.tif", "/p/a.tif", "/p/a.tif"},
      {d / "x_meta.airsar", d / "x_meta.airsar", d / "x_p.dat"},
      {d / "y_meta.airsar", d / "y_meta.airsar", d / "y_c.vvi2"},
      {"/p/nothing", "", ""},
  };
  for (const Case &c : cases) {
    gchar *meta = meta_file_name(c.name.c_str());
    gchar *data = data_file_name(c.name.c_str(), nullptr);
    EXPECT_EQ(meta, c.meta) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
    g_free(meta);
    g_free(data);
  }
}

TEST(FileNames, PolsarproInformation) {
  struct Case {
    const char *aux;
    const char *lut;
    int type;
  };
  // The text is a number, a semicolon and a table name. "none" in any case means no table, a
  // missing semicolon leaves the name empty, and letters in place of the number read as 0. An
  // empty or null text has no type, which is -1.
  const Case cases[] = {{"3;none", "", 3},       {"0;NONE", "", 0},  {"2;None", "", 2},
                        {"0;Wishart", "Wishart", 0}, {"", "", -1},    {nullptr, "", -1},
                        {"x;lut", "lut", 0},     {"1", "", 1}};
  for (const Case &c : cases) {
    // The result is allocated even when the name is empty, so it is released in every case.
    char *lut = extract_lut_name(c.aux);
    EXPECT_STREQ(lut, c.lut) << (c.aux ? c.aux : "(none)");
    FREE(lut);
    EXPECT_EQ(extract_image_data_type(c.aux), c.type) << (c.aux ? c.aux : "(none)");
  }
  // The way back: a null table name is written as "none", which the extraction above turns into an
  // empty name again.
  char *a = encode_polsarpro_aux_info(3, nullptr);
  char *b = encode_polsarpro_aux_info(0, "wishart16");
  EXPECT_STREQ(a, "3;none");
  EXPECT_STREQ(b, "0;wishart16");
  FREE(a);
  FREE(b);
  // Doubles each backslash, so the nine characters of C:\data\x become eleven.
  char *e = escapify("C:\\data\\x");
  EXPECT_STREQ(e, "C:\\\\data\\\\x");
  FREE(e);
}

} // namespace
