// KML overlays of rows: the footprint of an input written next to its
// output name, the overlay the driver made for a completed row, or the KMZ
// of a UAVSAR product, opened with the desktop's program for KML files.
#include "row_actions_gui.h"

#include "caplib.h"
#include "import_sar.h"
#include "qor.h"
#include "qor_meta.h"
#include "qor_vector.h"
#include "recovery.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Finds or creates the overlay that belongs to the selected row and hands it to the desktop's
// opener. The list store passed in decides which columns are read, and a filled UAVSAR type takes
// precedence over the other two sources. Library calls run under LibraryLock, taken in short
// scopes so that it is released before a message box about the overlay appears.
constexpr std::size_t kMaxOverlayName = 1023;
constexpr std::size_t kMaxKmzName = 255;

// The KMZ file of a UAVSAR product, or "" when the annotation names none.
std::string uavsar_overlay(const std::string &annotation, const std::string &type) {
  // A polarimetric annotation has a single kind, "KMZ". For the others the kind is built from the
  // type: both "AMP1_GRD" and "AMP1" end up as "AMP1_GRD_KMZ".
  std::string kind;
  if (check_user_file(is_uavsar_polsar, annotation.c_str()))
    kind = "KMZ";
  else if (type.find("GRD") != std::string::npos)
    kind = type + "_KMZ";
  else
    kind = type + "_GRD_KMZ";
  std::string found;
  LibraryLock lock;
  // The result is not checked, because a failure before the assignment leaves found blank and the
  // caller then warns that there is no overlay. The name is copied before the arrays are freed.
  qor_run_recoverable([&] {
    char **names = nullptr, **elements = nullptr;
    int *kinds = nullptr, count = 0;
    get_uavsar_file_names(annotation.c_str(), uavsar_type_name_to_enum(kind.c_str()), &names,
                          &elements, &kinds, &count);
    if (count > 0 && names && names[0])
      found = std::string(names[0]).substr(0, kMaxKmzName);
    free_uavsar_file_names(names, elements, kinds);
  });
  return found;
}

// Writes the footprint of the metadata into `overlay` (through a temporary
// name, so that a failure leaves no half-written file). "" when written,
// else the message for the user.
std::string write_input_overlay(const std::string &meta_file, const std::string &overlay) {
  LibraryLock lock;
  meta_parameters *meta = nullptr;
  if (qor_run_recoverable([&] { meta = meta_read(meta_file.c_str()); }))
    return "The file cannot be used:\n  " + meta_file + "\n\nIts metadata could not be read.";
  // The overlay needs a valid centre position, so metadata without one is refused before a file is
  // created.
  if (!meta || !meta->general || !meta_is_valid_double(meta->general->center_latitude) ||
      !meta_is_valid_double(meta->general->center_longitude)) {
    meta_free(meta);
    return "This file does not support KML overlays.";
  }
  char *base = get_basename(overlay.c_str());
  const std::string name = base ? base : "";
  FREE(base);
  // The temporary file sits in the same folder, "/out/a.kml.part" for "/out/a.kml", so the final
  // rename stays within one file system.
  const std::string part = overlay + ".part";
  FILE *fp = std::fopen(part.c_str(), "w");
  if (!fp) {
    meta_free(meta);
    return "Could not open KML file";
  }
  const int failed = qor_run_recoverable([&] {
    kml_header(fp);
    kml_entry(fp, meta, name.c_str());
    kml_footer(fp);
  });
  // The error flag must be read before fclose, after which the stream is gone. fclose can fail as
  // well, since it writes out the remaining buffer, for instance on a full disk.
  const bool write_error = std::ferror(fp) != 0;
  const bool close_error = std::fclose(fp) != 0;
  meta_free(meta);
  // The rename is tried only after the three checks pass. On failure the partial file is removed
  // and an earlier overlay of that name stays as it was.
  if (failed || write_error || close_error || std::rename(part.c_str(), overlay.c_str()) != 0) {
    std::remove(part.c_str());
    return "Could not open KML file";
  }
  return "";
}

} // namespace

void handle_google_earth_imp(const char *view_name, GtkListStore *store) {
  GtkWidget *view = get_widget_checked(view_name);
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  // A lone row needs no click: it is selected for the user.
  if (gtk_tree_selection_count_selected_rows(sel) == 0 &&
      gtk_tree_model_iter_n_children(model, nullptr) == 1)
    gtk_tree_selection_select_all(sel);
  GtkTreeIter iter;
  if (gtk_tree_selection_count_selected_rows(sel) == 0 ||
      !get_iter_to_first_selected_row(view, store, &iter)) {
    show_please_select_message();
    return;
  }
  const bool completed = store == completed_list_store;
  auto col = [&](int c) { return cell_text(model, &iter, c); };
  const std::string input = col(completed ? COMP_COL_INPUT_FILE : COL_INPUT_FILE);
  const std::string output = col(completed ? COMP_COL_OUTPUT_FILE : COL_OUTPUT_FILE);
  const std::string type = col(completed ? COMP_COL_UAVSAR_TYPE : COL_UAVSAR_TYPE);

  std::string overlay;
  if (!type.empty()) {
    overlay = uavsar_overlay(input, type);
  } else if (completed) {
    // Without a recorded overlay the name is rebuilt: folder "/tmp/j1" and base name "scene" give
    // "/tmp/j1/scene_overlay.kml". Without a folder it is relative to the current one.
    overlay = col(COMP_COL_KML_FILE);
    if (overlay.empty()) {
      char *base = nullptr;
      {
        LibraryLock lock;
        base = get_basename(output.c_str());
      }
      const std::string tmp_dir = col(COMP_COL_TMP_DIR);
      overlay = (tmp_dir.empty() ? "" : tmp_dir + "/") + (base ? base : "") + "_overlay.kml";
      FREE(base);
    }
  } else {
    char *kml = nullptr;
    char *meta = nullptr;
    {
      LibraryLock lock;
      kml = appendExt(output.c_str(), ".kml");
      meta = meta_file_name(input.c_str());
    }
    overlay = kml ? kml : "";
    const std::string meta_file = meta ? meta : "";
    FREE(kml);
    g_free(meta);
    if (overlay.size() > kMaxOverlayName) {
      message_box("File name too long to generate KML overlay.");
      return;
    }
    // A bare file name goes to the current folder.
    if (overlay.find('/') == std::string::npos) {
      gchar *cwd = g_get_current_dir();
      overlay = std::string(cwd) + "/" + overlay;
      g_free(cwd);
    }
    const std::string refusal = write_input_overlay(meta_file, overlay);
    if (!refusal.empty())
      message_box(refusal.c_str());
  }

  char *opener = find_in_path("xdg-open");
  // If the search finds nothing, the bare name "xdg-open" is run instead.
  const std::string program = opener ? opener : "";
  g_free(opener);
  std::printf("Path to Google Earth: %s\n", program.c_str());
  LibraryLock lock;
  if (!overlay.empty() && fileExists(overlay.c_str())) {
    qorPrintStatus("Opening with Google Earth: %s\n", overlay.c_str());
    qor_run_argv({program.empty() ? "xdg-open" : program, overlay}, 0);
  } else {
    qorPrintWarning("Could not find KML overlay file: %s\n", overlay.c_str());
  }
}
