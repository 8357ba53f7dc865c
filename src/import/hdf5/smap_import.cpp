// SMAP radar products: the thirteen grids of "Sigma0_Data" as float bands,
// the header from the attributes of "Metadata", optionally cut to a window
// given by two latitude/longitude corners.

#include "import_hdf5.h"

#include "hdf5_internal.h"
#include "qor_meta.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

using namespace qor_h5;

namespace {

struct SmapBand {
  const char *dataset;
  const char *name;
};

// The index of an entry is its band number throughout. A change of order must be carried into
// kLatBand, kLonBand and kBandList. Entry 0 has extra duties: open_grid measures the other
// datasets against its size, its fill value becomes the no-data value and its copy creates the
// raster.
constexpr std::array<SmapBand, 13> kBands = {{
    {"cell_sigma0_hh_aft", "HH_aft"},
    {"cell_sigma0_hh_fore", "HH_fore"},
    {"cell_kp_hh", "HH_kp"},
    {"cell_sigma0_hv_aft", "HV_aft"},
    {"cell_sigma0_hv_fore", "HV_fore"},
    {"cell_kp_hv", "HV_kp"},
    {"cell_sigma0_vv_aft", "VV_aft"},
    {"cell_sigma0_vv_fore", "VV_fore"},
    {"cell_kp_vv", "VV_kp"},
    {"cell_lat", "LAT"},
    {"cell_lon", "LON"},
    {"cylindrical_grid_latitude_index", "grid_lat"},
    {"cylindrical_grid_longitude_index", "grid_lon"},
}};
constexpr int kLatBand = 9;
constexpr int kLonBand = 10;
constexpr char kBandList[] =
    "HH_aft,HH_fore,HH_kp,HV_aft,HV_fore,HV_kp,VV_aft,VV_fore,VV_kp,LAT,LON,grid_lat,grid_lon";

// ---- header attributes ------------------------------------------------------------------

// A text attribute fills at most the whole field; a text that fills it has
// no terminator (the fixed-width dates are read by width).
template <std::size_t N> void read_text(hid_t group, const char *name, char (&field)[N]) {
  if (char *text = get_string_attr(group, name)) {
    // The zeros clear the unset marker first: a text of 4 characters in a field of 10 is followed
    // by six zero bytes, not by the rest of the marker.
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(N, std::strlen(text)));
    FREE(text);
  }
}

// Clamping keeps a stored value outside the range of int from being narrowed to an unrelated
// number: 3000000000 becomes 2147483647. Without the attribute the field keeps its earlier value.
void read_int(hid_t group, const char *name, int &field) {
  if (auto value = read_integer_attribute(group, name))
    field = static_cast<int>(std::clamp<long long>(*value, INT_MIN, INT_MAX));
}

// Real header values are whole numbers in this record (an inclination of
// 98.12 is kept as 98).
void read_whole_float(hid_t group, const char *name, float &field) {
  if (auto value = read_float_attribute(group, name)) {
    // trunc goes toward zero, so -98.9 gives -98. Values beyond the range of float are turned into
    // infinities by hand, because converting them directly is undefined in C++. A NaN fails both
    // comparisons and stays NaN.
    const double whole = std::trunc(*value);
    constexpr double kMax = std::numeric_limits<float>::max();
    field = whole > kMax    ? std::numeric_limits<float>::infinity()
            : whole < -kMax ? -std::numeric_limits<float>::infinity()
                            : static_cast<float>(whole);
  }
}

