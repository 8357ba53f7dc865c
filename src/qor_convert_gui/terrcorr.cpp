// The terrain-correction pane: sensitivity rules, DEM and mask choice.
#include "qor_convert_gui.h"

#include "qor.h"

#include <string>

// Works out the sensitivity of the pane afresh from the buttons' current state and remembers
// nothing between calls, so it can run after any change and in any order. It writes only
// sensitivity, not the choices themselves: a button that goes insensitive here keeps its checked
// state for when it comes back.
void terrcorr_options_changed(void) {
  const int dem = get_checked("dem_checkbutton");
  for (const char *w : {"terrcorr_vbox", "interp_dem_holes_checkbutton", "top_vbox_terrcorr",
                        "terrcorr_tab_label"})
    enable_widget(w, dem);
  // With the DEM off only the container is switched, and the widgets inside keep their last
  // individual setting. The other branch sets every one of them again, so nothing stale is left
  // when the DEM comes back on.
  if (!dem) {
    enable_widget("hbox_terrcorr_items", FALSE);
  } else {
    enable_widget("hbox_terrcorr_items", TRUE);
    const int tc = get_checked("rb_terrcorr");
    const int m = get_checked("mask_checkbutton");
    // The mask entry needs both buttons. With mask_checkbutton off, mf is 0 even while
    // rb_mask_file is still the selected radio button.
    const int mf = m && get_checked("rb_mask_file");
    enable_widget("hbox_tc_pixel_size", tc && get_checked("tc_pixel_size_checkbutton"));
    // The matching box goes insensitive in one case only: rb_terrcorr selected and
    // tc_matching_checkbutton checked. With tc 0 the checkbutton is not consulted, so tc 0 with
    // the box checked still gives 1.
    enable_widget("hbox_tc_matching", !tc || !get_checked("tc_matching_checkbutton"));
    enable_widget("mask_entry", mf);
    enable_widget("rb_auto_water_mask", m);
    enable_widget("rb_mask_file", m);
    for (const char *w : {"tc_pixel_size_checkbutton", "tc_matching_checkbutton",
                          "interpolate_checkbutton", "radiometric_checkbutton",
                          "layover_mask_checkbutton", "save_dem_checkbutton"})
      enable_widget(w, tc);
  }
  // Called in both branches and after the widgets above are settled, so the geocoding options
  // follow the DEM being switched off as well as on.
  geocode_options_changed();
}

void default_to_terrcorr_on(void) { rb_select("rb_terrcorr", TRUE); }

// The result is a string literal, so a caller must neither free it nor write to it.
const char *terrcorr_options_string(void) { return ""; }

// Puts the name into the entry without looking at the file, and returns 1 in every case; the
// result says nothing about whether the file exists.
int set_dem_file(const char *file) {
  put_string_to_entry("dem_entry", file);
  return 1;
}

int set_mask_file(const char *file) {
  put_string_to_entry("mask_entry", file);
  return 1;
}

// ---- handlers ------------------------------------------------------------------------------

#define TERRCORR_HANDLER(name)                                                                     \
  SIGNAL_CALLBACK void name(GtkWidget *, gpointer) {                                               \
    terrcorr_options_changed();                                                                    \
    update_summary();                                                                              \
  }
// Each handler settles the sensitivity before the summary is redone. Changing a radio button emits
// "toggled" for the button going off as well as the one coming on, so one click can run this
// twice; that does no harm because everything is recomputed from the buttons.
TERRCORR_HANDLER(on_dem_checkbutton_toggled)
TERRCORR_HANDLER(on_mask_checkbutton_toggled)
TERRCORR_HANDLER(on_radiometric_checkbutton_toggled)
TERRCORR_HANDLER(on_geoloc_refine_checkbutton_toggled)
TERRCORR_HANDLER(on_tc_pixel_size_checkbutton_toggled)
TERRCORR_HANDLER(on_tc_matching_checkbutton_toggled)
TERRCORR_HANDLER(on_rb_geoloc_refine_toggled)
TERRCORR_HANDLER(on_rb_terrcorr_toggled)
TERRCORR_HANDLER(on_rb_auto_water_mask_toggled)
TERRCORR_HANDLER(on_rb_mask_file_toggled)
#undef TERRCORR_HANDLER

// A DEM or mask typed, browsed, loaded or set for a batch: the summary names
// the file in the entry.
SIGNAL_CALLBACK void on_dem_entry_changed(GtkWidget *, gpointer) {
  // No sensitivity rule above depends on the text of the entry, so redoing the summary is enough
  // here.
  update_summary();
}
SIGNAL_CALLBACK void on_mask_entry_changed(GtkWidget *, gpointer) {
  update_summary();
}

// ---- file choice -----------------------------------------------------------------------------

