// The context menus of the input and completed lists, the toolbar buttons
// above them, and the row actions that need no outside program: remove,
// process, queue for reprocessing, rename and the log.
#include "row_actions_gui.h"

#include "caplib.h"
#include "qor.h"

#include <vector>

namespace {

// Builds the right-click menus of the two lists and carries out the row actions behind them. A
// right click settles the selection, sets which items are sensitive and opens the menu; menu items
// and toolbar buttons then end in the same handlers, which read the selection afresh. Actions on
// several rows work with row references, because rows may move or vanish during the loop. Menu
// items are identified by position, so the label tables, the item tables and the sensitivity lists
// must keep the same order. setup_popup_menu has to run before a menu can open.
struct MenuItem {
  const char *handler;
  void (*activate)(GtkWidget *, gpointer);
};

// Created once in setup_popup_menu. The third is a submenu of the second and is kept here so that
// the click handler can reach its items.
GtkWidget *g_files_menu = nullptr;
GtkWidget *g_completed_menu = nullptr;
GtkWidget *g_intermediates_menu = nullptr;

// Frees both the paths and the list that holds them, as returned by
// gtk_tree_selection_get_selected_rows. An empty list is fine.
void free_paths(GList *paths) {
  for (GList *p = paths; p; p = p->next)
    gtk_tree_path_free(static_cast<GtkTreePath *>(p->data));
  g_list_free(paths);
}

GtkWidget *add_item(GtkWidget *menu, const char *label, const char *id, GCallback activate) {
  GtkWidget *item = gtk_menu_item_new_with_label(label);
  // The handler's name identifies the item to accessibility tools.
  atk_object_set_description(gtk_widget_get_accessible(item), id);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  // A null handler leaves the item without an action, as for one that opens a submenu. The
  // connection is swapped with null data, so handlers get null as their first argument and must
  // not use it.
  if (activate)
    g_signal_connect_swapped(item, "activate", activate, nullptr);
  gtk_widget_show(item);
  return item;
}

// The items come in the order they were appended, which is what lets callers address them by
// index. The widgets stay owned by the menu.
std::vector<GtkWidget *> menu_items(GtkWidget *menu) {
  std::vector<GtkWidget *> items;
  GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *c = children; c; c = c->next)
    items.push_back(GTK_WIDGET(c->data));
  g_list_free(children);
  return items;
}

void set_menu_sensitivity(GtkWidget *menu, const MenuSensitivity &s) {
  const std::vector<GtkWidget *> items = menu_items(menu);
  // Matched by position and limited to the shorter of the two lists; an item without a flag keeps
  // its present state.
  for (std::size_t i = 0; i < items.size() && i < s.size(); ++i)
    gtk_widget_set_sensitive(items[i], s[i]);
}

int selected_count(GtkWidget *view) {
  return gtk_tree_selection_count_selected_rows(
      gtk_tree_view_get_selection(GTK_TREE_VIEW(view)));
}

// The row under the pointer becomes the selection when fewer than two rows
// are selected; FALSE when the pointer is over no row.
gboolean select_row_at_pointer(GtkWidget *view, GdkEventButton *event, GtkTreeIter *iter,
                               int *selected) {
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  *selected = selected_count(view);
  // With several rows selected the selection stands, wherever the pointer is, and iter is not
  // filled in, so callers must look at the count before using it.
  if (*selected >= 2)
    return TRUE;
  GtkTreePath *path = nullptr;
  if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(view), static_cast<gint>(event->x),
                                     static_cast<gint>(event->y), &path, nullptr, nullptr,
                                     nullptr))
    return FALSE;
  // In a list that allows several selected rows, selecting a path adds to the selection, so the
  // old row has to be dropped first.
  gtk_tree_selection_unselect_all(sel);
  gtk_tree_selection_select_path(sel, path);
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  const gboolean found = gtk_tree_model_get_iter(model, iter, path);
  gtk_tree_path_free(path);
  *selected = 1;
  return found;
}

bool pops_up(GdkEvent *event) {
  // Double and triple clicks arrive as other event types, so only a plain press of the right
  // button passes.
  return event && event->type == GDK_BUTTON_PRESS && event->button.button == 3;
}

void popup(GtkWidget *menu, GdkEventButton *event) {
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event->button, event->time);
}