void fill_smap_meta(hid_t group, smap_meta *m) {
  read_text(group, "AlgorithmDescriptor", m->algorithm_descriptor);
  read_text(group, "CollectionDescription", m->collection_description);
  read_int(group, "EastBoundingCoordinate", m->east_bounding_coordinate);
  read_text(group, "EquatorCrossingDate", m->equator_crossing_date);
  read_whole_float(group, "EquatorCrossingLongitude", m->equator_crossing_longitude);
  read_text(group, "EquatorCrossingTime", m->equator_crossing_time);
  read_text(group, "GranuleName", m->granule_name);
  read_whole_float(group, "GridSpacing", m->grid_spacing);
  read_text(group, "InputName", m->input_name);
  read_int(group, "NorthBoundingCoordinate", m->north_bounding_coordinate);
  read_text(group, "OrbitDirection", m->orbit_direction);
  read_whole_float(group, "OrbitInclination", m->orbit_inclination);
  read_whole_float(group, "OrbitPeriod", m->orbit_period);
  read_text(group, "OrbitStartDate", m->orbit_start_date);
  read_text(group, "OrbitStartTime", m->orbit_start_time);
  read_text(group, "OrbitStopDate", m->orbit_stop_date);
  read_text(group, "OrbitStopTime", m->orbit_stop_time);
  read_text(group, "ProductionDateTime", m->production_date_time);
  read_text(group, "ProjectID", m->project_id);
  read_whole_float(group, "RadarResolution", m->radar_resolution);
  read_text(group, "RangeBeginningDate", m->range_beginning_date);
  read_text(group, "RangeBeginningTime", m->range_beginning_time);
  read_text(group, "RangeEndingDate", m->range_ending_date);
  read_text(group, "RangeEndingTime", m->range_ending_time);
  read_text(group, "ShortName", m->short_name);
  read_int(group, "SouthBoundingCoordinate", m->south_bounding_coordinate);
  read_int(group, "StartOrbitNumber", m->start_orbit_number);
  read_int(group, "StopOrbitNumber", m->stop_orbit_number);
  read_int(group, "VersionID", m->version_id);
  read_int(group, "WestBoundingCoordinate", m->west_bounding_coordinate);
}

// Hands back a record even without the group, with its fields unset; the caller releases it with
// FREE. The warn flag only governs the message, so that repeated openings of one product do not
// repeat it.
smap_meta *read_smap_meta_from(hid_t file, const char *file_name, bool warn = true) {
  smap_meta *m = smap_meta_init();
  Id group = open_group(file, "Metadata");
  if (group)
    fill_smap_meta(group.get(), m);
  else if (warn)
    qorPrintWarning("The SMAP file %s has no Metadata group: its header values are unset.\n",
                    file_name);
  return m;
}

// ---- the grids --------------------------------------------------------------------------

struct Grid {
  // Members are destroyed in reverse order, so the datasets go before the group and the group
  // before the file. The sizes stay 0 until open_grid has passed its checks.
  std::string file_name;
  Id file;
  Id group;
  std::array<Id, kBands.size()> datasets;
  hsize_t lines = 0;
  hsize_t samples = 0;
};

