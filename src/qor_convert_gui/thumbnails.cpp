// Previews of the input rows: which reader a product goes to, the pixbuf
// fitted into its box, and the one worker thread that makes the previews of
// added rows and hands each back to the user-interface loop.
//
// The readers call the libraries, which keep static state: every call runs
// under the workbench's library lock, and under a recovery point, so that a
// product that makes a reader end the process gives no preview instead.
#include "qor_convert_gui.h"

#include "caplib.h"
#include "ceos.h"
#include "import_sar.h"
#include "output_stage.h"
#include "qor.h"
#include "thumbnail_readers.h"
#include "uavsar.h"

#include <png.h>
#include <tiffio.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Building a std::string from a null pointer is undefined, so null names become empty ones here
// and later code has only emptiness to test.
std::string or_empty(const char *s) {
  return s ? s : "";
}

// The dot is kept, so "SCENE.H5" gives ".h5" and a name without an extension gives "". The ASCII
// conversion does not depend on the locale.
std::string lower_ext(const std::string &name) {
  const char *ext = findExt(name.c_str());
  std::string e = ext ? ext : "";
  for (char &c : e)
    c = static_cast<char>(g_ascii_tolower(c));
  return e;
}

struct MetaFree {
  void operator()(meta_parameters *m) const { meta_free(m); }
};

// Matches the g_memdup2 that made the pixels in pixbuf_of; GDK calls it when the last reference to
// the pixbuf goes.
void destroy_pb_data(guchar *pixels, gpointer) {
  g_free(pixels);
}

// Reports a failure of the preview's pixbuf: on standard output, or as a
// warning (the GeoTIFF worker's).
void pixbuf_failure(const char *format, const std::string &name, bool warning) {
  // The format is passed as a variable, so each caller must supply one with exactly one %s.
  if (warning)
    qorPrintWarning(format, name.c_str());
  else
    std::printf(format, name.c_str());
}

// Takes over the caller's reference to pb and drops it whether or not the scaling works, so pb
// must not be used afterwards. The result is a new pixbuf owned by the caller, or null.
GdkPixbuf *fit_into_box(GdkPixbuf *pb, bool whole_number, int box, const std::string &data_name,
                        bool warning = false) {
  int w = 0, h = 0;
  thumbnail_fit_size(gdk_pixbuf_get_width(pb), gdk_pixbuf_get_height(pb), box, whole_number, &w,
                     &h);
  GdkPixbuf *scaled = gdk_pixbuf_scale_simple(pb, w, h, GDK_INTERP_BILINEAR);
  g_object_unref(pb);
  if (!scaled)
    pixbuf_failure("Failed to allocate scaled thumbnail pixbuf: %s\n", data_name, warning);
  return scaled;
}

// The pixbuf of a reduced image, fitted into the box; none for no image.
GdkPixbuf *pixbuf_of(const ThumbResult &img, int box, const std::string &data_name,
                     bool warning = false) {
  // The byte count must agree with the size, or GDK would read past the end of the buffer: 100 by
  // 50 pixels need exactly 15000 bytes. The cast comes first so that the product is not formed in
  // int.
  if (!img || img->width <= 0 || img->height <= 0 ||
      img->rgb.size() != static_cast<std::size_t>(img->width) * img->height * 3)
    return nullptr;
  // The pixbuf does not copy what it is given and outlives img, so it gets a buffer of its own.
  // Rows are packed without padding, hence the row stride of width * 3.
  auto *pixels = static_cast<guchar *>(g_memdup2(img->rgb.data(), img->rgb.size()));
  GdkPixbuf *pb = gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, FALSE, 8, img->width,
                                           img->height, img->width * 3, destroy_pb_data, nullptr);
  // No pixbuf took the buffer over, so destroy_pb_data will not run for it and it is freed here.
  if (!pb) {
    g_free(pixels);
    pixbuf_failure("Failed to create the thumbnail pixbuf: %s\n", data_name, warning);
    return nullptr;
  }
  return fit_into_box(pb, img->whole_number_scale, box, data_name, warning);
}

