// The outside viewers: the image viewer for inputs, outputs and
// intermediate products, and the CEOS metadata viewer. Each kind runs from a
// pool of its own that keeps at most four of them open; a request is an
// argument vector (no command line, no shell).
#include "row_actions_gui.h"

#include "caplib.h"
#include "child_process.h"
#include "qor.h"
#include "uavsar.h"

#include <fstream>
#include <unistd.h>

namespace {

constexpr int kViewersOfAKind = 4;
constexpr unsigned kViewerPollMicroseconds = 100000;

// Starts one viewer and waits for it to end; the library calls go through
// the workbench's lock, the waiting does not hold it.
void run_and_wait(const std::vector<std::string> &argv) {
  qor_child child;
  {
    LibraryLock lock;
    if (qor_start_argv(argv, &child) != 0)
      return;
  }
  for (;;) {
    int ended;
    {
      LibraryLock lock;
      ended = qor_poll_argv(&child, 0);
    }
    if (ended != 0)
      return;
    g_usleep(kViewerPollMicroseconds);
  }
}

} // namespace

// The workers of the two pools. A request is the viewer's path followed by
// what it is to show: for the image viewer the extra words (one text, ""
// for none) and the file, for the metadata viewer the metadata file. Each
// worker makes the argument vector from its own copy of the request, runs
// the viewer and waits for it.
void qor_view_thread(const std::vector<std::string> &request) {
  if (request.size() == 3)
    run_and_wait(viewer_argv(request[0], request[1], request[2]));
}

void meta_viewer_thread(const std::vector<std::string> &request) {
  if (request.size() == 2)
    run_and_wait(viewer_argv(request[0], "", request[1]));
}

namespace {

ViewerPool &image_viewer_pool() {
  static ViewerPool *pool = new ViewerPool(qor_view_thread, kViewersOfAKind);
  return *pool;
}

ViewerPool &metadata_viewer_pool() {
  static ViewerPool *pool = new ViewerPool(meta_viewer_thread, kViewersOfAKind);
  return *pool;
}

// The viewer program of the installation folder, or "" when it is not there.
std::string viewer_program(const char *name) {
  char *path = find_in_bin(name);
  std::string s = path && access(path, X_OK) == 0 ? path : "";
  g_free(path);
  return s;
}

std::string lower(std::string s) {
  for (char &c : s)
    c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

// The value of the first annotation line with this key, or "".
std::string annotation_value(const std::string &annotation, const char *wanted) {
  std::ifstream in(annotation);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 1023)
      line.resize(1023);
    std::string key(line.size() + 1, '\0'), value(line.size() + 1, '\0');
    int parsed;
    {
      LibraryLock lock;
      parsed = parse_annotation_line(line.c_str(), key.data(), value.data());
    }
    if (!parsed) {
      LibraryLock lock;
      qorPrintWarning("Unable to parse line in annotation file: %s\n", line.c_str());
      continue;
    }
    if (std::string(key.c_str()) == wanted)
      return value.c_str();
  }
  return "";
}

} // namespace

void show_image_with_qor_view(const char *file) { show_image_with_qor_view_arg(file, ""); }

void show_image_with_qor_view_arg(const char *file, const char *args) {
  const std::string viewer = viewer_program("qor_view");
  if (viewer.empty()) {
    message_box("Failed to open external viewer!");
    return;
  }
  if (!image_viewer_pool().request({viewer, args ? args : "", file ? file : ""}))
    message_box("Failed to open external viewer!");
}

void show_ceos_meta_data(const char *input_file) {
  const std::string viewer = viewer_program("meta_viewer");
  char *meta = nullptr;
  {
    LibraryLock lock;
    meta = meta_file_name(input_file);
  }
  const std::string meta_file = meta ? meta : "";
  g_free(meta);
  if (!use_thumbnails || viewer.empty() || meta_file.empty()) {
    message_box("Failed to open external metadata viewer!");
    return;
  }
  if (!metadata_viewer_pool().request({viewer, meta_file}))
    message_box("Failed to open external metadata viewer!");
}

