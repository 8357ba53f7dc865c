// The DEM cut to the pixels under the four corners of a terrain-corrected
// image, kept as a side product of the run.

#include "terrain_correct.h"

#include <algorithm>
#include <cmath>

#include "caplib.h"
#include "geolocate.h"
#include "log.h"
#include "qor_meta.h"
#include "trim.h"

namespace {

// Turns the four corner pixels of the SAR image into DEM pixels and writes the DEM window that
// spans them. Each corner passes through latitude and longitude into the DEM's projection and
// widens one shared box, clamped to the DEM. The box starts inverted, so when no corner can be
// placed it stays empty and the whole DEM is used.
constexpr double kD2R = M_PI / 180.0;

struct Extents {
  int min_line, max_line, min_sample, max_sample;
};

// Widens the extents by the DEM pixel under one corner of the image.
void update_extents(int line, int sample, const meta_parameters *metaSar,
                    const meta_parameters *metaDem, Extents *e) {
  double lat = 0, lon = 0, x = 0, y = 0, z = 0;
  // A corner that cannot be located leaves the box as the other corners set it.
  if (meta_get_latLon(metaSar, line, sample, 0.0, &lat, &lon) != 0)
    return;
  const meta_projection *p = metaDem->projection;
  const char look = metaSar->sar ? metaSar->sar->look_direction : 'R';
  if (!latlon_to_proj(p, look, lat * kD2R, lon * kD2R, 0.0, &x, &y, &z))
    return;
  const meta_general *g = metaDem->general;
  // Dividing by the signed pixel size cancels the axis direction: 95 m past the start with 30 m
  // pixels gives 3.17, plus 0.5 truncates to 3.
  const int s = static_cast<int>((x - p->startX) / p->perX + 0.5) - g->start_sample;
  const int l = static_cast<int>((y - p->startY) / p->perY + 0.5) - g->start_line;
  e->min_line = std::min(e->min_line, std::max(l, 0));
  e->min_sample = std::min(e->min_sample, std::max(s, 0));
  e->max_line = std::max(e->max_line, std::min(l, g->line_count - 1));
  e->max_sample = std::max(e->max_sample, std::min(s, g->sample_count - 1));
}

} // namespace

void cut_dem(meta_parameters *metaSar, meta_parameters *metaDem, const char *demFile,
             const char *output_dir) {
  // update_extents reads the projection without checking it.
  QOR_REQUIRE(metaDem->projection != nullptr, "%s", "Requires projected DEM");
  const meta_general *g = metaDem->general;
  Extents e{g->line_count - 1, 0, g->sample_count - 1, 0};
  const int L = metaSar->general->line_count - 1, S = metaSar->general->sample_count - 1;
  update_extents(0, 0, metaSar, metaDem, &e);
  update_extents(0, S, metaSar, metaDem, &e);
  update_extents(L, 0, metaSar, metaDem, &e);
  update_extents(L, S, metaSar, metaDem, &e);
  qorPrintStatus("Cutting DEM: lines %d-%d, samples %d-%d\n", e.min_line, e.max_line, e.min_sample,
                 e.max_sample);
  // A box only one line or one sample wide also counts as failed.
  if (e.min_line >= e.max_line || e.min_sample >= e.max_sample) {
    qorPrintWarning("Failed to cut the DEM!\nUsing the entire DEM...\n");
    e = {0, g->line_count - 1, 0, g->sample_count - 1};
  }
  char *out = getOutName(output_dir, demFile, "_cut");
  trim(demFile, out, e.min_sample, e.min_line, e.max_sample - e.min_sample + 1,
       e.max_line - e.min_line + 1);
  FREE(out);
}
