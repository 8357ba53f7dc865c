// The message box of the GTK programs: shown at once, not waited for.
#include "qor_gui_widgets.h"

#include <string>

void message_box(const char *message) {
  GtkWidget *dialog = gtk_dialog_new_with_buttons(
      "Message", nullptr, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_STOCK_OK, GTK_RESPONSE_NONE, nullptr);
  const std::string text = std::string("\n  ") + (message ? message : "") + "   \n";
  GtkWidget *label = gtk_label_new(text.c_str());
  g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
  gtk_container_add(GTK_CONTAINER(GTK_DIALOG(dialog)->vbox), label);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}