// Common path of the two UAVSAR kinds: read the parameters for the type, turn them into metadata,
// then make the preview from that. The parameter block must come from malloc, as it is released
// with free, and a failure at either step gives null.
template <class Params, class Read, class ToMeta>
GdkPixbuf *uavsar_preview(const std::string &meta_name, const std::string &data_name,
                          const std::string &type, Read read, ToMeta to_meta, int box) {
  Params *params = read(meta_name.c_str(), uavsar_type_name_to_enum(type.c_str()));
  if (!params)
    return nullptr;
  std::unique_ptr<meta_parameters, MetaFree> meta(to_meta(params));
  std::free(params);
  return meta ? make_uavsar_thumb(meta.get(), data_name.c_str(), box) : nullptr;
}

// Where the image lines of a CEOS product lie, from its imagery options
// record; false when the record cannot be read.
bool ceos_line_layout(const std::string &leader, CeosLineLayout *layout) {
  IOF_VFDR iof{};
  if (get_ifiledr(leader.c_str(), &iof) < 0)
    return false;
  layout->reclen = iof.reclen;
  layout->bytgroup = iof.bytgroup;
  layout->lbrdrpxl = iof.lbrdrpxl;
  layout->rbrdrpxl = iof.rbrdrpxl;
  return true;
}

// Finds the names without their prefix, reads the metadata, then sends complex data to
// make_complex_thumb and the rest to the detected reader. data_name stays the only data file
// unless the prefix branch finds others.
GdkPixbuf *ceos_preview(const std::string &meta_name, const std::string &data_name, int box) {
  std::string name = meta_name;
  std::vector<std::string> data_files{data_name};
  // A positive result is used as the number of characters to cut from the front of the file name:
  // 4 turns "abcdname" into "name", with the directory put back before it. A file name no longer
  // than the prefix leaves just the directory.
  if (const int prefix = has_prepension(meta_name.c_str()); prefix > 0) {
    char *dir = get_dirname(meta_name.c_str());
    char *file = get_filename(meta_name.c_str());
    name =
        or_empty(dir) + (std::strlen(file) > static_cast<std::size_t>(prefix) ? file + prefix : "");
    FREE(dir);
    FREE(file);
    char base[1024] = "";
    char **data = nullptr;
    int n = 0;
    get_ceos_data_name(name.c_str(), base, &data, &n);
    if (data && n > 0) {
      data_files.clear();
      for (int i = 0; i < n; ++i)
        data_files.emplace_back(data[i] ? data[i] : "");
    }
    free_ceos_names(data, nullptr);
  }
  const report_level_t saved = g_report_level;
  g_report_level = REPORT_LEVEL_NONE;
  std::unique_ptr<meta_parameters, MetaFree> meta(meta_create(name.c_str()));
  g_report_level = saved;
  if (!meta || !meta->general || data_files.empty())
    return nullptr;
  const int type = meta->general->data_type;
  // A range test, so it relies on the complex types lying together in the enumeration.
  // make_complex_thumb takes over everything it is given, hence the released metadata and the
  // g_strdup copies; it gets only the first data file, while the detected reader below gets the
  // whole list.
  if (type >= COMPLEX_BYTE && type <= COMPLEX_REAL32)
    return make_complex_thumb(meta.release(), g_strdup(name.c_str()),
                              g_strdup(data_files.front().c_str()), box);
  CeosLineLayout layout;
  if (!ceos_line_layout(name, &layout))
    return nullptr;
  return pixbuf_of(thumbnail_read_ceos_detected(meta.get(), data_files, layout), box, data_name);
}

