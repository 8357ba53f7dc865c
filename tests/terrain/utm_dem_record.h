#ifndef QOR_TESTS_UTM_DEM_RECORD_H
#define QOR_TESTS_UTM_DEM_RECORD_H

// The record of a one-band REAL32 DEM on a WGS84 UTM grid, and the grid
// that covers a SAR image's footprint with a margin (no test framework
// needed: the demo's scene generator and the benchmarks use it too).

#include "geolocate.h"
#include "libqor_proj.h"
#include "qor_meta.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qor_test {

// A new projection block of `meta`: WGS84 UTM, north up, square pixels of
// `per` metres, the upper-left corner at (startX, startY).
inline void set_utm_projection(meta_parameters *meta, int zone, bool north, double startX,
                               double startY, double per) {
  meta->projection = meta_projection_init();
  meta_projection *p = meta->projection;
  p->type = UNIVERSAL_TRANSVERSE_MERCATOR;
  p->startX = startX;
  p->startY = startY;
  p->perX = per;
  p->perY = -per;
  std::snprintf(p->units, sizeof p->units, "meters");
  p->hem = north ? 'N' : 'S';
  p->datum = WGS84_DATUM;
  p->spheroid = WGS84_SPHEROID;
  p->re_major = 6378137.0;
  p->re_minor = 6356752.314245;
  p->height = 0.0;
  p->param.utm.zone = zone;
  p->param.utm.false_easting = 500000;
  p->param.utm.false_northing = north ? 0 : 10000000;
  p->param.utm.lat0 = 0.0;
  p->param.utm.lon0 = (zone - 1) * 6.0 - 177.0;
  p->param.utm.scale_factor = 0.9996;
}

// The caller owns the record (meta_free).
inline meta_parameters *utm_dem_record(int zone, bool north, double startX, double startY,
                                       double per, int lines, int samples) {
  meta_parameters *dem = raw_init();
  meta_general *g = dem->general;
  g->line_count = lines;
  g->sample_count = samples;
  g->band_count = 1;
  g->data_type = REAL32;
  g->x_pixel_size = g->y_pixel_size = per;
  g->start_line = g->start_sample = 0;
  g->image_data_type = DEM;
  std::snprintf(g->bands, sizeof g->bands, "%s", "DEM");
  set_utm_projection(dem, zone, north, startX, startY, per);
  return dem;
}

// The UTM grid of `per` metre pixels, in the zone of the image's centre,
// around the corners of `sar` at height 0 with `margin` metres to spare.
struct UtmDemGrid {
  int zone = 0;
  bool north = true;
  double startX = 0, startY = 0;
  int lines = 0, samples = 0;
};

inline UtmDemGrid utm_dem_grid_around(const meta_parameters *sar, double per, double margin) {
  double lat[4], lon[4];
  const int L = sar->general->line_count - 1, S = sar->general->sample_count - 1;
  const int corners[4][2] = {{0, 0}, {0, S}, {L, 0}, {L, S}};
  for (int c = 0; c < 4; ++c)
    meta_get_latLon(sar, corners[c][0], corners[c][1], 0.0, &lat[c], &lon[c]);
  UtmDemGrid grid;
  grid.zone = utm_zone((lon[0] + lon[3]) / 2);
  grid.north = lat[0] >= 0;
  double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
  for (int c = 0; c < 4; ++c) {
    double x, y;
    latLon2UTM_zone(lat[c], lon[c], 0.0, grid.zone, &x, &y);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  grid.startX = std::floor((x0 - margin) / per) * per;
  grid.startY = std::ceil((y1 + margin) / per) * per;
  grid.samples = static_cast<int>((x1 + margin - grid.startX) / per) + 1;
  grid.lines = static_cast<int>((grid.startY - (y0 - margin)) / per) + 1;
  return grid;
}

} // namespace qor_test

#endif // QOR_TESTS_UTM_DEM_RECORD_H
