// Output names of the rows: renaming one row, moving every output into
// another folder, and the naming scheme of new rows.
#include "qor_convert_gui.h"

#include "qor.h"

#include <cstring>
#include <string>


namespace {

// Edits the output names held in list_store through three dialogs: one for a single row, one for
// the folder of all rows, and one for the naming scheme. Each dialog is filled from the current
// state when it opens, and its OK handler applies the entries to the rows and hides it. Closing a
// dialog hides it too, so the same widgets serve again the next time. The folder chooser is an
// extra step that just fills the entry of the folder dialog; rows change when that dialog is
// confirmed.
constexpr guint kReturnKey = 65293;
// Null until the first browse. It is then kept and reused while hidden, and its destroy handler
// sets it back to null.
GtkWidget *g_folder_chooser = nullptr;

// gtk_tree_model_get hands out a newly allocated copy of a string column, which is freed here once
// it has been copied again. A null cell becomes a blank string. The column must hold strings.
std::string row_text(GtkTreeModel *model, GtkTreeIter *iter, int column) {
  gchar *t = nullptr;
  gtk_tree_model_get(model, iter, column, &t, -1);
  std::string s = t ? t : "";
  g_free(t);
  return s;
}

// The button label doubles as the record of whether the advanced part is open:
// on_dialog_cons_button_advanced_clicked compares it with "Advanced >>". A change to either text
// has to be made in both places.
void set_vbox_advanced_visibility(bool show) {
  show_widget("dialog_cons_vbox_advanced", show);
  gtk_button_set_label(GTK_BUTTON(get_widget_checked("dialog_cons_button_advanced")),
                       show ? "Advanced <<" : "Advanced >>");
  gtk_window_present(GTK_WINDOW(get_widget_checked("dialog_cons")));
}

// Copies the entry's text and releases the original, so callers have nothing to free.
std::string entry_text(const char *id) {
  char *t = get_string_from_entry(id);
  std::string s = t ? t : "";
  FREE(t);
  return s;
}

void hide(const char *id) { gtk_widget_hide(get_widget_checked(id)); }

} // namespace

// Gives the row that a single-row action applies to. With nothing selected, a list of exactly one
// row still yields that row, without changing the selection. On FALSE, as for an empty list or for
// two rows with none selected, iter must not be used.
gboolean get_first_selected_row(GtkWidget *view, GtkTreeIter *iter) {
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  GList *rows = gtk_tree_selection_get_selected_rows(sel, &model);
  gboolean found = FALSE;
  if (rows) {
    found = gtk_tree_model_get_iter(model, iter, static_cast<GtkTreePath *>(rows->data));
  } else if (gtk_tree_model_iter_n_children(model, nullptr) == 1) {
    found = gtk_tree_model_get_iter_first(model, iter);
  }
  // The selection returns paths that the caller owns, so both the list and its paths are freed,
  // after the first path has been turned into iter. A null list is valid here and means that
  // nothing was selected.
  g_list_free_full(rows, [](gpointer p) { gtk_tree_path_free(static_cast<GtkTreePath *>(p)); });
  return found;
}

// The model argument is unused; renamed_output_of_row works out the full output name from the row
// and the text typed.
void do_rename(GtkTreeModel *, GtkTreeIter *iter, const char *new_name) {
  set_output_name(iter, renamed_output_of_row(iter, new_name).c_str());
}

void do_rename_selected(const char *new_name) {
  GtkTreeIter iter;
  if (get_first_selected_row(get_widget_checked("files_list"), &iter))
    do_rename(GTK_TREE_MODEL(list_store), &iter, new_name);
}

// Offers just the file part of the output name for editing, so the folder is not shown. The row is
// not remembered: on OK, do_rename_selected looks up the selection again.
void rename_selected_output_filename(void) {
  GtkTreeIter iter;
  if (!get_first_selected_row(get_widget_checked("files_list"), &iter)) {
    message_box("Please select a file first!\n");
    return;
  }
  const std::string current =
      path_file_part(row_text(GTK_TREE_MODEL(list_store), &iter, COL_OUTPUT_FILE));
  put_string_to_label("label_current_output_filename", current.c_str());
  put_string_to_entry("entry_new_output_filename", current.c_str());
  gtk_widget_grab_focus(get_widget_checked("entry_new_output_filename"));
  gtk_widget_show(get_widget_checked("change_output_name_dialog"));
}

