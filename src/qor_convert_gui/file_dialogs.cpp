// Inputs by dialog and by drop: the browse dialog (its filter follows the
// chosen input format), the dialog for products of several files (GAMMA,
// PolSARpro, UAVSAR), the older file selection, and drops on the input list.
#include "qor_convert_gui.h"

#include "meta_read.h"
#include "polsarpro.h"
#include "qor.h"
#include "qor_meta.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// One line of the open dialog's filter menu. Both pointers are borrowed and never freed here, so
// they must outlive the dialog call; the tables below use string literals for that reason.
struct Filter {
  const char *label;
  const char *patterns; // ';' separates patterns
};

// The index is the position in the browse format combo box, not an InputFormat value: GeoTIFF is 9
// here but INPUT_FORMAT_GEOTIFF is 1. A change to the combo's order therefore needs the same
// change in this table. Entries 2 to 4 are empty because those formats go through the dialog for
// products of several files.
const std::vector<Filter> &filters_of_format(int index) {
  // Static because the function returns a reference; a local empty list would be gone before the
  // caller reads it.
  static const std::vector<Filter> kNone;
  static const std::vector<std::vector<Filter>> kByFormat = {
      {{"CEOS Level 1 Files", "*.L;LED-*;*.LEA;*.lea;LEA_*;lea_*;*.ldr;*.sarl"},
       {"RSAT/ERS CEOS L1 (*.L)", "*.L"},
       {"ALOS Files (LED-*)", "LED-*"},
       {"LEA Leader Files (LEA_*, lea_*, *.lea, *.LEA)", "LEA_*;lea_*;*.lea;*.LEA"},
       {"LDR Leader Files (*.ldr)", "*.ldr"},
       {"SARL Leader Files (*.sarl)", "*.sarl"}},
      {{"AirSAR Files (*.airsar)", "*.airsar"}},
      {},
      {},
      {},
      {{"ROI_PAC Metadata Files (*.rsc)", "*.rsc"}},
      {{"TerraSAR-X Metadata Files (*.xml)", "*.xml"}},
      {{"Radarsat-2 Metadata Files (*.xml)", "*.xml"}},
      {{"ALOS mosaic Metadata Files (*HDR.txt, *HDR.txt)", "*HDR.txt;*HDR"}},
      {{"GeoTIFF Files (*.tif, *.tiff)", "*.tif;*.tiff"}},
      {{"QOR Internal Files (*.img)", "*.img"}},
      {{"SEASAT HDF5 Files (*.h5)", "*.h5"}}};
  // The combo box reports -1 when nothing is active. That and an index past the table both give
  // the empty list, which leaves the dialog with "All Files" alone.
  return index >= 0 && index < static_cast<int>(kByFormat.size()) ? kByFormat[index] : kNone;
}

// The values serve as indexes into kBrowse, which is read without a range check, so a new value
// needs a new table entry at the same position.
enum BrowseFilter { FILTER_NONE, FILTER_POLSARPRO, FILTER_POLSARPRO_CEOS, FILTER_UAVSAR };

const std::vector<Filter> &filters_of_browse(BrowseFilter f) {
  static const std::vector<std::vector<Filter>> kBrowse = {
      {},
      {{"PolSARPro Files", "*.bin"}},
      {{"All Metadata Files", "*.L;LED-*;*.xml;*.ann"},
       {"CEOS Level 1 Files", "*.L;LED-*"},
       {"RSAT/ERS CEOS L1", "*.L"},
       {"ALOS Leader Files", "LED-*"},
       {"TerraSAR-X/Radarsat-2", "*.xml"},
       {"UAVSAR Annotation File", "*.ann"}},
      {{"UAVSAR Annotation File", "*.ann"}}};
  return kBrowse[f];
}