namespace {

// Borrowed strings: nothing here frees them. The callers pass literals, and GTK keeps its own
// copies of the name and the pattern.
struct Filter {
  const char *name;
  const char *pattern;
};

// A GTK file chooser in place of the platform's open dialog: the same
// filters, title and starting folder, several files allowed; each chosen
// file goes into the entry in turn, so the last one stays.
void choose_files(const char *entry, std::initializer_list<Filter> filters) {
  // The main window is passed as the parent so that the dialog stays above it. The button and
  // response pairs are a variable argument list, which has to end with the null pointer.
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      "Select File", GTK_WINDOW(get_widget_checked("qor_convert")), GTK_FILE_CHOOSER_ACTION_OPEN,
      GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), ".");
  // The filters appear in the order given. Each new filter is a floating object that the chooser
  // takes over, so there is no unref here.
  for (const Filter &f : filters) {
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name);
    gtk_file_filter_add_pattern(filter, f.pattern);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  // This waits in a nested main loop, so idle callbacks and other events still run while the
  // dialog is open. Cancel, Escape or closing the window give another response and leave the entry
  // as it was.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Both the list and the names in it belong to the caller: each name is freed once it is in the
    // entry, then the list nodes.
    GSList *files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList *l = files; l; l = l->next) {
      put_string_to_entry(entry, static_cast<const char *>(l->data));
      g_free(l->data);
    }
    g_slist_free(files);
  }
  // gtk_dialog_run leaves the dialog alive, and a new one is made for each call, so it has to be
  // destroyed after a cancel as well.
  gtk_widget_destroy(dialog);
}

// Copies the choice of an existing dialog into the entry; with several files the last one stays.
// The chooser flag must match the widget's real type, since it decides which GTK interface the
// dialog is cast to. The dialog is hidden rather than destroyed, so that the next lookup by name
// still finds it.
void take_selection(const char *dialog_name, const char *entry, bool chooser) {
  GtkWidget *dialog = get_widget_checked(dialog_name);
  if (chooser) {
    GSList *files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList *l = files; l; l = l->next) {
      put_string_to_entry(entry, static_cast<const char *>(l->data));
      g_free(l->data);
    }
    g_slist_free(files);
  } else {
    gchar **names = gtk_file_selection_get_selections(GTK_FILE_SELECTION(dialog));
    // The array ends with a null pointer and may itself be null, which both this loop and
    // g_strfreev accept.
    for (gchar **n = names; n && *n; ++n)
      put_string_to_entry(entry, *n);
    g_strfreev(names);
  }
  gtk_widget_hide(dialog);
}

void hide(const char *dialog_name) { gtk_widget_hide(get_widget_checked(dialog_name)); }

} // namespace

SIGNAL_CALLBACK void on_dem_browse_button_clicked(GtkWidget *, gpointer) {
  choose_files("dem_entry", {{"GeoTIFF Files (*.tif)", "*.tif"},
                             {"DEM Imagery Files (*.img)", "*.img"},
                             {"All Files", "*"}});
}

SIGNAL_CALLBACK void on_mask_browse_button_clicked(GtkWidget *, gpointer) {
  choose_files("mask_entry", {{"Mask Files (*.img)", "*.img"}, {"All Files", "*"}});
}

void hide_dem_file_chooser_dialog(void) { hide("dem_file_chooser"); }
void hide_mask_file_chooser_dialog(void) { hide("mask_file_chooser"); }

// Returning TRUE from the delete event stops GTK's default handling, which would destroy the
// window; the dialog is only hidden and can be shown again.
#define DIALOG_HANDLERS(prefix, dialog_name, entry, chooser)                                       \
  SIGNAL_CALLBACK void on_##prefix##_ok_button_clicked(GtkWidget *, gpointer) {                    \
    take_selection(dialog_name, entry, chooser);                                                   \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##prefix##_cancel_button_clicked(GtkWidget *, gpointer) {                \
    hide(dialog_name);                                                                             \
  }                                                                                                \
  SIGNAL_CALLBACK gboolean on_##prefix##_delete_event(GtkWidget *, GdkEvent *, gpointer) {         \
    hide(dialog_name);                                                                             \
    return TRUE;                                                                                   \
  }                                                                                                \
  SIGNAL_CALLBACK gboolean on_##prefix##_destroy_event(GtkWidget *, GdkEvent *, gpointer) {        \
    hide(dialog_name);                                                                             \
    return TRUE;                                                                                   \
  }                                                                                                \
  SIGNAL_CALLBACK gboolean on_##prefix##_destroy(GtkWidget *, gpointer) {                          \
    hide(dialog_name);                                                                             \
    return TRUE;                                                                                   \
  }
// The last argument picks the branch in take_selection: false for the GtkFileSelection dialogs,
// true for the GtkFileChooser ones.
DIALOG_HANDLERS(dem_file_selection, "dem_file_selection", "dem_entry", false)
DIALOG_HANDLERS(dem_file_chooser, "dem_file_chooser", "dem_entry", true)
DIALOG_HANDLERS(mask_file_selection, "mask_file_selection", "mask_entry", false)
DIALOG_HANDLERS(mask_file_chooser, "mask_file_chooser", "mask_entry", true)
#undef DIALOG_HANDLERS