// The folder is stored with a closing slash, so "/data/out" becomes "/data/out/". An empty
// argument would turn into "/", the root folder, which is why the OK handler skips a blank entry.
// new_dir must not be null.
void do_change_output_directory(const char *new_dir) {
  std::string dir = new_dir;
  if (dir.empty() || dir.back() != '/')
    dir += '/';
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    // The input name is passed along with the old output name, so the new name is worked out
    // separately for each row.
    const std::string out = output_in_directory(row_text(model, &iter, COL_OUTPUT_FILE), dir,
                                                row_text(model, &iter, COL_INPUT_FILE));
    set_output_name(&iter, out.c_str());
  }
  // Replaces the global string and frees the old one. dir is a copy of the argument, so the call
  // also works when new_dir points at output_directory itself.
  g_free(output_directory);
  output_directory = g_strdup(dir.c_str());
}

// Summarises the rows' folders in one label: "-" for an empty list, the folder itself if all rows
// share it, otherwise "Multiple". Rows in "/a", "/a" and "/b" show "Multiple", while the entry
// proposes "/a", the folder of the first row.
void prepare_change_output_directory_dialog(void) {
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  std::string shown = "-", first;
  bool any = false;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    const std::string folder = path_folder_part(row_text(model, &iter, COL_OUTPUT_FILE));
    if (!any) {
      shown = first = folder;
      any = true;
    } else if (folder != first) {
      shown = "Multiple";
    }
  }
  put_string_to_label("label_current_output_directory", shown.c_str());
  // With no rows the entry keeps its previous text.
  if (any)
    put_string_to_entry("entry_new_output_directory", first.c_str());
  gtk_widget_grab_focus(get_widget_checked("entry_new_output_directory"));
  gtk_widget_show(get_widget_checked("change_output_directory_dialog"));
}

// ---- rename dialog -------------------------------------------------------------------------

SIGNAL_CALLBACK void on_rename_button_clicked(GtkWidget *, gpointer) {
  GtkTreeSelection *sel =
      gtk_tree_view_get_selection(GTK_TREE_VIEW(get_widget_checked("files_list")));
  // Renaming would act on the first selected row alone, so a larger selection is refused. An empty
  // selection passes, because the next call accepts a lone row or asks for a choice.
  if (gtk_tree_selection_count_selected_rows(sel) > 1) {
    message_box("Please select only one file at a time to rename.");
    return;
  }
  rename_selected_output_filename();
}