// The selected rows as references, which stay valid while rows go.
GList *selected_references(GtkWidget *view) {
  GtkTreeModel *model = nullptr;
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  GList *rows = gtk_tree_selection_get_selected_rows(sel, &model);
  GList *refs = nullptr;
  // Paths are mere positions: after row 2 is removed, the row at path 5 is at path 4. A reference
  // follows its row instead. The paths can be freed once the references exist.
  for (GList *r = rows; r; r = r->next)
    refs = g_list_append(refs,
                         gtk_tree_row_reference_new(model, static_cast<GtkTreePath *>(r->data)));
  free_paths(rows);
  return refs;
}

// The selected rows, or the only row of the list (then selected).
GList *selected_or_only_references(GtkWidget *view, GtkListStore *store) {
  GList *refs = selected_references(view);
  GtkTreeIter iter;
  // Called for its side effect: with nothing selected and a single row in the list, it selects
  // that row, and the second call then picks it up. The iterator itself isn't used.
  if (!refs && get_iter_to_first_selected_row(view, store, &iter))
    refs = selected_references(view);
  return refs;
}

// The row a reference points at, when it is still there.
bool reference_row(GtkTreeRowReference *ref, GtkTreeIter *iter) {
  GtkTreePath *path = gtk_tree_row_reference_get_path(ref);
  // A reference whose row has been removed yields no path; callers skip such rows.
  if (!path)
    return false;
  const bool found =
      gtk_tree_model_get_iter(gtk_tree_row_reference_get_model(ref), iter, path) != FALSE;
  gtk_tree_path_free(path);
  return found;
}

void handle_remove_imp(const char *view_name, GtkListStore *store) {
  GtkWidget *view = get_widget_checked(view_name);
  // Unlike processing, removal doesn't fall back on the only row of the list: with nothing
  // selected it asks for a selection.
  GList *refs = selected_references(view);
  if (!refs) {
    show_please_select_message();
    return;
  }
  const bool completed = store == completed_list_store;
  for (GList *r = refs; r; r = r->next) {
    GtkTreeIter iter;
    if (!reference_row(static_cast<GtkTreeRowReference *>(r->data), &iter))
      continue;
    if (completed) {
      const std::string tmp_dir = cell_text(GTK_TREE_MODEL(store), &iter, COMP_COL_TMP_DIR);
      // The row's temporary directory goes with it only if this radio button is set and the row
      // names a directory. The name is read before the row is removed, because its cells are gone
      // afterwards.
      if (get_checked("rb_keep_temp") && !tmp_dir.empty()) {
        LibraryLock lock;
        qorPrintStatus("Removing: %s\n", tmp_dir.c_str());
        remove_dir(tmp_dir.c_str());
      }
    }
    // Removing the row shifts those below it, but the remaining references are adjusted by GTK.
    gtk_list_store_remove(store, &iter);
  }
  free_references(refs);
  // The refreshes come once, after the last removal, rather than for each row.
  refresh_file_names();
  input_data_formats_changed();
}

void handle_process(void) {
  // A request made during a run is dropped without a message.
  if (processing)
    return;
  GtkWidget *view = get_widget_checked("files_list");
  GList *refs = selected_or_only_references(view, list_store);
  if (!refs) {
    show_please_select_message();
    return;
  }
  for (GList *r = refs; r; r = r->next) {
    GtkTreeIter iter;
    if (!reference_row(static_cast<GtkTreeRowReference *>(r->data), &iter))
      continue;
    GtkTreeModel *model = GTK_TREE_MODEL(list_store);
    const std::string output = cell_text(model, &iter, COL_OUTPUT_FILE);
    // Only a row that isn't "Done" and whose output file already exists calls for a question; the
    // others are passed over.
    if (cell_text(model, &iter, COL_STATUS) == "Done" || output.empty() ||
        !g_file_test(output.c_str(), G_FILE_TEST_EXISTS))
      continue;
    GtkWidget *dialog = get_widget_checked("dialog_confirm_overwrite");
    // gtk_dialog_run keeps the main loop going, so the list may change while the question is open;
    // the references allow for that. The dialog is hidden, not destroyed, so that it can be used
    // again.
    const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_hide(dialog);
    if (answer != GTK_RESPONSE_OK) {
      // Any answer but OK abandons the whole batch, including rows that had no conflict, and the
      // references are released here as nothing will be processed.
      free_references(refs);
      return;
    }
    // One question covers the batch: after an OK the remaining rows aren't checked. With three
    // existing outputs selected, the user is asked once.
    break;
  }
  process_items_from_list(refs, FALSE);
}

