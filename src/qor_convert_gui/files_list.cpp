// The input and completed lists: their stores, columns and cell colours,
// the acceptance of an input, the move of a finished row to the completed
// list and back, and the output names of the rows.
#include "qor_convert_gui.h"

#include "caplib.h"
#include "ceos.h"
#include "meta_read.h"
#include "qor.h"
#include "qor_meta.h"
#include "recovery.h"

#include <cstring>
#include <string>

// Both stores are created in setup_files_list and are null until then, which is why some functions
// below test list_store before using it. A row starts in list_store, goes to completed_list_store
// through move_to_completed_files_list, and comes back through move_from_completed_files_list.
// After setup the tree views hold the references, so these pointers stay good only as long as
// their views keep the stores.
GtkListStore *list_store = nullptr;
GtkListStore *completed_list_store = nullptr;

// The column numbers are variables filled in by setup_files_list. Before that call they are all
// zero, so any earlier access would address the first column whatever name it used.
int COL_INPUT_FILE, COL_INPUT_FILE_SHORT, COL_ANCILLARY_FILE, COL_METADATA_FILE,
    COL_ALL_AUX_FILES, COL_ALL_AUX_FILES_SHORT, COL_INPUT_THUMBNAIL, COL_BAND_LIST,
    COL_OUTPUT_FILE, COL_OUTPUT_FILE_SHORT, COL_STATUS, COL_LOG, COL_POLSARPRO_INFO,
    COL_POLSARPRO_DISPLAY, COL_INTERFEROGRAM, COL_COHERENCE, COL_SLAVE_METADATA, COL_BASELINE,
    COL_UAVSAR_TYPE;
int COMP_COL_INPUT_FILE, COMP_COL_INPUT_FILE_SHORT, COMP_COL_ANCILLARY_FILE, COMP_COL_OUTPUT_FILE,
    COMP_COL_OUTPUT_FILE_SHORT, COMP_COL_OUTPUT_THUMBNAIL, COMP_COL_OUTPUT_THUMBNAIL_BIG,
    COMP_COL_STATUS, COMP_COL_LOG, COMP_COL_TMP_DIR, COMP_COL_LAYOVER_SHADOW_MASK_FILE,
    COMP_COL_CLIPPED_DEM_FILE, COMP_COL_SIMULATED_SAR_FILE, COMP_COL_FARADAY_FILE,
    COMP_COL_HIST_FILE, COMP_COL_CLASS_MAP_FILE, COMP_COL_ORIGINAL_METADATA_FILE,
    COMP_COL_METADATA_FILE, COMP_COL_POLSARPRO_INFO, COMP_COL_INTERFEROGRAM, COMP_COL_COHERENCE,
    COMP_COL_SLAVE_METADATA, COMP_COL_BASELINE, COMP_COL_INCID_ANGLES_FILE, COMP_COL_UAVSAR_TYPE,
    COMP_COL_KML_FILE;

namespace {

// These counts size the type arrays, the title tables and the loops in setup_files_list. Adding a
// column means raising the count, giving the new variable its number and adding its title in the
// same position.
constexpr int kInputColumns = 19;
constexpr int kCompletedColumns = 26;

// Appends one column showing a store column as text. A caller passes its own renderer when it
// needs to make the cells editable or attach a cell data function; otherwise a plain one is made
// here. Columns are appended, so the order of the calls decides the position by which
// gtk_tree_view_get_column finds them later.
GtkTreeViewColumn *add_text_column(GtkWidget *view, const char *title, int column, bool visible,
                                   GtkCellRenderer *renderer = nullptr) {
  if (!renderer)
    renderer = gtk_cell_renderer_text_new();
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

// Gives the extension with its dot in lower case, or an empty string when findExt finds none, so
// that callers can compare with ".meta" and the like without minding the case of the name.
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
  int failed;
  {
    // The inner block gives this lock back before the message box opens. When
    // add_to_files_list_iter is the caller it already holds a LibraryLock of its own, so the lock
    // has to be one that the same thread can take again.
    LibraryLock lock;
    // The metadata is read through qor_run_recoverable so that a failure inside the reader comes
    // back as a nonzero result here, where it can be reported with the name of the file.
    failed = qor_run_recoverable([&] {
      meta_parameters *m = meta_read(meta.c_str());
      data_type = m && m->general ? m->general->data_type : 0;
      meta_free(m);
    });
  }
  if (failed) {
    const std::string text = "The file cannot be used:\n  " + meta +
                             "\n\nIts metadata could not be read.";
    message_box(text.c_str());
    return false;
  }
  // Everything between COMPLEX_BYTE and COMPLEX_REAL64 is refused, which relies on the complex
  // types lying next to each other in the numbering. A complex product is turned down without a
  // message, unlike one whose metadata cannot be read.
  return data_type < COMPLEX_BYTE || data_type > COMPLEX_REAL64;
}

// Whether the description of a CEOS product allows its import: raw signal
// data and the optical sensors' levels 1A and 1B1 are refused.
bool ceos_product_usable(const char *name) {
  // A file for which no description can be had is refused. The description belongs to this
  // function, so it is released after the two tests have used it.
  ceos_description *d = get_ceos_description(name, REPORT_LEVEL_NONE);
  if (!d)
    return false;
  const bool optical_unprocessed = (d->sensor == AVNIR || d->sensor == PRISM) &&
                                   (d->product == LEVEL_1A || d->product == LEVEL_1B1);
  const bool usable = !optical_unprocessed && d->product != RAW;
  FREE(d);
  return usable;
}

} // namespace

