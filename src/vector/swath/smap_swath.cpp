// SMAP swath footprints: the outline of the valid cells of the latitude and
// longitude grids of an SMAP radar product, handed to the polygon-text
// converter as one ring, or as a western and an eastern ring when the
// outline jumps in longitude (the date line).

#include "qor_vector.h"

#include "../../import/hdf5/hdf5_internal.h"
#include "caplib.h"
#include "exit_hooks.h"
#include "qor.h"
#include "../shape/shape_internal.h"
#include "../vector_internal.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace vector_detail;
using namespace qor_h5;

namespace {

struct Cell {
  float lat, lon;
};

bool valid(float v) {
  return meta_is_valid_double(v) && std::isfinite(v);
}

// ---- scratch folder ----------------------------------------------------------------

std::string &scratch() {
  static std::string folder;
  return folder;
}

void remove_scratch() {
  if (scratch().empty())
    return;
  std::error_code ignored;
  std::filesystem::remove_all(scratch(), ignored);
  scratch().clear();
}

// A new folder of this run's own in the temporary directory (the system's
// when the process has none set), removed at the end and on a fatal exit.
std::string make_scratch() {
  std::string parent = get_qor_tmp_dir();
  if (parent == ".") {
    std::error_code ec;
    parent = std::filesystem::temp_directory_path(ec).string();
    if (ec || parent.empty())
      parent = "/tmp";
  }
  std::string templ = parent + "/qor_smap_boundary_XXXXXX";
  if (!mkdtemp(templ.data()))
    fail("Cannot make a temporary folder in %s: %s\n", parent.c_str(), std::strerror(errno));
  remove_scratch();
  qor_add_exit_hook(remove_scratch);
  scratch() = templ;
  return templ;
}

// ---- the grids ---------------------------------------------------------------------

struct Grids {
  Id file, group, lat, lon;
  hsize_t rows = 0, cols = 0;
};

Id open_grid(hid_t group, const char *input, const char *name) {
  Id d = open_dataset(group, name);
  if (!d)
    fail("The SMAP file %s has no dataset Sigma0_Data/%s.\n", input, name);
  return d;
}

void open_grids(const char *input, Grids &g) {
  const htri_t is_hdf5 = H5Fis_hdf5(input);
  if (is_hdf5 < 0)
    fail("Cannot open the SMAP file %s\n", input);
  if (is_hdf5 == 0)
    fail("File (%s) is not in HDF5 format!\n", input);
  g.file = open_file_read_only(input);
  if (!g.file)
    fail("Cannot open the SMAP file %s\n", input);
  g.group = open_group(g.file.get(), "Sigma0_Data");
  if (!g.group)
    fail("The SMAP file %s has no Sigma0_Data group.\n", input);
  g.lat = open_grid(g.group.get(), input, "cell_lat");
  g.lon = open_grid(g.group.get(), input, "cell_lon");
  std::vector<hsize_t> lat_dims, lon_dims;
  const int rank = dataset_dims(g.lat.get(), lat_dims);
  if (rank != 2)
    fail("SMAP dataset cell_lat is not two-dimensional (ndims=%d)\n", rank);
  if (dataset_dims(g.lon.get(), lon_dims) != 2 || lon_dims != lat_dims)
    fail("SMAP dataset cell_lon does not have the %llux%llu cells of cell_lat.\n",
         static_cast<unsigned long long>(lat_dims[0]),
         static_cast<unsigned long long>(lat_dims[1]));
  if (const char *why = data_outside_file(g.lat.get(), input))
    fail("Cannot read SMAP dataset cell_lat of %s: %s.\n", input, why);
  if (const char *why = data_outside_file(g.lon.get(), input))
    fail("Cannot read SMAP dataset cell_lon of %s: %s.\n", input, why);
  g.rows = lat_dims[0];
  g.cols = lat_dims[1];
  // One row of each grid is held at a time.
  if (g.rows == 0 || g.cols == 0 || g.cols > (hsize_t{1} << 28))
    fail("SMAP grid of %llux%llu cells cannot be traced.\n",
         static_cast<unsigned long long>(g.rows), static_cast<unsigned long long>(g.cols));
}

// The cells of one row where both grids hold a number.
void read_row(const Grids &g, const char *input, hsize_t row, std::vector<float> &lat,
              std::vector<float> &lon) {
  lat.resize(g.cols);
  lon.resize(g.cols);
  if (!read_block_as_float(g.lat.get(), row, 1, 0, g.cols, lat.data()) ||
      !read_block_as_float(g.lon.get(), row, 1, 0, g.cols, lon.data()))
    fail("Cannot read row %llu of the SMAP grids in %s\n", static_cast<unsigned long long>(row),
         input);
}

// The outline in the order top (left to right), right side (down), bottom
// (right to left, without the first column), left side (up); a cell counts
// when its latitude and longitude are both numbers, and a row without such
// a cell adds nothing to the sides.
std::vector<Cell> trace(const Grids &g, const char *input) {
  std::vector<float> lat, lon;
  std::vector<Cell> top, right, bottom;
  std::vector<std::optional<Cell>> left(g.rows);
  const auto ok = [&](hsize_t c) { return valid(lat[c]) && valid(lon[c]); };
  for (hsize_t r = 0; r < g.rows; ++r) {
    read_row(g, input, r, lat, lon);
    if (r == 0)
      for (hsize_t c = 0; c < g.cols; ++c)
        if (ok(c))
          top.push_back({lat[c], lon[c]});
    if (r > 0) {
      for (hsize_t c = g.cols; c-- > 0;)
        if (ok(c)) {
          right.push_back({lat[c], lon[c]});
          break;
        }
      for (hsize_t c = 0; c < g.cols; ++c)
        if (ok(c)) {
          left[r] = Cell{lat[c], lon[c]};
          break;
        }
    }
    if (r == g.rows - 1)
      for (hsize_t c = g.cols - 1; c >= 1; --c)
        if (ok(c))
          bottom.push_back({lat[c], lon[c]});
  }
  std::vector<Cell> outline = top;
  outline.insert(outline.end(), right.begin(), right.end());
  outline.insert(outline.end(), bottom.begin(), bottom.end());
  for (hsize_t r = g.rows; r-- > 1;)
    if (left[r])
      outline.push_back(*left[r]);
  return outline;
}

// A polygon text of the points whose positions are given.
std::string write_polygon_text(const std::string &path, const std::vector<Cell> &outline,
                               const std::vector<std::size_t> &which) {
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (!fp)
    fail("Could not create the temporary file '%s': %s\n", path.c_str(), std::strerror(errno));
  std::string s = "# Format: POLYGON\n# ID,latitude,longitude\n";
  char line[128];
  for (std::size_t k : which) {
    std::snprintf(line, sizeof line, "%5d,%s,%s\n", static_cast<int>(k),
                  fixed(outline[k].lat, 4).c_str(), fixed(outline[k].lon, 4).c_str());
    s += line;
  }
  const bool written = std::fwrite(s.data(), 1, s.size(), fp) == s.size();
  if (std::fclose(fp) != 0 || !written)
    fail("Could not write the temporary file '%s'\n", path.c_str());
  return path;
}

} // namespace

