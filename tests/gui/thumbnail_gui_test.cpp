// The input rows' previews in the running workbench: the worker's results
// reach their rows through the main loop, fitted into the list's box; a
// product that makes a reader end the process gives no preview and leaves
// the workbench and its worker running. Runs under a virtual X display
// (tests/gui/run_under_x.sh).
#include "qor_convert_gui.h"

#include "qor_meta.h"
#include "test_temp_dir.h"
#include "thumbnail_readers.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using qor_test::TempDir;

void pump() {
  while (gtk_events_pending())
    gtk_main_iteration();
}

class Thumbnails : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static bool started = false;
    if (!started) {
      static char name[] = "qor_convert_gui";
      static char *argv[] = {name, nullptr};
      qor_convert_gui_start(1, argv);
      started = true;
    }
    pump();
  }
  void SetUp() override {
    gtk_list_store_clear(list_store);
    g_show_thumbnail_columns = 1;
  }
};

std::string stem(const std::string &name) {
  return name.substr(0, name.rfind('.'));
}

// The row's thumbnail once the worker has handed it back (none after the
// wait when it never comes).
GdkPixbuf *thumbnail_of(const std::string &input, int seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pump();
    GtkTreeModel *model = GTK_TREE_MODEL(list_store);
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
      gchar *name = nullptr;
      GdkPixbuf *pb = nullptr;
      gtk_tree_model_get(model, &iter, COL_INPUT_FILE, &name, COL_INPUT_THUMBNAIL, &pb, -1);
      // An internal-format product is listed by its ".meta".
      const bool match = name && stem(input) == stem(name);
      g_free(name);
      if (match && pb)
        return pb; // the caller unrefs
      if (pb)
        g_object_unref(pb);
    }
    g_usleep(20000);
  }
  return nullptr;
}

void write_internal(const std::string &base, int lines, int samples) {
  meta_parameters *m = raw_init();
  m->general->line_count = lines;
  m->general->sample_count = samples;
  m->general->data_type = REAL32;
  m->general->band_count = 1;
  m->general->x_pixel_size = m->general->y_pixel_size = 10;
  std::strcpy(m->general->bands, "AMP");
  meta_write(m, (base + ".meta").c_str());
  meta_free(m);
  std::ofstream out(base + ".img", std::ios::binary);
  for (int i = 0; i < lines * samples; ++i) {
    const float v = static_cast<float>(i % 97);
    uint32_t u;
    std::memcpy(&u, &v, 4);
    u = __builtin_bswap32(u);
    out.write(reinterpret_cast<const char *>(&u), 4);
  }
}

// A palette TIFF with two samples per pixel, which the GeoTIFF readers
// refuse by ending the process.
void write_bad_palette_tiff(const std::string &path) {
  TIFF *t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 2);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  std::vector<uint16_t> cmap(3 * 256, 0);
  TIFFSetField(t, TIFFTAG_COLORMAP, cmap.data(), cmap.data() + 256, cmap.data() + 512);
  std::vector<uint8_t> row(8, 1);
  for (int y = 0; y < 4; ++y)
    TIFFWriteScanline(t, row.data(), y, 0);
  TIFFClose(t);
}

// A small georeferenced byte GeoTIFF written by gdal_create (its preview
// is made on the worker).
void write_geotiff(const std::string &path) {
  const char *argv[] = {"gdal_create", "-q",      "-of",        "GTiff",   "-outsize", "40",
                        "20",          "-bands",  "1",          "-ot",     "Byte",     "-burn",
                        "7",           "-a_srs",  "EPSG:32610", "-a_ullr", "500000",   "4000200",
                        "500400",      "4000000", path.c_str(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], const_cast<char *const *>(argv));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "gdal_create failed";
}

TEST_F(Thumbnails, InternalImageOf480By960BecomesA24By48Preview) {
  TempDir dir;
  write_internal(dir.file("a"), 960, 480);
  ASSERT_TRUE(add_to_files_list(dir.file("a.img").c_str()));
  GdkPixbuf *pb = thumbnail_of(dir.file("a.img"));
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pb), 24);
  EXPECT_EQ(gdk_pixbuf_get_height(pb), 48);
  EXPECT_EQ(gdk_pixbuf_get_n_channels(pb), 3);
  EXPECT_FALSE(gdk_pixbuf_get_has_alpha(pb));
  g_object_unref(pb);
}

TEST_F(Thumbnails, BrowseJpegScalesByAWholeNumber) {
  TempDir dir;
  const struct { int w, h, ow, oh; } cases[] = {{100, 60, 50, 30}, {40, 30, 40, 30}};
  for (const auto &c : cases) {
    const std::string base = dir.file("s" + std::to_string(c.w));
    GdkPixbuf *src = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, c.w, c.h);
    gdk_pixbuf_fill(src, 0x80a0c0ff);
    ASSERT_TRUE(gdk_pixbuf_save(src, (base + ".jpg").c_str(), "jpeg", nullptr, nullptr));
    g_object_unref(src);
    std::ofstream(base + ".h5") << "h5";
    GdkPixbuf *pb = make_input_image_thumbnail_pixbuf((base + ".h5").c_str(),
                                                      (base + ".h5").c_str(), "", "", 48);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pb), c.ow);
    EXPECT_EQ(gdk_pixbuf_get_height(pb), c.oh);
    g_object_unref(pb);
  }
}

TEST_F(Thumbnails, FatalReaderErrorGivesNoPreviewAndTheWorkerGoesOn) {
  TempDir dir;
  write_bad_palette_tiff(dir.file("bad.tif"));
  // On this thread.
  EXPECT_EQ(make_input_image_thumbnail_pixbuf(dir.file("bad.tif").c_str(),
                                              dir.file("bad.tif").c_str(), "", "", 48),
            nullptr);
  // On the worker: the bad row stays empty, the next row gets its preview.
  ASSERT_TRUE(add_to_files_list(dir.file("bad.tif").c_str()));
  write_geotiff(dir.file("good.tif"));
  ASSERT_TRUE(add_to_files_list(dir.file("good.tif").c_str()));
  GdkPixbuf *pb = thumbnail_of(dir.file("good.tif"));
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pb), 48);
  EXPECT_EQ(gdk_pixbuf_get_height(pb), 24);
  g_object_unref(pb);
  EXPECT_EQ(thumbnail_of(dir.file("bad.tif"), 2), nullptr);
}

TEST_F(Thumbnails, RowRemovedBeforeItsPreviewChangesNoOtherRow) {
  TempDir dir;
  write_internal(dir.file("one"), 8, 8);
  write_internal(dir.file("two"), 8, 8);
  ASSERT_TRUE(add_to_files_list(dir.file("one.img").c_str()));
  ASSERT_TRUE(add_to_files_list(dir.file("two.img").c_str()));
  // The results wait in the main loop; the first row goes before they land.
  GtkTreeIter first;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(GTK_TREE_MODEL(list_store), &first));
  gtk_list_store_remove(list_store, &first);
  GdkPixbuf *pb = thumbnail_of(dir.file("two.img"));
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pb), 48);
  g_object_unref(pb);
  EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(list_store), nullptr), 1);
}

TEST_F(Thumbnails, WithTheColumnOffNoPreviewIsMade) {
  TempDir dir;
  write_internal(dir.file("c"), 8, 8);
  g_show_thumbnail_columns = 0;
  ASSERT_TRUE(add_to_files_list(dir.file("c.img").c_str()));
  EXPECT_EQ(thumbnail_of(dir.file("c.img"), 1), nullptr);
  g_show_thumbnail_columns = 1;
}

} // namespace