// The name to store for an input, or "" when it is not acceptable.
std::string file_is_valid(const char *name) {
  if (!name || !*name)
    return {};
  const std::string e = lower_ext(name);
  if (e == ".meta")
    return internal_product_usable(name) ? name : "";
  // An image is listed under its metadata file: "scene.img" is tested and returned as
  // "scene.meta", so choosing either file of the pair leads to the same row and the duplicate test
  // can recognise it.
  if (e == ".img") {
    char *meta = appendExt(name, ".meta");
    std::string m = meta;
    FREE(meta);
    return internal_product_usable(m) ? m : "";
  }
  // These kinds are accepted by extension alone; the file is not opened here, so a damaged one is
  // still listed.
  if (e == ".tif" || e == ".tiff" || e == ".airsar" || e == ".bin")
    return name;
  if (e == ".hdr") {
    // A header counts only when another extension stands before ".hdr". For "C11.bin.hdr" the rest
    // is "C11.bin", whose extension is ".bin", so that is returned. For "scene.hdr" the rest has
    // no ".bin" and the name goes on to the later tests.
    std::string rest(name, findExt(name) - name);
    if (lower_ext(rest.c_str()) == ".bin")
      return rest;
  }
  // A name without extension that passes the PolSARpro check is stored with ".bin" added, so "C11"
  // becomes "C11.bin".
  if (e.empty() && check_user_file(is_polsarpro, name))
    return std::string(name) + ".bin";
  if (e == ".xml" || e == ".rsc" || e == ".ann" || e == ".h5")
    return name;
  const std::string s = name;
  auto ends_with = [&s](const char *suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && g_ascii_strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
  };
  // The name is cut where "_HDR" begins, so "scene_HDR.txt" and "scene_HDR" both give "scene". The
  // suffix is compared without regard to case.
  if (ends_with("_HDR.txt") || ends_with("_HDR")) {
    const char *hdr = strstr_case(name, "_HDR");
    return std::string(name, hdr - name);
  }

  // A CEOS product: a known pair of leader and data files whose product the
  // workflow can take (no raw signal data, no optical level 1A or 1B1).
  std::string result;
  // The lock is held from here to the end of the function, since the CEOS lookup runs in the
  // libraries. The extension tests above return before it is taken.
  LibraryLock lock;
  // The result starts empty, so a failure of the lookup before a name is set means that the file
  // is refused.
  qor_run_recoverable([&] {
    char base[1024] = "";
    char **data = nullptr, **meta = nullptr;
    int bands = 0, trailer = 0;
    ceos_file_pairs_t pair = get_ceos_names(name, base, &data, &meta, &bands, &trailer);
    if (pair != NO_CEOS_FILE_PAIR && pair != CEOS_RAW_LDR_PAIR && pair != CEOS_raw_ldr_PAIR &&
        meta && meta[0] && ceos_product_usable(name)) {
      // The first metadata name stands for the product whichever of its files was chosen. For
      // pairs other than CEOS_IMG_LED_PAIR, a name that is itself one of the first two metadata
      // names is kept as given, so choosing the second of them does not turn it into the first.
      result = meta[0];
      for (int i = 0; i < 2 && pair != CEOS_IMG_LED_PAIR; ++i)
        if (meta[i] && s == meta[i])
          result = s;
    }
    free_ceos_names(data, meta);
  });
  return result;
}


