// Start-up and main loop of the workbench: loads the interface description,
// sets the process-wide state, primes the widgets, binds the handlers and
// runs the GTK main loop.
#include "qor_convert_gui.h"

#include "cla.h"
#include "look_up_table.h"
#include "qor.h"

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---- process-wide state ---------------------------------------------------------

int use_thumbnails = 0;
// Kept in step with show_full_path_names_checkbutton: prime_widgets clears both before it sets up
// the file list.
int show_full_paths = 0;
int processing = 0;
int keep_going = 1;
int g_show_thumbnail_columns = 1;
// Maps a look-up table's name to its position in the colormap menu. It is created on the first
// populate call and owns its keys, while the values are plain integers packed into pointers.
GHashTable *g_polsarpro_classification_optionmenu_ht = nullptr;
// A font description of the form "family size". set_font replaces it only when Pango can load the
// desktop's font, so this default stands otherwise.
char appfontname[128] = "tahoma 8";
// Released with g_free at shutdown, so whatever is stored here must come from GLib's allocator.
// Null is allowed.
char *output_directory = nullptr;
Settings *settings_on_execute = nullptr;
// Owned by this global: prime_widgets stores the default scheme and qor_convert_gui_main deletes
// it after the main loop.
NamingScheme *current_naming_scheme = nullptr;

