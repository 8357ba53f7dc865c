#ifndef QOR_ROW_ACTIONS_GUI_H
#define QOR_ROW_ACTIONS_GUI_H

// What the context menus and toolbars of the two file lists do to their
// rows: shared by the menu, viewer, metadata and overlay files.

#include "qor_convert_gui.h"
#include "row_actions.h"

#include <string>
#include <vector>

// A cell's text ("" for none).
std::string cell_text(GtkTreeModel *model, GtkTreeIter *iter, int column);

// The first selected row of a view, or its only row (then selected) when
// nothing is selected; FALSE when there is no such row.
gboolean get_iter_to_first_selected_row(GtkWidget *view, GtkListStore *store, GtkTreeIter *iter);
void show_please_select_message(void);
SIGNAL_CALLBACK void on_rename_button_clicked(GtkWidget *, gpointer);

void enable_menu_items(GtkWidget *menu, gboolean ceos_metadata, gboolean view_input);
void enable_toolbar_buttons(gboolean enable_view_output, gboolean enable_display_ceos,
                            gboolean enable_display_qor);
void disable_toolbar_buttons_for_multiple_selected(void);

// ---- viewers ----------------------------------------------------------------------
void show_image_with_qor_view(const char *file);
void show_image_with_qor_view_arg(const char *file, const char *args);
void show_ceos_meta_data(const char *input_file);
void show_not_available_message(void);
void handle_view_input(void);
void handle_view_output(void);
void handle_view_intermediate(int column, const char *args);
// The workers of the image-viewer and the metadata-viewer pools: a request
// of {viewer, extra words, file}, respectively {viewer, metadata file}, runs
// that viewer on it and waits for it to end.
void qor_view_thread(const std::vector<std::string> &request);
void meta_viewer_thread(const std::vector<std::string> &request);

// ---- metadata dialog --------------------------------------------------------------
void show_qor_meta_data(const char *meta_file);
char *build_qor_metadata_filename(const char *name); // g_free

// ---- overlays ---------------------------------------------------------------------
void handle_google_earth_imp(const char *view_name, GtkListStore *store);

#endif // QOR_ROW_ACTIONS_GUI_H