void shape_smap_init(const char *base) {
  create_layer(base, SHPT_POLYGON,
               {{"POLYGON", FTString, 5, 0, "Could not add POLYGON field to database file\n"}});
}

int smap2shape(const char *input, const char *output) {
  require_library_version();
  QuietErrors quiet;
  std::vector<Cell> outline;
  {
    Grids g;
    open_grids(input, g);
    outline = trace(g, input);
  }
  const std::size_t n = outline.size();
  if (n < 3)
    fail("The SMAP file %s has fewer than three valid cells on its outline.\n", input);
  bool split = false;
  for (std::size_t k = 1; k < n; ++k)
    if (std::fabs(static_cast<double>(outline[k].lon) - outline[k - 1].lon) > 1.0)
      split = true;

  const std::string dir = make_scratch();
  if (!split) {
    std::vector<std::size_t> all(n);
    for (std::size_t k = 0; k < n; ++k)
      all[k] = k;
    const std::string text = write_polygon_text(dir + "/boundary.csv", outline, all);
    polygon2shape(text.c_str(), output, 0);
  } else {
    // West (negative longitudes) and east; a side without points is left out.
    std::vector<std::size_t> west, east;
    for (std::size_t k = 0; k < n; ++k)
      (outline[k].lon < 0 ? west : east).push_back(k);
    std::string list;
    if (!west.empty())
      list += write_polygon_text(dir + "/boundary1.csv", outline, west) + "\n";
    if (!east.empty())
      list += write_polygon_text(dir + "/boundary2.csv", outline, east) + "\n";
    const std::string list_file = dir + "/boundary.lst";
    FILE *fp = std::fopen(list_file.c_str(), "wb");
    if (!fp || std::fwrite(list.data(), 1, list.size(), fp) != list.size() || std::fclose(fp) != 0)
      fail("Could not write the temporary file '%s'\n", list_file.c_str());
    polygon2shape(list_file.c_str(), output, 1);
  }
  remove_scratch();
  write_esri_proj_file(output);
  return 1;
}