// Recognises the product and makes its preview. Called under the library
// lock and a recovery point.
GdkPixbuf *preview_pixbuf(const std::string &meta_name, const std::string &data_name,
                          const std::string &lut_name, const std::string &uavsar_type, int box) {
  // The tests below run in order and the first match decides the reader, so moving one can change
  // where a product goes. Null means no preview, whether the kind has none or its reader failed.
  if (meta_name.empty() || !fileExists(meta_name.c_str()))
    return nullptr;
  // Looks at the data file and comes before the tests on the metadata, so a GeoTIFF goes to this
  // reader even when its metadata would match a later product test.
  if (is_geotiff(data_name.c_str()))
    return make_geotiff_thumb(meta_name.c_str(), data_name.c_str(), box);
  const std::string ext = lower_ext(data_name);
  if (ext == ".raw")
    return nullptr;
  if (ext == ".h5")
    return make_seasat_thumb(data_name.c_str(), box);
  if (is_uavsar_polsar(meta_name.c_str())) {
    // Without a type there is no telling which image is meant, and "DAT" has no preview. An empty
    // type here is also how preview_of's fallback call can end without an image.
    if (uavsar_type.empty() || uavsar_type == "DAT")
      return nullptr;
    return uavsar_preview<uavsar_polsar>(meta_name, data_name, uavsar_type,
                                         read_uavsar_polsar_params, uavsar_polsar2meta, box);
  }
  if (is_uavsar_insar(meta_name.c_str())) {
    if (uavsar_type.empty())
      return nullptr;
    return uavsar_preview<uavsar_insar>(meta_name, data_name, uavsar_type, read_uavsar_insar_params,
                                        uavsar_insar2meta, box);
  }
  if (is_qor_internal(data_name.c_str()))
    return pixbuf_of(thumbnail_read_internal(meta_name, data_name), box, data_name);
  if (is_polsarpro(data_name.c_str()))
    return pixbuf_of(thumbnail_read_polsarpro(meta_name, data_name, lut_name), box, data_name);
  if (is_terrasarx(meta_name.c_str()))
    return make_terrasarx_thumb(meta_name.c_str(), data_name.c_str(), box);
  if (is_radarsat2(meta_name.c_str()))
    return make_radarsat2_thumb(meta_name.c_str(), data_name.c_str(), box);
  // The CEOS reader is the catch-all: whatever no test recognised goes there, and its own metadata
  // reading decides whether there is a preview.
  if (!is_airsar(meta_name.c_str()))
    return ceos_preview(meta_name, data_name, box);
  return pixbuf_of(thumbnail_read_airsar(meta_name, data_name), box, data_name);
}

} // namespace

// ---- the workers of the product kinds ---------------------------------------------------------

GdkPixbuf *make_complex_thumb(meta_parameters *meta, char *meta_name, char *data_name, int box) {
  // Ownership of all three arguments passes to this function. The names are copied and freed
  // before the first return, and must come from GLib's allocator; the record is freed on every
  // path by the unique_ptr.
  std::unique_ptr<meta_parameters, MetaFree> record(meta);
  const std::string metadata = or_empty(meta_name), data = or_empty(data_name);
  g_free(meta_name);
  g_free(data_name);
  CeosLineLayout layout;
  if (!record || !ceos_line_layout(metadata, &layout))
    return nullptr;
  return pixbuf_of(thumbnail_read_ceos_complex(record.get(), data, layout), box, data);
}

// Previews a ready-made browse JPEG whose name is derived from the data file; the data file itself
// is not decoded here. No such name means no preview and no message, while a JPEG that fails to
// load is reported.
GdkPixbuf *make_seasat_thumb(const char *data_name, int box) {
  const std::string jpeg = thumbnail_seasat_browse_name(or_empty(data_name));
  if (jpeg.empty())
    return nullptr;
  GError *err = nullptr;
  GdkPixbuf *pb = gdk_pixbuf_new_from_file(jpeg.c_str(), &err);
  if (!pb) {
    if (err)
      qorPrintStatus("Unable to generate thumbnail from %s: %s\n", jpeg.c_str(), err->message);
    else
      qorPrintStatus("Unable to generate thumbnail from %s\n", jpeg.c_str());
    // The error is freed only after its message has been printed.
    if (err)
      g_error_free(err);
    return nullptr;
  }
  return fit_into_box(pb, true, box, jpeg);
}

// The reader finds the image from the metadata name alone; data_name serves only in failure
// messages. make_radarsat2_thumb works the same way.
GdkPixbuf *make_terrasarx_thumb(const char *meta_name, const char *data_name, int box) {
  return pixbuf_of(thumbnail_read_terrasarx(or_empty(meta_name)), box, or_empty(data_name));
}

GdkPixbuf *make_radarsat2_thumb(const char *meta_name, const char *data_name, int box) {
  return pixbuf_of(thumbnail_read_radarsat2(or_empty(meta_name)), box, or_empty(data_name));
}

// The metadata is only borrowed, unlike in make_complex_thumb: uavsar_preview still owns and frees
// it.
GdkPixbuf *make_uavsar_thumb(const meta_parameters *meta, const char *data_name, int box) {
  return pixbuf_of(thumbnail_read_uavsar(meta, or_empty(data_name)), box, or_empty(data_name));
}