namespace {

// gtk_tree_model_get hands out a newly allocated copy of a string cell, which is freed here once
// the std::string has its own. A cell that was never set reads as null and becomes an empty
// string, so callers need not tell the two apart. It must not be used on the thumbnail columns,
// which hold pixbufs.
std::string column_string(GtkTreeModel *model, GtkTreeIter *iter, int column) {
  gchar *text = nullptr;
  gtk_tree_model_get(model, iter, column, &text, -1);
  std::string s = text ? text : "";
  g_free(text);
  return s;
}

std::string or_empty(const char *s) { return s ? s : ""; }

// The parts of a row's output name that do not come from the input name.
OutputNaming row_naming(const std::string &uavsar_type, const std::string &polsarpro_info) {
  OutputNaming n;
  n.output_directory = output_directory ? output_directory : "";
  Settings *s = settings_get_from_gui();
  n.extension = settings_get_output_format_extension(s);
  settings_delete(s);
  n.uavsar_type = uavsar_type;
  n.polsarpro_type = extract_image_data_type(polsarpro_info.c_str());
  return n;
}

// "-" or the polarisation codes of an ALOS product's data files, or the
// bands a UAVSAR type holds.
std::string build_band_list(const std::string &file, const std::string &uavsar_type) {
  if (has_prepension(file.c_str())) {
    std::string list;
    // Declared outside the lambda because the final test needs the count after the lookup has
    // ended.
    int bands = 0;
    qor_run_recoverable([&] {
      // The first four characters of the file part are dropped before the lookup, so "LED-ABC" is
      // looked up as "ABC" in the same folder.
      const std::string plain = path_folder_part(file) + path_file_part(file).substr(4);
      char base[1024] = "";
      char **data = nullptr, **meta = nullptr;
      int trailer = 0;
      get_ceos_names(plain.c_str(), base, &data, &meta, &bands, &trailer);
      for (int i = 0; bands > 1 && data && i < bands; ++i) {
        const std::string b = path_file_part(data[i] ? data[i] : "");
        // The code is the text between the first two dashes. In "IMG-HV-ABC" the dashes are at 3
        // and 6, so two characters from position 4 are taken: "HV". Without a second dash the rest
        // of the name is used, and either way the code is cut to seven characters. Names without a
        // dash are left out of the list.
        const std::size_t dash = b.find('-');
        if (dash == std::string::npos)
          continue;
        const std::size_t next = b.find('-', dash + 1);
        std::string code = b.substr(dash + 1, next == std::string::npos ? std::string::npos
                                                                       : next - dash - 1);
        code.resize(std::min<std::size_t>(code.size(), 7));
        list += (list.empty() ? "" : ", ") + code;
      }
      free_ceos_names(data, meta);
    });
    return bands > 1 && !list.empty() ? list : "-";
  }
  static const struct {
    const char *type;
    const char *bands;
  } kUavsar[] = {{"INT_GRD", "INTERFEROGRAM_AMP,INTERFEROGRAM_PHASE"},
                 {"INT", "INTERFEROGRAM_AMP,INTERFEROGRAM_PHASE"},
                 {"COR_GRD", "COHERENCE"},
                 {"COR", "COHERENCE"},
                 {"AMP_GRD", "AMP1,AMP2"},
                 {"AMP", "AMP1,AMP2"},
                 {"HGT_GRD", "HEIGHT"},
                 {"HGT", "HEIGHT"},
                 {"UNW_GRD", "UNWRAPPED_PHASE"},
                 {"UNW", "UNWRAPPED_PHASE"},
                 {"GRD", "HHHH,HVHV,VVVV,HHHV,HHVV,HVVV"},
                 {"MLC", "HHHH,HVHV,VVVV,HHHV,HHVV,HVVV"}};
  // The type is compared as a whole, so "INT" does not match the "INT_GRD" entry and the order of
  // the table does not matter. An empty or unlisted type gives "-".
  for (const auto &u : kUavsar)
    if (uavsar_type == u.type)
      return u.bands;
  return "-";
}

std::string polsarpro_display(const std::string &info) {
  if (info.empty())
    return "";
  const std::size_t semi = info.find(';');
  if (semi == std::string::npos) {
    std::printf("Invalid PolSARPro aux info found.\n");
    return "";
  }
  const std::string lut = info.substr(semi + 1);
  const bool segmentation = info[0] == '0';
  const char *suffix = segmentation ? " (Segmentation)" : "";
  if (g_ascii_strcasecmp(lut.c_str(), "none") != 0)
    return lut + suffix;
  return segmentation ? std::string("Greyscale") + suffix : "-";
}

// Before the first run there are no stored settings to compare with, and that counts as unchanged.
// The settings read from the widgets are a temporary object and are deleted after the comparison.
bool settings_unchanged_since_execute() {
  if (!settings_on_execute)
    return true;
  Settings *now = settings_get_from_gui();
  const bool same = settings_equal(now, settings_on_execute);
  settings_delete(now);
  return same;
}

// Draws an output name in red when a file of that name already exists and a run would replace it.
// The function serves both output columns and chooses the full or the short name by
// show_full_paths, not by the column it draws. It runs whenever a cell is drawn, so anything added
// here is paid for at each redraw, as the file test already is.
void render_output_name(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
                        GtkTreeIter *iter, gpointer) {
  const std::string status = column_string(model, iter, COL_STATUS);
  const std::string full = column_string(model, iter, COL_OUTPUT_FILE);
  // A finished row expects its output to exist, so it is not marked while the settings are those
  // of the run. Once the user changes a setting, the same row with the same file turns red again.
  // The settings are read from the widgets only for rows whose status is "Done".
  const bool done = status == "Done" && settings_unchanged_since_execute();
  const bool warn = !done && status != "Processing..." && !full.empty() && fileExists(full.c_str());
  GdkColor red = {0, 65535, 0, 0};
  // One renderer draws all rows of the column, so the colour has to be cleared as well as set;
  // otherwise the red of one row would carry over to the next.
  g_object_set(cell, "foreground-gdk", warn ? &red : nullptr, "foreground-set", warn, "text",
               (show_full_paths ? full : column_string(model, iter, COL_OUTPUT_FILE_SHORT)).c_str(),
               nullptr);
}

// Marks in red the status texts that need the user's attention. They are recognised by their
// beginnings, so code that writes such a status must keep these prefixes exactly, including case
// and colon.
void render_status(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
                   GtkTreeIter *iter, gpointer) {
  const std::string status = column_string(model, iter, COL_STATUS);
  const bool warn = status != "Done" && status != "Processing..." &&
                    (g_str_has_prefix(status.c_str(), "Error:") ||
                     g_str_has_prefix(status.c_str(), "Select:") ||
                     g_str_has_prefix(status.c_str(), "Add Ancillary File:"));
  GdkColor red = {0, 65535, 0, 0};
  g_object_set(cell, "foreground-gdk", warn ? &red : nullptr, "foreground-set", warn, "text",
               status.c_str(), nullptr);
}

// The path of the edited cell is not used: do_rename_selected receives just the new text. The
// store is not changed here, and the text shown after an edit is whatever the row then holds.
void edited_handler(GtkCellRendererText *, gchar *, gchar *new_text, gpointer) {
  do_rename_selected(new_text);
}

} // namespace