namespace {

const char kRightsNotice[] =
    "Copyright (c) the Quorvane authors. All rights reserved.\n"
    "This program is free software; it comes with no warranty.";

// Parses Pango markup and gives a label its plain text, the attributes and
// a font.
void set_label_markup(const char *widget_name, const char *markup, const char *font) {
  // Both stay null unless the parse succeeds. On malformed markup the label keeps its present text
  // and only the font changes.
  PangoAttrList *attrs = nullptr;
  char *text = nullptr;
  GtkWidget *label = get_widget_checked(widget_name);
  if (pango_parse_markup(markup, -1, 0, &attrs, &text, nullptr, nullptr)) {
    gtk_label_set_text(GTK_LABEL(label), text);
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    // The label holds its own reference to the attributes and its own copy of the text, so the
    // ones made by the parser are released here.
    pango_attr_list_unref(attrs);
    g_free(text);
  }
  PangoFontDescription *fd = pango_font_description_from_string(font);
  gtk_widget_modify_font(label, fd);
  pango_font_description_free(fd);
}

// Every widget of the interface carries its identifier as its accessible
// description, so that assistive tools (and the GUI tests) find it by the
// name the code uses.
void describe_widgets() {
  // An empty prefix matches every named widget. The list itself belongs to the caller, but the
  // widgets in it do not, hence only g_list_free at the end.
  GList *widgets = glade_xml_get_widget_prefix(glade_xml, "");
  for (GList *l = widgets; l; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    const char *name = glade_get_widget_name(w);
    // Widgets without a name, or whose name starts with an underscore, get no description.
    if (!name || name[0] == '_')
      continue;
    AtkObject *accessible = gtk_widget_get_accessible(w);
    if (accessible)
      atk_object_set_description(accessible, name);
  }
  g_list_free(widgets);
}

// Everything the start-up needs from the share directory and the toolkit,
// up to the loaded interface. Failures here end the program before any
// window shows.
void load_interface(const char *argv0) {
  // This has to run before the interface is built, so that the widgets are created with the chosen
  // gtk-font-name. It needs gtk_init to have run, since it creates a label.
  set_font();
  get_qor_share_dir_with_argv0(argv0);
  set_tiff_warning_handler();
  qorPrintStatus("\nQOR Quorvane:\n");

  const char *share = get_qor_share_dir();
  if (!share || !*share)
    qorPrintError("Could not find the QOR share directory!\n");

  char *glade_file = find_in_share("quorvane.glade");
  // The code below relies on qorPrintError not returning: glade_file is already freed at that
  // point and would otherwise be handed to glade_xml_new.
  if (!glade_file || !fileExists(glade_file)) {
    g_free(glade_file);
    qorPrintError("Could not find the quorvane.glade file!\nIt should be in the share files "
                  "directory, here:\n  %s\n",
                  share);
  }
  glade_xml = glade_xml_new(glade_file, nullptr, nullptr);
  g_free(glade_file);
  if (!glade_xml)
    qorPrintError("Could not load the quorvane.glade file!\nThis file may be corrupt. "
                  "quorvane.glade was found in:\n  %s\n",
                  share);
  // A file that parses but is not this program's interface is as useless
  // as one that does not parse.
  if (!glade_xml_get_widget(glade_xml, "qor_convert"))
    qorPrintError("Could not load the quorvane.glade file!\nThis file may be corrupt. "
                  "quorvane.glade was found in:\n  %s\n",
                  share);
  qorPrintStatus("Using share files directory: %s\n\n", share);
  // Runs last because it walks the widgets of glade_xml, which has to be loaded and checked first.
  describe_widgets();
}

// The program's folder goes in front of PATH, so that the workflow driver
// and the viewers of the installation are found first while the system's
// own programs (the desktop's file opener among them) stay reachable.
void put_bin_dir_on_path() {
  const char *bin = get_qor_bin_dir();
  if (!bin || !*bin)
    return;
  // The old value is copied into path before setenv runs, because setenv may invalidate the
  // pointer that getenv returned. With bin "/opt/q/bin" and PATH "/usr/bin" the result is
  // "/opt/q/bin:/usr/bin". An unset or empty PATH adds no colon, since a trailing one would stand
  // for the current directory.
  const char *old = std::getenv("PATH");
  std::string path = bin;
  if (old && *old)
    path += std::string(":") + old;
  setenv("PATH", path.c_str(), 1);
}

// Puts the widgets into their starting state. It runs before glade_xml_signal_autoconnect, so the
// handlers named in the interface description do not fire on these changes; that is why the needed
// update functions are called by hand.
void prime_widgets() {
  gtk_window_set_title(GTK_WINDOW(get_widget_checked("qor_convert")),
                       "QOR Quorvane: Version " QOR_CONVERT_VERSION_STRING);

  set_combo_box_item(get_widget_checked("scaling_method_combobox"), 0);
  enable_widget("import_checkbutton", FALSE);
  // The enum value doubles as the position in the combo box, so the order of the items and that of
  // the enum must agree. The output format below works the same way.
  set_combo_box_item(get_widget_checked("input_data_type_combobox"), INPUT_TYPE_AMP);
  set_combo_box_item(get_widget_checked("resample_option_menu"), 1);
  populate_polsarpro_classification_optionmenu();
  set_combo_box_item(get_widget_checked("browse_select_colormap_optionmenu"), 0);
  set_combo_box_item(get_widget_checked("output_format_combobox"), OUTPUT_FORMAT_JPEG);
  // The geocoding options are refreshed once with the box checked and, further down, again with it
  // unchecked. Unchecked is the state the user starts with.
  set_checked("geocode_checkbutton", TRUE);
  geocode_options_changed();
  set_checked("geocode_checkbutton", FALSE);
  put_string_to_label("about_dialog_copyright_label", kRightsNotice);
  for (const char *w : {"latitude_checkbutton", "latitude_low_label", "latitude_hi_label",
                        "latitude_low_entry", "latitude_hi_entry", "hbox_tc_matching"})
    show_widget(w, FALSE);
  // The box is checked and then hidden, so the option stays on without being offered to the user.
  set_checked("apply_metadata_fix_checkbutton", TRUE);
  show_widget("apply_metadata_fix_checkbutton", FALSE);

  set_label_markup("about_dialog_quorvane_label",
                   "\n<b>QOR Quorvane</b>\n<i>Remote Sensing Toolkit</i>\nver. " QOR_CONVERT_VERSION_STRING,
                   "Sans 12");
  set_label_markup("select_processing_steps_label", "<b><i>  Select Processing Steps:</i></b>",
                   "Sans 12");

  // These calls read the widget states set above, so they come after the defaults are in place.
  output_format_combobox_changed();
  input_data_type_changed();
  geocode_options_changed();
  load_external_commands();
  external_settings_changed();
  set_toolbar_images();
  show_execute_button(TRUE);

  show_full_paths = 0;
  set_checked("show_full_path_names_checkbutton", FALSE);
  setup_files_list();

  // Lets the user pick several input files in one go.
  gtk_file_selection_set_select_multiple(
      GTK_FILE_SELECTION(get_widget_checked("input_file_selection")), TRUE);
  setup_dnd();
  setup_popup_menu();
  setup_band_comboboxes();

  current_naming_scheme = naming_scheme_default();
}

} // namespace

