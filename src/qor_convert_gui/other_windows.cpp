// What the start-up asks of the windows that are not built yet: the
// toolbar pictures, the naming scheme in force, the plug-in menu, the
// browse-format choice and the stop request. Each does only what the
// start-up and the option panes need.
#include "qor_convert_gui.h"

#include "caplib.h"
#include "cla.h"
#include "qor.h"

#include <cstdio>
#include <string>

namespace {

struct ToolbarImage {
  const char *widget;
  const char *file;
  const char *stock; // shown when the share directory has no picture
};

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
    char *file = find_in_share(t.file);
    if (file && fileExists(file))
      gtk_image_set_from_file(GTK_IMAGE(image), file);
    else
      gtk_image_set_from_stock(GTK_IMAGE(image), t.stock, GTK_ICON_SIZE_SMALL_TOOLBAR);
    g_free(file);
  }
}

void setup_dnd(void) {}
void setup_popup_menu(void) {}

void init_browse_format_combobox(void) { set_combo_box_item_checked("browse_format_combobox", 0); }

// ---- naming scheme ---------------------------------------------------------------------------

NamingScheme *naming_scheme_default(void) {
  auto *ns = static_cast<NamingScheme *>(g_malloc0(sizeof(NamingScheme)));
  ns->prefix = g_strdup("");
  ns->suffix = g_strdup("");
  ns->scheme = g_strdup("%I");
  return ns;
}

void naming_scheme_delete(NamingScheme *ns) {
  if (!ns)
    return;
  g_free(ns->prefix);
  g_free(ns->suffix);
  g_free(ns->scheme);
  g_free(ns);
}

// ---- external tools ------------------------------------------------------------------------

void load_external_commands(void) {
  GtkWidget *option_menu = get_widget_checked("external_optionmenu");
  GtkWidget *menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("None"));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_option_menu_set_menu(GTK_OPTION_MENU(option_menu), menu);
  gtk_option_menu_set_history(GTK_OPTION_MENU(option_menu), 0);
  gtk_widget_show_all(menu);
}

void external_settings_changed(void) {
  const int on = get_checked("external_checkbutton");
  enable_widget("external_tab_label", on);
  enable_widget("vbox_external", on);
}

const char *get_external_command_line(void) { return ""; }

SIGNAL_CALLBACK void on_external_optionmenu_changed(GtkWidget *, gpointer) {
  external_settings_changed();
  update_summary();
}

// ---- stop request ------------------------------------------------------------------------

void set_stop(void) {
  if (!processing)
    return;
  keep_going = 0;
  const std::string stop = std::string(get_qor_tmp_dir()) + "/stop.txt";
  if (FILE *fp = std::fopen(stop.c_str(), "w")) {
    std::fputs("Temporary file.\n\nFlags any qor tools currently running in this directory to "
               "halt processing immediately.\n\nThis file should be deleted once processing "
               "has stopped.\n",
               fp);
    std::fclose(fp);
  }
}
