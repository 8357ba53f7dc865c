// The DEM resampled into the pixel grid of a terrain-corrected image, for
// the radiometric correction: each pixel's position in the DEM comes from
// the geolocation of image and DEM, exact at the corners of square blocks
// and bilinear inside them, and the height there from a cubic spline through
// 4 x 4 DEM pixels (bilinear next to the DEM's border).

#include "terrain_correct.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "caplib.h"
#include "geolocate.h"
#include "log.h"
#include "qor_meta.h"
#include "raster_lines.h"
#include "terrain_internal.h"
#include "terrain_mask.h"

namespace {

// DEM line and sample of an image pixel, through latitude and longitude at
// height 0.
void sar_to_dem(const meta_parameters *img, meta_parameters *dem, double line, double sample,
                double *dem_line, double *dem_sample) {
  double lat = 0, lon = 0;
  if (meta_get_latLon(img, line, sample, 0.0, &lat, &lon) != 0)
    qorPrintError("meta_get_latLon error: line = %f, samp = %f\n", line, sample);
  if (meta_get_lineSamp(dem, lat, lon, 0.0, dem_line, dem_sample) != 0)
    qorPrintError("meta_get_lineSamp error: lat = %f, lon = %f\n", lat, lon);
}

// DEM positions of the four corners of a block, in the order (first line,
// first sample), (first line, last sample), (last line, first sample),
// (last line, last sample).
struct Corners {
  double line[4];
  double sample[4];
};

Corners corners_of(const meta_parameters *img, meta_parameters *dem, int l0, int l1, int s0,
                   int s1) {
  Corners c{};
  sar_to_dem(img, dem, l0, s0, &c.line[0], &c.sample[0]);
  sar_to_dem(img, dem, l0, s1, &c.line[1], &c.sample[1]);
  sar_to_dem(img, dem, l1, s0, &c.line[2], &c.sample[2]);
  sar_to_dem(img, dem, l1, s1, &c.line[3], &c.sample[3]);
  return c;
}

void xy_interp(double line, double sample, int l0, int l1, int s0, int s1, const Corners &c,
               double *dem_line, double *dem_sample) {
  const double a = (line - l0) / (l1 - l0), b = (sample - s0) / (s1 - s0);
  const double w[4] = {(1 - a) * (1 - b), (1 - a) * b, a * (1 - b), a * b};
  *dem_line = w[0] * c.line[0] + w[1] * c.line[1] + w[2] * c.line[2] + w[3] * c.line[3];
  *dem_sample = w[0] * c.sample[0] + w[1] * c.sample[1] + w[2] * c.sample[2] + w[3] * c.sample[3];
}

// Distance in DEM pixels between the interpolated and the exact position
// at the middle of the block.
double calc_err(const meta_parameters *img, meta_parameters *dem, int l0, int l1, int s0, int s1,
                const Corners &c) {
  const int ml = (l0 + l1) / 2, ms = (s0 + s1) / 2;
  double il = 0, is = 0, el = 0, es = 0;
  xy_interp(ml, ms, l0, l1, s0, s1, c, &il, &is);
  sar_to_dem(img, dem, ml, ms, &el, &es);
  qorPrintStatus("  Interp: (%f,%f)\n", il, is);
  qorPrintStatus("  Actual: (%f,%f)\n", el, es);
  return std::hypot(il - el, is - es);
}

// The DEM's pixel height in metres (degrees of latitude turned into metres
// on the DEM's spheroid).
double dem_pixel_metres(const meta_parameters *dem) {
  const double per = std::fabs(dem->general->y_pixel_size);
  const meta_projection *p = dem->projection;
  if (p && p->type == LAT_LONG_PSEUDO_PROJECTION) {
    const double a = meta_is_valid_double(p->re_major) && p->re_major > 0 ? p->re_major : 6378137.0;
    return per * M_PI / 180.0 * a;
  }
  return per;
}

bool hole(float h) {
  return h < QOR_DEM_HOLE_CUTOFF || !std::isfinite(h);
}

// Natural cubic spline through four equally spaced values y[0..3] at the
// positions -1, 0, 1, 2, evaluated at t in [0, 1].
double spline4(const double y[4], double t) {
  const double d1 = 6.0 * (y[0] - 2.0 * y[1] + y[2]), d2 = 6.0 * (y[1] - 2.0 * y[2] + y[3]);
  const double m1 = (4.0 * d1 - d2) / 15.0, m2 = (4.0 * d2 - d1) / 15.0;
  const double u = 1.0 - t;
  return y[1] * u + y[2] * t + (u * u * u - u) * m1 / 6.0 + (t * t * t - t) * m2 / 6.0;
}

// Rows first_row .. first_row + rows - 1 of the DEM in memory.
struct DemRows {
  int first_row = 0, rows = 0, ns = 0, nl = 0;
  std::vector<float> v;
  float at(int line, int sample) const {
    if (line < first_row || line >= first_row + rows)
      return QOR_GR_DEM_HOLE;
    return v[static_cast<size_t>(line - first_row) * ns + sample];
  }
};

// The height at DEM line y and sample x: spline inside, bilinear within
// three pixels of the border; off the DEM, or with a hole among the pixels
// used, a hole (bilinear stands in for a spline whose window holds a hole).
float interp_dem(const DemRows &d, double y, double x) {
  if (!(y >= 0 && y < d.nl - 1 && x >= 0 && x < d.ns - 1))
    return QOR_GR_DEM_HOLE;
  const int iy = static_cast<int>(y), ix = static_cast<int>(x);
  const double fy = y - iy, fx = x - ix;
  if (y >= 3 && y < d.nl - 3 && x >= 3 && x < d.ns - 3) {
    double col[4];
    bool ok = true;
    for (int r = 0; r < 4 && ok; ++r) {
      double row[4];
      for (int c = 0; c < 4; ++c) {
        const float h = d.at(iy - 1 + r, ix - 1 + c);
        if (hole(h)) {
          ok = false;
          break;
        }
        row[c] = h;
      }
      if (ok)
        col[r] = spline4(row, fx);
    }
    if (ok)
      return static_cast<float>(spline4(col, fy));
  }
  const float h00 = d.at(iy, ix), h01 = d.at(iy, ix + 1), h10 = d.at(iy + 1, ix),
              h11 = d.at(iy + 1, ix + 1);
  if (hole(h00) || hole(h01) || hole(h10) || hole(h11))
    return QOR_GR_DEM_HOLE;
  return static_cast<float>((1 - fy) * ((1 - fx) * h00 + fx * h01) +
                            fy * ((1 - fx) * h10 + fx * h11));
}

// 3 x 3 mean over the valid pixels of the window (cut at the image's edges);
// holes stay holes.
void smooth_3x3(const meta_parameters *meta, const std::string &in, const std::string &out) {
  const int nl = meta->general->line_count, ns = meta->general->sample_count;
  FILE *ifp = fopenImage(in.c_str(), "rb");
  FILE *ofp = fopenImage(out.c_str(), "wb");
  std::vector<std::vector<float>> win(3, std::vector<float>(ns, QOR_GR_DEM_HOLE));
  std::vector<float> line(ns);
  if (nl > 0)
    get_float_line(ifp, meta, 0, win[1].data());
  for (int y = 0; y < nl; ++y) {
    std::fill(win[2].begin(), win[2].end(), QOR_GR_DEM_HOLE);
    if (y + 1 < nl)
      get_float_line(ifp, meta, y + 1, win[2].data());
    for (int x = 0; x < ns; ++x) {
      if (hole(win[1][x])) {
        line[x] = QOR_GR_DEM_HOLE;
        continue;
      }
      double sum = 0;
      int count = 0;
      for (int r = 0; r < 3; ++r)
        for (int c = std::max(0, x - 1); c <= std::min(ns - 1, x + 1); ++c)
          if (!hole(win[r][c])) {
            sum += win[r][c];
            ++count;
          }
      line[x] = static_cast<float>(sum / count);
    }
    put_float_line(ofp, meta, y, line.data());
    std::rotate(win.begin(), win.begin() + 1, win.end());
  }
  FCLOSE(ifp);
  FCLOSE(ofp);
}

} // namespace