// Must run before anything else touches the lists, since it numbers the columns and creates the
// stores. The numbers come first because the type arrays, the title tables and the cell functions
// are all indexed by them.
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
  // The position in this table is the column number, and the titles further down follow the same
  // order. Moving an entry here without moving its title would put the wrong heading over the
  // data.
  int *completed[kCompletedColumns] = {
      &COMP_COL_INPUT_FILE,         &COMP_COL_INPUT_FILE_SHORT,
      &COMP_COL_ANCILLARY_FILE,     &COMP_COL_OUTPUT_FILE,
      &COMP_COL_OUTPUT_FILE_SHORT,  &COMP_COL_OUTPUT_THUMBNAIL,
      &COMP_COL_OUTPUT_THUMBNAIL_BIG, &COMP_COL_STATUS,
      &COMP_COL_LOG,                &COMP_COL_TMP_DIR,
      &COMP_COL_LAYOVER_SHADOW_MASK_FILE, &COMP_COL_CLIPPED_DEM_FILE,
      &COMP_COL_SIMULATED_SAR_FILE, &COMP_COL_FARADAY_FILE,
      &COMP_COL_HIST_FILE,          &COMP_COL_CLASS_MAP_FILE,
      &COMP_COL_ORIGINAL_METADATA_FILE, &COMP_COL_METADATA_FILE,
      &COMP_COL_POLSARPRO_INFO,     &COMP_COL_INTERFEROGRAM,
      &COMP_COL_COHERENCE,          &COMP_COL_SLAVE_METADATA,
      &COMP_COL_BASELINE,           &COMP_COL_INCID_ANGLES_FILE,
      &COMP_COL_UAVSAR_TYPE,        &COMP_COL_KML_FILE};
  for (int i = 0; i < kCompletedColumns; ++i)
    *completed[i] = i;

  GType input_types[kInputColumns];
  for (GType &t : input_types)
    t = G_TYPE_STRING;
  // All columns hold strings except the thumbnails, whose type has to be set before the store is
  // created because a list store's column types are fixed from then on.
  input_types[COL_INPUT_THUMBNAIL] = GDK_TYPE_PIXBUF;
  list_store = gtk_list_store_newv(kInputColumns, input_types);

  GType completed_types[kCompletedColumns];
  for (GType &t : completed_types)
    t = G_TYPE_STRING;
  completed_types[COMP_COL_OUTPUT_THUMBNAIL] = completed_types[COMP_COL_OUTPUT_THUMBNAIL_BIG] =
      GDK_TYPE_PIXBUF;
  completed_list_store = gtk_list_store_newv(kCompletedColumns, completed_types);

  GtkWidget *view = get_widget_checked("files_list");
  gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(list_store));
  // The view took its own reference when the model was set, so the one from creation is given up
  // here. The store then lives until the view lets go of it.
  g_object_unref(list_store);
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
  // One view column is made for each store column, hidden ones included, so position and store
  // column agree. refresh_file_names and show_thumbnail_columns rely on that when they look a view
  // column up by its COL_ number.
  for (int i = 0; i < kInputColumns; ++i) {
    if (i == COL_INPUT_THUMBNAIL) {
      add_pixbuf_column(view, i, g_show_thumbnail_columns);
    } else if (i == COL_OUTPUT_FILE || i == COL_OUTPUT_FILE_SHORT) {
      GtkCellRenderer *r = gtk_cell_renderer_text_new();
      g_object_set(r, "editable", TRUE, nullptr);
      g_signal_connect(r, "edited", G_CALLBACK(edited_handler), nullptr);
      GtkTreeViewColumn *c = add_text_column(view, input_columns[i].title, i,
                                             input_columns[i].visible, r);
      // The cell function is called after the "text" attribute has been applied and sets the text
      // again, so what it chooses is what appears.
      gtk_tree_view_column_set_cell_data_func(c, r, render_output_name, nullptr, nullptr);
    } else if (i == COL_STATUS) {
      GtkCellRenderer *r = gtk_cell_renderer_text_new();
      GtkTreeViewColumn *c = add_text_column(view, input_columns[i].title, i, true, r);
      gtk_tree_view_column_set_cell_data_func(c, r, render_status, nullptr, nullptr);
    } else {
      add_text_column(view, input_columns[i].title, i, input_columns[i].visible);
    }
  }
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                              GTK_SELECTION_MULTIPLE);

  GtkWidget *done = get_widget_checked("completed_files_list");
  gtk_tree_view_set_model(GTK_TREE_VIEW(done), GTK_TREE_MODEL(completed_list_store));
  g_object_unref(completed_list_store);
  static const char *const titles[kCompletedColumns] = {
      "Data File",       "Data File",     "Ancillary File",  "Output File",   "Output File",
      "",                "",              "Status",          "Log Info",      "Tmp Dir",
      "Layover Mask",    "Clipped DEM",   "Simulated SAR",   "Faraday",       "E/A Hist",
      "Class Map",       "Original Metadata", "Metadata",    nullptr,         "Interferogram",
      "Coherence",       "Slave metadata", "Baseline",       "Incidence Angles", "UAVSAR Type",
      "Overlay File"};
  for (int i = 0; i < kCompletedColumns; ++i) {
    // This column is kept in the store but has no view column, and its title is null. View columns
    // after it therefore stand one position lower than their store number: COMP_COL_INTERFEROGRAM
    // is 19 in the store and 18 in the view. Lookups by number with gtk_tree_view_get_column are
    // right only for columns before it, which covers those used in this file.
    if (i == COMP_COL_POLSARPRO_INFO)
      continue;
    if (i == COMP_COL_OUTPUT_THUMBNAIL)
      add_pixbuf_column(done, i, g_show_thumbnail_columns);
    else if (i == COMP_COL_OUTPUT_THUMBNAIL_BIG)
      add_pixbuf_column(done, i, false);
    else
      add_text_column(done, titles[i], i,
                      i == COMP_COL_STATUS || i == COMP_COL_INPUT_FILE_SHORT ||
                          i == COMP_COL_OUTPUT_FILE_SHORT);
  }
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(done)),
                              GTK_SELECTION_MULTIPLE);
  setup_thumbnail_popups();
}