// Expects file_name to be set. Handles are opened from the outside in, and all thirteen datasets
// must exist, even for a caller that reads just one band.
void open_grid(Grid &grid) {
  grid.file = open_file_read_only(grid.file_name.c_str());
  if (!grid.file)
    qorPrintError("Cannot open the SMAP file %s\n", grid.file_name.c_str());
  grid.group = open_group(grid.file.get(), "Sigma0_Data");
  if (!grid.group)
    qorPrintError("The SMAP file %s has no Sigma0_Data group.\n", grid.file_name.c_str());
  for (std::size_t b = 0; b < kBands.size(); ++b) {
    grid.datasets[b] = open_dataset(grid.group.get(), kBands[b].dataset);
    if (!grid.datasets[b])
      qorPrintError("The SMAP file %s has no dataset Sigma0_Data/%s.\n", grid.file_name.c_str(),
                    kBands[b].dataset);
  }
  if (dataset_class(grid.datasets[0].get()) != H5T_FLOAT)
    qorPrintError("Data is supposed to be floating point!\n");

  std::vector<hsize_t> first, dims;
  const int rank = dataset_dims(grid.datasets[0].get(), first);
  if (rank != 2)
    qorPrintError("SMAP dataset %s is not two-dimensional (ndims=%d)\n", kBands[0].dataset, rank);
  // Sizes are later held in int fields, hence the upper bound; it also keeps lines * samples below
  // 2^62, inside hsize_t. An empty grid is refused because the window and the middle cell need at
  // least one cell.
  if (first[0] == 0 || first[1] == 0 || first[0] > INT_MAX || first[1] > INT_MAX)
    qorPrintError("SMAP grid of %llux%llu cells cannot be imported.\n",
                  static_cast<unsigned long long>(first[0]),
                  static_cast<unsigned long long>(first[1]));
  // One row and column must mean the same cell in every band: a window found in cell_lat and
  // cell_lon is applied unchanged to the others.
  for (std::size_t b = 1; b < kBands.size(); ++b) {
    if (dataset_dims(grid.datasets[b].get(), dims) != 2 || dims != first)
      qorPrintError("SMAP dataset %s does not have the %llux%llu cells of %s.\n", kBands[b].dataset,
                    static_cast<unsigned long long>(first[0]),
                    static_cast<unsigned long long>(first[1]), kBands[0].dataset);
  }
  for (std::size_t b = 0; b < kBands.size(); ++b)
    if (const char *why = data_outside_file(grid.datasets[b].get(), grid.file_name.c_str()))
      qorPrintError("Cannot read SMAP dataset %s of %s: %s.\n", kBands[b].dataset,
                    grid.file_name.c_str(), why);
  grid.lines = first[0];
  grid.samples = first[1];
}

// The caller provides room for rows * cols floats and asks for at least one row; the message
// counts on that when it names the last row.
void read_rows(const Grid &grid, int band, hsize_t first_row, hsize_t rows, hsize_t first_col,
               hsize_t cols, float *out) {
  if (!read_block_as_float(grid.datasets[band].get(), first_row, rows, first_col, cols, out))
    qorPrintError("Cannot read rows %llu to %llu of SMAP dataset %s in %s\n",
                  static_cast<unsigned long long>(first_row),
                  static_cast<unsigned long long>(first_row + rows - 1), kBands[band].dataset,
                  grid.file_name.c_str());
}

struct FreeDeleter {
  void operator()(void *p) const { FREE(p); }
};
using FloatBuffer = std::unique_ptr<float[], FreeDeleter>;

FloatBuffer new_floats(hsize_t count) {
  // Checked before multiplying, since a wrapped byte count would give a buffer far smaller than
  // the grid. A count of 0 still asks for one float.
  if (count > SIZE_MAX / sizeof(float))
    qorPrintError("SMAP grid too large: %llu cells\n", static_cast<unsigned long long>(count));
  return FloatBuffer(static_cast<float *>(MALLOC(sizeof(float) * std::max<hsize_t>(1, count))));
}

// The fill value of a dataset: its "_FillValue" attribute, else the
// products' -9999.
float fill_value(hid_t dataset) {
  // An infinite or NaN attribute is passed over like a missing one. The value is narrowed to float
  // because the cells it is compared with are floats.
  if (auto value = read_float_attribute(dataset, "_FillValue"))
    if (std::isfinite(*value))
      return static_cast<float>(*value);
  return -9999.0f;
}

void put_text(char *field, std::size_t size, const char *text) {
  std::snprintf(field, size, "%s", text);
}

// Whether a cell has a position: its latitude and longitude are numbers
// that a position can have and neither is its dataset's fill value.
struct PositionTest {
  // The fill comparison matters for a fill that lies in range, such as 0; -9999 would already fail
  // the limits. Longitudes up to 360 either way pass, so both -180 to 180 and 0 to 360 are
  // accepted.
  float lat_fill = -9999.0f, lon_fill = -9999.0f;
  bool operator()(float la, float lo) const {
    return std::isfinite(la) && std::isfinite(lo) && la != lat_fill && lo != lon_fill &&
           std::fabs(la) <= 90.0f && std::fabs(lo) <= 360.0f;
  }
};

