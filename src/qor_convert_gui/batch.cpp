// Batch runs: every row gets a folder of its own beside its output, its
// workflow configuration, and one run of the workflow driver, watched from
// the window (which stays responsive) and judged by its exit status and log.
#include "qor_convert_gui.h"

#include "caplib.h"
#include "child_process.h"
#include "cla.h"
#include "qor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kPollMs = 50;
constexpr int kStatusEvery = 200;
// How long a driver asked to stop may take before it is ended; shorter
// once the window is closed, when nobody waits for the row any more.
constexpr int kStopGraceMs = 10000;
constexpr int kClosingGraceMs = 2000;

// Set when the main window is destroyed during a batch: from then on its
// widgets and the completed list are gone, and the running row is ended
// and cleaned up without being shown.
bool window_closed = false;

std::string row_text(GtkTreeModel *model, GtkTreeIter *iter, int column) {
  gchar *t = nullptr;
  gtk_tree_model_get(model, iter, column, &t, -1);
  std::string s = t ? t : "";
  g_free(t);
  return s;
}

void handle_pending_events() {
  while (gtk_events_pending())
    gtk_main_iteration();
}

std::string with_extension(const std::string &name, const char *ext) {
  char *n = appendExt(name.c_str(), ext);
  std::string s = n;
  FREE(n);
  return s;
}

// Lines of a log that the row keeps: all but the driver's "Processing "
// progress lines.
std::string kept_lines(std::istream &in) {
  std::string text, line;
  while (std::getline(in, line))
    if (line.compare(0, 11, "Processing ") != 0)
      text += line + "\n";
  return text;
}

bool output_exists(GtkTreeModel *model, GtkTreeIter *iter) {
  const std::string out = row_text(model, iter, COL_OUTPUT_FILE);
  return !out.empty() && fileExists(out.c_str());
}

// The file a DEM or mask given as GeoTIFF becomes in the output folder, or
// "" when it is not converted.
std::string converted_name(const Settings *s, const char *file, const std::string &out_dir,
                           const char *kind) {
  if (!(s->terrcorr_is_checked || s->geoloc_refine_is_checked) || !file || !*file)
    return "";
  const char *ext = findExt(file);
  if (!ext || (g_ascii_strcasecmp(ext, ".tif") != 0 && g_ascii_strcasecmp(ext, ".tiff") != 0))
    return "";
  std::string base = path_file_part(file);
  base.resize(base.rfind('.'));
  return out_dir + "/geocoded_" + kind + "_" + base + ".img";
}

} // namespace

std::string quorvane_program(void) {
  char *p = find_in_bin("qor_quorvane");
  std::string s = p ? p : "qor_quorvane";
  g_free(p);
  return s;
}

char *do_convert(GtkTreeIter *iter, const char *config_file, int keep_files,
                 char **intermediates_file, int *exit_status, size_t *header_length) {
  const std::string config = config_file;
  const std::string log = with_extension(config, ".log");
  const std::string status_file = with_extension(config, ".status");
  gtk_list_store_set(list_store, iter, COL_STATUS, "Processing...", -1);

  const std::string header = std::string("Quorvane version ") + QOR_CONVERT_VERSION_STRING +
                             "\nRunning with settings:\n\n" + get_summary_text() + "\n\n";
  if (FILE *fp = std::fopen(log.c_str(), "a")) {
    std::fputs(header.c_str(), fp);
    std::fclose(fp);
  }
  std::fputs(header.c_str(), stdout);
  std::istringstream header_stream(header);
  *header_length = kept_lines(header_stream).size();

  // An argument vector: no command line, no shell.
  const std::vector<std::string> argv = {quorvane_program(), "--save-dem", "-log", log, config};
  qor_child child;
  *exit_status = -1;
  if (qor_start_argv(argv, &child) == 0) {
    int pass = 1;
    gint64 stop_asked = 0;
    for (;;) {
      handle_pending_events();
      if (++pass % kStatusEvery == 0 && !window_closed) {
        std::ifstream st(status_file);
        std::string line;
        if (st && std::getline(st, line)) {
          line.resize(std::min<std::size_t>(line.size(), 255));
          gtk_list_store_set(list_store, iter, COL_STATUS, line.c_str(), -1);
        }
      }
      if (qor_poll_argv(&child, kPollMs) != 0)
        break;
      // A driver that does not notice the stop file in time is ended.
      if (!keep_going) {
        const gint64 now = g_get_monotonic_time();
        if (!stop_asked)
          stop_asked = now;
        else if (now - stop_asked >
                 (window_closed ? kClosingGraceMs : kStopGraceMs) * G_GINT64_CONSTANT(1000)) {
          qor_stop_argv(&child);
          break;
        }
      }
    }
    *exit_status = child.status;
  }
  std::remove(status_file.c_str());

  const std::string files = with_extension(config, ".files");
  *intermediates_file = fileExists(files.c_str()) ? g_strdup(files.c_str()) : nullptr;

  std::string text;
  std::ifstream in(log);
  if (!in) {
    text = std::string("Error Opening Log File: ") + std::strerror(errno) + "\n";
    *header_length = 0;
  } else {
    text = kept_lines(in);
  }
  in.close();
  if (keep_files == 0)
    std::remove(log.c_str());
  if (text.empty()) {
    text = "Error Opening Log File: Disk Full?\n";
    *header_length = 0;
  }
  return g_strdup(text.c_str());
}