SIGNAL_CALLBACK void on_change_output_name_button_ok_clicked(GtkWidget *, gpointer) {
  const std::string name = entry_text("entry_new_output_filename");
  // A blank name closes the dialog and leaves the row as it is.
  if (!name.empty())
    do_rename_selected(name.c_str());
  hide("change_output_name_dialog");
}
SIGNAL_CALLBACK void on_change_output_name_button_cancel_clicked(GtkWidget *, gpointer) {
  hide("change_output_name_dialog");
}
SIGNAL_CALLBACK gboolean on_change_output_name_dialog_key_press_event(GtkWidget *,
                                                                       GdkEventKey *event,
                                                                       gpointer) {
  // FALSE lets GTK go on handling the other keys, so typing in the entry still works. The Return
  // key is consumed after acting as a click on OK, whose handler ignores both of its arguments.
  if (event->keyval != kReturnKey)
    return FALSE;
  on_change_output_name_button_ok_clicked(nullptr, nullptr);
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_change_output_name_dialog_delete_event(GtkWidget *, GdkEvent *,
                                                                    gpointer) {
  // Returning TRUE stops GTK's default response to the window's close button, which would destroy
  // the dialog. It is hidden instead and can be shown again.
  hide("change_output_name_dialog");
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_change_output_name_dialog_destroy_event(GtkWidget *, GdkEvent *,
                                                                     gpointer) {
  hide("change_output_name_dialog");
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_change_output_name_dialog_destroy(GtkWidget *, gpointer) {
  hide("change_output_name_dialog");
  return TRUE;
}

// ---- output folder -------------------------------------------------------------------------

SIGNAL_CALLBACK void on_change_output_directory_button_clicked(GtkWidget *, gpointer) {
  prepare_change_output_directory_dialog();
}
SIGNAL_CALLBACK void on_change_output_directory_button_ok_clicked(GtkWidget *, gpointer) {
  const std::string dir = entry_text("entry_new_output_directory");
  if (!dir.empty())
    do_change_output_directory(dir.c_str());
  hide("change_output_directory_dialog");
  // Asks for the file list to be redrawn after the names have changed.
  gtk_widget_queue_draw(get_widget_checked("files_list"));
}
SIGNAL_CALLBACK void on_change_output_directory_button_cancel_clicked(GtkWidget *, gpointer) {
  hide("change_output_directory_dialog");
}
SIGNAL_CALLBACK gboolean on_change_output_directory_dialog_key_press_event(GtkWidget *,
                                                                            GdkEventKey *event,
                                                                            gpointer) {
  if (event->keyval != kReturnKey)
    return FALSE;
  on_change_output_directory_button_ok_clicked(nullptr, nullptr);
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_change_output_directory_dialog_delete_event(GtkWidget *, GdkEvent *,
                                                                         gpointer) {
  hide("change_output_directory_dialog");
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_change_output_directory_dialog_destroy_event(GtkWidget *, GdkEvent *,
                                                                          gpointer) {
  hide("change_output_directory_dialog");
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_change_output_directory_dialog_destroy(GtkWidget *, gpointer) {
  hide("change_output_directory_dialog");
  return TRUE;
}

SIGNAL_CALLBACK void browse_cancel_clicked(GtkWidget *, gpointer) {
  if (g_folder_chooser)
    gtk_widget_hide(g_folder_chooser);
}

SIGNAL_CALLBACK void browse_ok_clicked(GtkWidget *, gpointer) {
  if (!g_folder_chooser)
    return;
  // The chooser returns null when it has no selection, and the entry then keeps its text. A
  // returned name belongs to the caller and is freed here.
  if (gchar *dir = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(g_folder_chooser))) {
    put_string_to_entry("entry_new_output_directory", dir);
    g_free(dir);
  }
  gtk_widget_hide(g_folder_chooser);
}

SIGNAL_CALLBACK void on_browse_output_directory_button_clicked(GtkWidget *, gpointer) {
  // Built once, on the first click. Later clicks skip this block, so the buttons' handlers are
  // connected a single time per chooser.
  if (!g_folder_chooser) {
    GtkWidget *parent = get_widget_checked("change_output_directory_dialog");
    g_folder_chooser = gtk_file_chooser_dialog_new(
        "Change Output Directory", GTK_WINDOW(parent), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        nullptr, nullptr);
    // The buttons are added after construction because their widgets are needed to connect the
    // "clicked" handlers.
    GtkWidget *cancel =
        gtk_dialog_add_button(GTK_DIALOG(g_folder_chooser), GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL);
    GtkWidget *ok = gtk_dialog_add_button(GTK_DIALOG(g_folder_chooser), GTK_STOCK_OK,
                                          GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(g_folder_chooser), GTK_RESPONSE_OK);
    gtk_window_set_modal(GTK_WINDOW(g_folder_chooser), TRUE);
    // The chooser can go away together with its parent. The "destroy" handler below then clears
    // the global pointer, so the next click builds a new chooser instead of using a dead one.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(g_folder_chooser), TRUE);
    g_signal_connect(cancel, "clicked", G_CALLBACK(browse_cancel_clicked), nullptr);
    g_signal_connect(ok, "clicked", G_CALLBACK(browse_ok_clicked), nullptr);
    g_signal_connect(g_folder_chooser, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete),
                     nullptr);
    g_signal_connect(g_folder_chooser, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer) {
                       g_folder_chooser = nullptr;
                     }),
                     nullptr);
  }
  // The chooser opens in the folder typed so far; with a blank entry it stays where it was.
  const std::string dir = entry_text("entry_new_output_directory");
  if (!dir.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(g_folder_chooser), dir.c_str());
  gtk_widget_show(g_folder_chooser);
}

// The older folder dialog of the interface description.
SIGNAL_CALLBACK void on_output_directory_selection_ok_button_clicked(GtkWidget *, gpointer) {
  GtkWidget *fs = get_widget_checked("output_directory_selection");
  const gchar *name = gtk_file_selection_get_filename(GTK_FILE_SELECTION(fs));
  if (name && *name) {
    // A chosen file stands for the folder that holds it, while a chosen folder is taken as it is.
    // The name belongs to the widget and is not freed.
    const std::string folder =
        g_file_test(name, G_FILE_TEST_IS_DIR) ? std::string(name) : path_folder_part(name);
    put_string_to_entry("entry_new_output_directory", folder.c_str());
  }
  hide_output_directory_selection_dialog();
}
void hide_output_directory_selection_dialog(void) {
  hide("output_directory_selection");
}
SIGNAL_CALLBACK void on_output_directory_selection_cancel_button_clicked(GtkWidget *, gpointer) {
  hide_output_directory_selection_dialog();
}
SIGNAL_CALLBACK gboolean on_output_directory_selection_delete_event(GtkWidget *, GdkEvent *,
                                                                     gpointer) {
  hide_output_directory_selection_dialog();
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_output_directory_selection_destroy_event(GtkWidget *, GdkEvent *,
                                                                      gpointer) {
  hide_output_directory_selection_dialog();
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_output_directory_selection_destroy(GtkWidget *, gpointer) {
  hide_output_directory_selection_dialog();
  return TRUE;
}

// ---- naming scheme -------------------------------------------------------------------------

SIGNAL_CALLBACK void on_button_change_output_naming_scheme_clicked(GtkWidget *, gpointer) {
  put_string_to_entry("dialog_cons_prefix_entry", current_naming_scheme->prefix);
  put_string_to_entry("dialog_cons_suffix_entry", current_naming_scheme->suffix);
  // "%I" is the pattern of a scheme without an advanced part. It is shown as a blank entry with
  // that part closed; a different pattern opens it.
  const bool plain = std::strcmp(current_naming_scheme->scheme, "%I") == 0;
  put_string_to_entry("dialog_cons_scheme_entry", plain ? "" : current_naming_scheme->scheme);
  gtk_widget_show(get_widget_checked("dialog_cons"));
  // Runs after the dialog is shown, because it also brings the dialog's window to the front.
  set_vbox_advanced_visibility(!plain);
}

SIGNAL_CALLBACK void on_dialog_cons_button_advanced_clicked(GtkWidget *, gpointer) {
  const char *label =
      gtk_button_get_label(GTK_BUTTON(get_widget_checked("dialog_cons_button_advanced")));
  set_vbox_advanced_visibility(label && std::strcmp(label, "Advanced >>") == 0);
}

// Applies the new scheme to rows that still carry the default name of the old one. If the prefix
// changes from "a_" to "b_", a row with its old default name gets the new default, while a row
// renamed by hand does not match and keeps its name.
SIGNAL_CALLBACK void on_dialog_cons_button_ok_clicked(GtkWidget *, gpointer) {
  NamingScheme *old_scheme = naming_scheme_copy(current_naming_scheme);
  const bool advanced = GTK_WIDGET_VISIBLE(get_widget_checked("dialog_cons_vbox_advanced"));
  // With the advanced part closed the pattern is "%I", whatever text its entry still holds.
  const std::string pattern = advanced ? entry_text("dialog_cons_scheme_entry") : "%I";
  NamingScheme *new_scheme =
      naming_scheme_new(entry_text("dialog_cons_prefix_entry").c_str(),
                        entry_text("dialog_cons_suffix_entry").c_str(), pattern.c_str());
  hide("dialog_cons");
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    const std::string input = row_text(model, &iter, COL_INPUT_FILE);
    const std::string uavsar = row_text(model, &iter, COL_UAVSAR_TYPE);
    char *old_name =
        determine_default_output_file_name_schemed(input.c_str(), old_scheme, uavsar.c_str());
    // Both default names are built from the same input and UAVSAR type, so the scheme is the one
    // thing that differs between them.
    if (row_text(model, &iter, COL_OUTPUT_FILE) == old_name) {
      char *new_name =
          determine_default_output_file_name_schemed(input.c_str(), new_scheme, uavsar.c_str());
      set_output_name(&iter, new_name);
      g_free(new_name);
    }
    g_free(old_name);
  }
  // The global scheme is released after the loop and then takes over new_scheme, which must
  // therefore not be deleted here. old_scheme is a separate copy and needs its own delete.
  naming_scheme_delete(current_naming_scheme);
  current_naming_scheme = new_scheme;
  naming_scheme_delete(old_scheme);
  gtk_widget_queue_draw(get_widget_checked("files_list"));
}

SIGNAL_CALLBACK void on_dialog_cons_button_cancel_clicked(GtkWidget *, gpointer) {
  hide("dialog_cons");
}
SIGNAL_CALLBACK gboolean on_dialog_cons_key_press_event(GtkWidget *, GdkEventKey *event,
                                                         gpointer) {
  if (event->keyval != kReturnKey)
    return FALSE;
  on_dialog_cons_button_ok_clicked(nullptr, nullptr);
  return TRUE;
}
// As in the other dialogs, closing the window discards the edits: the scheme entries are filled
// again from current_naming_scheme at the next opening.
SIGNAL_CALLBACK gboolean on_dialog_cons_delete_event(GtkWidget *, GdkEvent *, gpointer) {
  hide("dialog_cons");
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_dialog_cons_destroy_event(GtkWidget *, GdkEvent *, gpointer) {
  hide("dialog_cons");
  return TRUE;
}
SIGNAL_CALLBACK gboolean on_dialog_cons_destroy(GtkWidget *, gpointer) {
  hide("dialog_cons");
  return TRUE;
}