// Keeps the full and the short output name in step; setting one column without the other would
// show a name that differs from the file written. The name must not be null.
void set_output_name(GtkTreeIter *iter, const char *name) {
  gtk_list_store_set(list_store, iter, COL_OUTPUT_FILE, name, COL_OUTPUT_FILE_SHORT,
                     path_file_part(name).c_str(), -1);
}

// Finds the first row whose input matches, and whose UAVSAR type matches if one is given, and
// names the output from that row's data. Without a matching row the given type is used with empty
// PolSARpro information. The caller frees the result with g_free.
char *determine_default_output_file_name_schemed(const char *input_file, const NamingScheme *scheme,
                                                 const char *uavsar_type) {
  const std::string input = or_empty(input_file), type = or_empty(uavsar_type);
  // The row of the input (of its UAVSAR type, when one is given) gives the
  // PolSARpro data type and the UAVSAR type.
  std::string row_type = type, polsarpro_info;
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    if (column_string(model, &iter, COL_INPUT_FILE) != input)
      continue;
    const std::string t = column_string(model, &iter, COL_UAVSAR_TYPE);
    if (!type.empty() && t != type)
      continue;
    row_type = t;
    polsarpro_info = column_string(model, &iter, COL_POLSARPRO_INFO);
    break;
  }
  return g_strdup(
      default_output_file_name(input, scheme, row_naming(row_type, polsarpro_info)).c_str());
}

// Completes a name typed by the user with the row's own input, UAVSAR type and PolSARpro type. It
// returns the name and leaves the row as it is, so the caller has to store it.
std::string renamed_output_of_row(GtkTreeIter *iter, const char *typed) {
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  return renamed_output_file_name(typed, column_string(model, iter, COL_INPUT_FILE),
                                  row_naming(column_string(model, iter, COL_UAVSAR_TYPE),
                                             column_string(model, iter, COL_POLSARPRO_INFO)));
}

// All ways into the input list end here. The input is checked, compared with the rows present,
// appended, and then named and given its thumbnail. TRUE means that the file is in the list, newly
// or from before, and iter_p, if given, then points to its row. FALSE means that it was refused,
// and iter_p is left untouched.
gboolean add_to_files_list_iter(const char *input_file, const char *ancillary_file,
                                const char *meta_file, const char *polsarpro_aux_info,
                                const char *uavsar_type, const char *interferogram,
                                const char *coherence, const char *slave_metadata,
                                const char *baseline, GtkTreeIter *iter_p) {
  // The checks of the file call the libraries, which the preview worker
  // may be using.
  LibraryLock lock;
  const std::string meta = or_empty(meta_file), uavsar = or_empty(uavsar_type);
  const std::string igram = or_empty(interferogram), coh = or_empty(coherence);
  // An annotation file whose data type cannot be read ends here with a
  // message naming it.
  if (input_file && lower_ext(input_file) == ".ann" &&
      check_user_file(is_uavsar_polsar, input_file, -1) == -1)
    return FALSE;
  std::string accepted = file_is_valid(input_file);
  if (accepted.empty()) {
    // A file that the checks do not recognise is still taken, under the name given, when the
    // caller supplies a metadata file for it. Without one it is refused.
    if (meta.empty() || !input_file || !*input_file)
      return FALSE;
    accepted = input_file;
  }
  // The check decides only whether the ancillary file is kept. The row stores the name as it was
  // given, not the one file_is_valid returns, and a file that fails the check leaves the column
  // empty while the input is still added.
  std::string ancillary = ancillary_file && *ancillary_file ? file_is_valid(ancillary_file) : "";
  const std::string ancillary_given = ancillary.empty() ? "" : or_empty(ancillary_file);

  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    bool duplicate;
    // What makes a duplicate depends on the kind of row: an interferogram is compared by its
    // interferogram file, a coherence image by its coherence file, and a plain input by its
    // accepted name. Rows with a UAVSAR type are not compared, because one annotation file can
    // give several rows, such as "INT" and "AMP".
    if (!igram.empty())
      duplicate = igram == column_string(model, &iter, COL_INTERFEROGRAM);
    else if (!uavsar.empty())
      duplicate = false;
    else if (!coh.empty())
      duplicate = coh == column_string(model, &iter, COL_COHERENCE);
    else
      duplicate = accepted == column_string(model, &iter, COL_INPUT_FILE);
    if (duplicate) {
      qorPrintStatus("File '%s' is already in the list, skipping.\n", input_file);
      if (iter_p)
        *iter_p = iter;
      return TRUE;
    }
  }

  const std::string info = or_empty(polsarpro_aux_info);
  // The type goes before the name so that rows from one annotation file can be told apart: type
  // "INT" with "/d/a.ann" is shown as "(INT) a.ann".
  const std::string short_input =
      uavsar.empty() ? path_file_part(accepted) : "(" + uavsar + ") " + path_file_part(accepted);
  // With both an ancillary and a metadata file the text has two labelled lines; with one of them
  // it is the bare name. This text is for display, and the separate columns keep the names that
  // are used for processing.
  std::string aux, aux_short;
  if (!ancillary_given.empty() && !meta.empty()) {
    aux = "CEOS: " + ancillary_given + "\nMetadata: " + meta;
    aux_short = "CEOS: " + path_file_part(ancillary_given) + "\nMetadata: " + path_file_part(meta);
  } else if (!ancillary_given.empty()) {
    aux = ancillary_given;
    aux_short = path_file_part(ancillary_given);
  } else if (!meta.empty()) {
    aux = meta;
    aux_short = path_file_part(meta);
  }
  // The row has to be in the store before its output is named, because the naming looks the row up
  // again to find its PolSARpro information.
  gtk_list_store_append(list_store, &iter);
  gtk_list_store_set(
      list_store, &iter, COL_INPUT_FILE, accepted.c_str(), COL_INPUT_FILE_SHORT,
      short_input.c_str(), COL_ANCILLARY_FILE, ancillary_given.c_str(), COL_METADATA_FILE,
      meta.c_str(), COL_ALL_AUX_FILES, aux.c_str(), COL_ALL_AUX_FILES_SHORT, aux_short.c_str(),
      COL_BAND_LIST, build_band_list(accepted, uavsar).c_str(), COL_STATUS, "-", COL_LOG,
      "Has not been processed yet.", COL_POLSARPRO_INFO, info.c_str(), COL_POLSARPRO_DISPLAY,
      polsarpro_display(info).c_str(), COL_INTERFEROGRAM, igram.c_str(), COL_COHERENCE,
      coh.c_str(), COL_SLAVE_METADATA, or_empty(slave_metadata).c_str(), COL_BASELINE,
      or_empty(baseline).c_str(), COL_UAVSAR_TYPE, uavsar.c_str(), -1);
  // An interferogram or coherence row takes its output name from that file and not from the input.
  // As the row is found by its input name, such a row is named with the type passed in unless the
  // two names are equal.
  const std::string named_after = !igram.empty() ? igram : !coh.empty() ? coh : accepted;
  char *output = determine_default_output_file_name_schemed(named_after.c_str(),
                                                            current_naming_scheme, uavsar.c_str());
  set_output_name(&iter, output);
  g_free(output);
  add_thumbnail(&iter);
  if (iter_p)
    *iter_p = iter;

  // A new row can bring in a format or auxiliary files that the list did not have, so the options
  // and the visible columns are brought up to date once the row is complete.
  input_data_formats_changed();
  refresh_file_names();
  // The first file of an empty list is selected at once. Later additions leave the selection as
  // the user has it.
  if (gtk_tree_model_iter_n_children(model, nullptr) == 1)
    gtk_tree_selection_select_all(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(get_widget_checked("files_list"))));
  return TRUE;
}

