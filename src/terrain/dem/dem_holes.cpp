// DEM hole filling by inverse-distance interpolation between the nearest
// valid heights in the four (or eight) directions of each hole pixel.
//
// Which pixels were holes is kept in a mask taken before any pixel is
// filled, so a filled pixel never serves as the neighbour of a later hole and
// no stored value has to carry that information.

#include "dem_holes.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "qor.h"
#include "qor_meta.h"
#include "raster_lines.h"
#include "terrain_internal.h"
#include "terrain_mask.h"

namespace {

// The filling over any pixel store: get(x, y) reads a height, set(x, y, v)
// writes one. Returns the number of pixels filled.
template <class Get, class Set>
int fill_holes(int nl, int ns, float cutoff, bool meter, Get get, Set set) {
  // Leaves before the mask is allocated: a negative count would turn into a huge size there.
  if (nl <= 0 || ns <= 0)
    return 0;
  // One byte per pixel, line after line. The cast makes the product a size_t, since lines times
  // samples may not fit an int.
  std::vector<uint8_t> hole(static_cast<size_t>(nl) * ns);
  for (int y = 0; y < nl; ++y)
    for (int x = 0; x < ns; ++x)
      hole[static_cast<size_t>(y) * ns + x] = get(x, y) < cutoff ? 1 : 0;
  auto is_hole = [&](int x, int y) { return hole[static_cast<size_t>(y) * ns + x] != 0; };

  int filled = 0;
  for (int y = 0; y < nl; ++y) {
    for (int x = 0; x < ns; ++x) {
      if (!is_hole(x, y))
        continue;
      // Right: to the first valid sample of the line, or its last sample.
      int right = x;
      // The scan stops at the last sample even if that is a hole too, so right is always a valid
      // index, but only is_hole tells whether a height was found there.
      while (right < ns - 1 && is_hole(right, y))
        ++right;
      const int d = right - x;
      // d is the number of hole pixels from x to the end of the run and shrinks along it, so the
      // test at the first pixel settles the whole run. Setting x to right makes the loop go on
      // behind it.
      if (d > QOR_DEM_HOLE_MAX_RUN) {
        x = right; // the whole run stays as it is
        continue;
      }
      // Leftward and upward the scans may run off the grid to -1, which marks that nothing was
      // found. That is why the calls of side test these two by index and the other two by is_hole.
      int left = x - 1;
      while (left >= 0 && is_hole(left, y))
        --left;
      int up = y - 1;
      while (up >= 0 && is_hole(x, up))
        --up;
      int down = y;
      while (down < nl - 1 && is_hole(x, down))
        ++down;

      float w = 0.0f, sum = 0.0f;
      auto side = [&](bool valid, int distance, int sx, int sy) {
        if (!valid || distance <= 0)
          return;
        // The weight is one over the distance. Heights of 100 at distance 1 and 130 at distance 2
        // give w = 1.5 and sum = 100 + 65 = 165, so the pixel becomes 110.
        const float inv = 1.0f / static_cast<float>(distance);
        w += inv;
        sum += get(sx, sy) * inv;
      };
      side(up >= 0, y - up, x, up);
      side(!is_hole(x, down), down - y, x, down);
      side(left >= 0, x - left, left, y);
      side(!is_hole(right, y), d, right, y);
      // A hole with no valid height in any of the four directions keeps its value and is not
      // counted.
      if (w > 0.0f) {
        set(x, y, sum / w);
        ++filled;
      }
    }
    if (meter)
      qorLineMeter(y, nl);
  }
  return filled;
}

} // namespace

int interp_dem_holes_float_image(FloatImage *img, float cutoff, int verbose) {
  // The image is filled in place. The return value is its number of lines; the number of filled
  // pixels is just printed.
  const int nl = static_cast<int>(img->size_y);
  const int ns = static_cast<int>(img->size_x);
  if (verbose) {
    qorPrintStatus("Height cutoff is: %7.1f m\n", cutoff);
    qorPrintStatus("Performing interpolations...\n");
  }
  const int count = fill_holes(
      nl, ns, cutoff, verbose != 0, [img](int x, int y) { return float_image_get_pixel(img, x, y); },
      [img](int x, int y, float v) { float_image_set_pixel(img, x, y, v); });
  if (verbose) {
    qorPrintStatus("Found %d hole pixels.\n", count);
    qorPrintStatus("Cleaning up...\n");
  }
  return nl;
}

void interp_dem_holes_data(meta_parameters *meta, float *data, float cutoff, int verbose) {
  const int nl = meta->general->line_count;
  const int ns = meta->general->sample_count;
  if (verbose) {
    qorPrintStatus("Height cutoff is: %7.1f m\n", cutoff);
    qorPrintStatus("Performing interpolations...\n");
  }
  // Hands out a reference, so one accessor serves both for reading and for writing the caller's
  // array, which is filled in place.
  auto at = [data, ns](int x, int y) -> float & { return data[static_cast<size_t>(y) * ns + x]; };
  const int count = fill_holes(
      nl, ns, cutoff, verbose != 0, [&](int x, int y) { return at(x, y); },
      [&](int x, int y, float v) { at(x, y) = v; });
  if (verbose)
    qorPrintStatus("Found %d hole pixels.\n", count);
}