// Brings the program up to the point where only the main loop is missing. The order matters: the
// toolkit first, then the interface, then default widget states, then the signal handlers, and
// last the settings and files that build on them.
void qor_convert_gui_start(int argc, char **argv) {
  gtk_init(&argc, &argv);
  // gtk_init adopted the user's locale; numbers in the files the workbench
  // writes and reads stay in the "C" form.
  std::setlocale(LC_NUMERIC, "C");

  load_interface(argv[0]);

  use_thumbnails = (gtk_major_version >= 2 && gtk_minor_version > 3) ? 1 : 0;
  put_bin_dir_on_path();
  if (!use_thumbnails)
    std::printf("GTK Version < 2.4 -- output thumbnails disabled.\n");
  // (GLib's threads are ready without initialisation since 2.32.)

  caplib_behavior_on_error = BEHAVIOR_ON_ERROR_CONTINUE;

  prime_widgets();

  // From here on, changing a widget in code also triggers the handlers that the interface
  // description names for it.
  glade_xml_signal_autoconnect(glade_xml);

  processing = 0;
  settings_on_execute = nullptr;

  input_data_formats_changed();
  input_data_type_combobox_changed();
  default_to_terrcorr_on();
  default_to_keep_temp();
  terrcorr_options_changed();
  init_browse_format_combobox();
  rb_select("rb_fr_global", TRUE);
  polarimetry_settings_changed();

  // gtk_init has already removed the toolkit's own options from argc and argv, so only the
  // program's arguments are left here.
  populate_files_list(argc, argv);
  rgb_combo_box_setup();

  g_log_set_handler(nullptr,
                    static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL |
                                                G_LOG_FLAG_RECURSION),
                    log_filter, nullptr);
}

// Runs the program and does not return to its caller: it leaves through std::exit. The clean-up
// starts once gtk_main returns, which happens when some handler quits the main loop.
int qor_convert_gui_main(int argc, char **argv) {
  qor_convert_gui_start(argc, argv);
  gtk_main();

  if (settings_on_execute)
    settings_delete(settings_on_execute);
  // g_free accepts null, so no check is needed. The pointer is then cleared so that code run
  // during exit does not meet a stale one.
  g_free(output_directory);
  output_directory = nullptr;
  if (current_naming_scheme)
    naming_scheme_delete(current_naming_scheme);
  current_naming_scheme = nullptr;
  release_predefined_projections();
  std::exit(EXIT_SUCCESS);
}

// Drops messages that contain the one text below and passes the rest on unchanged to GLib's
// default handler. The null test comes first because strstr needs a real string.
void log_filter(const gchar *log_domain, GLogLevelFlags log_level, const gchar *message,
                gpointer user_data) {
  if (message && std::strstr(message, "BitBlt failed: The handle is invalid"))
    return;
  g_log_default_handler(log_domain, log_level, message, user_data);
}

// ---- share and installation directories ---------------------------------------------

// Any file of the share directory is found as its images are.
char *find_in_share(const char *filename) {
  return img_loc(filename);
}