void show_not_available_message(void) {
  message_box("That intermediate product is not available.\n\n"
              "  It either was not generated, or has been deleted.\n\n"
              "  It may not have been generated because the particular option that  \n"
              "  produced that intermediate file was not selected (for example,\n"
              "  to view the simulated SAR image, you need to have selected\n"
              "  terrain correction).\n\n"
              "  It may have been deleted, if you selected the 'Keep no intermediate\n"
              "  files' option on the General tab.\n");
}

void handle_view_input(void) {
  GtkTreeIter iter;
  if (!get_iter_to_first_selected_row(get_widget_checked("files_list"), list_store, &iter)) {
    show_please_select_message();
    return;
  }
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  const std::string input = cell_text(model, &iter, COL_INPUT_FILE);
  const std::string polsarpro = cell_text(model, &iter, COL_POLSARPRO_INFO);
  const std::string type = cell_text(model, &iter, COL_UAVSAR_TYPE);
  if (!polsarpro.empty()) {
    char *lut = extract_lut_name(polsarpro.c_str());
    const std::string table = lut ? lut : "";
    FREE(lut);
    if (table.empty())
      show_image_with_qor_view(input.c_str());
    else
      show_image_with_qor_view_arg(input.c_str(),
                                   ("-colormap " + qor_quote_word(table)).c_str());
    return;
  }
  if (type.empty()) {
    show_image_with_qor_view(input.c_str());
    return;
  }
  const std::string upper = [&] {
    std::string u = type;
    for (char &c : u)
      c = static_cast<char>(g_ascii_toupper(c));
    return u;
  }();
  if (upper == "HGT") {
    char *name = nullptr;
    {
      LibraryLock lock;
      name = appendExt(input.c_str(), lower(type).c_str());
    }
    show_image_with_qor_view(name);
    FREE(name);
  } else if (upper == "MLC" || upper == "GRD") {
    std::string file = annotation_value(input, upper == "MLC" ? "mlcHHHH" : "grdHHHH");
    // The annotation names its data files beside it: a bare name is taken
    // from the annotation's folder, not from the workbench's current one.
    if (!file.empty() && !g_path_is_absolute(file.c_str())) {
      gchar *folder = g_path_get_dirname(input.c_str());
      gchar *joined = g_build_filename(folder, file.c_str(), nullptr);
      file = joined;
      g_free(joined);
      g_free(folder);
    }
    if (!file.empty())
      show_image_with_qor_view(file.c_str());
  } else if (upper == "DAT") {
    {
      LibraryLock lock;
      qorPrintWarning("Viewing of UAVSAR .DAT files not supportd.\n");
    }
    message_box("Viewing of UAVSAR .DAT files is not supported.\n");
  } else {
    LibraryLock lock;
    qorPrintWarning("Unknown UAVSAR type: %s\n", type.c_str());
  }
}

void handle_view_output(void) {
  GtkTreeIter iter;
  if (!get_iter_to_first_selected_row(get_widget_checked("completed_files_list"),
                                      completed_list_store, &iter)) {
    show_please_select_message();
    return;
  }
  const std::string output =
      cell_text(GTK_TREE_MODEL(completed_list_store), &iter, COMP_COL_OUTPUT_FILE);
  std::vector<std::string> candidates;
  {
    LibraryLock lock;
    candidates = output_view_candidates(output);
  }
  for (const std::string &name : candidates)
    if (!output.empty() && fileExists(name.c_str())) {
      show_image_with_qor_view(name.c_str());
      return;
    }
  std::string text = "Processing on selected file not complete OR\n"
                     "output image file was not found:\n   " + output + "\n";
  if (text.size() > 2047)
    text.resize(2047);
  message_box(text.c_str());
}

void handle_view_intermediate(int column, const char *args) {
  GtkTreeIter iter;
  if (!get_iter_to_first_selected_row(get_widget_checked("completed_files_list"),
                                      completed_list_store, &iter)) {
    show_please_select_message();
    return;
  }
  const std::string file = cell_text(GTK_TREE_MODEL(completed_list_store), &iter, column);
  if (file.empty())
    show_not_available_message();
  else
    show_image_with_qor_view_arg(file.c_str(), args);
}
