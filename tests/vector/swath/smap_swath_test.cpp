// SMAP swath outlines from HDF5 files written here with the HDF5 C API,
// judged by ogrinfo.

#include "../vector_fixture.h"

#include <hdf5.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace vector_test;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Grid {
  int rows, cols;
  std::vector<float> lat, lon;
};

// Writes "Sigma0_Data/cell_lat" and "cell_lon" (the longitude grid with
// `lon_rows` rows when given).
void write_smap(const std::string &path, const Grid &g, bool with_group = true, int lon_rows = -1) {
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  const hid_t group =
      H5Gcreate2(file, with_group ? "Sigma0_Data" : "Other", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  for (int k = 0; k < 2; ++k) {
    const int rows = k == 1 && lon_rows > 0 ? lon_rows : g.rows;
    const hsize_t dims[2] = {static_cast<hsize_t>(rows), static_cast<hsize_t>(g.cols)};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t set = H5Dcreate2(group, k == 0 ? "cell_lat" : "cell_lon", H5T_IEEE_F32LE, space,
                                 H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    std::vector<float> values = k == 0 ? g.lat : g.lon;
    values.resize(static_cast<std::size_t>(rows * g.cols), 0.0f);
    EXPECT_GE(H5Dwrite(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    H5Dclose(set);
    H5Sclose(space);
  }
  H5Gclose(group);
  H5Fclose(file);
}

// lat = lat0 + row, lon as given per column.
Grid grid(int rows, const std::vector<float> &lons, float lat0 = 10.0f) {
  Grid g{rows, static_cast<int>(lons.size()), {}, {}};
  for (int r = 0; r < rows; ++r)
    for (float lon : lons) {
      g.lat.push_back(lat0 + static_cast<float>(r));
      g.lon.push_back(lon);
    }
  return g;
}

class SmapSwath : public ::testing::Test {
protected:
  qor_test::TempDir tmp{"qor_vsmap_"};

  std::string shapes(const Grid &g) {
    write_smap(tmp / "s.h5", g);
    testing::internal::CaptureStdout();
    EXPECT_EQ(smap2shape((tmp / "s.h5").c_str(), (tmp / "s").c_str()), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::exists(tmp / "s.prj"));
    return tool({"/usr/bin/ogrinfo", "-al", tmp / "s.shp"});
  }
  static void has(const std::string &text, const std::string &part) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << text;
  }
  template <class F> static void quiet(F body) {
    std::fflush(stdout);
    dup2(2, 1);
    body();
  }
};

TEST_F(SmapSwath, OutlineOfAFullGrid) {
  // 4 top, 2 right, 3 bottom (column 0 left out), 2 left: 11 points. The
  // ring is written clockwise, so it reads backwards from the first point.
  const std::string info = shapes(grid(3, {20, 21, 22, 23}));
  has(info, "Geometry: Polygon\nFeature Count: 1\n");
  has(info, "POLYGON ((20 10,20 11,20 12,21 12,22 12,23 12,23 12,23 11,23 10,22 10,21 10,20 10))");
  // More than 10 vertices: only the identifier.
  EXPECT_EQ(info.find("LAT1"), std::string::npos);
}

TEST_F(SmapSwath, SingleRowAndInvalidCells) {
  // One row: along it and back to column 1.
  has(shapes(grid(1, {20, 21, 22, 23})),
      "POLYGON ((20 10,21 10,22 10,23 10,23 10,22 10,21 10,20 10))");
  // Cells without numbers are passed over; a row without any adds nothing.
  Grid g = grid(4, {20, 21, 22, 23});
  for (int c = 0; c < 4; ++c)
    g.lat[static_cast<std::size_t>(4 + c)] = kNaN; // row 1
  g.lon[0] = kNaN;                                 // row 0, column 0
  g.lat[static_cast<std::size_t>(2 * 4 + 3)] = std::numeric_limits<float>::infinity();
  const std::string info = shapes(g);
  // Top from column 1; right side of rows 2 (column 2) and 3; bottom; left
  // side of rows 3 and 2: 10 points.
  has(info, "POLYGON ((21 10,20 12,20 13,21 13,22 13,23 13,23 13,22 12,23 10,22 10,21 10))");
  has(info, "LAT1 (Real) = 10.0000\n  LON1 (Real) = 21.0000\n");
  has(info, "LAT4 (Real) = 12.0000\n  LON4 (Real) = 22.0000\n");
  has(info, "LAT10 (Real) = 12.0000\n  LON10 (Real) = 20.0000\n");
}

TEST_F(SmapSwath, DateLineSplitsTheOutline) {
  const std::string info = shapes(grid(3, {179.0f, 179.5f, -179.8f, -179.3f}));
  has(info, "Feature Count: 2\n");
  has(info, "  ID (String) = 1\n");
  has(info, "  ID (String) = 2\n");
  // West: columns 2 and 3 of the top, the right side, the bottom's 3 and 2.
  has(info, "POLYGON ((-179.8 10.0,-179.8 12.0,-179.3 12.0,-179.3 12.0,-179.3 11.0,-179.3 10.0,"
            "-179.8 10.0))");
  has(info, "POLYGON ((179 10,179 11,179 12,179.5 12.0,179.5 10.0,179 10))");
}

TEST_F(SmapSwath, RefusalsLeaveNoLayer) {
  write_text(tmp / "text.h5", "not HDF5\n");
  write_smap(tmp / "nogroup.h5", grid(2, {1, 2}), false);
  write_smap(tmp / "shape.h5", grid(2, {1, 2}), true, 3);
  write_smap(tmp / "small.h5", grid(1, {1}));
  // Split, with two points on the west: the polygon converter refuses.
  write_smap(tmp / "split.h5", grid(1, {179.0f, 179.5f, -179.8f}));
  const std::string scratch = tmp / "scratch";
  std::filesystem::create_directory(scratch);
  const struct {
    std::string file, message;
  } cases[] = {
      {"text.h5", "File \\(.*text.h5\\) is not in HDF5 format!"},
      {"nogroup.h5", "The SMAP file .*nogroup.h5 has no Sigma0_Data group."},
      {"shape.h5", "SMAP dataset cell_lon does not have the 2x2 cells of cell_lat."},
      {"small.h5", "fewer than three valid cells on its outline"},
      {"split.h5", "Not enough polygon vertices"},
  };
  for (const auto &c : cases) {
    EXPECT_EXIT(quiet([&] {
                  setenv("TMPDIR", scratch.c_str(), 1);
                  smap2shape((tmp / c.file).c_str(), (tmp / "o").c_str());
                }),
                testing::ExitedWithCode(1), c.message);
    EXPECT_FALSE(std::filesystem::exists(tmp / "o.shp"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "o.dbf"));
    // The scratch folder goes on every path.
    EXPECT_TRUE(std::filesystem::is_empty(scratch)) << c.file;
  }
  // KML is not an output of SMAP swaths.
  ConfigPtr cfg(init_fill_vector_convert_config());
  std::snprintf(cfg->input_format, sizeof cfg->input_format, "SMAP");
  std::snprintf(cfg->output_format, sizeof cfg->output_format, "KML");
  std::snprintf(cfg->input_file, sizeof cfg->input_file, "%s", (tmp / "small.h5").c_str());
  std::snprintf(cfg->output_file, sizeof cfg->output_file, "%s", (tmp / "o.kml").c_str());
  EXPECT_EXIT(quiet([&] { vector_convert(cfg.get()); }), testing::ExitedWithCode(1),
              "Conversion not supported.");
}

} // namespace
