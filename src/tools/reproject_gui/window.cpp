// reproject_gui: the window of the projection point converter. Start-up, the
// pane updates, the predefined-projection menus and the point-list files.

#include "reproject_gui.h"

#include "qor.h"
#include "qor_meta.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs a GTK window with two panes, each with a projection choice, parameters, a datum and a
// point-list text view. main loads the glade description, connects the handlers by name, brings
// both panes into a consistent state and enters the main loop. After that the projection,
// predefined-projection and datum handlers lead to geocode_options_changed, which reads the menus,
// fills or unlocks the entries and attaches the fitting menu. The panes share g_menus, built on
// first use, and g_shown, which ends the nested update that attaching a menu sets off. The load
// and save handlers move text between a view and a file.
const char *const kFolders[] = {"utm",
                                "polar_stereographic",
                                "albers_equal_area_conic",
                                "lambert_azimuthal_equal_area",
                                "lambert_conformal_conic",
                                "geographic"};
// Indexed by the RG_ values like kFolders, so the enum and both arrays must change together. A
// prefix is the folder name plus an underscore; it is cut from the menu labels and checked again
// before a file is loaded.
const char *const kPrefixes[] = {"utm_",
                                 "polar_stereographic_",
                                 "albers_equal_area_conic_",
                                 "lambert_azimuthal_equal_area_",
                                 "lambert_conformal_conic_",
                                 "geographic_"};
// Name stems of the parameter widgets: "utm_zone" in the source pane stands for
// source_utm_zone_entry and source_utm_zone_label. The loops that clear or lock all parameters run
// over this list, so a new parameter belongs here too.
const char *const kEntries[] = {"utm_zone", "central_meridian", "latitude_of_origin",
                                "first_standard_parallel", "second_standard_parallel"};
constexpr size_t kMaxFiles = 512;

// The twelve predefined-projection menus (pane, projection), kept for the
// life of the program, and the projection whose menu each pane shows.
GtkWidget *g_menus[2][6] = {};
// Set once g_menus is filled. The projection folders are not read again after that, so a file
// added while the program runs appears only after a restart.
bool g_menus_built = false;
// -1 matches no projection, so the first update of a pane attaches a menu even for RG_UTM, which
// is 0.
int g_shown[2] = {-1, -1};

// Only joins the path; whether the file exists shows when the caller opens it.
std::string find_in_share(const char *name) {
  return std::string(get_qor_share_dir()) + "/" + name;
}

