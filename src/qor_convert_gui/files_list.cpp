// The input and completed lists: their stores and columns, and the
// acceptance of inputs named on the command line. (Moving rows between the
// lists, renaming and thumbnails come with the batch windows.)
#include "qor_convert_gui.h"

#include "caplib.h"
#include "ceos.h"
#include "meta_read.h"
#include "qor.h"
#include "qor_meta.h"
#include "recovery.h"

#include <cstring>
#include <string>

GtkListStore *list_store = nullptr;
GtkListStore *completed_list_store = nullptr;

int COL_INPUT_FILE, COL_INPUT_FILE_SHORT, COL_ANCILLARY_FILE, COL_METADATA_FILE,
    COL_ALL_AUX_FILES, COL_ALL_AUX_FILES_SHORT, COL_INPUT_THUMBNAIL, COL_BAND_LIST,
    COL_OUTPUT_FILE, COL_OUTPUT_FILE_SHORT, COL_STATUS, COL_LOG, COL_POLSARPRO_INFO,
    COL_POLSARPRO_DISPLAY, COL_INTERFEROGRAM, COL_COHERENCE, COL_SLAVE_METADATA, COL_BASELINE,
    COL_UAVSAR_TYPE;
int COMP_COL_INPUT_FILE, COMP_COL_TMP_DIR;

namespace {

constexpr int kInputColumns = 19;
constexpr int kCompletedColumns = 26;

GtkTreeViewColumn *add_text_column(GtkWidget *view, const char *title, int column, bool visible) {
  GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
  GtkTreeViewColumn *col =
      gtk_tree_view_column_new_with_attributes(title, renderer, "text", column, nullptr);
  gtk_tree_view_column_set_resizable(col, TRUE);
  gtk_tree_view_column_set_visible(col, visible);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), col);
  return col;
}

GtkTreeViewColumn *add_pixbuf_column(GtkWidget *view, int column, bool visible) {
  GtkCellRenderer *renderer = gtk_cell_renderer_pixbuf_new();
  GtkTreeViewColumn *col =
      gtk_tree_view_column_new_with_attributes("", renderer, "pixbuf", column, nullptr);
  gtk_tree_view_column_set_visible(col, visible);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), col);
  return col;
}

std::string base_name(const std::string &path) {
  gchar *b = g_path_get_basename(path.c_str());
  std::string s = b;
  g_free(b);
  return s;
}

std::string lower_ext(const char *name) {
  const char *ext = findExt(name);
  std::string e = ext ? ext : "";
  for (char &c : e)
    c = static_cast<char>(g_ascii_tolower(c));
  return e;
}

// A product in the internal format whose metadata can be read and which is
// not complex; a metadata file that the reader rejects is reported, not
// fatal.
bool internal_product_usable(const std::string &meta) {
  int data_type = 0;
  const int failed = qor_run_recoverable([&] {
    meta_parameters *m = meta_read(meta.c_str());
    data_type = m && m->general ? m->general->data_type : 0;
    meta_free(m);
  });
  if (failed) {
    const std::string text = "The file cannot be used:\n  " + meta +
                             "\n\nIts metadata could not be read.";
    message_box(text.c_str());
    return false;
  }
  return data_type < COMPLEX_BYTE || data_type > COMPLEX_REAL64;
}

// The name to store for an input, or "" when it is not acceptable.
std::string file_is_valid(const char *name) {
  if (!name || !*name)
    return {};
  const std::string e = lower_ext(name);
  if (e == ".meta")
    return internal_product_usable(name) ? name : "";
  if (e == ".img") {
    char *meta = appendExt(name, ".meta");
    std::string m = meta;
    FREE(meta);
    return internal_product_usable(m) ? m : "";
  }
  if (e == ".tif" || e == ".tiff" || e == ".airsar" || e == ".bin")
    return name;
  if (e == ".hdr") {
    std::string rest(name, findExt(name) - name);
    if (lower_ext(rest.c_str()) == ".bin")
      return rest;
  }
  if (e.empty() && check_user_file(is_polsarpro, name))
    return std::string(name) + ".bin";
  if (e == ".xml" || e == ".rsc" || e == ".ann" || e == ".h5")
    return name;
  const std::string s = name;
  auto ends_with = [&s](const char *suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && g_ascii_strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
  };
  if (ends_with("_HDR.txt") || ends_with("_HDR")) {
    const char *hdr = strstr_case(name, "_HDR");
    return std::string(name, hdr - name);
  }

  std::string result;
  qor_run_recoverable([&] {
    char base[1024] = "";
    char **data = nullptr, **meta = nullptr;
    int bands = 0, trailer = 0;
    ceos_file_pairs_t pair = get_ceos_names(name, base, &data, &meta, &bands, &trailer);
    if (pair != NO_CEOS_FILE_PAIR && pair != CEOS_RAW_LDR_PAIR && pair != CEOS_raw_ldr_PAIR &&
        meta && meta[0]) {
      result = meta[0];
      for (int i = 0; i < 2 && pair != CEOS_IMG_LED_PAIR; ++i)
        if (meta[i] && s == meta[i])
          result = s;
    }
    free_ceos_names(data, meta);
  });
  return result;
}