// Lets the band copies verify that the name and number they are given belong together. Names must
// match exactly, case included, and an unknown one ends in qorPrintError.
int band_of_dataset(const char *dataset) {
  for (std::size_t b = 0; b < kBands.size(); ++b)
    if (std::strcmp(kBands[b].dataset, dataset) == 0)
      return static_cast<int>(b);
  qorPrintError("%s is not a dataset of the SMAP group Sigma0_Data.\n", dataset);
}

Grid opened_grid(const char *file_name) {
  Grid grid;
  grid.file_name = file_name;
  open_grid(grid);
  return grid;
}

// The window: the cells nearest (by the sum of absolute differences) to the
// four corners; it spans the smallest to the largest of their rows and
// columns, both ends included.
struct Window {
  hsize_t first_line, last_line, first_sample, last_sample;
};

Window find_window(const float *lat, const float *lon, hsize_t lines, hsize_t samples, float ul_lat,
                   float ul_lon, float lr_lat, float lr_lon) {
  // Index 0 is the upper left, 1 the upper right, 2 the lower left and 3 the lower right; the two
  // mixed corners are built from the given pair. For (60, -150) and (50, -140) corner 1 is (60,
  // -140).
  const float want_lat[4] = {ul_lat, ul_lat, lr_lat, lr_lat};
  const float want_lon[4] = {ul_lon, lr_lon, ul_lon, lr_lon};
  float best[4] = {9999999.0f, 9999999.0f, 9999999.0f, 9999999.0f};
  int best_line[4] = {0, 0, 0, 0}, best_sample[4] = {0, 0, 0, 0};
  for (hsize_t l = 0; l < lines; ++l) {
    const float *la = lat + l * samples, *lo = lon + l * samples;
    for (hsize_t s = 0; s < samples; ++s) {
      for (int c = 0; c < 4; ++c) {
        const float d = std::fabs(la[s] - want_lat[c]) + std::fabs(lo[s] - want_lon[c]);
        if (d < best[c]) {
          best[c] = d;
          best_line[c] = static_cast<int>(l);
          best_sample[c] = static_cast<int>(s);
        }
      }
    }
  }
  std::sort(best_line, best_line + 4, compare_values);
  std::sort(best_sample, best_sample + 4, compare_values);
  return {static_cast<hsize_t>(best_line[0]), static_cast<hsize_t>(best_line[3]),
          static_cast<hsize_t>(best_sample[0]), static_cast<hsize_t>(best_sample[3])};
}

// The record of the product: the header, the grid's size and bands, and the
// fill as no-data, with an empty location block. `first` says a missing
// header once, for the import's own record.
meta_parameters *smap_record(const Grid &grid, bool first = false) {
  smap_meta *header = read_smap_meta_from(grid.file.get(), grid.file_name.c_str(), first);
  meta_parameters *meta = smap2meta(header);
  FREE(header);
  meta_general *g = meta->general;
  // The full size goes into both pairs of counts. read_smap_subset later shrinks only line_count
  // and sample_count, so the original counts still tell the size of the product.
  g->line_count = meta->sar->original_line_count = static_cast<int>(grid.lines);
  g->sample_count = meta->sar->original_sample_count = static_cast<int>(grid.samples);
  g->band_count = static_cast<int>(kBands.size());
  put_text(g->bands, sizeof g->bands, kBandList);
  // The products mark cells without a measurement with their fill value:
  // no data, not a backscatter of -9999.
  g->no_data = fill_value(grid.datasets[0].get());
  meta->location = meta_location_init();
  return meta;
}

// The location corners of a window: the requested upper-left and
// lower-right latitude and longitude (degrees), in that order.
void set_window_corners(meta_location *loc, const float *window) {
  loc->lat_start_near_range = window[0];
  loc->lon_start_near_range = window[1];
  loc->lat_start_far_range = window[0];
  loc->lon_start_far_range = window[3];
  loc->lat_end_near_range = window[2];
  loc->lon_end_near_range = window[1];
  loc->lat_end_far_range = window[2];
  loc->lon_end_far_range = window[3];
}

