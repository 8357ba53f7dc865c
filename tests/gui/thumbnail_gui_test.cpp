// The input rows' previews in the running workbench: the worker's results
// reach their rows through the main loop, fitted into the list's box; a
// product that makes a reader end the process gives no preview and leaves
// the workbench and its worker running. Runs under a virtual X display
// (tests/gui/run_under_x.sh).
#include "qor_convert_gui.h"

#include "qor_meta.h"
#include "test_temp_dir.h"
#include "thumbnail_readers.h"

#include "../metadata/ceos/ceos_leader_fixture.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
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

// The pointer over a list: inside a row's 48 x 48 thumbnail (one pixel in
// from the cell's corner), outside it, past the rows, or in another window.
TEST_F(Thumbnails, PointerInsideTheThumbnailOfEitherList) {
  TempDir dir;
  write_internal(dir.file("p"), 8, 8);
  ASSERT_TRUE(add_to_files_list(dir.file("p.img").c_str()));
  show_widget("completed_files_hbox_expanded", TRUE);
  GtkTreeIter done;
  gtk_list_store_append(completed_list_store, &done);
  GdkPixbuf *small = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 48, 48);
  gtk_list_store_set(completed_list_store, &done, COMP_COL_OUTPUT_THUMBNAIL, small, COMP_COL_STATUS,
                     "Done", -1);
  g_object_unref(small);
  GdkPixbuf *pb = thumbnail_of(dir.file("p.img"));
  ASSERT_NE(pb, nullptr);
  g_object_unref(pb);

  const struct {
    const char *list;
    int column;
    gboolean (*inside)(GtkWidget *, const GdkEventMotion *);
  } lists[] = {{"files_list", COL_INPUT_THUMBNAIL, in_input_thumbnail},
               {"completed_files_list", COMP_COL_OUTPUT_THUMBNAIL, in_output_thumbnail}};
  for (const auto &l : lists) {
    GtkWidget *view = get_widget_checked(l.list);
    for (int i = 0; i < 50 && !GTK_WIDGET_REALIZED(view); ++i) {
      pump();
      g_usleep(20000);
    }
    ASSERT_TRUE(GTK_WIDGET_REALIZED(view)) << l.list;
    GtkTreeView *tree = GTK_TREE_VIEW(view);
    GtkTreePath *first = gtk_tree_path_new_first();
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(tree, first, gtk_tree_view_get_column(tree, l.column), &cell);
    gtk_tree_path_free(first);
    GdkEventMotion event{};
    event.type = GDK_MOTION_NOTIFY;
    event.window = gtk_tree_view_get_bin_window(tree);
    const struct {
      int dx, dy;
      gboolean inside;
    } points[] = {{1, 1, TRUE},   {48, 48, TRUE}, {0, 5, FALSE},
                  {49, 5, FALSE}, {5, 49, FALSE}, {5, 5000, FALSE}};
    for (const auto &p : points) {
      event.x = cell.x + p.dx + 0.7; // positions count in whole pixels
      event.y = cell.y + p.dy + 0.7;
      EXPECT_EQ(l.inside(view, &event), p.inside) << l.list << " at " << p.dx << "," << p.dy;
    }
    event.x = cell.x + 5;
    event.y = cell.y + 5;
    event.window = view->window; // the view's own window, not its rows'
    EXPECT_FALSE(l.inside(view, &event)) << l.list;
  }
  gtk_list_store_clear(completed_list_store);
  show_widget("completed_files_hbox_expanded", FALSE);
}

// What GDAL reads back of a pixel: one value per band.
std::vector<int> png_pixel(const std::string &png, int x, int y) {
  const std::string xs = std::to_string(x), ys = std::to_string(y);
  const char *argv[] = {"gdallocationinfo", "-valonly", png.c_str(),
                        xs.c_str(),         ys.c_str(), nullptr};
  gchar *out = nullptr;
  gint status = 1;
  std::vector<int> values;
  if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, &out, nullptr, &status, nullptr) ||
      status != 0) {
    g_free(out);
    return values;
  }
  std::istringstream in(out ? out : "");
  for (int v; in >> v;)
    values.push_back(v);
  g_free(out);
  return values;
}