// The product test is made on the data name here, since preview_pixbuf picks this reader before it
// gets to its own test. The final true sends pixbuf failures out as warnings instead of to
// standard output.
GdkPixbuf *make_geotiff_thumb(const char *meta_name, const char *data_name, int box) {
  const bool radarsat2 = is_radarsat2(data_name);
  set_tiff_warning_handler();
  return pixbuf_of(thumbnail_read_geotiff(or_empty(meta_name), or_empty(data_name), radarsat2), box,
                   or_empty(data_name), true);
}

void QOR_TIFF_WarningHandler(const char *module, const char *format, va_list args) {
  // A longer message is cut to 4095 characters, and vsnprintf still ends it with a null.
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);
  // libtiff calls this in the middle of a read, when make_input_image_thumbnail_pixbuf already
  // holds the lock on the same thread, so the lock has to be one that its holder can take again.
  LibraryLock lock;
  qorPrintWarning("%s: %s\n", module ? module : "", text);
}

void set_tiff_warning_handler(void) {
  // libtiff keeps one such handler for the whole process, so this affects every later TIFF read;
  // setting it again for each preview changes nothing.
  TIFFSetWarningHandler(QOR_TIFF_WarningHandler);
}

// Writes the pixbuf as an RGBA file and returns 1, or 0 after a warning. The caller keeps its
// reference to pb.
int pixbuf2png(GdkPixbuf *pb, const char *output_png) {
  LibraryLock lock;
  const std::string name = or_empty(output_png);
  // The null test must come first, as the others read from pb. The loop below counts on one byte
  // per sample and at least three channels.
  if (!pb || gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pb) != 8 || gdk_pixbuf_get_n_channels(pb) < 3) {
    qorPrintWarning("Error writing the png: %s\n", name.c_str());
    return 0;
  }
  const int width = gdk_pixbuf_get_width(pb), height = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  const guchar *pixels = gdk_pixbuf_get_pixels(pb);
  // Pure black is the transparent background; every other colour opaque.
  std::vector<png_byte> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Source rows are stepped by the row stride, which can exceed the pixel bytes: 5 pixels of 3
      // channels take 15 bytes but may lie 16 apart. Stepping by channels also skips a source
      // alpha, which is not carried over.
      const guchar *p = pixels + static_cast<std::size_t>(y) * stride + x * channels;
      png_byte *q = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
      q[3] = p[0] == 0 && p[1] == 0 && p[2] == 0 ? 0 : 255;
    }
  // Written beside the file and moved over it when complete.
  OutputStage stage(name);
  FILE *fp = stage.ok() ? std::fopen(stage.staged().c_str(), "wb") : nullptr;
  if (!fp) {
    qorPrintWarning("Couldn't open png file: %s\n", name.c_str());
    return 0;
  }
  // Zeroed first, as libpng's simplified interface requires, with the version set before any call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  bool ok = png_image_write_to_stdio(&image, fp, 0, rgba.data(), width * 4, nullptr) != 0;
  png_image_free(&image);
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // because buffered data may fail to reach the disk only at that point.
  ok = std::fclose(fp) == 0 && ok;
  // commit runs only when the whole image was written and closed, so a partial file does not
  // replace an existing one.
  if (!ok || !stage.commit()) {
    qorPrintWarning("Error writing the png: %s\n", name.c_str());
    return 0;
  }
  return 1;
}

// The guarded way into preview_pixbuf: the lock is held for the whole recoverable run. pb is
// assigned only once the reader has returned, so a reader that is cut short leaves it null. The
// caller owns the result.
GdkPixbuf *make_input_image_thumbnail_pixbuf(const char *meta_name, const char *data_name,
                                             const char *lut_name, const char *uavsar_type,
                                             int box) {
  GdkPixbuf *pb = nullptr;
  LibraryLock lock;
  qor_run_recoverable([&] {
    pb = preview_pixbuf(or_empty(meta_name), or_empty(data_name), or_empty(lut_name),
                        or_empty(uavsar_type), box);
  });
  return pb;
}