// Joins the installation's program folder and a file name without checking that the file exists.
// Returns null when the folder is unknown or no name is given; otherwise the caller releases the
// string with g_free.
char *find_in_bin(const char *filename) {
  const char *bin = get_qor_bin_dir_win();
  if (!bin || !*bin || !filename)
    return nullptr;
  return g_strdup_printf("%s%c%s", bin, '/', filename);
}

// ---- menu font -------------------------------------------------------------------------

char *default_windows_menu_fontspec(void) {
  // The desktop's menu font as the toolkit knows it: the menu items' style
  // when the theme gives one, else the desktop's font setting.
  GtkSettings *settings = gtk_settings_get_default();
  // There are no default settings when the toolkit has no default screen.
  if (!settings)
    return nullptr;
  PangoFontDescription *fd = nullptr;
  GtkStyle *style = gtk_rc_get_style_by_paths(settings, nullptr, nullptr, GTK_TYPE_MENU_ITEM);
  // The style belongs to the toolkit, so its font is copied. That way fd is owned here in both
  // branches and can be freed once at the end.
  if (style && style->font_desc) {
    fd = pango_font_description_copy(style->font_desc);
  } else {
    gchar *name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    if (name)
      fd = pango_font_description_from_string(name);
    g_free(name);
  }
  char *spec = nullptr;
  if (fd && pango_font_description_get_family(fd)) {
    // Pango stores sizes in units of 1/PANGO_SCALE, which is 1024 per point. A size of 10240 gives
    // 10, so the result reads like "Sans 10"; the integer division drops fractions, so 8.5 points
    // (8704) become 8.
    const int size = pango_font_description_get_size(fd) / PANGO_SCALE;
    spec = g_strdup_printf("%s %d", pango_font_description_get_family(fd), std::abs(size));
  }
  if (fd)
    pango_font_description_free(fd);
  return spec;
}

// Takes over the desktop's menu font for the whole application, but only after a trial load
// succeeds. Without a usable description, or when the load fails, appfontname and the toolkit
// setting stay as they were.
void set_font(void) {
  char *spec = default_windows_menu_fontspec();
  if (!spec)
    return;
  GtkWidget *probe = gtk_label_new("");
  // A new widget has only a floating reference. Sinking it makes this function the owner, so the
  // g_object_unref at the end destroys the label.
  g_object_ref_sink(probe);
  PangoFontDescription *fd = pango_font_description_from_string(spec);
  PangoFont *font =
      pango_context_load_font(gtk_widget_get_pango_context(probe), fd);
  if (font && *spec) {
    // The copy is cut to fit the 128-byte buffer, terminator included, and the toolkit receives
    // this same stored text.
    g_strlcpy(appfontname, spec, sizeof appfontname);
    g_object_set(gtk_settings_get_default(), "gtk-font-name", appfontname, nullptr);
  }
  if (font)
    g_object_unref(font);
  pango_font_description_free(fd);
  g_object_unref(probe);
  g_free(spec);
}