// Declared apart from the definition because GCC accepts the attribute in this position only on a
// declaration. It makes the compiler check the arguments against the format.
void message_box(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, drops one trailing newline and passes the rest on. The :: in the
// last call matters: the plain name would find this function again and recurse.
void message_box(const char *format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  // Text beyond 1023 characters is cut, but n still holds the full length, which is what the check
  // below relies on.
  const int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  if (n > 1022)
    std::printf("Lengthy message may have been truncated.\n");
  std::string message = text;
  if (!message.empty() && message.back() == '\n')
    message.pop_back();
  ::message_box(message.c_str());
}

// Row of the pane in g_menus and g_shown. It runs opposite to the flag: source (1) is row 0,
// target (0) is row 1.
int pane_index(int is_source) {
  return is_source ? 0 : 1;
}
const char *pane_name(int is_source) {
  return is_source ? "source" : "target";
}

// The index is not checked here, so callers must pass 0 to 5; the menu builder loops over that
// range and the loader tests it first.
std::string folder_of(int projection) {
  return std::string(get_qor_share_dir()) + "/projections/" + kFolders[projection];
}

// Builds one menu: "User Defined" at position 0, a separator at 1, then the folder's .proj files
// from position 2. Only the file items carry "file" data, and the loader uses that to tell them
// from the first two.
GtkWidget *populate_predefined_projections(int projection) {
  GtkWidget *menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("User Defined"));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  // These two projections have no predefined files to offer; their menu is also greyed out in
  // geocode_options_changed.
  if (projection == RG_UTM || projection == RG_LATLON)
    return menu;
  std::vector<std::string> names;
  // A folder that cannot be opened is no error: the menu then keeps just its two fixed items.
  if (GDir *dir = g_dir_open(folder_of(projection).c_str(), 0, nullptr)) {
    while (const char *entry = g_dir_read_name(dir)) {
      // The last dot decides, so "a.b.proj" is listed as "a.b" while "a.proj.bak" is skipped.
      const char *dot = std::strrchr(entry, '.');
      if (!dot || std::strcmp(dot, ".proj") != 0)
        continue;
      names.emplace_back(entry, dot - entry);
      // The limit applies before sorting, so in a larger folder the directory order settles which
      // files are listed.
      if (names.size() == kMaxFiles)
        break;
    }
    g_dir_close(dir);
  }
  // Directory order is arbitrary, so the names are sorted without regard to ASCII case; names
  // differing only in case keep the order in which they were read.
  std::stable_sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  const std::string prefix = kPrefixes[projection];
  for (const std::string &name : names) {
    std::string label = name;
    // The label loses the prefix, so "albers_equal_area_conic_x" shows as "x", while the "file"
    // data below keeps the full name for loading.
    if (label.compare(0, prefix.size(), prefix) == 0)
      label.erase(0, prefix.size());
    GtkWidget *item = gtk_menu_item_new_with_label(label.c_str());
    // The item owns its copy of the name, and g_free releases it together with the item.
    g_object_set_data_full(G_OBJECT(item), "file", g_strdup(name.c_str()), g_free);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  return menu;
}

// Attaches the menu of the given projection to the pane, with "User Defined" selected. Nothing
// happens if that menu is already shown, which keeps the user's selection through ordinary
// updates.
void set_predefined_projections(int is_source, int projection) {
  if (!g_menus_built) {
    for (auto &pane : g_menus)
      for (int p = 0; p < 6; p++) {
        pane[p] = populate_predefined_projections(p);
        // An option menu lets go of its old menu when it gets a new one. The reference taken here
        // keeps the detached menu alive for the next time its projection is chosen.
        g_object_ref_sink(pane[p]);
      }
    g_menus_built = true;
  }
  g_assert(projection >= 0 && projection <= 5);
  const int i = pane_index(is_source);
  if (g_shown[i] == projection)
    return;
  // Recorded first: attaching the menu emits "changed", whose handler comes
  // back here.
  g_shown[i] = projection;
  GtkWidget *option_menu = get_widget_checked2(is_source, "predefined_projection_option_menu");
  GtkWidget *menu = g_menus[i][projection];
  gtk_option_menu_set_menu(GTK_OPTION_MENU(option_menu), menu);
  // The menu may still hold a selection from its last use; going back to item 0 makes a newly
  // chosen projection start as user defined.
  gtk_option_menu_set_history(GTK_OPTION_MENU(option_menu), 0);
  gtk_widget_show_all(menu);
  gtk_widget_show(option_menu);
}

// Reads the .proj file behind the selected menu item. Null means that there is nothing to apply,
// and the caller then treats the pane as user defined; otherwise the caller owns the result and
// releases it with FREE.
project_parameters_t *load_selected_predefined_projection_parameters(int is_source, int projection,
                                                                     datum_type_t *datum,
                                                                     spheroid_type_t *spheroid) {
  GtkWidget *option_menu = get_widget_checked2(is_source, "predefined_projection_option_menu");
  GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(option_menu));
  GtkWidget *item = menu ? gtk_menu_get_active(GTK_MENU(menu)) : nullptr;
  const char *base =
      item ? static_cast<const char *>(g_object_get_data(G_OBJECT(item), "file")) : nullptr;
  // "User Defined" and the separator have no "file" data and end here.
  if (!base || projection < 0 || projection > 5)
    return nullptr;
  const std::string file = std::string(base) + ".proj";
  // Right after a projection change the option menu still holds the previous projection's menu.
  // Its file names start with another prefix, so a stale selection is turned down here instead of
  // being read from the wrong folder.
  if (file.rfind(kPrefixes[projection], 0) != 0)
    return nullptr;
  const std::string path = folder_of(projection) + "/" + file;
  auto *pps = static_cast<project_parameters_t *>(MALLOC(sizeof(project_parameters_t)));
  // The type, datum and spheroid start with defined values, which stand wherever the parser sets
  // nothing.
  projection_type_t type = UNKNOWN_PROJECTION;
  *datum = WGS84_DATUM;
  *spheroid = WGS84_SPHEROID;
  char *err = nullptr;
  if (!parse_proj_args_file(path.c_str(), pps, &type, datum, spheroid, &err)) {
    // Passed through "%s" because the parser's text may itself contain percent signs.
    message_box("%s", err ? err : "Cannot read the projection file.");
    FREE(err);
    FREE(pps);
    return nullptr;
  }
  return pps;
}