void handle_reprocess(void) {
  GtkWidget *view = get_widget_checked("completed_files_list");
  GList *refs = selected_or_only_references(view, completed_list_store);
  if (!refs) {
    show_please_select_message();
    return;
  }
  for (GList *r = refs; r; r = r->next) {
    GtkTreeIter iter;
    // Each reference is turned into an iterator just before its row is moved, so changes made by
    // earlier moves do no harm.
    if (reference_row(static_cast<GtkTreeRowReference *>(r->data), &iter))
      move_from_completed_files_list(&iter);
  }
  free_references(refs);
  input_data_formats_changed();
  refresh_file_names();
}

void handle_view_log(const char *view_name, GtkListStore *store, int log_column,
                     int input_column) {
  GtkTreeIter iter;
  // Works on one row: the first selected one, or the only row of the list. The input file's name
  // is passed along with the log.
  if (!get_iter_to_first_selected_row(get_widget_checked(view_name), store, &iter)) {
    show_please_select_message();
    return;
  }
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  show_log(cell_text(model, &iter, log_column).c_str(),
           cell_text(model, &iter, input_column).c_str());
}

void handle_ceos_metadata(void) {
  GtkTreeIter iter;
  if (!get_iter_to_first_selected_row(get_widget_checked("files_list"), list_store, &iter)) {
    show_please_select_message();
    return;
  }
  show_ceos_meta_data(cell_text(GTK_TREE_MODEL(list_store), &iter, COL_INPUT_FILE).c_str());
}

void handle_qor_metadata(void) {
  GtkTreeIter iter;
  if (!get_iter_to_first_selected_row(get_widget_checked("completed_files_list"),
                                      completed_list_store, &iter)) {
    show_please_select_message();
    return;
  }
  show_qor_meta_data(
      cell_text(GTK_TREE_MODEL(completed_list_store), &iter, COMP_COL_METADATA_FILE).c_str());
}

// Holds pointers to the column variables, so their values are read at the time of use. The order
// must match kIntermediateMenu, the submenu's items and the numbers passed by the view_ callbacks.
int *const kIntermediateColumns[kIntermediateItems] = {
    &COMP_COL_LAYOVER_SHADOW_MASK_FILE, &COMP_COL_CLIPPED_DEM_FILE, &COMP_COL_SIMULATED_SAR_FILE,
    &COMP_COL_FARADAY_FILE,             &COMP_COL_HIST_FILE,        &COMP_COL_CLASS_MAP_FILE,
    &COMP_COL_INCID_ANGLES_FILE};

void view_intermediate_item(int item) {
  // The same index picks the column with the file and the viewer arguments, and must lie below
  // kIntermediateItems.
  handle_view_intermediate(*kIntermediateColumns[item], kIntermediateMenu[item].viewer_args);
}

} // namespace

// ---- shared helpers -----------------------------------------------------------------------

std::string cell_text(GtkTreeModel *model, GtkTreeIter *iter, int column) {
  // The column must hold strings. The model returns a copy, which is freed here, and an unset cell
  // becomes an empty string.
  gchar *text = nullptr;
  gtk_tree_model_get(model, iter, column, &text, -1);
  std::string s = text ? text : "";
  g_free(text);
  return s;
}

gboolean get_iter_to_first_selected_row(GtkWidget *view, GtkListStore *store, GtkTreeIter *iter) {
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  GList *rows = gtk_tree_selection_get_selected_rows(sel, &model);
  gboolean found = FALSE;
  // With several rows selected the topmost is used. With none selected, a list of exactly one row
  // has that row selected as a side effect; in a list of two, nothing is found and iter shouldn't
  // be used.
  if (rows) {
    found = gtk_tree_model_get_iter(model, iter, static_cast<GtkTreePath *>(rows->data));
  } else if (gtk_tree_model_iter_n_children(model, nullptr) == 1 &&
             gtk_tree_model_get_iter_first(model, iter)) {
    gtk_tree_selection_select_iter(sel, iter);
    found = TRUE;
  }
  free_paths(rows);
  return found;
}

void show_please_select_message(void) { message_box("Please select a file first!\n"); }

void enable_menu_items(GtkWidget *menu, gboolean ceos_metadata, gboolean view_input) {
  set_menu_sensitivity(menu, row_menu_items(ceos_metadata, view_input, use_thumbnails));
}