void interp_dem_holes_file(const char *in_file, const char *out_file, float cutoff, int verbose) {
  const std::string in_img = qor_terrain::name_with(in_file, ".img");
  const std::string out_img = qor_terrain::name_with(out_file, ".img");

  meta_parameters *meta = meta_read(in_img.c_str());
  FloatImage *img;
  if (verbose) {
    qorPrintStatus("Tiling input image...\n");
    img = float_image_new_from_metadata(meta, in_img.c_str());
  } else {
    // quietflag is global: it is raised for the loading alone and then put back to the caller's
    // value.
    const int saved = quietflag;
    quietflag = 1;
    img = float_image_new_from_metadata(meta, in_img.c_str());
    quietflag = saved;
  }
  if (!img)
    qorPrintError("Cannot read the DEM %s\n", in_img.c_str());
  // Storing the image reads the output's record: write it first.
  meta_write(meta, out_img.c_str());
  interp_dem_holes_float_image(img, cutoff, verbose);
  meta_free(meta);
  float_image_store(img, out_img.c_str());
  float_image_free(img);
}

// ---- the slope-constrained variant ---------------------------------------------------

void interp_dem_holes_float_image_constrained(meta_parameters *meta, FloatImage *img,
                                              float cutoff, int verbose, int max_hole_width,
                                              int max_hole_height, double max_slope_angle,
                                              int fill_holes_8_directions) {
  const int nl = static_cast<int>(img->size_y);
  const int ns = static_cast<int>(img->size_x);
  const double px = std::fabs(meta->general->x_pixel_size);
  const double py = std::fabs(meta->general->y_pixel_size);
  // An angle outside the open range from 0 to 90 switches the slope test off; the search for
  // pixels standing almost alone still runs.
  const bool constrained = max_slope_angle > 0.0 && max_slope_angle < 90.0;
  const double tan_a = std::tan(max_slope_angle * M_PI / 180.0);
  // The greatest rise over one pixel: 30 m pixels and 45 degrees allow 30 m.
  const double dx_max = std::fabs(px * tan_a), dy_max = std::fabs(py * tan_a);
  if (verbose) {
    qorPrintStatus("Height cutoff is: %7.1f m\n", cutoff);
    if (constrained) {
      qorPrintStatus("Maximum angle   : %7.1f degrees\n", max_slope_angle);
      if (px == py)
        qorPrintStatus("Maximum height change per pixel: %f m\n", dx_max);
      else
        qorPrintStatus("Maximum height change per pixel: %f m (x), %f m (y)\n", dx_max, dy_max);
    } else {
      qorPrintStatus("Interpolated values not slope-constrained.\n");
    }
    qorPrintStatus("Maximum hole size: %d x %d pixels\n", max_hole_width, max_hole_height);
  }
  if (nl <= 0 || ns <= 0)
    return;

  // Working copy of the heights. The passes below mark holes in it, and the interpolation reads
  // from it while writing to img, so a filled pixel never feeds a later one.
  std::vector<float> v(static_cast<size_t>(nl) * ns);
  for (int y = 0; y < nl; ++y)
    for (int x = 0; x < ns; ++x)
      v[static_cast<size_t>(y) * ns + x] = float_image_get_pixel(img, x, y);
  auto at = [&](int x, int y) -> float & { return v[static_cast<size_t>(y) * ns + x]; };
  // A height equal to the cutoff is valid; a NaN fails the comparison and counts as a hole.
  auto valid = [&](int x, int y) { return at(x, y) >= cutoff; };

  // Two passes of marking pixels that violate the slope constraint or stand
  // almost alone.
  int violations = 0;
  // The second pass sees the holes made by the first, and so catches pixels that lost their
  // neighbours to it.
  for (int pass = 0; pass < 2; ++pass) {
    // Marks go into a second copy, so that the result of a pass does not depend on the scan order.
    std::vector<float> next = v;
    // Border pixels are left unchecked, which keeps all neighbour indexes inside the grid.
    for (int y = 1; y < nl - 1; ++y)
      for (int x = 1; x < ns - 1; ++x) {
        if (!valid(x, y))
          continue;
        const float h = at(x, y);
        int neighbours = 0;
        bool bad = false;
        auto check = [&](int nx, int ny, double limit) {
          if (!valid(nx, ny))
            return;
          ++neighbours;
          // The test has a sign: the lower pixel of a steep pair is marked. With a limit of 30, a
          // pixel at 100 beside one at 140 is bad, while seen from the upper one the difference is
          // -40 and passes.
          if (constrained && at(nx, ny) - h > limit)
            bad = true;
        };
        check(x - 1, y, dx_max);
        check(x + 1, y, dx_max);
        check(x, y - 1, dy_max);
        check(x, y + 1, dy_max);
        // The way to a diagonal neighbour is about 1.4 pixels long, so the limit grows with it,
        // from 30 m to 42 m. This neighbour does not count towards neighbours.
        if (constrained && valid(x + 1, y + 1) && at(x + 1, y + 1) - h > 1.4 * dx_max)
          bad = true;
        if (bad || neighbours <= 1) {
          // Any value below the cutoff makes a hole. A pixel marked in the first pass is skipped
          // in the second, so it is counted once.
          next[static_cast<size_t>(y) * ns + x] = cutoff - 1.0f;
          ++violations;
        }
      }
    v.swap(next);
  }
  if (verbose)
    qorPrintStatus("Found %d pixels in the input data which violate the slope constraint.\n",
                   violations);
  // Marked pixels are holes from now on (the interpolation below fills them
  // where it can).
  for (int y = 0; y < nl; ++y)
    for (int x = 0; x < ns; ++x)
      if (!valid(x, y) && float_image_get_pixel(img, x, y) >= cutoff)
        float_image_set_pixel(img, x, y, at(x, y));

  if (verbose) {
    // The valid-data mask, for inspection, in the temporary directory.
    meta_parameters *mask_meta = meta_copy(meta);
    mask_meta->general->data_type = QOR_BYTE;
    mask_meta->general->band_count = 1;
    const std::string base = std::string(get_qor_tmp_dir()) + "/good_data_mask";
    meta_write(mask_meta, (base + ".meta").c_str());
    FILE *fp = FOPEN((base + ".img").c_str(), "wb");
    std::vector<float> line(static_cast<size_t>(ns));
    for (int y = 0; y < nl; ++y) {
      for (int x = 0; x < ns; ++x)
        line[x] = valid(x, y) ? 255.0f : 0.0f;
      put_float_line(fp, mask_meta, y, line.data());
    }
    FCLOSE(fp);
    meta_free(mask_meta);
  }

  // Interpolation from the nearest valid pixel in each direction.
  static const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1},
                                 {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
  int eight = 0, fewer = 0;
  for (int y = 0; y < nl; ++y) {
    for (int x = 0; x < ns; ++x) {
      if (valid(x, y))
        continue;
      int found = 0;
      double w[8] = {}, val[8] = {};
      int dist[8] = {};
      // The order of dirs matters: the first four are straight, in opposite pairs that give the
      // width and the height, and the tests of k < 4 rely on it.
      for (int k = 0; k < 8; ++k) {
        int cx = x + dirs[k][0], cy = y + dirs[k][1], n = 1;
        while (cx >= 0 && cy >= 0 && cx < ns && cy < nl && !valid(cx, cy)) {
          cx += dirs[k][0];
          cy += dirs[k][1];
          ++n;
        }
        // When the walk leaves the grid dist stays 0, which means no height in that direction; a
        // real distance is at least 1.
        if (cx >= 0 && cy >= 0 && cx < ns && cy < nl) {
          dist[k] = n;
          val[k] = at(cx, cy);
          w[k] = 1.0 / (k < 4 ? n : n * M_SQRT2);
          if (k < 4)
            ++found;
        }
      }
      // Hole extents along the line and the column.
      const int width = (dist[0] ? dist[0] : ns - x) + (dist[1] ? dist[1] : x + 1) - 1;
      // Where a direction found nothing, the grid's edge stands in for the valid pixel. Distances
      // of 3 and 2 to the two sides make an extent of 3 + 2 - 1 = 4 hole pixels.
      const int height = (dist[2] ? dist[2] : nl - y) + (dist[3] ? dist[3] : y + 1) - 1;
      // A limit of 0 or less is no limit. The extents are those of this pixel's own line and
      // column, so an irregular hole can be filled in part. Requiring a straight neighbour also
      // keeps the sum of weights above zero.
      if ((max_hole_width > 0 && width > max_hole_width) ||
          (max_hole_height > 0 && height > max_hole_height) || found == 0)
        continue;
      // The diagonals take part only if asked for and if all eight directions found a height;
      // otherwise the straight ones that did are used.
      bool all8 = fill_holes_8_directions != 0;
      for (int k = 0; k < 8 && all8; ++k)
        all8 = dist[k] != 0;
      const int n = all8 ? 8 : 4;
      double sw = 0, sv = 0;
      for (int k = 0; k < n; ++k)
        if (dist[k]) {
          sw += w[k];
          sv += w[k] * val[k];
        }
      // Weighted mean: heights of 90 at distance 1 and 130 at distance 3 give 133.33 / 1.3333 =
      // 100.
      float_image_set_pixel(img, x, y, static_cast<float>(sv / sw));
      (all8 ? eight : fewer)++;
    }
    if (verbose)
      qorLineMeter(y, nl);
  }
  if (verbose) {
    qorPrintStatus("8-pixel interps: %d\n", eight);
    qorPrintStatus("<8-pixel interps: %d\n", fewer);
  }
}