int make_gr_dem(meta_parameters *meta_sar, const char *demBase, const char *output_name) {
  qorPrintStatus("Reading DEM...\n");
  meta_parameters *metaDem = meta_read(demBase);
  const int dnl = metaDem->general->line_count, dns = metaDem->general->sample_count;
  FILE *demFp = fopenImage(qor_terrain::name_with(demBase, ".img").c_str(), "rb");

  const double sarPer = meta_sar->general->y_pixel_size, demPer = dem_pixel_metres(metaDem);
  const bool do_smooth = !(sarPer > demPer - 10.0);
  qorPrintStatus("Averaging: %s (DEM %f, SAR: %f)\n", do_smooth ? "YES" : "NO", demPer, sarPer);
  const std::string outBase = qor_terrain::name_with(output_name, "");
  const std::string target = do_smooth ? outBase + "_unsmoothed" : outBase;

  meta_parameters *out = meta_copy(meta_sar);
  meta_general *g = out->general;
  std::snprintf(g->basename, sizeof g->basename, "%s", metaDem->general->basename);
  std::snprintf(g->acquisition_date, sizeof g->acquisition_date, "%s",
                metaDem->general->acquisition_date);
  std::snprintf(g->sensor, sizeof g->sensor, "%s", META_UNSET_STRING);
  std::snprintf(g->sensor_name, sizeof g->sensor_name, "%s", META_UNSET_STRING);
  std::snprintf(g->mode, sizeof g->mode, "%s", META_UNSET_STRING);
  std::snprintf(g->processor, sizeof g->processor, "%s", META_UNSET_STRING);
  g->image_data_type = DEM;
  g->radiometry = static_cast<radiometry_t>(META_UNSET_INT);
  g->orbit = META_UNSET_INT;
  g->frame = META_UNSET_INT;
  g->orbit_direction = META_UNSET_CHAR;
  g->band_count = 1;
  g->data_type = REAL32;
  g->no_data = QOR_GR_DEM_HOLE;
  std::snprintf(g->bands, sizeof g->bands, "%s", "DEM");
  const int nl = g->line_count, ns = g->sample_count;

  // Block size: the largest whose bilinear positions err by less than 0.01
  // DEM pixels at the image centre.
  const double tol = 0.01;
  const int m = nl / 2, n = ns / 2;
  int size = 1;
  for (int s : {512, 256, 128, 64, 32, 16, 8, 4}) {
    const Corners c = corners_of(meta_sar, metaDem, m - s / 2, m + s / 2, n - s / 2, n + s / 2);
    const double err = calc_err(meta_sar, metaDem, m - s / 2, m + s / 2, n - s / 2, n + s / 2, c);
    if (err < tol) {
      qorPrintStatus("Using square size %d (err %f < %f)\n", s, err, tol);
      size = s;
      break;
    }
    qorPrintStatus("Square size %d, no good (err %f > %f)\n", s, err, tol);
  }
  if (size == 1)
    qorPrintStatus("Proceeding with grid size 1.\n");

  qorPrintStatus("Creating ground range image...\n");
  FILE *ofp = fopenImage((target + ".img").c_str(), "wb");
  std::vector<float> band(static_cast<size_t>(size) * ns);
  DemRows rows;
  rows.ns = dns;
  rows.nl = dnl;
  const int nblocks = (ns + size - 1) / size;
  std::vector<Corners> blocks(nblocks);
  std::vector<float> demLine(dns);
  for (int l0 = 0; l0 < nl; l0 += size) {
    const int l1 = l0 + size;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int b = 0; b < nblocks; ++b) {
      const int s0 = b * size;
      blocks[b] = size == 1 ? corners_of(meta_sar, metaDem, l0, l0 + 1, s0, s0 + 1)
                            : corners_of(meta_sar, metaDem, l0, l1, s0, s0 + size);
      for (double v : blocks[b].line)
        lo = std::min(lo, v), hi = std::max(hi, v);
    }
    // The DEM rows under this band of blocks (positions inside a block lie
    // between its corners).
    const int r0 = std::clamp(static_cast<int>(std::floor(lo)) - 2, 0, dnl);
    const int r1 = std::clamp(static_cast<int>(std::ceil(hi)) + 3, 0, dnl);
    if (r0 != rows.first_row || r1 - r0 != rows.rows) {
      rows.first_row = r0;
      rows.rows = r1 - r0;
      rows.v.assign(static_cast<size_t>(rows.rows) * dns, QOR_GR_DEM_HOLE);
      for (int r = r0; r < r1; ++r)
        get_float_line(demFp, metaDem, r, &rows.v[static_cast<size_t>(r - r0) * dns]);
    }
    const int lines = std::min(size, nl - l0);
    for (int y = 0; y < lines; ++y)
      for (int b = 0; b < nblocks; ++b) {
        const int s0 = b * size;
        for (int x = s0; x < std::min(s0 + size, ns); ++x) {
          double dl = 0, ds = 0;
          if (size == 1) {
            dl = blocks[b].line[0];
            ds = blocks[b].sample[0];
          } else {
            xy_interp(l0 + y, x, l0, l1, s0, s0 + size, blocks[b], &dl, &ds);
          }
          band[static_cast<size_t>(y) * ns + x] = interp_dem(rows, dl, ds);
        }
      }
    for (int y = 0; y < lines; ++y)
      put_float_line(ofp, out, l0 + y, &band[static_cast<size_t>(y) * ns]);
    qorPrintStatus("Completed %.1f%%  \r", l0 * 100.0 / nl);
  }
  qorPrintStatus("Completed 100%%   \n");
  FCLOSE(ofp);
  FCLOSE(demFp);
  meta_write(out, (target + ".meta").c_str());

  if (do_smooth) {
    qorPrintStatus("Smoothing with 3x3 kernel ...\n");
    smooth_3x3(out, target + ".img", outBase + ".img");
    meta_write(out, (outBase + ".meta").c_str());
  }
  meta_free(out);
  meta_free(metaDem);
  return 0;
}