void enable_toolbar_buttons(gboolean enable_view_output, gboolean enable_display_ceos,
                            gboolean enable_display_qor) {
  // These apply to any single row, so they are switched on without a condition, which also undoes
  // disable_toolbar_buttons_for_multiple_selected. The other three depend on the row's files.
  for (const char *w : {"rename_button", "view_log_button", "view_log_button2",
                        "google_earth_button", "completed_files_google_earth_button"})
    enable_widget(w, TRUE);
  enable_widget("view_output_button", enable_view_output);
  enable_widget("display_ceos_button", enable_display_ceos);
  enable_widget("display_qor_button", enable_display_qor);
}

void disable_toolbar_buttons_for_multiple_selected(void) {
  // The two Google Earth buttons are left as they are, since they aren't among the actions limited
  // to one row.
  for (const char *w : {"rename_button", "view_log_button", "view_log_button2",
                        "display_ceos_button", "display_qor_button", "view_output_button"})
    enable_widget(w, FALSE);
}

// ---- the menus --------------------------------------------------------------------------

SIGNAL_CALLBACK gboolean files_popup_handler(GtkWidget *menu, GdkEvent *event) {
  // The connection is swapped, so the menu comes first and the event second. Returning FALSE
  // passes other clicks on to the list.
  if (!pops_up(event))
    return FALSE;
  GtkWidget *view = get_widget_checked("files_list");
  GtkTreeIter iter;
  int selected = 0;
  if (!select_row_at_pointer(view, &event->button, &iter, &selected))
    return FALSE;
  if (selected >= 2) {
    // The iterator isn't set in this case, so the flags are worked out from the count alone.
    set_menu_sensitivity(menu, input_menu_items(selected, false, false, use_thumbnails));
  } else {
    GtkTreeModel *model = GTK_TREE_MODEL(list_store);
    // A row in progress gets no menu, though by now the click has already selected it.
    if (row_is_being_processed(cell_text(model, &iter, COL_STATUS)))
      return FALSE;
    const std::string input = cell_text(model, &iter, COL_INPUT_FILE);
    char *ceos = nullptr;
    {
      // The inner block limits the lock to the library call; the file check and the menu work run
      // without it.
      LibraryLock lock;
      ceos = meta_file_name(input.c_str());
    }
    // The name may be null or empty, and both count as no metadata. It is freed only after this
    // test.
    const bool ceos_exists = ceos && *ceos && fileExists(ceos);
    g_free(ceos);
    enable_menu_items(menu, ceos_exists, cell_text(model, &iter, COL_METADATA_FILE).empty());
  }
  popup(menu, &event->button);
  // TRUE stops the tree view's own handling of the press, which could otherwise reduce a selection
  // of several rows to the one clicked.
  return TRUE;
}

SIGNAL_CALLBACK gboolean completed_files_popup_handler(GtkWidget *menu, GdkEvent *event) {
  if (!pops_up(event))
    return FALSE;
  GtkWidget *view = get_widget_checked("completed_files_list");
  GtkTreeIter iter;
  int selected = 0;
  if (!select_row_at_pointer(view, &event->button, &iter, &selected))
    return FALSE;
  if (selected >= 2) {
    set_menu_sensitivity(menu, completed_menu_items(selected, use_thumbnails));
  } else {
    // The submenu is brought up to date for a single row, just before the menu opens. An item is
    // sensitive only if the row names that file and the file exists now.
    const std::vector<GtkWidget *> items = menu_items(g_intermediates_menu);
    for (int i = 0; i < kIntermediateItems && i < static_cast<int>(items.size()); ++i) {
      const std::string file =
          cell_text(GTK_TREE_MODEL(completed_list_store), &iter, *kIntermediateColumns[i]);
      gtk_widget_set_sensitive(items[i], !file.empty() && fileExists(file.c_str()));
    }
    // No file decides these two flags for a completed row; the checks on files concern the
    // submenu.
    enable_menu_items(menu, TRUE, TRUE);
  }
  popup(menu, &event->button);
  return TRUE;
}

// The keyboard's menu request carries no pointer event: only a right click
// opens these menus.
SIGNAL_CALLBACK gboolean files_popup_key_handler(GtkWidget *, gpointer) { return FALSE; }

