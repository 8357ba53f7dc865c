// Widget access by identifier in the loaded interface description.
#include "qor_gui_widgets.h"

#include "qor.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Turns widget identifiers into GTK calls, so that the programs can read and set their controls by
// name. Each lookup goes through this shared pointer, which must be set from a loaded interface
// description before the first call; while it is null, a lookup fails like one for an unknown
// identifier. The setters for text replace a null value with "", and the getters return either a
// copy for the caller or, for labels, the widget's own text. Numbers pass through the text
// functions of the entries.
GladeXML *glade_xml = nullptr;

GtkWidget *get_widget_checked(const char *widget_name) {
  GtkWidget *w = glade_xml ? glade_xml_get_widget(glade_xml, widget_name) : nullptr;
  if (!w)
    qorPrintError("get_widget_checked() failed: The widget %s was not found.\n", widget_name);
  return w;
}

// GLib represents an empty list as null, so a prefix that matches nothing is reported as an error
// just like a missing interface description.
GList *get_widgets_prefix_checked(const char *prefix) {
  GList *list = glade_xml ? glade_xml_get_widget_prefix(glade_xml, prefix) : nullptr;
  if (!list)
    qorPrintError("get_widgets_prefix_checked() failed: Failed to locate widgets with prefix "
                  "'%s'\n",
                  prefix);
  return list;
}

char *get_string_from_entry(const char *widget_name) {
  GtkEntry *entry = GTK_ENTRY(get_widget_checked(widget_name));
  // The entry owns the text it returns and may change it on the next edit, hence the copy.
  return STRDUP(gtk_entry_get_text(entry));
}

void put_string_to_entry(const char *widget_name, const char *value) {
  gtk_entry_set_text(GTK_ENTRY(get_widget_checked(widget_name)), value ? value : "");
}

double get_double_from_entry(const char *widget_name) {
  const char *text = gtk_entry_get_text(GTK_ENTRY(get_widget_checked(widget_name)));
  // Conversion stops at the first character that does not fit: "12.5 m" gives 12.5, and empty or
  // non-numeric text gives 0, which cannot be told from a typed 0.
  return std::strtod(text, nullptr);
}

void put_double_to_entry(const char *widget_name, double value) {
  // "%f" writes large values out in full: the largest double takes 309 digits, and with sign,
  // point and six decimals 317 characters. Small values lose precision, as 0.1234567 becomes
  // "0.123457".
  char text[512];
  std::snprintf(text, sizeof text, "%f", value);
  put_string_to_entry(widget_name, text);
}

int get_int_from_entry(const char *widget_name) {
  const char *text = gtk_entry_get_text(GTK_ENTRY(get_widget_checked(widget_name)));
  // Reads leading digits only, so "12.7" gives 12 and an empty entry gives 0.
  return std::atoi(text);
}

void put_int_to_entry(const char *widget_name, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  put_string_to_entry(widget_name, text);
}

int get_checked(const char *widget_name) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(get_widget_checked(widget_name))) ? 1
                                                                                           : 0;
}

void set_checked(const char *widget_name, int checked) {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(get_widget_checked(widget_name)),
                               checked ? TRUE : FALSE);
}

// In a radio group, switching one button on switches the others off. GTK keeps one button of a
// group active, so passing 0 for the active one has no effect; select another button instead.
void rb_select(const char *widget_name, int checked) { set_checked(widget_name, checked); }

void enable_widget(const char *widget_name, int enable) {
  gtk_widget_set_sensitive(get_widget_checked(widget_name), enable ? TRUE : FALSE);
}

void show_widget(const char *widget_name, int show) {
  GtkWidget *w = get_widget_checked(widget_name);
  if (show)
    gtk_widget_show(w);
  else
    gtk_widget_hide(w);
}

void put_string_to_label(const char *widget_name, const char *value) {
  gtk_label_set_text(GTK_LABEL(get_widget_checked(widget_name)), value ? value : "");
}

// The text belongs to the label: it must not be freed, and it has to be copied if it is needed
// after the label changes.
const char *get_string_from_label(const char *widget_name) {
  return gtk_label_get_text(GTK_LABEL(get_widget_checked(widget_name)));
}

void set_combo_box_item(GtkWidget *option_menu, int index) {
  gtk_option_menu_set_history(GTK_OPTION_MENU(option_menu), static_cast<guint>(index));
}

// Positions count from 0, and GTK gives -1 when nothing is selected.
int get_combo_box_item(GtkWidget *option_menu) {
  return gtk_option_menu_get_history(GTK_OPTION_MENU(option_menu));
}

// An index of -1 leaves the combo box with no item selected.
void set_combo_box_item_checked(const char *widget_name, int index) {
  gtk_combo_box_set_active(GTK_COMBO_BOX(get_widget_checked(widget_name)), index);
}

namespace {

// A combo box with an entry holds that entry as its single child. For another kind of combo box
// this gives null, and then the reader below returns "" and the setters do nothing.
GtkEntry *combo_entry(const char *widget_name) {
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(get_widget_checked(widget_name)));
  return child && GTK_IS_ENTRY(child) ? GTK_ENTRY(child) : nullptr;
}

} // namespace

char *get_string_from_comboboxentry(const char *widget_name) {
  GtkEntry *entry = combo_entry(widget_name);
  return STRDUP(entry ? gtk_entry_get_text(entry) : "");
}

void put_string_to_comboboxentry(const char *widget_name, const char *value) {
  if (GtkEntry *entry = combo_entry(widget_name))
    gtk_entry_set_text(entry, value ? value : "");
}

// A limit of 0 means no limit in GTK, and text already in the entry that is longer gets cut.
void set_combobox_entry_maxlen(const char *widget_name, int maxlen) {
  if (GtkEntry *entry = combo_entry(widget_name))
    gtk_entry_set_max_length(entry, maxlen);
}

// The count is taken once and item 0 removed that many times, since the later items move up after
// each removal. The combo box must be one of GTK's simple text kind.
void clear_combobox(const char *widget_name) {
  GtkComboBox *combo = GTK_COMBO_BOX(get_widget_checked(widget_name));
  GtkTreeModel *model = gtk_combo_box_get_model(combo);
  // Every item, however many (the model counts them).
  for (int n = model ? gtk_tree_model_iter_n_children(model, nullptr) : 0; n > 0; --n)
    gtk_combo_box_remove_text(combo, 0);
}

void add_to_combobox(const char *widget_name, const char *text) {
  gtk_combo_box_append_text(GTK_COMBO_BOX(get_widget_checked(widget_name)), text ? text : "");
}

void put_text_in_textview(const char *widget_name, const char *text) {
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(get_widget_checked(widget_name)));
  // The length -1 tells GTK to read up to the terminating zero.
  gtk_text_buffer_set_text(buffer, text ? text : "", -1);
}

char *img_loc(const char *file_name) {
  const char *share = get_qor_share_dir();
  if (!share || !*share || !file_name)
    return nullptr;
  return g_strdup_printf("%s/%s", share, file_name);
}

// qsort passes the addresses of the array elements, so each argument is a pointer to a string
// pointer and is followed once before the comparison.
int cstring_cmp(const void *a, const void *b) {
  return std::strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}