void set_thumbnail(GtkTreeIter *completed_iter, const char *tmp_dir, const char *out_full) {
  if (!g_show_thumbnail_columns || !use_thumbnails)
    return;
  std::string base = path_file_part(out_full);
  if (const char *ext = findExt(base.c_str()))
    base.resize(ext - base.c_str());
  std::string thumb = std::string(tmp_dir) + "/" + base + "_thumb.png";
  if (!fileExists(thumb.c_str())) {
    const char *ext = std::strrchr(out_full, '.');
    if (ext && g_ascii_strcasecmp(ext, ".png") == 0)
      thumb = out_full;
  }
  if (!fileExists(thumb.c_str()))
    return;
  GdkPixbuf *small = gdk_pixbuf_new_from_file_at_size(thumb.c_str(), 48, 48, nullptr);
  if (!small) {
    std::printf("Could not display thumbnail!\n");
    return;
  }
  gtk_list_store_set(completed_list_store, completed_iter, COMP_COL_OUTPUT_THUMBNAIL, small, -1);
  g_object_unref(small);
  GdkPixbuf *big = gdk_pixbuf_new_from_file_at_size(thumb.c_str(), 512, 512, nullptr);
  if (!big) {
    std::printf("Could not display thumbnail!\n");
    return;
  }
  gtk_list_store_set(completed_list_store, completed_iter, COMP_COL_OUTPUT_THUMBNAIL_BIG, big, -1);
  g_object_unref(big);
}

namespace {

void run_batch(GList *references, int skip_done);

struct QueuedBatch {
  GList *references;
  int skip_done;
};

gboolean run_queued_batch(gpointer data) {
  auto *batch = static_cast<QueuedBatch *>(data);
  run_batch(batch->references, batch->skip_done);
  delete batch;
  return FALSE;
}

} // namespace

void free_references(GList *refs) {
  g_list_free_full(refs, [](gpointer r) {
    gtk_tree_row_reference_free(static_cast<GtkTreeRowReference *>(r));
  });
}

// The batch runs from the main loop, not inside the handler that asked for
// it: it runs events itself for as long as it takes, and the window may be
// closed meanwhile; the widget whose signal started it (a button pressed
// through the accessibility layer, say) must be done with that signal
// before it can go.
void process_items_from_list(GList *references, int skip_done) {
  processing = 1;
  keep_going = 1;
  show_execute_button(0);
  g_idle_add(run_queued_batch, new QueuedBatch{references, skip_done});
}

namespace {

void run_batch(GList *references, int skip_done) {
  if (window_closed) {
    // Closed before the batch began: nothing ran.
    processing = 0;
    free_references(references);
    return;
  }
  Settings *s = settings_get_from_gui();
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);