// The open dialog: title "Select File", the filters and "All Files", start
// folder ".", several files at once. The chosen names (none on cancel).
std::vector<std::string> run_open_dialog(const std::vector<Filter> &filters) {
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      "Select File", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
      GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  // A copy, since the caller's list is a shared static table and must not gain an "All Files"
  // entry with each dialog.
  std::vector<Filter> all = filters;
  all.push_back({"All Files", "*"});
  for (const Filter &f : all) {
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.label);
    // GTK takes one glob per call, so the list is cut at the semicolons: "*.tif;*.tiff" becomes
    // the two patterns "*.tif" and "*.tiff" of a single filter. The split array is ours to free.
    gchar **patterns = g_strsplit(f.patterns, ";", -1);
    for (gchar **p = patterns; *p; ++p)
      gtk_file_filter_add_pattern(filter, *p);
    g_strfreev(patterns);
    // The chooser takes over the new filter's floating reference, so there is no unref here.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), ".");
  std::vector<std::string> names;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The caller owns both the list and each name in it. Every name is copied into a std::string
    // and then freed with g_free, and the list cells go separately through g_slist_free.
    GSList *files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList *f = files; f; f = f->next) {
      names.emplace_back(static_cast<char *>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  gtk_widget_destroy(dialog);
  return names;
}

// Writes the entry once for each chosen name, in the order the dialog returns them. After a cancel
// the list is empty, so the entry keeps the text it had.
void do_browse(const char *entry, BrowseFilter filter) {
  for (const std::string &name : run_open_dialog(filters_of_browse(filter)))
    put_string_to_entry(entry, name.c_str());
}

// Turns the C text of an entry into a std::string and frees the original, so callers have nothing
// to release. A null text reads as empty, which lets them test with empty() alone.
std::string entry_text(const char *id) {
  char *t = get_string_from_entry(id);
  std::string s = t ? t : "";
  FREE(t);
  return s;
}

// Maps an empty optional entry to the null that add_to_files_list_iter is given for "no such
// file". The pointer belongs to the string passed in: with a temporary it is good only until the
// end of the full expression, so use it directly as an argument and don't store it.
const char *or_null(const std::string &s) { return s.empty() ? nullptr : s.c_str(); }

// Tells whether a metadata file describes complex-valued data. Only names ending in ".meta", in
// any letter case, are opened; others give false without touching the disk.
bool complex_internal(const char *name) {
  const char *ext = findExt(name);
  if (!ext || g_ascii_strcasecmp(ext, ".meta") != 0)
    return false;
  int type = 0;
  // The type is declared outside the lambda so that it keeps its initial 0 when the metadata can't
  // be read or has no general block.
  qor_run_recoverable([&] {
    meta_parameters *m = meta_read(name);
    type = m && m->general ? m->general->data_type : 0;
    meta_free(m);
  });
  return type >= COMPLEX_BYTE && type <= COMPLEX_REAL64;
}

} // namespace

// Resets what the dialog for several files collects: entries, error text and UAVSAR type buttons.
// It runs on cancel and after a successful add, but not after an error, so the user's entries
// survive for a second try.
void clear_entries(void) {
  for (const char *e :
       {"add_file_with_ancillary_gamma_data_entry", "add_file_with_ancillary_gamma_metadata_entry",
        "add_file_with_ancillary_gamma_igram_entry", "add_file_with_ancillary_gamma_coh_entry",
        "add_file_with_ancillary_gamma_slave_entry", "add_file_with_ancillary_gamma_baseline_entry",
        "add_file_with_ancillary_polsarpro_image_entry",
        "add_file_with_ancillary_polsarpro_ceos_entry",
        "add_file_with_ancillary_uavsar_annotation_file_entry"})
    put_string_to_entry(e, "");
  put_string_to_label("add_with_ancillary_error_label", "");
  GList *buttons = get_widgets_prefix_checked("uavsar_proc_type_");
  for (GList *b = buttons; b; b = b->next)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b->data), FALSE);
  // Frees the list cells only; the buttons still belong to the dialog.
  g_list_free(buttons);
}

void init_browse_format_combobox(void) { set_combo_box_item_checked("browse_format_combobox", 0); }
void init_image_data_type_combobox(void) {
  set_combo_box_item_checked("browse_select_image_data_type_optionmenu", 0);
}