// The centre of the record (the grid's middle cell) and its location block:
// the window's requested corners, or the four corners of the whole grid,
// each the nearest cell that has a position.
void place_record(meta_parameters *meta, const char *file, const float *window) {
  meta_general *g = meta->general;
  float lat, lon;
  // The record must still have the full grid size here, as read_smap_pixel looks no further than
  // the record's counts. For 10 lines the search starts at row 5. A result of 0 means that no cell
  // of the grid has a position.
  if (!read_smap_pixel(meta, file, g->line_count / 2, g->sample_count / 2, &lat, &lon))
    qorPrintError("The SMAP file %s has no cell with a latitude and longitude: every cell of "
                  "Sigma0_Data/%s or Sigma0_Data/%s is fill.\n",
                  file, kBands[kLatBand].dataset, kBands[kLonBand].dataset);
  g->center_latitude = lat;
  g->center_longitude = lon;
  meta_location *loc = meta->location;
  if (window) {
    set_window_corners(loc, window);
    return;
  }
  const int last_line = g->line_count - 1, last_sample = g->sample_count - 1;
  const struct {
    int line, sample;
    double *lat, *lon;
  } corners[] = {{0, 0, &loc->lat_start_near_range, &loc->lon_start_near_range},
                 {0, last_sample, &loc->lat_start_far_range, &loc->lon_start_far_range},
                 {last_line, 0, &loc->lat_end_near_range, &loc->lon_end_near_range},
                 {last_line, last_sample, &loc->lat_end_far_range, &loc->lon_end_far_range}};
  for (const auto &c : corners)
    if (read_smap_pixel(meta, file, c.line, c.sample, &lat, &lon)) {
      *c.lat = lat;
      *c.lon = lon;
    }
}

// The window of a file and corners with the positions of its first, last
// and middle cells. Every band copy of a windowed import asks for the same
// one: the last is kept, for the same file unchanged and the same corners.
struct FoundWindow {
  Window w{};
  float first_lat = 0, first_lon = 0, last_lat = 0, last_lon = 0, centre_lat = 0, centre_lon = 0;
};

struct WindowKey {
  // The file is recognised by name, device, inode, size and modification time, so a replaced or
  // rewritten input normally leads to a new search.
  std::string file;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  float corners[4] = {0, 0, 0, 0};
  bool operator==(const WindowKey &o) const {
    return file == o.file && device == o.device && inode == o.inode && size == o.size &&
           mtime_ns == o.mtime_ns && std::equal(corners, corners + 4, o.corners);
  }
};

FoundWindow search_window(const Grid &grid, const float *corners) {
  struct stat info {};
  WindowKey key;
  key.file = grid.file_name;
  if (stat(grid.file_name.c_str(), &info) == 0) {
    key.device = info.st_dev;
    key.inode = info.st_ino;
    key.size = info.st_size;
    key.mtime_ns =
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  }
  std::copy(corners, corners + 4, key.corners);
  // These three outlive the call and hold one result, so the search done for band 0 serves bands 1
  // to 12. They are shared without a lock: calls must come from one thread at a time.
  static WindowKey last_key;
  static FoundWindow last;
  static bool have_last = false;
  if (have_last && key == last_key)
    return last;

  const hsize_t cells = grid.lines * grid.samples;
  FloatBuffer lat = new_floats(cells), lon = new_floats(cells);
  read_rows(grid, kLatBand, 0, grid.lines, 0, grid.samples, lat.get());
  read_rows(grid, kLonBand, 0, grid.lines, 0, grid.samples, lon.get());
  FoundWindow f;
  f.w = find_window(lat.get(), lon.get(), grid.lines, grid.samples, corners[0], corners[1],
                    corners[2], corners[3]);
  const hsize_t first = f.w.first_line * grid.samples + f.w.first_sample;
  const hsize_t last_cell = f.w.last_line * grid.samples + f.w.last_sample;
  const hsize_t lines = f.w.last_line - f.w.first_line + 1;
  const hsize_t samples = f.w.last_sample - f.w.first_sample + 1;
  const hsize_t centre =
      (f.w.first_line + lines / 2) * grid.samples + f.w.first_sample + samples / 2;
  f.first_lat = lat[first];
  f.first_lon = lon[first];
  f.last_lat = lat[last_cell];
  f.last_lon = lon[last_cell];
  f.centre_lat = lat[centre];
  f.centre_lon = lon[centre];
  last_key = key;
  last = f;
  have_last = true;
  return f;
}