namespace {

// The metadata, data and look-up-table names of a row, as the preview
// readers want them.
struct PreviewFiles {
  std::string meta, data, lut;
};

// Must run under the library lock and a recovery point, which files_of_row provides. An empty
// metadata name in the result means no preview from the row's own file.
PreviewFiles row_files(const std::string &input, const std::string &uavsar_type,
                       const std::string &polsarpro_info) {
  PreviewFiles f;
  char *meta = meta_file_name(input.c_str());
  char *data = data_file_name(input.c_str(), uavsar_type.c_str());
  f.meta = or_empty(meta);
  f.data = or_empty(data);
  g_free(meta);
  g_free(data);
  // Here both names are brought into line. A known metadata name also becomes the data name;
  // otherwise the header name is built by appending, so "a.bin" gives "a.bin.hdr". If that file
  // does not exist the name is cleared, and preview_pixbuf then stops at its first test.
  if (is_polsarpro(f.data.c_str())) {
    if (!f.meta.empty())
      f.data = f.meta;
    else
      f.meta = f.data + ".hdr";
    if (!fileExists(f.meta.c_str()))
      f.meta.clear();
  }
  char *lut = extract_lut_name(polsarpro_info.c_str());
  f.lut = or_empty(lut);
  FREE(lut);
  return f;
}

// A row's file names, worked out on the user-interface thread (the names of
// some products come from the list itself).
PreviewFiles files_of_row(const char *input_file, const char *uavsar_type,
                          const char *polsarpro_info) {
  // Starts with empty names, so if the run is cut short the caller gets no metadata name and hence
  // no preview from it.
  PreviewFiles f;
  LibraryLock lock;
  qor_run_recoverable([&] {
    f = row_files(or_empty(input_file), or_empty(uavsar_type), or_empty(polsarpro_info));
  });
  return f;
}

// Tries the row's own files first and the ancillary file only if they give nothing, using it as
// both metadata and data. The fallback gets the UAVSAR type only on request; without it
// preview_pixbuf makes no preview for a UAVSAR ancillary.
GdkPixbuf *preview_of(const PreviewFiles &f, const std::string &ancillary,
                      const std::string &uavsar_type, int box, bool uavsar_type_on_fallback) {
  GdkPixbuf *pb = make_input_image_thumbnail_pixbuf(f.meta.c_str(), f.data.c_str(), f.lut.c_str(),
                                                    uavsar_type.c_str(), box);
  if (!pb && !ancillary.empty())
    pb = make_input_image_thumbnail_pixbuf(ancillary.c_str(), ancillary.c_str(), f.lut.c_str(),
                                           uavsar_type_on_fallback ? uavsar_type.c_str() : nullptr,
                                           box);
  return pb;
}

} // namespace

// Does all the work on the calling thread and returns when the preview is ready; the queue and the
// list column are not involved. The caller owns the pixbuf.
GdkPixbuf *make_row_thumbnail_pixbuf(const char *input_file, const char *ancillary_file,
                                     const char *uavsar_type, const char *polsarpro_info, int box,
                                     bool uavsar_type_on_fallback) {
  return preview_of(files_of_row(input_file, uavsar_type, polsarpro_info), or_empty(ancillary_file),
                    or_empty(uavsar_type), box, uavsar_type_on_fallback);
}

// ---- the rows' previews -----------------------------------------------------------------------

namespace {

// The row is held by reference and not by iterator or path, because rows may move or vanish before
// the job is done. The pointer is copied plainly from job to result and freed once, in
// set_input_thumbnail.
struct ThumbnailJob {
  GtkTreeRowReference *row = nullptr;
  PreviewFiles files;
  std::string ancillary, uavsar_type;
};

// The hand-over to the user-interface loop.
struct ThumbnailResult {
  GdkPixbuf *pixbuf = nullptr;
  GtkTreeRowReference *row = nullptr;
};

// Uses up the result: the pixbuf reference and the row reference are both released here, whether
// or not the row still exists. It touches the list, so it belongs on the user-interface thread.
void set_input_thumbnail(ThumbnailResult &result) {
  // The reference turns invalid when its row is deleted, and the preview is then dropped. A null
  // pixbuf is still stored for a live row and leaves its cell empty.
  if (gtk_tree_row_reference_valid(result.row)) {
    GtkTreePath *path = gtk_tree_row_reference_get_path(result.row);
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(GTK_TREE_MODEL(list_store), &iter, path))
      gtk_list_store_set(list_store, &iter, COL_INPUT_THUMBNAIL, result.pixbuf, -1);
    gtk_tree_path_free(path);
  }
  // The list store took a reference of its own when the value was set, so this one is given up.
  if (result.pixbuf)
    g_object_unref(result.pixbuf);
  gtk_tree_row_reference_free(result.row);
}

