#ifndef QOR_GUI_WIDGETS_H
#define QOR_GUI_WIDGETS_H

// Widget access by identifier for the GTK programs (the workbench and the
// projection point converter), and the message box they share. Every
// function that takes an identifier looks the widget up in `glade_xml`, the
// interface description the program loaded; a missing identifier ends the
// program with "get_widget_checked() failed: The widget %s was not
// found.\n" (a fault of the program or its interface file, not of input).

#include <glade/glade.h>
#include <gtk/gtk.h>

// The interface description in use; each program sets it after loading its
// own file.
extern GladeXML *glade_xml;

GtkWidget *get_widget_checked(const char *widget_name);
// Every widget whose identifier begins with the prefix (the list is the
// caller's, the widgets are not); none is fatal.
GList *get_widgets_prefix_checked(const char *prefix);

char *get_string_from_entry(const char *widget_name); // new copy, FREE
void put_string_to_entry(const char *widget_name, const char *value);
double get_double_from_entry(const char *widget_name); // as atof: no check
void put_double_to_entry(const char *widget_name, double value); // "%f"
int get_int_from_entry(const char *widget_name);                 // as atoi
void put_int_to_entry(const char *widget_name, int value);       // "%d"
int get_checked(const char *widget_name);
void set_checked(const char *widget_name, int checked);
void rb_select(const char *widget_name, int checked);
void enable_widget(const char *widget_name, int enable);
void show_widget(const char *widget_name, int show);
void put_string_to_label(const char *widget_name, const char *value);
const char *get_string_from_label(const char *widget_name);

// Option menus (by widget) and combo boxes (by identifier).
void set_combo_box_item(GtkWidget *option_menu, int index);
int get_combo_box_item(GtkWidget *option_menu);
void set_combo_box_item_checked(const char *widget_name, int index);

// Combo boxes with an entry (by identifier): the entry's text as a new copy
// (FREE), set ("" for none), and the longest text the entry takes.
char *get_string_from_comboboxentry(const char *widget_name);
void put_string_to_comboboxentry(const char *widget_name, const char *value);
void set_combobox_entry_maxlen(const char *widget_name, int maxlen);
// Text combo boxes (by identifier): every item removed, an item appended.
void clear_combobox(const char *widget_name);
void add_to_combobox(const char *widget_name, const char *text);
// Replaces a text view's whole content ("" for none).
void put_text_in_textview(const char *widget_name, const char *text);
// The path of an image file of the share directory (g_free), or none when
// the share directory is not known.
char *img_loc(const char *file_name);

// A modal "Message" dialog with one OK button; returns at once, the dialog
// goes away on any response.
void message_box(const char *message);

// strcmp of two pointed-to strings (for qsort over string arrays).
int cstring_cmp(const void *a, const void *b);

#endif // QOR_GUI_WIDGETS_H
