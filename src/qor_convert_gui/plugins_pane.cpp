// The external-tool pane: the plug-ins of the share directory's
// "plugins.cfg", one entry row per parameter, and the command line of the
// chosen plug-in.
#include "qor_convert_gui.h"

#include "cla.h"
#include "qor.h"

#include <fstream>
#include <sstream>
#include <string>

// Loads the plug-in definitions into this table, builds a menu and a hidden row of widgets for
// each parameter in use, then shows the rows of the chosen plug-in. The menu holds "None" at
// position 0 and a separator at 1, so plug-in i sits at i + 2, and the functions below convert
// between the two. The entries' texts are read back either as a command line for the chosen
// plug-in or as a quoted list covering the rows of every plug-in. load_external_commands has to
// come first, since the others work on the rows it creates.
ExternalCommand commands[kMaxExternalCommands];
int num_external = 0;

namespace {

// Backs the pointers returned by both getters below. Each of them clears it first, so a caller
// must copy the text before calling either one again.
std::string g_command_line;

// The parameter rows, top to bottom.
GList *param_rows() {
  // The caller frees the returned list with g_list_free; the row widgets themselves stay owned by
  // the box.
  return gtk_container_get_children(GTK_CONTAINER(get_widget_checked("vbox_external_params")));
}

GtkWidget *row_entry(GtkWidget *row) {
  GList *children = gtk_container_get_children(GTK_CONTAINER(row));
  GtkWidget *entry = nullptr;
  for (GList *c = children; c; c = c->next)
    if (GTK_IS_ENTRY(c->data))
      entry = GTK_WIDGET(c->data);
  g_list_free(children);
  return entry;
}

GtkWidget *make_param_row(int tool, int arg) {
  const Arg &a = commands[tool].args[arg];
  GtkWidget *row = gtk_hbox_new(FALSE, 1);
  // The two indices travel with the row widget, so that later code can tell which plug-in and
  // argument slot a row stands for without parsing names.
  g_object_set_data(G_OBJECT(row), "tool", GINT_TO_POINTER(tool));
  g_object_set_data(G_OBJECT(row), "arg", GINT_TO_POINTER(arg));
  GtkWidget *label = gtk_label_new(nullptr);
  const std::string text = std::string(a.description) + ": ";
  // The description is escaped because it ends up in Pango markup, where a bare & or < would make
  // the label fail to parse. Required parameters are bold.
  gchar *markup = a.optional ? g_markup_printf_escaped("%s", text.c_str())
                             : g_markup_printf_escaped("<span weight=\"bold\">%s</span>",
                                                       text.c_str());
  gtk_label_set_markup(GTK_LABEL(label), markup);
  g_free(markup);
  gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.5f);
  gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 2);
  GtkWidget *entry = gtk_entry_new();
  gchar *name = g_strdup_printf("entry_%d_%d", tool, arg);
  gtk_widget_set_name(entry, name);
  atk_object_set_name(gtk_widget_get_accessible(entry), a.description);
  g_free(name);
  // Indexed by the argument's type: type 3 gives an entry 200 pixels wide, and a type outside 0 to
  // 3 uses the first width, 100.
  static const int kWidth[] = {100, 100, 80, 200};
  gtk_widget_set_size_request(entry, kWidth[a.type >= 0 && a.type <= 3 ? a.type : 0], -1);
  gtk_box_pack_end(GTK_BOX(row), entry, FALSE, FALSE, 2);
  // Showing everything and then hiding the row leaves the label and entry marked visible, so a
  // single gtk_widget_show on the row later reveals all of it.
  gtk_widget_show_all(row);
  gtk_widget_hide(row);
  return row;
}

} // namespace