std::string default_output_name(const std::string &input) {
  Settings *s = settings_get_from_gui();
  const std::string ext = settings_get_output_format_extension(s);
  settings_delete(s);
  gchar *dir = g_path_get_dirname(input.c_str());
  char *base = get_basename(input.c_str());
  std::string out = std::string(dir) + "/" + base;
  if (!ext.empty())
    out += "." + ext;
  g_free(dir);
  FREE(base);
  return out;
}

void add_input(const char *name) {
  // An annotation file whose data type cannot be read ends here with a
  // message naming it.
  if (lower_ext(name) == ".ann" && check_user_file(is_uavsar_polsar, name, -1) == -1)
    return;
  const std::string accepted = file_is_valid(name);
  if (accepted.empty()) {
    qorPrintStatus("Not a usable input file: %s\n", name);
    return;
  }
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    gchar *existing = nullptr;
    gtk_tree_model_get(model, &iter, COL_INPUT_FILE, &existing, -1);
    const bool same = existing && accepted == existing;
    g_free(existing);
    if (same) {
      qorPrintStatus("File '%s' is already in the list, skipping.\n", name);
      return;
    }
  }
  const std::string output = default_output_name(accepted);
  gtk_list_store_append(list_store, &iter);
  gtk_list_store_set(list_store, &iter, COL_INPUT_FILE, accepted.c_str(), COL_INPUT_FILE_SHORT,
                     base_name(accepted).c_str(), COL_ANCILLARY_FILE, "", COL_METADATA_FILE, "",
                     COL_ALL_AUX_FILES, "", COL_ALL_AUX_FILES_SHORT, "", COL_BAND_LIST, "",
                     COL_OUTPUT_FILE, output.c_str(), COL_OUTPUT_FILE_SHORT,
                     base_name(output).c_str(), COL_STATUS, "-", COL_LOG,
                     "Has not been processed yet.", COL_POLSARPRO_INFO, "", COL_POLSARPRO_DISPLAY,
                     "", -1);
}

} // namespace

void setup_files_list(void) {
  COL_INPUT_FILE = 0;
  COL_INPUT_FILE_SHORT = 1;
  COL_ANCILLARY_FILE = 2;
  COL_METADATA_FILE = 3;
  COL_ALL_AUX_FILES = 4;
  COL_ALL_AUX_FILES_SHORT = 5;
  COL_INPUT_THUMBNAIL = 6;
  COL_BAND_LIST = 7;
  COL_OUTPUT_FILE = 8;
  COL_OUTPUT_FILE_SHORT = 9;
  COL_STATUS = 10;
  COL_LOG = 11;
  COL_POLSARPRO_INFO = 12;
  COL_POLSARPRO_DISPLAY = 13;
  COL_INTERFEROGRAM = 14;
  COL_COHERENCE = 15;
  COL_SLAVE_METADATA = 16;
  COL_BASELINE = 17;
  COL_UAVSAR_TYPE = 18;
  COMP_COL_INPUT_FILE = 0;
  COMP_COL_TMP_DIR = 9;

  GType input_types[kInputColumns];
  for (GType &t : input_types)
    t = G_TYPE_STRING;
  input_types[COL_INPUT_THUMBNAIL] = GDK_TYPE_PIXBUF;
  list_store = gtk_list_store_newv(kInputColumns, input_types);

  GType completed_types[kCompletedColumns];
  for (GType &t : completed_types)
    t = G_TYPE_STRING;
  completed_types[5] = completed_types[6] = GDK_TYPE_PIXBUF;
  completed_list_store = gtk_list_store_newv(kCompletedColumns, completed_types);

  GtkWidget *view = get_widget_checked("files_list");
  gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(list_store));
  const struct {
    const char *title;
    bool visible;
  } input_columns[kInputColumns] = {
      {"Input File", false},     {"Input File", true},      {"Ancillary File", false},
      {"Meta File", false},      {"Ancillary Files", false}, {"Ancillary Files", false},
      {"", true},                {"Bands", true},           {"Output File", false},
      {"Output File", true},     {"Status", true},          {"Log Info", false},
      {"", false},               {"PolSARPro Settings", false}, {"Interferogram", false},
      {"Coherence", false},      {"Slave metadata", false}, {"Baseline", false},
      {"UAVSAR Type", false}};
  for (int i = 0; i < kInputColumns; ++i) {
    if (i == COL_INPUT_THUMBNAIL)
      add_pixbuf_column(view, i, g_show_thumbnail_columns);
    else
      add_text_column(view, input_columns[i].title, i, input_columns[i].visible);
  }
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                              GTK_SELECTION_MULTIPLE);

  GtkWidget *completed = get_widget_checked("completed_files_list");
  gtk_tree_view_set_model(GTK_TREE_VIEW(completed), GTK_TREE_MODEL(completed_list_store));
  add_text_column(completed, "Data File", 1, true);
  add_pixbuf_column(completed, 5, g_show_thumbnail_columns);
  add_text_column(completed, "Output File", 4, true);
  add_text_column(completed, "Status", 7, true);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(completed)),
                              GTK_SELECTION_MULTIPLE);
}