SIGNAL_CALLBACK void on_browse_input_files_button_clicked(GtkWidget *, gpointer) {
  // Formats 2, 3 and 4 (UAVSAR, PolSARPro, GAMMA) need more than one piece of information per row
  // and open the second dialog. Every other value, including -1 for no choice, goes straight to
  // the file dialog.
  const int format =
      gtk_combo_box_get_active(GTK_COMBO_BOX(get_widget_checked("browse_format_combobox")));
  if (format < 2 || format > 4) {
    // Files that are not inputs are skipped without a word.
    for (const std::string &name : run_open_dialog(filters_of_format(format)))
      add_to_files_list(name.c_str());
    return;
  }
  GtkWidget *dialog = get_widget_checked("add_file_with_ancillary_dialog");
  gtk_window_set_transient_for(GTK_WINDOW(dialog),
                               GTK_WINDOW(get_widget_checked("qor_convert")));
  show_widget("hbox_polsarpro", format == 3);
  show_widget("hbox_gamma", format == 4);
  show_widget("vbox_uavsar", format == 2);
  // Indexed by format - 2, so the order must follow the combo box: 2 gives "UAVSAR", 4 gives
  // "GAMMA". The OK handler reads this label back to learn the format, so the spelling here and in
  // its comparisons must agree apart from letter case.
  const char *labels[] = {"UAVSAR", "PolSARPro", "GAMMA"};
  put_string_to_label("add_with_ancillary_format_label", labels[format - 2]);
  show_widget("hbox_gamma_description", format == 4);
  if (format == 3) {
    show_widget("browse_select_colormap_optionmenu", TRUE);
    show_widget("browse_select_colormap_label", TRUE);
    enable_widget("add_file_with_ancillary_ok_button", FALSE);
    // The data type goes back to its first item before the change handler is called, so that the
    // handler works from the reset choice and not from the one left by the previous use.
    init_image_data_type_combobox();
    polsarpro_image_data_type_changed();
  } else {
    // Of the formats reaching this branch, GAMMA starts with OK enabled, as its required entries
    // are checked on the click; UAVSAR starts with it disabled.
    enable_widget("add_file_with_ancillary_ok_button", format == 4);
  }
  gtk_widget_show(dialog);
}

// Defines one click handler per browse button; they differ only in the entry they fill and the
// filter they offer. The GAMMA buttons pass FILTER_NONE, so their dialogs show just "All Files".
#define BROWSE_HANDLER(handler, entry, filter)                                                  \
  SIGNAL_CALLBACK void handler(GtkWidget *, gpointer) { do_browse(entry, filter); }
BROWSE_HANDLER(on_add_file_with_ancillary_gamma_baseline_browse_button_clicked,
               "add_file_with_ancillary_gamma_baseline_entry", FILTER_NONE)
BROWSE_HANDLER(on_add_file_with_ancillary_gamma_slave_browse_button_clicked,
               "add_file_with_ancillary_gamma_slave_entry", FILTER_NONE)
BROWSE_HANDLER(on_add_file_with_ancillary_gamma_coh_browse_button_clicked,
               "add_file_with_ancillary_gamma_coh_entry", FILTER_NONE)
BROWSE_HANDLER(on_add_file_with_ancillary_gamma_igram_browse_button_clicked,
               "add_file_with_ancillary_gamma_igram_entry", FILTER_NONE)
BROWSE_HANDLER(on_add_file_with_ancillary_gamma_data_browse_button_clicked,
               "add_file_with_ancillary_gamma_data_entry", FILTER_NONE)
BROWSE_HANDLER(on_add_file_with_ancillary_gamma_metadata_browse_button_clicked,
               "add_file_with_ancillary_gamma_metadata_entry", FILTER_NONE)
BROWSE_HANDLER(on_add_file_with_ancillary_polsarpro_image_browse_button_clicked,
               "add_file_with_ancillary_polsarpro_image_entry", FILTER_POLSARPRO)
BROWSE_HANDLER(on_add_file_with_ancillary_polsarpro_ceos_browse_button_clicked,
               "add_file_with_ancillary_polsarpro_ceos_entry", FILTER_POLSARPRO_CEOS)
BROWSE_HANDLER(on_add_file_with_ancillary_uavsar_annotation_file_browse_button_clicked,
               "add_file_with_ancillary_uavsar_annotation_file_entry", FILTER_UAVSAR)

