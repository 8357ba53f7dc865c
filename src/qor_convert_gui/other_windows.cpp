// The toolbar pictures.
#include "qor_convert_gui.h"

#include "caplib.h"
#include "qor.h"

#include <string>

namespace {

// Puts a picture on every toolbar and expander image widget named in a fixed table. For each row,
// the set-up function looks for the picture file in the share directory and falls back to a GTK
// stock icon when it isn't there. It fetches the widgets by name, so they must exist before it
// runs.
struct ToolbarImage {
  const char *widget;
  const char *file;
  const char *stock; // shown when the share directory has no picture
};

// One row per widget, not per picture: trash_can.png, for instance, serves both the input and the
// completed remove button. A new image needs just a new row here.
const ToolbarImage kToolbarImages[] = {
    {"input_files_remove_button_image", "trash_can.png", GTK_STOCK_DELETE},
    {"input_files_process_button_image", "process_files.png", GTK_STOCK_EXECUTE},
    {"input_files_rename_button_image", "rename_icon.png", GTK_STOCK_EDIT},
    {"input_files_view_log_button_image", "view_log.png", GTK_STOCK_FILE},
    {"ceos_metadata_toolbar_image", "ceos_metadata.png", GTK_STOCK_INFO},
    {"input_files_view_input_button_image", "qor_view_button.png", GTK_STOCK_ZOOM_IN},
    {"google_earth_toolbar_image", "google_earth_button.gif", GTK_STOCK_NETWORK},
    {"completed_files_remove_button_image", "trash_can.png", GTK_STOCK_DELETE},
    {"completed_files_reprocess_button_image", "up_arrow.png", GTK_STOCK_GO_UP},
    {"completed_files_view_log_button_image", "view_log.png", GTK_STOCK_FILE},
    {"qor_metadata_toolbar_image", "qor_metadata.png", GTK_STOCK_INFO},
    {"completed_files_view_output_button_image", "qor_view_button.png", GTK_STOCK_ZOOM_IN},
    {"completed_files_google_earth_toolbar_image", "google_earth_button.gif", GTK_STOCK_NETWORK},
    {"settings_button_expanded_image", "minus.gif", GTK_STOCK_REMOVE},
    {"settings_button_collapsed_image", "plus.gif", GTK_STOCK_ADD},
    {"files_button_expanded_image", "minus.gif", GTK_STOCK_REMOVE},
    {"files_button_collapsed_image", "plus.gif", GTK_STOCK_ADD},
    {"completed_files_button_expanded_image", "minus.gif", GTK_STOCK_REMOVE},
    {"completed_files_button_collapsed_image", "plus.gif", GTK_STOCK_ADD},
};

} // namespace

void set_toolbar_images(void) {
  for (const ToolbarImage &t : kToolbarImages) {
    GtkWidget *image = get_widget_checked(t.widget);
    // The path is an allocated string that this loop releases on both branches. A null result
    // takes the stock branch, and g_free accepts null.
    char *file = img_loc(t.file);
    if (file && fileExists(file))
      gtk_image_set_from_file(GTK_IMAGE(image), file);
    else
      gtk_image_set_from_stock(GTK_IMAGE(image), t.stock, GTK_ICON_SIZE_SMALL_TOOLBAR);
    g_free(file);
  }
}