// Copies rows [first_line, first_line + line_count) and columns
// [first_sample, first_sample + sample_count) of the record of one dataset
// into its band of the raster: the raster is created with band 0 and
// appended to with the others.
void copy_band(const Grid &grid, const meta_parameters *meta, int band, const char *output,
               hsize_t first_line, hsize_t first_sample) {
  // The size comes from the record and the origin from the arguments, so the caller must have put
  // the window's size into meta first.
  const hsize_t lines = static_cast<hsize_t>(meta->general->line_count);
  const hsize_t samples = static_cast<hsize_t>(meta->general->sample_count);
  // Opening for band 0 drops an older raster, and the appended bands land in the order of the
  // calls, so bands must be copied from 0 upward.
  FILE *out = FOPEN(output, band == 0 ? "wb" : "ab");
  qorPrintStatus("   Band: %s\n", kBands[band].dataset);
  if (lines > 0 && samples > 0) {
    const hsize_t block = std::min(lines, rows_per_block(samples));
    FloatBuffer buffer = new_floats(block * samples);
    for (hsize_t line = 0; line < lines; line += block) {
      const hsize_t rows = std::min(block, lines - line);
      read_rows(grid, band, first_line + line, rows, first_sample, samples, buffer.get());
      put_band_float_lines(out, meta, band, static_cast<int>(line), static_cast<int>(rows),
                           buffer.get());
      qorLineMeter(static_cast<int>(line + rows - 1), static_cast<int>(lines));
    }
  }
  FCLOSE(out);
}

} // namespace

smap_meta *smap_meta_init(void) {
  // Each field needs an unset value below; one left out would keep the zero from CALLOC, which
  // looks like a real value. The caller releases the record with FREE.
  auto *m = static_cast<smap_meta *>(CALLOC(1, sizeof(smap_meta)));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (char *text :
       {m->algorithm_descriptor, m->collection_description, m->equator_crossing_date,
        m->equator_crossing_time, m->granule_name, m->input_name, m->orbit_direction,
        m->orbit_start_date, m->orbit_start_time, m->orbit_stop_date, m->orbit_stop_time,
        m->production_date_time, m->project_id, m->range_beginning_date, m->range_beginning_time,
        m->range_ending_date, m->range_ending_time, m->short_name})
    std::memcpy(text, META_UNSET_STRING, sizeof META_UNSET_STRING);
  for (int *value : {&m->east_bounding_coordinate, &m->north_bounding_coordinate,
                     &m->south_bounding_coordinate, &m->start_orbit_number, &m->stop_orbit_number,
                     &m->version_id, &m->west_bounding_coordinate})
    *value = META_UNSET_INT;
  for (float *value : {&m->equator_crossing_longitude, &m->grid_spacing, &m->orbit_inclination,
                       &m->orbit_period, &m->radar_resolution})
    *value = nan;
  return m;
}

// Gives null if the file cannot be opened, but a record of unset values, with a warning, if only
// the Metadata group is missing. The caller owns the record.
smap_meta *read_smap_meta(const char *fileName) {
  require_library_version();
  QuietErrors quiet;
  Id file = open_file_read_only(fileName);
  if (!file)
    return nullptr;
  return read_smap_meta_from(file.get(), fileName);
}

