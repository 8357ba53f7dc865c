#ifndef QOR_GEOCODE_INTERNAL_H
#define QOR_GEOCODE_INTERNAL_H

// Pieces the geocoder's passes share inside this folder.

#include <cstddef>
#include <string>
#include <vector>

#include "qor_geocode.h"

// What the mapping of one input needs to know. Output positions are pixel
// centres: column ox lies at x0 + ox * px, row oy at y0 - oy * py.
struct mapping_setup {
  meta_parameters *meta;
  bool projected;
  project_fn_t in_project; // projected inputs: forward projection of the input
  project_parameters_t *in_pps;
  datum_type_t in_datum;
  project_inv_fn_t out_inverse;
  project_fn_t out_project;
  project_parameters_t *out_pps;
  datum_type_t out_datum;
  double x0, y0, px, py;
  int out_lines, out_samples;
  double average_height;
  double centre_lon;
  int force;
};

// What the nearest-pixel geocoding of an input with latitude and longitude
// arrays needs: the output grid in degrees (its outer edges and pixel
// sizes; pixel centres half a pixel inside) and the bands to write.
struct latlon_grid_setup {
  meta_parameters *meta; // with its latlon block
  const char *name;      // the input's base name, for messages
  const char *in_img;
  const char *out_img;
  const meta_parameters *out_meta;
  const std::vector<std::string> *band_names;
  double min_lon, max_lat, px, py;
  int out_lines, out_samples;
  int multiband, band_num;
  float no_data; // of pixels farther than about one cell spacing from every cell
};
// Writes the selected bands of the input into the output image, each output
// pixel the value of the input pixel nearest to its centre by |longitude
// difference| + |latitude difference|, or no-data where the nearest cell is
// farther than the typical spacing between neighbouring cells.
void geocode_latlon_grid(const latlon_grid_setup &setup);
// The smallest and largest latitude and longitude of the cells that have a
// position (finite, latitude within +-90 degrees, longitude within +-360: a
// fill value is none); false when no cell has one.
bool latlon_grid_extent(const meta_parameters *meta, double &min_lat, double &max_lat,
                        double &min_lon, double &max_lon);

// The start line or sample of a map product inside its parent grid (0 when
// unset).
inline int map_start(int start) {
  return start == META_UNSET_INT ? 0 : start;
}

// Control-grid size for an input of that many lines and samples (odd, at
// least 5, at most 131).
int mapping_grid_size(int lines, int samples);
// Allocates and fills the control grid of one input and checks the model.
mapping_grid *build_mapping(const mapping_setup &setup);
void free_mapping_grid(mapping_grid *grid);
// Releases the cached splines behind reverse_map_x / reverse_map_y.
void release_reverse_map(void);

// The spline model of one grid, safe to evaluate from several threads at once
// (each call builds its own row splines). Gives the same values as
// reverse_map_x / reverse_map_y.
class row_mapper {
public:
  explicit row_mapper(const mapping_grid *grid);
  ~row_mapper();
  row_mapper(const row_mapper &) = delete;
  row_mapper &operator=(const row_mapper &) = delete;
  // Input sample and line of n output positions xs at one y.
  void map_row(double y, const double *xs, int n, double *sx, double *sy) const;

private:
  struct impl;
  impl *d;
};

// Worker threads of the resampling pass (environment QOR_GEOCODE_THREADS, else
// the number of cores, at most 16).
int geocode_thread_count(void);

// Samples of whole input lines that one block of output lines may hold
// (environment QOR_GEOCODE_WINDOW, else 16 M); past it lines hold only the
// columns the block samples.
size_t geocode_window_cap(void);

// The tiles one block of output lines of `samples` columns is resampled in:
// lines wider than 16384 go in tiles of at most 6144 columns, which holds
// the mapped positions and input lines of a wide grid to a bounded size
// (environment QOR_GEOCODE_TILE: tiles of at most that many columns).
int geocode_tile_count(int samples);

#endif // QOR_GEOCODE_INTERNAL_H