// Comparison function in the form qsort expects for an array of C strings: each argument points to
// an element, which is itself a char pointer, hence the double indirection.
int my_strcmp(const void *a, const void *b) {
  return strcmp_case(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

namespace {

// Returns a newly allocated path that the caller releases with g_free, or null when nothing
// matches. The name is tried as given first, so an absolute path that exists comes back without a
// look at PATH. want_dir decides whether directories or regular files count as a match.
char *search_path(const char *name, bool want_dir) {
  if (!name)
    return nullptr;
  auto found = [want_dir](const std::string &p) {
    return want_dir ? g_file_test(p.c_str(), G_FILE_TEST_IS_DIR)
                    : g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR);
  };
  if (found(name))
    return g_strdup(name);
  const char *path = std::getenv("PATH");
  if (!path)
    return nullptr;
  gchar **parts = g_strsplit(path, ":", -1);
  char *result = nullptr;
  // Stops at the first match, so earlier PATH folders win over later ones.
  for (gchar **p = parts; *p && !result; ++p) {
    // "/usr/bin::/bin" splits into three parts, the middle one empty. Without this test that part
    // would turn into a lookup in the root directory.
    if (!**p)
      continue;
    std::string candidate = std::string(*p) + "/" + name;
    if (found(candidate))
      result = g_strdup(candidate.c_str());
  }
  g_strfreev(parts);
  return result;
}

} // namespace

char *find_in_path(const char *file) { return search_path(file, false); }
char *find_dir_in_path(const char *dir) { return search_path(dir, true); }

// ---- look-up tables of PolSARpro classifications --------------------------------------

void populate_polsarpro_classification_optionmenu(void) {
  GtkWidget *option_menu = get_widget_checked("browse_select_colormap_optionmenu");
  // The function can be called again: an earlier menu is detached before the new one is attached.
  if (gtk_option_menu_get_menu(GTK_OPTION_MENU(option_menu)))
    gtk_option_menu_remove_menu(GTK_OPTION_MENU(option_menu));
  GtkWidget *menu = gtk_menu_new();
  // "None" takes position 0 and the separator position 1, which is why the tables are numbered
  // from 2.
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("None"));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());

  if (!g_polsarpro_classification_optionmenu_ht)
    g_polsarpro_classification_optionmenu_ht =
        g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);

  std::vector<std::string> names;
  const std::string folder = std::string(get_qor_share_dir()) + "/look_up_tables";
  // If the folder cannot be opened, the menu simply ends up with "None" and the separator.
  if (GDir *dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    constexpr size_t kMaxTables = 40;
    while (const char *entry = g_dir_read_name(dir)) {
      // Only the last dot counts and the comparison is case-sensitive: "a.b.pal" is accepted,
      // "a.PAL" is not.
      const char *dot = std::strrchr(entry, '.');
      if (!dot || std::strcmp(dot, ".pal") != 0)
        continue;
      const std::string path = folder + "/" + entry;
      if (!is_jasc_palette_lut(path.c_str()))
        continue;
      // Stores the name without its extension: for "Entropy.pal" the dot is at offset 7, leaving
      // "Entropy". The copy is needed because entry belongs to the directory reader and does not
      // outlive the next read.
      names.emplace_back(entry, dot - entry);
      if (names.size() == kMaxTables)
        break;
    }
    g_dir_close(dir);
  }
  // Directories are read in no particular order, so the names are sorted before positions are
  // given out.
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    return strcmp_case(a.c_str(), b.c_str()) < 0;
  });
  int index = 2;
  for (const std::string &name : names) {
    GtkWidget *item = gtk_menu_item_new_with_label(name.c_str());
    // The item owns this copy of the name and frees it when it is destroyed.
    g_object_set_data_full(G_OBJECT(item), "file", g_strdup(name.c_str()), g_free);
    g_object_set_data(G_OBJECT(item), "index", GINT_TO_POINTER(index));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    // The key is a separate copy because the hash table frees its keys itself. The position stored
    // here must equal the item's place in the menu, as select_polsarpro_classification_lut passes
    // it on directly.
    g_hash_table_insert(g_polsarpro_classification_optionmenu_ht, g_strdup(name.c_str()),
                        GINT_TO_POINTER(index));
    ++index;
  }
  gtk_option_menu_set_menu(GTK_OPTION_MENU(option_menu), menu);
  gtk_option_menu_set_history(GTK_OPTION_MENU(option_menu), 0);
  gtk_widget_show_all(menu);
  gtk_widget_show(option_menu);
}

// Selects a table by its name without extension. A null name, an unknown one or a table not yet
// filled selects position 0, "None".
void select_polsarpro_classification_lut(const char *name) {
  int index = 0;
  if (g_polsarpro_classification_optionmenu_ht && name) {
    // A null result can only mean "not found", because stored positions start at 2 and are never
    // 0.
    gpointer found = g_hash_table_lookup(g_polsarpro_classification_optionmenu_ht, name);
    if (found)
      index = GPOINTER_TO_INT(found);
  }
  set_combo_box_item(get_widget_checked("browse_select_colormap_optionmenu"), index);
}