// This and the callbacks below ignore their arguments, which is why the toolbar handlers can call
// them with nulls.
SIGNAL_CALLBACK void popup_menu_remove(GtkWidget *, gpointer) {
  handle_remove_imp("files_list", list_store);
}
SIGNAL_CALLBACK void popup_menu_process(GtkWidget *, gpointer) { handle_process(); }
SIGNAL_CALLBACK void popup_menu_rename(GtkWidget *, gpointer) {
  on_rename_button_clicked(nullptr, nullptr);
}
SIGNAL_CALLBACK void popup_menu_view_log(GtkWidget *, gpointer) {
  handle_view_log("files_list", list_store, COL_LOG, COL_INPUT_FILE);
}
SIGNAL_CALLBACK void popup_menu_ceos_metadata(GtkWidget *, gpointer) { handle_ceos_metadata(); }
SIGNAL_CALLBACK void popup_menu_view_input(GtkWidget *, gpointer) { handle_view_input(); }
SIGNAL_CALLBACK void popup_menu_google_earth(GtkWidget *, gpointer) {
  handle_google_earth_imp("files_list", list_store);
}
SIGNAL_CALLBACK void popup_menu_remove_completed(GtkWidget *, gpointer) {
  handle_remove_imp("completed_files_list", completed_list_store);
}
SIGNAL_CALLBACK void popup_menu_reprocess(GtkWidget *, gpointer) { handle_reprocess(); }
// Shares its code with the input list's log item and differs in the view, the store and the column
// numbers, which belong to the completed store.
SIGNAL_CALLBACK void popup_menu_view_log2(GtkWidget *, gpointer) {
  handle_view_log("completed_files_list", completed_list_store, COMP_COL_LOG,
                  COMP_COL_INPUT_FILE);
}
SIGNAL_CALLBACK void popup_menu_qor_metadata(GtkWidget *, gpointer) { handle_qor_metadata(); }
SIGNAL_CALLBACK void popup_menu_view_output(GtkWidget *, gpointer) { handle_view_output(); }
SIGNAL_CALLBACK void popup_menu_completed_files_google_earth(GtkWidget *, gpointer) {
  handle_google_earth_imp("completed_files_list", completed_list_store);
}
// The number is the item's place in kIntermediateColumns: 0 for the first entry, up to 6 for the
// last. Reordering that table means renumbering these callbacks.
SIGNAL_CALLBACK void view_layover_mask(GtkWidget *, gpointer) { view_intermediate_item(0); }
SIGNAL_CALLBACK void view_clipped_dem(GtkWidget *, gpointer) { view_intermediate_item(1); }
SIGNAL_CALLBACK void view_simsar(GtkWidget *, gpointer) { view_intermediate_item(2); }
SIGNAL_CALLBACK void view_faraday(GtkWidget *, gpointer) { view_intermediate_item(3); }
SIGNAL_CALLBACK void view_hist(GtkWidget *, gpointer) { view_intermediate_item(4); }
SIGNAL_CALLBACK void view_class_map(GtkWidget *, gpointer) { view_intermediate_item(5); }
SIGNAL_CALLBACK void view_incid_angles(GtkWidget *, gpointer) { view_intermediate_item(6); }