// The results wait here for the user-interface loop. The queue has a lock
// of its own (rather than riding on the main loop's), so that the
// hand-over is visible to a thread checker.
std::mutex results_mutex;
std::deque<ThumbnailResult> results;

// Takes the whole queue in one swap, so the lock is not held during the GTK calls. If two results
// are waiting, the first call applies both and the second finds the queue empty, which is
// harmless. Returning FALSE removes the idle source.
gboolean apply_results(gpointer) {
  std::deque<ThumbnailResult> ready;
  {
    std::lock_guard<std::mutex> lock(results_mutex);
    ready.swap(results);
  }
  for (ThumbnailResult &r : ready)
    set_input_thumbnail(r);
  return FALSE;
}

// Runs on the worker, or directly on the caller's thread for internal files, so it leaves the list
// alone and only queues the result.
void do_thumbnail(ThumbnailJob &job) {
  ThumbnailResult result;
  result.row = job.row;
  result.pixbuf = preview_of(job.files, job.ancillary, job.uavsar_type, kThumbnailListBox, false);
  {
    std::lock_guard<std::mutex> lock(results_mutex);
    results.push_back(result);
  }
  // Scheduled after the result is in the queue, so that the callback cannot run too early and miss
  // it. g_idle_add may be called from any thread.
  g_idle_add(apply_results, nullptr);
}

// One worker, one job at a time, in the order the rows were added.
class ThumbnailWorker {
public:
  void add(ThumbnailJob job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
      // The thread starts with the first job, so a session without any has none. Testing and
      // setting the flag under the mutex keeps two callers from both starting one; the new thread
      // waits for the mutex and then finds the job.
      if (!started_) {
        std::thread(&ThumbnailWorker::run, this).detach();
        started_ = true;
      }
    }
    ready_.notify_one();
  }

private:
  [[noreturn]] void run() {
    for (;;) {
      ThumbnailJob job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before sleeping and after each wake-up, so neither a job queued
        // before the wait began nor a spurious wake-up causes trouble.
        ready_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs after the mutex is released, so add() does not have to wait for a slow product to be
      // read.
      do_thumbnail(job);
    }
  }

  // Guards jobs_ and started_; either may be touched only while it is held.
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ThumbnailJob> jobs_;
  bool started_ = false;
};

ThumbnailWorker &worker() {
  // Never destroyed: the worker may still wait on it while the program ends.
  static auto *w = new ThumbnailWorker;
  return *w;
}

} // namespace

// Call it on the user-interface thread, as it reads the row from the list. Everything the worker
// needs is copied into the job first, so the worker itself does not read the model.
void add_thumbnail(GtkTreeIter *iter) {
  // With the column switched off no product is read.
  if (!g_show_thumbnail_columns)
    return;
  GtkTreeModel *model = GTK_TREE_MODEL(list_store);
  GtkTreePath *path = gtk_tree_model_get_path(model, iter);
  ThumbnailJob job;
  job.row = gtk_tree_row_reference_new(model, path);
  gtk_tree_path_free(path);
  // For a string column GTK hands out a fresh copy that must be freed, and null for an unset cell,
  // which becomes "".
  auto column = [&](int c) {
    gchar *s = nullptr;
    gtk_tree_model_get(model, iter, c, &s, -1);
    std::string v = or_empty(s);
    g_free(s);
    return v;
  };
  const std::string input = column(COL_INPUT_FILE);
  job.ancillary = column(COL_ANCILLARY_FILE);
  job.uavsar_type = column(COL_UAVSAR_TYPE);
  job.files =
      files_of_row(input.c_str(), job.uavsar_type.c_str(), column(COL_POLSARPRO_INFO).c_str());
  // Stays 0 if the test is cut short, and the row then goes to the worker like any other product.
  int internal = 0;
  {
    LibraryLock lock;
    qor_run_recoverable([&] { internal = is_qor_internal(input.c_str()); });
  }
  // Internal files are read at once on this thread, so their previews can be ready before those of
  // rows added earlier. The result still goes through the idle queue, so the cell is filled only
  // when the main loop runs next.
  if (internal)
    do_thumbnail(job);
  else
    worker().add(std::move(job));
}