// Shows the value with six decimals, so -45 becomes "-45.000000". A value that
// meta_is_valid_double rejects empties the entry, so no placeholder number appears as a parameter.
void put_entry_value(int is_source, const char *key, double value) {
  const std::string id = std::string(pane_name(is_source)) + "_" + key + "_entry";
  if (meta_is_valid_double(value)) {
    char text[64];
    std::snprintf(text, sizeof text, "%lf", value);
    put_string_to_entry(id.c_str(), text);
  } else {
    put_string_to_entry(id.c_str(), "");
  }
}

// Entry and label change together, so the caption of a locked entry is greyed out as well.
void enable_entry(int is_source, const char *key, bool on) {
  gtk_widget_set_sensitive(get_widget_checked2(is_source, (std::string(key) + "_entry").c_str()),
                           on);
  gtk_widget_set_sensitive(get_widget_checked2(is_source, (std::string(key) + "_label").c_str()),
                           on);
}

void clear_entry(int is_source, const char *key) {
  gtk_entry_set_text(
      GTK_ENTRY(get_widget_checked2(is_source, (std::string(key) + "_entry").c_str())), "");
}

// Position of a datum in the pane's datum menu; these numbers must follow the order of the menu
// items. A datum without a case, WGS84 among them, selects item 0.
int datum_item(datum_type_t datum) {
  switch (datum) {
  case NAD27_DATUM:
    return 1;
  case NAD83_DATUM:
    return 2;
  case HUGHES_DATUM:
    return 3;
  case ITRF97_DATUM:
    return 4;
  case ED50_DATUM:
    return 5;
  case SAD69_DATUM:
    return 6;
  default:
    return 0;
  }
}

// Puts the parameters of a predefined projection into the pane and locks them, since they come
// from the file. All entries are emptied first, so those the projection does not use stay blank.
// The caller keeps ownership of pps.
void show_predefined(int is_source, int p, const project_parameters_t *pps, datum_type_t datum) {
  for (const char *key : kEntries)
    clear_entry(is_source, key);
  set_combo_box_item(get_widget_checked2(is_source, "datum_option_menu"), datum_item(datum));
  switch (p) {
  case RG_PS:
    put_entry_value(is_source, "central_meridian", pps->ps.slon);
    // Polar stereographic has no entry of its own for slat; it shares the first standard parallel.
    put_entry_value(is_source, "first_standard_parallel", pps->ps.slat);
    break;
  case RG_ALBERS:
    put_entry_value(is_source, "first_standard_parallel", pps->albers.std_parallel1);
    put_entry_value(is_source, "second_standard_parallel", pps->albers.std_parallel2);
    put_entry_value(is_source, "central_meridian", pps->albers.center_meridian);
    put_entry_value(is_source, "latitude_of_origin", pps->albers.orig_latitude);
    break;
  case RG_LAMAZ:
    put_entry_value(is_source, "central_meridian", pps->lamaz.center_lon);
    put_entry_value(is_source, "latitude_of_origin", pps->lamaz.center_lat);
    break;
  case RG_LAMCC:
    put_entry_value(is_source, "first_standard_parallel", pps->lamcc.plat1);
    put_entry_value(is_source, "second_standard_parallel", pps->lamcc.plat2);
    put_entry_value(is_source, "central_meridian", pps->lamcc.lon0);
    put_entry_value(is_source, "latitude_of_origin", pps->lamcc.lat0);
    break;
  default:
    break;
  }
  // Locked until the pane is user defined again, when geocode_options_changed unlocks the entries
  // its projection needs along with the datum box.
  for (const char *key : kEntries)
    enable_entry(is_source, key, false);
  gtk_widget_set_sensitive(get_widget_checked2(is_source, "datum_hbox"), FALSE);
}

