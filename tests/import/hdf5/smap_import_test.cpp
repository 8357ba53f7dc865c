// SMAP import: products written by h5py, values judged by h5dump.

#include "import_hdf5.h"

#include "../../../src/import/hdf5/hdf5_internal.h"
#include "import_test_util.h"
#include "qor_meta.h"
#include "test_temp_dir.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using import_test::h5dump_values;
using import_test::read_be_floats;
using import_test::run_import;
using import_test::run_script;
using import_test::same_floats;

// The order is that of the bands in the output image, so the index serves both as band number and
// as dataset name. It has to agree with the band names expected in WholeGridInThirteenBands; index
// 9 is latitude and 10 is longitude.
const char *const kDatasets[13] = {"cell_sigma0_hh_aft",
                                   "cell_sigma0_hh_fore",
                                   "cell_kp_hh",
                                   "cell_sigma0_hv_aft",
                                   "cell_sigma0_hv_fore",
                                   "cell_kp_hv",
                                   "cell_sigma0_vv_aft",
                                   "cell_sigma0_vv_fore",
                                   "cell_kp_vv",
                                   "cell_lat",
                                   "cell_lon",
                                   "cylindrical_grid_latitude_index",
                                   "cylindrical_grid_longitude_index"};
// Grid size of the products the script makes; dumped uses kSamples as its row stride.
constexpr int kLines = 30, kSamples = 32;

class SmapImport : public ::testing::Test {
protected:
  // The granule is made once and shared by the tests of this suite, so they must only read it and
  // put their own files elsewhere. WholeGridInThirteenBands also checks that its directory holds
  // nothing else.
  static void SetUpTestSuite() {
    dir_ = new qor_test::TempDir("qor_smap_");
    run_script("make_smap_seasat.py", {"smap", dir_->file("granule.h5"), "good"});
  }
  static void TearDownTestSuite() {
    // Deleting the directory object here and clearing the pointer lets the suite be set up again
    // in the same process.
    delete dir_;
    dir_ = nullptr;
  }
  static std::string granule() { return dir_->file("granule.h5"); }

  // Rows [line, line + lines) and columns [sample, sample + samples) of a
  // dataset as h5dump prints them.
  static std::vector<float> dumped(const char *dataset, int line, int lines, int sample,
                                   int samples) {
    // h5dump gives the whole dataset in row order, from which the window is cut: cell (10, 5) is
    // value 10 * 32 + 5 = 325. A dataset that is too short makes at() throw instead of reading
    // past the end.
    const std::vector<float> all = h5dump_values(granule(), std::string("/Sigma0_Data/") + dataset);
    std::vector<float> window;
    for (int l = line; l < line + lines; ++l)
      for (int s = sample; s < sample + samples; ++s)
        window.push_back(all.at(static_cast<std::size_t>(l * kSamples + s)));
    return window;
  }

  static qor_test::TempDir *dir_;
};
qor_test::TempDir *SmapImport::dir_ = nullptr;

TEST_F(SmapImport, HeaderAttributesAreReadByTheirClass) {
  // The caller owns the returned structure and has to release it with FREE; unique_ptr does so
  // even when an assertion leaves the test early.
  std::unique_ptr<smap_meta, void (*)(void *)> m(read_smap_meta(granule().c_str()), FREE);
  ASSERT_TRUE(m);
  EXPECT_STREQ(m->project_id, "SMAP");                               // variable-length string
  EXPECT_STREQ(m->short_name, "SPL1CS0");                            // fixed-length string
  // The length is given because a value that fills its field leaves no room for a terminating
  // zero. For the same reason strnlen, bounded by the field size, is used below.
  EXPECT_EQ(std::string(m->range_beginning_date, 10), "2015-04-02"); // fills its field
  EXPECT_EQ(strnlen(m->algorithm_descriptor, sizeof m->algorithm_descriptor),
            sizeof m->algorithm_descriptor); // cut to its field
  EXPECT_EQ(m->start_orbit_number, 870);
  EXPECT_EQ(m->version_id, 11);
  EXPECT_EQ(m->orbit_inclination, 98.0f); // 98.12, whole degrees
  EXPECT_EQ(m->grid_spacing, 1.0f);
  EXPECT_STREQ(m->input_name, "???");          // missing
  EXPECT_EQ(m->stop_orbit_number, -999999999); // a string, not an integer
  EXPECT_TRUE(std::isnan(m->orbit_period));
  // A missing file gives a null result here and does not end the process, so no child process is
  // needed.
  EXPECT_EQ(read_smap_meta(dir_->file("no_such_file.h5").c_str()), nullptr);
}