void setup_popup_menu(void) {
  // Entry i is paired with kInputMenuLabels[i] and with flag i of the sensitivity list, so an item
  // has to be added at the same place in each.
  const MenuItem input_items[kRowMenuItems] = {
      {"popup_menu_remove", popup_menu_remove},
      {"popup_menu_process", popup_menu_process},
      {"popup_menu_rename", popup_menu_rename},
      {"popup_menu_view_log", popup_menu_view_log},
      {"popup_menu_ceos_metadata", popup_menu_ceos_metadata},
      {"popup_menu_view_input", popup_menu_view_input},
      {"popup_menu_google_earth", popup_menu_google_earth}};
  // The entry with a null function is the one that opens the submenu.
  const MenuItem completed_items[kRowMenuItems] = {
      {"popup_menu_remove_completed", popup_menu_remove_completed},
      {"popup_menu_reprocess", popup_menu_reprocess},
      {"popup_menu_view_log2", popup_menu_view_log2},
      {"view_intermediates", nullptr},
      {"popup_menu_qor_metadata", popup_menu_qor_metadata},
      {"popup_menu_view_output", popup_menu_view_output},
      {"popup_menu_completed_files_google_earth", popup_menu_completed_files_google_earth}};
  const MenuItem intermediate_items[kIntermediateItems] = {
      {"view_layover_mask", view_layover_mask}, {"view_clipped_dem", view_clipped_dem},
      {"view_simsar", view_simsar},             {"view_faraday", view_faraday},
      {"view_hist", view_hist},                 {"view_class_map", view_class_map},
      {"view_incid_angles", view_incid_angles}};

  g_files_menu = gtk_menu_new();
  atk_object_set_description(gtk_widget_get_accessible(g_files_menu), "files_popup_menu");
  for (int i = 0; i < kRowMenuItems; ++i)
    add_item(g_files_menu, kInputMenuLabels[i], input_items[i].handler,
             G_CALLBACK(input_items[i].activate));

  g_completed_menu = gtk_menu_new();
  atk_object_set_description(gtk_widget_get_accessible(g_completed_menu),
                             "completed_files_popup_menu");
  // Filled before the completed menu is built, because the loop below attaches it as soon as it
  // reaches the item without a function.
  g_intermediates_menu = gtk_menu_new();
  for (int i = 0; i < kIntermediateItems; ++i)
    add_item(g_intermediates_menu, kIntermediateMenu[i].label, intermediate_items[i].handler,
             G_CALLBACK(intermediate_items[i].activate));
  for (int i = 0; i < kRowMenuItems; ++i) {
    GtkWidget *item =
        add_item(g_completed_menu, kCompletedMenuLabels[i], completed_items[i].handler,
                 completed_items[i].activate ? G_CALLBACK(completed_items[i].activate) : nullptr);
    // Attaching the submenu makes the completed menu responsible for showing it, so the click
    // handler needs to open only the outer menu.
    if (!completed_items[i].activate)
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), g_intermediates_menu);
  }

  GtkWidget *files = get_widget_checked("files_list");
  // Swapped, so that the handler receives the menu to open as its first argument; the list widget
  // arrives last and is left unused.
  g_signal_connect_swapped(files, "button_press_event", G_CALLBACK(files_popup_handler),
                           g_files_menu);
  g_signal_connect_swapped(files, "popup_menu", G_CALLBACK(files_popup_key_handler),
                           g_files_menu);
  GtkWidget *completed = get_widget_checked("completed_files_list");
  g_signal_connect_swapped(completed, "button_press_event",
                           G_CALLBACK(completed_files_popup_handler), g_completed_menu);
  g_signal_connect_swapped(completed, "popup_menu", G_CALLBACK(files_popup_key_handler),
                           g_completed_menu);
}

// ---- the toolbars ----------------------------------------------------------------------

SIGNAL_CALLBACK void on_remove_button_clicked(GtkWidget *, gpointer) {
  // Goes through the menu's callback, so the button and the menu item can't drift apart. The same
  // holds for the other buttons that pass two nulls.
  popup_menu_remove(nullptr, nullptr);
}
SIGNAL_CALLBACK void on_remove_completed_button_clicked(GtkWidget *, gpointer) {
  popup_menu_remove_completed(nullptr, nullptr);
}
// Uses the shared handler too, so a click during a run is ignored and the overwrite question is
// asked just as from the menu.
SIGNAL_CALLBACK void on_process_button_clicked(GtkWidget *, gpointer) { handle_process(); }
SIGNAL_CALLBACK void on_reprocess_button_clicked(GtkWidget *, gpointer) { handle_reprocess(); }
SIGNAL_CALLBACK void on_view_log_button_clicked(GtkWidget *, gpointer) {
  popup_menu_view_log(nullptr, nullptr);
}
SIGNAL_CALLBACK void on_view_log_button2_clicked(GtkWidget *, gpointer) {
  popup_menu_view_log2(nullptr, nullptr);
}
SIGNAL_CALLBACK void on_display_ceos_button_clicked(GtkWidget *, gpointer) {
  // Acts on the first selected row, or on the only row in the list; otherwise the user is asked to
  // select a file.
  handle_ceos_metadata();
}
SIGNAL_CALLBACK void on_display_qor_button_clicked(GtkWidget *, gpointer) {
  handle_qor_metadata();
}
SIGNAL_CALLBACK void on_view_input_button_clicked(GtkWidget *, gpointer) { handle_view_input(); }
SIGNAL_CALLBACK void on_view_output_button_clicked(GtkWidget *, gpointer) {
  handle_view_output();
}
SIGNAL_CALLBACK void on_google_earth_button_clicked(GtkWidget *, gpointer) {
  popup_menu_google_earth(nullptr, nullptr);
}
SIGNAL_CALLBACK void on_completed_files_google_earth_button_clicked(GtkWidget *, gpointer) {
  popup_menu_completed_files_google_earth(nullptr, nullptr);
}