// std::sort needs a strict order: with <= two equal values would each come before the other.
bool compare_values(int a, int b) {
  return a < b;
}

// Finds the nearest cell with a position, counted in rows and columns, not degrees. Gives 1 and
// sets lat and lon, or gives 0 and leaves them untouched. Each call opens the file anew and reads
// the positions one row at a time.
int read_smap_pixel(const meta_parameters *meta, const char *fileName, int line, int sample,
                    float *lat, float *lon) {
  const Grid grid = opened_grid(fileName);
  const int lines = static_cast<int>(std::min<hsize_t>(grid.lines, meta->general->line_count));
  const int samples =
      static_cast<int>(std::min<hsize_t>(grid.samples, meta->general->sample_count));
  if (lines <= 0 || samples <= 0)
    return 0;
  const PositionTest has_position{fill_value(grid.datasets[kLatBand].get()),
                                  fill_value(grid.datasets[kLonBand].get())};
  FloatBuffer row_lat = new_floats(samples), row_lon = new_floats(samples);
  // Rows at increasing distance from the line, until no row left can hold
  // a nearer cell; of equally near cells the first in row order.
  double best = std::numeric_limits<double>::infinity();
  long long best_line = 0, best_sample = 0;
  for (long long d = 0;; ++d) {
    const long long above = line - d, below = line + d;
    // A row d away holds no cell nearer than d * d. With a cell found 3 columns away, best is 9:
    // rows at d = 3 are still read, as they may hold an equally near cell in an earlier row, and
    // the search ends at d = 4. While nothing is found best is infinite, so only the edges of the
    // grid end the search.
    if ((above < 0 && below >= lines) || static_cast<double>(d) * d > best)
      break;
    const long long rows[2] = {above, below};
    for (int r = 0; r < (d == 0 ? 1 : 2); ++r) {
      const long long l = rows[r];
      if (l < 0 || l >= lines)
        continue;
      read_rows(grid, kLatBand, static_cast<hsize_t>(l), 1, 0, static_cast<hsize_t>(samples),
                row_lat.get());
      read_rows(grid, kLonBand, static_cast<hsize_t>(l), 1, 0, static_cast<hsize_t>(samples),
                row_lon.get());
      for (int s = 0; s < samples; ++s) {
        if (!has_position(row_lat[s], row_lon[s]))
          continue;
        const double dl = static_cast<double>(l - line), ds = static_cast<double>(s - sample);
        const double dist = dl * dl + ds * ds;
        // The row above at d = 3 can tie with a cell 3 columns to the right found at d = 0. It
        // wins because its row number is smaller; the order of the visits alone would keep the
        // other one.
        if (dist < best ||
            (dist == best && (l < best_line || (l == best_line && s < best_sample)))) {
          best = dist;
          best_line = l;
          best_sample = s;
          *lat = row_lat[s];
          *lon = row_lon[s];
        }
      }
    }
  }
  return std::isfinite(best) ? 1 : 0;
}

// Copies one band whole. It writes no metadata, since import_smap has already done so; the record
// made here only supplies the size and layout for the raster lines.
void read_smap_data(const char *dataset, int band, const char *fileName, const char *outName) {
  const Grid grid = opened_grid(fileName);
  if (band != band_of_dataset(dataset))
    qorPrintError("Dataset %s is not band %d of an SMAP product.\n", dataset, band);
  meta_parameters *meta = smap_record(grid);
  copy_band(grid, meta, band, outName, 0, 0);
  meta_free(meta);
}