SIGNAL_CALLBACK void on_add_file_with_ancillary_ok_button_clicked(GtkWidget *, gpointer) {
  GtkWidget *dialog = get_widget_checked("add_file_with_ancillary_dialog");
  // The label set when the dialog was opened selects the branch. Each branch fills in the input
  // name and sets ok; a missing required file returns early with the dialog still open.
  const std::string format = get_string_from_label("add_with_ancillary_format_label");
  bool ok = true, uavsar = false;
  std::string input;
  if (g_ascii_strcasecmp(format.c_str(), "GAMMA") == 0) {
    enable_widget("add_file_with_ancillary_ok_button", TRUE);
    input = entry_text("add_file_with_ancillary_gamma_data_entry");
    const std::string meta = entry_text("add_file_with_ancillary_gamma_metadata_entry");
    // Data and metadata are required for GAMMA. The interferogram, coherence, slave and baseline
    // files are optional and are passed as null when left empty.
    if (input.empty() || meta.empty()) {
      put_string_to_label("add_with_ancillary_error_label", "Please choose all required files!");
      return;
    }
    put_string_to_label("add_with_ancillary_error_label", "");
    // The arguments are positional: input, CEOS leader, metadata, PolSARPro information, UAVSAR
    // type, then the four optional GAMMA files. The temporary strings behind or_null live until
    // this call has returned.
    ok = add_to_files_list_iter(
        input.c_str(), nullptr, meta.c_str(), nullptr, nullptr,
        or_null(entry_text("add_file_with_ancillary_gamma_igram_entry")),
        or_null(entry_text("add_file_with_ancillary_gamma_coh_entry")),
        or_null(entry_text("add_file_with_ancillary_gamma_slave_entry")),
        or_null(entry_text("add_file_with_ancillary_gamma_baseline_entry")), nullptr);
  } else if (g_ascii_strcasecmp(format.c_str(), "PolSARPro") == 0) {
    enable_widget("add_file_with_ancillary_ok_button", FALSE);
    const std::string image = entry_text("add_file_with_ancillary_polsarpro_image_entry");
    input = image;
    qor_run_recoverable([&] {
      char *matrix = nullptr, *decomposition = nullptr, *message = nullptr;
      const bool is_matrix = isPolsarproMatrix(image.c_str(), &matrix, &message);
      FREE(message);
      message = nullptr;
      const bool other = isPolsarproDecomposition(image.c_str(), &decomposition, &message) ||
                         isPolsarproSegmentation(image.c_str(), &message) ||
                         isPolsarproParameter(image.c_str(), &message);
      FREE(message);
      // A matrix is represented by its first element file, whichever of its files or its folder
      // was chosen. With a T3 matrix, "/d/T3/T22.bin" gives the folder "/d/T3/", then "/d/T3",
      // then the input "/d/T3/T11.bin". T3 and T4 lead to T11.bin, other matrix kinds to C11.bin.
      // An image that also passes as a decomposition, segmentation or parameter keeps its own
      // name.
      if (is_matrix && !other) {
        std::string folder = image;
        if (!g_file_test(image.c_str(), G_FILE_TEST_IS_DIR))
          folder = path_folder_part(image);
        while (folder.size() > 1 && folder.back() == '/')
          folder.pop_back();
        const std::string m = matrix ? matrix : "";
        input = folder + (m == "T3" || m == "T4" ? "/T11.bin" : "/C11.bin");
      }
      FREE(matrix);
      FREE(decomposition);
    });
    // Starts at 0, so a check that doesn't finish counts as not geocoded and the CEOS file is then
    // asked for.
    int geocoded = 0;
    qor_run_recoverable([&] { geocoded = isGeocoded(input.c_str()); });
    const std::string ceos = entry_text("add_file_with_ancillary_polsarpro_ceos_entry");
    // A geocoded product carries its own location and needs no CEOS file; any other must come with
    // one. This has to follow the matrix step, since the question is put to the element file and
    // not to the chosen name.
    if (input.empty() || (!geocoded && ceos.empty())) {
      put_string_to_label("add_with_ancillary_error_label", "Please choose all required files!");
      return;
    }
    const int type =
        gtk_combo_box_get_active(
            GTK_COMBO_BOX(get_widget_checked("browse_select_image_data_type_optionmenu")));
    GtkWidget *menu = gtk_option_menu_get_menu(
        GTK_OPTION_MENU(get_widget_checked("browse_select_colormap_optionmenu")));
    GtkWidget *item = menu ? gtk_menu_get_active(GTK_MENU(menu)) : nullptr;
    // The colormap's name is attached to the menu item under the key "file". Without a menu, an
    // active item or that key, "none" is encoded instead.
    const char *lut =
        item ? static_cast<const char *>(g_object_get_data(G_OBJECT(item), "file")) : nullptr;
    char *info = encode_polsarpro_aux_info(type, lut ? lut : "none");
    put_string_to_label("add_with_ancillary_error_label", "");
    ok = add_to_files_list_iter(input.c_str(), geocoded ? nullptr : ceos.c_str(), nullptr, info,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    FREE(info);
  } else if (g_ascii_strcasecmp(format.c_str(), "UAVSAR") == 0) {
    uavsar = true;
    enable_widget("add_file_with_ancillary_ok_button", TRUE);
    input = entry_text("add_file_with_ancillary_uavsar_annotation_file_entry");
    GList *buttons = get_widgets_prefix_checked("uavsar_proc_type_");
    // Adds one row per checked processing type, all with the same annotation file. The loop stops
    // at the first refusal; rows added before it stay in the list.
    for (GList *b = buttons; b && ok; b = b->next) {
      if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b->data)))
        continue;
      // 17 is the length of "uavsar_proc_type_", so the type is whatever follows that prefix in
      // the widget's name. Changing the prefix means changing this number too.
      const char *type = gtk_widget_get_name(GTK_WIDGET(b->data)) + 17;
      ok = add_to_files_list_iter(input.c_str(), nullptr, nullptr, nullptr, type, nullptr,
                                  nullptr, nullptr, nullptr, nullptr);
    }
    g_list_free(buttons);
  } else {
    gtk_widget_hide(dialog);
    clear_entries();
    return;
  }
  // The dialog closes only on success. After a refusal it stays open with its entries intact, so
  // one wrong name can be corrected without choosing the rest again.
  if (ok) {
    gtk_widget_hide(dialog);
    clear_entries();
  } else if (uavsar) {
    message_box("Unrecognized file!\n\nThe file may be of a type not supported by Quorvane.\n");
  } else {
    message_box(("Unrecognized file:\n  " + input +
                 "\n\nThe file may be of a type not supported by Quorvane.\n")
                    .c_str());
  }
}