// Brings the whole pane in line with its two menus, and can be called at any time because it works
// from the widgets' current state. A predefined projection fills and locks the entries; otherwise
// just those the projection needs are unlocked.
void geocode_options_changed(int is_source) {
  const int p = get_combo_box_item(get_widget_checked2(is_source, "projection_option_menu"));
  const int q =
      get_combo_box_item(get_widget_checked2(is_source, "predefined_projection_option_menu"));
  project_parameters_t *pps = nullptr;
  datum_type_t datum = WGS84_DATUM;
  spheroid_type_t spheroid = WGS84_SPHEROID;
  // Item 0 is "User Defined". A higher item can still give null, for the separator, a menu left
  // from another projection or an unreadable file, so the branch below tests pps and not q.
  if (q >= 1)
    pps = load_selected_predefined_projection_parameters(is_source, p, &datum, &spheroid);
  if (pps) {
    show_predefined(is_source, p, pps, datum);
    FREE(pps);
  } else {
    // User-defined case: entries in use keep their text, so going from a predefined Albers
    // projection back to "User Defined" leaves its values there to edit.
    bool zone = false, cm = false, lat0 = false, first = false, second = false;
    switch (p) {
    case RG_UTM:
      zone = true;
      break;
    case RG_PS:
      cm = first = true;
      // Entries this projection does not use are emptied as well as locked, so no leftover number
      // stays visible in them.
      clear_entry(is_source, "latitude_of_origin");
      clear_entry(is_source, "second_standard_parallel");
      break;
    case RG_ALBERS:
    case RG_LAMCC:
      cm = lat0 = first = second = true;
      break;
    case RG_LAMAZ:
      cm = lat0 = true;
      clear_entry(is_source, "first_standard_parallel");
      clear_entry(is_source, "second_standard_parallel");
      break;
    default:
      break;
    }
    enable_entry(is_source, "utm_zone", zone);
    enable_entry(is_source, "central_meridian", cm);
    enable_entry(is_source, "latitude_of_origin", lat0);
    enable_entry(is_source, "first_standard_parallel", first);
    enable_entry(is_source, "second_standard_parallel", second);
    gtk_widget_set_sensitive(get_widget_checked2(is_source, "datum_hbox"), TRUE);
  }
  // Must follow the loading above, which reads the selected item of the attached menu; attaching
  // another menu resets that selection.
  if (p >= 0 && p <= 5)
    set_predefined_projections(is_source, p);
  GtkWidget *utm = get_widget_checked2(is_source, "table_utm_projection_options");
  GtkWidget *other = get_widget_checked2(is_source, "table_nonutm_projection_options");
  // UTM has a table of its own and geographic coordinates need no parameters, so at most one of
  // the two tables is visible.
  if (p == RG_UTM) {
    gtk_widget_show(utm);
    gtk_widget_hide(other);
  } else if (p == RG_LATLON) {
    gtk_widget_hide(utm);
    gtk_widget_hide(other);
  } else {
    gtk_widget_show(other);
    gtk_widget_hide(utm);
  }
  gtk_widget_set_sensitive(get_widget_checked2(is_source, "projection_option_menu"), TRUE);
  gtk_widget_set_sensitive(get_widget_checked2(is_source, "predefined_projection_option_menu"),
                           p != RG_UTM && p != RG_LATLON);
}

// A number typed for one projection may mean nothing in the next, so all entries are emptied
// first. The order counts, because the update may fill them again.
void projection_option_menu_changed(int is_source) {
  for (const char *key : kEntries)
    clear_entry(is_source, key);
  geocode_options_changed(is_source);
}

// The share directory's pictures, or stock icons where it has none.
void set_toolbar_images() {
  struct Image {
    const char *widget, *file, *stock;
  };
  const Image images[] = {{"source_load_button_image", "folder_s.png", GTK_STOCK_OPEN},
                          {"target_load_button_image", "folder_s.png", GTK_STOCK_OPEN},
                          {"source_save_button_image", "save_as.png", GTK_STOCK_SAVE_AS},
                          {"target_save_button_image", "save_as.png", GTK_STOCK_SAVE_AS}};
  for (const Image &i : images) {
    GtkImage *image = GTK_IMAGE(get_widget_checked(i.widget));
    char *file = img_loc(i.file);
    // img_loc may give null, hence the test before fileExists; g_free below accepts null too.
    if (file && fileExists(file))
      gtk_image_set_from_file(image, file);
    else
      gtk_image_set_from_stock(image, i.stock, GTK_ICON_SIZE_SMALL_TOOLBAR);
    g_free(file);
  }
}