void populate_files_list(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (g_str_has_suffix(arg, ".cfg") || g_str_has_suffix(arg, ".config")) {
      // Saved settings are applied by the settings loader, which comes
      // with the batch windows.
      qorPrintStatus("Settings files are not read yet: %s\n", arg);
      continue;
    }
    add_input(arg);
  }
  input_data_formats_changed();
  update_summary();
}

void refresh_file_names(void) {
  GtkWidget *view = get_widget_checked("files_list");
  GtkTreeViewColumn *full = gtk_tree_view_get_column(GTK_TREE_VIEW(view), COL_INPUT_FILE);
  GtkTreeViewColumn *shortc = gtk_tree_view_get_column(GTK_TREE_VIEW(view), COL_INPUT_FILE_SHORT);
  GtkTreeViewColumn *out_full = gtk_tree_view_get_column(GTK_TREE_VIEW(view), COL_OUTPUT_FILE);
  GtkTreeViewColumn *out_short =
      gtk_tree_view_get_column(GTK_TREE_VIEW(view), COL_OUTPUT_FILE_SHORT);
  if (full && shortc && out_full && out_short) {
    gtk_tree_view_column_set_visible(full, show_full_paths);
    gtk_tree_view_column_set_visible(shortc, !show_full_paths);
    gtk_tree_view_column_set_visible(out_full, show_full_paths);
    gtk_tree_view_column_set_visible(out_short, !show_full_paths);
  }
}

void update_all_extensions(void) {
  if (!list_store)
    return;
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    gchar *input = nullptr;
    gtk_tree_model_get(model, &iter, COL_INPUT_FILE, &input, -1);
    const std::string output = default_output_name(input ? input : "");
    g_free(input);
    gtk_list_store_set(list_store, &iter, COL_OUTPUT_FILE, output.c_str(), COL_OUTPUT_FILE_SHORT,
                       base_name(output).c_str(), -1);
  }
}

char *get_ancillary_file_from_input_list(const char *file) {
  if (!list_store || !file)
    return nullptr;
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    gchar *input = nullptr, *ancillary = nullptr;
    gtk_tree_model_get(model, &iter, COL_INPUT_FILE, &input, COL_ANCILLARY_FILE, &ancillary, -1);
    const bool match = input && std::strcmp(input, file) == 0;
    g_free(input);
    if (match)
      return ancillary;
    g_free(ancillary);
  }
  return nullptr;
}

SIGNAL_CALLBACK void on_show_thumbnails_checkbutton_toggled(GtkWidget *, gpointer) {
  g_show_thumbnail_columns = !g_show_thumbnail_columns;
  GtkTreeViewColumn *in =
      gtk_tree_view_get_column(GTK_TREE_VIEW(get_widget_checked("files_list")), COL_INPUT_THUMBNAIL);
  GtkTreeViewColumn *out =
      gtk_tree_view_get_column(GTK_TREE_VIEW(get_widget_checked("completed_files_list")), 1);
  if (in)
    gtk_tree_view_column_set_visible(in, g_show_thumbnail_columns);
  if (out)
    gtk_tree_view_column_set_visible(out, g_show_thumbnail_columns);
}