void read_smap_subset(const char *dataset, int band, const char *fileName, const char *outName,
                      float upperLeftLat, float upperLeftLon, float lowerRightLat,
                      float lowerRightLon) {
  const Grid grid = opened_grid(fileName);
  if (band != band_of_dataset(dataset))
    qorPrintError("Dataset %s is not band %d of an SMAP product.\n", dataset, band);
  meta_parameters *meta = smap_record(grid);
  const float corners[4] = {upperLeftLat, upperLeftLon, lowerRightLat, lowerRightLon};
  const FoundWindow f = search_window(grid, corners);
  const Window &w = f.w;

  // Said once for the product, with its first band.
  if (band == 0 && (std::fabs(f.first_lat - upperLeftLat) > 1e-9 ||
                    std::fabs(f.first_lon - upperLeftLon) > 1e-9 ||
                    std::fabs(f.last_lat - lowerRightLat) > 1e-9 ||
                    std::fabs(f.last_lon - lowerRightLon) > 1e-9)) {
    qorPrintStatus("Subset exceeded imaged area!\nMaximum subset area:\n");
    qorPrintStatus("Upper left - Lat: %.4f, Lon: %.4f\n", f.first_lat, f.first_lon);
    qorPrintStatus("Lower right - Lat: %.4f, Lon: %.4f\n", f.last_lat, f.last_lon);
  }

  // The rows and columns of both corners are the window's.
  meta_general *g = meta->general;
  g->line_count = static_cast<int>(w.last_line - w.first_line + 1);
  g->sample_count = static_cast<int>(w.last_sample - w.first_sample + 1);
  g->start_line = static_cast<int>(w.first_line);
  g->start_sample = static_cast<int>(w.first_sample);
  g->center_latitude = f.centre_lat;
  g->center_longitude = f.centre_lon;
  set_window_corners(meta->location, corners);

  copy_band(grid, meta, band, outName, w.first_line, w.first_sample);
  // Each band call writes the same record again, now with the window's size in place of the full
  // grid's.
  meta_write(meta, outName);
  meta_free(meta);
}

void import_smap(const char *inFileName, const char *outBaseName, float upperLeftLat,
                 float upperLeftLon, float lowerRightLat, float lowerRightLon) {
  require_library_version();
  QuietErrors quiet;

  std::string file_name;
  // A name that exists as given is used unchanged; otherwise the extension is tried, so a product
  // can be named without it.
  if (fileExists(inFileName)) {
    file_name = inFileName;
  } else {
    char *with_h5 = appendExt(inFileName, ".h5");
    file_name = with_h5;
    FREE(with_h5);
  }
  // The result has three states: negative for a file that could not be examined, 0 for another
  // format and positive for HDF5.
  const htri_t is_hdf5 = H5Fis_hdf5(file_name.c_str());
  if (is_hdf5 < 0)
    qorPrintError("Cannot open the SMAP file %s\n", file_name.c_str());
  if (is_hdf5 == 0)
    qorPrintError("File (%s) is not in HDF5 format!\n", file_name.c_str());

  // All four values are needed: if one is invalid the others are ignored and the whole grid is
  // imported.
  const bool window = meta_is_valid_double(upperLeftLat) && meta_is_valid_double(upperLeftLon) &&
                      meta_is_valid_double(lowerRightLat) && meta_is_valid_double(lowerRightLon);
  const float corners[4] = {upperLeftLat, upperLeftLon, lowerRightLat, lowerRightLon};

  // The record of the product goes beside the output (nothing is written
  // beside the input); a window's band copies rewrite it.
  meta_parameters *meta = smap_record(opened_grid(file_name.c_str()), true);
  // Runs before the write so that the stored record has its centre and corners. It opens the file
  // again by name, as the Grid used for the record was a temporary.
  place_record(meta, file_name.c_str(), window ? corners : nullptr);
  const std::string img_name = std::string(outBaseName) + ".img";
  meta_write(meta, img_name.c_str());
  meta_free(meta);

  for (int band = 0; band < static_cast<int>(kBands.size()); ++band) {
    if (window)
      read_smap_subset(kBands[band].dataset, band, file_name.c_str(), img_name.c_str(),
                       upperLeftLat, upperLeftLon, lowerRightLat, lowerRightLon);
    else
      read_smap_data(kBands[band].dataset, band, file_name.c_str(), img_name.c_str());
  }
}