  for (GList *i = references; i && keep_going; i = i->next) {
    GtkTreePath *path = gtk_tree_row_reference_get_path(static_cast<GtkTreeRowReference *>(i->data));
    if (!path)
      continue;
    GtkTreeIter iter;
    const bool found = gtk_tree_model_get_iter(model, &iter, path);
    gtk_tree_path_free(path);
    if (!found)
      continue;
    auto col = [&](int c) { return row_text(model, &iter, c); };
    if (skip_done && col(COL_STATUS) == "Done")
      continue;
    const std::string output = col(COL_OUTPUT_FILE);
    // The output's folder without its separator, "." for none.
    std::string out_dir = path_folder_part(output);
    if (out_dir.empty())
      out_dir.push_back('.');
    else
      out_dir.pop_back();

    std::string error;
    if (!have_access_to_dir(out_dir, &error)) {
      gtk_list_store_set(list_store, &iter, COL_STATUS, error.c_str(), -1);
      continue;
    }
    char *stamp = time_stamp_dir();
    const std::string row_dir = make_row_dir(output, stamp, &error);
    FREE(stamp);
    if (row_dir.empty()) {
      gtk_list_store_set(list_store, &iter, COL_STATUS, ("Error: " + error).c_str(), -1);
      continue;
    }
    set_qor_tmp_dir(row_dir.c_str());

    char *config = settings_to_config_file_of_row(
        s, col(COL_INPUT_FILE).c_str(), col(COL_ANCILLARY_FILE).c_str(),
        col(COL_METADATA_FILE).c_str(), output.c_str(), row_dir.c_str(),
        col(COL_POLSARPRO_INFO).c_str(), col(COL_INTERFEROGRAM).c_str(),
        col(COL_COHERENCE).c_str(), col(COL_SLAVE_METADATA).c_str(), col(COL_BASELINE).c_str(),
        col(COL_UAVSAR_TYPE).c_str());
    if (!config) {
      gtk_list_store_set(list_store, &iter, COL_STATUS, "Error creating configuration file.", -1);
      continue;
    }
    const std::string dem_converted = converted_name(s, s->dem_file, out_dir, "dem");
    const std::string mask_converted =
        s->mask_file_is_checked ? converted_name(s, s->mask_file, out_dir, "mask") : "";
    const bool dem_existed = !dem_converted.empty() && fileExists(dem_converted.c_str());
    const bool mask_existed = !mask_converted.empty() && fileExists(mask_converted.c_str());

    char *intermediates = nullptr;
    int status = -1;
    size_t header_length = 0;
    char *log = do_convert(&iter, config, s->keep_files, &intermediates, &status, &header_length);
    // Once the window has gone (while the row ran) nothing of it is shown
    // again: the run was stopped, and what it left is cleaned up below.
    if (!window_closed) {
      const std::string log_text = log;
      const std::optional<std::string> failure =
          run_error(log_text.substr(std::min(header_length, log_text.size())), status);
      if (failure) {
        gtk_list_store_set(list_store, &iter, COL_STATUS, failure->c_str(), COL_LOG, log, -1);
      } else {
        GtkTreeIter done;
        move_to_completed_files_list(&iter, &done, log, intermediates);
        set_thumbnail(&done, row_dir.c_str(), output.c_str());
        input_data_formats_changed();
        refresh_file_names();
      }
    }
    g_free(log);
    g_free(intermediates);
    g_free(config);

    // A DEM or mask converted for this row serves the later rows; one that
    // was there before the batch is the user's and is never removed.
    const int dem_generated = s->dem_was_generated, mask_generated = s->mask_was_generated;
    settings_update_dem(s, out_dir.c_str());
    settings_update_mask(s, out_dir.c_str());
    if (dem_existed && !dem_generated)
      s->dem_was_generated = 0;
    if (mask_existed && !mask_generated)
      s->mask_was_generated = 0;
    // The folder of a row cut short by closing the window goes unless the
    // user keeps everything (no list row is left to show it).
    if (window_closed ? s->keep_files != 2 : s->keep_files == 0)
      remove_dir(row_dir.c_str());
    if (window_closed)
      break;
    handle_pending_events();
  }

  processing = 0;
  settings_delete_dem_and_mask(s);
  settings_delete(s);
  if (!window_closed)
    show_execute_button(1);
  free_references(references);
}

} // namespace

SIGNAL_CALLBACK void on_execute_button_clicked(GtkWidget *, gpointer) {
  if (processing)
    return;
  Settings *now = settings_get_from_gui();
  const bool changed = !settings_on_execute || !settings_equal(now, settings_on_execute);
  settings_delete(now);

  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(model, &iter); valid;
       valid = gtk_tree_model_iter_next(model, &iter)) {
    if (!(changed || row_text(model, &iter, COL_STATUS) != "Done") || !output_exists(model, &iter))
      continue;
    GtkWidget *dialog = get_widget_checked("dialog_confirm_overwrite");
    const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_hide(dialog);
    if (answer != GTK_RESPONSE_OK)
      return;
    break;
  }

  keep_going = 1;
  if (settings_on_execute)
    settings_delete(settings_on_execute);
  settings_on_execute = settings_get_from_gui();

  if (!gtk_tree_model_get_iter_first(model, &iter)) {
    message_box(" No files to process (click Browse...) ");
    return;
  }
  hide_sections_for_execute();
  GList *refs = nullptr;
  for (bool valid = true; valid; valid = gtk_tree_model_iter_next(model, &iter)) {
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    refs = g_list_append(refs, gtk_tree_row_reference_new(model, path));
    gtk_tree_path_free(path);
  }
  process_items_from_list(refs, TRUE);
}

void stop_batch_for_exit(void) {
  if (!processing)
    return;
  window_closed = true;
  set_stop();
}

void set_stop(void) {
  if (!processing)
    return;
  keep_going = 0;
  const std::string stop = std::string(get_qor_tmp_dir()) + "/stop.txt";
  if (FILE *fp = std::fopen(stop.c_str(), "w")) {
    std::fputs("Temporary file.\n\nFlags any qor tools currently running in this directory to "
               "halt processing immediately.\n\nThis file should be deleted once processing "
               "has stopped.\n",
               fp);
    std::fclose(fp);
  }
}

SIGNAL_CALLBACK void on_stop_button_clicked(GtkWidget *, gpointer) { set_stop(); }