gboolean add_to_files_list(const char *input_file) {
  return add_to_files_list_iter(input_file, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
}

// True for a ".meta" file and for one of the first two metadata names of a CEOS pair that is not
// raw. The CEOS names are compared exactly, so the path must be written the way get_ceos_names
// builds it.
int is_meta_file(const char *file) {
  if (!file)
    return FALSE;
  if (lower_ext(file) == ".meta")
    return TRUE;
  bool meta = false;
  qor_run_recoverable([&] {
    char base[1024] = "";
    char **data = nullptr, **names = nullptr;
    int bands = 0, trailer = 0;
    ceos_file_pairs_t pair = get_ceos_names(file, base, &data, &names, &bands, &trailer);
    if (pair != NO_CEOS_FILE_PAIR && pair != CEOS_RAW_LDR_PAIR && pair != CEOS_raw_ldr_PAIR)
      for (int i = 0; names && i < 2; ++i)
        if (names[i] && std::strcmp(names[i], file) == 0)
          meta = true;
    free_ceos_names(data, names);
  });
  return meta;
}

// Copies the row to the completed list together with the files named in the intermediates file,
// then removes it from the input list. The intermediates file may be null or fail to open; the row
// is still moved, with those columns empty.
void move_to_completed_files_list(GtkTreeIter *iter, GtkTreeIter *completed_iter,
                                  const char *log_txt, const char *intermediates_file) {
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  auto col = [&](int c) { return column_string(model, iter, c); };

  static const struct {
    const char *tag;
    int *column;
  } kTags[] = {{"Layover/Shadow Mask", &COMP_COL_LAYOVER_SHADOW_MASK_FILE},
               {"Clipped DEM", &COMP_COL_CLIPPED_DEM_FILE},
               {"Simulated SAR", &COMP_COL_SIMULATED_SAR_FILE},
               {"Temp Dir", &COMP_COL_TMP_DIR},
               {"Faraday", &COMP_COL_FARADAY_FILE},
               {"Cloude-Pottier Histogram", &COMP_COL_HIST_FILE},
               {"Entropy-Alpha Class Map", &COMP_COL_CLASS_MAP_FILE},
               {"Meta", &COMP_COL_METADATA_FILE},
               {"Incidence Angles", &COMP_COL_INCID_ANGLES_FILE},
               {"KML File", &COMP_COL_KML_FILE},
               {"Output", &COMP_COL_OUTPUT_FILE}};
  std::vector<std::string> values(kCompletedColumns);
  std::vector<std::string> outputs;
  if (intermediates_file) {
    if (FILE *fp = fopen_regular(intermediates_file, "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, fp)) {
        // Each line is "tag: value", the tag being matched at the start without regard to case.
        // For "Temp Dir: /tmp/x" the eight characters of the tag are passed, then the colon and
        // the space, and the newline is cut from the end, leaving "/tmp/x". If a tag comes twice,
        // the later value replaces the earlier one, except for outputs.
        for (const auto &t : kTags) {
          const std::size_t n = std::strlen(t.tag);
          if (g_ascii_strncasecmp(line, t.tag, n) != 0)
            continue;
          const char *v = line + n;
          while (g_ascii_isspace(*v))
            ++v;
          if (*v == ':')
            ++v;
          while (g_ascii_isspace(*v))
            ++v;
          std::string value = v;
          while (!value.empty() && g_ascii_isspace(value.back()))
            value.pop_back();
          if (t.column == &COMP_COL_OUTPUT_FILE)
            outputs.push_back(value);
          else
            values[*t.column] = value;
        }
      }
      std::fclose(fp);
    }
  }
  // A run can report several outputs; they are collected in order and the first one stands for the
  // row.
  values[COMP_COL_OUTPUT_FILE] = outputs.empty() ? "" : outputs.front();

  GtkTreeIter out;
  gtk_list_store_append(completed_list_store, &out);
  gtk_list_store_set(
      completed_list_store, &out, COMP_COL_INPUT_FILE, col(COL_INPUT_FILE).c_str(),
      COMP_COL_INPUT_FILE_SHORT, col(COL_INPUT_FILE_SHORT).c_str(), COMP_COL_ANCILLARY_FILE,
      col(COL_ANCILLARY_FILE).c_str(), COMP_COL_OUTPUT_FILE, values[COMP_COL_OUTPUT_FILE].c_str(),
      COMP_COL_OUTPUT_FILE_SHORT, col(COL_OUTPUT_FILE_SHORT).c_str(), COMP_COL_STATUS, "Done",
      COMP_COL_LOG, log_txt ? log_txt : "", COMP_COL_ORIGINAL_METADATA_FILE,
      col(COL_METADATA_FILE).c_str(), COMP_COL_POLSARPRO_INFO, col(COL_POLSARPRO_INFO).c_str(),
      COMP_COL_INTERFEROGRAM, col(COL_INTERFEROGRAM).c_str(), COMP_COL_COHERENCE,
      col(COL_COHERENCE).c_str(), COMP_COL_SLAVE_METADATA, col(COL_SLAVE_METADATA).c_str(),
      COMP_COL_BASELINE, col(COL_BASELINE).c_str(), COMP_COL_UAVSAR_TYPE,
      col(COL_UAVSAR_TYPE).c_str(), -1);
  for (const auto &t : kTags)
    if (t.column != &COMP_COL_OUTPUT_FILE)
      gtk_list_store_set(completed_list_store, &out, *t.column, values[*t.column].c_str(), -1);
  if (completed_iter)
    *completed_iter = out;
  // All reads through iter must come before this line. gtk_list_store_remove moves iter to the
  // following row, or makes it invalid after the last, so a caller that loops over the list must
  // not advance it again.
  gtk_list_store_remove(list_store, iter);
  refresh_file_names();
  input_data_formats_changed();
}

// Chooses the arguments for add_to_files_list_iter by what the row holds, testing the most
// specific kind first. Note the order of the parameters: the UAVSAR type comes last here but fifth
// there. Empty strings count as absent, since the completed list stores them for missing values.
gboolean move_to_files_list(const char *data_file, const char *ancillary_file,
                            const char *meta_file, const char *polsarpro_aux_info,
                            const char *interferogram, const char *coherence,
                            const char *slave_metadata, const char *baseline,
                            const char *uavsar_type) {
  auto present = [](const char *s) { return s && *s; };
  if (!present(data_file))
    return FALSE;
  // An interferometric row needs its metadata file and either an interferogram, a coherence file,
  // or slave metadata together with a baseline. If any of that is lacking, the row is handled as
  // one of the simpler kinds below.
  if (present(meta_file) && (present(interferogram) || present(coherence) ||
                             (present(slave_metadata) && present(baseline))))
    return add_to_files_list_iter(data_file, ancillary_file, meta_file, polsarpro_aux_info,
                                  nullptr, interferogram, coherence, slave_metadata, baseline,
                                  nullptr);
  if (present(ancillary_file))
    return add_to_files_list_iter(data_file, ancillary_file, meta_file, polsarpro_aux_info,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (present(meta_file))
    return add_to_files_list_iter(data_file, nullptr, meta_file, polsarpro_aux_info, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr);
  // Passing the type on keeps the row from being compared with others of the same annotation file,
  // so several types of one file can all return to the list.
  if (present(uavsar_type))
    return add_to_files_list_iter(data_file, nullptr, nullptr, nullptr, uavsar_type, nullptr,
                                  nullptr, nullptr, nullptr, nullptr);
  return add_to_files_list_iter(data_file, nullptr, nullptr, polsarpro_aux_info, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr);
}

void move_from_completed_files_list(GtkTreeIter *iter) {
  GtkTreeModel *model = GTK_TREE_MODEL(completed_list_store);
  auto col = [&](int c) { return column_string(model, iter, c); };
  const std::string tmp_dir = col(COMP_COL_TMP_DIR);
  if (get_checked("rb_keep_temp") && !tmp_dir.empty()) {
    qorPrintStatus("Removing: %s\n", tmp_dir.c_str());
    remove_dir(tmp_dir.c_str());
  }
  // The metadata file handed back is the one the input came with, not COMP_COL_METADATA_FILE,
  // which was filled from the run's intermediates file. The completed row is removed after this
  // call because its values are read here.
  move_to_files_list(col(COMP_COL_INPUT_FILE).c_str(), col(COMP_COL_ANCILLARY_FILE).c_str(),
                     col(COMP_COL_ORIGINAL_METADATA_FILE).c_str(),
                     col(COMP_COL_POLSARPRO_INFO).c_str(), col(COMP_COL_INTERFEROGRAM).c_str(),
                     col(COMP_COL_COHERENCE).c_str(), col(COMP_COL_SLAVE_METADATA).c_str(),
                     col(COMP_COL_BASELINE).c_str(), col(COMP_COL_UAVSAR_TYPE).c_str());
  gtk_list_store_remove(completed_list_store, iter);
}

// Arguments ending in ".cfg" or ".config", in lower case, are applied as settings, and everything
// else is offered to the list. They are handled in order, so a configuration file affects the
// naming of the files that follow it. An argument the list refuses does not stop the rest.
void populate_files_list(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    const char *ext = std::strrchr(arg, '.');
    if (ext && (std::strcmp(ext, ".cfg") == 0 || std::strcmp(ext, ".config") == 0))
      apply_settings_from_config_file(arg);
    else
      add_to_files_list_iter(arg, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr);
  }
  // Needed even though each added file already updates the formats, because the arguments may have
  // held only configuration files or none at all.
  input_data_formats_changed();
  update_summary();
}

gboolean have_polsarpro_files_in_list(void) {
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter))
    if (check_user_file(is_polsarpro, column_string(model, &iter, COL_INPUT_FILE).c_str()))
      return TRUE;
  return FALSE;
}