void load_external_commands(void) {
  // Reset first, so that a file that can't be opened leaves a menu with just "None" and no
  // parameter rows.
  num_external = 0;
  char *file = find_in_share("plugins.cfg");
  std::ifstream in(file ? file : "");
  if (!in) {
    qorPrintWarning("Could not open share file: %s\n", file ? file : "plugins.cfg");
    qorPrintStatus("No plugins.\n");
  } else {
    qorPrintStatus("Parsing plugins.cfg...\n");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> warnings;
    num_external = parse_external_commands(text.str(), commands, &warnings);
    for (const std::string &w : warnings)
      qorPrintWarning("%s", w.c_str());
    qorPrintStatus("Found %d plugin%s.\n", num_external, num_external == 1 ? "" : "s");
  }
  g_free(file);

  GtkWidget *option_menu = get_widget_checked("external_optionmenu");
  GtkWidget *menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("None"));
  // The separator takes position 1, which is why the plug-ins start at 2. Without plug-ins it is
  // left out.
  if (num_external > 0)
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  for (int i = 0; i < num_external; ++i)
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(commands[i].name));
  gtk_option_menu_set_menu(GTK_OPTION_MENU(option_menu), menu);
  gtk_option_menu_set_history(GTK_OPTION_MENU(option_menu), 0);
  gtk_widget_show_all(menu);
  gtk_widget_show(option_menu);

  GtkWidget *box = get_widget_checked("vbox_external_params");
  // Type 0 marks an unused slot, which gets no row. Rows are packed by plug-in and then by
  // argument, and the CSV functions depend on this order.
  for (int i = 0; i < num_external; ++i)
    for (int k = 0; k < 4; ++k)
      if (commands[i].args[k].type != 0)
        gtk_box_pack_start(GTK_BOX(box), make_param_row(i, k), FALSE, FALSE, 2);
}

void external_settings_changed(void) {
  const int on = get_checked("external_checkbutton");
  enable_widget("external_tab_label", on);
  enable_widget("vbox_external", on);
  // When switched off, the rows and the comment keep their last state, as the whole pane is
  // disabled anyway.
  if (!on)
    return;
  const int m = gtk_option_menu_get_history(GTK_OPTION_MENU(get_widget_checked("external_optionmenu")));
  GList *rows = param_rows();
  for (GList *r = rows; r; r = r->next) {
    const int tool = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(r->data), "tool"));
    // Plug-in 0 shows its rows at menu position 2, plug-in 3 at position 5. "None" matches no row,
    // so all of them are hidden.
    if (m == tool + 2)
      gtk_widget_show(GTK_WIDGET(r->data));
    else
      gtk_widget_hide(GTK_WIDGET(r->data));
  }
  g_list_free(rows);
  put_string_to_label("external_comment_label",
                      m >= 2 && m - 2 < num_external ? commands[m - 2].comment : "");
}

const char *get_external_command_line(void) {
  g_command_line.clear();
  const int m = gtk_option_menu_get_history(GTK_OPTION_MENU(get_widget_checked("external_optionmenu")));
  // "None", the separator and an unset menu (-1) all give an empty command line.
  if (m < 2 || m - 2 >= num_external)
    return g_command_line.c_str();
  const int tool = m - 2;
  // One value for each argument slot. A slot without a row keeps an empty string, so the values
  // stay aligned with the plug-in's args.
  std::vector<std::string> values(4);
  GList *rows = param_rows();
  for (GList *r = rows; r; r = r->next) {
    if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(r->data), "tool")) != tool)
      continue;
    const int arg = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(r->data), "arg"));
    if (GtkWidget *e = row_entry(GTK_WIDGET(r->data)))
      values[arg] = gtk_entry_get_text(GTK_ENTRY(e));
  }
  g_list_free(rows);
  g_command_line = external_command_line(commands[tool], values);
  return g_command_line.c_str();
}

void populate_external_params_from_csv(const char *csv) {
  // The fields are matched to rows by position across all plug-ins, hidden rows included, in the
  // order get_external_parameters_as_csv writes them. Surplus fields are ignored, and rows beyond
  // the last field keep their text.
  const std::vector<std::string> values = split_quoted_fields(csv ? csv : "");
  GList *rows = param_rows();
  std::size_t i = 0;
  for (GList *r = rows; r && i < values.size(); r = r->next, ++i)
    if (GtkWidget *e = row_entry(GTK_WIDGET(r->data)))
      gtk_entry_set_text(GTK_ENTRY(e), values[i].c_str());
  g_list_free(rows);
}

const char *get_external_parameters_as_csv(void) {
  g_command_line.clear();
  GList *rows = param_rows();
  for (GList *r = rows; r; r = r->next) {
    if (GtkWidget *e = row_entry(GTK_WIDGET(r->data))) {
      std::string v = gtk_entry_get_text(GTK_ENTRY(e));
      std::string quoted;
      // Quotes inside a value are doubled, so a"b is written as "a""b".
      for (char c : v)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      // Even an empty first value leaves two quote characters in the buffer, so the emptiness test
      // is true for the first field alone and commas fall between fields.
      g_command_line += (g_command_line.empty() ? "\"" : ",\"") + quoted + "\"";
    }
  }
  g_list_free(rows);
  return g_command_line.c_str();
}

SIGNAL_CALLBACK void on_external_optionmenu_changed(GtkWidget *, gpointer) {
  external_settings_changed();
  update_summary();
}