// Every widget of the interface carries its identifier as its accessible
// description, so that assistive tools (and the GUI tests) find it by the
// name the code uses.
void describe_widgets() {
  // The empty prefix matches every widget name.
  GList *widgets = glade_xml_get_widget_prefix(glade_xml, "");
  for (GList *l = widgets; l; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    const char *name = glade_get_widget_name(w);
    if (!name || name[0] == '_')
      continue;
    if (AtkObject *accessible = gtk_widget_get_accessible(w))
      atk_object_set_description(accessible, name);
  }
  // Frees just the list cells; the widgets belong to the interface.
  g_list_free(widgets);
}

// Offers "*.txt" and all files, with the text filter active at first, and starts in the working
// directory.
void add_filters(GtkWidget *chooser) {
  GtkFileFilter *text = gtk_file_filter_new();
  gtk_file_filter_set_name(text, "Text Files (*.txt)");
  gtk_file_filter_add_pattern(text, "*.txt");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), text);
  GtkFileFilter *all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "All Files");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), all);
  gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), text);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), ".");
}

// The chosen file name, or "" after cancelling.
std::string choose_file(const char *title, GtkFileChooserAction action, const char *accept) {
  // The dialog is modal to the main window, and gtk_dialog_run waits in a main loop of its own
  // until the user answers.
  GtkWidget *chooser = gtk_file_chooser_dialog_new(
      title, GTK_WINDOW(get_widget_checked("reproject_gui_main_window")), action, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  add_filters(chooser);
  std::string name;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // GTK hands over an allocated string, so it is copied and then freed; null leaves the name
    // empty, as cancelling does.
    if (gchar *file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      name = file;
      g_free(file);
    }
  }
  gtk_widget_destroy(chooser);
  return name;
}

// Cancelling gives an empty name and leaves the view's text untouched.
void load_into_tv(const char *textview_name) {
  const std::string file = choose_file("Select File", GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_OPEN);
  if (!file.empty())
    put_file_in_textview(file.c_str(), textview_name);
}

// Saves the view's text through a temporary file and reports the result in the pane's message
// label. The view name must begin with "source" or "target".
void save_tv(const char *textview_name) {
  const std::string file = choose_file("Save File", GTK_FILE_CHOOSER_ACTION_SAVE, GTK_STOCK_SAVE);
  if (file.empty()) {
    message_box(" Zero length filename found!");
    return;
  }
  GtkTextBuffer *buffer =
      gtk_text_view_get_buffer(GTK_TEXT_VIEW(get_widget_checked(textview_name)));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  // Written beside the file and renamed over it when complete; a folder that
  // cannot be written leaves the window (and the typed points) as they are.
  const std::string tmp = file + ".tmp";
  FILE *fp = std::fopen(tmp.c_str(), "w");
  bool ok = fp != nullptr;
  if (fp) {
    const size_t len = std::strlen(text);
    ok = std::fwrite(text, 1, len, fp) == len;
    // fclose stands first in the condition so that the file is closed even after a short write.
    // Its result counts too, because buffered data may fail to reach the disk only at this point.
    ok = std::fclose(fp) == 0 && ok;
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces an existing file in a single step.
    ok = ok && std::rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok)
      std::remove(tmp.c_str());
  }
  g_free(text);
  if (!ok) {
    message_box("Cannot write the file %s", file.c_str());
    return;
  }
  // Both pane names have six letters, so "source_textview" gives "source" and the label is
  // source_message_label.
  const std::string pane(textview_name, 6);
  char *name = get_filename(file.c_str());
  const std::string shown = std::string(" Saved: ") + name;
  FREE(name);
  put_string_to_label((pane + "_message_label").c_str(), shown.c_str());
}

} // namespace

void put_file_in_textview(const char *file, const char *textview_name) {
  FILE *fp = fopen_regular(file, "rb");
  if (!fp)
    return;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
    for (size_t i = 0; i < n; i++) {
      // Clearing the top bit leaves plain ASCII, which is valid UTF-8 as GTK text must be. Other
      // characters change: the bytes C3 A9 become 43 29, shown as "C)".
      const char c = static_cast<char>(buf[i] & 0x7f);
      // The text is passed on as a C string, which a zero byte would cut short. The bytes 00 and
      // 80 both end up as zero and are dropped.
      if (c != '\0')
        text += c;
    }
  std::fclose(fp);
  put_text_in_textview(textview_name, text.c_str());
}