gboolean have_ancillary_files_in_list(void) { return have_polsarpro_files_in_list(); }

gboolean have_meta_files_in_list(void) {
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter))
    if (!column_string(model, &iter, COL_METADATA_FILE).empty())
      return TRUE;
  return FALSE;
}

// Sets which columns are visible from the path switch and from what the input list holds. It has
// to be called after rows come or go, since the auxiliary columns appear only while some row needs
// them.
void refresh_file_names(void) {
  if (!list_store)
    return;
  const bool polsarpro = have_polsarpro_files_in_list();
  const bool aux = polsarpro || have_meta_files_in_list();
  GtkTreeView *view = GTK_TREE_VIEW(get_widget_checked("files_list"));
  auto show = [&](int column, bool visible) {
    if (GtkTreeViewColumn *c = gtk_tree_view_get_column(view, column))
      gtk_tree_view_column_set_visible(c, visible);
  };
  show(COL_INPUT_FILE, show_full_paths);
  show(COL_INPUT_FILE_SHORT, !show_full_paths);
  show(COL_OUTPUT_FILE, show_full_paths);
  show(COL_OUTPUT_FILE_SHORT, !show_full_paths);
  // At most one of the two auxiliary columns is visible, and neither when the list has no
  // PolSARpro input and no metadata file.
  show(COL_ALL_AUX_FILES, show_full_paths && aux);
  show(COL_ALL_AUX_FILES_SHORT, !show_full_paths && aux);
  show(COL_POLSARPRO_DISPLAY, polsarpro);
  GtkTreeView *done = GTK_TREE_VIEW(get_widget_checked("completed_files_list"));
  auto show_done = [&](int column, bool visible) {
    if (GtkTreeViewColumn *c = gtk_tree_view_get_column(done, column))
      gtk_tree_view_column_set_visible(c, visible);
  };
  show_done(COMP_COL_INPUT_FILE, show_full_paths);
  show_done(COMP_COL_INPUT_FILE_SHORT, !show_full_paths);
  show_done(COMP_COL_OUTPUT_FILE, show_full_paths);
  show_done(COMP_COL_OUTPUT_FILE_SHORT, !show_full_paths);
  // The output cells draw full or short names: every row is told, so that
  // what is drawn and what is read out follow the switch.
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    gtk_tree_model_row_changed(model, path, &iter);
    gtk_tree_path_free(path);
  }
  gtk_widget_queue_draw(GTK_WIDGET(view));
}