// A pixbuf as an RGBA PNG: pure black transparent, every other colour
// opaque and unchanged; the file replaces an older one only when complete.
TEST_F(Thumbnails, PixbufWrittenAsPngWithBlackTransparent) {
  TempDir dir;
  const std::string png = dir.file("out.png");
  std::ofstream(png) << "an older file";
  for (const bool alpha : {false, true}) {
    // Three pixels a row: the rows are padded, as pixbufs keep them.
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, 3, 2);
    const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    guchar *px = gdk_pixbuf_get_pixels(pb);
    const guchar colours[6][3] = {{0, 0, 0},   {255, 0, 0}, {1, 1, 1},
                                  {0, 0, 200}, {9, 8, 7},   {255, 255, 255}};
    for (int i = 0; i < 6; ++i) {
      guchar *p = px + (i / 3) * stride + (i % 3) * n;
      std::memcpy(p, colours[i], 3);
      if (alpha)
        p[3] = 17; // the pixbuf's own alpha plays no part
    }
    ASSERT_EQ(pixbuf2png(pb, png.c_str()), 1);
    g_object_unref(pb);
    for (int i = 0; i < 6; ++i) {
      const int a = i == 0 ? 0 : 255;
      EXPECT_EQ(png_pixel(png, i % 3, i / 3),
                (std::vector<int>{colours[i][0], colours[i][1], colours[i][2], a}))
          << "pixel " << i << (alpha ? " of the pixbuf with alpha" : "");
    }
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "nothing but the PNG is left";

  GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2, 2);
  const std::string nowhere = dir.file("missing/out.png");
  testing::internal::CaptureStdout();
  EXPECT_EQ(pixbuf2png(pb, nowhere.c_str()), 0);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("Couldn't open png file: " + nowhere), std::string::npos) << said;
  g_object_unref(pb);
}

// libtiff's warnings reach the console framed as the system's warnings,
// cut to 4096 characters.
TEST_F(Thumbnails, TiffWarningsBecomeTheSystemsWarnings) {
  set_tiff_warning_handler();
  testing::internal::CaptureStdout();
  TIFFWarning("TIFFReadDirectory", "unknown field with tag %d (0x%x)", 33000, 33000);
  const std::string long_text(5000, 'w');
  TIFFWarning("TIFFFetchNormalTag", "%s", long_text.c_str());
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("** Warning: ********\nTIFFReadDirectory: unknown field with tag 33000 "
                      "(0x80e8)\n** End of warning **"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("TIFFFetchNormalTag: " + std::string(4095, 'w') + "\n** End of warning"),
            std::string::npos);
}

// A complex CEOS product: 16-bit integer pairs whose amplitude is 5 in the
// left half of every line and 1 in the right half, five azimuth looks (the
// summary record's). Its preview comes through the complex worker: every
// five lines one row, bright on the left, dark on the right.
TEST_F(Thumbnails, ComplexCeosProductPreviewsItsAmplitude) {
  using namespace ceos_fixture;
  TempDir dir;
  constexpr int kLines = 40, kSamples = 8, kReclen = 192 + 4 * kSamples;
  CeosFileWriter leader;
  add_descriptor(leader);
  add_dssr(leader, "D-PAF", "ERS-1", "SAR SINGLE LOOK COMPLEX IMAGE");
  add_ppdr(leader);
  leader.write(dir.file("slc.L"));
  CeosFileWriter data;
  data.add(720, 192)
      .A(12, 2, "A")
      .I(180, 6, kLines)
      .I(186, 6, kReclen)
      .I(216, 4, 16)
      .I(220, 4, 2)
      .I(224, 4, 4)
      .I(248, 8, kSamples)
      .I(276, 4, 192)
      .A(400, 28, "COMPLEX INTEGER*4");
  for (int y = 0; y < kLines; ++y) {
    CeosRecordBuilder &line = data.add(kReclen, 10);
    const unsigned ms = 35998000u + 10u * static_cast<unsigned>(y); // time of the line
    for (int k = 0; k < 4; ++k)
      line.data()[44 + k] = static_cast<unsigned char>(ms >> (24 - 8 * k));
    for (int x = 0; x < kSamples; ++x) {
      // (3, 4) and (1, 0): amplitudes 5 and 1, big-endian.
      const int re = x < kSamples / 2 ? 3 : 1, im = x < kSamples / 2 ? 4 : 0;
      unsigned char *p = line.data() + 192 + 4 * x;
      p[1] = static_cast<unsigned char>(re);
      p[3] = static_cast<unsigned char>(im);
    }
  }
  data.write(dir.file("slc.D"));
  GdkPixbuf *pb = make_input_image_thumbnail_pixbuf(dir.file("slc.L").c_str(),
                                                    dir.file("slc.D").c_str(), "", "", 48);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pb), 48);
  EXPECT_EQ(gdk_pixbuf_get_height(pb), 48);
  const guchar *px = gdk_pixbuf_get_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  // A reduced value is the mean of a sample and the next (the last: and the
  // one before), stretched over two deviations of the reduced row.
  const std::vector<double> row = {5, 5, 5, 3, 1, 1, 1, 1};
  double mean = 0, ss = 0;
  for (double v : row)
    mean += v / row.size();
  for (double v : row)
    ss += (v - mean) * (v - mean) / row.size();
  const double lo = mean - 2 * std::sqrt(ss), hi = mean + 2 * std::sqrt(ss);
  auto byte = [&](double v) { return std::lround((v - lo) / (hi - lo) * 255); };
  EXPECT_NEAR(px[24 * stride], byte(5), 2);
  EXPECT_NEAR(px[24 * stride + 47 * 3], byte(1), 2);
  g_object_unref(pb);
}

} // namespace
