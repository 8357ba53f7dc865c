// Remapping of a map-projected image into a SAR image's pixel grid through
// the backward polynomials, bilinearly, over the block-cached fetcher.

#include "remap_poly.h"

#include <climits>
#include <cmath>
#include <vector>

#include "pixel_fetch.h"
#include "qor.h"
#include "qor_meta.h"
#include "raster_lines.h"
#include "terrain_internal.h"

void poly_doMap(mappingFunction_poly *map, double x, double y, double *out) {
  out[0] = poly_eval(map->bwX, x, y);
  out[1] = poly_eval(map->bwY, x, y);
}

namespace {

int size_from(const poly *fw, double S, double L) {
  double best = -1e9;
  for (const auto &[x, y] : {std::pair{0.0, 0.0}, {0.0, L}, {S, 0.0}, {S, L}})
    best = std::fmax(best, poly_eval(fw, x, y));
  const double v = std::ceil(best);
  if (!std::isfinite(v) || v < 1.0 || v > INT_MAX)
    qorPrintError("remap_poly: the polynomials give no output size (%g)\n", v);
  return static_cast<int>(v);
}

// Bilinear between the four pixels p[0] (x0, y0), p[1] (x0 + 1, y0), p[2]
// (x0, y0 + 1), p[3] (x0 + 1, y0 + 1) at the fractions dx, dy. DEM holes are
// never blended with heights: a position nearest to one is that hole (its
// ground lies in the void), any other interpolates heights alone, the holes
// of its four pixels filled from the heights around them.
float blend(FetchRec *fetch, int x0, int y0, float p[4], float dx, float dy, float bgFill) {
  using qor_terrain::dem_hole;
  if (dem_hole(p[0]) || dem_hole(p[1]) || dem_hole(p[2]) || dem_hole(p[3])) {
    const float nearest = p[(dx > 0.5f ? 1 : 0) + (dy > 0.5f ? 2 : 0)];
    if (dem_hole(nearest))
      return nearest;
    qor_terrain::fill_stencil_holes(p, [&](int x, int y) {
      const float v = fetchPixelValue(fetch, x0 + x, y0 + y);
      return std::fabs(v - bgFill) < 0.0001f ? NAN : v;
    });
  }
  const float top = p[0] + dx * (p[1] - p[0]);
  const float bottom = p[2] + dx * (p[3] - p[2]);
  return top + dy * (bottom - top);
}

} // namespace

int remap_poly(poly *fwX, poly *fwY, poly *bwX, poly *bwY, int outSizeX, int outSizeY,
               const char *inFile, const char *outFile, float bgFill) {
  set_background(bgFill);
  mappingFunction_poly map{poly_doMap, fwX, fwY, bwX, bwY};
  meta_parameters *inMeta = meta_read(inFile);
  meta_parameters *outMeta = meta_read(inFile);
  const double S = inMeta->general->sample_count, L = inMeta->general->line_count;
  if (outSizeX <= 0)
    outSizeX = size_from(fwX, S, L);
  if (outSizeY <= 0)
    outSizeY = size_from(fwY, S, L);
  outMeta->general->sample_count = outSizeX;
  outMeta->general->line_count = outSizeY;
  outMeta->general->data_type = REAL32;
  outMeta->general->band_count = 1;

  require_function("remap_poly", 205, inMeta->projection != nullptr, "in_meta->projection", "%s",
                   "");
  meta_projection *proj = outMeta->projection;
  require_function("remap_poly", 250, proj != nullptr, "proj", "%s", "");
  double corner[2];
  map.doMap(&map, outSizeX, outSizeY, corner);
  proj->perX = inMeta->projection->perX * (inMeta->general->start_sample + corner[0]) /
               (outSizeX + inMeta->general->start_sample);
  proj->perY = inMeta->projection->perY * (inMeta->general->start_line + corner[1]) /
               (outSizeY + inMeta->general->start_line);
  proj->hem = outMeta->general->center_latitude > 0 ? 'N' : 'S';
  meta_write(outMeta, outFile);

  FILE *in = fopenImage(inFile, "rb");
  FILE *out = fopenImage(outFile, "wb");
  FetchRec *fetch = createFetchRec(in, inMeta);
  std::vector<float> line(static_cast<size_t>(outSizeX));
  auto is_bg = [bgFill](float v) { return std::fabs(v - bgFill) < 0.0001f; };
  for (int y = 0; y < outSizeY; ++y) {
    for (int x = 0; x < outSizeX; ++x) {
      double at[2];
      map.doMap(&map, x, y, at);
      const double ix = at[0], iy = at[1];
      // Positions that are no numbers or lie far off the image (a
      // high-degree polynomial extrapolates wildly) read the background.
      if (!std::isfinite(ix) || !std::isfinite(iy) || std::fabs(ix) > 1e9 || std::fabs(iy) > 1e9) {
        line[x] = bgFill;
        continue;
      }
      const int x0 = static_cast<int>(ix + 10) - 10;
      const int y0 = static_cast<int>(iy + 10) - 10;
      float value = bgFill;
      const float p00 = fetchPixelValue(fetch, x0, y0);
      if (!is_bg(p00)) {
        const float p10 = fetchPixelValue(fetch, x0 + 1, y0);
        if (!is_bg(p10)) {
          const float p01 = fetchPixelValue(fetch, x0, y0 + 1);
          if (!is_bg(p01)) {
            const float p11 = fetchPixelValue(fetch, x0 + 1, y0 + 1);
            if (!is_bg(p11)) {
              const float dx = static_cast<float>(ix - x0), dy = static_cast<float>(iy - y0);
              float p[4] = {p00, p10, p01, p11};
              value = blend(fetch, x0, y0, p, dx, dy, bgFill);
            }
          }
        }
      }
      line[x] = value;
    }
    put_float_line(out, outMeta, y, line.data());
    qorLineMeter(y, outSizeY);
  }
  killFetchRec(fetch);
  FCLOSE(in);
  FCLOSE(out);
  meta_free(inMeta);
  meta_free(outMeta);
  return 1;
}