TEST_F(SmapImport, WholeGridInThirteenBands) {
  qor_test::TempDir out;
  // The name without ".h5" finds the file with it.
  const std::string input = dir_->file("granule");
  const qor_test::ChildResult r = run_import({"smap", input, out.file("swath")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Subset exceeded"), std::string::npos);

  // The 13 bands follow one another in the file, each with 30 * 32 = 960 cells, so band b starts b
  // * 960 samples in and the file has 49920 bytes.
  const std::size_t cells = kLines * kSamples;
  EXPECT_EQ(std::filesystem::file_size(out.file("swath.img")), 13 * cells * 4);
  for (int b = 0; b < 13; ++b)
    EXPECT_TRUE(same_floats(read_be_floats(out.file("swath.img"), b * cells, cells),
                            dumped(kDatasets[b], 0, kLines, 0, kSamples)))
        << kDatasets[b];

  meta_parameters *meta = meta_read(out.file("swath.meta").c_str());
  const meta_general *g = meta->general;
  EXPECT_EQ(g->band_count, 13);
  EXPECT_STREQ(g->bands,
               "HH_aft,HH_fore,HH_kp,HV_aft,HV_fore,HV_kp,VV_aft,VV_fore,VV_kp,LAT,LON,grid_lat,"
               "grid_lon");
  EXPECT_EQ(g->line_count, kLines);
  EXPECT_EQ(g->sample_count, kSamples);
  // Latitude falls by 0.25 per row from 40 and longitude rises by 0.5 per column from -100, so
  // this centre is cell (15, 16), half of 30 and half of 32.
  EXPECT_DOUBLE_EQ(g->center_latitude, 36.25);
  EXPECT_DOUBLE_EQ(g->center_longitude, -92.0);
  // Corners: the nearest cell that has a whole position (latitude and
  // longitude of the same cell); fill or NaN in either is none. Row 0 has
  // no latitude at its start and no longitude at its end, the last row no
  // latitude at all: each corner moves one line inward.
  const meta_location *loc = meta->location;
  ASSERT_NE(loc, nullptr);
  EXPECT_DOUBLE_EQ(loc->lat_start_near_range, 39.75);
  EXPECT_DOUBLE_EQ(loc->lon_start_near_range, -100.0);
  EXPECT_DOUBLE_EQ(loc->lat_start_far_range, 39.75);
  EXPECT_DOUBLE_EQ(loc->lon_start_far_range, -84.5);
  EXPECT_DOUBLE_EQ(loc->lat_end_near_range, 33.0);
  EXPECT_DOUBLE_EQ(loc->lon_end_near_range, -100.0);
  EXPECT_DOUBLE_EQ(loc->lat_end_far_range, 33.0);
  EXPECT_DOUBLE_EQ(loc->lon_end_far_range, -84.5);
  // The products' fill is the no-data value.
  EXPECT_EQ(g->no_data, -9999.0f);
  meta_free(meta);

  // Nothing is written beside the input.
  std::vector<std::string> beside;
  for (const auto &e : std::filesystem::directory_iterator(dir_->path()))
    beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"granule.h5"});
}

// Corners are strings because they go to the import as command arguments. Lines and samples count
// from 0, and the counts include both corner cells.
struct WindowCase {
  const char *name;
  const char *ul_lat, *ul_lon, *lr_lat, *lr_lon;
  int first_line, lines, first_sample, samples;
  const char *report; // nullptr: the window matches cells exactly
};