// TRUE tells GTK that the event is handled, so it does not destroy the window itself; gtk_main
// returns and main ends the program.
SIGNAL_CALLBACK gboolean on_reproject_gui_main_window_delete_event(GtkWidget *, GdkEvent *,
                                                                   gpointer) {
  gtk_main_quit();
  return TRUE;
}

// Defines one pane's handlers. Glade finds them by symbol name at run time, so the pasted names
// must match the handler names in the interface description, and SIGNAL_CALLBACK keeps them
// unmangled and visible. A mismatch is not a compile error.
#define PANE_HANDLERS(pane, is_source)                                                             \
  SIGNAL_CALLBACK void on_##pane##_projection_option_menu_changed(GtkWidget *, gpointer) {         \
    projection_option_menu_changed(is_source);                                                     \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_predefined_projection_option_menu_changed(GtkWidget *,          \
                                                                             gpointer) {           \
    geocode_options_changed(is_source);                                                            \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_user_defined_activate(GtkWidget *, gpointer) {                  \
    geocode_options_changed(is_source);                                                            \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_utm_activate(GtkWidget *, gpointer) {                           \
    geocode_options_changed(is_source);                                                            \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_polar_stereographic_activate(GtkWidget *, gpointer) {           \
    geocode_options_changed(is_source);                                                            \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_albers_equal_area_conic_activate(GtkWidget *, gpointer) {       \
    geocode_options_changed(is_source);                                                            \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_lambert_azimuthal_equal_area_activate(GtkWidget *, gpointer) {  \
    geocode_options_changed(is_source);                                                            \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_lambert_conformal_conic_activate(GtkWidget *, gpointer) {       \
    geocode_options_changed(is_source);                                                            \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_latlon_activate(GtkWidget *, gpointer) {                        \
    geocode_options_changed(is_source);                                                            \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_wgs84_activate(GtkWidget *, gpointer) {                         \
    geocode_options_changed(is_source);                                                            \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_nad27_activate(GtkWidget *, gpointer) {                         \
    geocode_options_changed(is_source);                                                            \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_nad83_activate(GtkWidget *, gpointer) {                         \
    geocode_options_changed(is_source);                                                            \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_hughes_activate(GtkWidget *, gpointer) {                        \
    geocode_options_changed(is_source);                                                            \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_load_button_clicked(GtkWidget *, gpointer) {                    \
    load_into_tv(#pane "_textview");                                                               \
  }                                                                                                \
  SIGNAL_CALLBACK void on_##pane##_save_button_clicked(GtkWidget *, gpointer) {                    \
    save_tv(#pane "_textview");                                                                    \
  }

// The first argument becomes part of handler and widget names and must be the pane's name; the
// second is the is_source flag and has to agree with it.
PANE_HANDLERS(source, 1)
PANE_HANDLERS(target, 0)

int main(int argc, char *argv[]) {
  gtk_init(&argc, &argv);
  // gtk_init adopted the user's locale; the numbers of the projection files
  // and the entries are read and written in the "C" form.
  std::setlocale(LC_NUMERIC, "C");
  const std::string glade_file = find_in_share("reproject_gui.glade");
  std::printf("Found reproject_gui.glade: %s\n", glade_file.c_str());
  // Flushed because stdout is buffered when it goes to a pipe, and the main loop may then run for
  // a long time.
  std::fflush(stdout);
  glade_xml = glade_xml_new(glade_file.c_str(), nullptr, nullptr);
  if (!glade_xml)
    qorPrintError("Unable to load the interface description %s\n", glade_file.c_str());
  // From here on the handlers are live, so setting a menu below may already run a pane update.
  glade_xml_signal_autoconnect(glade_xml);
  describe_widgets();

  // Only the source pane is set to geographic; the target keeps the choice of the interface
  // description. The two calls below then match the entries, tables and menus to those choices,
  // whether or not a signal was sent.
  set_combo_box_item(get_widget_checked("source_projection_option_menu"), RG_LATLON);
  geocode_options_changed(1);
  geocode_options_changed(0);
  // gtk_init has taken its own options out of argv, so argv[1] is the user's first argument: a
  // point list to load and convert at once.
  if (argc > 1) {
    put_file_in_textview(argv[1], "source_textview");
    forward();
  }
  set_toolbar_images();
  gtk_main();
  return 0;
}