SIGNAL_CALLBACK void on_add_file_with_ancillary_cancel_button_clicked(GtkWidget *, gpointer) {
  clear_entries();
  gtk_widget_hide(get_widget_checked("add_file_with_ancillary_dialog"));
}
SIGNAL_CALLBACK gboolean on_add_file_with_ancillary_dialog_delete_event(GtkWidget *, GdkEvent *,
                                                                         gpointer) {
  on_add_file_with_ancillary_cancel_button_clicked(nullptr, nullptr);
  // TRUE stops GTK's default handling, which would destroy the dialog; it is only hidden and must
  // still exist for the next browse.
  return TRUE;
}

// ---- the older file selection --------------------------------------------------------------

void hide_input_file_selection_dialog(void) {
  gtk_widget_hide(get_widget_checked("input_file_selection"));
}

SIGNAL_CALLBACK void on_input_file_selection_ok_button_clicked(GtkWidget *, gpointer) {
  GtkWidget *fs = get_widget_checked("input_file_selection");
  gchar **names = gtk_file_selection_get_selections(GTK_FILE_SELECTION(fs));
  // The two counts decide the message at the end. With nothing selected both are 0, and the dialog
  // closes silently.
  int selected = 0, accepted = 0;
  for (gchar **n = names; n && *n; ++n) {
    ++selected;
    std::printf("in while loop\n");
    // The order matters: the name is first offered to the list, and is_meta_file is asked only if
    // that was refused. The complex-data test comes last because it may have to read the metadata.
    if ((add_to_files_list(*n) || is_meta_file(*n)) && !complex_internal(*n)) {
      std::printf("passed conditions - counting up\n");
      ++accepted;
    }
  }
  g_strfreev(names);
  // Three files with two accepted give the short message. Three with none accepted, or a single
  // refused file, give the long one explaining which products are supported.
  if (accepted < selected)
    message_box(selected >= 2 && accepted > 0
                    ? "Some of the files were not added -- unknown types or extensions."
                    : "Error: Unrecognized file type, file extension, or unsupported product "
                      "level.  Quorvane\ndoes not currently support Level 0, complex-valued, or "
                      "ALOS PRISM or AVNIR2 Level 1A\nand 1B1 files.\n\nPlease select the leader "
                      "(.L, LED-, etc) file for product types higher than Level 0 to\nadd files "
                      "to the input file list.\n\nSee 'qor_import' or the QOR Tellomir "
                      "('tellomir') for more information\non Level 0 processing.\n");
  hide_input_file_selection_dialog();
}
SIGNAL_CALLBACK void on_input_file_selection_cancel_button_clicked(GtkWidget *, gpointer) {
  hide_input_file_selection_dialog();
}
SIGNAL_CALLBACK gboolean on_input_file_selection_delete_event(GtkWidget *, GdkEvent *, gpointer) {
  hide_input_file_selection_dialog();
  // As with the other dialog, TRUE keeps the window alive after a close so that it can be shown
  // again.
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_input_file_selection_destroy_event(GtkWidget *, GdkEvent *,
                                                                gpointer) {
  hide_input_file_selection_dialog();
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_input_file_selection_destroy(GtkWidget *, gpointer) {
  hide_input_file_selection_dialog();
  return TRUE;
}

// ---- drops ----------------------------------------------------------------------------------

gboolean target_drag_data_received_text(const char *text) {
  // Only real names count as pieces; blank lines and "#" lines don't. Text without any names
  // therefore ends with 0 of 0 and returns TRUE without a message.
  int pieces = 0, added = 0;
  gchar **lines = g_strsplit(text ? text : "", "\n", -1);
  for (gchar **l = lines; *l; ++l) {
    // Strips in place, which also removes the carriage return that ends each line of a URI list.
    // The piece points into the split array, so nothing may use it after g_strfreev.
    gchar *piece = g_strstrip(*l);
    if (!*piece || *piece == '#') // "#" lines are comments of a URI list
      continue;
    ++pieces;
    std::string name = piece;
    if (g_str_has_prefix(piece, "file:")) {
      // A file URI: its escapes decoded (a blank arrives as %20).
      gchar *decoded = g_filename_from_uri(piece, nullptr, nullptr);
      // An undecodable URI has already been counted as a piece, so skipping it here still leads to
      // the error message.
      if (!decoded)
        continue;
      name = decoded;
      g_free(decoded);
    }
    if (add_to_files_list(name.c_str()))
      ++added;
  }
  g_strfreev(lines);
  // One refused name is enough to return FALSE, though the accepted ones stay in the list. One
  // piece refused, or all of several, gives "Unrecognized extension"; two of three added gives the
  // "Some of the files" text.
  if (added < pieces) {
    message_box(pieces == 1 || added == 0
                    ? "Error: Unrecognized extension."
                    : "Some of the files were not added -- unknown extensions.");
    return FALSE;
  }
  return TRUE;
}

namespace {

void target_drag_data_received(GtkWidget *, GdkDragContext *context, gint, gint,
                               GtkSelectionData *data, guint, guint time, gpointer) {
  // Stays FALSE for an empty or failed transfer, so the drag source is told that the drop did not
  // succeed.
  gboolean ok = FALSE;
  if (data && data->length > 0 && data->data) {
    // Built from pointer and length, as the selection is a counted byte buffer, while the parser
    // needs terminated text.
    const std::string text(reinterpret_cast<const char *>(data->data), data->length);
    ok = target_drag_data_received_text(text.c_str());
  }
  // The first flag reports the outcome; the second, FALSE, tells the source not to delete its
  // data, in keeping with the copy-only action registered in setup_dnd.
  gtk_drag_finish(context, ok, FALSE, time);
}

} // namespace

void setup_dnd(void) {
  static GtkTargetEntry targets[] = {{const_cast<gchar *>("text/uri-list"), 0, 0},
                                     {const_cast<gchar *>("text/plain"), 0, 0}};
  GtkWidget *view = get_widget_checked("files_list");
  // GTK_DEST_DEFAULT_ALL lets GTK do the highlighting, accept the drag and request the data
  // itself, so only the "drag_data_received" signal has to be connected. Both targets have the
  // info value 0 because URI lists and plain text go through the same parser.
  gtk_drag_dest_set(view, GTK_DEST_DEFAULT_ALL, targets, G_N_ELEMENTS(targets), GDK_ACTION_COPY);
  g_signal_connect(view, "drag_data_received", G_CALLBACK(target_drag_data_received), nullptr);
}