TEST_F(SmapImport, WindowsKeepTheRowAndColumnOfTheLastCorner) {
  // Latitude 37.5 is row 10 and 35 is row 20, which makes 11 lines; longitudes -97.5 and -87.5 are
  // columns 5 and 25, which makes 21 samples. The window outside the swath shrinks to rows 1 to
  // 28, because the corner cells of rows 0 and 29 lack a position.
  const WindowCase cases[] = {
      {"exact corners", "37.5", "-97.5", "35", "-87.5", 10, 11, 5, 21, nullptr},
      {"one row", "37.5", "-97.5", "37.5", "-87.5", 10, 1, 5, 21, nullptr},
      {"outside the swath", "50", "-120", "30", "-60", 1, 28, 0, 32,
       "Subset exceeded imaged area!\nMaximum subset area:\n"
       "Upper left - Lat: 39.7500, Lon: -100.0000\n"
       "Lower right - Lat: 33.0000, Lon: -84.5000\n"},
  };
  for (const WindowCase &c : cases) {
    SCOPED_TRACE(c.name);
    qor_test::TempDir out;
    const qor_test::ChildResult r =
        run_import({"smap", granule(), out.file("win"), c.ul_lat, c.ul_lon, c.lr_lat, c.lr_lon});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    if (c.report)
      EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
    else
      EXPECT_EQ(r.out.find("Subset exceeded"), std::string::npos) << r.out;

    meta_parameters *meta = meta_read(out.file("win.meta").c_str());
    const meta_general *g = meta->general;
    EXPECT_EQ(g->line_count, c.lines);
    EXPECT_EQ(g->sample_count, c.samples);
    EXPECT_EQ(g->start_line, c.first_line);
    EXPECT_EQ(g->start_sample, c.first_sample);
    // This stays the line count of the whole grid, even when the window has a single row.
    EXPECT_EQ(meta->sar->original_line_count, kLines);
    // The location block keeps the corners as they were asked for: in the third case it holds 50
    // and -60, although the data and the report stop at the swath.
    EXPECT_DOUBLE_EQ(meta->location->lat_start_near_range, std::stod(c.ul_lat));
    EXPECT_DOUBLE_EQ(meta->location->lon_end_far_range, std::stod(c.lr_lon));
    meta_free(meta);

    // The band offset now depends on the window: 11 lines of 21 samples give 231 cells per band
    // and a file of 12012 bytes.
    const std::size_t cells = static_cast<std::size_t>(c.lines) * c.samples;
    EXPECT_EQ(std::filesystem::file_size(out.file("win.img")), 13 * cells * 4);
    // Four bands are compared: the first two, latitude and the last one, so a wrong band size
    // would show at the far end of the file.
    for (int b : {0, 1, 9, 12})
      EXPECT_TRUE(
          same_floats(read_be_floats(out.file("win.img"), b * cells, cells),
                      dumped(kDatasets[b], c.first_line, c.lines, c.first_sample, c.samples)))
          << kDatasets[b];
  }
}

TEST_F(SmapImport, WindowCentreIsTheCellAtItsMiddle) {
  qor_test::TempDir out;
  ASSERT_EQ(run_import({"smap", granule(), out.file("win"), "37.5", "-97.5", "35", "-87.5"}).status,
            0);
  meta_parameters *meta = meta_read(out.file("win.meta").c_str());
  // Rows 10..20 and columns 5..25: the middle cell is (15, 15).
  EXPECT_DOUBLE_EQ(meta->general->center_latitude, 40.0 - 0.25 * 15);
  // This is -92.5, while the whole grid has its centre at -92.0. The latitude is 36.25 in both, so
  // only the longitude tells the window's centre from that of the grid.
  EXPECT_DOUBLE_EQ(meta->general->center_longitude, -100.0 + 0.5 * 15);
  meta_free(meta);
}