// Goes through the input rows and gives each output name the extension of the current settings.
// The naming data is built for each row because the UAVSAR and PolSARpro types differ between
// them.
void update_all_extensions(void) {
  if (!list_store)
    return;
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    const std::string input = column_string(model, &iter, COL_INPUT_FILE);
    const OutputNaming n = row_naming(column_string(model, &iter, COL_UAVSAR_TYPE),
                                      column_string(model, &iter, COL_POLSARPRO_INFO));
    set_output_name(&iter, output_with_extension(column_string(model, &iter, COL_OUTPUT_FILE),
                                                 input, n)
                               .c_str());
  }
}

// Looks the columns up by their store numbers, which works in the completed view because its
// thumbnail column stands before the one that has no view column.
void show_thumbnail_columns(void) {
  GtkTreeViewColumn *in = gtk_tree_view_get_column(
      GTK_TREE_VIEW(get_widget_checked("files_list")), COL_INPUT_THUMBNAIL);
  GtkTreeViewColumn *out = gtk_tree_view_get_column(
      GTK_TREE_VIEW(get_widget_checked("completed_files_list")), COMP_COL_OUTPUT_THUMBNAIL);
  if (in)
    gtk_tree_view_column_set_visible(in, g_show_thumbnail_columns);
  if (out)
    gtk_tree_view_column_set_visible(out, g_show_thumbnail_columns);
}

// Null means that the file is not a PolSARpro input or is not listed, while an empty string means
// that its row has no ancillary file. The caller frees the result with g_free.
char *get_ancillary_file_from_input_list(const char *file) {
  if (!list_store || !file || !check_user_file(is_polsarpro, file))
    return nullptr;
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter))
    if (column_string(model, &iter, COL_INPUT_FILE) == file)
      return g_strdup(column_string(model, &iter, COL_ANCILLARY_FILE).c_str());
  return nullptr;
}

// Works for any kind of input and returns the metadata file of the first row with this name. A
// listed file without metadata gives an empty string, an unlisted one null, and the caller frees
// the result with g_free.
char *get_meta_file_from_input_list(const char *file) {
  if (!list_store || !file)
    return nullptr;
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter))
    if (column_string(model, &iter, COL_INPUT_FILE) == file)
      return g_strdup(column_string(model, &iter, COL_METADATA_FILE).c_str());
  return nullptr;
}

SIGNAL_CALLBACK void on_show_thumbnails_checkbutton_toggled(GtkWidget *, gpointer) {
  // The flag is flipped and not read from the button, so the button and the flag must start out in
  // agreement, or they stay opposite from then on.
  g_show_thumbnail_columns = !g_show_thumbnail_columns;
  show_thumbnail_columns();
}