// A cell's position: its own, or where it has none (fill or not a number in
// either dataset) that of the nearest cell with one, the first in row order
// of equally near cells; judged against a search of the whole grid as
// h5dump gives it, for every cell and for cells outside the grid.
TEST_F(SmapImport, PixelPositionsAreThoseOfTheNearestCellThatHasOne) {
  qor_test::TempDir in;
  const std::string holes = in.file("holes.h5");
  run_script("make_smap_seasat.py", {"smap", holes, "holes"});
  const std::vector<float> lat = h5dump_values(holes, "/Sigma0_Data/cell_lat");
  const std::vector<float> lon = h5dump_values(holes, "/Sigma0_Data/cell_lon");
  ASSERT_EQ(lat.size(), static_cast<std::size_t>(kLines * kSamples));
  // Both coordinates have to be finite and not fill; a cell with only one of them counts as having
  // no position.
  const auto has = [&](int i) {
    return std::isfinite(lat[i]) && std::isfinite(lon[i]) && lat[i] != -9999.0f &&
           lon[i] != -9999.0f;
  };
  // Only the grid size is set; the positions come from the HDF5 file named in each call.
  meta_parameters *meta = raw_init();
  meta->general->line_count = kLines;
  meta->general->sample_count = kSamples;
  int tested = 0, moved = 0;
  // The loops reach 3 lines and 2 samples beyond each edge, which makes 36 * 36 = 1296 positions,
  // 336 of them outside the grid.
  for (int line = -3; line < kLines + 3; ++line)
    for (int sample = -2; sample < kSamples + 2; ++sample) {
      double best = INFINITY;
      int at = -1;
      for (int l = 0; l < kLines; ++l)
        for (int s = 0; s < kSamples; ++s) {
          const double d = double(l - line) * (l - line) + double(s - sample) * (s - sample);
          // The strict comparison keeps the first cell in row order among equally near ones. With
          // <= the last would win and the expected positions would differ at ties.
          if (has(l * kSamples + s) && d < best) {
            best = d;
            at = l * kSamples + s;
          }
        }
      // Stops the test if no cell has a position, since at would be -1 and index before the start
      // of the arrays below.
      ASSERT_GE(at, 0);
      float la = NAN, lo = NAN;
      ASSERT_EQ(read_smap_pixel(meta, holes.c_str(), line, sample, &la, &lo), 1);
      EXPECT_EQ(la, lat[at]) << line << ", " << sample;
      EXPECT_EQ(lo, lon[at]) << line << ", " << sample;
      ++tested;
      moved += best > 0;
    }
  // The 336 positions outside the grid always move, but the limit is 1296 / 3 = 432. At least 97
  // cells inside must therefore lack a position, which shows that the product really has holes to
  // test.
  EXPECT_GT(moved, tested / 3); // the fill and the cells outside the grid
  meta_free(meta);
}

TEST_F(SmapImport, UnusableInputsEndTheImportWithAMessage) {
  qor_test::TempDir in;
  // The file exists and has the right extension, so it is refused for its content and not as
  // missing.
  std::FILE *text = std::fopen(in.file("plain.h5").c_str(), "w");
  std::fputs("not an HDF5 file\n", text);
  std::fclose(text);
  for (const char *variant : {"int_first", "rank3", "mismatch"})
    run_script("make_smap_seasat.py", {"smap", in.file(std::string(variant) + ".h5"), variant});

  // The absent file is given without its extension, and the message names it with .h5 added. The
  // unfit datasets of rank3 and mismatch are the sixth and eighth of the thirteen, so the checks
  // must reach beyond the first dataset.
  const struct {
    std::string input, message;
  } cases[] = {
      {in.file("plain.h5"), "File (" + in.file("plain.h5") + ") is not in HDF5 format!\n"},
      {in.file("absent"), "Cannot open the SMAP file " + in.file("absent.h5") + "\n"},
      {in.file("int_first.h5"), "Data is supposed to be floating point!\n"},
      {in.file("rank3.h5"), "SMAP dataset cell_kp_hv does not have the 30x32 cells of "
                            "cell_sigma0_hh_aft.\n"},
      {in.file("mismatch.h5"), "SMAP dataset cell_sigma0_vv_fore does not have the 30x32 cells"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    qor_test::TempDir out;
    const qor_test::ChildResult r = run_import({"smap", c.input, out.file("bad")});
    EXPECT_EQ(r.status, 1);
    // Both output streams are searched, so the test does not depend on which one carries the
    // message.
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    // A refused product must leave no partial image or metadata behind, even when the unfit
    // dataset comes after several good ones.
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
  }
}

} // namespace
